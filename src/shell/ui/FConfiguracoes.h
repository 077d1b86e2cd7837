#pragma once
// The program's settings in the ERP's parameter table (group "NORVIK_MP"):
// the synchronisation thread's switch and interval, the unified stock, the
// monitor program's notifications and the order limit per query.
//
// Lifetime rules: a child screen of the main window, freed when it closes.
// The data module and the sink must outlive it.

#include "platform/MessageSink.h"

#include <QWidget>

class QCheckBox;
class QSpinBox;

namespace nmp::db {
class TdmPrinc;
}

namespace nmp::ui {

class TVQButton;

class TfrmConfiguracoes : public QWidget {
    Q_OBJECT

public:
    TfrmConfiguracoes(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent = nullptr);

    /// Reads the five settings with their defaults. Throws
    /// std::runtime_error when a number setting holds no integer.
    void carregar();
    /// Writes the five settings with their audit entries in one
    /// transaction and closes the screen; on failure nothing is saved and
    /// the screen stays open.
    void Gravar();

    QCheckBox* chkThreadAtiva() const { return chkThreadAtiva_; }
    QCheckBox* chkEstoqueUnificado() const { return chkEstoqueUnificado_; }
    QCheckBox* chkExibirNotificacoes() const { return chkExibirNotificacoes_; }
    QSpinBox* edtIntervalo() const { return edtIntervalo_; }
    QSpinBox* edtLimitePedidos() const { return edtLimitePedidos_; }
    TVQButton* btnGravar() const { return btnGravar_; }
    TVQButton* btnFechar() const { return btnFechar_; }

private:
    void aoMarcarEstoqueUnificado(bool marcado);
    void fechar();

    db::TdmPrinc& dm_;
    IMessageSink& sink_;
    QCheckBox* chkThreadAtiva_;
    QCheckBox* chkEstoqueUnificado_;
    QCheckBox* chkExibirNotificacoes_;
    QSpinBox* edtIntervalo_;
    QSpinBox* edtLimitePedidos_;
    TVQButton* btnGravar_;
    TVQButton* btnFechar_;
};

}  // namespace nmp::ui
