// Publishing and stock from the command line on a demo installation with
// its stand-in services: the Shopee item gets the ERP's quantities, and an
// order imported afterwards lowers them through the re-send.

#include "Sandbox.h"
#include "cli/Processo.h"
#include "support/TestDatabase.h"
#include "support/TestInstallation.h"
#include "platform/IniFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <thread>
#include <memory>
#include <string>

using namespace nmp;
using nmp::sandbox::Json;
namespace fs = std::filesystem;

namespace {

struct DemoListagens : ::testing::Test {
    fs::path pasta = test::runDir() / ("listagens-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::unique_ptr<sandbox::Sandbox> sb;

    void SetUp() override
    {
        test::copiarDemo(pasta);
        auto cfg = sandbox::SandboxConfig::fromInstallation(pasta);
        cfg.caFile = pasta / "sandbox-ca.pem";
        // The demo's marketplace orders, as the stand-in program serves them.
        cfg.initialState["collections"] = sandbox::pedidosDemonstracao(sandbox::Clock::now())["collections"];
        sb = std::make_unique<sandbox::Sandbox>(cfg);
        sb->start();
        sb->gravarEnderecos(pasta);
    }

    // Unified stock kept as entry movements, whose pending quantity an
    // order's exit lowers at once.
    void unificarEstoque()
    {
        test::SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        dm.fdConKVR().executeImmediate(
            "update PARAM set VALOR_PA = 'S' where (GRUPO_PA = 'NORVIK_MP' and PARAM_PA = 'ESTOQUE_UNIFICADO') "
            "or (GRUPO_PA = 'PROD_ESTOQUE' and PARAM_PA = 'PROD_ESTOQUE_MOV')");
    }

    int rodar(std::vector<std::string> args, std::string* saida = nullptr)
    {
        std::vector<std::string> a = {NORVIKMP_CLI, "--pasta", pasta.string()};
        a.insert(a.end(), args.begin(), args.end());
        for (const char* s : {"--usuario", "DEMO", "--senha", "demo"}) a.push_back(s);
        test::Processo p(a);
        auto status = p.esperarFim(std::chrono::seconds(120));
        if (saida) *saida = p.texto();
        EXPECT_TRUE(status && WIFEXITED(*status)) << p.texto();
        return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    }

    /// The last quantity the stand-in Shopee received for each model SKU.
    std::map<std::string, double> estoqueShopee() const
    {
        std::map<std::string, std::string> sku;
        for (const Json& i : sb->collection("itens_shopee"))
            for (const Json& m : i["model"]) sku[std::to_string(m["model_id"].get<long long>())] = m["model_sku"];
        std::map<std::string, double> q;
        for (const Json& e : sb->collection("estoque_recebido"))
            if (e["marketplace"] == "shopee") q[sku[e["variacao"].get<std::string>()]] = e["quantidade"].get<double>();
        return q;
    }
};

TEST_F(DemoListagens, PublishedItemGetsTheErpStockAndAnImportedOrderLowersIt)
{
    std::string saida;
    // Published before the stock is unified (Shopee alone takes listings from here).
    ASSERT_EQ(rodar({"publicar", "--perfil", "1", "--produto", "1001"}, &saida), 0) << saida;
    EXPECT_NE(saida.find("Anúncios com falha: 0"), std::string::npos) << saida;
    ASSERT_EQ(sb->collection("itens_shopee").size(), 1u);
    EXPECT_EQ(sb->collection("itens_shopee")[0]["model"].size(), 18u) << "three colours of six sizes";

    EXPECT_EQ(rodar({"atualizar-estoque", "--grupo", "1"}, &saida), 2) << "without unified stock: " << saida;
    unificarEstoque();
    sb->setCollection("estoque_recebido", Json::array());
    ASSERT_EQ(rodar({"atualizar-estoque", "--grupo", "1"}, &saida), 0) << saida;
    const auto antes = estoqueShopee();
    ASSERT_EQ(antes.size(), 18u) << saida;
    // The ERP's unified stock of the size the first demo order buys.
    test::SinkGravador s;
    {
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        const auto livre = test::contar(dm.fdConKVR(),
                                        "select sum(QTPEND_MV) from PROD_ESTOQUE_MOV where PROD_MV = '1001' and PADRON_MV = "
                                        "'001' and NUMERACAO_MV = '39' and GRADE_MV = '**' and ENTSAI_MV = 'E' and "
                                        "FILIAL_MV in (1, 2)");
        EXPECT_EQ(antes.at("1001-001-39"), double(livre));
    }

    ASSERT_EQ(rodar({"importar-pedidos", "--perfil", "1"}, &saida), 0) << saida;
    const auto depois = estoqueShopee();
    EXPECT_EQ(depois.at("1001-001-39"), antes.at("1001-001-39") - 1) << "the demo's first order buys one\n" << saida;
    EXPECT_EQ(depois.at("1001-001-40"), antes.at("1001-001-40")) << "a size no order took";
}

TEST_F(DemoListagens, WrongArgumentsEndWithTwoAndSayWhy)
{
    const struct {
        std::vector<std::string> args;
        const char* mensagem;
    } casos[] = {
        {{"publicar", "--perfil", "1", "--produto", "NAOEXISTE"}, "O produto NAOEXISTE não tem estoque a enviar"},
        {{"publicar", "--perfil", "1", "--produto", "1001", "--modo", "tudo"}, "Modo de envio inválido"},
        {{"atualizar-estoque"}, "Informe o grupo (--grupo G) ou o perfil (--perfil N)"},
        {{"atualizar-estoque", "--perfil", "4"}, "não pertence a um grupo de perfis"},
        {{"atualizar-estoque", "--grupo", "99"}, "Grupo de perfis 99 não encontrado"},
        {{"atualizar-estoque", "--grupo", "1", "--produto", "NAOEXISTE"}, "é longo demais: o código tem no máximo 8"},
        {{"atualizar-estoque", "--grupo", "1", "--produto", "9999"}, "Produto \"9999\" não encontrado."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mensagem);
        std::string saida;
        EXPECT_EQ(rodar(c.args, &saida), 2) << saida;
        EXPECT_NE(saida.find(c.mensagem), std::string::npos) << saida;
    }
}

// A publish killed at random points, then run again: the shop holds one
// item for the product with each colour once and one model per size, each
// linked in the ERP. The pause Shopee is given after a create widens the
// moment between the shop making the item and the ERP recording it.
TEST_F(DemoListagens, APublishKilledAtRandomPointsEndsWithOneItemAndEveryModelLinked)
{
    {
        platform::IniFile imp(pasta / "Implantacao.ini");
        imp.writeString("SERVICOS", "PAUSA_PUBLICACAO_MS", "300");
        imp.save();
    }
    for (const char* passo : {"produto/enviar", "produto/adicionar_nivel"}) {
        sandbox::Fault lento;
        lento.path = std::string("/norvikmp/index.php/") + passo;
        lento.latencyMs = 150;
        sb->fault(lento);
    }
    const fs::path intocada = pasta / "EMPRESA-intocada.FDB";
    fs::copy_file(pasta / "dados" / "EMPRESA.FDB", intocada);
    const unsigned semente = std::random_device{}();
    std::mt19937 rng(semente);
    std::uniform_int_distribution<int> quando(0, 1200);
    constexpr int kMortes = 20;
    for (int k = 0; k < kMortes; ++k) {
        const int ms = quando(rng);
        SCOPED_TRACE("semente " + std::to_string(semente) + ", morte " + std::to_string(k) + " aos " + std::to_string(ms) +
                     " ms");
        // The company as the demo made it: no listing, no reservation of an earlier round.
        fs::copy_file(intocada, pasta / "dados" / "EMPRESA.FDB", fs::copy_options::overwrite_existing);
        sb->setCollection("itens_shopee", Json::array());
        bool terminou = false;
        {
            test::Processo p({NORVIKMP_CLI, "--pasta", pasta.string(), "publicar", "--perfil", "1", "--produto", "1001",
                              "--usuario", "DEMO", "--senha", "demo"});
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            p.sinal(SIGKILL);
            const auto fim = p.esperarFim(std::chrono::seconds(30));
            terminou = fim && WIFEXITED(*fim);
        }
        // A publish that ended before the kill needs no second run; any
        // other is run again to its end. One killed after its reservation
        // was committed left no stock to send: that one is whole as well.
        std::string saida;
        if (!terminou) {
            const int saidaRodada = rodar({"publicar", "--perfil", "1", "--produto", "1001"}, &saida);
            const bool reservado = saidaRodada == 2 && saida.find("não tem estoque a enviar") != std::string::npos;
            ASSERT_TRUE(saidaRodada == 0 || reservado) << saida;
        }
        const Json itens = sb->collection("itens_shopee");
        ASSERT_EQ(itens.size(), 1u) << "one item for the product\n" << saida;
        const Json& modelos = itens[0]["model"];
        EXPECT_EQ(modelos.size(), 18u) << "one model per colour and size";
        EXPECT_EQ(itens[0]["tier_variation"][0]["option_list"].size(), 3u) << "each colour once";
        test::SinkGravador s;
        db::TdmPrinc dm{db::TInstalacao(pasta), s};
        for (const Json& m : modelos)
            EXPECT_EQ(test::contar(dm.fdConKVR(), "select count(*) from E_PRODUTOS_VARIACOES where COD_VARIACAO_ECOMMERCE_PV = :M",
                                   {{"M", std::to_string(m["model_id"].get<long long>())}}),
                      1)
                << m.dump();
        EXPECT_EQ(test::contar(dm.fdConKVR(), "select count(*) from E_PRODUTOS"), 1);
        if (HasFailure()) return;
    }
}

}  // namespace
