// The main window and the configuration screen offscreen, on a real
// embedded company database.

#include "shell/ApoioShell.h"

#include "components/TTelaOperacao.h"
#include "components/TVQButton.h"
#include "components/TVQPanelForm.h"
#include "database/DPrinc.h"
#include "shell/core/ListasIntegracao.h"
#include "shell/core/RegrasMenu.h"
#include "shell/ui/FConfiguracoes.h"
#include "shell/ui/FPrinc.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace nmp;
using namespace nmp::test;

namespace {

// The exact text ModoDeEntradaBloqueiaTelas expects in the sink when a guarded screen is refused
// in entry mode. It is compared character for character, so any change to the wording the window
// reports must be made here too.
const std::string kFalhaRecurso =
    "Ocorreu uma falha ao tentar acessar o recurso. Se o problema persistir entre em contato com o suporte técnico.";

// One LOG row as plain strings, in the column order of the select in logDeParametros: key, file,
// field, user, value before and value after.
struct LinhaLog {
    std::string chave, arquivo, campo, usuario, antes, depois;
};

// Returns every audit entry for the PARAM table, oldest first by ID_LG. The tests use it to check
// both how many entries a save produced and that their order matches the screen's fields.
std::vector<LinhaLog> logDeParametros(db::TdmPrinc& dm)
{
    db::Attachment& att = dm.fdConKVR();
    // Reads through the data module's own attachment inside a read-only transaction. The same
    // transaction is given to the statement and to query().
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att,
                    "select CHAVE_LG, ARQUIVO_LG, CAMPO_LG, USUARIO_LG, VRANT_LG, VRATU_LG from LOG "
                    "where ARQUIVO_LG = 'PARAM' order by ID_LG",
                    &tr);
    std::vector<LinhaLog> out;
    // Every column is read as a string, including the before and after values, which the tests
    // compare with the "S"/"N" and decimal text the screen writes.
    for (const auto& r : q.query(tr))
        out.push_back({r[0].asString(), r[1].asString(), r[2].asString(), r[3].asString(), r[4].asString(),
                       r[5].asString()});
    return out;
}

// Fixture that owns one installation per test and rebuilds the data module and main window on
// demand. Members are destroyed in reverse order of declaration, so frm, which is built on *dm and
// listas, goes before them.
class Principal : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Widgets need a widget application. If the process already runs one without widgets, none
        // can be created, so the test is skipped rather than failed.
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
        // Each test starts from a fresh installation. Tests that loop over cases recreate it
        // themselves so parameters stored by one case do not reach the next.
        inst = std::make_unique<InstalacaoLogin>();
    }
    void TearDown() override
    {
        // The window goes before the data module it refers to. Events are processed afterwards so
        // deferred deletions and queued signals of the destroyed objects are handled before the
        // next test.
        frm.reset();
        dm.reset();
        processarEventos();
    }

    /// The main window as the login leaves it: user set, database open, shown.
    ui::TfrmPrinc& abrir(const std::string& usuario, bool enterModo = false, bool assinatura = false)
    {
        // Resets in the same order as TearDown: the old window must not outlive the data module it
        // was built on, which is replaced right after.
        frm.reset();
        dm.reset();
        dm = std::make_unique<db::TdmPrinc>(inst->instalacao(), sink);
        // The lambda is the signature check the window consults for menu visibility. It captures
        // assinatura by value because the window can call it after abrir has returned.
        frm = std::make_unique<ui::TfrmPrinc>(*dm, listas, [assinatura] { return assinatura; }, &sink);
        frm->abrirSessao(db::sessaoLocal(usuario, false, enterModo));
        // abrirSessao returns while loading goes on elsewhere. This wait is what makes the
        // returned window fully loaded; if esperarAte gives up, the expectation records a failure.
        EXPECT_TRUE(esperarAte([&] { return !frm->carregando(); }));
        return *frm;
    }
    ui::TfrmConfiguracoes* configuracoes() const
    {
        // Finds the MDI sub-window by the screen's object name. The result is nullptr when the
        // screen is not open or was freed, and qobject_cast also gives nullptr if the widget is of
        // another type.
        auto* sub = frm->telaAberta(QStringLiteral("frmConfiguracoes"));
        return sub ? qobject_cast<ui::TfrmConfiguracoes*>(sub->widget()) : nullptr;
    }
    /// Waits for what the configuration screen runs on its worker (its
    /// reading or saving) and for the screen to go when that closed it.
    void esperarConfiguracoes() const
    {
        // The wait ends either when the screen is gone or when its worker is idle. The screen is
        // gone after a save that succeeded, and also after a read that failed. Processing events
        // afterwards lets the worker's queued results reach the widgets.
        EXPECT_TRUE(esperarAte([&] {
            auto* tela = configuracoes();
            return !tela || !tela->emExecucao();
        }));
        processarEventos();
    }

    std::unique_ptr<InstalacaoLogin> inst;
    // Collects the messages and shutdown requests of the window and data module, so tests assert
    // on them instead of real dialogs.
    SinkGravador sink;
    // The lists the window fills once the company database has been read. Tests inspect
    // cdsIntegrador and cdsPerfilInteg through it.
    shell::TListasIntegracao listas;
    std::unique_ptr<db::TdmPrinc> dm;
    std::unique_ptr<ui::TfrmPrinc> frm;
};

}  // namespace

// Checks the visibility rule alone, with no window. Each case gives the item, user, signature
// flag, unified-stock value and the expected answer. For example, Configuracao is hidden for DEMO
// without a signature but shown with one. AtualizarEstoque is shown for DEMO with "S" and hidden
// with "N" or with an empty value.
TEST(RegrasMenu, QuemVeCadaItem)
{
    using shell::TItemMenu;
    const struct {
        TItemMenu item;
        std::string usuario;
        bool assinatura;
        std::string estoque;
        bool visivel;
    } casos[] = {
        {TItemMenu::Configuracao, "NORVIK", false, "N", true},
        {TItemMenu::Configuracao, "DEMO", false, "N", false},
        {TItemMenu::Configuracao, "DEMO", true, "N", true},
        {TItemMenu::TestesApi, "NORVIK", false, "N", true},
        {TItemMenu::TestesApi, "OPERADOR", false, "S", false},
        {TItemMenu::ImportarDadosNFe, "NORVIK", true, "S", false},
        {TItemMenu::EstornarEstoque, "NORVIK", true, "S", false},
        {TItemMenu::AtualizarEstoque, "DEMO", false, "S", true},
        {TItemMenu::AtualizarEstoque, "DEMO", false, "N", false},
        {TItemMenu::AtualizarEstoque, "NORVIK", true, "", false},
        {TItemMenu::Comum, "OPERADOR", false, "N", true},
    };
    // The item is printed as its integer value next to the user, so a failing case can be told
    // apart.
    for (const auto& c : casos)
        EXPECT_EQ(shell::itemMenuVisivel(c.item, {c.usuario, c.assinatura, c.estoque}), c.visivel)
            << static_cast<int>(c.item) << " " << c.usuario;
}

TEST_F(Principal, VisibilidadeDoMenu)
{
    const struct {
        std::string usuario;
        bool assinatura;
        bool configuracao;
    } casos[] = {{"NORVIK", false, true}, {"DEMO", false, false}, {"OPERADOR", true, true}};
    // The window is rebuilt for each user. Configuration is visible for NORVIK, hidden for DEMO,
    // and shown for OPERADOR because the signature check returns true.
    for (const auto& c : casos) {
        auto& p = abrir(c.usuario, false, c.assinatura);
        EXPECT_EQ(p.actConfiguracao()->isVisible(), c.configuracao) << c.usuario;
        EXPECT_TRUE(p.actLogThread()->isVisible()) << c.usuario;
        // Every top-level entry must be a separator, the configuration action, the log action, or
        // a submenu holding exactly the two order actions in that order.
        for (QAction* a : p.menuPrincipal()->actions())
            EXPECT_TRUE(a->isSeparator() || a == p.actConfiguracao() || a == p.actLogThread() ||
                        (a->menu() && a->menu()->actions() ==
                                          QList<QAction*>{p.actAtuPedidos(), p.actErrosPedidos()}))
                << "no item that opens nothing: " << a->text().toStdString();
        EXPECT_TRUE(p.actAtuPedidos()->isVisible() && p.actErrosPedidos()->isVisible()) << c.usuario;
    }

    // A later screen that follows the unified stock's rule.
    inst->parametro("NORVIK_MP", "ESTOQUE_UNIFICADO", "S");
    // The parameter is stored before abrir, so the new data module starts with unified stock "S".
    // It is switched to "N" before the second aplicarVisibilidade, and each check waits for
    // carregando to end first.
    auto& p = abrir("DEMO");
    // The added item is tagged AtualizarEstoque, so it follows the same rule as in RegrasMenu:
    // visible for DEMO with "S", hidden with "N".
    QAction* estoque = p.adicionarItemTela(p.menuPrincipal(), QStringLiteral("Atualizar Estoque"), QStringLiteral("atualizar"),
                                           QStringLiteral("frmAtualizarEstoque"), [] { return new QWidget; },
                                           shell::TItemMenu::AtualizarEstoque);
    p.aplicarVisibilidade();
    EXPECT_TRUE(esperarAte([&] { return !p.carregando(); }));
    EXPECT_TRUE(estoque->isVisible());
    inst->parametro("NORVIK_MP", "ESTOQUE_UNIFICADO", "N");
    p.aplicarVisibilidade();
    EXPECT_TRUE(esperarAte([&] { return !p.carregando(); }));
    EXPECT_FALSE(estoque->isVisible());
}

TEST_F(Principal, TituloRodapeECor)
{
    {
        // A separate connection, scoped to this block, changes the company name before abrir opens
        // the database.
        db::ConnectionParams cp;
        cp.database = inst->empresa.string();
        cp.password = "masterkey";
        auto att = db::Attachment::connect(cp);
        att.executeImmediate("update CONFIG set NOME_EMPRESA = 'CONFECÇÕES TESTE LTDA'");
    }
    auto& p = abrir("NORVIK");
    capturar(p, "principal");
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Norvik Marketplace"));
    EXPECT_TRUE(p.isMaximized() || p.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(p.lblUsuario()->text(), QStringLiteral("Usuário: NORVIK"));
    EXPECT_EQ(p.lblBanco()->text().toStdString(), "Banco: " + inst->empresa.string());
    // The key label shows NOME_EMPRESA from CONFIG, the name written above.
    EXPECT_EQ(p.lblConfig()->text(), QStringLiteral("Chave: CONFECÇÕES TESTE LTDA"));
    EXPECT_EQ(p.lblVersao()->text().toStdString(), "Versão: " + dm->FVersao()) << "as the login window says it";
    EXPECT_NE(p.corFundo(), ui::TfrmPrinc::corModoEntrada());
    EXPECT_FALSE(p.lblModoEntrada()->isVisible());
    // The session's user is also the user the audit entries carry, as GravarAuditaCadaConfiguracao
    // checks in USUARIO_LG.
    EXPECT_EQ(dm->sessao().usuario, "NORVIK") << "the audit log's user";

    // The shared lists: the active marketplaces of the updated schema.
    EXPECT_GT(listas.cdsIntegrador.rowCount(), 0);
    // A non-negative index means the column exists, so these show the lists were read with the
    // columns of the updated schema.
    EXPECT_GE(listas.cdsIntegrador.fieldIndex("TOKEN_ACESSO"), 0);
    EXPECT_GE(listas.cdsPerfilInteg.fieldIndex("ID_PI"), 0);

    p.close();
    // The sink counts shutdown requests instead of ending the process; one close must give exactly
    // one request.
    EXPECT_EQ(sink.encerramentosSolicitados, 1) << "closing the main window ends the program";
}

// The window shows at once and reads the database on a worker: the menu
// waits for it, the footer says what is going on, and a failure gives the
// menu back with the error told.
TEST_F(Principal, AbreSemEsperarOBanco)
{
    // The window is built by hand, not through abrir, so its state right after abrirSessao, before
    // loading ends, can be observed.
    dm = std::make_unique<db::TdmPrinc>(inst->instalacao(), sink);
    frm = std::make_unique<ui::TfrmPrinc>(*dm, listas, [] { return false; }, &sink);
    std::vector<bool> aberturas;
    // Records each aberta emission. One true is expected for a good database and one false for one
    // that cannot be opened.
    QObject::connect(frm.get(), &ui::TfrmPrinc::aberta, [&](bool ok) { aberturas.push_back(ok); });
    frm->abrirSessao(db::sessaoLocal("NORVIK"));
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(frm->carregando());
    EXPECT_FALSE(frm->menuBar()->isEnabled());
    EXPECT_TRUE(frm->lblCarregando()->isVisible());
    EXPECT_EQ(frm->lblCarregando()->text(), QStringLiteral("Carregando os dados da empresa..."));
    // Zero rows right after abrirSessao shows the lists are filled only when the loaded result
    // comes back.
    EXPECT_EQ(listas.cdsIntegrador.rowCount(), 0) << "nothing read on the window's thread";
    capturar(*frm, "principal-carregando");
    ASSERT_TRUE(esperarAte([&] { return !frm->carregando(); }));
    EXPECT_EQ(aberturas, std::vector<bool>{true});
    EXPECT_TRUE(frm->menuBar()->isEnabled());
    EXPECT_FALSE(frm->lblCarregando()->isVisible());
    EXPECT_GT(listas.cdsIntegrador.rowCount(), 0);
    EXPECT_EQ(frm->lblBanco()->text().toStdString(), "Banco: " + inst->empresa.string());
    EXPECT_TRUE(sink.mensagens.empty()) << sink.mensagens[0].texto;

    // A company database that cannot be opened: told, and the window works.
    inst->conexao("BD-KVR", "CHAVE", "9");
    // The window is reset before dm is replaced because it refers to the old data module.
    frm.reset();
    dm = std::make_unique<db::TdmPrinc>(inst->instalacao(), sink);
    frm = std::make_unique<ui::TfrmPrinc>(*dm, listas, [] { return false; }, &sink);
    aberturas.clear();
    QObject::connect(frm.get(), &ui::TfrmPrinc::aberta, [&](bool ok) { aberturas.push_back(ok); });
    frm->abrirSessao(db::sessaoLocal("NORVIK"));
    ASSERT_TRUE(esperarAte([&] { return !frm->carregando(); }));
    EXPECT_EQ(aberturas, std::vector<bool>{false});
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Erro);
    // rfind from position 0 matches only at the start. This checks the message begins with the
    // prefix while allowing the error's detail after it.
    EXPECT_EQ(sink.mensagens[0].texto.rfind("Falha ao carregar o arquivo de configurações: BD-KVR", 0), 0u)
        << sink.mensagens[0].texto;
    EXPECT_TRUE(frm->menuBar()->isEnabled());
    EXPECT_FALSE(frm->lblCarregando()->isVisible());
    EXPECT_TRUE(frm->isVisible());
    // A failed load leaves codigoSaida false and the window shown with its menu enabled.
    EXPECT_FALSE(frm->codigoSaida());
}

TEST_F(Principal, ModoDeEntradaBloqueiaTelas)
{
    // Entry mode lasts only where the ERP registered its principal database.
    inst->registrarPrincipal(inst->empresa.string());
    auto& p = abrir("NORVIK", true);
    EXPECT_EQ(p.corFundo(), QColor(157, 206, 255));
    EXPECT_TRUE(p.lblModoEntrada()->isVisible());
    EXPECT_EQ(p.lblModoEntrada()->text(), QStringLiteral("Modo de entrada"));
    capturar(p, "principal-entrada");
    // In entry mode, triggering configuration opens no sub-window and reports kFalhaRecurso as an
    // error.
    p.actConfiguracao()->trigger();
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].texto, kFalhaRecurso);
    EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Erro);
    EXPECT_TRUE(p.mdi()->subWindowList().isEmpty());

    // The log window has no guard.
    bool abriu = false;
    // trigger below returns only after the log window is closed. So the check and the Close are
    // queued beforehand on a zero timer, which fires inside the window's own event loop.
    QTimer::singleShot(0, [&] {
        abriu = p.frmLogThread()->isShowing();
        p.frmLogThread()->Close();
    });
    p.actLogThread()->trigger();
    EXPECT_TRUE(abriu);
    // The message count is still one: opening the log added no refusal.
    EXPECT_EQ(sink.mensagens.size(), 1u);
}

TEST_F(Principal, TelasDeInstanciaUnica)
{
    auto& p = abrir("NORVIK");
    p.actConfiguracao()->trigger();
    auto* primeira = configuracoes();
    ASSERT_NE(primeira, nullptr) << (sink.mensagens.empty() ? "" : sink.mensagens[0].texto);
    // Waits for the screen's initial read so the second trigger meets a settled screen.
    esperarConfiguracoes();
    p.actConfiguracao()->trigger();
    // A second trigger reuses the open screen: the same pointer and still one sub-window.
    EXPECT_EQ(configuracoes(), primeira);
    EXPECT_EQ(p.mdi()->subWindowList().size(), 1);
    capturar(*p.telaAberta(QStringLiteral("frmConfiguracoes")), "configuracoes");
    capturar(p, "principal-com-configuracoes");

    // After btnFechar and event processing the screen is freed, and triggering again creates a new
    // one.
    primeira->btnFechar()->click();
    processarEventos();
    EXPECT_EQ(configuracoes(), nullptr) << "closing frees the screen";
    EXPECT_TRUE(p.mdi()->subWindowList().isEmpty());
    p.actConfiguracao()->trigger();
    EXPECT_NE(configuracoes(), nullptr);
}

TEST_F(Principal, MenuPedidosAbreAsTelasDePedidos)
{
    auto& p = abrir("DEMO");
    EXPECT_EQ(p.actAtuPedidos()->text(), QStringLiteral("Importar / Atualizar"));
    EXPECT_EQ(p.actErrosPedidos()->text(), QStringLiteral("Erros"));
    // Triggering Importar / Atualizar twice, with Erros in between, still leaves one sub-window
    // per screen, two in all.
    p.actAtuPedidos()->trigger();
    p.actErrosPedidos()->trigger();
    p.actAtuPedidos()->trigger();
    ASSERT_NE(p.telaAberta(QStringLiteral("frmAtuPedidos")), nullptr);
    ASSERT_NE(p.telaAberta(QStringLiteral("frmErrosPedidos")), nullptr);
    // What the screens read on opening, on their workers.
    for (const char* nome : {"frmAtuPedidos", "frmErrosPedidos"}) {
        // Both screens are TTelaOperacao. Waiting for emExecucao to end makes the title and
        // message checks run after their opening reads.
        auto* tela = qobject_cast<ui::TTelaOperacao*>(p.telaAberta(QString::fromUtf8(nome))->widget());
        ASSERT_NE(tela, nullptr) << nome;
        EXPECT_TRUE(esperarAte([&] { return !tela->emExecucao(); })) << nome;
    }
    EXPECT_EQ(p.mdi()->subWindowList().size(), 2);
    // The trailing space is part of the expected title.
    EXPECT_EQ(p.telaAberta(QStringLiteral("frmAtuPedidos"))->widget()->windowTitle(), QStringLiteral("Importar Pedidos "));
    EXPECT_EQ(p.telaAberta(QStringLiteral("frmErrosPedidos"))->widget()->windowTitle(), QStringLiteral("Pedidos com Erros"));
    EXPECT_TRUE(sink.mensagens.empty()) << sink.mensagens[0].texto;
    // Gives the window a fixed size before the maximized screen is captured.
    p.resize(1366, 768);
    p.telaAberta(QStringLiteral("frmAtuPedidos"))->showMaximized();
    processarEventos();
    capturar(p, "principal-com-pedidos");
    p.telaAberta(QStringLiteral("frmAtuPedidos"))->close();
    processarEventos();
    EXPECT_EQ(p.telaAberta(QStringLiteral("frmAtuPedidos")), nullptr) << "closing frees the screen";
}

TEST_F(Principal, LogDaThread)
{
    auto& p = abrir("DEMO");
    p.memoLogThread()->setPlainText(QStringLiteral("antes"));
    // With no ThreadLog.log in the installation folder, atualizarLogThread leaves the memo's text
    // as it was.
    p.atualizarLogThread();
    EXPECT_EQ(p.memoLogThread()->toPlainText(), QStringLiteral("antes")) << "no file: unchanged";

    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before the reload.
    std::ofstream(inst->pasta / "ThreadLog.log") << "13/05/2024 10:00:00 Sincronização concluída\n";
    p.atualizarLogThread();
    EXPECT_EQ(p.memoLogThread()->toPlainText(), QStringLiteral("13/05/2024 10:00:00 Sincronização concluída\n"));
    EXPECT_TRUE(p.memoLogThread()->isReadOnly());
    EXPECT_TRUE(p.memoLogThread()->font().fixedPitch());

    // mostrarLogThread does not return until the dialog is closed, so the checks are queued on a
    // zero timer and finish with Close.
    QTimer::singleShot(0, [&] {
        QDialog* d = p.frmLogThread()->dialog();
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Log - Thread"));
        capturar(*d, "log-thread");
        p.frmLogThread()->Close();
    });
    p.mostrarLogThread();
}

// Each case stores some parameters, opens the screen and checks what it shows. With nothing
// stored, the screen shows thread on, stock off, notifications on, interval 3 and limit 30. "x"
// reads as off, and " 7 " is accepted as 7. An interval of 5000 shows as 1440 and 0 shows as 1,
// the spin box's bounds.
TEST_F(Principal, ConfiguracoesLidasComPadroes)
{
    const struct {
        std::vector<std::pair<std::string, std::string>> gravados;
        bool thread, estoque, notificacoes;
        int intervalo, limite;
    } casos[] = {
        {{}, true, false, true, 3, 30},
        {{{"THREAD_ATIVA", "N"}, {"ESTOQUE_UNIFICADO", "S"}, {"EXIBIR_NOTIFICACOES", "N"},
          {"THREAD_INTERVALO", "15"}, {"LIMITE_PEDIDOS_CONSULTAS", "500"}},
         false, true, false, 15, 500},
        {{{"THREAD_ATIVA", "x"}, {"THREAD_INTERVALO", " 7 "}}, false, false, true, 7, 30},
        {{{"THREAD_INTERVALO", "5000"}}, true, false, true, 1440, 30},
        {{{"THREAD_INTERVALO", "0"}}, true, false, true, 1, 30},
    };
    for (const auto& c : casos) {
        for (const auto& [k, v] : c.gravados) inst->parametro("NORVIK_MP", k, v);
        auto& p = abrir("NORVIK");
        p.actConfiguracao()->trigger();
        auto* tela = configuracoes();
        ASSERT_NE(tela, nullptr);
        esperarConfiguracoes();
        EXPECT_EQ(tela->chkThreadAtiva()->isChecked(), c.thread);
        EXPECT_EQ(tela->chkEstoqueUnificado()->isChecked(), c.estoque);
        EXPECT_EQ(tela->chkExibirNotificacoes()->isChecked(), c.notificacoes);
        EXPECT_EQ(tela->edtIntervalo()->value(), c.intervalo);
        EXPECT_EQ(tela->edtLimitePedidos()->value(), c.limite);
        EXPECT_EQ(tela->edtLimitePedidos()->minimum(), 1);
        EXPECT_EQ(tela->edtLimitePedidos()->maximum(), 500);
        EXPECT_EQ(tela->edtIntervalo()->minimum(), 1) << "from one minute";
        EXPECT_EQ(tela->edtIntervalo()->maximum(), 1440) << "to a day";
        EXPECT_TRUE(sink.mensagens.empty()) << "loading a stored S warns nobody";
        // TearDown and a new installation end each case, so the next starts without the previous
        // window or parameters.
        TearDown();
        inst = std::make_unique<InstalacaoLogin>();
    }
}

TEST_F(Principal, ConfiguracaoNaoNumericaFalhaAoAbrir)
{
    // A non-numeric text and an empty string both make the read fail. The screen is closed, and
    // exactly one message quotes the stored value, for example '' for the empty limit.
    for (auto [param, valor] : {std::pair{"THREAD_INTERVALO", "três"}, {"LIMITE_PEDIDOS_CONSULTAS", ""}}) {
        inst = std::make_unique<InstalacaoLogin>();
        inst->parametro("NORVIK_MP", param, valor);
        auto& p = abrir("NORVIK");
        // Messages from opening the window are cleared, so only the configuration screen's message
        // is counted.
        sink.mensagens.clear();
        p.actConfiguracao()->trigger();
        esperarConfiguracoes();
        EXPECT_EQ(configuracoes(), nullptr) << param;
        ASSERT_EQ(sink.mensagens.size(), 1u) << param;
        EXPECT_EQ(sink.mensagens[0].texto, "'" + std::string(valor) + "' não é um valor inteiro válido.");
        TearDown();
    }
}

TEST_F(Principal, GravarAuditaCadaConfiguracao)
{
    const std::pair<std::string, std::string> antes[] = {{"THREAD_ATIVA", "S"},
                                                         {"ESTOQUE_UNIFICADO", "N"},
                                                         {"THREAD_INTERVALO", "3"},
                                                         {"EXIBIR_NOTIFICACOES", "S"},
                                                         {"LIMITE_PEDIDOS_CONSULTAS", "30"}};
    for (const auto& [k, v] : antes) inst->parametro("NORVIK_MP", k, v);
    auto& p = abrir("NORVIK");

    // Unchanged: five entries all the same, in the screen's order.
    p.actConfiguracao()->trigger();
    ASSERT_NE(configuracoes(), nullptr);
    esperarConfiguracoes();
    // Saving with no changes still writes one LOG entry per field, five in all, each with equal
    // before and after values.
    configuracoes()->btnGravar()->click();
    esperarConfiguracoes();
    EXPECT_EQ(configuracoes(), nullptr) << "saving closes the screen";
    auto log = logDeParametros(*dm);
    ASSERT_EQ(log.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // The key is "NORVIK_MP|" plus the name, cut to 30 characters.
        // "NORVIK_MP|LIMITE_PEDIDOS_CONSULTAS" is 34 long and is stored as its first 30; the other
        // four keys fit whole.
        EXPECT_EQ(log[i].chave, ("NORVIK_MP|" + antes[i].first).substr(0, 30)) << "the log's key is cut to 30";
        EXPECT_EQ(log[i].campo, "VALOR_PA");
        EXPECT_EQ(log[i].usuario, "NORVIK");
        EXPECT_EQ(log[i].antes, antes[i].second);
        EXPECT_EQ(log[i].depois, antes[i].second);
    }

    // Changed values are written as "S"/"N" and decimal text.
    p.actConfiguracao()->trigger();
    auto* tela = configuracoes();
    ASSERT_NE(tela, nullptr);
    esperarConfiguracoes();
    tela->chkThreadAtiva()->setChecked(false);
    tela->chkEstoqueUnificado()->setChecked(true);
    tela->edtIntervalo()->setValue(12);
    tela->chkExibirNotificacoes()->setChecked(false);
    tela->edtLimitePedidos()->setValue(120);
    tela->btnGravar()->click();
    esperarConfiguracoes();
    const std::pair<std::string, std::string> depois[] = {{"THREAD_ATIVA", "N"},
                                                          {"ESTOQUE_UNIFICADO", "S"},
                                                          {"THREAD_INTERVALO", "12"},
                                                          {"EXIBIR_NOTIFICACOES", "N"},
                                                          {"LIMITE_PEDIDOS_CONSULTAS", "120"}};
    log = logDeParametros(*dm);
    // The second save appends five entries. Their before values are the first save's values, and
    // their after values are the new text, such as "12" and "120". The data module reads the same
    // values back.
    ASSERT_EQ(log.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(log[5 + i].chave, ("NORVIK_MP|" + depois[i].first).substr(0, 30));
        EXPECT_EQ(log[5 + i].antes, antes[i].second);
        EXPECT_EQ(log[5 + i].depois, depois[i].second);
        EXPECT_EQ(dm->getParam("NORVIK_MP", depois[i].first), depois[i].second);
    }

    // "Fechar" writes nothing.
    p.actConfiguracao()->trigger();
    esperarConfiguracoes();
    configuracoes()->chkThreadAtiva()->setChecked(true);
    configuracoes()->btnFechar()->click();
    processarEventos();
    EXPECT_EQ(logDeParametros(*dm).size(), 10u);
    EXPECT_EQ(dm->getParam("NORVIK_MP", "THREAD_ATIVA"), "N");
}

TEST_F(Principal, GravarQueFalhaNoMeioNaoGravaNada)
{
    const std::pair<std::string, std::string> antes[] = {{"THREAD_ATIVA", "S"},
                                                         {"ESTOQUE_UNIFICADO", "N"},
                                                         {"THREAD_INTERVALO", "3"},
                                                         {"EXIBIR_NOTIFICACOES", "S"},
                                                         {"LIMITE_PEDIDOS_CONSULTAS", "30"}};
    for (const auto& [k, v] : antes) inst->parametro("NORVIK_MP", k, v);
    {
        // The fourth of the five values cannot be written.
        db::ConnectionParams cp;
        cp.database = inst->empresa.string();
        cp.password = "masterkey";
        auto att = db::Attachment::connect(cp);
        // The trigger raises for EXIBIR_NOTIFICACOES, the fourth value in the save order, so three
        // writes come before the failure.
        att.executeImmediate("create exception E_TESTE_FALHA 'falha no meio da gravação'");
        att.executeImmediate("create trigger T_TESTE_PARAM for PARAM before insert or update as begin "
                             "if (new.PARAM_PA = 'EXIBIR_NOTIFICACOES') then exception E_TESTE_FALHA; end");
    }
    auto& p = abrir("NORVIK");
    p.actConfiguracao()->trigger();
    auto* tela = configuracoes();
    ASSERT_NE(tela, nullptr);
    esperarConfiguracoes();
    tela->chkThreadAtiva()->setChecked(false);
    tela->chkEstoqueUnificado()->setChecked(true);
    tela->edtIntervalo()->setValue(12);
    tela->chkExibirNotificacoes()->setChecked(false);
    tela->edtLimitePedidos()->setValue(120);
    tela->btnGravar()->click();
    esperarConfiguracoes();

    // One message carries the exception's text, and the screen stays open. Every parameter keeps
    // its old value and LOG has no entry, so none of the three earlier writes or their audit rows
    // were kept.
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_NE(sink.mensagens[0].texto.find("falha no meio da gravação"), std::string::npos) << sink.mensagens[0].texto;
    EXPECT_EQ(configuracoes(), tela) << "the screen stays for another try";
    for (const auto& [k, v] : antes) EXPECT_EQ(dm->getParam("NORVIK_MP", k), v) << k;
    EXPECT_TRUE(logDeParametros(*dm).empty()) << "no audit entry without its change";
}

TEST_F(Principal, AvisoDoEstoqueUnificado)
{
    // Each pass uses a fresh installation with PROD_ESTOQUE_MOV set to "S" or "N". Ticking the
    // unified-stock box warns only in the "S" pass, and the box stays ticked in both.
    for (const char* movimento : {"S", "N"}) {
        inst = std::make_unique<InstalacaoLogin>();
        inst->parametro("PROD_ESTOQUE", "PROD_ESTOQUE_MOV", movimento);
        auto& p = abrir("NORVIK");
        p.actConfiguracao()->trigger();
        auto* tela = configuracoes();
        ASSERT_NE(tela, nullptr);
        esperarConfiguracoes();
        tela->chkEstoqueUnificado()->click();
        EXPECT_TRUE(tela->chkEstoqueUnificado()->isChecked()) << "the box stays ticked";
        if (std::string(movimento) == "S") {
            ASSERT_EQ(sink.mensagens.size(), 1u);
            EXPECT_EQ(sink.mensagens[0].titulo, "Estoque Unificado");
            EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Aviso);
            EXPECT_EQ(sink.mensagens[0].texto,
                      "Para o correto funcionamento do Estoque Unificado, o parâmetro PROD_ESTOQUE_MOV, do grupo "
                      "PROD_ESTOQUE deve estar desativado.");
            tela->chkEstoqueUnificado()->click();  // unticking warns nobody
            EXPECT_EQ(sink.mensagens.size(), 1u);
        } else {
            EXPECT_TRUE(sink.mensagens.empty());
        }
        // The sink outlives TearDown, so its messages are cleared for the "N" pass to start with
        // none.
        TearDown();
        sink.mensagens.clear();
    }
}
