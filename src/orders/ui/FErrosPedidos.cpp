/*
 * The orders-with-errors screen. A profile is picked, its erroneous orders are searched on the
 * worker into a fresh TErrosPedidos, and the result is moved into erros_. The screen shows those
 * orders with a tick column, the current order's items filtered by its id, and a summary panel.
 * The three grid models read erros_'s data sets directly, so every change to erros_ is followed by
 * atualizarGrades to refresh them. Reutilizar releases the ticked orders one by one and then
 * searches again, so the lists show what the database holds afterwards.
 */
#include "orders/ui/FErrosPedidos.h"

#include "components/TDataSetModel.h"
#include "components/TTrabalho.h"
#include "components/TVQButton.h"
#include "components/TVQPanelForm.h"
#include "database/DPrinc.h"
#include "database/MemDataSet.h"
#include "orders/core/ErrosPedidos.h"
#include "orders/core/OperacoesPedidos.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace nmp::ui {

namespace {

// Warning shown when a search or a release finishes with no profile picked.
constexpr const char* kInformePerfil = "Informe o Perfil de Integração.";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The order list with its tick column ".": a check box the operator
// clicks, written to the in-memory SELECT of the row.
class TModeloMarcados : public TDataSetModel {
public:
    using TDataSetModel::TDataSetModel;

    // Column 0 shows the row's SELECT value as a check box with blank display text; every other
    // cell comes from the base model.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (index.isValid() && index.column() == 0 && dataSet()) {
            if (role == Qt::CheckStateRole)
                return dataSet()->value(index.row(), "SELECT").asBool() ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::DisplayRole) return QString();
        }
        return TDataSetModel::data(index, role);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // Editing is removed from every cell, so the tick on column 0 is the only value the
        // operator can change.
        Qt::ItemFlags f = TDataSetModel::flags(index) & ~Qt::ItemIsEditable;
        return index.column() == 0 ? f | Qt::ItemIsUserCheckable : f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override
    {
        // Only a check-state change on column 0 is accepted; it writes a bool to SELECT and emits
        // dataChanged so the view repaints the tick.
        if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole || !dataSet()) return false;
        dataSet()->setValue(index.row(), "SELECT", value.toInt() == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
};

}  // namespace

// erros_ is created in the initializer so its data sets exist before the models below are bound to
// them.
TfrmErrosPedidos::TfrmErrosPedidos(db::TdmPrinc& dm, IMessageSink& sink, QWidget* parent)
    : TTelaOperacao(dm, sink, parent), erros_(std::make_unique<orders::TErrosPedidos>())
{
    setObjectName(QStringLiteral("frmErrosPedidos"));
    setWindowTitle(QStringLiteral("Pedidos com Erros"));

    auto* principal = new QVBoxLayout(this);
    principal->setContentsMargins(6, 6, 6, 6);
    auto* topo = new QHBoxLayout;
    topo->addWidget(new QLabel(QString::fromUtf8("Perfil Integração"), this));
    cbPerfil_ = new QComboBox(this);
    cbPerfil_->setMinimumWidth(280);
    topo->addWidget(cbPerfil_);
    topo->addWidget(new QLabel(QStringLiteral("Pedido"), this));
    edtPedido_ = new QLineEdit(this);
    topo->addWidget(edtPedido_);
    btnPesquisar_ = new TVQButton(QStringLiteral("Pesquisar"), QStringLiteral("pesquisar"), this);
    btnAtualizarDados_ = new TVQButton(QStringLiteral("Atualizar Dados"), QStringLiteral("atualizar"), this);
    topo->addWidget(btnPesquisar_);
    topo->addWidget(btnAtualizarDados_);
    topo->addStretch();
    principal->addLayout(topo);

    auto* divisor = new QSplitter(Qt::Vertical, this);
    auto* grpPedidos = new QWidget(divisor);
    auto* layPed = new QVBoxLayout(grpPedidos);
    layPed->setContentsMargins(0, 0, 0, 0);
    chkTodos_ = new QCheckBox(QStringLiteral("Marcar todos"), grpPedidos);
    layPed->addWidget(chkTodos_);
    dbgPedidos_ = new QTableView(grpPedidos);
    dbgPedidos_->setObjectName(QStringLiteral("dbgPedidosErros"));
    modeloPedidos_ = new TModeloMarcados(this);
    modeloPedidos_->setColumns({{"SELECT", "."},
                                {"NUM_PEDIDO_PE", "Num. Pedido ECommerce"},
                                {"NOME_CLI_PE", "Cliente"},
                                {"NUM_PEDVENDA_PE", "Num. Pedido"}});
    // The model holds a pointer to erros_'s data set; it stays valid because receberErros
    // move-assigns into the same object instead of replacing it.
    modeloPedidos_->setDataSet(&erros_->cdsPedidosErros);
    configurarGrade(*dbgPedidos_, *modeloPedidos_);
    // With sorting off, the grid's row numbers are the data set's row numbers, which marcar and
    // aoMudarPedido use directly.
    dbgPedidos_->setSortingEnabled(false);
    dbgPedidos_->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgPedidos_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgPedidos_->horizontalHeader()->setStretchLastSection(true);
    layPed->addWidget(dbgPedidos_);

    auto* grpItens = new QGroupBox(QStringLiteral("Itens"), divisor);
    auto* layItens = new QVBoxLayout(grpItens);
    dbgItens_ = new QTableView(grpItens);
    dbgItens_->setObjectName(QStringLiteral("dbgItensErros"));
    modeloItens_ = new TDataSetModel(this);
    // The order's id is the hidden first column the list filters on.
    modeloItens_->setColumns({{"ID_PEDIDOS_PI", "ID_PEDIDOS_PI"},
                              {"SKU_PI", "SKU"},
                              {"ITEM_ID_PI", "Cod. Produto ECommerce"},
                              {"COD_VARIACAO_PI", "Cod. Variação ECommerce"},
                              {"SITUACAO_PI", "Situação"}});
    modeloItens_->setDataSet(&erros_->cdsItensPedidosErros);
    filtroItens_ = new QSortFilterProxyModel(this);
    // The filter matches on column 0, ID_PEDIDOS_PI, which is hidden just below.
    filtroItens_->setFilterKeyColumn(0);
    configurarGrade(*dbgItens_, *modeloItens_, *filtroItens_);
    dbgItens_->setColumnHidden(0, true);
    dbgItens_->horizontalHeader()->setStretchLastSection(true);
    dbgItens_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layItens->addWidget(dbgItens_);
    divisor->addWidget(grpPedidos);
    divisor->addWidget(grpItens);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 2);
    principal->addWidget(divisor, 1);
    principal->addWidget(pnlProcessamento());

    btnFechar_ = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), this);
    btnResumo_ = new TVQButton(QStringLiteral("Resumo"), QStringLiteral("info"), this);
    btnReutilizar_ = new TVQButton(QStringLiteral("Reutilizar"), QStringLiteral("confirmar"), this);
    // It stays disabled until atualizarGrades sees a successful search with rows.
    btnReutilizar_->setEnabled(false);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnResumo_);
    botoes->addWidget(btnReutilizar_);
    botoes->addWidget(btnFechar_);
    principal->addLayout(botoes);

    // Summary panel.
    auto* pnlResumo = new TVQDesignPanel(this);
    dbgResumo_ = new QTableView(pnlResumo);
    dbgResumo_->setObjectName(QStringLiteral("dbgResumo"));
    modeloResumo_ = new TDataSetModel(this);
    modeloResumo_->setColumns({{"ERRO", "Erro"},
                               {"SKU_ITEM", "SKU"},
                               {"ITEM_ID", "Cod. Produto ECommerce"},
                               {"VARIACAO_ID", "Cod. Variacao ECommerce"}});
    modeloResumo_->setDataSet(&erros_->cdsResumoErros);
    configurarGrade(*dbgResumo_, *modeloResumo_);
    dbgResumo_->setSortingEnabled(false);
    dbgResumo_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mmPedidos_ = new QPlainTextEdit(pnlResumo);
    mmPedidos_->setReadOnly(true);
    auto* btnFecharResumo = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), pnlResumo);
    auto* layResumo = new QHBoxLayout(pnlResumo);
    layResumo->addWidget(dbgResumo_, 3);
    auto* direita = new QVBoxLayout;
    direita->addWidget(new QLabel(QStringLiteral("Pedidos"), pnlResumo));
    direita->addWidget(mmPedidos_, 1);
    direita->addWidget(btnFecharResumo, 0, Qt::AlignRight);
    layResumo->addLayout(direita, 1);
    frmResumo_ = new TVQPanelForm(pnlResumo, this);
    frmResumo_->setCaption(QStringLiteral("Resumo de Erros"));
    frmResumo_->setBorderStyle(TVQBorderStyle::bsSizeable);
    frmResumo_->setClientSize(QSize(900, 360));
    // The panel's own Fechar closes it with Rejected.
    frmResumo_->setModalResult(btnFecharResumo, QDialog::Rejected);

    setControlesOperacao({cbPerfil_, btnPesquisar_, btnAtualizarDados_, btnResumo_, btnReutilizar_, chkTodos_});

    // Fechar closes the hosting parent window when there is one, otherwise the screen itself.
    connect(btnFechar_, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->close();
        else
            close();
    });
    connect(btnPesquisar_, &QPushButton::clicked, this, &TfrmErrosPedidos::Pesquisar);
    connect(btnAtualizarDados_, &QPushButton::clicked, this, &TfrmErrosPedidos::AtualizarDados);
    connect(btnReutilizar_, &QPushButton::clicked, this, &TfrmErrosPedidos::Reutilizar);
    connect(btnResumo_, &QPushButton::clicked, this, &TfrmErrosPedidos::Resumo);
    connect(chkTodos_, &QCheckBox::clicked, this, &TfrmErrosPedidos::marcarTodos);
    // activated fires only on the operator's choice, not on setCurrentIndex, so AtualizarDados
    // reselecting a profile does not clear the lists.
    connect(cbPerfil_, qOverload<int>(&QComboBox::activated), this, [this](int) { aoEscolherPerfil(); });
    connect(dbgPedidos_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { aoMudarPedido(); });
    // The tick-all box belongs to the tick column: it goes when that column scrolls away.
    connect(dbgPedidos_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int posicao) { chkTodos_->setVisible(posicao < 2); });
    connect(dbgResumo_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& atual) {
                // Shows the PEDIDOS text of the current summary row in the memo, or clears the
                // memo when there is no current row.
                mmPedidos_->setPlainText(
                    atual.isValid() ? q(erros_->cdsResumoErros.value(atual.row(), "PEDIDOS").asString()) : QString());
            });
    resize(900, 600);
}

TfrmErrosPedidos::~TfrmErrosPedidos()
{
    // Waits for the worker first. The models are then detached because they are children of the
    // window and outlive erros_, which is destroyed before the base destructors delete the
    // children.
    trabalho().esperar();
    modeloPedidos_->setDataSet(nullptr);
    modeloItens_->setDataSet(nullptr);
    modeloResumo_->setDataSet(nullptr);
}

void TfrmErrosPedidos::showEvent(QShowEvent* evento)
{
    TTelaOperacao::showEvent(evento);
    // Only the first showing loads the profiles; later showings keep the list.
    if (cbPerfil_->count() == 0) AtualizarDados();
}

void TfrmErrosPedidos::closeEvent(QCloseEvent* evento)
{
    TTelaOperacao::closeEvent(evento);
    // Closing empties every list; atualizarGrades then refreshes the grids and disables
    // Reutilizar.
    erros_->limpar();
    atualizarGrades();
}

void TfrmErrosPedidos::aviso(const std::string& texto) { sink_.mensagem("Atenção", texto, TIconeMensagem::Aviso); }

void TfrmErrosPedidos::AtualizarDados()
{
    // The first lambda runs on the worker and the second receives its result on the screen.
    // perfil_ is captured at the start, so the reselect uses the profile picked then. If that
    // profile is no longer active, findData gives -1 and nothing is selected.
    consultar(
        QStringLiteral("Aguarde, Carregando os perfis..."),
        [](db::TdmPrinc& dm, TTrabalho&) { return orders::PerfisAtivos(dm); },
        [this, atual = perfil_](std::vector<orders::TPerfilAtivo>&& perfis) {
            cbPerfil_->clear();
            for (const auto& p : perfis) cbPerfil_->addItem(q(p.descricao), p.id);
            cbPerfil_->setCurrentIndex(cbPerfil_->findData(atual));
        });
}

bool TfrmErrosPedidos::selecionarPerfil(std::int32_t idPerfil)
{
    // Returns false while a run is going on or when the id is not in the list.
    if (emExecucao()) return false;
    const int i = cbPerfil_->findData(idPerfil);
    if (i < 0) return false;
    cbPerfil_->setCurrentIndex(i);
    aoEscolherPerfil();
    return true;
}

void TfrmErrosPedidos::aoEscolherPerfil()
{
    // With no current item, currentData is invalid and toInt gives 0, so Pesquisar warns instead
    // of searching.
    perfil_ = cbPerfil_->currentData().toInt();
    erros_->limpar();
    aberto_ = false;
    atualizarGrades();
}

void TfrmErrosPedidos::atualizarGrades()
{
    modeloPedidos_->refresh();
    modeloItens_->refresh();
    modeloResumo_->refresh();
    // Reutilizar is enabled only when the last search succeeded and returned at least one order.
    btnReutilizar_->setEnabled(aberto_ && erros_->cdsPedidosErros.rowCount() > 0);
    if (erros_->cdsPedidosErros.rowCount() > 0) {
        dbgPedidos_->resizeColumnsToContents();
        // Column 1 is used because column 0 is the tick column.
        dbgPedidos_->setCurrentIndex(modeloPedidos_->index(0, 1));
    }
    // Always refilters the items, also when the list is empty.
    aoMudarPedido();
}

void TfrmErrosPedidos::aoMudarPedido()
{
    const QModelIndex atual = dbgPedidos_->currentIndex();
    const auto& ped = erros_->cdsPedidosErros;
    // With no current order the filter becomes "^-1$", not an empty pattern, since an empty
    // pattern would match every item. The anchors keep order 12 from also showing the items of
    // order 123.
    const QString id = atual.isValid() && atual.row() < ped.rowCount()
                           ? QString::number(ped.value(atual.row(), "ID_PE").asInt())
                           : QStringLiteral("-1");
    filtroItens_->setFilterRegularExpression(QRegularExpression(QStringLiteral("^%1$").arg(id)));
    if (filtroItens_->rowCount() > 0) dbgItens_->resizeColumnsToContents();
}

// Number of items shown for the current order.
int TfrmErrosPedidos::itensVisiveis() const { return filtroItens_->rowCount(); }

void TfrmErrosPedidos::Pesquisar()
{
    if (perfil_ <= 0) return aviso(kInformePerfil);
    // Copied into locals because the worker lambda must not read the widgets.
    const std::int32_t perfil = perfil_;
    const std::string pedido = edtPedido_->text().trimmed().toStdString();
    consultar(
        QStringLiteral("Aguarde, Pesquisando os pedidos com erros..."),
        [perfil, pedido](db::TdmPrinc& dm, TTrabalho&) {
            // Fills a new object on the worker, never erros_, which the models read on the screen.
            orders::TErrosPedidos novos;
            orders::PesquisarErros(dm, novos, perfil, pedido);
            return novos;
        },
        [this](orders::TErrosPedidos&& novos) { receberErros(std::move(novos)); },
        [this](bool ok) {
            // A failed search reaches the last lambda with ok false and clears the lists.
            if (!ok) receberErros(std::nullopt);
        });
}

void TfrmErrosPedidos::receberErros(std::optional<orders::TErrosPedidos> novos)
{
    // A failed search leaves the lists empty (its error is told by the frame).
    aberto_ = novos.has_value();
    // On failure aberto_ is false, which keeps Reutilizar disabled in atualizarGrades.
    if (novos)
        *erros_ = std::move(*novos);
    else
        erros_->limpar();
    // The tick-all box is reset for the new list.
    chkTodos_->setChecked(false);
    atualizarGrades();
}

void TfrmErrosPedidos::marcar(int linha, bool marcado)
{
    // Goes through the model so the view is told of the change.
    modeloPedidos_->setData(modeloPedidos_->index(linha, 0), marcado ? Qt::Checked : Qt::Unchecked,
                            Qt::CheckStateRole);
}

void TfrmErrosPedidos::marcarTodos(bool marcado)
{
    // Ticks or unticks every row of the data set, including rows that are scrolled out of view.
    for (int i = 0; i < erros_->cdsPedidosErros.rowCount(); ++i) marcar(i, marcado);
}

void TfrmErrosPedidos::Reutilizar()
{
    // A click during a run is ignored.
    if (emExecucao()) return;
    // The ticked ids are read on the screen before the worker starts.
    const std::vector<std::int64_t> ids = erros_->selecionados();
    const std::int32_t perfil = perfil_;
    const std::string pedido = edtPedido_->text().trimmed().toStdString();
    // Released or not, the lists show what the database holds now: the
    // worker searches again after the release, also after a failure of it.
    auto lista = std::make_shared<std::optional<orders::TErrosPedidos>>();
    // lista is shared between the worker and the finishing lambda; the shared_ptr keeps it alive
    // until both are done.
    iniciarOperacao(
        QStringLiteral("Aguarde, liberando os pedidos selecionados..."),
        [ids, perfil, pedido, lista](db::TdmPrinc& dm, TTrabalho& t) {
            // A release failure is held here so the re-search below still runs.
            std::exception_ptr falha;
            try {
                int feitos = 0;
                // One call per id lets a cancel stop between orders and reports each one, for
                // example 1/3, 2/3, 3/3 for three ids.
                for (std::int64_t id : ids) {
                    if (dm.sink().cancelado()) break;
                    orders::ReutilizarSelecionados(dm, {id});
                    emit t.progresso(++feitos, int(ids.size()), QStringLiteral("ID %1").arg(id));
                }
            } catch (...) {
                falha = std::current_exception();
            }
            // The re-search is skipped on a cancel or with no profile, leaving lista empty.
            if (perfil > 0 && !dm.sink().cancelado()) {
                try {
                    orders::TErrosPedidos novos;
                    orders::PesquisarErros(dm, novos, perfil, pedido);
                    *lista = std::move(novos);
                } catch (...) {
                    // The release's own failure is the one to tell.
                    if (!falha) throw;
                }
            }
            // Rethrown after the re-search so the frame still reports the release failure.
            if (falha) std::rethrow_exception(falha);
        },
        [this, lista](bool) {
            if (perfil_ <= 0) return aviso(kInformePerfil);
            // An empty lista clears the lists, as a failed search does. If the release failed but
            // the re-search worked, the grids show the database as it is now and the failure is
            // still reported.
            if (!execucaoCancelada()) receberErros(std::move(*lista));
        });
}

void TfrmErrosPedidos::Resumo()
{
    // Selecting the first row fills the memo through currentRowChanged; with no rows the memo is
    // cleared instead.
    if (erros_->cdsResumoErros.rowCount() > 0) {
        dbgResumo_->resizeColumnsToContents();
        dbgResumo_->setCurrentIndex(modeloResumo_->index(0, 0));
    } else {
        mmPedidos_->clear();
    }
    // Not reopened while it is already showing.
    if (!frmResumo_->isShowing()) frmResumo_->ShowModal();
}

}  // namespace nmp::ui
