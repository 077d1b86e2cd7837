/*
 * Login window. The constructor builds fixed-position widgets and, when a server host is
 * configured, starts a worker that fetches the company databases and fills the list. EfetuarLogin
 * maps the list choice to a database, optionally signs in on the access server on a worker
 * (aoAutenticar), then concluirLogin checks for empty fields and validarNoTrabalhador runs the
 * local checks and schema updates on another worker. At most one worker is held in trabalhador_,
 * and ocupado_ blocks new requests while it runs. Each worker posts a queued lambda back to the
 * window, which joins the thread before using the results. cancelar_ is shared with the workers.
 */
#include "shell/ui/FLogin.h"

#include "components/TVQButton.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "engine/http/ClienteHttp.h"
#include "platform/IniFile.h"
#include "shell/core/KVRConnection.h"
#include "shell/core/Login.h"
#include "shell/core/RelatoErros.h"
#include "shell/ui/FPrinc.h"
#include "shell/ui/SinkTela.h"
#include "shell/ui/Visual.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QValidator>

#include <optional>
#include <vector>

namespace nmp::ui {

namespace {

// Fixed window size; every widget geometry below is absolute within it.
constexpr int kLargura = 380;
constexpr int kAltura = 480;
constexpr int kMargem = 40;
// Login button's top: below the password field when the company list is hidden, below the list
// (336 + 32 = 368) when it shows.
constexpr int kTopoBotaoPadrao = 343;
constexpr int kTopoBotaoVariosBancos = 395;
// Opacity as a fraction: about 0.88 normally, about 0.39 while dragging.
constexpr double kOpacidade = 225.0 / 255.0;
constexpr double kOpacidadeArrastando = 100.0 / 255.0;

class TValidadorMaiusculas : public QValidator {
public:
    using QValidator::QValidator;
    // Uppercases the whole text on every edit and accepts anything; the field's 30-character limit
    // is applied separately.
    State validate(QString& texto, int&) const override
    {
        texto = texto.toUpper();
        return Acceptable;
    }
};

// The sink of the login's worker: nothing waits for an operator there, so
// what it says is kept and shown by the window when the worker ends; the
// window's cancellation reaches the schema updates through it.
class TSinkTrabalhoLogin : public IMessageSink {
public:
    // detalhes is empty for mensagem() and set for erro(); aoValidar uses that to choose which
    // sink call to replay, so an erro() with empty details replays as a message with the error
    // icon.
    struct Mensagem {
        std::string titulo, texto, detalhes;
        TIconeMensagem icone;
    };
    explicit TSinkTrabalhoLogin(std::shared_ptr<std::atomic<bool>> cancelar) : cancelar_(std::move(cancelar)) {}
    void mensagem(const std::string& t, const std::string& x, TIconeMensagem i) override
    {
        mensagens.push_back({t, x, {}, i});
    }
    void erro(const std::string& t, const std::string& x, const std::string& d) override
    {
        mensagens.push_back({t, x, d, TIconeMensagem::Erro});
    }
    bool cancelado() const override { return cancelar_->load(); }

    // Filled on the worker only, and moved out before the result crosses back to the window.
    std::vector<Mensagem> mensagens;

private:
    std::shared_ptr<std::atomic<bool>> cancelar_;
};

// Painted straight into the window's painter, so at whatever pixel ratio
// the screen has.
void pintarFundo(QPainter& g)
{
    g.fillRect(QRect(0, 0, kLargura, kAltura), QColor(0xF5, 0xF7, 0xFA));
    g.setRenderHint(QPainter::Antialiasing);
    g.setRenderHint(QPainter::TextAntialiasing);

    // Diagonal gradient over the top band, from the top-left corner to (380, 170).
    QLinearGradient faixa(0, 0, kLargura, 170);
    faixa.setColorAt(0, QColor(0x16, 0x2D, 0x4D));
    faixa.setColorAt(1, QColor(0x23, 0x5A, 0x94));
    g.fillRect(QRect(0, 0, kLargura, 170), faixa);

    // Mark: a rounded square with the initial.
    QRectF marca(kMargem, 44, 56, 56);
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0xFF, 0xFF, 0xFF, 0x30));
    g.drawRoundedRect(marca, 12, 12);
    QFont fMarca = QApplication::font();
    fMarca.setPointSize(24);
    fMarca.setBold(true);
    g.setFont(fMarca);
    g.setPen(Qt::white);
    g.drawText(marca, Qt::AlignCenter, QStringLiteral("N"));

    QFont fTitulo = QApplication::font();
    fTitulo.setPointSize(17);
    fTitulo.setBold(true);
    g.setFont(fTitulo);
    g.drawText(QRect(kMargem + 70, 44, kLargura - kMargem - 80, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Norvik"));
    QFont fSub = QApplication::font();
    fSub.setPointSize(12);
    g.setFont(fSub);
    g.drawText(QRect(kMargem + 70, 72, kLargura - kMargem - 80, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Marketplace"));
    QFont fLinha = QApplication::font();
    fLinha.setPointSize(9);
    g.setFont(fLinha);
    g.setPen(QColor(0xC9, 0xD8, 0xEA));
    g.drawText(QRect(kMargem, 122, kLargura - 2 * kMargem, 22), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Integração do ERP KVR com os marketplaces"));

    g.setPen(QColor(0x16, 0x2D, 0x4D));
    g.setBrush(Qt::NoBrush);
    // The 0.5 offsets place the one-pixel border on pixel centres, so antialiasing keeps it sharp.
    g.drawRect(QRectF(0.5, 0.5, kLargura - 1, kAltura - 1));
}

QLabel* rotulo(const QString& texto, int topo, QWidget* pai)
{
    auto* l = new QLabel(texto, pai);
    l->setObjectName(QStringLiteral("rotulo"));
    // Each label is 300 wide (380 minus both margins); the object name picks up the QLabel#rotulo
    // style rule.
    l->setGeometry(kMargem, topo, kLargura - 2 * kMargem, 20);
    return l;
}

// Selectors match the object names set in the constructor.
const char* kEstilo = R"(
QLabel#rotulo { color: #2c3e50; font-weight: bold; }
QLabel#lblVersao { color: #7f8c9d; }
QLabel#lblStatus { color: #235a94; font-style: italic; }
QLineEdit { border: 1px solid #9aa8b8; border-radius: 4px; padding: 2px 8px; background: white; }
QLineEdit:focus { border: 1px solid #235a94; }
QLineEdit:disabled { background: #eceff3; color: #7f8c9d; }
QPushButton#btLogin { background: #235a94; color: white; border: none; border-radius: 4px; font-weight: bold; }
QPushButton#btLogin:hover { background: #2c6cb0; }
QPushButton#btLogin:focus { background: #2c6cb0; border: 2px solid #162d4d; }
QPushButton#btLogin:disabled { background: #9db3cc; }
QToolButton#imgFechar { border: none; border-radius: 4px; background: transparent; }
QToolButton#imgFechar:hover { background: rgba(255, 255, 255, 60); }
)";

}  // namespace

TfrmLogin::TfrmLogin(db::TdmPrinc& dm, shell::TKVRConnection& kvr, TfrmPrinc& principal,
                     const shell::TArgumentosLogin& args, IMessageSink* sink, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      dm_(dm),
      kvr_(kvr),
      principal_(principal)
{
    // Without a caller's sink the window owns a TSinkTela; sink_ points at whichever one is used.
    if (!sink) sinkProprio_ = std::make_unique<TSinkTela>(this);
    sink_ = sink ? sink : sinkProprio_.get();
    // Messages from the window's data module go to the same sink as the window's own.
    dm_.setSink(*sink_);

    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Norvik Marketplace"));
    setWindowIcon(iconePrograma());
    setStyleSheet(QString::fromUtf8(kEstilo));
    setFixedSize(kLargura, kAltura);
    setWindowOpacity(kOpacidade);

    QFont fonteCampos = font();
    fonteCampos.setPointSize(11);

    rotulo(QStringLiteral("Usuário"), 192, this);
    edtUsuario_ = new QLineEdit(this);
    edtUsuario_->setObjectName(QStringLiteral("edtUsuario"));
    edtUsuario_->setGeometry(kMargem, 212, kLargura - 2 * kMargem, 32);
    edtUsuario_->setFont(fonteCampos);
    edtUsuario_->setMaxLength(30);
    // Parented to the field, so it is freed with it.
    edtUsuario_->setValidator(new TValidadorMaiusculas(edtUsuario_));

    rotulo(QStringLiteral("Senha"), 254, this);
    edtSenha_ = new QLineEdit(this);
    edtSenha_->setObjectName(QStringLiteral("edtSenha"));
    edtSenha_->setGeometry(kMargem, 274, kLargura - 2 * kMargem, 32);
    edtSenha_->setFont(fonteCampos);
    edtSenha_->setEchoMode(QLineEdit::Password);
    edtSenha_->setToolTip(QStringLiteral("Enter: entrar   F1: entrar fora do modo de entrada"));

    lblEmpresa_ = rotulo(QStringLiteral("Empresa"), 316, this);
    cbEmpresa_ = new QComboBox(this);
    cbEmpresa_->setObjectName(QStringLiteral("cbEmpresa"));
    cbEmpresa_->setGeometry(kMargem, 336, kLargura - 2 * kMargem, 32);
    cbEmpresa_->setFont(fonteCampos);

    btLogin_ = new TVQButton(QStringLiteral("Entrar"), QStringLiteral("confirmar"), this);
    btLogin_->setObjectName(QStringLiteral("btLogin"));
    btLogin_->setFont(fonteCampos);
    btLogin_->setCursor(Qt::PointingHandCursor);

    lblStatus_ = new QLabel(this);
    lblStatus_->setObjectName(QStringLiteral("lblStatus"));
    lblStatus_->setAlignment(Qt::AlignCenter);
    lblStatus_->setGeometry(kMargem, 434, kLargura - 2 * kMargem, 18);

    lblVersao_ = new QLabel(QStringLiteral("Versão: ") + QString::fromStdString(dm_.FVersao()), this);
    lblVersao_->setObjectName(QStringLiteral("lblVersao"));
    lblVersao_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblVersao_->setGeometry(kMargem, kAltura - 24, kLargura - kMargem - 12, 18);

    imgFechar_ = new QToolButton(this);
    imgFechar_->setObjectName(QStringLiteral("imgFechar"));
    imgFechar_->setIcon(iconeFecharClaro());
    imgFechar_->setIconSize(QSize(16, 16));
    imgFechar_->setGeometry(kLargura - 36, 10, 26, 26);
    imgFechar_->setToolTip(QStringLiteral("Fechar (Esc)"));
    imgFechar_->setFocusPolicy(Qt::NoFocus);
    imgFechar_->setCursor(Qt::PointingHandCursor);

    setTabOrder(edtUsuario_, edtSenha_);
    setTabOrder(edtSenha_, cbEmpresa_);
    setTabOrder(cbEmpresa_, btLogin_);
    // Key handling for these four inputs goes through eventFilter.
    for (QWidget* w : {static_cast<QWidget*>(edtUsuario_), static_cast<QWidget*>(edtSenha_),
                       static_cast<QWidget*>(cbEmpresa_), static_cast<QWidget*>(btLogin_)})
        w->installEventFilter(this);

    connect(btLogin_, &QPushButton::clicked, this, [this] { EfetuarLogin(true); });
    connect(imgFechar_, &QToolButton::clicked, this, [this] { encerrar(); });

    // One-second single-shot delay for the automatic login; it starts only when args.automatico is
    // set.
    tmpLogin_ = new QTimer(this);
    tmpLogin_->setInterval(1000);
    tmpLogin_->setSingleShot(true);
    connect(tmpLogin_, &QTimer::timeout, this, &TfrmLogin::aoTick);

    // The preset user is uppercased, as typing would make it.
    edtUsuario_->setText(QString::fromStdString(args.usuario).toUpper());
    edtSenha_->setText(QString::fromStdString(args.senha));
    // Single-database layout until the server's list arrives.
    setTipoLogin(TTipoLogin::tlPadrao);
    if (args.automatico) tmpLogin_->start();

    // Last, because it may call setOcupado or encerrar, which need the widgets.
    BuscarServidor();
}

TfrmLogin::~TfrmLogin()
{
    // The flag is set before the join, so a worker that checks it can stop while the destructor
    // waits.
    cancelar();
    esperarTrabalhador();
}

void TfrmLogin::esperarTrabalhador()
{
    // Called from the queued completion handlers, which the worker posts as its last step, so the
    // wait is short; the reset frees the QThread.
    if (!trabalhador_) return;
    trabalhador_->wait();
    trabalhador_.reset();
}

void TfrmLogin::setTipoLogin(TTipoLogin tipo)
{
    tipoLogin_ = tipo;
    // tlMuvltDB shows the company row and moves the button below it.
    bool varios = tipo == TTipoLogin::tlMuvltDB;
    lblEmpresa_->setVisible(varios);
    cbEmpresa_->setVisible(varios);
    btLogin_->setGeometry(kMargem, varios ? kTopoBotaoVariosBancos : kTopoBotaoPadrao, kLargura - 2 * kMargem, 38);
}

void TfrmLogin::setOcupado(bool ocupado, const QString& texto)
{
    // ocupado_ is what EfetuarLogin and aoTick test.
    ocupado_ = ocupado;
    lblStatus_->setText(ocupado ? texto : QString());
    for (QWidget* w : {static_cast<QWidget*>(edtUsuario_), static_cast<QWidget*>(edtSenha_),
                       static_cast<QWidget*>(cbEmpresa_), static_cast<QWidget*>(btLogin_)})
        w->setEnabled(!ocupado);
    if (ocupado)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

void TfrmLogin::BuscarServidor()
{
    // Host from section KVRSERVER, key HOST of the installation's parameter file. Empty means no
    // server: the list stays empty and the layout single.
    std::string host = platform::IniFile(dm_.instalacao().arquivoParametros()).readString("KVRSERVER", "HOST");
    if (host.empty()) {
        setTipoLogin(TTipoLogin::tlPadrao);
        return;
    }
    try {
        // A configuration that cannot be applied is told and ends the program.
        kvr_.configurarImplantacao(dm_.implantacao());
        kvr_.SetHost(host);
    } catch (const std::exception& e) {
        sink_->mensagem({}, e.what(), TIconeMensagem::Erro);
        encerrar();
        return;
    }
    setOcupado(true, QStringLiteral("Consultando o servidor de acesso..."));
    // The configuration is captured by value, so the worker does not touch kvr_ while running.
    trabalhador_.reset(QThread::create([this, cfg = kvr_.configuracao()] {
        std::optional<shell::TListaEmpresas> lista;
        std::string causa;
        try {
            http::TClienteHttp cliente;
            lista = shell::buscarEmpresas(cfg, cliente);
        } catch (const std::exception& e) {
            // An unreachable server or an unreadable list leaves the login
            // without a list, and without a message, as the operators know it;
            // the cause goes to the log.
            causa = db::linhaDeLog(db::descreverErro(e));
        }
        QMetaObject::invokeMethod(
            this,
            [this, lista, causa] {
                esperarTrabalhador();
                // Logged on the window's thread, after the join.
                if (!causa.empty()) dm_.AddLogFile("MPErrorLog.log", "Servidor de acesso: " + causa);
                // Receives an empty optional when the query failed.
                kvr_.aplicarLista(lista, causa);
                preencherBancos();
                setOcupado(false);
                emit servidorConsultado();
                // The automatic login that fired while busy is replayed now; click() emits
                // clicked, which calls EfetuarLogin(true).
                if (loginPendente_) {
                    loginPendente_ = false;
                    btLogin_->click();
                }
            },
            Qt::QueuedConnection);
    }));
    trabalhador_->start();
}

void TfrmLogin::preencherBancos()
{
    cbEmpresa_->clear();
    // Flattened order: each company in turn, then its KVR databases. EfetuarLogin walks the same
    // order to turn a list index back into a database.
    for (int i = 0; i < kvr_.GetCompanyCount(); ++i)
        for (const auto& banco : kvr_.getCompany(i).FilterDatabase(shell::TDatabaseKind::dtKVR, 0))
            cbEmpresa_->addItem(QString::fromStdString(banco->Description), QVariant::fromValue(static_cast<qlonglong>(banco->ID)));
    if (cbEmpresa_->count() > 0) cbEmpresa_->setCurrentIndex(0);
    // With a single entry the list stays hidden, but it is still selected at index 0 and used by
    // EfetuarLogin.
    setTipoLogin(cbEmpresa_->count() < 2 ? TTipoLogin::tlPadrao : TTipoLogin::tlMuvltDB);
}

void TfrmLogin::EfetuarLogin(bool enterModo)
{
    if (ocupado_) return;
    // Example: company A with databases a1 and a2, company B with b1; index 2 makes n reach 2 at
    // b1. An empty list leaves the selection as it was.
    if (cbEmpresa_->count() > 0 && cbEmpresa_->currentIndex() >= 0) {
        // The list holds the company databases in server order; find the one picked.
        int alvo = cbEmpresa_->currentIndex(), n = 0;
        for (int i = 0; i < kvr_.GetCompanyCount(); ++i)
            for (const auto& banco : kvr_.getCompany(i).FilterDatabase(shell::TDatabaseKind::dtKVR, 0))
                if (n++ == alvo) kvr_.setSelectedDatabase(banco);
    }
    std::string usuario = edtUsuario_->text().toStdString();
    std::string senha = edtSenha_->text().toStdString();

    // The server sign-in runs only with a selected database and when the connection asks for it;
    // otherwise login goes straight to the local checks.
    if (kvr_.SelectedDatabase() && kvr_.loginPrecisaServidor()) {
        setOcupado(true, QStringLiteral("Validando o usuário no servidor de acesso..."));
        // Everything the worker needs is copied in, so it never reads the widgets or kvr_.
        trabalhador_.reset(QThread::create([this, cfg = kvr_.configuracao(), id = kvr_.SelectedDatabase()->ID,
                                           computador = shell::nomeComputador(), usuario, senha, enterModo] {
            http::TClienteHttp cliente;
            shell::TBooleanEvent r = shell::autenticar(cfg, cliente, id, usuario, senha, computador);
            QMetaObject::invokeMethod(
                this,
                [this, r, usuario, senha, enterModo] {
                    esperarTrabalhador();
                    setOcupado(false);
                    // Only the cause is logged here; the message itself is shown by aoAutenticar.
                    if (!r.Causa.empty()) dm_.AddLogFile("MPErrorLog.log", "Servidor de acesso: " + r.Causa);
                    aoAutenticar(r.Success, r.Message, usuario, senha, enterModo);
                },
                Qt::QueuedConnection);
        }));
        trabalhador_->start();
        return;
    }
    concluirLogin(usuario, senha, enterModo);
}

void TfrmLogin::aoAutenticar(bool sucesso, const std::string& mensagem, const std::string& usuario,
                             const std::string& senha, bool enterModo)
{
    if (!sucesso) {
        // A failed call has no message of its own; an empty box would tell nothing.
        sink_->mensagem({}, mensagem.empty() ? "Não foi possível validar o usuário no servidor de acesso." : mensagem,
                        TIconeMensagem::Erro);
        edtSenha_->setFocus();
        return;
    }
    concluirLogin(usuario, senha, enterModo);
}

void TfrmLogin::concluirLogin(const std::string& usuario, const std::string& senha, bool enterModo)
{
    // The empty fields need no database: told at once.
    const char* falta = usuario.empty() ? "É necessário informar o usuário"
                        : senha.empty() ? "É necessário informar a senha"
                                        : nullptr;
    if (falta) {
        sink_->mensagem({}, falta, TIconeMensagem::Erro);
        return;
    }
    // verificar true: the typed login runs the local checks before the updates.
    validarNoTrabalhador(usuario, senha, enterModo, true);
}

// sessao is set on success and erro on failure; mensagens is filled in both cases.
struct TfrmLogin::TResultadoLogin {
    std::optional<db::TSessao> sessao;
    std::optional<db::TDescricaoErro> erro;
    std::vector<TSinkTrabalhoLogin::Mensagem> mensagens;
};

void TfrmLogin::validarNoTrabalhador(std::string usuario, std::string senha, bool enterModo, bool verificar)
{
    setOcupado(true, verificar ? QStringLiteral("Verificando o usuário...") : QStringLiteral("Entrando..."));
    // Posts the status text to the window's thread; the label is only ever changed there.
    auto etapa = [this](const QString& texto) {
        QMetaObject::invokeMethod(this, [this, texto] { lblStatus_->setText(texto); }, Qt::QueuedConnection);
    };
    // cancelar_ is captured as a shared_ptr copy, so the flag stays alive for the whole run.
    trabalhador_.reset(QThread::create([this, etapa, verificar, enterModo, usuario = std::move(usuario),
                                        senha = std::move(senha), instalacao = dm_.instalacao(),
                                        empresa = kvr_.empresaSessao(), cancelar = cancelar_] {
        TSinkTrabalhoLogin sink(cancelar);
        TResultadoLogin r;
        try {
            // The skip works as the support user, in normal mode.
            db::TdmPrinc dm(instalacao, sink, db::sessaoSuporte());
            // Skipped for the ERP's sign-on, which has no typed user or password.
            if (verificar) shell::validarSessao(dm, usuario, senha, enterModo, empresa);
            etapa(QStringLiteral("Atualizando o banco de dados..."));
            dm.AtualizarScripts();
            // The report templates' refresh belongs here, after the schema updates.
            r.sessao = dm.sessao();
        } catch (const std::exception& e) {
            // Any std::exception becomes a description; sessao then stays empty.
            r.erro = db::descreverErro(e);
        }
        // After the try, so failures carry the worker's messages too.
        r.mensagens = std::move(sink.mensagens);
        QMetaObject::invokeMethod(
            this,
            [this, r = std::move(r), verificar] {
                esperarTrabalhador();
                aoValidar(r, verificar);
            },
            Qt::QueuedConnection);
    }));
    trabalhador_->start();
}

void TfrmLogin::aoValidar(const TResultadoLogin& r, bool verificar)
{
    // Re-enables the inputs before any early return.
    setOcupado(false);
    // The program is ending: nothing opens any more.
    if (cancelar_->load()) return;
    // The worker's messages are shown before its error.
    for (const auto& m : r.mensagens) {
        if (m.detalhes.empty())
            sink_->mensagem(m.titulo, m.texto, m.icone);
        else
            sink_->erro(m.titulo, m.texto, m.detalhes);
    }
    if (r.erro) {
        shell::relatarErro(*sink_, dm_, *r.erro);
        if (r.erro->fatal) {
            encerrar(r.erro->codigoSaida);
            return;
        }
        // A failed skip leaves the login to the operator.
        if (!verificar) show();
        edtSenha_->setFocus();
        return;
    }
    // Session first, then hide (not destroy), then the signal.
    principal_.abrirSessao(*r.sessao);
    hide();
    emit loginEfetuado();
}

// Empty user and password with verificar false; concluirLogin's empty-field checks are not
// reached.
void TfrmLogin::EntrarPelaAssinaturaERP() { validarNoTrabalhador({}, {}, false, false); }

void TfrmLogin::aoTick()
{
    tmpLogin_->stop();
    // Only BuscarServidor's completion handler consumes loginPendente_.
    if (ocupado_)
        loginPendente_ = true;
    else
        btLogin_->click();
}

void TfrmLogin::encerrar(std::optional<int> codigo)
{
    // Read by the caller through encerrando() and codigoSaida().
    encerrando_ = true;
    codigoSaida_ = codigo;
    cancelar();
    tmpLogin_->stop();
    close();
    sink_->solicitarEncerramento();
}

bool TfrmLogin::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        const int k = tecla->key();
        // Main Return and keypad Enter both count.
        const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
        if (k == Qt::Key_Escape) {
            encerrar();
            return true;
        }
        if (objeto == edtUsuario_ && enter) {
            edtSenha_->setFocus();
            return true;
        }
        // Enter logs in with entry mode on, F1 with it off.
        if ((objeto == edtSenha_ || objeto == cbEmpresa_) && (enter || k == Qt::Key_F1)) {
            EfetuarLogin(enter);
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

void TfrmLogin::keyPressEvent(QKeyEvent* evento)
{
    // Covers Esc when focus is outside the filtered inputs, e.g. on the close image, which takes
    // no focus.
    if (evento->key() == Qt::Key_Escape) {
        encerrar();
        return;
    }
    QWidget::keyPressEvent(evento);
}

void TfrmLogin::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    pintarFundo(p);
}

void TfrmLogin::showEvent(QShowEvent* evento)
{
    QWidget::showEvent(evento);
    // Only program-driven shows recentre and focus the user field; window-system shows such as a
    // restore leave the position alone.
    if (evento->spontaneous()) return;
    if (QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    edtUsuario_->setFocus();
}

void TfrmLogin::mousePressEvent(QMouseEvent* evento)
{
    if (evento->button() != Qt::LeftButton) return QWidget::mousePressEvent(evento);
    arrastando_ = true;
    // The cursor's offset from the frame's corner, kept so the window follows the mouse without
    // jumping.
    origemArraste_ = evento->globalPosition().toPoint() - frameGeometry().topLeft();
    setWindowOpacity(kOpacidadeArrastando);
}

void TfrmLogin::mouseMoveEvent(QMouseEvent* evento)
{
    if (arrastando_) move(evento->globalPosition().toPoint() - origemArraste_);
}

void TfrmLogin::mouseReleaseEvent(QMouseEvent* evento)
{
    if (!arrastando_) return QWidget::mouseReleaseEvent(evento);
    arrastando_ = false;
    setWindowOpacity(kOpacidade);
}

}  // namespace nmp::ui
