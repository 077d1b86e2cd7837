// The login window offscreen, on real embedded databases and, where an
// access server is configured, the stand-in server over loopback HTTP.

#include "shell/ApoioShell.h"

#include "components/TVQButton.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "database/SenhaERP.h"
#include "shell/core/KVRConnection.h"
#include "shell/core/ListasIntegracao.h"
#include "shell/ui/FLogin.h"
#include "shell/ui/FPrinc.h"

#include "Sandbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>

using namespace nmp;
using namespace nmp::test;
using Json = nlohmann::ordered_json;

namespace {

sandbox::Fault falha(const std::string& caminho, const std::function<void(sandbox::Fault&)>& ajuste)
{
    sandbox::Fault f;
    f.path = caminho;
    ajuste(f);
    return f;
}

const std::string kSemPermissao = "O usuário informado não tem permissão de acesso para esse sistema.";
const std::string kInvalido = "Usuário ou senha inválidos.";
const std::string kSemBanco = "Não existe banco configurado.";

std::string senhaSuporte(const std::string& sal, int diasAtras)
{
    auto dia = db::Timestamp::now().addDays(-diasAtras).date;
    return db::senhaSuporteDoDia(sal, dia);
}

void tecla(QWidget* alvo, int k)
{
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(alvo, &press);
}

/// One start of the program on an installation: the data module, the
/// access-server client, the main window and the login window, as main()
/// builds them, with a recording sink instead of message boxes.
struct Programa {
    explicit Programa(const InstalacaoLogin& inst, shell::TArgumentosLogin args = {})
        : dm(inst.instalacao(), sink)
    {
        principal = std::make_unique<ui::TfrmPrinc>(dm, listas, [] { return false; }, &sink);
        login = std::make_unique<ui::TfrmLogin>(dm, kvr, *principal, args, &sink);
        login->show();
    }
    ~Programa()
    {
        login.reset();
        principal.reset();
        processarEventos();
    }

    /// Types user and password and presses Enter (entry mode) or F1 in the password.
    void entrar(const std::string& usuario, const std::string& senha, bool f1 = false)
    {
        login->edtUsuario()->setText(QString::fromStdString(usuario));
        login->edtSenha()->setText(QString::fromStdString(senha));
        sink.mensagens.clear();
        tecla(login->edtSenha(), f1 ? Qt::Key_F1 : Qt::Key_Return);
        esperarAte([&] { return !login->ocupado() && !principal->carregando(); });
    }
    std::string ultimaMensagem() const { return sink.mensagens.empty() ? std::string() : sink.mensagens.back().texto; }
    bool entrou() const { return principal->isVisible() && !login->isVisible(); }

    SinkGravador sink;
    db::TdmPrinc dm;
    shell::TKVRConnection kvr;
    shell::TListasIntegracao listas;
    std::unique_ptr<ui::TfrmPrinc> principal;
    std::unique_ptr<ui::TfrmLogin> login;
};

class Login : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
    }
};

// The stand-in access server, listing the test installation's company
// database (and a copy of it as the ledger database of entry mode).
class LoginServidorAcesso : public Login {
protected:
    void SetUp() override
    {
        Login::SetUp();
        if (IsSkipped()) return;
        inst.emplace();
        contabil = inst->pasta / "CONTABIL.FDB";
        std::filesystem::copy_file(inst->empresa, contabil);
        sandbox::SandboxConfig c;
        c.tlsPort = -1;
        c.accessBasicPassword = inst->senhaBasic;
        c.keyTable = inst->tabelaChaves;
        c.initialState = Json{{"access_server", Json{{"companies", empresas(1)}}}};
        sb = std::make_unique<sandbox::Sandbox>(c);
        sb->start();
        inst->hostAcesso("127.0.0.1:" + std::to_string(sb->port()));
    }

    Json banco(int id, const std::filesystem::path& host, const char* tipo, const std::string& descricao, int pai) const
    {
        return Json{{"id", id}, {"host", host.string()}, {"password", "masterkey"}, {"type", tipo},
                    {"description", descricao}, {"parent", pai}};
    }
    /// One company with 'n' company databases (ids 1..n), the first with a
    /// ledger database (id 100) and a catalogue.
    Json empresas(int n) const
    {
        Json bancos = Json::array();
        for (int i = 1; i <= n; ++i) bancos.push_back(banco(i, inst->empresa, "G", "Empresa " + std::to_string(i), 0));
        bancos.push_back(banco(100, contabil, "O", "Contábil", 1));
        bancos.push_back(banco(101, inst->catalogo, "C", "Catálogo", 1));
        return Json::array({Json{{"codigo", 1}, {"nome", "EMPRESA DE TESTE"}, {"config", Json::object()}, {"bancos", bancos}}});
    }
    void listar(int n, Json usuarios = Json::array())
    {
        sb->load(Json{{"access_server", Json{{"companies", empresas(n)}, {"users", usuarios}}}});
    }
    std::vector<sandbox::RecordedRequest> pedidos(const std::string& trecho) const
    {
        std::vector<sandbox::RecordedRequest> out;
        for (auto& r : sb->requests())
            if (r.path.find(trecho) != std::string::npos) out.push_back(r);
        return out;
    }
    void esperarLista(Programa& p) { ASSERT_TRUE(esperarAte([&] { return !p.login->ocupado(); })); }

    std::optional<InstalacaoLogin> inst;
    std::filesystem::path contabil;
    std::unique_ptr<sandbox::Sandbox> sb;
};

}  // namespace

TEST_F(Login, PermissaoAntesDaSenhaEContaDeSuporte)
{
    InstalacaoLogin inst;
    const struct {
        std::string usuario, senha;
        std::string mensagem;  // empty: the main window opens
        bool master = false;
    } casos[] = {
        {"", "demo", "É necessário informar o usuário"},
        {"DEMO", "", "É necessário informar a senha"},
        {"VISITANTE", "visitante", kSemPermissao},
        {"VISITANTE", "errada", kSemPermissao},
        {"NINGUEM", "x", kSemPermissao},
        {"OPERADOR", "errada", kInvalido},
        {"OPERADOR", "OPERADOR", kInvalido},
        {"OPERADOR", "operador", ""},
        {"GERENTE", "gerente", ""},
        {"DEMO", "demo", "", true},
        {"NORVIK", senhaSuporte(inst.salSuporte, 0), "", true},
        {"NORVIK", QString::fromStdString(senhaSuporte(inst.salSuporte, 0)).toLower().toStdString(), "", true},
        {"NORVIK", senhaSuporte(inst.salSuporte, 1), kInvalido},
        {"NORVIK", "", "É necessário informar a senha"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.usuario + " / " + c.senha);
        Programa p(inst);
        p.entrar(c.usuario, c.senha);
        if (c.mensagem.empty()) {
            EXPECT_TRUE(p.entrou()) << p.ultimaMensagem();
            EXPECT_EQ(p.principal->Usuario().toStdString(), c.usuario);
            EXPECT_EQ(p.principal->Master(), c.master);
            EXPECT_EQ(p.dm.sessao().master, c.master);
            EXPECT_EQ(p.dm.sessao().usuario, c.usuario) << "the audit log's user";
        } else {
            EXPECT_FALSE(p.entrou());
            EXPECT_TRUE(p.login->isVisible()) << "stays open for another try";
            ASSERT_EQ(p.sink.mensagens.size(), 1u);
            EXPECT_EQ(p.sink.mensagens[0].texto, c.mensagem);
            EXPECT_EQ(p.sink.mensagens[0].icone, TIconeMensagem::Erro);
        }
    }
}

TEST_F(Login, CamposTeclasEJanela)
{
    InstalacaoLogin inst;
    Programa p(inst);
    capturar(*p.login, "login-padrao");
    EXPECT_EQ(p.login->TipoLogin(), ui::TTipoLogin::tlPadrao);
    EXPECT_FALSE(p.login->cbEmpresa()->isVisible()) << "no access server: no list";
    EXPECT_EQ(p.login->btLogin()->y(), 343);
    EXPECT_EQ(p.login->edtSenha()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p.login->lblVersao()->text().toStdString(), "Versão: " + p.dm.FVersao());
    EXPECT_EQ(p.login->windowTitle(), QStringLiteral("Norvik Marketplace")) << "one product name";
    EXPECT_TRUE(p.login->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(p.login->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NEAR(p.login->windowOpacity(), 225.0 / 255.0, 0.01);
    EXPECT_EQ(p.login->focusWidget(), p.login->edtUsuario());

    // Typed text goes in upper case.
    p.login->edtUsuario()->clear();
    QKeyEvent letra(QEvent::KeyPress, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    QApplication::sendEvent(p.login->edtUsuario(), &letra);
    EXPECT_EQ(p.login->edtUsuario()->text(), QStringLiteral("D"));

    tecla(p.login->edtUsuario(), Qt::Key_Return);
    EXPECT_EQ(p.login->focusWidget(), p.login->edtSenha()) << "Enter in the user field moves on";
    EXPECT_TRUE(p.sink.mensagens.empty()) << "and does not log in";
}

TEST_F(Login, EscEncerraOPrograma)
{
    InstalacaoLogin inst;
    const struct {
        const char* onde;
        std::function<void(ui::TfrmLogin&)> acao;
    } casos[] = {
        {"usuário", [](ui::TfrmLogin& l) { tecla(l.edtUsuario(), Qt::Key_Escape); }},
        {"senha", [](ui::TfrmLogin& l) { tecla(l.edtSenha(), Qt::Key_Escape); }},
        {"botão", [](ui::TfrmLogin& l) { tecla(l.btLogin(), Qt::Key_Escape); }},
        {"janela", [](ui::TfrmLogin& l) { tecla(&l, Qt::Key_Escape); }},
        {"imagem de fechar", [](ui::TfrmLogin& l) { l.imgFechar()->click(); }},
    };
    for (const auto& c : casos) {
        Programa p(inst);
        c.acao(*p.login);
        EXPECT_EQ(p.sink.encerramentosSolicitados, 1) << c.onde;
        EXPECT_FALSE(p.login->isVisible()) << c.onde;
        EXPECT_FALSE(p.principal->isVisible()) << c.onde;
    }
}

TEST_F(Login, LoginAutomaticoPelaLinhaDeComando)
{
    InstalacaoLogin inst;
    Programa p(inst, {"operador", "operador", true});
    EXPECT_EQ(p.login->edtUsuario()->text(), QStringLiteral("OPERADOR"));
    EXPECT_EQ(p.login->edtSenha()->text(), QStringLiteral("operador"));
    EXPECT_FALSE(p.entrou()) << "not before the timer's tick";
    ASSERT_TRUE(esperarAte([&] { return p.entrou(); })) << p.ultimaMensagem();
    EXPECT_EQ(p.principal->Usuario(), QStringLiteral("OPERADOR"));
    EXPECT_FALSE(p.dm.sessao().modoEntrada) << "no principal path registered: entry mode cleared";

    // Without "run" the window waits for the operator.
    Programa q(inst, {"operador", "operador", false});
    esperarAte([] { return false; }, 1300);
    EXPECT_FALSE(q.entrou());
}

TEST_F(Login, EnterEntraNoModoDeEntradaEF1NoModoNormal)
{
    InstalacaoLogin inst;
    inst.registrarPrincipal(inst.empresa.string());
    for (bool f1 : {false, true}) {
        Programa p(inst);
        p.entrar("DEMO", "demo", f1);
        ASSERT_TRUE(p.entrou()) << p.ultimaMensagem();
        EXPECT_EQ(p.dm.sessao().modoEntrada, !f1);
        bool azul = p.principal->corFundo() == ui::TfrmPrinc::corModoEntrada();
        EXPECT_EQ(azul, !f1);
        capturar(*p.principal, f1 ? "principal-normal" : "principal-modo-entrada");
    }
}

TEST_F(Login, AssinaturaDoERPDispensaOLogin)
{
    InstalacaoLogin inst;
    inst.registrarPrincipal(inst.empresa.string());
    SinkGravador sink;
    // Whatever session the data module had, the skip works as the support
    // user in normal mode.
    db::TdmPrinc dm(inst.instalacao(), sink, db::sessaoLocal("OPERADOR", false, true));
    shell::TKVRConnection kvr;
    shell::TListasIntegracao listas;
    ui::TfrmPrinc principal(dm, listas, [] { return true; }, &sink);
    ui::TfrmLogin login(dm, kvr, principal, {}, &sink);
    login.EntrarPelaAssinaturaERP();
    EXPECT_TRUE(login.ocupado()) << "the updates run on the login's worker";
    ASSERT_TRUE(esperarAte([&] { return principal.isVisible() && !principal.carregando(); }))
        << (sink.mensagens.empty() ? "" : sink.mensagens[0].texto);
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(principal.Usuario(), QStringLiteral("NORVIK"));
    EXPECT_TRUE(principal.Master());
    EXPECT_TRUE(dm.sessao().master);
    EXPECT_FALSE(dm.sessao().modoEntrada) << "the skip works in normal mode";
    EXPECT_FALSE(dm.conectadoKVR()) << "the window reads the database on workers of its own";
    EXPECT_TRUE(principal.actConfiguracao()->isVisible());
}

TEST_F(Login, AssinaturaDoERPQueFalhaMostraOLogin)
{
    InstalacaoLogin inst;
    inst.conexao("BD-KVR", "CHAVE", "9");
    Programa p(inst);
    p.login->hide();
    p.login->EntrarPelaAssinaturaERP();
    ASSERT_TRUE(esperarAte([&] { return !p.login->ocupado(); }));
    // The cause is in the details (the sink without a details place shows both).
    EXPECT_EQ(p.ultimaMensagem(),
              "Falha ao carregar o arquivo de configurações: BD-KVR\n\n[BD-KVR] CHAVE deve ser um número de 1 a 8; "
              "está \"9\".");
    EXPECT_TRUE(p.login->isVisible()) << "the operator logs in by hand";
    EXPECT_FALSE(p.principal->isVisible());
    EXPECT_FALSE(p.login->encerrando());
}

TEST_F(Login, VerificacoesEAtualizacoesNaoPrendemAJanela)
{
    // The ERP's database as it ships: every schema update still to apply.
    InstalacaoLogin inst(false);
    Programa p(inst);
    std::set<QString> etapas;
    int atendidos = 0;
    QTimer pulso;
    QObject::connect(&pulso, &QTimer::timeout, [&] {
        if (!p.login->ocupado()) return;
        ++atendidos;
        etapas.insert(p.login->lblStatus()->text());
        EXPECT_FALSE(p.login->btLogin()->isEnabled());
    });
    pulso.start(5);
    p.login->edtUsuario()->setText(QStringLiteral("DEMO"));
    p.login->edtSenha()->setText(QStringLiteral("demo"));
    tecla(p.login->edtSenha(), Qt::Key_F1);
    EXPECT_TRUE(p.login->ocupado()) << "the checks run on the worker";
    ASSERT_TRUE(esperarAte([&] { return p.entrou(); })) << p.ultimaMensagem();
    EXPECT_GT(atendidos, 0) << "events ran while the worker checked and updated";
    EXPECT_TRUE(etapas.count(QStringLiteral("Atualizando o banco de dados...")));
    EXPECT_TRUE(p.sink.mensagens.empty()) << p.ultimaMensagem();
    EXPECT_TRUE(p.login->btLogin()->isEnabled()) << "controls back for whenever the window shows again";
    EXPECT_TRUE(p.dm.TabelaAtualizacoes()) << "the updates reached the company database";
}

TEST_F(Login, BancoEmUsoPorOutroProgramaDizOQueFazer)
{
    InstalacaoLogin inst;
    std::optional<OutroProgramaComBanco> outro(std::in_place, inst.empresa);
    Programa p(inst);
    p.entrar("DEMO", "demo", true);
    EXPECT_FALSE(p.entrou());
    ASSERT_EQ(p.sink.mensagens.size(), 1u);
    const auto& m = p.sink.mensagens[0];
    EXPECT_EQ(m.titulo, "Conectar");
    EXPECT_EQ(m.texto.rfind(db::sentencaParaOperador(db::TFalhaBanco::ArquivoEmUso), 0), 0u)
        << "Portuguese first: " << m.texto;
    EXPECT_NE(m.texto.find("aberto por outro programa"), std::string::npos);
    EXPECT_NE(m.texto.find("Database already opened"), std::string::npos) << "the server's text in the details";
    std::ifstream log(inst.pasta / "MPErrorLog.log");
    std::string linhas((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(linhas.find("Database already opened"), std::string::npos) << "and in the log for support";
    EXPECT_TRUE(p.login->isVisible());
    EXPECT_FALSE(p.login->encerrando()) << "not fatal: the operator closes the other program";

    outro.reset();
    p.entrar("DEMO", "demo", true);
    EXPECT_TRUE(p.entrou()) << p.ultimaMensagem();
}

TEST_F(Login, BancoDeAcessoAusenteEncerraOProgramaSemSairNoMeio)
{
    InstalacaoLogin inst;
    inst.conexao("BD-ACESSO", "DATABASE", (inst.pasta / "SUMIDO.FDB").string());
    Programa p(inst);
    p.entrar("DEMO", "demo");
    EXPECT_FALSE(p.entrou());
    ASSERT_EQ(p.sink.mensagens.size(), 1u);
    EXPECT_EQ(p.sink.mensagens[0].titulo, "Conectar");
    EXPECT_EQ(p.sink.mensagens[0].texto.rfind("Caminho do banco de Acesso não localizado.", 0), 0u);
    // Still here to tell it: the program ends from main, with the exit code.
    EXPECT_TRUE(p.login->encerrando());
    EXPECT_EQ(p.login->codigoSaida(), std::optional<int>(0));
    EXPECT_EQ(p.sink.encerramentosSolicitados, 1);
    EXPECT_FALSE(p.login->isVisible());
}

TEST_F(LoginServidorAcesso, SemHostNenhumPedidoAoServidor)
{
    inst->hostAcesso("");
    Programa p(*inst);
    EXPECT_FALSE(p.login->ocupado());
    p.entrar("OPERADOR", "operador");
    EXPECT_TRUE(p.entrou()) << p.ultimaMensagem();
    EXPECT_FALSE(p.kvr.temHost());
    EXPECT_TRUE(sb->requests().empty());
}

TEST_F(LoginServidorAcesso, ServidorInalcancavelTerminaSemBanco)
{
    sb->stop();
    const struct {
        std::string usuario, senha;
        bool f1;
        std::string mensagem;
    } casos[] = {
        {"OPERADOR", "operador", false, kSemBanco}, {"OPERADOR", "operador", true, kSemBanco},
        {"OPERADOR", "errada", false, kSemBanco},   {"DEMO", "demo", true, kSemBanco},
        {"VISITANTE", "visitante", false, kSemPermissao}, {"", "x", false, "É necessário informar o usuário"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.usuario + " / " + c.senha);
        Programa p(*inst);
        esperarLista(p);
        EXPECT_TRUE(p.sink.mensagens.empty()) << "no message at start";
        EXPECT_EQ(p.login->TipoLogin(), ui::TTipoLogin::tlPadrao);
        EXPECT_EQ(p.login->cbEmpresa()->count(), 0);
        EXPECT_TRUE(p.kvr.Offline());
        p.entrar(c.usuario, c.senha, c.f1);
        EXPECT_FALSE(p.entrou());
        EXPECT_EQ(p.ultimaMensagem(), c.mensagem);
    }
}

TEST_F(LoginServidorAcesso, ListaDeBancosSoComDoisOuMais)
{
    {
        Programa p(*inst);
        esperarLista(p);
        EXPECT_EQ(p.login->TipoLogin(), ui::TTipoLogin::tlPadrao);
        EXPECT_FALSE(p.login->cbEmpresa()->isVisible());
        EXPECT_EQ(p.login->cbEmpresa()->count(), 1) << "the one database is still chosen";
        p.entrar("OPERADOR", "operador");
        ASSERT_TRUE(p.entrou()) << p.ultimaMensagem();
        auto login = pedidos("/Login/");
        ASSERT_EQ(login.size(), 1u);
        EXPECT_EQ(login[0].path, "/services/rest/TAccessMethods/Login/1");
    }
    listar(3);
    sb->clearRequests();
    {
        Programa p(*inst);
        esperarLista(p);
        capturar(*p.login, "login-varios-bancos");
        EXPECT_EQ(p.login->TipoLogin(), ui::TTipoLogin::tlMuvltDB);
        EXPECT_TRUE(p.login->cbEmpresa()->isVisible());
        EXPECT_EQ(p.login->btLogin()->y(), 395);
        ASSERT_EQ(p.login->cbEmpresa()->count(), 3) << "company databases only";
        EXPECT_EQ(p.login->cbEmpresa()->currentIndex(), 0);
        EXPECT_EQ(p.login->cbEmpresa()->itemText(2), QStringLiteral("Empresa 3"));
        p.login->cbEmpresa()->setCurrentIndex(1);
        p.entrar("OPERADOR", "operador", true);
        ASSERT_TRUE(p.entrou()) << p.ultimaMensagem();
        EXPECT_EQ(pedidos("/Login/").at(0).path, "/services/rest/TAccessMethods/Login/2");
        EXPECT_EQ(p.kvr.SelectedDatabase()->ID, 2);
        EXPECT_EQ(p.dm.fdConKVR().params().database, inst->empresa.string());
    }
}

TEST_F(LoginServidorAcesso, ModoDeEntradaAbreOBancoContabil)
{
    Programa p(*inst);
    esperarLista(p);
    p.entrar("DEMO", "demo");
    ASSERT_TRUE(p.entrou()) << p.ultimaMensagem();
    EXPECT_TRUE(p.dm.sessao().modoEntrada);
    EXPECT_EQ(p.dm.fdConKVR().params().database, contabil.string());
}

TEST_F(LoginServidorAcesso, RecusaDoServidorValeAntesDasVerificacoesLocais)
{
    listar(1, Json::array({Json{{"username", "DEMO"}, {"password", "demo"}}}));
    Programa p(*inst);
    esperarLista(p);
    // Right for the access database, unknown to the server.
    p.entrar("OPERADOR", "operador");
    EXPECT_FALSE(p.entrou());
    EXPECT_EQ(p.ultimaMensagem(), "Usuário ou senha inválidos.");

    // The server's own message, with its accents.
    sb->route("POST", "/services/rest/TAccessMethods/Login/:id", [](sandbox::Exchange& ex) {
        ex.res.status = 200;
        ex.res.body = ex.sb.encipher(R"({"success":false,"message":"Usu\u00e1rio bloqueado no servidor."})");
    });
    p.entrar("DEMO", "demo");
    EXPECT_FALSE(p.entrou());
    EXPECT_EQ(p.ultimaMensagem(), "Usuário bloqueado no servidor.");

    p.entrar("", "");
    EXPECT_EQ(p.ultimaMensagem(), "Usuário bloqueado no servidor.") << "the server is asked before the empty fields";
}

TEST_F(LoginServidorAcesso, JanelaNaoCongelaComServidorLento)
{
    sb->fault(falha("/services/rest/TAccessMethods/", [](sandbox::Fault& f) { f.prefix = true; f.latencyMs = 1200; }));
    Programa p(*inst, {"demo", "demo", true});
    // The constructor returned while the server is still thinking.
    EXPECT_TRUE(p.login->ocupado());
    EXPECT_FALSE(p.login->btLogin()->isEnabled());
    EXPECT_FALSE(p.login->lblStatus()->text().isEmpty());
    capturar(*p.login, "login-consultando");
    bool eventoAtendido = false, ocupadoNoEvento = false;
    QTimer::singleShot(0, [&] {
        eventoAtendido = true;
        ocupadoNoEvento = p.login->ocupado();
    });
    ASSERT_TRUE(esperarAte([&] { return eventoAtendido; }));
    EXPECT_TRUE(ocupadoNoEvento) << "events ran while the list was pending";

    // The automatic login waits for the list, then signs in at the server,
    // again without holding the window.
    int atendidosDuranteLogin = 0;
    QTimer pulso;
    QObject::connect(&pulso, &QTimer::timeout, [&] { atendidosDuranteLogin += p.login->ocupado() && p.kvr.SelectedDatabase(); });
    pulso.start(10);
    ASSERT_TRUE(esperarAte([&] { return p.entrou(); })) << p.ultimaMensagem();
    EXPECT_GT(atendidosDuranteLogin, 0);
    auto todos = sb->requests();
    ASSERT_EQ(todos.size(), 2u);
    EXPECT_NE(todos[0].path.find("ListDatabases"), std::string::npos);
    EXPECT_NE(todos[1].path.find("Login/1"), std::string::npos);
}

TEST_F(LoginServidorAcesso, LoginEmAndamentoIgnoraNovoEnter)
{
    Programa p(*inst);
    esperarLista(p);
    sb->fault(falha("/services/rest/TAccessMethods/Login/1", [](sandbox::Fault& f) { f.latencyMs = 800; }));
    p.login->edtUsuario()->setText(QStringLiteral("DEMO"));
    p.login->edtSenha()->setText(QStringLiteral("demo"));
    p.login->EfetuarLogin(true);
    EXPECT_TRUE(p.login->ocupado());
    EXPECT_FALSE(p.login->edtSenha()->isEnabled());
    p.login->EfetuarLogin(true);
    ASSERT_TRUE(esperarAte([&] { return p.entrou(); })) << p.ultimaMensagem();
    EXPECT_EQ(pedidos("/Login/").size(), 1u);
}

TEST_F(LoginServidorAcesso, ImplantacaoSemChavesEncerra)
{
    platform::IniFile imp(inst->pasta / "Implantacao.ini");
    imp.writeString("SERVIDOR_ACESSO", "TABELA_CHAVES", "");
    imp.save();
    Programa p(*inst);
    EXPECT_FALSE(p.login->ocupado());
    ASSERT_EQ(p.sink.mensagens.size(), 1u);
    EXPECT_EQ(p.sink.mensagens[0].titulo, "") << "the program's name as caption";
    EXPECT_NE(p.sink.mensagens[0].texto.find("TABELA_CHAVES"), std::string::npos);
    EXPECT_EQ(p.sink.encerramentosSolicitados, 1);
    EXPECT_TRUE(p.login->encerrando());
    EXPECT_TRUE(sb->requests().empty());
}
