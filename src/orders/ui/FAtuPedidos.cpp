/*
 * Screen that brings a marketplace's orders into the ERP and runs per-order operations on them for
 * one integration profile. Choosing a profile reads it on the worker, then fills the
 * marketplace-dependent filters, actions and carriers from the service's traits. A search, an
 * import or an action then puts rows into linhas_. Import and action runs hand rows back through
 * TTrabalho::linhasEntregues, and those rows are merged into linhas_ one order at a time and then
 * in full. Changing the profile, the action or some filters discards the rows and clears aberto_,
 * which ExecutarAcao requires. Info loads one order's items into a modal panel, where an order the
 * seller ships himself can get its tracking code and carrier.
 */
#include "orders/ui/FAtuPedidos.h"

#include "components/ColumnLayout.h"
#include "components/ExportacaoGrade.h"
#include "components/TDataSetModel.h"
#include "components/TTrabalho.h"
#include "components/TVQButton.h"
#include "components/TVQComboBox.h"
#include "components/TVQPanelForm.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "database/MemDataSet.h"
#include "orders/core/ExibicaoPedidos.h"
#include "orders/core/OperacoesPedidos.h"
#include "orders/core/PesquisaPedidos.h"
#include "orders/core/Pedidos.h"
#include "orders/ui/ModeloPedidos.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

namespace nmp::ui {

namespace {

// Warning used when no profile is chosen; ExecutarAcao also shows it when no selection of rows is
// open, even with a profile chosen.
constexpr const char* kInformePerfil = "Informe o Perfil de Integração.";

QString q(const std::string& s) { return QString::fromStdString(s); }

// The labels carry accented Portuguese literals, so they are read as UTF-8.
QLabel* rotulo(const char* texto, QWidget* pai) { return new QLabel(QString::fromUtf8(texto), pai); }

// Replaces a combo's choices with the given options, each shown text paired with the value
// searched, and selects the first one.
void preencher(TVQComboBox* cb, const std::vector<orders::TOpcaoFiltro>& opcoes)
{
    cb->clear();
    cb->setValues({});
    for (const auto& o : opcoes) cb->addItemValue(q(o.texto), q(o.valor));
    cb->setCurrentIndex(0);
}

// A date field that starts empty; dataDe reads it back as no date, so an untouched field adds no
// filter.
QDateEdit* campoData(QWidget* pai)
{
    auto* d = new QDateEdit(pai);
    // The first date stands for "no date": it shows as an empty field.
    d->setMinimumDate(TfrmAtuPedidos::dataVazia());
    d->setSpecialValueText(QStringLiteral(" "));
    d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    d->setCalendarPopup(true);
    // Starting at the empty date keeps a new field blank until the operator picks a day.
    d->setDate(TfrmAtuPedidos::dataVazia());
    return d;
}

// Any date at or before the empty date means "no filter" (nullopt); otherwise the field's year,
// month and day become a db::Date.
std::optional<db::Date> dataDe(const QDateEdit* d)
{
    if (d->date() <= TfrmAtuPedidos::dataVazia()) return std::nullopt;
    return db::Date{d->date().year(), d->date().month(), d->date().day()};
}

// What the screen keeps of the profile picked, read on the worker by an
// engine of its own (whose warnings about missing settings come along).
struct TPerfilLido {
    // The marketplace named by the profile's own row; lerPerfilEscolhido trusts it over the
    // combo's copy when the two differ.
    std::int32_t integrador = 0;
    // The profile's label type, which ExecutarAcao checks with TipoEtiquetaAceito before running
    // an operation.
    std::string tipoEtiqueta;
};

// Each call builds a new engine on the given data module and selects the profile, so nothing is
// kept between reads; whatever SelecionarPerfil throws goes to the caller.
TPerfilLido lerPerfil(db::TdmPrinc& dm, const orders::TServicoPedidos& servico, std::int32_t perfil)
{
    auto motor = servico.criarMotor(dm);
    motor->SelecionarPerfil(perfil);
    return {motor->Integrador(), motor->TipoEtiqueta()};
}

// Formats as HH:MM:SS.mmm from whole milliseconds. For example, 3723456 ms gives 3723456/3600000 =
// 1 hour, 3723456/60000 % 60 = 2 minutes, 3723456/1000 % 60 = 3 seconds and 456 ms, so
// "01:02:03.456". Hours do not wrap past 99; the field just grows wider.
std::string duracao(std::chrono::steady_clock::duration d)
{
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    char b[32];
    std::snprintf(b, sizeof b, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

}  // namespace

// Builds the filters, the order grid, the processing panel and the buttons, then the three panel
// forms, and wires every signal. No data is read here; the first show does that through abrir.
TfrmAtuPedidos::TfrmAtuPedidos(db::TdmPrinc& dm, IMessageSink& sink, const orders::TServicoPedidos& servico,
                               QWidget* parent)
    : TTelaOperacao(dm, sink, parent), servico_(servico), linhas_(std::make_unique<db::MemDataSet>()),
      itens_(std::make_unique<db::MemDataSet>())
{
    setObjectName(QStringLiteral("frmAtuPedidos"));
    setWindowTitle(QStringLiteral("Importar Pedidos "));

    auto* principal = new QVBoxLayout(this);
    principal->setContentsMargins(6, 6, 6, 6);
    principal->setSpacing(4);
    criarFiltros(principal);

    auto* grpPedidos = new QGroupBox(QStringLiteral(" P e d i d o s "), this);
    dbgPedidos_ = new QTableView(grpPedidos);
    dbgPedidos_->setObjectName(QStringLiteral("dbgPedidos"));
    modelo_ = new TModeloPedidos(this);
    // The model gets the service's traits lookup itself, not the traits of one marketplace.
    modelo_->setTracos(servico_.tracos);
    modelo_->setDataSet(linhas_.get());
    // The grid shows the model through this proxy, so a view index must go through mapToSource
    // before it addresses linhas_, as Info does.
    proxy_ = new QSortFilterProxyModel(this);
    configurarGrade(*dbgPedidos_, *modelo_, *proxy_);
    dbgPedidos_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lblQtde_ = new QLabel(QStringLiteral("0"), grpPedidos);
    lblQtde_->setObjectName(QStringLiteral("lblQtde"));
    auto* layGrade = new QVBoxLayout(grpPedidos);
    layGrade->setContentsMargins(4, 4, 4, 4);
    layGrade->addWidget(dbgPedidos_, 1);
    auto* layQtde = new QHBoxLayout;
    layQtde->addStretch();
    layQtde->addWidget(new QLabel(QStringLiteral("Qtde. Pedidos:"), grpPedidos));
    layQtde->addWidget(lblQtde_);
    layGrade->addLayout(layQtde);
    principal->addWidget(grpPedidos, 1);
    principal->addWidget(pnlProcessamento());

    btnFechar_ = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), this);
    btnInfo_ = new TVQButton(QStringLiteral("Info"), QStringLiteral("info"), this);
    btnImportar_ = new TVQButton(QStringLiteral("Importar Pedidos"), QStringLiteral("importar"), this);
    btnExecutar_ = new TVQButton(QString::fromUtf8("Executar Ação"), QStringLiteral("executar"), this);
    btnColunas_ = new TVQButton(QString(), QStringLiteral("colunas"), this);
    btnColunas_->setToolTip(QStringLiteral("Colunas da grade"));
    btnLog_ = new TVQButton(QString(), QStringLiteral("log"), this);
    btnLog_->setToolTip(QStringLiteral("Log"));
    btnImprimir_ = new TVQButton(QStringLiteral("Imprimir"), QStringLiteral("imprimir"), this);
    btnExportar_ = new TVQButton(QStringLiteral("Exportar"), QStringLiteral("exportar"), this);
    // Stays disabled until aoMudarAcao enables it from the chosen action's preset.
    btnExecutar_->setEnabled(false);
    auto* botoes = new QHBoxLayout;
    botoes->addWidget(btnColunas_);
    botoes->addWidget(btnLog_);
    botoes->addWidget(btnImprimir_);
    botoes->addWidget(btnExportar_);
    botoes->addStretch();
    botoes->addWidget(btnInfo_);
    botoes->addWidget(btnImportar_);
    botoes->addWidget(btnExecutar_);
    botoes->addWidget(btnFechar_);
    principal->addLayout(botoes);

    // Must come before setControlesOperacao, because btnGravarItens_ in that list is created
    // inside criarPaineis.
    criarPaineis();

    setControlesOperacao({cbPerfil_, cbAcao_, btnPesquisar_, btnAtualizarDados_, btnImportar_, btnExecutar_, btnInfo_,
                          btnImprimir_, btnExportar_, btnColunas_, btnGravarItens_});

    // When the screen sits inside a parent window, the parent is closed instead of the screen
    // alone.
    connect(btnFechar_, &QPushButton::clicked, this, [this] {
        if (parentWidget())
            parentWidget()->close();
        else
            close();
    });
    connect(btnPesquisar_, &QPushButton::clicked, this, &TfrmAtuPedidos::Pesquisar);
    connect(btnAtualizarDados_, &QPushButton::clicked, this, &TfrmAtuPedidos::AtualizarDados);
    connect(btnImportar_, &QPushButton::clicked, this, &TfrmAtuPedidos::ImportarPedidos);
    connect(btnExecutar_, &QPushButton::clicked, this, &TfrmAtuPedidos::ExecutarAcao);
    connect(btnInfo_, &QPushButton::clicked, this, &TfrmAtuPedidos::Info);
    // The log panel is not reopened while it is already showing.
    connect(btnLog_, &QPushButton::clicked, this, [this] {
        if (!frmLog_->isShowing()) frmLog_->Show();
    });
    connect(btnColunas_, &QPushButton::clicked, this, &TfrmAtuPedidos::mostrarColunas);
    connect(btnImprimir_, &QPushButton::clicked, this,
            [this] { visualizarImpressao(*dbgPedidos_, QStringLiteral("Pedidos - ") + cbPerfil_->currentText(), this); });
    connect(btnExportar_, &QPushButton::clicked, this, [this] {
        const QString arquivo = QFileDialog::getSaveFileName(this, QStringLiteral("Exportar Pedidos"),
                                                             QStringLiteral("pedidos.csv"),
                                                             QStringLiteral("Planilha CSV (*.csv)"));
        // An empty name means the dialog was cancelled, and nothing is written.
        if (!arquivo.isEmpty() && !exportar(arquivo))
            sink_.mensagem("Exportar", "Não foi possível gravar o arquivo " + arquivo.toStdString() + ".",
                           TIconeMensagem::Erro);
    });
    // activated fires only on the operator's own choice, so the setCurrentIndex calls in
    // AtualizarDados and preencherFiltros do not trigger these handlers.
    connect(cbPerfil_, qOverload<int>(&QComboBox::activated), this, [this](int) { aoEscolherPerfil(); });
    connect(cbAcao_, qOverload<int>(&QComboBox::activated), this, [this](int) { aoMudarAcao(); });
    // Changing these three filters discards the open rows, so an action cannot run on rows found
    // under other choices. The text and date filters do not discard anything.
    for (QComboBox* cb : {static_cast<QComboBox*>(cbNFeEnviada_), static_cast<QComboBox*>(cbStatusEcom_),
                          static_cast<QComboBox*>(cbStatusEtiqueta_)})
        connect(cb, qOverload<int>(&QComboBox::activated), this, [this](int) { fecharLinhas(); });
    connect(dbgPedidos_, &QTableView::doubleClicked, this, [this] { Info(); });
    // Rows the worker delivers are merged into the open selection and the grid is refreshed: each
    // order as its outcome comes, then the whole set at the end. An empty delivery is ignored.
    connect(&trabalho(), &TTrabalho::linhasEntregues, this, [this](const TLinhasEntregues& novas) {
        if (!novas) return;
        orders::IncorporarLinhas(*linhas_, *novas);
        atualizarGrade();
    });
    resize(1300, 700);
}

TfrmAtuPedidos::~TfrmAtuPedidos()
{
    // The worker ends before the row set it reports into goes.
    trabalho().esperar();
    // The models are detached before the members own destruction frees the row sets they point to.
    modelo_->setDataSet(nullptr);
    if (modeloItens_) modeloItens_->setDataSet(nullptr);
}

// The reference is to the current set; fecharLinhas and each search replace linhas_, so a kept
// reference then points to a freed set.
const db::MemDataSet& TfrmAtuPedidos::fdQryEPed() const { return *linhas_; }

// Situação KVR and Tipo Etiqueta get fixed choices here. Status Ecom., Status Logistica and Ação
// depend on the marketplace and are filled by preencherFiltros.
void TfrmAtuPedidos::criarFiltros(QVBoxLayout* principal)
{
    auto* topo = new QHBoxLayout;
    topo->addWidget(rotulo("Perfil Integração", this));
    cbPerfil_ = new QComboBox(this);
    cbPerfil_->setObjectName(QStringLiteral("cbPerfil"));
    cbPerfil_->setMinimumWidth(320);
    topo->addWidget(cbPerfil_);
    topo->addStretch();
    principal->addLayout(topo);

    auto* grp = new QGroupBox(QStringLiteral("Filtros"), this);
    auto* g = new QGridLayout(grp);
    g->setContentsMargins(6, 4, 6, 4);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(3);
    edtPedido_ = new QLineEdit(grp);
    cbAcao_ = new TVQComboBox(grp);
    cbAcao_->setMinimumWidth(190);
    cbNFeEnviada_ = new QComboBox(grp);
    for (const auto& t : orders::OpcoesNFeEnviada()) cbNFeEnviada_->addItem(q(t));
    cbStatusEtiqueta_ = new QComboBox(grp);
    for (const auto& t : orders::OpcoesStatusEtiqueta()) cbStatusEtiqueta_->addItem(q(t));
    cbStatusEcom_ = new TVQComboBox(grp);
    cbStatusEcom_->setMinimumWidth(170);
    edtDe_ = campoData(grp);
    edtAte_ = campoData(grp);
    cbSituacaoKVR_ = new TVQComboBox(grp);
    preencher(cbSituacaoKVR_, orders::OpcoesSituacaoKVR());
    edtNumNFe_ = new QLineEdit(grp);
    edtPedKVR_ = new QLineEdit(grp);
    edtPedKVR_->setMaxLength(8);
    cbStatusLogistica_ = new TVQComboBox(grp);
    cbStatusLogistica_->setMinimumWidth(170);
    cbTipoEtiqueta_ = new TVQComboBox(grp);
    preencher(cbTipoEtiqueta_, orders::OpcoesTipoEtiqueta());
    btnPesquisar_ = new TVQButton(QStringLiteral("Pesquisar"), QStringLiteral("pesquisar"), grp);
    btnAtualizarDados_ = new TVQButton(QStringLiteral("Atualizar Dados"), QStringLiteral("atualizar"), grp);

    auto* datas = new QHBoxLayout;
    datas->addWidget(rotulo("De", grp));
    datas->addWidget(edtDe_);
    datas->addWidget(rotulo("Até", grp));
    datas->addWidget(edtAte_);
    // Three rows of label/field pairs, the buttons at the right.
    g->addWidget(rotulo("Pedido", grp), 0, 0);
    g->addWidget(edtPedido_, 0, 1);
    g->addWidget(rotulo("Ação", grp), 0, 2);
    g->addWidget(cbAcao_, 0, 3);
    g->addWidget(rotulo("NFe Enviada", grp), 0, 4);
    g->addWidget(cbNFeEnviada_, 0, 5);
    g->addWidget(rotulo("Status Etiqueta", grp), 0, 6);
    g->addWidget(cbStatusEtiqueta_, 0, 7);
    g->addWidget(rotulo("Status Ecom.", grp), 1, 0);
    g->addWidget(cbStatusEcom_, 1, 1);
    g->addWidget(rotulo("Emissão", grp), 1, 2);
    g->addLayout(datas, 1, 3);
    g->addWidget(rotulo("Situação KVR", grp), 1, 4);
    g->addWidget(cbSituacaoKVR_, 1, 5);
    g->addWidget(rotulo("Num. NFe", grp), 1, 6);
    g->addWidget(edtNumNFe_, 1, 7);
    g->addWidget(rotulo("Ped. KVR", grp), 2, 0);
    g->addWidget(edtPedKVR_, 2, 1);
    g->addWidget(rotulo("Status Logistica", grp), 2, 2);
    g->addWidget(cbStatusLogistica_, 2, 3);
    g->addWidget(rotulo("Tipo Etiqueta", grp), 2, 4);
    g->addWidget(cbTipoEtiqueta_, 2, 5);
    g->addWidget(btnPesquisar_, 0, 8);
    g->addWidget(btnAtualizarDados_, 1, 8);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(7, 1);
    principal->addWidget(grp);
    // NFe Enviada starts disabled; each action's preset decides later whether the operator may
    // change it.
    cbNFeEnviada_->setEnabled(false);
}

// Builds three panel forms that are shown on demand: the log, the column choice and the items of
// one order.
void TfrmAtuPedidos::criarPaineis()
{
    // Log panel: what the writing phase writes, line by line.
    auto* pnlLog = new TVQDesignPanel(this);
    mmMensLog_ = new QPlainTextEdit(pnlLog);
    mmMensLog_->setObjectName(QStringLiteral("mmMensLog"));
    mmMensLog_->setReadOnly(true);
    mmMensLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixa(QStringLiteral("Courier New"));
    fixa.setStyleHint(QFont::TypeWriter);
    fixa.setPointSize(9);
    mmMensLog_->setFont(fixa);
    auto* btnFecharLog = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), pnlLog);
    auto* layLog = new QVBoxLayout(pnlLog);
    layLog->addWidget(mmMensLog_);
    auto* bl = new QHBoxLayout;
    bl->addStretch();
    bl->addWidget(btnFecharLog);
    layLog->addLayout(bl);
    frmLog_ = new TVQPanelForm(pnlLog, this);
    frmLog_->setCaption(QStringLiteral("Log"));
    frmLog_->setBorderStyle(TVQBorderStyle::bsSizeable);
    frmLog_->setClientSize(QSize(760, 380));
    frmLog_->setModalResult(btnFecharLog, QDialog::Rejected);

    // Column panel.
    auto* pnlColunas = new TVQDesignPanel(this);
    chkTodasColunas_ = new QCheckBox(QStringLiteral("Marcar / desmarcar todas"), pnlColunas);
    lstColunas_ = new QListWidget(pnlColunas);
    lstColunas_->setObjectName(QStringLiteral("lstColunas"));
    auto* btnGravarCol = new TVQButton(QStringLiteral("Gravar"), QStringLiteral("gravar"), pnlColunas);
    auto* btnFecharCol = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), pnlColunas);
    auto* layCol = new QVBoxLayout(pnlColunas);
    layCol->addWidget(chkTodasColunas_);
    layCol->addWidget(lstColunas_);
    auto* bc = new QHBoxLayout;
    bc->addStretch();
    bc->addWidget(btnGravarCol);
    bc->addWidget(btnFecharCol);
    layCol->addLayout(bc);
    frmColunas_ = new TVQPanelForm(pnlColunas, this);
    frmColunas_->setCaption(QStringLiteral("Configurações - Grid Pedidos"));
    frmColunas_->setClientSize(QSize(320, 460));
    frmColunas_->setModalResult(btnFecharCol, QDialog::Rejected);
    // Checking or unchecking the box sets every listed column. Nothing reaches the grid until
    // Gravar calls gravarColunas; Fechar leaves the grid as it was.
    connect(chkTodasColunas_, &QCheckBox::toggled, this, [this](bool marcado) {
        for (int i = 0; i < lstColunas_->count(); ++i)
            lstColunas_->item(i)->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
    });
    connect(btnGravarCol, &QPushButton::clicked, this, [this] {
        gravarColunas();
        frmColunas_->Close(QDialog::Accepted);
    });

    // Items panel.
    auto* pnlItens = new TVQDesignPanel(this);
    edtRastreio_ = new QLineEdit(pnlItens);
    edtRastreio_->setMaxLength(60);
    cbTransportadora_ = new TVQComboBox(pnlItens);
    cbTransportadora_->setMinimumWidth(220);
    dbgItens_ = new QTableView(pnlItens);
    dbgItens_->setObjectName(QStringLiteral("dbgItens"));
    // Columns of the items grid: field name, then title.
    modeloItens_ = new TDataSetModel(this);
    modeloItens_->setColumns({{"ID_PEDIDOS_PI", "Id. Pedido"},
                              {"COD_PRODUTO_PI", "Cod. Produto"},
                              {"SKU_PI", "SKU"},
                              {"ITEM_ID_PI", "Cod. Item ECommerce"},
                              {"COD_VARIACAO_PI", "Cod. Variação ECommerce"},
                              {"QTDE_PI", "Qtde."},
                              {"PRECO_PI", "Preço"},
                              {"PRECO_ORIGINAL_PI", "Preço Original"},
                              {"STATUS_PI", "Status"}});
    modeloItens_->setDataSet(itens_.get());
    configurarGrade(*dbgItens_, *modeloItens_);
    dbgItens_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    btnGravarItens_ = new TVQButton(QStringLiteral("Gravar"), QStringLiteral("gravar"), pnlItens);
    auto* btnFecharItens = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), pnlItens);
    auto* layItens = new QVBoxLayout(pnlItens);
    auto* cab = new QHBoxLayout;
    cab->addWidget(rotulo("Cód. Rastreio:", pnlItens));
    cab->addWidget(edtRastreio_, 1);
    cab->addWidget(rotulo("Transportadora:", pnlItens));
    cab->addWidget(cbTransportadora_, 1);
    layItens->addLayout(cab);
    layItens->addWidget(dbgItens_, 1);
    auto* bi = new QHBoxLayout;
    bi->addStretch();
    bi->addWidget(btnGravarItens_);
    bi->addWidget(btnFecharItens);
    layItens->addLayout(bi);
    frmItens_ = new TVQPanelForm(pnlItens, this);
    frmItens_->setCaption(QStringLiteral("Itens do Pedido"));
    frmItens_->setBorderStyle(TVQBorderStyle::bsSizeable);
    frmItens_->setClientSize(QSize(900, 320));
    frmItens_->setModalResult(btnFecharItens, QDialog::Rejected);
    connect(btnGravarItens_, &QPushButton::clicked, this, [this] {
        // Only a TikTok order the seller ships gets here (the button is
        // hidden otherwise): its tracking code and carrier, with their audit.
        if (linhaItens_ < 0 || linhaItens_ >= linhas_->rowCount()) return frmItens_->Close();
        const int linha = linhaItens_;
        try {
            const std::int64_t id = linhas_->value(linha, "ID_PE").asInt();
            const std::string rastreio = edtRastreio_->text().trimmed().toStdString();
            const std::string transp = cbTransportadora_->SelectedValue().toStdString();
            // Carrier codes become integers through stoll, so only digit-only codes pass. For
            // example, "12" is stored as 12, while a code holding a letter stops here with a
            // warning. An empty choice stores NULL.
            if (!transp.empty() && transp.find_first_not_of("0123456789") != std::string::npos)
                return aviso("A transportadora escolhida não tem um código numérico.");
            // An empty tracking code is stored as NULL rather than an empty text.
            const db::Value valorRastreio = rastreio.empty() ? db::Value() : db::Value(rastreio);
            const db::Value valorTransp = transp.empty() ? db::Value() : db::Value(std::stoll(transp));
            // The previous tracking code, kept for the audit line.
            const std::string antes = linhas_->value(linha, "TRACKING_NUMBER_PE").asString();
            // The worker lambda captures only values, not the screen, and runs the database work
            // away from the grid.
            iniciarOperacao(
                QStringLiteral("Aguarde, Gravando o rastreio..."),
                [id, rastreio, antes, valorRastreio, valorTransp](db::TdmPrinc& dm, TTrabalho&) {
                    db::Attachment& att = dm.fdConKVR();
                    // The update and its audit line share one transaction, committed only after
                    // both succeed.
                    db::Transaction tr(att);
                    db::Statement upd(att,
                                      "UPDATE E_PEDIDOS SET TRACKING_NUMBER_PE = :RASTREIO, TRANSP_ID_PE = :TRANSP "
                                      "WHERE ID_PE = :ID",
                                      &tr);
                    upd.bind("RASTREIO", valorRastreio).bind("TRANSP", valorTransp).bind("ID", id);
                    upd.execute(tr);
                    dm.GravarLog(std::to_string(id), "E_PEDIDOS", "TRACKING_NUMBER_PE", antes, rastreio, tr);
                    tr.commit();
                },
                // A failure is told and the panel stays for another try.
                [this, linha, valorRastreio, valorTransp](bool ok) {
                    // The grid row is updated only on success and only if the row still exists.
                    // TRANSP_ID_PE is set only when this selection has that column.
                    if (!ok || linha >= linhas_->rowCount()) return;
                    linhas_->setValue(linha, "TRACKING_NUMBER_PE", valorRastreio);
                    if (linhas_->fieldIndex("TRANSP_ID_PE") >= 0) linhas_->setValue(linha, "TRANSP_ID_PE", valorTransp);
                    linhas_->mergeChangeLog();
                    modelo_->rowChanged(linha);
                    if (frmItens_->isShowing()) frmItens_->Close(QDialog::Accepted);
                },
                TPainel::SeDemorar);
        } catch (const std::exception& e) {
            relatar(e);
        }
    });
}

// Only the first show loads the layout and the profiles; later shows change nothing.
void TfrmAtuPedidos::showEvent(QShowEvent* evento)
{
    TTelaOperacao::showEvent(evento);
    if (!layoutCarregado_) {
        layoutCarregado_ = true;
        abrir();
    }
}

QString TfrmAtuPedidos::arquivoLayout() const
{
    return columnLayoutPath(q(dm_.instalacao().pasta().string()), objectName(), QStringLiteral("dbgPedidos"));
}

// Sets the flag itself, so a direct call also keeps the first show from loading a second time.
void TfrmAtuPedidos::abrir()
{
    layoutCarregado_ = true;
    // Columns sized to their titles until the operator's own layout says otherwise.
    dbgPedidos_->resizeColumnsToContents();
    // The returned value records whether a saved layout was found; while none was, ajustarColunas
    // keeps refitting the columns after each run.
    layoutDoOperador_ = loadColumnLayout(*dbgPedidos_, arquivoLayout());
    lblQtde_->setText(QStringLiteral("0"));
    AtualizarDados();
}

// The column layout is saved and the rows are discarded on every close.
void TfrmAtuPedidos::closeEvent(QCloseEvent* evento)
{
    TTelaOperacao::closeEvent(evento);
    saveColumnLayout(*dbgPedidos_, arquivoLayout());
    fecharLinhas();
}

// Appends one line to the log panel's text.
void TfrmAtuPedidos::aoLinha(const QString& texto) { mmMensLog_->appendPlainText(texto); }

void TfrmAtuPedidos::aviso(const std::string& texto) { sink_.mensagem("Atenção", texto, TIconeMensagem::Aviso); }

// On the worker, rereads the current profile (if one was chosen) and the list of active profiles.
// Back on the screen, the combo is refilled and the current profile is selected again by id.
// aoEscolherPerfil is not called, so the filters stay as they were and only tipoEtiqueta_ is
// refreshed.
void TfrmAtuPedidos::AtualizarDados()
{
    struct TDados {
        std::optional<TPerfilLido> perfil;
        std::vector<orders::TPerfilAtivo> perfis;
    };
    const std::int32_t atual = perfil_;
    const orders::TServicoPedidos* servico = &servico_;
    consultar(
        QStringLiteral("Aguarde, Carregando os perfis..."),
        [atual, servico](db::TdmPrinc& dm, TTrabalho&) {
            TDados d;
            if (atual > 0) d.perfil = lerPerfil(dm, *servico, atual);
            d.perfis = orders::PerfisAtivos(dm);
            return d;
        },
        [this, atual](TDados&& d) {
            if (d.perfil) tipoEtiqueta_ = d.perfil->tipoEtiqueta;
            cbPerfil_->clear();
            // Each item carries [profile id, marketplace id]; aoEscolherPerfil and
            // selecionarPerfil read them in that order.
            for (const auto& p : d.perfis) cbPerfil_->addItem(q(p.descricao), QVariantList{p.id, p.integrador});
            // Index -1 first, so a profile missing from the new list leaves the combo empty
            // instead of on another profile.
            cbPerfil_->setCurrentIndex(-1);
            for (int i = 0; i < cbPerfil_->count(); ++i)
                if (cbPerfil_->itemData(i).toList().value(0).toInt() == atual) cbPerfil_->setCurrentIndex(i);
        });
}

// Selects a profile from code as if the operator had picked it. Returns false during a run, or
// when the id is not in the list.
bool TfrmAtuPedidos::selecionarPerfil(std::int32_t idPerfil)
{
    if (emExecucao()) return false;
    for (int i = 0; i < cbPerfil_->count(); ++i)
        if (cbPerfil_->itemData(i).toList().value(0).toInt() == idPerfil) {
            cbPerfil_->setCurrentIndex(i);
            aoEscolherPerfil();
            return true;
        }
    return false;
}

// Combo data is [id, marketplace]; an empty selection (index -1) is ignored. tipoEtiqueta_ stays
// empty until lerPerfilEscolhido reads it, so an action run in between is checked against an empty
// label type.
void TfrmAtuPedidos::aoEscolherPerfil()
{
    const QVariantList d = cbPerfil_->currentData().toList();
    if (d.isEmpty()) return;
    perfil_ = d.value(0).toInt();
    integrador_ = d.value(1).toInt();
    tipoEtiqueta_.clear();
    fecharLinhas();
    preencherFiltros();

    // The carriers of the items panel.
    cbTransportadora_->clear();
    cbTransportadora_->setValues({});
    // Both queries return CODIGO first and DESCRICAO second, the column order lerPerfilEscolhido
    // reads with r[0] and r[1].
    const char* sql = servico_.tracos(integrador_).transportadorasDosArmazens
                          ? "SELECT OT.ID_TRANSPORTE_AT AS CODIGO, OT.DESCRICAO_AT AS DESCRICAO "
                            "FROM E_ARMAZEM_OPCAO_ENT_TRANSP OT "
                            "INNER JOIN E_ARMAZEM_OPCAO_ENTREGA OE ON OE.ID_AE = OT.ID_ARMAZEM_OPCAO_ENTREGA_AT "
                            "INNER JOIN E_ARMAZEM A ON OE.ID_ARMAZEM_AE = A.ID_AR "
                            "WHERE A.ID_PERFIL_INTEGRACAO_AR = :PERFIL "
                          : "SELECT C.COD_CANAL_TRANSPORTE_CT AS CODIGO, C.DESCRICAO_CT AS DESCRICAO "
                            "FROM E_CANAL_TRANSPORTE C "
                            "WHERE C.ID_PERFIL_INTEGRACAO_CT = :PERFIL ";
    lerPerfilEscolhido(sql);
}

void TfrmAtuPedidos::lerPerfilEscolhido(const std::string& sqlTransportadoras)
{
    // What was read before a failure is taken: the carriers come also when
    // the engine could not select the profile (its failure is told after).
    struct TLido {
        std::optional<TPerfilLido> perfil;
        std::optional<std::vector<std::pair<std::string, std::string>>> transportadoras;  // description, code
    };
    // Shared by the worker, which fills it, and the completion, which reads it after the run,
    // however the run ended.
    auto lido = std::make_shared<TLido>();
    const std::int32_t perfil = perfil_;
    const orders::TServicoPedidos* servico = &servico_;
    iniciarOperacao(
        QStringLiteral("Aguarde, Carregando o perfil..."),
        [lido, perfil, servico, sqlTransportadoras](db::TdmPrinc& dm, TTrabalho&) {
            // A failure selecting the profile is held, so the carriers are still read; it is
            // raised again at the end, so the run reports it after the list is taken.
            std::exception_ptr falha;
            try {
                lido->perfil = lerPerfil(dm, *servico, perfil);
            } catch (...) {
                falha = std::current_exception();
            }
            std::vector<std::pair<std::string, std::string>> transportadoras;
            db::Attachment& att = dm.fdConKVR();
            db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
            db::Statement st(att, sqlTransportadoras, &tr);
            st.bind("PERFIL", perfil);
            for (const db::Row& r : st.query(tr)) transportadoras.emplace_back(r[1].asString(), r[0].asString());
            lido->transportadoras = std::move(transportadoras);
            if (falha) std::rethrow_exception(falha);
        },
        [this, lido, perfil](bool) {
            // A result for a profile no longer chosen, or from a cancelled run, is dropped whole.
            if (perfil != perfil_ || execucaoCancelada()) return;
            if (lido->transportadoras)
                for (const auto& [descricao, codigo] : *lido->transportadoras)
                    cbTransportadora_->addItemValue(q(descricao), q(codigo));
            // When the profile could not be read, tipoEtiqueta_ stays empty and the filters keep
            // the combo's marketplace.
            if (!lido->perfil) return;
            tipoEtiqueta_ = lido->perfil->tipoEtiqueta;
            // The list and the profile's own row name the same marketplace
            // unless the profile was changed meanwhile: the row counts.
            if (lido->perfil->integrador != integrador_) {
                integrador_ = lido->perfil->integrador;
                preencherFiltros();
            }
        },
        TPainel::SeDemorar);
}

void TfrmAtuPedidos::preencherFiltros()
{
    const orders::TTracosMarketplace& tracos = servico_.tracos(integrador_);
    std::vector<orders::TOpcaoFiltro> status = {{"Todos", ""}};
    for (const auto& o : orders::OpcoesStatusEcom(tracos)) status.push_back(o);
    preencher(cbStatusEcom_, status);
    preencher(cbStatusLogistica_, orders::OpcoesStatusLogistica(tracos));
    cbAcao_->clear();
    cbAcao_->setValues({});
    for (const auto& op : servico_.OperacoesDoPerfil(integrador_, dm_.sessao().usuario))
        cbAcao_->addItemValue(q(op), q(op));
    cbAcao_->setCurrentIndex(0);
    aoMudarAcao();
}

// The chosen action's preset sets whether Executar is enabled, whether NFe Enviada may be changed
// and its text, and the Situação KVR value. For a marketplace with rastreioAposNFe, the traits
// document "Atualizar Rastreio" presetting NFe Enviada to "Sim".
void TfrmAtuPedidos::aoMudarAcao()
{
    fecharLinhas();
    const orders::TPresetOperacao p =
        orders::PresetOperacao(cbAcao_->currentText().toStdString(), servico_.tracos(integrador_));
    btnExecutar_->setEnabled(p.executarHabilitado);
    cbNFeEnviada_->setEnabled(p.nfeEnviadaHabilitado);
    cbNFeEnviada_->setCurrentText(q(p.nfeEnviada));
    cbSituacaoKVR_->selectValue(q(p.situacaoKVR));
}

void TfrmAtuPedidos::fecharLinhas()
{
    // An operation never runs on the rows of another selection.
    modelo_->setDataSet(nullptr);
    linhas_ = std::make_unique<db::MemDataSet>();
    modelo_->setDataSet(linhas_.get());
    aberto_ = false;
    lblQtde_->setText(QStringLiteral("0"));
}

void TfrmAtuPedidos::atualizarGrade()
{
    modelo_->refresh();
    // The count reads 0 while no search or run has opened the rows.
    lblQtde_->setText(QString::number(aberto_ ? linhas_->rowCount() : 0));
}

// Fits the columns to their contents, then caps each at a third of the viewport but never below
// 200 pixels. With a 900 pixel viewport the cap is max(200, 300) = 300, so a 450 pixel column
// becomes 300. With a 450 pixel viewport the cap is 200.
void TfrmAtuPedidos::ajustarColunas()
{
    // Until the operator saved a layout of his own, the columns fit what
    // they show, none wider than a third of the grid.
    if (layoutDoOperador_ || linhas_->rowCount() == 0) return;
    dbgPedidos_->resizeColumnsToContents();
    const int maximo = std::max(200, dbgPedidos_->viewport()->width() / 3);
    for (int c = 0; c < modelo_->columnCount(); ++c)
        if (dbgPedidos_->columnWidth(c) > maximo) dbgPedidos_->setColumnWidth(c, maximo);
}

// Text fields are trimmed and empty dates become nullopt. Value combos give their SelectedValue;
// NFe Enviada and Status Etiqueta give their shown text.
orders::TFiltrosPedidos TfrmAtuPedidos::filtros() const
{
    orders::TFiltrosPedidos f;
    f.pedido = edtPedido_->text().trimmed().toStdString();
    f.pedidoKVR = edtPedKVR_->text().trimmed().toStdString();
    f.numNFe = edtNumNFe_->text().trimmed().toStdString();
    f.de = dataDe(edtDe_);
    f.ate = dataDe(edtAte_);
    f.nfeEnviada = cbNFeEnviada_->currentText().toStdString();
    f.statusEtiqueta = cbStatusEtiqueta_->currentText().toStdString();
    f.statusEcom = cbStatusEcom_->SelectedValue().toStdString();
    f.situacaoKVR = cbSituacaoKVR_->SelectedValue().toStdString();
    f.statusLogistica = cbStatusLogistica_->SelectedValue().toStdString();
    f.tipoEtiqueta = cbTipoEtiqueta_->SelectedValue().toStdString();
    return f;
}

void TfrmAtuPedidos::Pesquisar()
{
    if (perfil_ <= 0) return aviso(kInformePerfil);
    const std::string operacao = cbAcao_->currentText().toStdString();
    try {
        const orders::TFiltrosPedidos f = filtros();
        // Only the plain search operation requires a filter; the other operations may search with
        // none, since their SQL already narrows the statuses.
        if (operacao == orders::kFiltrarPedidos && orders::SemFiltro(f))
            return aviso("É necessário informar um filtro para pesquisa.");
        fecharLinhas();
        // The base SQL comes from the operation, the profile and the marketplace's traits, and the
        // filters are added by MontarPesquisa. A failure while building it is reported, and no run
        // starts.
        const orders::TConsultaPedidos c = orders::MontarPesquisa(
            orders::TdmPedidos::SQLPedidos(operacao, perfil_, servico_.tracos(integrador_)), f);
        consultar(
            QStringLiteral("Aguarde, Pesquisando os pedidos..."),
            [c](db::TdmPrinc& dm, TTrabalho&) {
                // The final SQL is written to a trace file before it runs.
                dm.instalacao().gravarRastroSQL("MP_sqlpesquisa.sql", c.sql);
                db::MemDataSet novas;
                // The set is prepared before loading, because ExecutarAcao later writes each
                // order's outcome into its RESULTADO column.
                orders::CampoResultado(novas);
                db::Attachment& att = dm.fdConKVR();
                db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
                db::Statement st = c.preparar(att, tr);
                novas.load(st, tr);
                return novas;
            },
            [this](db::MemDataSet&& novas) {
                // The loaded set replaces linhas_ whole; the model is detached while the pointer
                // changes.
                modelo_->setDataSet(nullptr);
                linhas_ = std::make_unique<db::MemDataSet>(std::move(novas));
                modelo_->setDataSet(linhas_.get());
                aberto_ = true;
                atualizarGrade();
                ajustarColunas();
            });
    } catch (const std::exception& e) {
        relatar(e);
    }
}

void TfrmAtuPedidos::ImportarPedidos()
{
    if (perfil_ <= 0) return aviso(kInformePerfil);
    if (emExecucao()) return;
    fecharLinhas();
    // Set before the run, so the rows delivered while it runs count as an open selection.
    aberto_ = true;
    const std::int32_t perfil = perfil_;
    const orders::TServicoPedidos* servico = &servico_;
    iniciarOperacao(
        QStringLiteral("Aguarde, Buscando os pedidos..."),
        [perfil, servico](db::TdmPrinc& dm, TTrabalho& t) {
            const auto inicio = std::chrono::steady_clock::now();
            auto motor = servico->criarMotor(dm);
            motor->SelecionarPerfil(perfil);
            dm.AddLogFile("MPErrorLog.log", "Importar Pedidos " + std::string(53, '-'));
            const bool completo = motor->BaixarPedidos();
            // The cancel message is the default; it is replaced only when the operator did not
            // cancel.
            std::string mensagem = "Importação interrompida a pedido do operador.";
            if (!dm.sink().cancelado()) {
                if (motor->ExistePedidoImportacao()) {
                    // Each written order reaches the grid as soon as its outcome is known.
                    t.setAoResultado([&](const std::string& numero, const std::string&) {
                        // The staged set is searched for the order's number, and only the first
                        // match is delivered; an unknown number delivers nothing.
                        const db::MemDataSet& ds = motor->PedidosEmGravacao();
                        for (int r = 0; r < ds.rowCount(); ++r)
                            if (ds.value(r, "NUM_PEDIDO_PE").asString() == numero)
                                return t.entregar(orders::CopiarLinhas(ds, {r}));
                    });
                    const db::MemDataSet& ds = motor->GravarPedidos();
                    t.setAoResultado(nullptr);
                    std::vector<int> todas(std::size_t(ds.rowCount()));
                    for (int r = 0; r < ds.rowCount(); ++r) todas[std::size_t(r)] = r;
                    t.entregar(orders::CopiarLinhas(ds, todas));
                    // A cancel during the writing keeps the interrupted message.
                    mensagem = dm.sink().cancelado() ? mensagem
                                                     : "Processamento finalizado. Verifique os pedidos para possíveis erros.";
                } else {
                    mensagem = "Não foi encontrado nenhum novo Pedido.";
                }
            }
            dm.AddLogFile("MPErrorLog.log", "Importar Pedidos - FIM " + std::string(48, '-'));
            dm.AddLogFile("MPErrorLog.log", "Tempo: " + duracao(std::chrono::steady_clock::now() - inicio));
            // A download that could not read everything is a failure, told
            // after the orders it did stage were written.
            if (!completo)
                throw db::TErroOperador("Baixar Pedidos",
                                        "A consulta de pedidos não foi concluída; os pedidos não lidos serão buscados "
                                        "na próxima importação.",
                                        motor->MotivoDownloadIncompleto());
            // Reached only when the download was complete; otherwise the error raised above takes
            // the place of this message.
            dm.sink().mensagem("Baixar Pedidos", mensagem, TIconeMensagem::Informacao);
        },
        [this](bool) {
            // The grid is refreshed whether or not the run succeeded, since orders written before
            // a failure were already delivered.
            atualizarGrade();
            ajustarColunas();
        });
}

void TfrmAtuPedidos::ExecutarAcao()
{
    // Both a missing profile and the lack of an open selection show the same warning.
    if (perfil_ <= 0 || !aberto_) return aviso(kInformePerfil);
    if (emExecucao()) return;
    const std::string operacao = cbAcao_->currentText().toStdString();
    const orders::TOperacaoPedidos* op = servico_.Operacao(operacao);
    if (!op) return;
    try {
        // The profile's label type must suit the operation for this marketplace. A failure of the
        // check is reported, and nothing runs.
        if (!orders::TipoEtiquetaAceito(operacao, servico_.tracos(integrador_), tipoEtiqueta_))
            return aviso("Tipo de Etiqueta informado inválido.");
    } catch (const std::exception& e) {
        return relatar(e);
    }
    // The worker takes a copy of the rows in the order of the selection;
    // the outcomes come back by ID_PE, whatever the grid's sort.
    db::MemDataSet copia = *linhas_;
    // Outcomes from an earlier run are cleared in both the copy and the grid, so only this run's
    // outcomes show.
    const int resultado = orders::CampoResultado(copia);
    for (int r = 0; r < copia.rowCount(); ++r) copia.setValue(r, resultado, db::Value());
    for (int r = 0; r < linhas_->rowCount(); ++r) linhas_->setValue(r, "RESULTADO", db::Value());
    modelo_->refresh();
    const std::int32_t perfil = perfil_;
    const orders::TServicoPedidos* servico = &servico_;
    iniciarOperacao(
        q(op->textoPainel),
        [perfil, servico, operacao, copia](db::TdmPrinc& dm, TTrabalho& t) mutable {
            auto motor = servico->criarMotor(dm);
            motor->SelecionarPerfil(perfil);
            const int total = copia.rowCount();
            int feitos = 0;
            // Each outcome sends the copy's row with that order number to the grid and advances
            // the progress by one, even when the number is not found in the copy.
            t.setAoResultado([&](const std::string& numero, const std::string&) {
                for (int r = 0; r < copia.rowCount(); ++r)
                    if (copia.value(r, "NUM_PEDIDO_PE").asString() == numero) {
                        t.entregar(orders::CopiarLinhas(copia, {r}));
                        break;
                    }
                emit t.progresso(++feitos, total, QString::fromStdString(numero));
            });
            // The callback holds locals by reference, so it is cleared as soon as Executar
            // returns.
            motor->Executar(operacao, copia);
            t.setAoResultado(nullptr);
            std::vector<int> todas(std::size_t(copia.rowCount()));
            for (int r = 0; r < copia.rowCount(); ++r) todas[std::size_t(r)] = r;
            // The final delivery carries every row of the copy with its outcome.
            t.entregar(orders::CopiarLinhas(copia, todas));
        },
        [this](bool) {
            atualizarGrade();
            ajustarColunas();
            // The outcomes are what the operator ran it for: the last column comes into view.
            const int coluna = modelo_->columnOf("RESULTADO");
            // Scrolls only when the model has a RESULTADO column and the grid shows rows.
            if (coluna >= 0 && proxy_->rowCount() > 0)
                dbgPedidos_->scrollTo(proxy_->index(0, coluna), QAbstractItemView::PositionAtTop);
        });
}

void TfrmAtuPedidos::Info()
{
    // The current view index is mapped to a row of linhas_; with no current row, the first row of
    // linhas_ is used.
    const QModelIndex atual = proxy_->mapToSource(dbgPedidos_->currentIndex());
    if (!aberto_ || linhas_->rowCount() == 0) return;
    const int linha = atual.isValid() ? atual.row() : 0;
    try {
        const std::int64_t id = linhas_->value(linha, "ID_PE").asInt();
        const std::int32_t perfil = perfil_;
        consultar(
            QStringLiteral("Aguarde, Buscando os itens do pedido..."),
            [perfil, id](db::TdmPrinc& dm, TTrabalho&) {
                // Items are read only for the chosen profile and that order's id.
                db::Attachment& att = dm.fdConKVR();
                db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
                db::Statement st(att,
                                 "select I.* from E_PEDIDOS_ITENS I inner join E_PEDIDOS P on I.ID_PEDIDOS_PI = P.ID_PE "
                                 "where ID_PERFIL_INTEGRACAO_PE = :PERFIL and ID_PE = :ID",
                                 &tr);
                st.bind("PERFIL", perfil).bind("ID", id);
                db::MemDataSet itens;
                itens.load(st, tr);
                return itens;
            },
            [this, linha](db::MemDataSet&& itens) { mostrarItens(linha, std::move(itens)); });
    } catch (const std::exception& e) {
        relatar(e);
    }
}

// The row is remembered for the Gravar button. The items replace the panel's set while its model
// is detached.
void TfrmAtuPedidos::mostrarItens(int linha, db::MemDataSet itens)
{
    if (linha >= linhas_->rowCount()) return;
    linhaItens_ = linha;
    modeloItens_->setDataSet(nullptr);
    *itens_ = std::move(itens);
    modeloItens_->setDataSet(itens_.get());
    dbgItens_->resizeColumnsToContents();
    // Only an order the seller ships himself, on a marketplace that takes
    // his tracking code, takes one and a carrier from the operator.
    const auto integrador = std::int32_t(linhas_->value(linha, "ID_INTEGRACAO_PE").asInt());
    // For example, a marketplace with vendedorInformaRastreio and a row whose
    // PRIM_COD_CLASS_DEST_PE is "SELLER" makes the panel editable. Without that column, the row
    // only shows its data.
    const bool editavel = servico_.tracos(integrador).vendedorInformaRastreio &&
                          linhas_->fieldIndex("PRIM_COD_CLASS_DEST_PE") >= 0 &&
                          linhas_->value(linha, "PRIM_COD_CLASS_DEST_PE").asString() == "SELLER";
    edtRastreio_->setText(q(linhas_->value(linha, "TRACKING_NUMBER_PE").asString()));
    edtRastreio_->setReadOnly(!editavel);
    if (linhas_->fieldIndex("TRANSP_ID_PE") >= 0)
        cbTransportadora_->selectValue(q(linhas_->value(linha, "TRANSP_ID_PE").asString()));
    cbTransportadora_->setEnabled(editavel);
    btnGravarItens_->setVisible(editavel);
    // Shown once the run has ended: its modal loop must not hold the
    // screen's end of the run.
    QMetaObject::invokeMethod(
        this, [this] {
            if (isVisible() && !frmItens_->isShowing()) frmItens_->ShowModal();
        },
        Qt::QueuedConnection);
}

// Writes the grid as shown to a CSV file; false tells the caller to report the failure.
bool TfrmAtuPedidos::exportar(const QString& arquivo) { return exportarCsv(*dbgPedidos_, arquivo); }

// Lists the columns in their on-screen order, each item keeping its logical column in UserRole.
// gravarColunas then hides the right column however the header was rearranged.
void TfrmAtuPedidos::mostrarColunas()
{
    lstColunas_->clear();
    QHeaderView* h = dbgPedidos_->horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        auto* item = new QListWidgetItem(proxy_->headerData(c, Qt::Horizontal).toString().trimmed(), lstColunas_);
        item->setData(Qt::UserRole, c);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(h->isSectionHidden(c) ? Qt::Unchecked : Qt::Checked);
    }
    if (!frmColunas_->isShowing()) frmColunas_->ShowModal();
}

// Only column visibility changes here; the layout file is written when the screen closes.
void TfrmAtuPedidos::gravarColunas()
{
    for (int i = 0; i < lstColunas_->count(); ++i) {
        const QListWidgetItem* item = lstColunas_->item(i);
        dbgPedidos_->setColumnHidden(item->data(Qt::UserRole).toInt(), item->checkState() != Qt::Checked);
    }
}

}  // namespace nmp::ui
