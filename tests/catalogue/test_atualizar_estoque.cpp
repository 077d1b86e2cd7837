// Stock runs on a real company database against the stand-in services: the
// group's re-send to every marketplace with the ERP's quantities and its log,
// the failures that are told and counted, a Shopee item taken off sale, and
// the lines of concurrent requests written in listing order.

#include "Sandbox.h"
#include "catalogue/core/EstoqueSync.h"
#include "catalogue/core/Listagens.h"
#include "engine/Integracao.h"
#include "platform/IniFile.h"
#include "support/PlanoConsultas.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::consultar;
using nmp::test::contar;

namespace {

// Product P100 padronização 001, sizes 38 (5 in branch 1) and 39 (3), brand
// M1, all five profiles in group 1 with branch 1. Each profile has one
// active listing of both sizes; Mercado Livre's takes 2 off every quantity.
struct AtualizarEstoque : ::testing::Test, AmbienteServicos {
    // The engine is created lazily, so a test can replace dm (as the unreachable-service test
    // does) before the first call to motor() builds the engine on it.
    std::unique_ptr<TIntegracao> motor_;

    AtualizarEstoque()
    {
        db::Attachment& att = dm->fdConKVR();
        test::estoqueUnificadoNumGrupo(att);
        // The brand, product, padronização 001, stock items 9038 (size 38) and 9039 (size 39), and
        // branch 1 quantities 5 and 3: every expected quantity below is derived from these two
        // numbers.
        for (const char* sql : {
                 "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('70', 'M1', 'MARCA UM')",
                 "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR) values ('P100', 'TENIS CORRIDA', 'M1')",
                 "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('P100', '001', 'PRETO')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9038, 'P100-001-38', 'P100', '001', '38', 'A')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9039, 'P100-001-39', 'P100', '001', '39', 'A')",
                 "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
                 "QTDE_ES) values (501, 'P100', '001', 'M1', 1, '38', '**', 5)",
                 "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
                 "QTDE_ES) values (502, 'P100', '001', 'M1', 1, '39', '**', 3)",
             })
            att.executeImmediate(sql);
        // One listing per profile. Profile 4's increment of -2 is what turns 5 and 3 into 3 and 1
        // on Mercado Livre; profile 5 has a listing but is never expected to receive stock.
        listagem(1, "880001", "NORMAL", 0, {"7001", "7002"});
        listagem(2, "SN-1", "active", 0, {"SN-38", "SN-39"});
        listagem(3, "7300", "NORMAL", 0, {"TT-38", "TT-39"});
        listagem(4, "MLB1", "active", -2, {"111", "112"});
        listagem(5, "SKY1", "NORMAL", 0, {"SKY-38", "SKY-39"});
        // The sandbox Shopee item's model ids match profile 1's variations and their stock starts
        // at 0, so a successful run visibly changes it to 5 and 3.
        itemShopee("880001", "NORMAL", {"7001", "7002"});
    }

    TIntegracao& motor()
    {
        // The engine is built on whichever dm exists at the first call and is then kept for the
        // rest of the test.
        if (!motor_) motor_ = std::make_unique<TIntegracao>(*dm);
        return *motor_;
    }

    db::Attachment& att() { return dm->fdConKVR(); }
    int proximoEP = 1;
    void listagem(int perfil, const std::string& id, const std::string& status, int incremento,
                  std::vector<std::string> variacoes, const std::string& produto = "P100")
    {
        // IDs are perfil * 100 plus a counter shared by every call: profile 1's first listing gets
        // 101 and profile 2's (the second call) gets 202, which keeps them unique while a test
        // adds fewer than 100 listings.
        const int ep = perfil * 100 + proximoEP++;
        db::Transaction tr(att());
        db::Statement p(att(),
                        "insert into E_PRODUTOS (ID_EP, ID_PERFIL_INTEGRACAO_EP, COD_PRODUTO_EP, SKU_PRODUTO_EP, "
                        "PRODUTO_EP, PADRONIZ_EP, STATUS_ECOMMERCE_EP, INCREMENTO_ESTOQUE_EP) "
                        "values (:EP, :PERFIL, :ID, :SKU, :PRODUTO, '001', :STATUS, :INC)",
                        &tr);
        p.bind("EP", ep).bind("PERFIL", perfil).bind("ID", id).bind("SKU", produto + ".001").bind("PRODUTO", produto);
        p.bind("STATUS", status).bind("INC", incremento);
        p.execute(tr);
        db::Statement v(att(),
                        "insert into E_PRODUTOS_VARIACOES (ID_PV, ID_E_PRODUTOS_PV, COD_VARIACAO_ECOMMERCE_PV, "
                        "ID_PROD_ITEM_ESTOQUE_PV) values (0, :EP, :VAR, :ITEM)",
                        &tr);
        // Variations alternate between the two stock items by position: the first maps to 9038,
        // the second to 9039, and a third would map to 9038 again.
        const int itens[] = {9038, 9039};
        for (std::size_t i = 0; i < variacoes.size(); ++i) {
            v.bind("EP", ep).bind("VAR", variacoes[i]).bind("ITEM", itens[i % 2]);
            v.execute(tr);
        }
        // The commit makes the listing visible to the engine's own transactions.
        tr.commit();
    }

    void itemShopee(const std::string& id, const std::string& status, const std::vector<std::string>& modelos)
    {
        Json m = Json::array();
        // Each model's tier_index carries its position, and its seller stock starts at 0.
        for (std::size_t i = 0; i < modelos.size(); ++i)
            m.push_back({{"model_id", std::stoll(modelos[i])},
                         {"model_sku", ""},
                         {"tier_index", Json::array({0, int(i)})},
                         {"stock_info_v2", {{"seller_stock", Json::array({Json{{"stock", 0}}})}}}});
        // The item_sku matches the SKU that listagem writes for the default product (produto +
        // ".001").
        sb->append("itens_shopee", Json{{"client_id", "cliente-1"},
                                        {"item_id", std::stoll(id)},
                                        {"item_sku", "P100.001"},
                                        {"item_status", status},
                                        {"tier_variation", Json::array()},
                                        {"model", m}});
    }

    /// marketplace → variation → quantities received, in order.
    std::map<std::string, std::map<std::string, std::vector<double>>> recebido() const
    {
        std::map<std::string, std::map<std::string, std::vector<double>>> r;
        // Entries are appended in the order the sandbox received them, so a variation sent twice
        // shows two quantities in its vector.
        for (const Json& e : sb->collection("estoque_recebido"))
            r[e["marketplace"].get<std::string>()][e["variacao"].get<std::string>()].push_back(e["quantidade"].get<double>());
        return r;
    }
    bool temLinha(const std::string& l) const
    {
        return std::find(sink.linhas.begin(), sink.linhas.end(), l) != sink.linhas.end();
    }
    long posicaoLinha(const std::string& l) const
    {
        auto it = std::find(sink.linhas.begin(), sink.linhas.end(), l);
        // Returns -1 when the line is absent; tests that index from the result check it with
        // ASSERT_GE first.
        return it == sink.linhas.end() ? -1 : long(it - sink.linhas.begin());
    }
};

TEST_F(AtualizarEstoque, TheGroupsListingsGetTheErpQuantitiesOnEveryMarketplaceAndAreLogged)
{
    // Group 1 with profile 0 and empty filters covers every profile, as the quantities received on
    // all marketplaces show.
    ASSERT_TRUE(motor().AtualizarEstoque(1, 0, "", ""));
    EXPECT_EQ(motor().FalhasEnvio(), 0);

    using V = std::vector<double>;
    auto r = recebido();
    EXPECT_EQ(r["shopee"]["7001"], V{5});
    EXPECT_EQ(r["shopee"]["7002"], V{3});
    EXPECT_EQ(r["shein"]["SN-38"], V{5});
    EXPECT_EQ(r["shein"]["SN-39"], V{3});
    EXPECT_EQ(r["tiktok"]["TT-38"], V{5});
    EXPECT_EQ(r["tiktok"]["TT-39"], V{3});
    EXPECT_EQ(r["mercadolivre"]["111"], V{3}) << "5 less the listing's 2";
    EXPECT_EQ(r["mercadolivre"]["112"], V{1}) << "3 less the listing's 2";
    // Profile 5 has an active listing, yet nothing arrives for it.
    EXPECT_EQ(r.count("skyhub"), 0u) << "SkyHub takes no stock from here";

    // The stand-in Shopee item now holds the ERP's quantities.
    const Json item = sb->collection("itens_shopee")[0];
    EXPECT_EQ(item["model"][0]["stock_info_v2"]["seller_stock"][0]["stock"], 5);
    EXPECT_EQ(item["model"][1]["stock_info_v2"]["seller_stock"][0]["stock"], 3);

    // A single log header is written for the whole run, carrying the group and the calling
    // function.
    auto log = consultar(att(), "select ID_LE, GRUPO_PERFIL_LE, FUNCAO_CHAMADA_LE from LOG_ATUALIZ_ESTOQUE_MP");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0][1].asInt(), 1);
    EXPECT_EQ(log[0][2].asString(), "ATUALIZAR_ESTOQUE");
    auto linhas = consultar(att(), "select ID_PERFIL_LI, ID_PROD_ITEM_ESTOQUE_LI, QTDE_LI from LOG_ATUALIZ_ESTOQUE_MP_ITENS "
                                 "where ID_LOG_LI = " + log[0][0].asString() + " order by ID_LI");
    std::vector<std::string> vistas;
    for (const auto& l : linhas) vistas.push_back(l[0].asString() + "/" + l[1].asString() + "=" + l[2].asString());
    // Log rows come in ID_LI order, profile by profile with both items each. Profile 4's rows
    // already have the increment applied, and profile 5 has no rows.
    EXPECT_EQ(vistas, (std::vector<std::string>{"1/9038=5", "1/9039=3", "2/9038=5", "2/9039=3", "3/9038=5", "3/9039=3",
                                                "4/9038=3", "4/9039=1"}));

    // The memo names each profile and its listings before what was sent.
    const long perfil1 = posicaoLinha("Perfil: PERFIL 1");
    ASSERT_GE(perfil1, 0);
    // The line just after the profile name is not checked; the count comes two lines down,
    // followed by the listing and its first variation.
    EXPECT_EQ(sink.linhas[std::size_t(perfil1 + 2)], "Qtde Produtos Atualizar: 2");
    EXPECT_EQ(sink.linhas[std::size_t(perfil1 + 3)], "Produto: P100 / ECommerce: 880001");
    EXPECT_EQ(sink.linhas[std::size_t(perfil1 + 4)], "ProdItemEstoque: 9038 / ECommerce: 7001");
    // Shopee's send for profile 1 is reported before profile 2 is named, so profiles are handled
    // one after another.
    EXPECT_LT(posicaoLinha("Atualizar Estoque Shopee"), posicaoLinha("Perfil: PERFIL 2"));
    EXPECT_TRUE(temLinha("Atualizar Estoque Tiktok"));
    EXPECT_TRUE(temLinha("Atualizando Estoque Mercado Livre...."));
}

TEST_F(AtualizarEstoque, OneProfileAndOneProductAreSentAlone)
{
    // A second profile 1 listing, for P200, is added, but the run asks for profile 3 and product
    // P100. Only TikTok's two variations arrive, and profile 1 is never named in the memo.
    listagem(1, "880002", "NORMAL", 0, {"7101"}, "P200");
    ASSERT_TRUE(motor().AtualizarEstoque(1, 3, "P100", ""));
    auto r = recebido();
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r["tiktok"].size(), 2u);
    EXPECT_FALSE(temLinha("Perfil: PERFIL 1"));
}

TEST_F(AtualizarEstoque, WithoutUnifiedStockNothingIsSentNorLogged)
{
    // With unified stock switched off, the run returns false without writing a log or sending a
    // stock request.
    att().executeImmediate("update PARAM set VALOR_PA = 'N' where PARAM_PA = 'ESTOQUE_UNIFICADO'");
    EXPECT_FALSE(motor().AtualizarEstoque(1, 0, "", ""));
    EXPECT_EQ(contar(att(), "select count(*) from LOG_ATUALIZ_ESTOQUE_MP"), 0);
    EXPECT_EQ(pedidosPara("atualizar_estoque"), 0u);
}

TEST_F(AtualizarEstoque, AnItemTakenOffSaleHasItsStatusRefreshedOnceAndIsLeftOutNextTime)
{
    // The sandbox's item list is emptied and replaced with a single BANNED Shopee item.
    sb->setCollection("itens_shopee", Json::array());
    itemShopee("880001", "BANNED", {"7001", "7002"});
    ASSERT_TRUE(motor().AtualizarEstoque(1, 1, "", ""));
    // The refused send counts as one failure, and one detail request then stores BANNED on the
    // listing in E_PRODUTOS.
    EXPECT_EQ(motor().FalhasEnvio(), 1);
    EXPECT_EQ(pedidosPara("produto/detalhe"), 1u);
    EXPECT_EQ(contar(att(), "select count(*) from E_PRODUTOS where COD_PRODUTO_EP = '880001' "
                          "and STATUS_ECOMMERCE_EP = 'BANNED'"), 1);
    EXPECT_TRUE(temLinha("Cód. Status: 200"));

    sb->clearRequests();
    // On the second run the stored BANNED status keeps the listing out, so no stock request is
    // sent and the count is 0.
    ASSERT_TRUE(motor().AtualizarEstoque(1, 1, "", ""));
    EXPECT_EQ(pedidosPara("atualizar_estoque"), 0u);
    EXPECT_TRUE(temLinha("Qtde Produtos Atualizar: 0"));
}

TEST_F(AtualizarEstoque, ConcurrentRequestsStillWriteEachListingsLinesInListingOrder)
{
    // Four Shopee listings, the second taken off sale; the first answer is
    // the slowest, so the others come back before it.
    listagem(1, "880002", "NORMAL", 0, {"7101", "7102"});
    listagem(1, "880003", "NORMAL", 0, {"7201", "7202"});
    listagem(1, "880004", "NORMAL", 0, {"7301", "7302"});
    itemShopee("880002", "UNLIST", {"7101", "7102"});
    itemShopee("880003", "NORMAL", {"7201", "7202"});
    itemShopee("880004", "NORMAL", {"7301", "7302"});
    // Only the first atualizar_estoque request is delayed (times = 1), by 400 ms, so the answers
    // for the later listings come back before it.
    sandbox::Fault lento;
    lento.path = "/norvikmp/index.php/produto/atualizar_estoque";
    lento.times = 1;
    lento.latencyMs = 400;
    sb->fault(lento);
    // The stored status says NORMAL: the refusal comes from Shopee.
    ASSERT_TRUE(motor().AtualizarEstoque(1, 1, "", ""));
    EXPECT_EQ(motor().FalhasEnvio(), 1);
    std::vector<std::string> ordem;
    for (const auto& l : sink.linhas)
        if (l.rfind("Atualizar Estoque - Produto: ", 0) == 0 || l.rfind("Resposta   : ", 0) == 0)
            ordem.push_back(l.substr(0, 13) == "Resposta   : " ? "resposta" : l.substr(29));
    // Only the refused 880002 prints a response, and it appears right after its own header, even
    // though 880001's answer arrived last.
    EXPECT_EQ(ordem, (std::vector<std::string>{"880001", "880002", "resposta", "880003", "880004"}));
    // Six variations arrive: two each for 880001, 880003 and 880004.
    EXPECT_EQ(recebido()["shopee"].size(), 6u);
}

TEST_F(AtualizarEstoque, AServiceThatCannotBeReachedIsToldForEachListingAndCounted)
{
    // Two attempts per request with no initial wait, so the dropped connections fail quickly.
    platform::IniFile imp(inst.pasta / "Implantacao.ini");
    imp.writeString("REPETICAO", "TENTATIVAS", "2");
    imp.writeString("REPETICAO", "ESPERA_INICIAL_MS", "0");
    imp.save();
    // The data module reads the deployment settings when it opens.
    dm = std::make_unique<db::TdmPrinc>(inst.instalacao(), sink);
    sandbox::Fault queda;
    queda.path = "/norvikmp/index.php/produto/atualizar_estoque";
    queda.kind = sandbox::FaultKind::Drop;
    sb->fault(queda);
    ASSERT_TRUE(motor().AtualizarEstoque(1, 0, "", ""));
    // Mercado Livre uses its own path (/ml/items), so the drop does not reach it and both of its
    // variations still arrive.
    EXPECT_EQ(motor().FalhasEnvio(), 3) << "Shopee, Shein and TikTok";
    // Three listings tried twice each gives at least 6 requests; the count can be higher because
    // of the client's own reconnects.
    EXPECT_GE(pedidosPara("produto/atualizar_estoque"), 6u) << "each tried twice (a dropped connection may be opened again by the client itself)";
    EXPECT_EQ(recebido()["mercadolivre"].size(), 2u);
    EXPECT_EQ(std::count_if(sink.linhas.begin(), sink.linhas.end(),
                            [](const std::string& l) { return l.rfind("Erro       : ", 0) == 0; }),
              3);
}

// A quantity no marketplace takes (a typing error in the ERP) fails the
// listings of its item, each with a sentence, and the run goes on; before,
// the log's insert ended the whole run and nothing was sent.
TEST_F(AtualizarEstoque, AQuantityAboveTheMarketplacesMaximumFailsOnlyItsListings)
{
    // Row 501 is size 38, that is, item 9038 in branch 1.
    att().executeImmediate("update PROD_ESTOQUE set QTDE_ES = 99999999 where CODIGO_ES = 501");
    ASSERT_TRUE(motor().AtualizarEstoque(1, 0, "", ""));
    // Each of the four marketplaces that take stock has one listing holding item 9038. The whole
    // listing fails, its size 39 included, which is why nothing is received at all.
    EXPECT_EQ(motor().FalhasEnvio(), 4) << "the listing of the item on each of the four marketplaces";
    EXPECT_TRUE(recebido().empty());
    EXPECT_EQ(std::count_if(sink.linhas.begin(), sink.linhas.end(),
                            [](const std::string& l) {
                                return l.find("passa do máximo que o marketplace aceita (999999)") != std::string::npos;
                            }),
              4);
    // No log item rows are written for any profile.
    EXPECT_EQ(contar(att(), "select count(*) from LOG_ATUALIZ_ESTOQUE_MP_ITENS"), 0);
}

TEST_F(AtualizarEstoque, ARefusedQuantityIsToldAndCountedOnEveryMarketplace)
{
    struct Caso {
        int perfil;
        const char* caminho;
        int status;
        std::string corpo;
    };
    // Profile 1 is tried twice (an explicit refusal and an empty object), then Shein's "msg" body,
    // a TikTok body that is not JSON, and a 400 from Mercado Livre on its own item path.
    const Caso casos[] = {
        {1, "/norvikmp/index.php/produto/atualizar_estoque", 200, R"({"message":"Estoque recusado."})"},
        // Accepted without the item it set: nothing says the stock was set.
        {1, "/norvikmp/index.php/produto/atualizar_estoque", 200, "{}"},
        {2, "/norvikmp/index.php/produto/atualizar_estoque", 200, R"({"msg":"Quantidade inválida."})"},
        {3, "/norvikmp/index.php/produto/atualizar_estoque", 200, "não é JSON"},
        {4, "/ml/items/MLB1", 400, R"({"message":"invalid available_quantity"})"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.perfil);
        sb->clearFaults();
        sandbox::Fault f;
        f.path = c.caminho;
        // A 200 with another body goes as the "not JSON" fault, whose body is given.
        if (c.status == 200)
            f.kind = sandbox::FaultKind::NonJson;
        else
            f.status = c.status;
        f.body = c.corpo;
        sb->fault(f);
        // The lines are cleared on each pass so temLinha sees only this run's response. A failure
        // count of 1 on every pass shows the count covers a single run.
        sink.linhas.clear();
        ASSERT_TRUE(motor().AtualizarEstoque(1, c.perfil, "", ""));
        EXPECT_EQ(motor().FalhasEnvio(), 1);
        EXPECT_TRUE(temLinha("Resposta   : " + c.corpo));
    }
}

// A re-send reads the stock of its listings through the indexes, in every
// stock mode, and so do a publish's quantity and listing rows: a catalogue
// of thousands of products must not make each listing read the whole stock
// table, nor thousands of listings each look-up read them all.
TEST_F(AtualizarEstoque, EveryStatementOfTheReSendReadsTheGrowingTablesThroughAnIndex)
{
    std::set<std::string> comandos;
    // Every SQL text executed is collected into a set; repeats of the same statement fold into one
    // entry.
    att().observarComandos([&](const std::string& sql) { comandos.insert(sql); });
    auto parametro = [&](db::Transaction& tr, const char* grupo, const char* nome, const char* valor) {
        db::Statement q(att(),
                        "update or insert into PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) values (:G, :P, :V) "
                        "matching (GRUPO_PA, PARAM_PA)",
                        &tr);
        q.bind("G", std::string(grupo)).bind("P", std::string(nome)).bind("V", std::string(valor)).execute(tr);
    };
    // The re-send runs once under each value of PROD_ESTOQUE_MOV, and that setting is committed so
    // the engine sees it.
    for (const char* movimento : {"N", "S"}) {
        SCOPED_TRACE(movimento);
        {
            db::Transaction tr(att());
            parametro(tr, "PROD_ESTOQUE", "PROD_ESTOQUE_MOV", movimento);
            tr.commit();
        }
        ASSERT_TRUE(motor().AtualizarEstoque(1, 0, "", ""));
        // The quantity of one item outside a run (a publish), and without
        // unified stock, where reservations and branches count.
        for (const char* unificado : {"S", "N"}) {
            db::Transaction tr(att());
            parametro(tr, "NORVIK_MP", "ESTOQUE_UNIFICADO", unificado);
            // The stock sync is used directly inside a transaction that is rolled back, which also
            // undoes the ESTOQUE_UNIFICADO change made in it.
            catalogue::TSincEstoque sinc(*dm, tr, 1);
            EXPECT_GE(sinc.QtdeEstoqueUnificado(tr, 9038, "880001", 1), 0);
            sinc.Preparar(tr, {9038, 9039});
            tr.rollback();
        }
    }
    // The listing rows a publish reads and writes.
    catalogue::TListagens listagens(*dm);
    EXPECT_EQ(listagens.StatusListagem(1, "880001"), "NORMAL");
    EXPECT_EQ(listagens.ProdutoDaVariacao(1, "7001")->Produto, "P100");
    EXPECT_FALSE(listagens.AtualizarStatusListagem(1, "880001", "NORMAL"));
    att().observarComandos({});
    // These are the tables that grow with the catalogue; each message FalhasDePlano returns for
    // the collected statements becomes a failure of this test.
    const std::set<std::string> crescem = {
        "PROD_ESTOQUE", "PROD_ESTOQUE_MOV", "PROD_ITEM_ESTOQUE", "PRODUTO",  "PADRONIZ_PRODUTO", "PEDVENDA",
        "ITENSPV",      "ITENSPVGRADE",     "E_PRODUTOS",        "E_PRODUTOS_VARIACOES", "LOG_ATUALIZ_ESTOQUE_MP",
        "LOG_ATUALIZ_ESTOQUE_MP_ITENS", "LOG"};
    for (const std::string& falha : test::FalhasDePlano(att(), comandos, crescem)) ADD_FAILURE() << falha;
    bool quantidade = false;
    // At least one collected statement must read the stock of several items by a list of item ids.
    for (const std::string& sql : comandos) quantidade = quantidade || sql.find("IE.ID_PI IN (") != std::string::npos;
    EXPECT_TRUE(quantidade);
}

}  // namespace
