// Publishing a listing to Shopee on a real company database against the
// stand-in services: the requests of a new item and of an existing one, the
// rows that record the item and its models, what is left as it is, an item
// taken off sale, and a create whose answer is lost.

#include "Sandbox.h"
#include "engine/Adaptadores.h"
#include "engine/Integracao.h"
#include "platform/IniFile.h"
#include "support/TestDatabase.h"
#include "support/TestSandbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace nmp;
using namespace nmp::engine;
using nmp::catalogue::TRegProd;
using nmp::catalogue::TRegVariacoes;
using nmp::sandbox::Json;
using nmp::test::AmbienteServicos;
using nmp::test::consultar;
using nmp::test::contar;

namespace {

// Prefix of every gateway path; caminhos strips it so expected paths read as "produto/...".
constexpr const char* kGateway = "/norvikmp/index.php/";

struct PublicarShopee : ::testing::Test, AmbienteServicos {
    std::unique_ptr<TIntegracao> motor_;

    PublicarShopee()
    {
        // No settling pauses here; the data module reads the settings when it opens.
        platform::IniFile imp(inst.pasta / "Implantacao.ini");
        imp.writeString("SERVICOS", "PAUSA_PUBLICACAO_MS", "0");
        imp.save();
        dm = std::make_unique<db::TdmPrinc>(inst.instalacao(), sink);
        // Seed data: profile 1's default stock increment becomes 3, which a new listing copies;
        // P100 gets stock items 9038 and 9039 for colour 001 in sizes 38 and 39, and 9238 for
        // colour 002 in size 38, while sizes 40 and 41 have none.
        db::Attachment& att = dm->fdConKVR();
        for (const char* sql : {
                 "update E_PERFIL_INTEGRACAO set INC_ESTOQUE_PADRAO_PI = 3 where ID_PI = 1",
                 "insert into PRODUTO (COD_PR, DESC_PR) values ('P100', 'TENIS CORRIDA')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9038, 'P100-001-38', 'P100', '001', '38', 'A')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9039, 'P100-001-39', 'P100', '001', '39', 'A')",
                 "insert into PROD_ITEM_ESTOQUE (ID_PI, CODIGO_PI, PROD_PI, PADRON_PI, TAMANHO_PI, STATUS_PI) "
                 "values (9238, 'P100-002-38', 'P100', '002', '38', 'A')",
             })
            att.executeImmediate(sql);
    }

    // Builds the engine on the first call, with the Shopee profile, and keeps it, so every send in
    // a test goes through the same adapter and whatever it holds between sends.
    marketplaces::TShopee& shopee()
    {
        if (!motor_) {
            motor_ = std::make_unique<TIntegracao>(*dm);
            motor_->SetPerfilIntegracao(kShopee);
        }
        return test::shopee(*motor_);
    }

    // Builds one model record: colour "001" and size "39" give SKU "P100-001-39" and EAN
    // "7890000000139", matching the seeded stock item code; the model's picture is "img-" plus the
    // colour, which becomes that colour's option image in the grid.
    static TRegVariacoes variacao(const std::string& cor, const std::string& desc, const std::string& tam, int item,
                                  double qtde)
    {
        TRegVariacoes v;
        v.SKU = "P100-" + cor + "-" + tam;
        v.Qtde = qtde;
        v.CodEan = "78900000" + cor + tam;
        v.CodCor = cor;
        v.Cor = desc;
        v.Tamanho = tam;
        v.Preco = db::Decimal::parse("199.90");
        v.IdProdItemEstoque = item;
        v.ListaImagens = {{"img-" + cor, "P"}};
        return v;
    }
    // One listing of P100 for every padronização ("*"), with two pictures and a size grid of 38,
    // 39 and 40; a model whose size is outside that grid gets no size option.
    static TRegProd listagem(std::vector<TRegVariacoes> vs)
    {
        TRegProd r;
        r.SKU = "P100";
        r.Desc = "Tênis Corrida";
        r.DescDetalhes = "Leve\\nRespirável";
        r.Categoria = "100644";
        r.CodProduto = "P100";
        r.CodPadronizacao = "*";
        r.PrecoVenda = db::Decimal::parse("199.90");
        r.Peso = 0.8;
        r.Altura = 12;
        r.Largura = 20;
        r.Comprimento = 32;
        r.ListaImagens = {{"img-001", "P"}, {"img-d1", "D"}};
        r.ListaTamanhos = {{"38", "38"}, {"39", "39"}, {"40", "40"}};
        r.ListaVariacoes = std::move(vs);
        return r;
    }
    std::vector<std::string> caminhos() const
    {
        std::vector<std::string> r;
        for (const auto& q : sb->requests())
            if (q.path.rfind(std::string(kGateway) + "produto/", 0) == 0) r.push_back(q.path.substr(std::string(kGateway).size()));
        return r;
    }
    // Parses the body of the first request made to exactly this path and gives an empty Json when
    // there was none; corpos keeps every such body in order.
    Json corpo(const std::string& caminho) const
    {
        for (const auto& q : sb->requests())
            if (q.path == kGateway + caminho) return Json::parse(q.body);
        return Json();
    }
    std::vector<Json> corpos(const std::string& caminho) const
    {
        std::vector<Json> r;
        for (const auto& q : sb->requests())
            if (q.path == kGateway + caminho) r.push_back(Json::parse(q.body));
        return r;
    }
    Json item() const { return sb->collection("itens_shopee").at(0); }
    // Every recorded model link as "description|stock item|SKU", in insertion order.
    std::vector<std::string> variacoesGravadas()
    {
        std::vector<std::string> r;
        for (const auto& row : consultar(dm->fdConKVR(), "select VARIACAO_ECOMMERCE_PV, ID_PROD_ITEM_ESTOQUE_PV, "
                                                         "SKU_VARIACAO_ECOMMERCE_PV from E_PRODUTOS_VARIACOES order by ID_PV"))
            r.push_back(row[0].asString() + "|" + row[1].asString() + "|" + row[2].asString());
        return r;
    }
    // Matches a whole line against the log lines the sink took, not a part of one.
    bool temLinha(const std::string& l) const
    {
        return std::find(sink.linhas.begin(), sink.linhas.end(), l) != sink.linhas.end();
    }
};

TEST_F(PublicarShopee, ANewListingCreatesTheItemItsGridAndEveryModelAndRecordsThem)
{
    // The third model's size, 41, is not in the grid and it has no stock item (0), and its own
    // SKU, to show how an unmatched model is sent and recorded.
    TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 2), variacao("001", "PRETO", "39", 9039, 1),
                           variacao("001", "PRETO", "41", 0, 1)});
    r.ListaVariacoes[2].SKU = "SEM-ITEM";
    const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(r);
    EXPECT_EQ(ret.StatusCode, 200);
    EXPECT_TRUE(shopee().EnvioAceito(ret)) << ret.ResponseMessage;
    // A new listing searches first and creates the item, then calls detalhe and variacao before
    // the grid and all its models go out in one adicionar_nivel request.
    EXPECT_EQ(caminhos(), (std::vector<std::string>{"produto/buscar", "produto/enviar", "produto/detalhe",
                                                    "produto/variacao", "produto/adicionar_nivel"}));

    // The new item's body, key by key in order.
    const Json novo = corpo("produto/enviar");
    std::vector<std::string> chaves;
    for (auto it = novo.begin(); it != novo.end(); ++it) chaves.push_back(it.key());
    EXPECT_EQ(chaves, (std::vector<std::string>{"item_name", "item_sku", "condition", "description_type", "description",
                                                "category_id", "brand", "logistic_info", "weight", "item_status",
                                                "dimension", "original_price", "seller_stock", "item_dangerous",
                                                "has_model", "pre_order", "image"}));
    // The category string "100644" goes out as a number, and the decimal price 199.90 as 199.9.
    EXPECT_EQ(novo["category_id"], 100644);
    EXPECT_EQ(novo["logistic_info"][0]["logistic_id"], 91003);
    EXPECT_EQ(novo["original_price"], 199.9);
    // The item's image ids are the listing's pictures in order; the models' own pictures go to the
    // colour options instead.
    EXPECT_EQ(novo["image"]["image_id_list"], (Json{"img-001", "img-d1"}));

    const Json grade = corpo("produto/adicionar_nivel");
    // The colour tier has one option, PRETO, whose image is the PRETO model's picture; the size
    // tier holds the three grid sizes.
    EXPECT_EQ(grade["tier_variation"][0]["option_list"], (Json::array({Json{{"option", "PRETO"}, {"image", {{"image_id", "img-001"}}}}})));
    EXPECT_EQ(grade["tier_variation"][1]["option_list"].size(), 3u);
    // tier_index is {colour position, size position}: PRETO in size 38 gives {0, 0}, and size 41,
    // absent from the grid, gives -1 for the size.
    EXPECT_EQ(grade["model"][0]["tier_index"], (Json{0, 0}));
    EXPECT_EQ(grade["model"][0]["seller_stock"][0]["stock"], 2) << "the record's quantity without unified stock";
    EXPECT_EQ(grade["model"][2]["tier_index"], (Json{0, -1})) << "a size missing from the options";

    const std::string id = std::to_string(item()["item_id"].get<long long>());
    EXPECT_EQ(r.IdECommerce, id);
    auto ep = consultar(dm->fdConKVR(), "select COD_PRODUTO_EP, SKU_PRODUTO_EP, PRODUTO_EP, PADRONIZ_EP, "
                                        "INCREMENTO_ESTOQUE_EP, ID_INTEGRACAO_EP, STATUS_ECOMMERCE_EP from E_PRODUTOS");
    ASSERT_EQ(ep.size(), 1u);
    EXPECT_EQ(ep[0][0].asString(), id);
    EXPECT_EQ(ep[0][1].asString(), "P100");
    EXPECT_EQ(ep[0][3].asString(), "*");
    EXPECT_EQ(ep[0][4].asInt(), 3) << "the profile's default increment";
    EXPECT_EQ(ep[0][5].asInt(), 3);
    EXPECT_EQ(ep[0][6].asString(), "NORMAL") << "the status gate's refresh";
    // The model without a stock item is still linked, with item 0, its own SKU and nothing after
    // the colour where the size would be.
    EXPECT_EQ(variacoesGravadas(), (std::vector<std::string>{"PRETO - 38|9038|P100-001-38", "PRETO - 39|9039|P100-001-39",
                                                             "PRETO - |0|SEM-ITEM"}));
    // The send's log holds the product and the status code as whole lines.
    EXPECT_TRUE(temLinha("Produto    : P100"));
    EXPECT_TRUE(temLinha("Cód. Status: 200"));
}

TEST_F(PublicarShopee, AnExistingListingWithAllItsModelsOnlyUpdatesTheGridAndAddsTheStock)
{
    // The first send creates the item with stock 2 and 1; the second send changes only the title
    // and the quantities.
    TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 2), variacao("001", "PRETO", "39", 9039, 1)});
    shopee().EnviarJSONProdutoShopee(r);
    sb->clearRequests();
    TRegProd outra = listagem({variacao("001", "PRETO", "38", 9038, 5), variacao("001", "PRETO", "39", 9039, 0)});
    outra.Desc = "Outro título";
    const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(outra);
    EXPECT_TRUE(shopee().EnvioAceito(ret)) << ret.ResponseMessage;
    // With the item already recorded there is no search and no create, and the grid is updated
    // rather than added because both models exist.
    EXPECT_EQ(caminhos(), (std::vector<std::string>{"produto/detalhe", "produto/variacao", "produto/atualizar_nivel",
                                                    "produto/atualizar_estoque"}));
    const Json estoque = corpo("produto/atualizar_estoque");
    EXPECT_EQ(estoque["stock_list"].size(), 2u);
    // Stock is added to what is on sale: size 38 goes from 2 to 7, and size 39, sent with 0, stays
    // at 1.
    EXPECT_EQ(estoque["stock_list"][0]["seller_stock"][0]["stock"], 7) << "2 on sale plus 5";
    EXPECT_EQ(estoque["stock_list"][1]["seller_stock"][0]["stock"], 1);
    EXPECT_EQ(item()["item_name"], "Tênis Corrida") << "an existing item's title is not sent again";
    // The first send linked both models, and the second does not link them again.
    EXPECT_EQ(variacoesGravadas().size(), 2u);
    EXPECT_TRUE(temLinha("Update Tier"));
}

TEST_F(PublicarShopee, ANewColourOnAnExistingItemAddsItsOptionAndModels)
{
    // The item starts with a single PRETO model in size 38.
    TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 2)});
    shopee().EnviarJSONProdutoShopee(r);
    sb->clearRequests();
    TRegProd outra = listagem({variacao("001", "PRETO", "38", 9038, 1), variacao("002", "BRANCO", "38", 9238, 4)});
    const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(outra);
    EXPECT_TRUE(shopee().EnvioAceito(ret)) << ret.ResponseMessage;
    // The new colour updates the colour tier, adds only the missing model, then updates stock.
    EXPECT_EQ(caminhos(), (std::vector<std::string>{"produto/detalhe", "produto/variacao", "produto/atualizar_nivel",
                                                    "produto/adicionar_variacao", "produto/atualizar_estoque"}));
    const Json cores = corpo("produto/atualizar_nivel")["tier_variation"][0]["option_list"];
    // BRANCO follows PRETO, with img-002, its model's picture, as its option image.
    EXPECT_EQ(cores, (Json::array({Json{{"option", "PRETO"}, {"image", {{"image_id", "img-001"}}}},
                                   Json{{"option", "BRANCO"}, {"image", {{"image_id", "img-002"}}}}})));
    const Json add = corpo("produto/adicionar_variacao");
    ASSERT_EQ(add["model_list"].size(), 1u);
    // BRANCO is the second colour and 38 the first size, so its tier_index is {1, 0}, and its
    // stock is the record's 4.
    EXPECT_EQ(add["model_list"][0]["tier_index"], (Json{1, 0}));
    EXPECT_EQ(add["model_list"][0]["seller_stock"][0]["stock"], 4);
    EXPECT_EQ(variacoesGravadas(), (std::vector<std::string>{"PRETO - 38|9038|P100-001-38", "BRANCO - 38|9238|P100-002-38"}));
}

TEST_F(PublicarShopee, AModelThatHasASkuAndAnEanGetsNeither)
{
    TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 1), variacao("001", "PRETO", "39", 9039, 1)});
    shopee().EnviarJSONProdutoShopee(r);
    {
        // The second model lost its SKU and EAN on the marketplace.
        auto l = sb->lock();
        Json& m = sb->state().collection("itens_shopee")[0]["model"][1];
        m["model_sku"] = "";
        m["gtin_code"] = "";
    }
    sb->clearRequests();
    TRegProd outra = listagem({variacao("001", "PRETO", "38", 9038, 1), variacao("001", "PRETO", "39", 9039, 1)});
    // The first model's SKU and EAN change in the ERP, but on Shopee it already has both, so
    // neither is sent; only the second model, which lost them, gets updates.
    outra.ListaVariacoes[0].SKU = "OUTRO-SKU";
    outra.ListaVariacoes[0].CodEan = "0000000000000";
    shopee().EnviarJSONProdutoShopee(outra);
    const auto atualizacoes = corpos("produto/atualizar_variacao");
    ASSERT_EQ(atualizacoes.size(), 2u) << "the SKU request, then the EAN request";
    const std::string segundo = std::to_string(item()["model"][1]["model_id"].get<long long>());
    EXPECT_EQ(atualizacoes[0]["model"], (Json::array({Json{{"model_id", std::stoll(segundo)}, {"model_sku", "P100-001-39"}}})));
    EXPECT_EQ(atualizacoes[1]["model"], (Json::array({Json{{"model_id", std::stoll(segundo)}, {"gtin_code", "7890000000139"}}})));
}

TEST_F(PublicarShopee, AnItemOffSaleIsNotChangedAndItsStatusIsStored)
{
    for (const char* status : {"UNLIST", "BANNED"}) {
        SCOPED_TRACE(status);
        TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 1)});
        shopee().EnviarJSONProdutoShopee(r);
        {
            auto l = sb->lock();
            for (Json& i : sb->state().collection("itens_shopee")) i["item_status"] = status;
        }
        sb->clearRequests();
        sink.linhas.clear();
        const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(r);
        // A refused send returns status code 0 and is not accepted; the only call made is the item
        // read.
        EXPECT_EQ(ret.StatusCode, 0);
        EXPECT_FALSE(shopee().EnvioAceito(ret));
        EXPECT_EQ(caminhos(), (std::vector<std::string>{"produto/detalhe"}));
        EXPECT_TRUE(temLinha(std::string("Erro       : Produto com status inválido: ") + status));
        // The status read from Shopee is stored on the product row even though nothing is sent.
        EXPECT_EQ(contar(dm->fdConKVR(), std::string("select count(*) from E_PRODUTOS where STATUS_ECOMMERCE_EP = '") +
                                             status + "'"),
                  1);
        dm->fdConKVR().executeImmediate("delete from E_PRODUTOS_VARIACOES");
        dm->fdConKVR().executeImmediate("delete from E_PRODUTOS");
        sb->setCollection("itens_shopee", Json::array());
    }
}

TEST_F(PublicarShopee, ACreateWhoseAnswerIsLostIsNotSentAgainNorFollowedByAnotherItem)
{
    // Three ways a create answer can be lost: an unreadable body, a 502 and a dropped connection;
    // each fault fires once, on the create path only.
    struct Caso {
        const char* nome;
        sandbox::FaultKind tipo;
        int status;
    };
    const Caso casos[] = {
        {"resposta ilegível", sandbox::FaultKind::NonJson, 0},
        {"erro passageiro do servidor", sandbox::FaultKind::None, 502},
        {"conexão derrubada", sandbox::FaultKind::Drop, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Requests, faults and log lines are reset per case, so each case sees only its own send.
        sb->clearRequests();
        sb->clearFaults();
        sink.linhas.clear();
        sandbox::Fault f;
        f.path = std::string(kGateway) + "produto/enviar";
        f.kind = c.tipo;
        f.status = c.status;
        f.times = 1;
        sb->fault(f);
        TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 1)});
        const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(r);
        EXPECT_FALSE(shopee().EnvioAceito(ret));
        // The create is not sent again, and no grid or model step follows it.
        EXPECT_EQ(caminhos(), (std::vector<std::string>{"produto/buscar", "produto/enviar"}))
            << "sent once, and nothing after it";
        // No product row is written for a create without a usable answer, and the log tells the
        // user to check on Shopee.
        EXPECT_EQ(contar(dm->fdConKVR(), "select count(*) from E_PRODUTOS"), 0);
        EXPECT_TRUE(std::any_of(sink.linhas.begin(), sink.linhas.end(), [](const std::string& l) {
            return l.find("Confira na Shopee se o produto foi criado") != std::string::npos;
        }));
    }
}

// A grid, a model or a stock step answered 200 without what it must carry
// failed: the publish says so, and nothing is recorded as if it had worked.
TEST_F(PublicarShopee, AStepAnsweredWithoutWhatItMustCarryFails)
{
    const struct {
        const char* passo;
        bool existente;  // the item is published whole first
        bool novaCor;    // and sent again with a colour it lacks
        const char* motivo;
    } casos[] = {
        {"produto/adicionar_nivel", false, false, "sem devolver as variações criadas"},
        {"produto/adicionar_variacao", true, true, "sem devolver as variações criadas"},
        {"produto/atualizar_estoque", true, false, "sem confirmar o item atualizado"},
    };
    // Each case starts with no links, no product rows, an empty shop and no faults left from the
    // previous case.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.passo);
        dm->fdConKVR().executeImmediate("delete from E_PRODUTOS_VARIACOES");
        dm->fdConKVR().executeImmediate("delete from E_PRODUTOS");
        sb->setCollection("itens_shopee", Json::array());
        sb->clearFaults();
        TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 1)});
        // The item is published whole before the fault is set, so only the later send meets it.
        if (c.existente) {
            ASSERT_TRUE(shopee().EnvioAceito(shopee().EnviarJSONProdutoShopee(r)));
        }
        if (c.novaCor) {
            // A second colour makes the next send add a model.
            r = listagem({variacao("001", "PRETO", "38", 9038, 1), variacao("002", "BRANCO", "38", 9238, 1)});
        }
        // The link count before the failing send, which must be unchanged after it.
        const auto vinculadas = variacoesGravadas().size();
        sandbox::Fault f;
        f.path = std::string(kGateway) + c.passo;
        // The step's answer is replaced by the bare body "{}", so it carries nothing the step must
        // return.
        f.kind = sandbox::FaultKind::NonJson;
        f.body = "{}";
        sb->fault(f);
        const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(r);
        EXPECT_FALSE(shopee().EnvioAceito(ret));
        // The failure message names what was missing: the created models for the grid and model
        // steps, the updated item for the stock step.
        EXPECT_NE(ret.ResponseMessage.find(c.motivo), std::string::npos) << ret.ResponseMessage;
        EXPECT_EQ(variacoesGravadas().size(), vinculadas);
    }
}

// A send cut short leaves the shop holding what it made: the next send
// takes the item up by its SKU and links the grid's models, instead of
// listing the product twice, adding the colours again or doubling stock.
TEST_F(PublicarShopee, ASendCutShortIsTakenUpWhereTheShopLeftIt)
{
    // The first, complete send gives the shop one item with two models; that state is kept to
    // compare against.
    TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 2), variacao("001", "PRETO", "39", 9039, 1)});
    ASSERT_TRUE(shopee().EnvioAceito(shopee().EnviarJSONProdutoShopee(r)));
    const Json antes = item();
    // The ERP forgets what the send recorded, as a program ended before it recorded it.
    for (const bool semListagem : {false, true}) {
        SCOPED_TRACE(semListagem ? "sem a listagem" : "sem as variações");
        // The first round drops only the model links; the second also drops the product row, so
        // that send has no recorded item id to start from.
        dm->fdConKVR().executeImmediate("delete from E_PRODUTOS_VARIACOES");
        if (semListagem) dm->fdConKVR().executeImmediate("delete from E_PRODUTOS");
        sb->clearRequests();
        TRegProd outra = listagem({variacao("001", "PRETO", "38", 9038, 2), variacao("001", "PRETO", "39", 9039, 1)});
        const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(outra);
        EXPECT_TRUE(shopee().EnvioAceito(ret)) << ret.ResponseMessage;
        ASSERT_EQ(sb->collection("itens_shopee").size(), 1u) << "one item for the product";
        const Json depois = item();
        EXPECT_EQ(depois["tier_variation"], antes["tier_variation"]) << "no colour added again";
        ASSERT_EQ(depois["model"].size(), antes["model"].size());
        for (std::size_t i = 0; i < antes["model"].size(); ++i)
            EXPECT_EQ(depois["model"][i]["stock_info_v2"], antes["model"][i]["stock_info_v2"]) << "stock not added twice";
        const auto pedidos = caminhos();
        // Neither round sends a create, and both restore the two links and the single product row.
        EXPECT_EQ(std::count(pedidos.begin(), pedidos.end(), "produto/enviar"), 0);
        EXPECT_EQ(variacoesGravadas(), (std::vector<std::string>{"PRETO - 38|9038|P100-001-38", "PRETO - 39|9039|P100-001-39"}));
        EXPECT_EQ(contar(dm->fdConKVR(), "select count(*) from E_PRODUTOS"), 1);
    }
}

}  // namespace

TEST_F(PublicarShopee, UnderUnifiedStockANewModelTakesTheErpQuantity)
{
    // The ERP's stock of the group's branch plus the listing's increment,
    // not the record's quantity; a size without stock publishes nothing.
    db::Attachment& att = dm->fdConKVR();
    // Turns on unified stock for a branch group through a helper; the rows that follow give P100 a
    // brand, a description for colour 001 and 5 units of size 38 in branch 1.
    test::estoqueUnificadoNumGrupo(att);
    for (const char* sql : {
             "insert into TABELA (NUM_TA, COD_TA, DESC_TA) values ('70', 'M1', 'MARCA UM')",
             "update PRODUTO set MARCA_PR = 'M1' where COD_PR = 'P100'",
             "insert into PADRONIZ_PRODUTO (PROD_PP, PADRONIZ_PP, DESC_PP) values ('P100', '001', 'PRETO')",
             "insert into PROD_ESTOQUE (CODIGO_ES, PROD_ES, PADRON_ES, MARCA_ES, FILIAL_ES, NUMERACAO_ES, GRADE_ES, "
             "QTDE_ES) values (501, 'P100', '001', 'M1', 1, '38', '**', 5)",
         })
        att.executeImmediate(sql);
    TRegProd r = listagem({variacao("001", "PRETO", "38", 9038, 2), variacao("001", "PRETO", "39", 9039, 1)});
    const TRetornoEnvio ret = shopee().EnviarJSONProdutoShopee(r);
    ASSERT_TRUE(shopee().EnvioAceito(ret)) << ret.ResponseMessage;
    const Json grade = corpo("produto/adicionar_nivel");
    // Both models are still sent, including size 39, which has no stock row.
    ASSERT_EQ(grade["model"].size(), 2u);
    EXPECT_EQ(grade["model"][0]["seller_stock"][0]["stock"], 8) << "5 in branch 1 plus the increment of 3";
    EXPECT_EQ(grade["model"][1]["seller_stock"][0]["stock"], 0);
}
