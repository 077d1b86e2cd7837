#pragma once
// The orders screen ("Importar Pedidos "): imports a profile's new orders
// (download and writing), searches the staged orders with filters, runs a
// per-order operation over the rows found and shows each row's outcome, the
// order's items, the import's log, and prints or exports the list.
//
// Every database access of the screen runs on its worker (TTelaOperacao)
// with an engine and attachment of its own: the import and the operations,
// and also the profile list, the profile picked, the search, the items and
// the tracking code, whose results come back as plain values. The
// operations offered are those the engine has (orders::TServicoPedidos);
// the list grows with it.
//
// Lifetime rules: a child screen of the main window; the data module and
// the sink must outlive it. Closing it cancels a run and waits for it,
// saves the grid's column layout and frees the screen.

#include "components/TTelaOperacao.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSortFilterProxyModel;
class QTableView;
class QVBoxLayout;

namespace nmp::orders {
struct TServicoPedidos;
struct TFiltrosPedidos;
}  // namespace nmp::orders
namespace nmp::db {
class MemDataSet;
}

namespace nmp::ui {

class TModeloPedidos;
class TDataSetModel;
class TVQButton;
class TVQComboBox;
class TVQPanelForm;

class TfrmAtuPedidos : public TTelaOperacao {
    Q_OBJECT

public:
    TfrmAtuPedidos(db::TdmPrinc& dm, IMessageSink& sink, const orders::TServicoPedidos& servico,
                   QWidget* parent = nullptr);
    ~TfrmAtuPedidos() override;

    /// What showing the screen does: the column layout, the counter, the
    /// profile list ("Atualizar Dados").
    void abrir();
    /// Selects the picked profile again and reloads the profile list.
    void AtualizarDados();
    /// Picks a profile by its id (its settings and carriers are read on the
    /// worker); false when the list has none or a run is going on.
    bool selecionarPerfil(std::int32_t idPerfil);
    void Pesquisar();
    void ImportarPedidos();
    void ExecutarAcao();
    /// The items panel of the current order (modal).
    void Info();
    bool exportar(const QString& arquivo);

    // The screen's parts, for the menu and the tests.
    QComboBox* cbPerfil() const { return cbPerfil_; }
    QLineEdit* edtPedido() const { return edtPedido_; }
    TVQComboBox* cbAcao() const { return cbAcao_; }
    QComboBox* cbNFeEnviada() const { return cbNFeEnviada_; }
    QComboBox* cbStatusEtiqueta() const { return cbStatusEtiqueta_; }
    TVQComboBox* cbStatusEcom() const { return cbStatusEcom_; }
    QDateEdit* edtDe() const { return edtDe_; }
    QDateEdit* edtAte() const { return edtAte_; }
    TVQComboBox* cbSituacaoKVR() const { return cbSituacaoKVR_; }
    QLineEdit* edtNumNFe() const { return edtNumNFe_; }
    QLineEdit* edtPedKVR() const { return edtPedKVR_; }
    TVQComboBox* cbStatusLogistica() const { return cbStatusLogistica_; }
    TVQComboBox* cbTipoEtiqueta() const { return cbTipoEtiqueta_; }
    TVQButton* btnPesquisar() const { return btnPesquisar_; }
    TVQButton* btnImportar() const { return btnImportar_; }
    TVQButton* btnExecutar() const { return btnExecutar_; }
    TVQButton* btnFechar() const { return btnFechar_; }
    QTableView* dbgPedidos() const { return dbgPedidos_; }
    TModeloPedidos* modelo() const { return modelo_; }
    QSortFilterProxyModel* proxy() const { return proxy_; }
    QLabel* lblQtde() const { return lblQtde_; }
    QPlainTextEdit* mmMensLog() const { return mmMensLog_; }
    TVQPanelForm* frmLog() const { return frmLog_; }
    TVQPanelForm* frmColunas() const { return frmColunas_; }
    TVQPanelForm* frmItens() const { return frmItens_; }
    QTableView* dbgItens() const { return dbgItens_; }
    QLineEdit* edtRastreio() const { return edtRastreio_; }
    TVQButton* btnGravarItens() const { return btnGravarItens_; }
    /// The row set on the grid (fdQryEPed of this screen).
    const db::MemDataSet& fdQryEPed() const;
    /// Whether the row set is open (a search or an import filled it).
    bool aberto() const { return aberto_; }
    /// The empty date of "De" and "Até".
    static QDate dataVazia() { return QDate(1900, 1, 1); }

protected:
    void showEvent(QShowEvent* evento) override;
    void closeEvent(QCloseEvent* evento) override;
    void aoLinha(const QString& texto) override;

private:
    void criarFiltros(QVBoxLayout* principal);
    void criarPaineis();
    void aoEscolherPerfil();
    void lerPerfilEscolhido(const std::string& sqlTransportadoras);
    void preencherFiltros();
    void mostrarItens(int linha, db::MemDataSet itens);
    void aoMudarAcao();
    void fecharLinhas();
    void atualizarGrade();
    void ajustarColunas();
    orders::TFiltrosPedidos filtros() const;
    void mostrarColunas();
    void gravarColunas();
    QString arquivoLayout() const;
    void aviso(const std::string& texto);

    const orders::TServicoPedidos& servico_;
    std::unique_ptr<db::MemDataSet> linhas_;
    std::unique_ptr<db::MemDataSet> itens_;
    std::int32_t perfil_ = 0;
    std::int32_t integrador_ = 0;
    std::string tipoEtiqueta_;  // the picked profile's, as its engine read it
    bool aberto_ = false;
    bool layoutCarregado_ = false;
    bool layoutDoOperador_ = false;
    int linhaItens_ = -1;  // the row of the order the items panel shows

    QComboBox* cbPerfil_;
    QLineEdit* edtPedido_;
    TVQComboBox* cbAcao_;
    QComboBox* cbNFeEnviada_;
    QComboBox* cbStatusEtiqueta_;
    TVQComboBox* cbStatusEcom_;
    QDateEdit* edtDe_;
    QDateEdit* edtAte_;
    TVQComboBox* cbSituacaoKVR_;
    QLineEdit* edtNumNFe_;
    QLineEdit* edtPedKVR_;
    TVQComboBox* cbStatusLogistica_;
    TVQComboBox* cbTipoEtiqueta_;
    TVQButton* btnPesquisar_;
    TVQButton* btnAtualizarDados_;
    QTableView* dbgPedidos_;
    TModeloPedidos* modelo_;
    QSortFilterProxyModel* proxy_;
    QLabel* lblQtde_;
    TVQButton* btnFechar_;
    TVQButton* btnInfo_;
    TVQButton* btnImportar_;
    TVQButton* btnExecutar_;
    TVQButton* btnColunas_;
    TVQButton* btnLog_;
    TVQButton* btnImprimir_;
    TVQButton* btnExportar_;

    QPlainTextEdit* mmMensLog_ = nullptr;
    TVQPanelForm* frmLog_ = nullptr;
    QListWidget* lstColunas_ = nullptr;
    QCheckBox* chkTodasColunas_ = nullptr;
    TVQPanelForm* frmColunas_ = nullptr;
    TVQPanelForm* frmItens_ = nullptr;
    QTableView* dbgItens_ = nullptr;
    TDataSetModel* modeloItens_ = nullptr;
    QLineEdit* edtRastreio_ = nullptr;
    TVQComboBox* cbTransportadora_ = nullptr;
    TVQButton* btnGravarItens_ = nullptr;
};

}  // namespace nmp::ui
