// The programs stop when the system asks (SIGTERM, SIGINT): the command
// line in the middle of an order import, the desktop program after the
// embedded database engine has loaded (the engine puts in signal handlers
// of its own that shut it down and keep the program running), and the
// stand-in services. Each is a real process of its own; the bound of five
// seconds is a generous limit, not a measurement.

#include "Sandbox.h"
#include "cli/Processo.h"
#include "cli/CriarDemo.h"
#include "orders/core/Pedidos.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <thread>

using namespace nmp;
using nmp::sandbox::ItemShopee;
using nmp::sandbox::Json;
using nmp::test::SinkGravador;
namespace fs = std::filesystem;
using nmp::test::Processo;
using Relogio = std::chrono::steady_clock;

namespace {

constexpr auto kLimiteParada = std::chrono::seconds(5);

int linhasDeResultado(const std::string& texto)
{
    int n = 0;
    std::size_t inicio = 0;
    for (std::size_t fim; (fim = texto.find('\n', inicio)) != std::string::npos; inicio = fim + 1)
        n += texto.substr(inicio, fim - inicio).find('\t') != std::string::npos;
    return n;
}

/// A demo installation with 'pedidos' staged Shopee orders whose details
/// and settlements the stand-in services (started here) know.
struct DemoComPedidos {
    fs::path pasta;
    std::unique_ptr<sandbox::Sandbox> sb;

    DemoComPedidos(const std::string& nome, int pedidos)
    {
        pasta = test::runDir() / nome;
        SinkGravador s;
        cli::criarDemo(pasta, s);
        auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
        cfg.caFile = pasta / "sandbox-ca.pem";
        const std::vector<std::string> numeros = test::servirPedidosShopee(cfg, "TERM", pedidos);
        sb = std::make_unique<sandbox::Sandbox>(cfg);
        sb->start();
        sb->gravarEnderecos(pasta);
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        orders::TdmPedidos ped(dm);
        for (const auto& sn : numeros) {
            orders::TEPedido e;
            e.Integracao = 3;
            e.Perfil = 1;
            e.Numero = sn;
            if (!ped.IncluirEPedido(e)) throw std::runtime_error("pedido não incluído: " + sn);
        }
    }

    std::vector<std::string> importar() const
    {
        return {NORVIKMP_CLI, "--pasta", pasta.string(), "importar-pedidos", "--perfil", "1",
                "--usuario",  "DEMO",    "--senha",      "demo"};
    }

    struct Contagem {
        std::int64_t pedidos = 0, repetidos = 0, incompletos = 0;
    };
    Contagem contar() const
    {
        SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        db::Attachment& att = dm.fdConKVR();
        Contagem c;
        c.pedidos = test::contar(att, "select count(*) from PEDVENDA where NUM_PV starting with 'EC0'");
        c.repetidos = test::contar(att, "select count(*) from (select NUMPEDCLI_PV from PEDVENDA where NUM_PV "
                                        "starting with 'EC0' group by 1 having count(*) > 1)");
        c.incompletos = test::contar(att, "select count(*) from PEDVENDA P where P.NUM_PV starting with 'EC0' and "
                                          "(select sum(G.QTPED_IT) from ITENSPVGRADE G where G.PEDIDO_IT = P.NUM_PV) "
                                          "is distinct from 3");
        return c;
    }
};

}  // namespace

TEST(Parada, SigtermNaImportacaoParaEmSegundosEAProximaTerminaOsPedidos)
{
    constexpr int kPedidos = 120;
    DemoComPedidos demo("demo-parada-importacao", kPedidos);

    for (int sinal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sinal));
        const auto antes = demo.contar();
        if (antes.pedidos >= kPedidos - 10) break;  // too few left to stop in the middle
        Processo p(demo.importar());
        ASSERT_TRUE(p.lerAte([](const std::string& t) { return linhasDeResultado(t) >= 3; })) << p.texto();
        const auto pedido = Relogio::now();
        p.sinal(sinal);
        auto status = p.esperarFim(kLimiteParada);
        ASSERT_TRUE(status) << "still running " << kLimiteParada.count() << " s after the signal";
        EXPECT_LE(Relogio::now() - pedido, kLimiteParada);
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by the signal itself, without closing";
        EXPECT_EQ(WEXITSTATUS(*status), 2) << p.texto();
        EXPECT_NE(p.texto().find("interrompida"), std::string::npos) << p.texto();

        const auto depois = demo.contar();
        EXPECT_GT(depois.pedidos, antes.pedidos) << "some orders were written before the stop";
        EXPECT_LT(depois.pedidos, kPedidos) << "the run stopped before the end";
        EXPECT_EQ(depois.repetidos, 0);
        EXPECT_EQ(depois.incompletos, 0) << "the order in hand was finished or undone";
    }

    // The next run writes what is left, each order once.
    Processo p(demo.importar());
    auto status = p.esperarFim(std::chrono::minutes(3));
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << p.texto();
    const auto fim = demo.contar();
    EXPECT_EQ(fim.pedidos, kPedidos);
    EXPECT_EQ(fim.repetidos, 0);
    EXPECT_EQ(fim.incompletos, 0);
}

TEST(Parada, ProgramaComOMotorDoBancoCarregadoParaComSigterm)
{
    const fs::path pasta = test::runDir() / "demo-parada-programa";
    {
        SinkGravador s;
        cli::criarDemo(pasta, s);
    }
    // Logs in by itself one second after start, which loads the embedded
    // engine; its lock files tell that it did.
    Processo p({NORVIKMP_APP, "--pasta", pasta.string(), "DEMO", "demo", "run"}, {"QT_QPA_PLATFORM=offscreen"});
    const fs::path travas = pasta / ".firebird";
    const auto limite = Relogio::now() + std::chrono::seconds(60);
    auto motorCarregado = [&] { return fs::exists(travas) && !fs::is_empty(travas); };
    while (!motorCarregado() && Relogio::now() < limite) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(motorCarregado()) << p.texto();
    // Into the main window, past the login's worker.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_FALSE(p.esperarFim(std::chrono::milliseconds(1))) << "ended by itself: " << p.texto();

    p.sinal(SIGTERM);
    auto status = p.esperarFim(kLimiteParada);
    ASSERT_TRUE(status) << "still running " << kLimiteParada.count() << " s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by the signal itself, without closing";
    EXPECT_EQ(WEXITSTATUS(*status), 0) << p.texto();
}

TEST(Parada, ServicosSubstitutosParamComSigtermESigint)
{
    for (int sinal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sinal));
        Processo p({NORVIKMP_SANDBOX, "--porta", "0", "--sem-tls", "--nao-gravar"});
        ASSERT_TRUE(p.lerAte([](const std::string& t) { return t.find("Sandbox pronto") != std::string::npos; }))
            << p.texto();
        p.sinal(sinal);
        auto status = p.esperarFim(kLimiteParada);
        ASSERT_TRUE(status);
        ASSERT_TRUE(WIFEXITED(*status)) << p.texto();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << p.texto();
        EXPECT_NE(p.texto().find("Encerrando"), std::string::npos);
    }
}
