// The order screens' work from the command line: releasing the orders that
// failed for want of a stock item, and an operation of the orders screen
// over its selection, on a copy of the demo.

#include "Sandbox.h"
#include "cli/Processo.h"
#include "database/DPrinc.h"
#include "orders/core/Pedidos.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace nmp;
using namespace nmp::test;
namespace fs = std::filesystem;

namespace {

// Each test works on its own copy of the demo, in a folder named after the test, so one test's
// staged orders and released orders never show up in another's counts.
struct AcoesPedidosCli : ::testing::Test {
    fs::path pasta;

    void SetUp() override
    {
        pasta = runDir() / ("demo-cli-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(pasta);  // a repeated run starts afresh
        copiarDemo(pasta);
    }

    // Adds one order to profile 1 whose only item has a SKU the demo does not stock, then fills
    // NUM_PEDVENDA_PE, so the order no longer counts as pending until the command clears that
    // column. Fails the test, without throwing, if the order cannot be added.
    void encenarFalha(const std::string& numero)
    {
        SinkGravador s;
        db::TdmPrinc dm(db::TInstalacao(pasta), s);
        orders::TdmPedidos ped(dm);
        orders::TEPedido e;
        e.Integracao = 3;
        e.Perfil = 1;
        e.Numero = numero;
        orders::TEPedidoItem i;
        i.CodProduto = "880001";
        i.Sku = "SEM-ESTOQUE";
        i.ItemId = "880001";
        i.Qtde = db::Decimal::parse("1");
        i.Status = "I";
        i.Situacao = "SKU não encontrado";
        auto id = ped.IncluirEPedido(e, {i});
        ASSERT_TRUE(id);
        dm.fdConKVR().executeImmediate("update E_PEDIDOS set NUM_PEDVENDA_PE = 'SKUINV' where ID_PE = " +
                                       std::to_string(*id));
    }

    // Counts the orders with this number whose NUM_PEDVENDA_PE is null, which is how this test
    // tells that an order was released for a new import.
    std::int64_t pendentes(const std::string& numero)
    {
        SinkGravador s;
        db::TdmPrinc dm(db::TInstalacao(pasta), s);
        return contar(dm.fdConKVR(), "select count(*) from E_PEDIDOS where NUM_PEDIDO_PE = :N and NUM_PEDVENDA_PE is null",
                      {{"N", numero}});
    }

    // Runs the command-line program on this test's folder, logged in as the demo user, and waits
    // up to 120 seconds. Returns its exit code, or -1 if it did not end in time or was ended by a
    // signal; in that case the Processo destructor kills it.
    int executar(std::vector<std::string> args, std::string& saida)
    {
        std::vector<std::string> a = {NORVIKMP_CLI, "--pasta", pasta.string()};
        a.insert(a.end(), args.begin(), args.end());
        for (const char* x : {"--usuario", "DEMO", "--senha", "demo"}) a.push_back(x);
        Processo p(a);
        auto status = p.esperarFim(std::chrono::seconds(120));
        saida = p.texto();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }
};

TEST_F(AcoesPedidosCli, ReutilizarLiberaOPedidoPedidoEOsDemaisFicam)
{
    encenarFalha("SHP-FALHA-1");
    encenarFalha("SHP-FALHA-2");
    // An ASSERT inside encenarFalha only returns from that helper, so the test has to stop here
    // itself.
    if (HasFatalFailure()) return;
    std::string saida;
    // With --pedido, only SHP-FALHA-2 is released: its pending count goes from 0 to 1 while
    // SHP-FALHA-1 stays at 0.
    EXPECT_EQ(executar({"reutilizar-pedidos", "--perfil", "1", "--pedido", "SHP-FALHA-2"}, saida), 0) << saida;
    EXPECT_NE(saida.find("Pedidos liberados para nova importação: 1 de 1"), std::string::npos) << saida;
    EXPECT_EQ(pendentes("SHP-FALHA-1"), 0);
    EXPECT_EQ(pendentes("SHP-FALHA-2"), 1);

    // Without --pedido, every failed order of the profile is released, which now includes
    // SHP-FALHA-1.
    EXPECT_EQ(executar({"reutilizar-pedidos", "--perfil", "1"}, saida), 0) << saida;
    EXPECT_EQ(pendentes("SHP-FALHA-1"), 1);
}

TEST_F(AcoesPedidosCli, AcaoQueOPerfilNaoOfereceSai2)
{
    // The stand-in services of the demo, for the engine the action runs on.
    auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
    // The sandbox has to run and write its addresses into the folder before the command starts,
    // because the engine cannot be built without service addresses.
    cfg.caFile = pasta / "sandbox-ca.pem";
    sandbox::Sandbox sb(cfg);
    sb.start();
    sb.gravarEnderecos(pasta);
    std::string saida;
    // Exit code 2 means the action is unknown to this profile.
    EXPECT_EQ(executar({"executar-acao", "--perfil", "1", "--acao", "Limpar Etiqueta"}, saida), 2) << saida;
    EXPECT_NE(saida.find("Ação \"Limpar Etiqueta\" não disponível para o perfil."), std::string::npos) << saida;
    // A selection with nothing in it is no failure.
    EXPECT_EQ(executar({"executar-acao", "--perfil", "1", "--acao", "Atualizar Dados Cliente", "--pedido", "NENHUM"},
                       saida),
              0)
        << saida;
    EXPECT_NE(saida.find("Pedidos selecionados: 0, com falha: 0"), std::string::npos) << saida;
}

}  // namespace
