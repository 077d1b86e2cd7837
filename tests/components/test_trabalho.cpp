// The worker of the operation screens: a message the work raises reaches
// the screen without holding the work, cancelling stops it, closing the
// screen waits for it, and the controls are back before any box shows.

#include "shell/ApoioShell.h"

#include "components/TTelaOperacao.h"
#include "components/TTrabalho.h"
#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "support/TestInstallation.h"

#include <QFrame>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace nmp;
using namespace nmp::test;

namespace {

// Records, for each box, whether the screen's control was usable again.
struct SinkDaTela : SinkGravador {
    // Set by the fixture only after the screen exists. While it is unset, each box records false
    // instead of calling an empty function.
    std::function<bool()> controleHabilitado;
    std::vector<bool> habilitadoNaCaixa;
    void mensagem(const std::string& t, const std::string& x, TIconeMensagem i) override
    {
        // The control's state is sampled before the box is passed on. Each entry therefore shows
        // whether the control was usable at the moment that box came, in arrival order.
        habilitadoNaCaixa.push_back(controleHabilitado && controleHabilitado());
        SinkGravador::mensagem(t, x, i);
    }
};

// The screen registers its one button as the operation control, and the tests watch that button's
// enabled state. iniciarOperacao is made public so the tests can start work directly.
struct TelaDeTeste : ui::TTelaOperacao {
    QPushButton* botao;
    TelaDeTeste(db::TdmPrinc& dm, IMessageSink& sink) : TTelaOperacao(dm, sink), botao(new QPushButton(this))
    {
        setControlesOperacao({botao});
    }
    using TTelaOperacao::iniciarOperacao;
};

// sink is declared before dm and tela, which both take it by reference. It is destroyed after
// them, so no box can reach a dead sink.
struct TrabalhoDaTela : ::testing::Test {
    std::unique_ptr<TestInstalacao> inst;
    SinkDaTela sink;
    std::unique_ptr<db::TdmPrinc> dm;
    std::unique_ptr<TelaDeTeste> tela;
    bool concluiu = false, ok = true;

    void SetUp() override
    {
        // The test is skipped rather than failed when the process already runs an application
        // without widgets, since no screen could be shown.
        if (!garantirAplicacaoWidgets()) GTEST_SKIP() << "Já existe uma aplicação sem widgets neste processo";
        inst = std::make_unique<TestInstalacao>(true);
        dm = std::make_unique<db::TdmPrinc>(inst->instalacao(), sink);
        tela = std::make_unique<TelaDeTeste>(*dm, sink);
        tela->show();
        // tela is checked first, so a box raised after TearDown has reset the screen records false
        // instead of reaching through a null pointer.
        sink.controleHabilitado = [this] { return tela && tela->botao->isEnabled(); };
        // This lambda has no context object, so it stays connected as long as the screen lives.
        // The tests read concluiu and ok by polling them through esperarAte.
        QObject::connect(tela.get(), &ui::TTelaOperacao::execucaoConcluida, [this](bool r) {
            concluiu = true;
            ok = r;
        });
    }
    void TearDown() override
    {
        // The screen goes first and pending events are drained before the data module dies. The
        // screen holds dm by reference, and queued events may still touch it.
        tela.reset();
        processarEventos();
        dm.reset();
    }
};

TEST_F(TrabalhoDaTela, MensagemDoTrabalhadorCancelarETerminarSemTravar)
{
    // The work raises a message and goes on until it is cancelled; the
    // screen cancels as soon as the message arrives.
    QObject::connect(&tela->trabalho(), &ui::TTrabalho::mensagem, [this] { tela->btnCancelar()->click(); });
    ASSERT_TRUE(tela->iniciarOperacao("Aguarde, processando...", [](db::TdmPrinc& dm, ui::TTrabalho&) {
        dm.sink().mensagem("Perfil", "O perfil não tem transportadora padrão.", TIconeMensagem::Aviso);
        while (!dm.sink().cancelado()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    // Checked right after starting, while the work still waits to be cancelled: the controls must
    // already be locked and the processing panel shown.
    EXPECT_FALSE(tela->botao->isEnabled());
    EXPECT_TRUE(tela->pnlProcessamento()->isVisible());
    // The 20 s bound turns a hang in relaying the message or in cancelling into a failed assertion
    // instead of a blocked run.
    ASSERT_TRUE(esperarAte([this] { return concluiu; }, 20000));
    // A run ended by cancelling still reports success through execucaoConcluida.
    EXPECT_TRUE(ok);
    EXPECT_TRUE(tela->botao->isEnabled());
    EXPECT_FALSE(tela->pnlProcessamento()->isVisible());
    ASSERT_EQ(sink.mensagens.size(), 1u);
    EXPECT_EQ(sink.mensagens[0].texto, "O perfil não tem transportadora padrão.");
    // {true} means exactly one box was shown, and the button was already enabled when it came. So
    // the message raised mid-work was held until the work had ended.
    EXPECT_EQ(sink.habilitadoNaCaixa, std::vector<bool>{true}) << "the box comes once the controls are back";
}

TEST_F(TrabalhoDaTela, ErroDoTrabalhadorVemComDetalhesDepoisDosControles)
{
    int fatal = 0;
    QObject::connect(tela.get(), &ui::TTelaOperacao::falhaFatal, [&](int c) { fatal = c; });
    // Each case pairs an exception with the box text expected: the operator sentence, a blank
    // line, then the details. fatal is the value the falhaFatal handler should leave, starting
    // from 0.
    const struct {
        std::function<void()> falhar;
        const char* texto;
        int fatal;
    } casos[] = {
        {[] { throw db::TErroOperador("Conectar", "O banco está em uso por outro programa.", "lock time-out"); },
         "O banco está em uso por outro programa.\n\nlock time-out", 0},
        {[] { throw db::TErroFatal("Conectar", "Caminho do banco não localizado.", "arquivo X", 3); },
         "Caminho do banco não localizado.\n\narquivo X", 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        // The same screen and sink serve every case. Without this reset, the second case could
        // pass on the first case's results.
        concluiu = false;
        fatal = 0;
        sink.mensagens.clear();
        sink.habilitadoNaCaixa.clear();
        // Copied so the worker lambda owns its own std::function instead of referring into casos.
        auto falhar = c.falhar;
        ASSERT_TRUE(tela->iniciarOperacao("Aguarde...", [falhar](db::TdmPrinc&, ui::TTrabalho&) { falhar(); }));
        ASSERT_TRUE(esperarAte([this] { return concluiu; }, 20000));
        EXPECT_FALSE(ok);
        ASSERT_EQ(sink.mensagens.size(), 1u);
        EXPECT_EQ(sink.mensagens[0].texto, c.texto);
        EXPECT_EQ(sink.mensagens[0].icone, TIconeMensagem::Erro);
        EXPECT_EQ(sink.habilitadoNaCaixa, std::vector<bool>{true});
        // The TErroOperador case expects 0 and the TErroFatal built with 3 expects 3, so only the
        // fatal error carries its code out through falhaFatal.
        EXPECT_EQ(fatal, c.fatal);
    }
}

TEST_F(TrabalhoDaTela, FecharATelaCancelaEEsperaOTrabalhador)
{
    // A shared_ptr lets the flag outlive this test body even if the worker were still running. It
    // is atomic because the worker writes it and the test thread reads it.
    auto terminou = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(tela->iniciarOperacao("Aguarde...", [terminou](db::TdmPrinc& dm, ui::TTrabalho&) {
        while (!dm.sink().cancelado()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The record in hand is finished before the work ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        terminou->store(true);
    }));
    // Gives the worker time to reach its wait loop before the screen is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    tela->close();
    // The worker sleeps 150 ms after seeing the cancel. If terminou is already true here, close()
    // blocked until the worker ended rather than only asking it to stop.
    EXPECT_TRUE(terminou->load()) << "closing returned before the worker ended";
}

}  // namespace
