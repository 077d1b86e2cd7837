/*
 * Builds the main frame window: a child-window area whose background is painted by an event
 * filter, a menu whose screen items all go through one guarded opener, a footer of labels, and a
 * modal panel that shows a log file. Once the session is handed over, Mostrar() shows the window
 * and starts a worker read through lerNoTrabalhador(). The worker fills a shared TDadosAbertura,
 * and aoAbrir() copies what it holds into the data module, the lists and the footer, then enables
 * the menu again. Reads run one at a time: a read asked for while another runs is kept and started
 * when aoAbrir() finishes. Fatal errors from the window or its screens store an exit code and
 * close the window, and closing asks the sink to end the application.
 */
#include "shell/ui/FPrinc.h"

#include "components/TTrabalho.h"
#include "components/TVQButton.h"
#include "components/TVQImageList.h"
#include "components/TVQPanelForm.h"
#include "database/DPrinc.h"
#include "engine/ServicoPedidos.h"
#include "orders/ui/FAtuPedidos.h"
#include "orders/ui/FErrosPedidos.h"
#include "shell/core/ListasIntegracao.h"
#include "shell/core/RelatoErros.h"
#include "shell/ui/FConfiguracoes.h"
#include "shell/ui/SinkTela.h"
#include "shell/ui/Visual.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace nmp::ui {

namespace {

// Shown instead of opening a screen while the session is in entry mode; abrirTela() uses this one
// text for every screen.
constexpr const char* kFalhaModoEntrada =
    "Ocorreu uma falha ao tentar acessar o recurso. Se o problema persistir entre em contato com o suporte técnico.";

// Footer label that the operator can select with the mouse, so the user, database path or key can
// be copied; the side margins keep the text clear of the left border the status bar style draws.
QLabel* rotulo(QWidget* pai)
{
    auto* l = new QLabel(pai);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setContentsMargins(8, 1, 8, 1);
    return l;
}

// The order operations the engine has; the orders screen offers those of
// the profile's marketplace.
const orders::TServicoPedidos& servicoPedidos()
{
    // Built on the first call by a function-local static; every orders screen built afterwards
    // gets this same object by reference, and a static outlives them all.
    static const orders::TServicoPedidos s = engine::servicoPedidos();
    return s;
}

// The normal frame colour, a neutral grey-blue behind the child screens.
const QColor kCorFundoNormal(0x8a, 0x93, 0x9e);

// Fixed-pitch font for the log memo, with a typewriter style hint as fallback where Courier New is
// missing, so the log's columns line up.
QFont fonteLog()
{
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    f.setPointSize(9);
    return f;
}

}  // namespace

QColor TfrmPrinc::corModoEntrada() { return QColor(157, 206, 255); }

// What the opening worker read; written by the worker, read by the window
// once the worker's thread has ended.
struct TfrmPrinc::TDadosAbertura {
    // Each field stays empty until the worker step that fills it completes, so aoAbrir() can tell
    // what was read before a failure from what was never reached.
    std::optional<shell::TListasIntegracao> listas;
    std::optional<std::string> banco, empresa, estoqueUnificado;
    std::optional<db::TSessao> sessao;
};

TfrmPrinc::TfrmPrinc(db::TdmPrinc& dm, shell::TListasIntegracao& listas, std::function<bool()> assinaturaERP,
                     IMessageSink* sink, QWidget* parent)
    : QMainWindow(parent), dm_(dm), listas_(listas), assinaturaERP_(std::move(assinaturaERP))
{
    // Without an outer sink the window owns one that shows boxes parented to itself; sink_ then
    // points into sinkProprio_, which lives exactly as long as the window.
    if (!sink) sinkProprio_ = std::make_unique<TSinkTela>(this);
    sink_ = sink ? sink : sinkProprio_.get();

    setObjectName(QStringLiteral("frmPrinc"));
    setWindowTitle(QStringLiteral("Norvik Marketplace"));
    setWindowIcon(iconePrograma());
    corFundo_ = kCorFundoNormal;
    mdi_ = new QMdiArea(this);
    // The viewport's paint and resize events come to eventFilter(), which draws the background
    // itself.
    mdi_->viewport()->installEventFilter(this);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    criarMenu();
    criarRodape();
    criarLogThread();
    abertura_ = new TTrabalho(this);
    // Messages the worker sends while reading are held rather than shown, so no box interrupts the
    // load; aoAbrir() shows them in order after the data is applied.
    connect(abertura_, &TTrabalho::mensagem, this, [this](const QString& titulo, const QString& texto, int icone) {
        mensagensAbertura_.push_back({titulo, texto, icone});
    });
    // aoAbrir() receives the worker's outcome here, and lerNoTrabalhador() also calls it directly
    // when the worker cannot start.
    connect(abertura_, &TTrabalho::concluido, this, &TfrmPrinc::aoAbrir);
    resize(1100, 700);
}

TfrmPrinc::~TfrmPrinc()
{
    // The worker reads only; it stops between its queries.
    abertura_->esperar();
}

void TfrmPrinc::criarMenu()
{
    auto* imagens = TVQImageList::standard();
    mnuPrincipal_ = menuBar()->addMenu(QStringLiteral("&Principal"));
    // Each screen item passes a factory that builds its screen only when the item is chosen; the
    // name string keys the single-instance map telas_. This item alone gets the Configuracao
    // visibility rule, while the orders items take the default.
    actConfiguracao_ = adicionarItemTela(
        mnuPrincipal_, QStringLiteral("Configuração"), QStringLiteral("configurar"), QStringLiteral("frmConfiguracoes"),
        [this]() -> QWidget* {
            auto* tela = new TfrmConfiguracoes(dm_, *sink_);
            // carregar() runs inside the factory, so a load that throws is caught by abrirTela()
            // like any other factory failure, and no child window is added.
            tela->carregar();
            return fimSeFatal(tela);
        },
        shell::TItemMenu::Configuracao);
    QMenu* pedidos = mnuPrincipal_->addMenu(imagens->icon(QStringLiteral("importar")), QStringLiteral("Pedidos"));
    actAtuPedidos_ = adicionarItemTela(pedidos, QStringLiteral("Importar / Atualizar"), QStringLiteral("importar"),
                      QStringLiteral("frmAtuPedidos"),
                      [this]() -> QWidget* { return fimSeFatal(new TfrmAtuPedidos(dm_, *sink_, servicoPedidos())); });
    actErrosPedidos_ = adicionarItemTela(pedidos, QStringLiteral("Erros"), QStringLiteral("excluir"), QStringLiteral("frmErrosPedidos"),
                      [this]() -> QWidget* { return fimSeFatal(new TfrmErrosPedidos(dm_, *sink_)); });
    mnuPrincipal_->addSeparator();
    // The log window is no operator screen: no entry-mode guard.
    actLogThread_ = mnuPrincipal_->addAction(imagens->icon(QStringLiteral("log")), QStringLiteral("Log Thread"));
    // Connected straight to mostrarLogThread() instead of going through adicionarItemTela(), so it
    // is not in regras_ and aplicarVisibilidade() never hides it.
    connect(actLogThread_, &QAction::triggered, this, &TfrmPrinc::mostrarLogThread);
}

void TfrmPrinc::criarRodape()
{
    lblUsuario_ = rotulo(this);
    lblBanco_ = rotulo(this);
    lblConfig_ = rotulo(this);
    lblVersao_ = rotulo(this);
    // With an Ignored horizontal policy the database label can shrink below its text, so a long
    // path cannot push the permanent widgets off the bar; it also takes the stretch factor 1
    // below.
    lblBanco_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblModoEntrada_ = rotulo(this);
    lblModoEntrada_->setObjectName(QStringLiteral("lblModoEntrada"));
    lblModoEntrada_->setText(QStringLiteral("Modo de entrada"));
    lblModoEntrada_->setStyleSheet(QStringLiteral("font-weight: bold; color: #174a7c;"));
    lblModoEntrada_->setToolTip(QStringLiteral(
        "As telas ficam bloqueadas no modo de entrada. Para o modo normal, entre de novo e confirme a senha com F1 "
        "em vez de Enter."));
    // Never cut short: the database path gives way first (its tool tip
    // keeps it whole).
    lblModoEntrada_->setMinimumSize(lblModoEntrada_->sizeHint());
    lblModoEntrada_->hide();
    // Item frames are removed and each label draws its own left border instead, so there is one
    // separator line per label.
    statusBar()->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; } "
                                              "QStatusBar QLabel { border-left: 1px solid #b8bec6; }"));
    statusBar()->addWidget(lblUsuario_);
    statusBar()->addWidget(lblBanco_, 1);
    statusBar()->addWidget(lblConfig_);
    lblCarregando_ = rotulo(this);
    lblCarregando_->setObjectName(QStringLiteral("lblCarregando"));
    lblCarregando_->hide();
    pbCarregando_ = new QProgressBar(this);
    // A range of 0..0 makes the bar an indeterminate busy indicator, since the worker reports no
    // position.
    pbCarregando_->setRange(0, 0);
    pbCarregando_->setMaximumWidth(160);
    pbCarregando_->setMaximumHeight(14);
    pbCarregando_->setTextVisible(false);
    pbCarregando_->hide();
    // Permanent widgets sit at the right, where temporary status messages do not cover them; from
    // left to right they are the loading text, the busy bar, entry mode and the version.
    statusBar()->addPermanentWidget(lblCarregando_);
    statusBar()->addPermanentWidget(pbCarregando_);
    statusBar()->addPermanentWidget(lblModoEntrada_);
    statusBar()->addPermanentWidget(lblVersao_);
    // Only the prefixes are shown until aoAbrir() fills in the database and key from the worker's
    // read.
    lblBanco_->setText(QStringLiteral("Banco:"));
    lblConfig_->setText(QStringLiteral("Chave:"));
    atualizarRodape();
}

void TfrmPrinc::atualizarRodape()
{
    lblUsuario_->setText(QStringLiteral("Usuário: ") + Usuario());
    lblVersao_->setText(QStringLiteral("Versão: ") + QString::fromStdString(dm_.FVersao()));
    // This runs again after each read, because the worker may return a session whose entry mode
    // has ended.
    lblModoEntrada_->setVisible(modoEntrada());
}

void TfrmPrinc::criarLogThread()
{
    auto* painel = new TVQDesignPanel(this);
    memoLog_ = new QPlainTextEdit(painel);
    memoLog_->setObjectName(QStringLiteral("memoLog"));
    memoLog_->setReadOnly(true);
    memoLog_->setFont(fonteLog());
    memoLog_->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* btnAtualizar = new TVQButton(QStringLiteral("Atualizar"), QStringLiteral("atualizar"), painel);
    auto* btnFechar = new TVQButton(QStringLiteral("Fechar"), QStringLiteral("fechar"), painel);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btnAtualizar);
    botoes->addWidget(btnFechar);
    auto* lay = new QVBoxLayout(painel);
    lay->addWidget(memoLog_);
    lay->addLayout(botoes);
    // The panel form is built once and reused; Fechar closes it with Rejected, while Atualizar
    // only reloads the text and leaves it open.
    frmLog_ = new TVQPanelForm(painel, this);
    frmLog_->setCaption(QStringLiteral("Log - Thread"));
    frmLog_->setClientSize(QSize(694, 321));
    frmLog_->setModalResult(btnFechar, QDialog::Rejected);
    connect(btnAtualizar, &QPushButton::clicked, this, &TfrmPrinc::atualizarLogThread);
}

void TfrmPrinc::abrirSessao(const db::TSessao& sessao)
{
    // The session must be in the data module before Mostrar(), which reads the user, the entry
    // mode and the session from it.
    dm_.setSessao(sessao);
    Mostrar();
}

QString TfrmPrinc::Usuario() const { return QString::fromStdString(dm_.sessao().usuario); }
bool TfrmPrinc::Master() const { return dm_.sessao().master; }
bool TfrmPrinc::modoEntrada() const { return dm_.sessao().modoEntrada; }

void TfrmPrinc::setBanco(const QString& banco)
{
    lblBanco_->setText(QStringLiteral("Banco: ") + banco);
    lblBanco_->setToolTip(banco);
}

void TfrmPrinc::mostrarErro(const std::exception& e)
{
    // relatarErro reports the error through the sink and classifies it; a non-fatal error leaves
    // the window as it was.
    const db::TDescricaoErro d = shell::relatarErro(*sink_, dm_, e);
    if (d.fatal) {
        codigoSaida_ = d.codigoSaida;
        close();
    }
}

QWidget* TfrmPrinc::fimSeFatal(TTelaOperacao* tela)
{
    // A worker's failure after which the program cannot go on ends it, as
    // the window's own fatal errors do.
    connect(tela, &TTelaOperacao::falhaFatal, this, [this](int codigo) {
        codigoSaida_ = codigo;
        close();
    });
    // Returned as QWidget so that a factory can end with this call.
    return tela;
}

void TfrmPrinc::Mostrar()
{
    // From here on the data module reports through the window's sink, whether that is the outer
    // one or the window's own.
    dm_.setSink(*sink_);
    atualizarRodape();
    // The light blue tells the operator he is working in entry mode.
    corFundo_ = modoEntrada() ? corModoEntrada() : kCorFundoNormal;
    atualizarFundo();
    // A first pass with an empty unified-stock value sets item visibility for the user before the
    // worker returns; aoAbrir() applies the rules again with the value that was read.
    aplicarVisibilidade({});
    // Where no window manager maximises, the window still fills the screen.
    if (QScreen* tela = screen()) setGeometry(tela->availableGeometry());
    showMaximized();

    // Decided here on the UI thread and captured by value, so the worker's closure never touches
    // regras_.
    const bool estoque = precisaEstoqueUnificado();
    lerNoTrabalhador([estoque](db::TdmPrinc& dm, TDadosAbertura& dados) {
        shell::TListasIntegracao listas;
        listas.GerarCdsIntegrador(dm);
        dados.listas = std::move(listas);
        dados.banco = dm.fdConKVR().params().database;
        // Opening the company database may have ended entry mode.
        dados.sessao = dm.sessao();
        dados.empresa = dm.BuscaCodEmpresa();
        // Read only when some item has the AtualizarEstoque rule; otherwise the field stays empty
        // and aoAbrir() passes an empty string.
        if (estoque) dados.estoqueUnificado = dm.getParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "N");
    });
}

void TfrmPrinc::lerNoTrabalhador(std::function<void(db::TdmPrinc&, TDadosAbertura&)> leitura)
{
    // The database is read on a worker: a server far away or a file held
    // by another program makes the footer wait, never the window.
    if (carregando_) {
        // One read at a time; the one asked for meanwhile follows it.
        leituraPendente_ = std::move(leitura);
        return;
    }
    // carregando_ stays true until aoAbrir(); together with the disabled menu, it keeps a second
    // read and any new screen from starting in the meantime.
    carregando_ = true;
    mensagensAbertura_.clear();
    menuBar()->setEnabled(false);
    lblCarregando_->setText(QStringLiteral("Carregando os dados da empresa..."));
    lblCarregando_->show();
    pbCarregando_->show();
    setCursor(Qt::BusyCursor);
    // The data lives in a shared object held by both the worker's closure and dadosAbertura_, so
    // it survives whichever side lets go first.
    auto dados = std::make_shared<TDadosAbertura>();
    dadosAbertura_ = dados;
    // The reader works only on the module the worker passes in, never on dm_.
    const bool iniciou = abertura_->iniciar(dm_.instalacao(), dm_.sessao(),
                                            [dados, leitura = std::move(leitura)](db::TdmPrinc& dm, TTrabalho&) {
                                                leitura(dm, *dados);
                                            });
    // If the worker could not start, the read ends at once as a failure with exit code 0, so the
    // menu and cursor come back and aberta(false) is emitted.
    if (!iniciou) aoAbrir(true, {}, {}, {}, 0);
}

void TfrmPrinc::aoAbrir(bool ok, const QString& titulo, const QString& texto, const QString& detalhes,
                        int codigoSaida)
{
    // Whatever was read before a failure is taken: the window works with it.
    if (const auto d = std::exchange(dadosAbertura_, nullptr)) {
        // The session is set first, because atualizarRodape() and the colour below read entry mode
        // from it.
        if (d->sessao) dm_.setSessao(*d->sessao);
        if (d->listas) listas_ = std::move(*d->listas);
        if (d->banco) setBanco(QString::fromStdString(*d->banco));
        if (d->empresa) lblConfig_->setText(QStringLiteral("Chave: ") + QString::fromStdString(*d->empresa));
        atualizarRodape();
        corFundo_ = modoEntrada() ? corModoEntrada() : kCorFundoNormal;
        atualizarFundo();
        // When the value was not read, the visibility rules receive an empty string.
        aplicarVisibilidade(d->estoqueUnificado.value_or(std::string()));
    }
    // Cleared before the pending read is started below, so that call begins a new read instead of
    // queuing again.
    carregando_ = false;
    lblCarregando_->hide();
    pbCarregando_->hide();
    unsetCursor();
    menuBar()->setEnabled(true);
    // Moved out before showing, so messages from a read started later are kept apart.
    for (const auto& m : std::exchange(mensagensAbertura_, {}))
        sink_->mensagem(m.titulo.toStdString(), m.texto.toStdString(), TIconeMensagem(m.icone));
    if (!ok) sink_->erro(titulo.toStdString(), texto.toStdString(), detalhes.toStdString());
    emit aberta(ok);
    // A non-zero exit code closes the window, and any pending read is dropped.
    if (codigoSaida != 0) {
        codigoSaida_ = codigoSaida;
        close();
        return;
    }
    // Example: aplicarVisibilidade() called during Mostrar()'s read is stored in leituraPendente_
    // and starts here. A second call meanwhile would have replaced it, so only the last waiting
    // read runs.
    if (auto pendente = std::exchange(leituraPendente_, nullptr)) lerNoTrabalhador(std::move(pendente));
}

bool TfrmPrinc::precisaEstoqueUnificado() const
{
    // True as soon as one registered item has the AtualizarEstoque rule.
    for (const auto& [acao, regra] : regras_)
        if (regra == shell::TItemMenu::AtualizarEstoque) return true;
    return false;
}

void TfrmPrinc::aplicarVisibilidade()
{
    // Without such an item the setting is never read, and the rules apply at once without the
    // worker.
    if (!precisaEstoqueUnificado()) return aplicarVisibilidade(std::string());
    lerNoTrabalhador([](db::TdmPrinc& dm, TDadosAbertura& dados) {
        dados.estoqueUnificado = dm.getParam("NORVIK_MP", "ESTOQUE_UNIFICADO", "N");
    });
}

void TfrmPrinc::aplicarVisibilidade(const std::string& estoqueUnificado)
{
    shell::TContextoMenu c;
    c.usuario = dm_.sessao().usuario;
    // An empty callback counts as false.
    c.assinaturaERP = assinaturaERP_ && assinaturaERP_();
    c.estoqueUnificado = estoqueUnificado;
    // Only actions registered through adicionarItemTela() are in regras_; each one's visibility is
    // worked out again from the whole context.
    for (const auto& [acao, regra] : regras_) acao->setVisible(shell::itemMenuVisivel(regra, c));
}

QMdiSubWindow* TfrmPrinc::telaAberta(const QString& nome) const
{
    auto it = telas_.find(nome);
    // The QPointer turns null once the sub-window closes and deletes itself, so a closed screen
    // reads as not open even though its name stays in telas_.
    return it == telas_.end() ? nullptr : it->second.data();
}

QWidget* TfrmPrinc::abrirTela(const QString& nome, const TFabricaTela& fabrica)
{
    // Checked before the single-instance test, so in entry mode even a screen that is already open
    // is not brought to the front.
    if (modoEntrada()) {
        sink_->mensagem({}, kFalhaModoEntrada, TIconeMensagem::Erro);
        return nullptr;
    }
    if (auto* aberta = telaAberta(nome)) {
        mdi_->setActiveSubWindow(aberta);
        return aberta->widget();
    }
    QWidget* tela = nullptr;
    try {
        tela = fabrica();
    } catch (const std::exception& e) {
        mostrarErro(e);
        return nullptr;
    }
    auto* sub = mdi_->addSubWindow(tela);
    // Closing the child deletes it along with its screen, which nulls its QPointer in telas_, so
    // the item builds a fresh screen next time.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setWindowIcon(windowIcon());
    // A screen that cannot grow gets no maximise button.
    if (tela->layout() && tela->layout()->sizeConstraint() == QLayout::SetFixedSize)
        sub->setWindowFlags(Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // This overwrites any stale entry left by a closed screen of the same name.
    telas_[nome] = sub;
    tela->adjustSize();
    sub->adjustSize();
    QRect area = mdi_->viewport()->rect();
    // Centred in the viewport and clamped to 0. Example: a 1000×600 area and a 400×300 sub-window
    // give (300, 150); a sub-window 1200 wide gets x 0 rather than -100.
    sub->move(std::max(0, (area.width() - sub->width()) / 2), std::max(0, (area.height() - sub->height()) / 2));
    sub->show();
    tela->setFocus();
    return tela;
}

QAction* TfrmPrinc::adicionarItemTela(QMenu* menu, const QString& texto, const QString& icone, const QString& nome,
                                      TFabricaTela fabrica, shell::TItemMenu regra)
{
    auto* acao = menu->addAction(TVQImageList::standard()->icon(icone), texto);
    // The action is keyed into regras_ so that aplicarVisibilidade() can show or hide it.
    regras_[acao] = regra;
    // The factory is moved into the closure and offered on every trigger; abrirTela() decides
    // whether it actually runs.
    connect(acao, &QAction::triggered, this, [this, nome, fabrica = std::move(fabrica)] { abrirTela(nome, fabrica); });
    return acao;
}

void TfrmPrinc::mostrarLogThread()
{
    // isShowing() prevents a second modal run while one is already up.
    if (frmLog_->isShowing()) return;
    frmLog_->ShowModal();
}

void TfrmPrinc::atualizarLogThread()
{
    QFile f(QString::fromStdString(dm_.instalacao().arquivoLog("ThreadLog.log").string()));
    // A missing or unreadable log leaves the memo's previous text as it was.
    if (!f.exists() || !f.open(QIODevice::ReadOnly)) return;
    memoLog_->setPlainText(QString::fromUtf8(f.readAll()));
    // Moves the cursor to the end, so the last lines of the file are in view.
    memoLog_->moveCursor(QTextCursor::End);
}

void TfrmPrinc::atualizarFundo() { mdi_->viewport()->update(); }

bool TfrmPrinc::eventFilter(QObject* objeto, QEvent* evento)
{
    // The frame's background is painted here, at the screen's pixel ratio,
    // instead of a picture made at 100 % and stretched by the area.
    if (objeto == mdi_->viewport() && evento->type() == QEvent::Paint) {
        QPainter g(mdi_->viewport());
        pintarFundoPrincipal(g, mdi_->viewport()->rect(), corFundo_);
        // Returning true stops the viewport's own painting, so nothing draws over the background.
        return true;
    }
    // The background covers the full rectangle, so a resize repaints the whole viewport.
    if (objeto == mdi_->viewport() && evento->type() == QEvent::Resize) atualizarFundo();
    return QMainWindow::eventFilter(objeto, evento);
}

void TfrmPrinc::closeEvent(QCloseEvent* evento)
{
    // The child screens get their own close events before the window accepts.
    mdi_->closeAllSubWindows();
    evento->accept();
    // The quit is asked of the sink rather than done here; the window's own sink queues it on the
    // application.
    sink_->solicitarEncerramento();
}

}  // namespace nmp::ui
