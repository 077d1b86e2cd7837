#pragma once
// The errors screen ("Pedidos com Erros"): a profile's orders that could not
// be written because an item matched no ERP stock item, their failing
// items, the summary by item and variation, and the release of the ticked
// orders so that the next import writes them again. The profile list, the
// search and the release run on the screen's worker, with an attachment of
// their own; the lists come back as plain values.
//
// Lifetime rules: a child screen of the main window; the data module and
// the sink must outlive it. Closing it cancels a release and waits for it.

#include "components/TTelaOperacao.h"

#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QTableView;

namespace nmp::orders {
struct TErrosPedidos;
}

namespace nmp::ui {

class TDataSetModel;
class TVQButton;
class TVQPanelForm;

class TfrmErrosPedidos : public TTelaOperacao {
    Q_OBJECT

public:
    TfrmErrosPedidos(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent = nullptr);
    ~TfrmErrosPedidos() override;

    /// Reloads the profile list (the picked profile stays picked).
    void AtualizarDados();
    /// False when the list has no such profile or a run is going on.
    bool selecionarPerfil(std::int32_t idPerfil);
    void Pesquisar();
    /// Releases the ticked orders on the worker, then searches again.
    void Reutilizar();
    void Resumo();
    /// Ticks or clears one order of the list (by its row).
    void marcar(int linha, bool marcado);
    void marcarTodos(bool marcado);

    const orders::TErrosPedidos& erros() const { return *erros_; }
    QComboBox* cbPerfil() const { return cbPerfil_; }
    QLineEdit* edtPedido() const { return edtPedido_; }
    TVQButton* btnPesquisar() const { return btnPesquisar_; }
    TVQButton* btnReutilizar() const { return btnReutilizar_; }
    TVQButton* btnResumo() const { return btnResumo_; }
    QCheckBox* chkTodos() const { return chkTodos_; }
    QTableView* dbgPedidos() const { return dbgPedidos_; }
    QTableView* dbgItens() const { return dbgItens_; }
    QTableView* dbgResumo() const { return dbgResumo_; }
    QPlainTextEdit* mmPedidos() const { return mmPedidos_; }
    TVQPanelForm* frmResumo() const { return frmResumo_; }
    /// Rows of the items grid (the current order's failing items).
    int itensVisiveis() const;

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;

private:
    void aoEscolherPerfil();
    void aoMudarPedido();
    void atualizarGrades();
    /// The lists a search read; none: it failed.
    void receberErros(std::optional<orders::TErrosPedidos> novos);
    void aviso(const std::string& texto);

    std::unique_ptr<orders::TErrosPedidos> erros_;
    std::int32_t perfil_ = 0;
    bool aberto_ = false;

    QComboBox* cbPerfil_;
    QLineEdit* edtPedido_;
    TVQButton* btnPesquisar_;
    TVQButton* btnAtualizarDados_;
    QCheckBox* chkTodos_;
    QTableView* dbgPedidos_;
    TDataSetModel* modeloPedidos_;
    QTableView* dbgItens_;
    TDataSetModel* modeloItens_;
    QSortFilterProxyModel* filtroItens_;
    TVQButton* btnFechar_;
    TVQButton* btnResumo_;
    TVQButton* btnReutilizar_;
    TVQPanelForm* frmResumo_;
    QTableView* dbgResumo_;
    TDataSetModel* modeloResumo_;
    QPlainTextEdit* mmPedidos_;
};

}  // namespace nmp::ui
