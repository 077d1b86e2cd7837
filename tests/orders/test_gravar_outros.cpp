// Writing Shein, TikTok Shop, Mercado Livre and SkyHub orders into a real ERP
// database from the stand-in services: what each marketplace's reader hands
// the shared pipeline (units as lines, masked buyers, packs, stock codes
// behind a prefix), and that an item no stock item matches keeps its whole
// order out of the ERP.

#include "Sandbox.h"
#include "engine/Integracao.h"
#include "orders/core/GravacaoPedidos.h"
#include "orders/core/Pedidos.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <map>

using namespace nmp;
using namespace nmp::engine;
using nmp::sandbox::ItemMarketplace;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::consultar;
using nmp::test::contar;

namespace {

// Writes staged orders of several marketplaces into a seeded ERP database and checks the staged
// rows, sales orders, customers and log entries that result. The fixture seeds two states, two
// towns, a sales representative and one product with stock items for sizes 38 and 39, the only
// SKUs an item can match. A test stages order numbers, loads the sandbox collections that answer
// each marketplace call, runs gravar and then queries the tables. motor keeps one TIntegracao per
// profile, so staging, downloading and writing within a test share its datasets. The last test
// drives TGravacaoPedidos directly with a fixed reader.
constexpr long long kCriado = 1765000000;  // 2025-12-06 05:46:40 UTC
// Recorded requests on this path are the detail calls; the batching and TikTok tests pick them out
// by it.
const std::string kDetalhe = "/norvikmp/index.php/pedido/detalhe";

struct GravarOutros : ::testing::Test, AmbienteServicos {
    // Members are initialised after the AmbienteServicos base, so dm is ready when the ERP
    // connection is taken from it.
    db::Attachment& att = dm->fdConKVR();

    GravarOutros()
    {
        // P100-001-38 and P100-001-39 are the stock-item codes that item SKUs must match. Each
        // size also has a stock row holding 500 units, so writes that take stock have enough.
        for (const char* sql : {
                 "insert into UFS (UF_UF, DESC_UF, COD_UF_IBGE_UF) values ('SP', 'SAO PAULO', 35)",
                 "insert into UFS (UF_UF, DESC_UF, COD_UF_IBGE_UF) values ('RJ', 'RIO DE JANEIRO', 33)",
                 "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('3550308', 'SAO PAULO', 35)",
                 "insert into MUNICIPIOS_IBGE (CODIGO_MU, NOME_MU, COD_UF_MU) values ('3304557', 'RIO DE JANEIRO', 33)",
                 "insert into REPRESENTANTE (COD_RE, NOME_RE, TXCFAT_RE, TXCREC_RE) values (1, 'E-COMMERCE', 2.5, 1.5)",
                 "insert into PRODUTO (COD_PR, DESC_PR, MARCA_PR, TAMANHO_PR, TAM_INI_PR, TAM_FIM_PR) "
                 "values ('P100', 'TENIS CORRIDA', '001', '01', '38', '40')",
                 "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('P100', '001', 'PRETO')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9038, 'P100-001-38', 'P100', '001', '38', 'A')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9039, 'P100-001-39', 'P100', '001', '39', 'A')",
                 "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
                 "QTDE_ES) values (501, 'P100', '001', '001', 1, '38', '**', 500)",
                 "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
                 "QTDE_ES) values (502, 'P100', '001', '001', 1, '39', '**', 500)",
             })
            att.executeImmediate(sql);
    }

    // Stages a bare order with only integrator, profile and number, so the marketplace reader has
    // to supply the rest during writing. The ASSERT leaves this helper only, not the calling test.
    void estagiar(int perfil, int integrador, const std::string& numero)
    {
        orders::TEPedido e;
        e.Integracao = integrador;
        e.Perfil = perfil;
        e.Numero = numero;
        ASSERT_TRUE(motor(perfil).Pedidos().IncluirEPedido(e));
    }

    // Rebuilds the engine only when the profile changes. The order staged by estagiar and the rows
    // read back after gravar therefore go through the same Pedidos() datasets.
    TIntegracao& motor(int perfil)
    {
        if (!motor_ || motor_->PerfilIntegracao() != perfil) {
            motor_ = std::make_unique<TIntegracao>(*dm);
            motor_->SetPerfilIntegracao(perfil);
        }
        return *motor_;
    }

    // Moves the profile's stored sales-order change time two days back, in its own committed
    // transaction. That places it before the orders' last-update time of today, which the Mercado
    // Livre download reads.
    void marca(int perfil)
    {
        db::Transaction tr(att);
        db::Statement q(att, "update E_PERFIL_INTEGRACAO set DTALTER_PEDVENDA_PI = :D where ID_PI = :P", &tr);
        q.bind("D", db::Timestamp::now().addDays(-2)).bind("P", perfil);
        q.execute(tr);
        tr.commit();
    }

    /// Runs the writing phase of the profile and returns each order's outcome.
    std::map<std::string, std::string> gravar(int perfil)
    {
        // Results come from the writing dataset's RESULTADO column, keyed by staged order number.
        // Looking up a number that was not written yields an empty string through operator[].
        motor(perfil).GravarPedidosECommerce();
        std::map<std::string, std::string> r;
        const auto& ds = motor(perfil).Pedidos().PedidosGravacao;
        for (int i = 0; i < ds.rowCount(); ++i)
            r[ds.value(i, "NUM_PEDIDO_PE").asString()] = ds.value(i, "RESULTADO").asString();
        return r;
    }

    db::Row linha(const std::string& numero)
    {
        // at(0) throws when the number was never staged, so the test fails instead of reading past
        // the result.
        return consultar(att, "select * from E_PEDIDOS where NUM_PEDIDO_PE = :N", {{"N", numero}}).at(0);
    }

    std::vector<db::Row> linhasPedVenda(const std::string& pv)
    {
        // The left joins keep a line that has no link to a staged item, showing COD_PRODUTO_PI as
        // null. Ordering by ITEM_IT makes the indexes used in the tests follow line order.
        return consultar(att,
                         "select I.ITEM_IT, I.SIT_IT, I.PRECO_IT, I.PRECO_BRUTO_IT, I.PRLIQ_IT, I.DTENTREGA_IT, G.TAM_IT, "
                         "G.QTPED_IT, G.CODESTOQUE_IT, P.COD_PRODUTO_PI from ITENSPV I "
                         "join ITENSPVGRADE G on G.PEDIDO_IT = I.PEDIDO_IT and G.ITEM_IT = I.ITEM_IT "
                         "left join E_PEDIDOS_ITENS_ITENSPV L on L.PEDIDO_II = I.PEDIDO_IT and L.ITEM_II = I.ITEM_IT "
                         "left join E_PEDIDOS_ITENS P on P.ID_PI = L.ID_E_PEDIDOS_ITENS_II "
                         "where I.PEDIDO_IT = :N order by I.ITEM_IT",
                         {{"N", pv}});
    }

    db::Row cabecalho(const std::string& pv)
    {
        return consultar(att, "select * from PEDVENDA where NUM_PV = :N", {{"N", pv}}).at(0);
    }

    std::unique_ptr<TIntegracao> motor_;
};

// Expected timestamps are compared as local wall times. A UTC instant is converted to the
// machine's zone first, so the expected values follow the time zone the tests run in.
db::Timestamp local(int ano, int mes, int dia, int hora, int minuto)
{
    const QDateTime utc(QDate(ano, mes, dia), QTime(hora, minuto), Qt::UTC);
    return db::Timestamp::parse(utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

}  // namespace

// Three units of one Shein article become three staged items and three sales-order lines of
// quantity 1.
TEST_F(GravarOutros, SheinThreeUnitsOfOneArticleAreThreeLinesAndTheCustomerStepStandsAlone)
{
    estagiar(kShein, 4, "GSH1");
    // "+0800" without its colon: 09:30 there is 01:30 UTC.
    sb->setCollection("detalhes_shein",
                      Json::array({sandbox::detalheShein("GSH1", "2026-12-10T09:30:00+0800",
                                                         {{"sw100", "P100-001-38", "I38", 3, 89.90}})}));
    sb->setCollection("enderecos_shein", Json::array({sandbox::enderecoShein("GSH1", "284.619.370-08", "Ana", "Lima")}));

    auto r = gravar(kShein);
    ASSERT_EQ(r["GSH1"], "Pedido importado com sucesso.");
    const db::Row e = linha("GSH1");
    const std::string pv = e["NUM_PEDVENDA_PE"].asString();
    // The buyer's document is stored with its punctuation stripped, digits only.
    EXPECT_EQ(e["CNPJ_CPF_CLI_PE"].asString(), "28461937008");
    EXPECT_EQ(e["NOME_CLI_PE"].asString(), "Ana Lima");
    EXPECT_EQ(e["DATA_EMISSAO_PE"].asTimestamp(), local(2026, 12, 10, 1, 30));
    // The ship-by time is three days after emission: 01:30 UTC on the order day plus three days,
    // shown in local time.
    EXPECT_EQ(e["ENVIAR_ATE_PE"].asTimestamp(), local(2026, 12, 13, 1, 30));
    // 3 × 89.90 = 269.70.
    EXPECT_EQ(e["VALOR_TOTAL_PEDIDO_PE"].asDecimal(), db::Decimal::parse("269.7"));
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS where QTDE_PI = 1 and ID_PEDIDOS_PI = :I",
                     {{"I", e["ID_PE"]}}),
              3);
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_INFO_PAGAMENTO where METODO_PAGAMENTO_IP = 'Pix'"), 1);

    const db::Row cab = cabecalho(pv);
    EXPECT_EQ(cab["USUARIO_INC_PV"].asString(), "SHEIN");
    EXPECT_EQ(cab["TPFRETE_PV"].asInt(), 2);  // no freight, and still 2 for Shein
    EXPECT_EQ(cab["EMISSAO_PV"].asTimestamp(), local(2026, 12, 10, 1, 30));
    auto linhas = linhasPedVenda(pv);
    ASSERT_EQ(linhas.size(), 3u);
    for (const auto& l : linhas) {
        EXPECT_EQ(l["QTPED_IT"].asDecimal(), db::Decimal(1));
        EXPECT_EQ(l["PRECO_IT"].asDecimal(), db::Decimal::parse("89.9"));
        EXPECT_EQ(l["PRLIQ_IT"].asDecimal(), db::Decimal::parse("89.9"));
        EXPECT_EQ(l["SIT_IT"].asString(), "B");
        EXPECT_EQ(l["DTENTREGA_IT"].asTimestamp(), local(2026, 12, 13, 1, 30));
        EXPECT_EQ(l["COD_PRODUTO_PI"].asString(), "sw100");  // each line its own staged item
    }
    auto cli = consultar(att, "select CGC_CL, UF_CL, USUARIO_CADASTRO_CL, CEP_CL from CLIENTE where COD_CL = :C",
                         {{"C", e["COD_CLI_PE"]}});
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(cli[0]["UF_CL"].asString(), "SP");
    EXPECT_EQ(cli[0]["CEP_CL"].asString(), "05406000");
    EXPECT_EQ(cli[0]["USUARIO_CADASTRO_CL"].asString(), "SHEIN");
    // Writing the sales order leaves one LOG row tagged with the marketplace name.
    EXPECT_EQ(contar(att, "select count(*) from LOG where ARQUIVO_LG = 'PEDVENDA' and CAMPO_LG = 'INSERIDO - SHEIN'"), 1);
}

// With 65 staged orders, the detail requests are batched at most thirty order numbers each: 30 +
// 30 + 5.
TEST_F(GravarOutros, SheinAsksForDetailsThirtyAtATime)
{
    Json detalhes = Json::array(), enderecos = Json::array();
    for (int i = 1; i <= 65; ++i) {
        const std::string n = "GSHL" + std::to_string(1000 + i);
        estagiar(kShein, 4, n);
        detalhes.push_back(sandbox::detalheShein(n, "2026-12-10T09:30:00+08:00", {{"sw100", "P100-001-39", "I39", 1, 50}}));
        enderecos.push_back(sandbox::enderecoShein(n, "28461937008", "Ana", "Lima"));
    }
    sb->setCollection("detalhes_shein", detalhes);
    sb->setCollection("enderecos_shein", enderecos);
    // Clears the staging traffic, so only this run's requests are counted.
    sb->clearRequests();

    auto r = gravar(kShein);
    std::vector<std::size_t> tamanhos;
    for (const auto& q : sb->requests())
        if (q.path == kDetalhe) tamanhos.push_back(Json::parse(q.body)["orderNoList"].size());
    EXPECT_EQ(tamanhos, (std::vector<std::size_t>{30, 30, 5}));
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 65);
    // One buyer: one customer, found again by every later order.
    EXPECT_EQ(contar(att, "select count(*) from CLIENTE"), 1);
}

// Three ways an order ends without a sales order: it is missing from the details reply, its buyer
// has no address, or an item's SKU matches no stock item.
TEST_F(GravarOutros, SheinEndsWithoutTheErpOrder)
{
    // An order the details leave out, one whose address is refused, one with
    // an item no stock item matches.
    for (const char* n : {"AUSENTE", "SEMENDERECO", "INVALIDO"}) estagiar(kShein, 4, n);
    Json invalido = sandbox::detalheShein("INVALIDO", "2026-12-10T09:30:00+08:00", {{"sw1", "NAO-EXISTE", "I1", 1, 50}});
    sb->setCollection("detalhes_shein",
                      Json::array({sandbox::detalheShein("SEMENDERECO", "2026-12-10T09:30:00+08:00",
                                                         {{"sw100", "P100-001-39", "I39", 1, 50}}),
                                   invalido}));
    sb->setCollection("enderecos_shein", Json::array({sandbox::enderecoShein("INVALIDO", "28461937008", "Ana", "Lima")}));

    auto r = gravar(kShein);
    EXPECT_EQ(r["AUSENTE"], "Ocorreu um erro ao buscar os dados do pedido. O pedido não veio na consulta de detalhes.");
    EXPECT_EQ(r["SEMENDERECO"],
              "Erro ao importar o pedido. Não foi possível buscar os dados do cliente: Pedido não encontrado: SEMENDERECO.");
    EXPECT_EQ(r["INVALIDO"], "Erro ao importar o pedido. Item com SKU inválido.");
    EXPECT_TRUE(linha("AUSENTE")["NUM_PEDVENDA_PE"].isNull());
    EXPECT_TRUE(linha("SEMENDERECO")["NUM_PEDVENDA_PE"].isNull());
    // An invalid item leaves the marker SKUINV where the sales order number would go, and only
    // that item is marked inactive with situation SKU INVALIDO.
    EXPECT_EQ(linha("INVALIDO")["NUM_PEDVENDA_PE"].asString(), "SKUINV");
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS where SITUACAO_PI = 'SKU INVALIDO' and STATUS_PI = 'I'"), 1);
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 0);
    // The item check comes first: the order that cannot be written has its
    // buyer's address not asked and no customer made.
    for (const auto& q : sb->requests()) {
        if (q.path.find("pedido/endereco") != std::string::npos) {
            EXPECT_EQ(q.body.find("INVALIDO"), std::string::npos);
        }
    }
    EXPECT_TRUE(linha("INVALIDO")["COD_CLI_PE"].isNull());
    EXPECT_EQ(contar(att, "select count(*) from CLIENTE"), 0);
}

// On the staged row, a masked TikTok CPF is replaced by the buyer's user id behind the prefix TK.
TEST_F(GravarOutros, TiktokMaskedBuyerIsTheBuyersIdAndPricesAreTheLinesOwn)
{
    estagiar(kTiktok, 5, "5770001");
    Json d = sandbox::detalheTiktok("5770001", kCriado, {{"1729", "P100-001-38", "SKU38", 2, 79.90, 99.90}});
    d["cpf"] = "***.***.***-55";
    d["cpf_name"] = "B***z";
    d["user_id"] = "7001234";
    d["payment"]["seller_discount"] = "5.00";
    sb->setCollection("detalhes_tiktok", Json::array({d}));
    sb->clearRequests();

    auto r = gravar(kTiktok);
    ASSERT_EQ(r["5770001"], "Pedido importado com sucesso.");
    const db::Row e = linha("5770001");
    // TK followed by user_id 7001234.
    EXPECT_EQ(e["CNPJ_CPF_CLI_PE"].asString(), "TK7001234");
    EXPECT_EQ(e["NOME_CLI_PE"].asString(), "Beatriz Nogueira");
    EXPECT_EQ(e["VR_CUSTO_ENTREGA_PE"].asDecimal(), db::Decimal::parse("9.9"));
    EXPECT_EQ(e["PLP_NUMBER_PE"].asString(), "PKG5770001");
    EXPECT_EQ(e["PRIM_COD_CLASS_DEST_PE"].asString(), "TIKTOK");
    // The detail request sends the order id as a plain string under ids.
    for (const auto& q : sb->requests())
        if (q.path == kDetalhe) {
            EXPECT_EQ(Json::parse(q.body)["ids"], "5770001");
        }

    const std::string pv = e["NUM_PEDVENDA_PE"].asString();
    const db::Row cab = cabecalho(pv);
    EXPECT_EQ(cab["USUARIO_INC_PV"].asString(), "TIKTOK");
    EXPECT_EQ(cab["VRFRETE_PV"].asDecimal(), db::Decimal::parse("9.9"));
    EXPECT_EQ(cab["TPFRETE_PV"].asInt(), 2);
    // The seller discount arrives as the text "5.00" and lands as the header discount 5.
    EXPECT_EQ(cab["VRDESCTO_PV"].asDecimal(), db::Decimal(5));
    // Emission is the creation value taken as a Unix time.
    EXPECT_EQ(cab["EMISSAO_PV"].asTimestamp(), db::Timestamp::fromUnix(kCriado));
    auto linhas = linhasPedVenda(pv);
    // Quantity 2 becomes two lines. PRECO_IT and PRECO_BRUTO_IT take the original 99.90, and
    // PRLIQ_IT takes the single unit's sale price 79.90.
    ASSERT_EQ(linhas.size(), 2u);
    for (const auto& l : linhas) {
        EXPECT_EQ(l["PRECO_IT"].asDecimal(), db::Decimal::parse("99.9"));
        EXPECT_EQ(l["PRECO_BRUTO_IT"].asDecimal(), db::Decimal::parse("99.9"));
        EXPECT_EQ(l["PRLIQ_IT"].asDecimal(), db::Decimal::parse("79.9"));
        // Delivery is creation plus 2 × 86400 seconds, that is, two days.
        EXPECT_EQ(l["DTENTREGA_IT"].asTimestamp(), db::Timestamp::fromUnix(kCriado + 2 * 86400));
    }
    auto cli = consultar(att, "select CGC_CL, NOME_CL, UF_CL, CIDADE_CL, RUA_CL, BAIRRO_CL, USUARIO_CADASTRO_CL "
                              "from CLIENTE where COD_CL = :C",
                         {{"C", e["COD_CLI_PE"]}});
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(cli[0]["CGC_CL"].asString(), "7001234");  // the document filter keeps the digits
    // Customer text fields are stored in upper case.
    EXPECT_EQ(cli[0]["NOME_CL"].asString(), "BEATRIZ NOGUEIRA");
    EXPECT_EQ(cli[0]["UF_CL"].asString(), "RJ");
    EXPECT_EQ(cli[0]["CIDADE_CL"].asString(), "RIO DE JANEIRO");
    EXPECT_EQ(cli[0]["RUA_CL"].asString(), "AVENIDA NOSSA SENHORA DE COPACABANA");
    EXPECT_EQ(cli[0]["BAIRRO_CL"].asString(), "COPACABANA");
    EXPECT_EQ(cli[0]["USUARIO_CADASTRO_CL"].asString(), "TIKTOK");
}

// Neither order writes a sales order. The unpaid one keeps a null sales order number and its
// marketplace status; the cancelled one gets the marker CANCELADO and keeps its reason.
TEST_F(GravarOutros, TiktokStatesThatWriteNoErpOrder)
{
    for (const char* n : {"UNPAID1", "CANC1"}) estagiar(kTiktok, 5, n);
    Json naoPago = sandbox::detalheTiktok("UNPAID1", kCriado, {{"1729", "P100-001-38", "SKU38", 1, 79.90}});
    naoPago["status"] = "UNPAID";
    Json cancelado = sandbox::detalheTiktok("CANC1", kCriado, {{"1729", "P100-001-38", "SKU38", 1, 79.90}});
    cancelado["status"] = "CANCELLED";
    cancelado["cancel_reason"] = "Pedido do comprador";
    sb->setCollection("detalhes_tiktok", Json::array({naoPago, cancelado}));

    auto r = gravar(kTiktok);
    EXPECT_EQ(r["UNPAID1"], "Pedido sem pagamento.");
    EXPECT_EQ(r["CANC1"], "Pedido cancelado.");
    EXPECT_TRUE(linha("UNPAID1")["NUM_PEDVENDA_PE"].isNull());
    EXPECT_EQ(linha("UNPAID1")["STATUS_ECOMMERCE_PE"].asString(), "UNPAID");
    EXPECT_EQ(linha("CANC1")["NUM_PEDVENDA_PE"].asString(), "CANCELADO");
    EXPECT_EQ(linha("CANC1")["MOTIVO_CANCELAMENTO_PE"].asString(), "Pedido do comprador");
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 0);
}

// The download stages two Mercado Livre orders sharing pack_id 5001 as one order numbered by the
// pack. Writing turns it into one sales order holding the items of both orders.
TEST_F(GravarOutros, MercadoLivrePackIsOneSalesOrderWithTheItemsOfAllItsOrders)
{
    auto item = [](const char* id, const char* sku, int qtde, double preco, double cheio) {
        return Json{{"item", {{"id", id}, {"seller_sku", sku}, {"variation_id", nullptr}}},
                    {"quantity", qtde}, {"unit_price", preco}, {"full_unit_price", cheio}, {"sale_fee", 1.5}};
    };
    auto pedido = [&](long long id, Json itens) {
        // date_last_updated is early today, after the time marca stores.
        return Json{{"id", id}, {"status", "paid"}, {"date_created", "2026-12-01T10:20:30.000-03:00"},
                    {"date_last_updated", db::Timestamp::now().date.toIso() + "T00:00:01.000-00:00"}, {"pack_id", 5001},
                    {"shipping", {{"id", 9001}}}, {"fulfilled", nullptr}, {"total_amount", 100},
                    {"buyer", {{"id", 91}, {"first_name", "MARIA"}, {"last_name", "SILVA"}, {"email", "m@exemplo.com.br"}}},
                    {"order_items", itens}};
    };
    sb->setCollection("pedidos_ml", Json::array({pedido(1001, Json::array({item("MLB1", "P100-001-38", 1, 199.9, 219.9)})),
                                                 pedido(1002, Json::array({item("MLB2", "P100-001-39", 2, 19.9, 24.9)}))}));
    sb->setCollection(
        "envios_ml",
        Json::array({Json{{"id", 9001}, {"status", "ready_to_ship"}, {"substatus", "invoice_pending"},
                          {"logistic_type", "cross_docking"}, {"order_cost", 239.7},
                          {"shipping_option", {{"list_cost", 24.9}, {"cost", 5.0}}},
                          {"receiver_address",
                           {{"receiver_name", "MARIA SILVA"}, {"street_name", "Rua Augusta"}, {"street_number", "10"},
                            {"comment", "Apto 1"}, {"neighborhood", {{"name", "Consolação"}}}, {"zip_code", "01304001"},
                            {"city", {{"name", "São Paulo"}}}, {"state", {{"name", "São Paulo"}}}}},
                          {"billing_info", {{"receiver", {{"name", "MARIA SILVA"}, {"document", {{"value", "11144477735"}}}}}}}}}));
    marca(kML);
    ASSERT_TRUE(motor(kML).BaixarPedidosECommerce());

    auto r = gravar(kML);
    ASSERT_EQ(r["5001"], "Pedido importado com sucesso.");
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 1);
    const db::Row e = linha("5001");
    const std::string pv = e["NUM_PEDVENDA_PE"].asString();
    EXPECT_EQ(cabecalho(pv)["USUARIO_INC_PV"].asString(), "ML");
    // 19.9 equals the shipping option's list_cost 24.9 less its cost 5.0.
    EXPECT_EQ(cabecalho(pv)["VRFRETE_PV"].asDecimal(), db::Decimal::parse("19.9"));
    auto linhas = linhasPedVenda(pv);
    ASSERT_EQ(linhas.size(), 2u);
    EXPECT_EQ(linhas[0]["COD_PRODUTO_PI"].asString(), "MLB1");
    EXPECT_EQ(linhas[1]["COD_PRODUTO_PI"].asString(), "MLB2");
    // Mercado Livre's prices are per unit: the net one is the line's price.
    EXPECT_EQ(linhas[1]["QTPED_IT"].asDecimal(), db::Decimal(2));
    EXPECT_EQ(linhas[1]["PRECO_IT"].asDecimal(), db::Decimal::parse("19.9"));
    EXPECT_EQ(linhas[1]["PRECO_BRUTO_IT"].asDecimal(), db::Decimal::parse("24.9"));
    // PRLIQ_IT is 2 × 19.9 = 39.8, while PRECO_BRUTO_IT is the full unit price 24.9.
    EXPECT_EQ(linhas[1]["PRLIQ_IT"].asDecimal(), db::Decimal::parse("39.8"));
    auto cli = consultar(att, "select C.CGC_CL, C.RUA_CL, C.UF_CL, C.USUARIO_CADASTRO_CL, N.RUA_EN from CLIENTE C "
                              "join ENDERCLI N on N.CODCLI_EN = C.COD_CL where C.COD_CL = :C",
                         {{"C", e["COD_CLI_PE"]}});
    ASSERT_EQ(cli.size(), 1u);
    // The document comes from the shipment's billing_info.
    EXPECT_EQ(cli[0]["CGC_CL"].asString(), "11144477735");
    EXPECT_EQ(cli[0]["RUA_CL"].asString(), "RUA AUGUSTA");
    EXPECT_EQ(cli[0]["UF_CL"].asString(), "SP");
    EXPECT_EQ(cli[0]["USUARIO_CADASTRO_CL"].asString(), "ML");
}

// SkyHub item ids carry a three-letter prefix before the stock code. ABCP100-001-38 finds stock
// item P100-001-38, while ABCZZZ finds none and keeps SKY-2 out.
TEST_F(GravarOutros, SkyHubFindsTheStockCodeBehindThePrefixAndAnUnknownItemKeepsTheOrderOut)
{
    auto pedido = [](const char* code, const char* cpf, Json itens) {
        Json endereco{{"street", "Rua Voluntários da Pátria"}, {"number", "45"}, {"complement", ""},
                      {"neighborhood", "Botafogo"}, {"city", "Rio de Janeiro"}, {"region", "RJ"},
                      {"postcode", "22270000"}, {"phone", "21988880000"}};
        Json entrega = endereco;
        entrega["street"] = "Rua São Clemente";
        return Json{{"code", code}, {"placed_at", "2026-12-01T10:20:30-03:00"}, {"total_ordered", 212.4},
                    {"discount", 0}, {"shipping_cost", 12.5},
                    {"customer", {{"name", "ANA PEREIRA"}, {"vat_number", cpf}, {"email", "ana@exemplo.com.br"}}},
                    {"billing_address", endereco}, {"shipping_address", entrega}, {"items", itens}};
    };
    sb->setCollection(
        "fila_skyhub",
        Json::array({pedido("SKY-1", "39053344705",
                            Json::array({Json{{"id", "ABCP100-001-38"}, {"qty", 2}, {"original_price", 219.9},
                                              {"special_price", 199.9}, {"estimated_delivery", "2026-12-08T00:00:00-03:00"}}})),
                     pedido("SKY-2", "15350946056",
                            Json::array({Json{{"id", "ABCP100-001-39"}, {"qty", 1}, {"original_price", 10}, {"special_price", 10}},
                                         Json{{"id", "ABCZZZ"}, {"qty", 1}, {"original_price", 10}, {"special_price", 10}}}))}));
    // The download stages both queued orders before anything is written.
    ASSERT_TRUE(motor(kSkyHub).BaixarPedidosECommerce());

    auto r = gravar(kSkyHub);
    ASSERT_EQ(r["SKY-1"], "Pedido importado com sucesso.");
    const std::string pv = linha("SKY-1")["NUM_PEDVENDA_PE"].asString();
    EXPECT_EQ(cabecalho(pv)["USUARIO_INC_PV"].asString(), "SKYHUB");
    EXPECT_EQ(cabecalho(pv)["VRFRETE_PV"].asDecimal(), db::Decimal::parse("12.5"));
    auto linhas = linhasPedVenda(pv);
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0]["TAM_IT"].asString(), "38");
    EXPECT_EQ(linhas[0]["SIT_IT"].asString(), "B");
    EXPECT_EQ(linhas[0]["QTPED_IT"].asDecimal(), db::Decimal(2));
    EXPECT_EQ(linhas[0]["PRECO_IT"].asDecimal(), db::Decimal::parse("199.9"));
    EXPECT_EQ(linhas[0]["PRECO_BRUTO_IT"].asDecimal(), db::Decimal::parse("219.9"));
    // 2 × 199.9 = 399.8. The special price is the line price and the original price is the gross
    // one.
    EXPECT_EQ(linhas[0]["PRLIQ_IT"].asDecimal(), db::Decimal::parse("399.8"));
    // The expected value is the wall time written in estimated_delivery, not shifted by its -03:00
    // offset.
    EXPECT_EQ(linhas[0]["DTENTREGA_IT"].asTimestamp(), db::Timestamp::parse("2026-12-08 00:00:00"));
    // No stock is taken for SkyHub: the grid row points to no stock record,
    // and the line is linked to the staged item it came from.
    EXPECT_TRUE(linhas[0]["CODESTOQUE_IT"].isNull());
    EXPECT_EQ(linhas[0]["COD_PRODUTO_PI"].asString(), "ABCP100-001-38");
    EXPECT_EQ(contar(att, "select count(*) from PROD_ESTOQUE_MOV"), 0);
    auto cli = consultar(att, "select C.RUA_CL, N.RUA_EN, C.USUARIO_CADASTRO_CL from CLIENTE C "
                              "join ENDERCLI N on N.CODCLI_EN = C.COD_CL where C.CGC_CL = '39053344705'");
    ASSERT_EQ(cli.size(), 1u);
    // The billing address goes to CLIENTE and the shipping address, whose street differs, goes to
    // ENDERCLI, both in upper case.
    EXPECT_EQ(cli[0]["RUA_CL"].asString(), "RUA VOLUNTÁRIOS DA PÁTRIA");
    EXPECT_EQ(cli[0]["RUA_EN"].asString(), "RUA SÃO CLEMENTE");
    EXPECT_EQ(cli[0]["USUARIO_CADASTRO_CL"].asString(), "SKYHUB");

    // The order with an unknown item is not written without it.
    EXPECT_EQ(r["SKY-2"], "Erro ao importar o pedido. Item com SKU inválido.");
    EXPECT_EQ(linha("SKY-2")["NUM_PEDVENDA_PE"].asString(), "SKUINV");
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 1);
    auto itens = consultar(att, "select I.COD_PRODUTO_PI, I.STATUS_PI, I.SITUACAO_PI from E_PEDIDOS_ITENS I "
                                "join E_PEDIDOS E on E.ID_PE = I.ID_PEDIDOS_PI where E.NUM_PEDIDO_PE = 'SKY-2' order by I.ID_PI");
    // The valid item of the rejected order stays active; only the unknown one is marked.
    ASSERT_EQ(itens.size(), 2u);
    EXPECT_EQ(itens[0]["STATUS_PI"].asString(), "A");
    EXPECT_EQ(itens[1]["STATUS_PI"].asString(), "I");
    EXPECT_EQ(itens[1]["SITUACAO_PI"].asString(), "SKU INVALIDO");
}

// The orders are staged with their items and documents, with no download or shipment. Customer
// fields come from the additional_info pairs of billing_info. A customer already in the ERP is
// reused unchanged, and an order with one unknown item writes nothing.
TEST_F(GravarOutros, MercadoLivreBillingOfAnOrderWithoutShipmentInvalidItemAndKnownCustomer)
{
    // A customer the ERP knows is kept as it is.
    att.executeImmediate("insert into CLIENTE (COD_CL, NOME_CL, CGC_CL, RUA_CL) values (7, 'JOSE', '52998224725', "
                         "'RUA ANTIGA')");
    auto item = [](const char* sku) {
        orders::TEPedidoItem it;
        it.CodProduto = "MLB1";
        it.Sku = sku;
        it.Qtde = db::Decimal(1);
        it.Preco = it.PrecoOriginal = db::Decimal(50);
        return it;
    };
    // Stages an order with its items and buyer document already filled in.
    auto estagiarML = [&](const std::string& numero, const std::string& documento, std::vector<orders::TEPedidoItem> itens) {
        orders::TEPedido e;
        e.Integracao = 2;
        e.Perfil = kML;
        e.Numero = numero;
        e.CnpjCpf = documento;
        ASSERT_TRUE(motor(kML).Pedidos().IncluirEPedido(e, itens));
    };
    estagiarML("3001", "11144477735", {item("P100-001-38")});
    estagiarML("3002", "52998224725", {item("P100-001-39")});
    // 3003 mixes a valid item with one that no stock item matches.
    estagiarML("3003", "11144477735", {item("P100-001-38"), item("NAO-EXISTE")});
    auto pedido = [](const char* id) {
        return Json{{"id", id}, {"status", "paid"}, {"buyer", {{"id", 91}, {"first_name", "MARIA"}, {"last_name", "SILVA"}}},
                    {"billing_info",
                     {{"doc_number", "11144477735"},
                      {"additional_info", Json::array({Json{{"type", "STREET_NAME"}, {"value", "Rua Augusta"}},
                                                       Json{{"type", "STREET_NUMBER"}, {"value", "10"}},
                                                       Json{{"type", "CITY_NAME"}, {"value", "São Paulo"}},
                                                       Json{{"type", "STATE_NAME"}, {"value", "São Paulo"}}})}}}};
    };
    sb->setCollection("pedidos_ml", Json::array({pedido("3001"), pedido("3002"), pedido("3003")}));

    auto r = gravar(kML);
    EXPECT_EQ(r["3001"], "Pedido importado com sucesso.");
    EXPECT_EQ(r["3002"], "Pedido importado com sucesso.");
    EXPECT_EQ(r["3003"], "Erro ao importar o pedido. Item com SKU inválido.");
    // One new customer serves the document shared by 3001 and 3003. It is built from billing_info:
    // the street, the state from its name, and the buyer's first and last names.
    auto cli = consultar(att, "select RUA_CL, ENDER_NUMERO_CL, UF_CL, NOME_CL from CLIENTE where CGC_CL = '11144477735'");
    ASSERT_EQ(cli.size(), 1u);
    EXPECT_EQ(cli[0]["RUA_CL"].asString(), "RUA AUGUSTA");
    EXPECT_EQ(cli[0]["UF_CL"].asString(), "SP");
    EXPECT_EQ(cli[0]["NOME_CL"].asString(), "MARIA SILVA");
    EXPECT_EQ(consultar(att, "select RUA_CL from CLIENTE where COD_CL = 7").at(0)[0].asString(), "RUA ANTIGA");
    // 3002's document matches customer 7, which is linked without its old street being
    // overwritten.
    EXPECT_EQ(linha("3002")["COD_CLI_PE"].asInt(), 7);
    EXPECT_EQ(linha("3003")["NUM_PEDVENDA_PE"].asString(), "SKUINV");
    // Only 3001 and 3002 became sales orders, each taking one unit of stock.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 2);
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_ITENS where SITUACAO_PI = 'SKU INVALIDO' and STATUS_PI = 'I' "
                          "and SKU_PI = 'NAO-EXISTE'"),
              1);
    // Nothing of the invalid order's first item left the stock.
    EXPECT_EQ(contar(att, "select count(*) from PROD_ESTOQUE_MOV"), 2);
}

namespace {

/// A reader that hands the pipeline fixed values per order, as any
/// marketplace's reader does after reading its wire.
struct LeitorFixo : orders::ILeitorPedidos {
    // The parts handed back per order number, in the order AntesDoPedido returns them. A number
    // with no entry gets an empty list from operator[].
    std::map<std::string, std::vector<orders::TRefrescoPedido>> partes;
    // The per-order data for the final step. A number with no entry gets a default-constructed
    // TPedidoMarketplace.
    std::map<std::string, orders::TPedidoMarketplace> pedidos;

    // Preparar does nothing and Encerrado answers false, so no order is skipped as already
    // finished.
    void Preparar(orders::TGravacaoPedidos&, const std::vector<std::string>&) override {}
    bool Encerrado(const std::string&) const override { return false; }
    std::vector<orders::TRefrescoPedido> AntesDoPedido(orders::TGravacaoPedidos&, int, const std::string& n) override
    {
        return partes[n];
    }
    orders::TPedidoMarketplace Pedido(orders::TGravacaoPedidos&, int, const std::string& n) override
    {
        return pedidos[n];
    }
};

// The SKU is fixed to the size-38 stock item, so the item passes the check whatever code is given.
// The code appears as COD_PRODUTO_PI on the sales line.
orders::TEPedidoItem itemValido(const std::string& codigo)
{
    orders::TEPedidoItem i;
    i.CodProduto = codigo;
    i.Sku = "P100-001-38";
    i.Qtde = db::Decimal(1);
    i.Preco = i.PrecoOriginal = db::Decimal::parse("79.9");
    return i;
}

}  // namespace

// Runs four orders through TGravacaoPedidos with a fixed reader: a customer that cannot be
// written, a full success, a part that fails on its own and a cancellation.
TEST_F(GravarOutros, ThePipelineWritesWhatAReaderReturns)
{
    // The reader touches no database: each order's values reach the ERP
    // only through the pipeline, in the order's transaction.
    const db::Timestamp entrega = db::Timestamp::parse("2026-12-20 00:00:00");
    LeitorFixo leitor;
    orders::TRefrescoPedido base;
    // The base part sets the buyer document and a discount of 5 on the staged row and adds one PIX
    // payment. OK, FALHA and SEMCLI all begin with it.
    base.Colunas = {{"CNPJ_CPF_CLI_PE", std::string("39053344705")}, {"VALOR_DESCTO_PE", db::Decimal(5)}};
    base.Pagamentos = std::vector<orders::TEPedidoPagtoInfo>{{"PIX", "", "", "TX1"}};
    // Customer data the pipeline may write when the ERP does not know the document.
    orders::TDadosCliente novo;
    novo.CpfCnpj = "39053344705";
    novo.Nome = "ANA PEREIRA";
    novo.Cidade = "SAO PAULO";
    novo.UF = "SP";
    novo.Digitado = "TIKTOK";

    // OK: written whole, each line dated by its staged item.
    orders::TRefrescoPedido itens;
    itens.Itens = std::vector<orders::TEPedidoItem>{itemValido("A1")};
    // One delivery time per item, matched by position.
    itens.EntregaItens = {entrega};
    leitor.partes["OK"] = {base, itens};
    leitor.pedidos["OK"].ManterClienteConhecido = true;
    // OK supplies the new-customer data; SEMCLI, with the same document, does not.
    leitor.pedidos["OK"].ClienteNovo = novo;
    // FALHA: the part that fails on its own (an item state longer than its
    // column) is undone alone; the part before it stays.
    orders::TRefrescoPedido quebrada;
    // FalhaEncerra ends the order when this part fails. With VerificarItens off, the oversized
    // item reaches the write instead of being rejected by the item check.
    quebrada.FalhaEncerra = true;
    quebrada.Colunas = {{"VALOR_TOTAL_PEDIDO_PE", db::Decimal(99)}};
    quebrada.Itens = std::vector<orders::TEPedidoItem>{itemValido("A2")};
    quebrada.Itens->front().Status = std::string(40, 'X');
    quebrada.VerificarItens = false;
    leitor.partes["FALHA"] = {base, quebrada};
    // CANC: cancelled before any sales order.
    orders::TRefrescoPedido cancelado;
    cancelado.Status = "CANCELLED";
    cancelado.Cancelamento = orders::TCancelamentoPedido{"Pedido do comprador", std::string("{}"), true};
    cancelado.Resultado = "Pedido cancelado.";
    leitor.partes["CANC"] = {cancelado};
    // SEMCLI: a customer the ERP does not know and the reader could not read.
    leitor.partes["SEMCLI"] = {base, itens};
    leitor.pedidos["SEMCLI"].ManterClienteConhecido = true;

    // SEMCLI runs before OK. While the shared document is still unknown and no customer data is
    // given, SEMCLI fails; OK then writes the customer.
    const std::vector<std::string> numeros = {"SEMCLI", "OK", "FALHA", "CANC"};
    for (const std::string& n : numeros) estagiar(kTiktok, 5, n);
    TIntegracao& m = motor(kTiktok);
    // The staged rows are opened for the TikTok profile before the pipeline is built on the same
    // Pedidos().
    m.Pedidos().AbrirEPedidos(false, kTiktok);
    orders::TGravacaoPedidos g(*dm, m.Pedidos(), m.DestinoPedidos("TIKTOK"));
    g.Executar(leitor, numeros);
    std::map<std::string, std::string> r;
    for (int i = 0; i < m.Pedidos().PedidosGravacao.rowCount(); ++i)
        r[m.Pedidos().PedidosGravacao.value(i, "NUM_PEDIDO_PE").asString()] =
            m.Pedidos().PedidosGravacao.value(i, "RESULTADO").asString();

    EXPECT_EQ(r["SEMCLI"], orders::kResultadoErroInserir + "Erro ao importar cliente.");
    EXPECT_TRUE(linha("SEMCLI")["NUM_PEDVENDA_PE"].isNull());

    ASSERT_EQ(r["OK"], orders::kResultadoImportado);
    const auto linhas = linhasPedVenda(linha("OK")["NUM_PEDVENDA_PE"].asString());
    ASSERT_EQ(linhas.size(), 1u);
    EXPECT_EQ(linhas[0]["DTENTREGA_IT"].asTimestamp(), entrega);
    EXPECT_EQ(linhas[0]["COD_PRODUTO_PI"].asString(), "A1");
    EXPECT_EQ(contar(att, "select count(*) from CLIENTE where CGC_CL = '39053344705'"), 1)
        << "written with the order that found it unknown";

    // rfind with position 0 checks that the result starts with the fetch-error prefix.
    EXPECT_EQ(r["FALHA"].rfind(orders::kResultadoErroBuscar, 0), 0u) << r["FALHA"];
    const db::Row falha = linha("FALHA");
    // The base part's discount stays, while the total set by the failed part is undone.
    EXPECT_EQ(falha["VALOR_DESCTO_PE"].asDecimal(), db::Decimal(5));
    EXPECT_NE(falha["VALOR_TOTAL_PEDIDO_PE"].asDecimal(), db::Decimal(99)) << "the failed part is undone";
    EXPECT_TRUE(falha["NUM_PEDVENDA_PE"].isNull());
    // The base part's payment is kept, once.
    EXPECT_EQ(contar(att, "select count(*) from E_PEDIDOS_INFO_PAGAMENTO P join E_PEDIDOS E on E.ID_PE = "
                          "P.ID_E_PEDIDOS_IP where E.NUM_PEDIDO_PE = 'FALHA'"),
              1);

    EXPECT_EQ(r["CANC"], "Pedido cancelado.");
    const db::Row canc = linha("CANC");
    EXPECT_EQ(canc["NUM_PEDVENDA_PE"].asString(), "CANCELADO");
    EXPECT_EQ(canc["MOTIVO_CANCELAMENTO_PE"].asString(), "Pedido do comprador");
    EXPECT_EQ(canc["STATUS_ECOMMERCE_PE"].asString(), "CANCELLED");
    // The cancellation logs one row for each of the two columns it changes.
    EXPECT_EQ(contar(att, "select count(*) from LOG where ARQUIVO_LG = 'E_PEDIDOS' and CHAVE_LG = '3|CANC' and "
                          "CAMPO_LG in ('NUM_PEDVENDA_PE', 'STATUS_ECOMMERCE_PE')"),
              2);
    // Only OK produced a sales order.
    EXPECT_EQ(contar(att, "select count(*) from PEDVENDA"), 1);
}
