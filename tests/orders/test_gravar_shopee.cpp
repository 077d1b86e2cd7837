// Writing Shopee orders into a real ERP database from the stand-in services:
// the sales order as the ERP reads it, stock from reservations and free
// stock, the states a staged order ends in, and that a failing order leaves
// nothing behind.

#include "Sandbox.h"
#include "catalogue/core/Estoque.h"
#include "engine/Integracao.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"
#include "support/PlanoConsultas.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::ItemShopee;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;

using nmp::test::consultar;
using nmp::test::contar;

namespace {

constexpr long long kCriado = 1765000000;  // 2025-12-06 05:46:40 UTC



ItemShopee item(const std::string& tamanho, int qtde, double preco, double original = 0)
{
    ItemShopee i;
    i.itemId = "880001";
    i.itemSku = "P100";
    i.modelId = "";
    i.modelSku = "P100-001-" + tamanho;
    i.qtde = qtde;
    i.preco = preco;
    i.precoOriginal = original;
    return i;
}

struct GravarShopee : ::testing::Test, AmbienteServicos {
    db::Attachment& att = dm->fdConKVR();

    GravarShopee()
    {
        // Seeds the smallest catalogue the writing needs. It adds state SP and one city, and
        // representative 1, whose 2.5 is the commission the first test expects on the header. It
        // adds product P100 colour 001, grid '01', sizes 38 to 40, with stock item rows for sizes
        // 38 and 39 only, and 50 units each of sizes 38 and 39 in branch 1 under stock codes 501
        // and 502.
        for (const char* sql : {
                 "insert into UFS (UF_UF, DESC_UF, COD_UF_IBGE_UF) values ('SP', 'SAO PAULO', 35)",
                 "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('3550308', 'SAO PAULO', 35)",
                 "insert into REPRESENTANTE (COD_RE, NOME_RE, TXCFAT_RE, TXCREC_RE) values (1, 'E-COMMERCE', 2.5, 1.5)",
                 "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR) "
                 "values ('P100', 'TENIS CORRIDA', '001', '01', '38', '40')",
                 "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('P100', '001', 'PRETO')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9038, 'P100-001-38', 'P100', '001', '38', 'A')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9039, 'P100-001-39', 'P100', '001', '39', 'A')",
                 "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
                 "QTDE_ES) values (501, 'P100', '001', '001', 1, '38', '**', 50)",
                 "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
                 "QTDE_ES) values (502, 'P100', '001', '001', 1, '39', '**', 50)",
             })
            att.executeImmediate(sql);
    }

    /// Stages the orders and serves their details and settlements.
    void preparar(const std::vector<std::pair<Json, Json>>& pedidos)
    {
        // Each order is first staged with IncluirEPedido under the Shopee integration and profile,
        // keyed by its order_sn. The sandbox is then given the details and settlements to serve. A
        // null settlement is skipped, so the service has none for that order.
        auto& ped = motor().Pedidos();
        Json detalhes = Json::array(), pagamentos = Json::array();
        for (const auto& [d, p] : pedidos) {
            orders::TEPedido e;
            e.Integracao = kShopee;
            e.Perfil = AmbienteServicos::kShopee;
            e.Numero = d["order_sn"].get<std::string>();
            ASSERT_TRUE(ped.IncluirEPedido(e));
            detalhes.push_back(d);
            if (!p.is_null()) pagamentos.push_back(p);
        }
        sb->setCollection("detalhes_shopee", detalhes);
        sb->setCollection("pagamentos_shopee", pagamentos);
    }

    // Detail and settlement come from the same items and values, so they agree. Tests edit either
    // half afterwards to make them disagree on purpose.
    static std::pair<Json, Json> pedido(const std::string& sn, const std::vector<ItemShopee>& itens,
                                        const sandbox::ValoresShopee& v = {})
    {
        return {sandbox::detalheShopee(sn, kCriado, itens, v), sandbox::pagamentoShopee(sn, itens, v)};
    }

    // The engine is built once per fixture and kept. Repeated gravar calls then share one engine
    // and its Pedidos datasets, which the 250-order test inspects after the run.
    TIntegracao& motor()
    {
        if (!motor_) {
            motor_ = std::make_unique<TIntegracao>(*dm);
            motor_->SetPerfilIntegracao(AmbienteServicos::kShopee);
        }
        return *motor_;
    }

    /// Runs the writing phase and returns each order's outcome.
    std::map<std::string, std::string> gravar()
    {
        // Outcomes are read back from PedidosGravacao, keyed by NUM_PEDIDO_PE. Only orders the run
        // actually took appear, so the map's size counts the orders processed; a rerun that finds
        // one pending order gives size 1.
        motor().GravarPedidosECommerce();
        std::map<std::string, std::string> r;
        const auto& ds = motor().Pedidos().PedidosGravacao;
        for (int i = 0; i < ds.rowCount(); ++i)
            r[ds.value(i, "NUM_PEDIDO_PE").asString()] = ds.value(i, "RESULTADO").asString();
        return r;
    }

    // Returns what the run left in NUM_PEDVENDA_PE: an EC number for a written or linked order, a
    // marker such as CANCELADO, SKUINV or FULL for an order closed without one, or an empty string
    // for an order still pending. at(0) throws if the order was never staged.
    std::string numPedVenda(const std::string& sn)
    {
        return consultar(att, "select NUM_PEDVENDA_PE from E_PEDIDOS where NUM_PEDIDO_PE = :N", {{"N", sn}})
            .at(0)[0]
            .asString();
    }

    std::unique_ptr<TIntegracao> motor_;
};

TEST_F(GravarShopee, WritesTheSalesOrderTakingReservedStockFirst)
{
    // A reservation of 3 of size 38 on the profile, and an order of 5.
    {
        // The reservation is committed in its own transaction before the run, so the run meets it
        // as existing reserved stock of the profile under stock code 501.
        db::Transaction tr(att);
        catalogue::TItemPedvenda r{"P100", "001", 3, "01", "001", "38", 501};
        catalogue::TEstoque(*dm).CriarPedidoReserva(tr, AmbienteServicos::kShopee, {r});
        tr.commit();
    }
    sandbox::ValoresShopee v;
    v.cupomVendedor = 10;
    // The order has 5 units of size 38 at 90 (list price 100) and 1 unit of size 39 at 120. With
    // the seller voucher of 10, the header discount is 10 + 5 × (100 − 90) = 60.
    preparar({pedido("SN1", {item("38", 5, 90, 100), item("39", 1, 120)}, v)});

    auto r = gravar();
    ASSERT_EQ(r["SN1"], "Pedido importado com sucesso.");
    const std::string pv = numPedVenda("SN1");
    // This is the first ERP order in an empty PEDVENDA, so it gets number EC000001.
    EXPECT_EQ(pv, "EC000001");

    auto cab = consultar(att, "select * from PEDVENDA where NUM_PV = :N", {{"N", pv}}).at(0);
    EXPECT_EQ(cab["NUMPEDCLI_PV"].asString(), "SN1");
    EXPECT_EQ(cab["USUARIO_INC_PV"].asString(), "SHOPEE");
    EXPECT_EQ(cab["TPFRETE_PV"].asInt(), 1);  // no freight, no default type
    EXPECT_EQ(cab["BLOQUEIO_PV"].asString(), "O");
    EXPECT_EQ(cab["IND_PRES_PV"].asString(), "2");
    EXPECT_EQ(cab["REPRES_PV"].asInt(), 1);
    EXPECT_EQ(cab["COMISSFAT_PV"].asDecimal(), db::Decimal::parse("2.5"));
    EXPECT_EQ(cab["ID_PERFIL_INTEGRACAO_PV"].asInt(), AmbienteServicos::kShopee);
    // The issue date is the order's creation time, not the time of the run.
    EXPECT_EQ(cab["EMISSAO_PV"].asTimestamp(), db::Timestamp::fromUnix(kCriado));
    // The seller's voucher plus the price reduction of 5 × 10.
    EXPECT_EQ(cab["VRDESCTO_PV"].asDecimal(), db::Decimal::parse("60"));

    auto linhas = consultar(att,
                            "select I.ITEM_IT, I.SIT_IT, I.PRECO_IT, I.PRLIQ_IT, I.TAMA_IT, I.MARCA_IT, G.TAM_IT, "
                            "G.QTPED_IT, G.CODESTOQUE_IT from ITENSPV I join ITENSPVGRADE G on G.PEDIDO_IT = I.PEDIDO_IT "
                            "and G.ITEM_IT = I.ITEM_IT where I.PEDIDO_IT = :N order by I.ITEM_IT",
                            {{"N", pv}});
    // Two marketplace items give three lines, because the 5 units of size 38 split into the 3
    // reserved units and the 2 taken from free stock.
    ASSERT_EQ(linhas.size(), 3u);
    struct Linha {
        const char* item;
        const char* sit;
        const char* tam;
        int qtde;
        const char* liquido;
    };
    const Linha esperado[] = {{"001", "R", "38", 3, "270"}, {"002", "B", "38", 2, "180"}, {"003", "B", "39", 1, "120"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(esperado[i].item);
        EXPECT_EQ(linhas[i]["ITEM_IT"].asString(), esperado[i].item);
        EXPECT_EQ(linhas[i]["SIT_IT"].asString(), esperado[i].sit);
        EXPECT_EQ(linhas[i]["TAM_IT"].asString(), esperado[i].tam);
        EXPECT_EQ(linhas[i]["QTPED_IT"].asDecimal(), db::Decimal(esperado[i].qtde));
        EXPECT_EQ(linhas[i]["PRLIQ_IT"].asDecimal(), db::Decimal::parse(esperado[i].liquido));
        EXPECT_EQ(linhas[i]["TAMA_IT"].asString(), "01");
        EXPECT_EQ(linhas[i]["MARCA_IT"].asString(), "001");
    }
    // The line keeps the list price 100. The 10 per unit taken off shows only in the header
    // discount, and the reserved line keeps the reservation's stock code.
    EXPECT_EQ(linhas[0]["PRECO_IT"].asDecimal(), db::Decimal(100));
    EXPECT_EQ(linhas[0]["CODESTOQUE_IT"].asInt(), 501);

    // The reservation was consumed, the rest left free stock as exits.
    EXPECT_EQ(contar(att, "select sum(QTPED_IT) from ITENSPVGRADE where PEDIDO_IT starting with 'EPE'"), 0);
    // Only the free-stock units leave as exits under the ERP order number: 2 of size 38 plus 1 of
    // size 39 makes 3. The reserved 3 leave through the reservation, whose quantities drop to
    // zero.
    EXPECT_EQ(contar(att, "select sum(QTDE_MV) from PROD_ESTOQUE_MOV where DOCTO_MV = :N and ENTSAI_MV = 'S'",
                     {{"N", pv}}),
              3);
    // There is one link per ERP line back to the staged item it came from.
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS_ITENSPV where PEDIDO_II = :N", {{"N", pv}}), 3);
    // The customer is created from the detail's buyer data. Its state SP has to exist in UFS,
    // which is why the fixture seeds it.
    auto cli = consultar(att, "select C.NOME_CL, C.CGC_CL, C.UF_CL, E.COD_CLI_PE from E_PEDIDOS E join CLIENTE C "
                              "on C.COD_CL = E.COD_CLI_PE where E.NUM_PEDIDO_PE = 'SN1'");
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(cli[0]["CGC_CL"].asString(), "28471936500");
    EXPECT_EQ(cli[0]["UF_CL"].asString(), "SP");
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_INFO_PAGAMENTO"), 1);
    EXPECT_EQ(contar(att, "select count(*) from LOG where ARQUIVO_LG = 'ITENSPVGRADE'"), 9);
}

TEST_F(GravarShopee, AFailingItemLeavesNothingOfItsOrder)
{
    // The customer exists: its address must not change either.
    att.executeImmediate("insert into CLIENTE (COD_CL, NOME_CL, CGC_CL, RUA_CL) values (7, 'CARLA', '28471936500', "
                         "'RUA ANTIGA')");
    // The structured binding holds a copy of the pair, so editing pagamento changes only what
    // preparar receives.
    auto [detalhe, pagamento] = pedido("SN2", {item("38", 1, 90), item("39", 1, 90)});
    // The settlement names a second item that no stock item matches.
    pagamento["order_income"]["items"][1]["model_sku"] = "NAO-EXISTE";
    preparar({{detalhe, pagamento}});

    auto r = gravar();
    // The customer update, header, lines, stock exits, links and log rows all fail together, which
    // the checks below confirm one table at a time.
    EXPECT_EQ(r["SN2"], "Erro ao importar o pedido. Item com SKU inválido.");
    EXPECT_EQ(numPedVenda("SN2"), "SKUINV");
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 0);
    EXPECT_EQ(contar(att, "select count(*) from ITENSPV"), 0);
    EXPECT_EQ(contar(att, "select count(*) from PROD_ESTOQUE_MOV"), 0);
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS_ITENSPV"), 0);
    EXPECT_EQ(consultar(att, "select RUA_CL from CLIENTE where COD_CL = 7").at(0)[0].asString(), "RUA ANTIGA");
    EXPECT_EQ(contar(att, "select count(*) from LOG where ARQUIVO_LG in ('PEDVENDA', 'ITENSPV', 'CLIENTE')"), 0);
}

TEST_F(GravarShopee, EndStatesOfTheStagedOrders)
{
    // Freight on the order turns the freight type into 2, where the first test's order without
    // freight got 1.
    sandbox::ValoresShopee comFrete;
    comFrete.frete = 15;
    auto pago = pedido("PAGO", {item("39", 1, 50)}, comFrete);
    auto semPagamento = pedido("SEMPAG", {item("39", 1, 50)});
    // An unpaid order is reported but given no marker, so it stays pending.
    semPagamento.first["order_status"] = "UNPAID";
    auto full = pedido("FULL", {item("39", 1, 50)});
    // A fulfilled_by_shopee order is closed with the marker FULL and no ERP order.
    full.first["fulfillment_flag"] = "fulfilled_by_shopee";
    auto cancelado = pedido("CANC", {item("39", 1, 50)});
    // A cancelled order is marked CANCELADO and keeps the buyer's reason in
    // MOTIVO_CANCELAMENTO_PE.
    cancelado.first["order_status"] = "CANCELLED";
    cancelado.first["cancel_reason"] = "BUYER_REQUEST";
    auto invalido = pedido("SKUINV", {item("39", 1, 50)});
    // Here the invalid SKU is in the detail rather than the settlement, and it gives the same
    // SKUINV outcome as the previous test.
    invalido.first["item_list"][0]["model_sku"] = "NAO-EXISTE";
    auto mascarado = pedido("MASC", {item("39", 1, 50)});
    // With the CPF masked, the customer's document becomes "SH" followed by buyer_user_id, giving
    // SH424242. An address with no number gets "*" as its number.
    mascarado.first["buyer_cpf_id"] = "***.***.***-12";
    mascarado.first["buyer_user_id"] = 424242;
    mascarado.first["recipient_address"]["full_address"] = "Rua das Flores";
    preparar({pago, semPagamento, full, cancelado, invalido, mascarado});
    // A staged order the service no longer knows, among known ones.
    {
        orders::TEPedido e;
        e.Integracao = kShopee;
        e.Perfil = AmbienteServicos::kShopee;
        e.Numero = "SUMIU";
        // Staged directly without a detail, so the service answers that the order is not found.
        // The run then closes it as CANCELADO.
        ASSERT_TRUE(motor().Pedidos().IncluirEPedido(e));
    }

    auto r = gravar();
    EXPECT_EQ(r["PAGO"], "Pedido importado com sucesso.");
    EXPECT_EQ(r["SEMPAG"], "Pedido sem pagamento.");
    EXPECT_EQ(r["FULL"], "Pedido 'Fulfilled by Shopee'.");
    EXPECT_EQ(r["CANC"], "Pedido cancelado.");
    EXPECT_EQ(r["SKUINV"], "Erro ao importar o pedido. Item com SKU inválido.");
    EXPECT_EQ(r["MASC"], "Pedido importado com sucesso.");
    EXPECT_NE(r["SUMIU"].find("the order is not found"), std::string::npos) << r["SUMIU"];

    EXPECT_EQ(numPedVenda("SEMPAG"), "");
    EXPECT_EQ(numPedVenda("FULL"), "FULL");
    EXPECT_EQ(numPedVenda("CANC"), "CANCELADO");
    EXPECT_EQ(numPedVenda("SKUINV"), "SKUINV");
    EXPECT_EQ(numPedVenda("SUMIU"), "CANCELADO");
    EXPECT_EQ(consultar(att, "select TPFRETE_PV from PEDVENDA where NUMPEDCLI_PV = 'PAGO'").at(0)[0].asInt(), 2);
    auto masc = consultar(att, "select C.CGC_CL, C.RUA_CL, C.ENDER_NUMERO_CL from PEDVENDA P join CLIENTE C on "
                               "C.COD_CL = P.CODCLI_PV where P.NUMPEDCLI_PV = 'MASC'");
    ASSERT_EQ(masc.size(), 1u);
    EXPECT_EQ(masc[0]["CGC_CL"].asString(), "SH424242");
    EXPECT_EQ(masc[0]["ENDER_NUMERO_CL"].asString(), "*");
    // Only PAGO and MASC become ERP orders. Every other order ends with a marker or stays pending.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 2);
    EXPECT_EQ(consultar(att, "select MOTIVO_CANCELAMENTO_PE from E_PEDIDOS where NUM_PEDIDO_PE = 'CANC'")
                  .at(0)[0]
                  .asString(),
              "BUYER_REQUEST");

    // Only the unpaid order is taken again, and stays pending.
    sb->clearRequests();
    // Orders with a marker or an ERP number are not taken again. Only SEMPAG, still empty, is
    // retaken, and it comes back with the same outcome.
    r = gravar();
    EXPECT_EQ(r.size(), 1u);
    EXPECT_EQ(r["SEMPAG"], "Pedido sem pagamento.");
}

TEST_F(GravarShopee, DetailsFiftyAtATimeAndEachOrderWrittenOnceAcrossStretches)
{
    // More orders than one stretch of the run takes: the second stretch reads
    // its rows only when it comes to them.
    constexpr int kPedidos = 250;
    std::vector<std::pair<Json, Json>> pedidos;
    // The offset 1000 keeps every number four digits long, so string order matches creation order;
    // LOTE1009 sorts before LOTE1010, where LOTE9 would sort after LOTE10.
    for (int i = 0; i < kPedidos; ++i) pedidos.push_back(pedido("LOTE" + std::to_string(1000 + i), {item("39", 1, 10)}));
    preparar(pedidos);
    // An order already in the ERP with the same marketplace number is linked.
    att.executeImmediate("insert into PEDVENDA (NUM_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV) values "
                         "('EC999999', 'LOTE1005', 1)");

    auto r = gravar();
    std::vector<std::size_t> tamanhos;
    for (const auto& req : sb->requests())
        if (req.path.find("pedido/detalhe") != std::string::npos) {
            Json corpo = Json::parse(req.body);
            std::string lista = corpo["orderList"].get<std::string>();
            // The chunk size is the number of commas in orderList plus one.
            tamanhos.push_back(std::size_t(std::count(lista.begin(), lista.end(), ',')) + 1);
        }
    // The chunks are asked together: they may arrive in any order.
    std::sort(tamanhos.rbegin(), tamanhos.rend());
    // 250 orders in chunks of 50 gives five full chunks.
    EXPECT_EQ(tamanhos, (std::vector<std::size_t>{50, 50, 50, 50, 50}));
    // Settlements are asked one request per order, unlike details.
    EXPECT_EQ(pedidosPara("pagamento/detalhe"), std::size_t(kPedidos));
    EXPECT_EQ(r["LOTE1005"], "Pedido já importado. Vinculado ao Pedido: EC999999");
    EXPECT_EQ(numPedVenda("LOTE1005"), "EC999999");
    int sucesso = 0;
    for (const auto& [n, t] : r) sucesso += t == "Pedido importado com sucesso.";
    // The linked order counts as an outcome but not as a success, so 250 outcomes hold 249
    // successes.
    EXPECT_EQ(sucesso, kPedidos - 1);
    EXPECT_EQ(r.size(), std::size_t(kPedidos));
    // The 249 new ERP orders plus the pre-existing EC999999 make 250 in PEDVENDA.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), kPedidos);
    // The run held whole rows of the last stretch only; the list keeps each
    // order's ERP order with its outcome.
    const auto& ped = motor().Pedidos();
    // This ties what fdQryEPed still holds after the run to kPedidosPorEtapa, so changing that
    // constant changes this expectation.
    EXPECT_EQ(ped.fdQryEPed.rowCount(), kPedidos - int(orders::TGravacaoPedidos::kPedidosPorEtapa));
    for (int i = 0; i < ped.PedidosGravacao.rowCount(); ++i)
        EXPECT_EQ(ped.PedidosGravacao.value(i, "NUM_PEDVENDA_PE").asString(),
                  numPedVenda(ped.PedidosGravacao.value(i, "NUM_PEDIDO_PE").asString()));
    // No marketplace number appears on two ERP orders, so LOTE1005 was linked and not written a
    // second time.
    EXPECT_EQ(contar(att, "select count(*) from (select NUMPEDCLI_PV from PEDVENDA group by 1 having count(*) > 1)"), 0);
    // The results keep the list's order even though settlements came in parallel.
    auto ligados = consultar(att, "select E.NUM_PEDIDO_PE, E.NUM_PEDVENDA_PE from E_PEDIDOS E where "
                                  "E.NUM_PEDVENDA_PE starting with 'EC0' order by E.NUM_PEDVENDA_PE");
    for (std::size_t i = 1; i < ligados.size(); ++i)
        EXPECT_LT(ligados[i - 1][0].asString(), ligados[i][0].asString());
}

// A settlement is a reading like any other: a passing failure is asked
// again under the retry policy; one that outlasts it fails its order, which
// the next run writes.
TEST_F(GravarShopee, ASettlementIsAskedAgainAndAFailedOneKeepsTheOrderForTheNextRun)
{
    preparar({pedido("PG1", {item("39", 1, 10)}), pedido("PG2", {item("39", 1, 10)})});
    sandbox::Fault passageira;
    passageira.path = "/norvikmp/index.php/pagamento/detalhe";
    passageira.status = 503;
    passageira.times = 2;
    sb->fault(passageira);
    // The second fault copies the path. It adds one 429 asking to retry after 1, on top of the two
    // 503s.
    sandbox::Fault limite = passageira;
    limite.status = 429;
    limite.retryAfter = 1;
    limite.times = 1;
    sb->fault(limite);
    auto r = gravar();
    ASSERT_EQ(r.size(), 2u);
    for (const auto& [n, t] : r) EXPECT_EQ(t, "Pedido importado com sucesso.") << n;
    // The two orders take 5 settlement requests: 2 + 1 passing failures, then one success for each
    // order.
    EXPECT_EQ(pedidosPara("pagamento/detalhe"), 5u) << "three passing failures, then each order's settlement";

    // PG1 and PG2 are already written, so this run takes only PG3.
    preparar({pedido("PG3", {item("39", 1, 10)})});
    // An error status with a JSON body that is not a settlement, every time.
    sandbox::Fault f;
    f.path = "/norvikmp/index.php/pagamento/detalhe";
    f.status = 500;
    f.body = std::string(R"({"error":"internal"})");
    sb->fault(f);
    r = gravar();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r["PG3"], "Erro ao importar o pedido. Não foi possível buscar os dados do pagamento.");
    // The failed order gets no marker, so the next run takes it again once the faults are cleared.
    EXPECT_EQ(numPedVenda("PG3"), "");
    sb->clearFaults();
    r = gravar();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r.begin()->second, "Pedido importado com sucesso.");
    // The three PG orders each became one ERP order: two in the first run, one in the last.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 3);
}

TEST_F(GravarShopee, AnOrderIsWrittenOnlyWhenItsSettlementIsWhole)
{
    // Each order's settlement is broken in one way; none of them may become
    // an ERP order (no zero-line orders, no quantity or price read as
    // something else), each says why, and once the marketplace answers
    // right the next run writes each of them once.
    struct Caso {
        const char* sn;
        std::function<void(Json& renda)> quebrar;
        // Expected outcomes starting with "Erro" must match exactly. Any other value is a fragment
        // that must appear inside one of the two prefixed messages below.
        const char* resultado;  // start of the outcome
    };
    const std::string itemInvalido = "Erro ao importar o pedido. O item P100-001-39 ";
    const std::string valorInvalido = "Ocorreu um erro ao buscar os dados do pedido. Pagamento com valor inválido em ";
    const std::vector<Caso> casos = {
        {"SEM-ITENS-NULL", [](Json& r) { r["items"] = nullptr; }, "Erro ao importar o pedido. O pedido não tem itens."},
        {"SEM-ITENS-OBJ", [](Json& r) { r["items"] = Json::object(); }, "Erro ao importar o pedido. O pedido não tem itens."},
        {"SEM-ITENS-VAZIO", [](Json& r) { r["items"] = Json::array(); }, "Erro ao importar o pedido. O pedido não tem itens."},
        {"SEM-RENDA", [](Json& r) { r = Json::object(); }, "Erro ao importar o pedido. O pedido não tem itens."},
        {"QTDE-NEGATIVA", [](Json& r) { r["items"][0]["quantity_purchased"] = -2; }, "quantidade inválida: -2"},
        {"QTDE-FRACAO", [](Json& r) { r["items"][0]["quantity_purchased"] = 1.5; }, "quantidade inválida: 1.5"},
        {"QTDE-TEXTO", [](Json& r) { r["items"][0]["quantity_purchased"] = "um"; }, "\"quantity_purchased\""},
        {"PRECO-NULO", [](Json& r) { r["items"][0]["discounted_price"] = nullptr; }, "\"discounted_price\""},
        {"PRECO-TEXTO", [](Json& r) { r["items"][0]["discounted_price"] = "abc"; }, "\"discounted_price\""},
        {"PRECO-NEGATIVO", [](Json& r) { r["items"][0]["discounted_price"] = -500; }, "preço inválido: -500"},
    };
    std::vector<std::pair<Json, Json>> pedidos, corretos;
    for (const Caso& c : casos) {
        auto p = pedido(c.sn, {item("39", 1, 10)});
        // The intact pair is copied before quebrar edits the settlement, so corretos can later
        // replace the broken settlements.
        corretos.push_back(p);
        // Only order_income is broken. SEM-RENDA empties it entirely and gets the same "no items"
        // outcome as a null, object or empty item list.
        c.quebrar(p.second["order_income"]);
        pedidos.push_back(p);
    }
    preparar(pedidos);
    auto r = gravar();
    ASSERT_EQ(r.size(), casos.size());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sn);
        const std::string& t = r[c.sn];
        const std::string esperado = c.resultado;
        // This checks whether the expected outcome is a full message by seeing if it starts with
        // "Erro".
        const bool prefixo = esperado.rfind("Erro", 0) == 0;
        if (prefixo)
            EXPECT_EQ(t, esperado);
        else
            EXPECT_TRUE(t.find(esperado) != std::string::npos &&
                        (t.rfind(itemInvalido, 0) == 0 || t.rfind(valorInvalido, 0) == 0))
                << t;
        // A failed order gets no marker, so each one stays pending for the next run.
        EXPECT_EQ(numPedVenda(c.sn), "") << "the order stays pending";
    }
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 0);

    Json pagamentos = Json::array();
    for (const auto& p : corretos) pagamentos.push_back(p.second);
    // Only the settlements are swapped. The staged orders and details stay as the first run left
    // them.
    sb->setCollection("pagamentos_shopee", pagamentos);
    r = gravar();
    for (const auto& [n, t] : r) EXPECT_EQ(t, "Pedido importado com sucesso.") << n;
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), std::int64_t(casos.size()));
    // Each ERP order must hold exactly 1 unit. "is distinct from 1" also catches a null sum, which
    // is what an order with no grid lines gives.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA P where (select sum(G.QTPED_IT) from ITENSPVGRADE G "
                          "where G.PEDIDO_IT = P.NUM_PV) is distinct from 1"),
              0);
}

TEST_F(GravarShopee, LinksToStagedItemsSurviveTheOrdersNextRefresh)
{
    // The first settlement brings a third item with a quantity that keeps
    // the order pending; something links the first staged item meanwhile
    // (a reservation, an ERP line of another tool). Once the settlement is
    // right the order is refreshed and written: its items stay the rows
    // they were, the link still finds its item, the third item goes.
    const std::vector<ItemShopee> itens = {item("38", 1, 10), item("39", 2, 15)};
    std::vector<ItemShopee> comTerceiro = itens;
    // The third item's quantity −2 fails the settlement. The detail has only two items, so this
    // item exists only in the settlement.
    comTerceiro.push_back(item("40", -2, 5));
    preparar({{sandbox::detalheShopee("VINC1", kCriado, itens), sandbox::pagamentoShopee("VINC1", comTerceiro)}});
    auto r = gravar();
    ASSERT_EQ(r["VINC1"].rfind("Erro ao importar o pedido. O item P100-001-40 tem quantidade inválida: -2", 0), 0u)
        << r["VINC1"];
    const std::string sqlItens = "select I.ID_PI, I.SKU_PI, I.QTDE_PI from E_PEDIDOS_ITENS I join E_PEDIDOS E on "
                                 "E.ID_PE = I.ID_PEDIDOS_PI where E.NUM_PEDIDO_PE = 'VINC1' order by I.ID_PI";
    const auto antes = consultar(att, sqlItens);
    // The failed run still staged all three settlement items as rows of E_PEDIDOS_ITENS.
    ASSERT_EQ(antes.size(), 3u);
    // This is a link from outside the import pointing at the first staged item, under an ERP order
    // the run does not know.
    att.executeImmediate("insert into E_PEDIDOS_ITENS_ITENSPV (ID_E_PEDIDOS_ITENS_II, PEDIDO_II, ITEM_II) values (" +
                         std::to_string(antes[0]["ID_PI"].asInt()) + ", 'EXTERNO', '001')");

    sb->setCollection("pagamentos_shopee", Json::array({sandbox::pagamentoShopee("VINC1", itens)}));
    r = gravar();
    ASSERT_EQ(r["VINC1"], "Pedido importado com sucesso.");
    const auto depois = consultar(att, sqlItens);
    // The refresh keeps the two items with their original IDs and SKUs, in the same order, and
    // drops the third. Deleting and re-inserting them would break the outside link.
    ASSERT_EQ(depois.size(), 2u);
    for (std::size_t i = 0; i < depois.size(); ++i) {
        EXPECT_EQ(depois[i]["ID_PI"].asInt(), antes[i]["ID_PI"].asInt());
        EXPECT_EQ(depois[i]["SKU_PI"].asString(), antes[i]["SKU_PI"].asString());
    }
    // The second item's quantity 2 is read from the corrected settlement.
    EXPECT_EQ(depois[1]["QTDE_PI"].asDecimal(), db::Decimal(2));
    // Every link, the outside one and those of the new ERP order's lines,
    // points at an existing staged item.
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS_ITENSPV L where not exists (select 1 from "
                          "E_PEDIDOS_ITENS I where I.ID_PI = L.ID_E_PEDIDOS_ITENS_II)"),
              0);
    // The new ERP order's links reach both remaining staged items.
    EXPECT_EQ(contar(att, "select count(distinct ID_E_PEDIDOS_ITENS_II) from E_PEDIDOS_ITENS_ITENSPV where PEDIDO_II = :P",
                     {{"P", numPedVenda("VINC1")}}),
              2);
}

}  // namespace

// Every statement of an import finds its rows through an index on the tables
// that grow with each order: one full scan there makes every order slower
// than the one before, and an installation that has imported for a year slow
// for good.
TEST_F(GravarShopee, EveryStatementOfTheImportReadsTheGrowingTablesThroughAnIndex)
{
    std::set<std::string> comandos;
    // Every SQL text the connection runs is collected. The set keeps each distinct statement once,
    // however many orders run it.
    att.observarComandos([&](const std::string& sql) { comandos.insert(sql); });

    // A window of orders to download: a new buyer, a returning one, an order
    // already in the ERP, units taken from a reservation.
    const long long agora = std::time(nullptr);
    {
        db::Transaction tr(att);
        // Setting the profile's last order change to two days ago (2 × 86400 seconds) puts orders
        // updated an hour ago inside the download window.
        db::Statement q(att, "update E_PERFIL_INTEGRACAO set DTALTER_PEDVENDA_PI = :D where ID_PI = :P", &tr);
        q.bind("D", db::Timestamp::fromUnix(agora - 2 * 86400)).bind("P", AmbienteServicos::kShopee).execute(tr);
        tr.commit();
    }
    std::vector<std::pair<Json, Json>> pedidos = {pedido("PLN1", {item("39", 2, 10)}), pedido("PLN2", {item("38", 1, 10)}),
                                                  pedido("PLN3", {item("39", 1, 10)}), pedido("PLN4", {item("38", 1, 10)})};
    // Only PLN3 has its own CPF; the other orders share the sandbox's default buyer, so the import
    // meets both a new customer and a known one.
    pedidos[2].first["buyer_cpf_id"] = "52998224725";
    Json lista = Json::array(), detalhes = Json::array(), pagamentos = Json::array();
    for (const auto& [d, p] : pedidos) {
        // The list only names each order and its update time. The download reads details and
        // settlements from the other two collections.
        lista.push_back(Json{{"order_sn", d["order_sn"]}, {"update_time", agora - 3600}});
        detalhes.push_back(d);
        pagamentos.push_back(p);
    }
    sb->setCollection("pedidos_shopee", lista);
    sb->setCollection("detalhes_shopee", detalhes);
    sb->setCollection("pagamentos_shopee", pagamentos);
    att.executeImmediate("insert into PEDVENDA (NUM_PV, NUMPEDCLI_PV, ID_PERFIL_INTEGRACAO_PV) values "
                         "('EC999999', 'PLN4', 1)");
    {
        db::Transaction tr(att);
        catalogue::TEstoque(*dm).CriarPedidoReserva(tr, AmbienteServicos::kShopee,
                                                    {catalogue::TItemPedvenda{"P100", "001", 1, "", "001", "39", 0}});
        tr.commit();
    }

    // Unlike the other tests, orders are downloaded and staged by the engine itself. That way the
    // download's statements are observed too.
    motor().BaixarPedidosECommerce();
    auto r = gravar();
    // The observer is detached before the checks, so their own queries are not counted as import
    // statements.
    att.observarComandos({});
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r["PLN1"], "Pedido importado com sucesso.");
    EXPECT_EQ(r["PLN3"], "Pedido importado com sucesso.");

    const std::set<std::string> crescem = {
        "E_PEDIDOS",      "E_PEDIDOS_ITENS", "E_PEDIDOS_INFO_PAGAMENTO", "E_PEDIDOS_ORDERS", "E_PEDIDOS_ITENS_ITENSPV",
        "PEDVENDA",       "ITENSPV",         "ITENSPVGRADE",             "CLIENTE",          "PROD_ESTOQUE",
        "PROD_ESTOQUE_MOV", "LOG",           "E_PRODUTOS",               "E_PRODUTOS_VARIACOES"};
    // Each statement that reads a growing table without an index is reported as its own failure,
    // naming the statement.
    for (const std::string& falha : test::FalhasDePlano(att, comandos, crescem)) ADD_FAILURE() << falha;
    // This guards against an observer that caught nothing, since a plan check over an empty set
    // would pass trivially.
    EXPECT_GT(comandos.size(), 20u);
}
