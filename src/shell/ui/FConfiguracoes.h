#pragma once
// The program's settings in the ERP's parameter table (group "NORVIK_MP"):
// the synchronisation thread's switch and interval, the unified stock, the
// monitor program's notifications and the order limit per query.
//
// Reading and saving run on the screen's worker (TTelaOperacao) with an
// attachment of its own; the fields wait for them, disabled.
//
// Lifetime rules: a child screen of the main window, freed when it closes.
// The data module and the sink must outlive it.

#include "components/TTelaOperacao.h"

class QCheckBox;
class QSpinBox;

namespace nmp::ui {

class TVQButton;

class TfrmConfiguracoes : public TTelaOperacao {
    Q_OBJECT

public:
    TfrmConfiguracoes(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent = nullptr);

    /// Reads the five settings with their defaults on the worker. A number
    /// setting that holds no integer fails the read: the failure is told
    /// and the screen closes.
    void carregar();
    /// Writes the five settings with their audit entries in one
    /// transaction on the worker and closes the screen; on failure nothing
    /// is saved, the failure is told and the screen stays open.
    void Gravar();

    QCheckBox* chkThreadAtiva() const { return chkThreadAtiva_; }
    QCheckBox* chkEstoqueUnificado() const { return chkEstoqueUnificado_; }
    QCheckBox* chkExibirNotificacoes() const { return chkExibirNotificacoes_; }
    QSpinBox* edtIntervalo() const { return edtIntervalo_; }
    QSpinBox* edtLimitePedidos() const { return edtLimitePedidos_; }
    TVQButton* btnGravar() const { return btnGravar_; }
    TVQButton* btnFechar() const { return btnFechar_; }

private:
    struct TValores;
    void aoCarregar(const TValores& v);
    void aoMarcarEstoqueUnificado(bool marcado);
    void fechar();

    // PROD_ESTOQUE/PROD_ESTOQUE_MOV as the screen's read found it: ticking
    // the unified stock warns when it is on.
    bool estoqueMovimentado_ = false;
    QCheckBox* chkThreadAtiva_;
    QCheckBox* chkEstoqueUnificado_;
    QCheckBox* chkExibirNotificacoes_;
    QSpinBox* edtIntervalo_;
    QSpinBox* edtLimitePedidos_;
    TVQButton* btnGravar_;
    TVQButton* btnFechar_;
};

}  // namespace nmp::ui
