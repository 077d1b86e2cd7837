// Publishing a listing to Shopee through the maker's gateway: the item, its
// two-tier grid (colours × sizes), its models with stock, SKUs and EANs,
// and the item's status; with the rows that record them.

#include "catalogue/core/Identidade.h"
#include "catalogue/core/Listagens.h"
#include "catalogue/core/QtdeEstoqueUnificado.h"
#include "engine/EnvioEstoque.h"
#include "engine/http/ClienteHttp.h"
#include "marketplaces/shopee/Shopee.h"

#include <chrono>
#include <functional>
#include <thread>

namespace nmp::marketplaces {

using catalogue::TRegProd;
using catalogue::TRegVariacoes;
using engine::idJson;
using engine::quantidadeJson;
using engine::THttpRequestMethod;
using engine::THttpResp;
using engine::TRetornoEnvio;

namespace {

// Parsing with exceptions turned off (no callback, allow_exceptions false) yields a discarded
// value for bad text instead of throwing.
Json lerJson(const std::string& texto) { return Json::parse(texto, nullptr, false); }
// Only a parsed object counts; discarded values, arrays and scalars are all treated as unreadable
// answers.
bool legivel(const Json& j) { return !j.is_discarded() && j.is_object(); }
// A non-empty "message" is how callers recognise Shopee's refusal. An unreadable answer gives an
// empty message, so callers must also test legivel.
std::string mensagemDe(const Json& j) { return legivel(j) ? textoJson(j, "message") : std::string(); }

Json precoJson(const catalogue::TMoeda& m) { return m.toDouble(); }

// Returns the array at the path, or a shared static empty array when the value is missing or not
// an array, so callers can loop without checks. The result may refer into j, so j must outlive it.
const Json& lista(const Json& j, std::initializer_list<const char*> caminho)
{
    static const Json vazia = Json::array();
    const Json& v = valorJson(j, caminho);
    return v.is_array() ? v : vazia;
}

std::string primeiraImagem(const TRegVariacoes& v) { return v.ListaImagens.empty() ? std::string() : v.ListaImagens.front().URI; }

// Returns the index of the first equal option, or -1 when absent. For example, {"P","M"} with "M"
// gives 1. The result is used directly as a tier_index component.
int posicao(const std::vector<std::string>& opcoes, const std::string& valor)
{
    for (std::size_t i = 0; i < opcoes.size(); ++i)
        if (opcoes[i] == valor) return int(i);
    return -1;
}

// The current stock of a model: the last entry of its seller stock.
double estoqueAtual(const Json& modelo)
{
    // A model with no seller stock list counts as holding 0.
    const Json& s = lista(modelo, {"stock_info_v2", "seller_stock"});
    if (s.empty()) return 0;
    return numeroJson(s.back().value("stock", Json())).toDouble();
}

}  // namespace

// Only a 200 or 201 whose body parses as a JSON object with no "message" counts as accepted. For
// example, 201 with "{}" passes, 200 with {"message":"x"} fails, and 204 fails whatever its body.
bool TShopee::EnvioAceito(const engine::TRetornoEnvio& r) const
{
    if (r.StatusCode != 200 && r.StatusCode != 201) return false;
    return mensagemDe(lerJson(r.ResponseMessage)).empty() && legivel(lerJson(r.ResponseMessage));
}

// The id is placed verbatim between quotes in a hand-built body. The raw answer text is returned
// whatever its status, and each caller parses and judges it.
std::string TShopee::BuscarDetalheProdutoShopee(const std::string& pIDEcommerce)
{
    std::string corpo = "{\"prodList\": \"" + pIDEcommerce + "\" }";
    THttpResp r = motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("produto/detalhe"), corpo);
    return r.RespStr;
}

// The token is refreshed before the query. An unreadable answer, or one carrying a message,
// records nothing. Otherwise every returned item with a non-empty status updates its listing row.
void TShopee::AtualizarStatusProdutoShopee(const std::string& pIDEcommerce)
{
    getTokenShopee();
    const Json j = lerJson(BuscarDetalheProdutoShopee(pIDEcommerce));
    if (!legivel(j) || !mensagemDe(j).empty()) return;
    catalogue::TListagens listagens(motor_.dm());
    for (const Json& item : lista(j, {"response", "item_list"})) {
        const std::string status = textoJson(item, "item_status");
        // Each item's own id is used when the answer carries one; otherwise the id that was asked
        // for is used.
        const std::string id = item.contains("item_id") ? textoJson(item, "item_id") : pIDEcommerce;
        if (!status.empty()) listagens.AtualizarStatusListagem(motor_.PerfilIntegracao(), id, status);
    }
}

// An unreadable answer becomes an empty object. It then has no "response" object, which the
// publish step treats as a failure.
Json TShopee::ModelListShopee(const TRegProd& pRegProd)
{
    std::string corpo = "{\"produto\": \"" + pRegProd.IdECommerce + "\" }";
    THttpResp r = motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("produto/variacao"), corpo);
    Json j = lerJson(r.RespStr);
    return legivel(j) ? j : Json::object();
}

namespace {

using TQuantidade = std::function<double(const TRegVariacoes&)>;

Json opcoesJson(const std::vector<std::string>& opcoes)
{
    Json o = Json::array();
    for (const auto& t : opcoes) o.push_back({{"option", t}});
    return o;
}

Json padroesJson(const std::vector<std::string>& opcoes)
{
    Json o = Json::array();
    for (const auto& t : opcoes) o.push_back({{"variation_option_id", 0}, {"variation_option_name", t}});
    return o;
}

/// The two-tier grid document (colours × sizes) of an item.
Json documentoGrade(const std::string& itemId, const Json& opCores, const Json& padCores,
                    const std::vector<std::string>& tamanhos)
{
    // The colour tier always comes before the size tier, so every tier_index built here is [colour
    // position, size position].
    Json grade;
    grade["item_id"] = idJson(itemId);
    grade["tier_variation"] = Json::array({Json{{"name", "Cores"}, {"option_list", opCores}},
                                           Json{{"name", "Tamanhos"}, {"option_list", opcoesJson(tamanhos)}}});
    grade["standardise_tier_variation"] = Json::array(
        {Json{{"variation_id", 0}, {"variation_name", "Cores"}, {"variation_option_list", padCores}},
         Json{{"variation_id", 0}, {"variation_name", "Tamanhos"}, {"variation_option_list", padroesJson(tamanhos)}}});
    return grade;
}

std::vector<std::string> opcoesDe(const Json& tier)
{
    std::vector<std::string> o;
    for (const Json& op : lista(tier, {"option_list"})) o.push_back(textoJson(op, "option"));
    return o;
}

}  // namespace

// The item is created with stock 0 and has_model set to true. Quantities are only ever sent later
// on its models, once the grid exists.
Json DocumentoItemShopee(const TRegProd& prod, const std::string& logistica)
{
    Json imagens = Json::array();
    for (const auto& im : prod.ListaImagens) imagens.push_back(im.URI);
    Json item;
    item["item_name"] = prod.Desc;
    item["item_sku"] = prod.SKU;
    item["condition"] = "NEW";
    item["description_type"] = "normal";
    item["description"] = prod.DescDetalhes;
    item["category_id"] = idJson(prod.Categoria);
    item["brand"] = {{"brand_id", 0}, {"original_brand_name", "NoBrand"}};
    item["logistic_info"] = Json::array({Json{{"logistic_id", idJson(logistica)}, {"enabled", true}, {"is_free", false}}});
    item["weight"] = prod.Peso;
    item["item_status"] = "NORMAL";
    item["dimension"] = {{"package_height", prod.Altura}, {"package_length", prod.Comprimento}, {"package_width", prod.Largura}};
    item["original_price"] = precoJson(prod.PrecoVenda);
    item["seller_stock"] = Json::array({Json{{"stock", 0}}});
    item["item_dangerous"] = 0;
    item["has_model"] = true;
    item["pre_order"] = {{"is_pre_order", false}};
    item["image"] = {{"image_id_list", imagens}};
    return item;
}

// Colours are deduplicated by name in first-seen order. Only the first variation of each colour
// can supply its image, so a later variation of the same colour never adds one. Sizes come from
// ListaTamanhos (TamSubst) and are matched by each variation's Tamanho. For example, variations
// (Azul,P), (Azul,M) and (Preto,P) with sizes [P,M] give colours [Azul,Preto] and tier indexes
// [0,0], [0,1] and [1,0].
TGradeShopee GradeNovaShopee(const TRegProd& prod, const TQuantidade& quantidade)
{
    TGradeShopee g;
    Json opCores = Json::array(), padCores = Json::array();
    for (const TRegVariacoes& v : prod.ListaVariacoes) {
        if (posicao(g.Cores, v.Cor) >= 0) continue;
        g.Cores.push_back(v.Cor);
        Json op = {{"option", v.Cor}};
        Json pad = {{"variation_option_id", 0}, {"variation_option_name", v.Cor}};
        if (!v.ListaImagens.empty()) {
            op["image"] = {{"image_id", primeiraImagem(v)}};
            pad["image_id"] = primeiraImagem(v);
        }
        opCores.push_back(op);
        padCores.push_back(pad);
    }
    for (const auto& t : prod.ListaTamanhos) g.Tamanhos.push_back(t.TamSubst);
    Json modelo = Json::array();
    for (const TRegVariacoes& v : prod.ListaVariacoes)
        modelo.push_back({{"original_price", precoJson(v.Preco)},
                          {"model_sku", v.SKU},
                          {"seller_stock", Json::array({Json{{"stock", quantidadeJson(quantidade(v))}}})},
                          {"tier_index", Json::array({posicao(g.Cores, v.Cor), posicao(g.Tamanhos, v.Tamanho)})},
                          {"gtin_code", v.CodEan}});
    // The models are attached after the grid document is built, because documentoGrade produces
    // only the item id and the two tier lists.
    g.Documento = documentoGrade(prod.IdECommerce, opCores, padCores, g.Tamanhos);
    g.Documento["model"] = modelo;
    return g;
}

// Produces one entry per option of the first tier, with TierIdx set to its position. ModelID comes
// from the first model whose tier_index[0] equals that position, and stays empty when no model
// uses the colour. An empty tiers list gives an empty map.
catalogue::TListaModelECommerce MapaCoresShopee(const Json& tiers, const Json& modelos)
{
    catalogue::TListaModelECommerce mapa;
    if (tiers.empty()) return mapa;
    const Json& ops = lista(tiers[0], {"option_list"});
    for (std::size_t i = 0; i < ops.size(); ++i) {
        catalogue::TModelEcommerce m;
        m.TierIdx = int(i);
        m.Option = textoJson(ops[i], "option");
        // A colour option can have several models, one per size. Any one of them links the option
        // to its ERP colour, so the first match is enough.
        for (const Json& mod : modelos) {
            const Json& ti = lista(mod, {"tier_index"});
            if (!ti.empty() && ti[0].is_number_integer() && ti[0].get<long long>() == (long long)i) {
                m.ModelID = textoJson(mod, "model_id");
                break;
            }
        }
        mapa.push_back(std::move(m));
    }
    return mapa;
}

// Requires a non-empty tiers list (tiers[0] is read); the publish step only calls this after
// checking. Existing options stay in map order so that the tier indexes Shopee already holds
// remain valid. Each keeps the image Shopee has, or else the first image of a variation whose
// CodCor matches the option's CodPad.
TGradeShopee GradeCompletadaShopee(const TRegProd& prod, const Json& tiers, catalogue::TListaModelECommerce& mapa)
{
    TGradeShopee g;
    Json opCores = Json::array();
    const Json& opsExistentes = lista(tiers[0], {"option_list"});
    for (std::size_t i = 0; i < mapa.size(); ++i) {
        Json op = {{"option", mapa[i].Option}};
        std::string imagem;
        if (i < opsExistentes.size()) imagem = textoJson(valorJson(opsExistentes[i], {"image", "image_id"}));
        if (imagem.empty())
            for (const TRegVariacoes& v : prod.ListaVariacoes)
                if (v.CodCor == mapa[i].CodPad && !v.ListaImagens.empty()) {
                    imagem = primeiraImagem(v);
                    break;
                }
        if (!imagem.empty()) op["image"] = {{"image_id", imagem}};
        opCores.push_back(op);
    }
    // A colour is new only when no map entry carries its CodCor. New entries are appended with
    // TierIdx equal to mapa.size(), which equals their position in opCores, because opCores
    // already holds one option per earlier entry.
    for (const TRegVariacoes& v : prod.ListaVariacoes) {
        bool existe = false;
        for (auto& m : mapa) {
            // An option the ERP has not linked (a send cut short made it) is
            // the colour of the same name, not a reason to add it again.
            if (m.CodPad.empty() && m.Option == v.Cor) {
                m.CodPad = v.CodCor;
                m.CodProd = prod.CodProduto;
            }
            // This is tested after the linking above, so an option just linked by name counts as
            // existing and is not appended a second time.
            existe = existe || m.CodPad == v.CodCor;
        }
        if (existe) continue;
        Json op = {{"option", v.Cor}};
        if (!v.ListaImagens.empty()) op["image"] = {{"image_id", primeiraImagem(v)}};
        opCores.push_back(op);
        catalogue::TModelEcommerce m;
        m.TierIdx = int(mapa.size());
        m.Option = v.Cor;
        m.CodProd = prod.CodProduto;
        m.CodPad = v.CodCor;
        mapa.push_back(std::move(m));
    }
    // The sizes Shopee holds keep their order and new sizes are appended. For example, held [P,M]
    // with variations in G and P gives [P,M,G].
    g.Tamanhos = tiers.size() > 1 ? opcoesDe(tiers[1]) : std::vector<std::string>{};
    for (const TRegVariacoes& v : prod.ListaVariacoes)
        if (posicao(g.Tamanhos, v.Tamanho) < 0) g.Tamanhos.push_back(v.Tamanho);
    Json padCores = Json::array();
    for (const Json& op : opCores) {
        g.Cores.push_back(textoJson(op, "option"));
        // An option without an image is sent with an empty image_id.
        padCores.push_back({{"variation_option_id", 0},
                            {"variation_option_name", textoJson(op, "option")},
                            {"image_id", textoJson(valorJson(op, {"image", "image_id"}))}});
    }
    g.Documento = documentoGrade(prod.IdECommerce, opCores, padCores, g.Tamanhos);
    return g;
}

// Sorts each variation into exactly one outcome. With no matching model, it is added with its
// computed quantity. With an unlinked model, it is queued to be linked. With a linked model, it
// gets a stock update plus an SKU or EAN fill. The colour index is -1 when no map entry carries
// the variation's CodCor.
TModelosShopee ModelosShopee(const TRegProd& prod, const catalogue::TListaModelECommerce& mapa,
                             const std::vector<std::string>& tamanhos, const Json& modelos,
                             const TQuantidade& quantidade, const std::function<bool(const std::string&)>& vinculado)
{
    TModelosShopee r;
    r.Adicionar = {{"item_id", idJson(prod.IdECommerce)}, {"model_list", Json::array()}};
    r.Estoque = {{"item_id", idJson(prod.IdECommerce)}, {"stock_list", Json::array()}};
    r.Skus = {{"item_id", idJson(prod.IdECommerce)}, {"model", Json::array()}};
    r.Eans = {{"item_id", idJson(prod.IdECommerce)}, {"model", Json::array()}};
    for (const TRegVariacoes& v : prod.ListaVariacoes) {
        int cor = -1;
        for (const auto& m : mapa)
            if (m.CodPad == v.CodCor) {
                cor = m.TierIdx;
                break;
            }
        const Json indice = Json::array({cor, posicao(tamanhos, v.Tamanho)});
        const Json* modelo = nullptr;
        for (const Json& m : modelos) {
            // A linked variation matches by model_id. An unlinked one matches by comparing
            // serialised tier indexes, so [1,0] matches only [1,0].
            if (!v.IdECommerce.empty() ? textoJson(m, "model_id") == v.IdECommerce
                                       : valorJson(m, {"tier_index"}).dump() == indice.dump()) {
                modelo = &m;
                break;
            }
        }
        if (!modelo) {
            r.Adicionar["model_list"].push_back({{"model_sku", v.SKU},
                                                 {"original_price", precoJson(v.Preco)},
                                                 {"tier_index", indice},
                                                 {"gtin_code", v.CodEan},
                                                 {"seller_stock", Json::array({Json{{"stock", quantidadeJson(quantidade(v))}}})}});
            continue;
        }
        const Json idModelo = idJson(textoJson(*modelo, "model_id"));
        // A model Shopee holds but the ERP never linked was made, with its
        // quantity, by a send that was cut short: it is linked, and its
        // quantity is not added a second time.
        if (v.IdECommerce.empty() && !vinculado(textoJson(*modelo, "model_id"))) {
            r.Vincular.push_back(*modelo);
            continue;
        }
        // The new stock is Shopee's current figure plus the record's quantity. For example, 5 held
        // plus Qtde 3 sends 8.
        r.Estoque["stock_list"].push_back(
            {{"model_id", idModelo},
             {"seller_stock", Json::array({Json{{"stock", quantidadeJson(estoqueAtual(*modelo) + v.Qtde)}}})}});
        // An SKU or EAN is only filled in where Shopee has none and the ERP has one. An existing
        // value is never overwritten.
        if (textoJson(*modelo, "model_sku").empty() && !v.SKU.empty())
            r.Skus["model"].push_back({{"model_id", idModelo}, {"model_sku", v.SKU}});
        if (textoJson(*modelo, "gtin_code").empty() && !v.CodEan.empty())
            r.Eans["model"].push_back({{"model_id", idModelo}, {"gtin_code", v.CodEan}});
    }
    return r;
}

// Publishes one product step by step. ultima always holds the latest HTTP answer, and the helpers
// below turn it into the result and the log lines. The first refused or unconfirmed step ends the
// send, so any later steps are not sent.
TRetornoEnvio TShopee::EnviarJSONProdutoShopee(TRegProd& pRegProd)
{
    TRetornoEnvio result;
    THttpResp ultima;
    auto& memo = motor_.dm().sink();
    auto logFinal = [&](const std::string& resposta) {
        memo.linha("");
        memo.linha("Produto    : " + pRegProd.SKU);
        memo.linha("Resposta   : " + resposta);
        memo.linha("Cód. Status: " + std::to_string(ultima.StatusCode));
        memo.linha("Cód. Erro  : " + std::to_string(ultima.ErrorCode));
    };
    // terminar reports the last answer as it came, whether it was a success or a refusal.
    auto terminar = [&] {
        logFinal(ultima.RespStr);
        result.StatusCode = ultima.StatusCode;
        result.ErrorCode = ultima.ErrorCode;
        result.ResponseMessage = ultima.RespStr;
        return result;
    };
    // Each post replaces ultima, so a later terminar reports this step's answer.
    auto postar = [&](const char* caminho, const Json& corpo) {
        std::string texto = corpo.dump();
        // Every step of a publish changes the listing.
        ultima = motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI(caminho), texto,
                                       engine::TEfeito::Alteracao);
        return lerJson(ultima.RespStr);
    };
    // A step answered 200 without what it must carry failed all the same.
    auto semConfirmacao = [&](const std::string& oQue) {
        logFinal(ultima.RespStr);
        result.StatusCode = 0;
        result.ErrorCode = 0;
        result.ResponseMessage = "A Shopee aceitou " + oQue +
                                 "; confira o anúncio na Shopee e envie o produto de novo. Resposta: " + ultima.RespStr;
        return result;
    };
    // An answer the program cannot take: a refusal, or one without what it must carry.
    auto recusada = [&](const Json& j) {
        return !legivel(j) || !mensagemDe(j).empty() || ultima.StatusCode < 200 || ultima.StatusCode >= 300;
    };

    try {
        // The work is done on a copy. The caller's record only receives IdECommerce, and only once
        // creation succeeds.
        TRegProd prod = pRegProd;
        const std::int32_t perfil = motor_.PerfilIntegracao();
        catalogue::TListagens listagens(motor_.dm());
        getTokenShopee();
        // The item id is looked up again on every send; an empty id means the product has no
        // listing yet.
        prod.IdECommerce = motor_.BuscaCodProdutoECommerce(prod.SKU, prod.CodProduto, prod.CodPadronizacao);

        // Quantity of a new model: the ERP's under unified stock, the
        // record's otherwise.
        catalogue::TQtdeEstoqueUnificado qtdeUnificada(motor_.dm(), motor_.Grupo(), perfil);
        // prod is captured by reference, so after creation the unified quantity is asked for with
        // the new item id.
        auto quantidade = [&](const TRegVariacoes& v) {
            if (!motor_.Perfil().EstoqueUnificado) return v.Qtde;
            return qtdeUnificada(v.IdProdItemEstoque, prod.IdECommerce);
        };

        // 1-2. A new item.
        if (prod.IdECommerce.empty()) {
            switch (criarItemShopee(prod, ultima)) {
                case TCriacao::Criado: break;
                case TCriacao::Recusado: return terminar();
                // Whether the item exists is unknown. Status 0 marks the send as not done, and the
                // answer text is kept for the operator.
                case TCriacao::Incerto:
                    logFinal(ultima.RespStr);
                    result.StatusCode = 0;
                    result.ResponseMessage = ultima.RespStr;
                    return result;
            }
            pRegProd.IdECommerce = prod.IdECommerce;
        }

        // 3. Only an item on sale is changed.
        if (!itemAVendaShopee(prod, listagens)) return result;

        // 4. The grid as Shopee has it, and the colour map.
        const Json modelList = ModelListShopee(prod);
        // The send fails when the model list carries a message or lacks a "response" object. For
        // an unreadable list the status is forced to 0.
        if (!mensagemDe(modelList).empty() || !valorJson(modelList, {"response"}).is_object()) {
            logFinal(modelList.dump());
            result.StatusCode = ultima.StatusCode;
            result.ResponseMessage = modelList.dump();
            if (mensagemDe(modelList).empty()) result.StatusCode = 0;
            return result;
        }
        const Json& tiers = lista(modelList, {"response", "tier_variation"});
        const Json& modelos = lista(modelList, {"response", "model"});
        catalogue::TListaModelECommerce mapa = MapaCoresShopee(tiers, modelos);
        // Options whose model is already linked in the ERP take that variation's product and
        // standardisation. This lets GradeCompletadaShopee recognise them by colour code.
        for (auto& m : mapa)
            if (!m.ModelID.empty())
                if (auto pv = listagens.ProdutoDaVariacao(perfil, m.ModelID)) {
                    m.CodProd = pv->Produto;
                    m.CodPad = pv->Padronizacao;
                }

        // 5. An item without grid gets it whole, with every model.
        if (tiers.empty()) {
            TGradeShopee g = GradeNovaShopee(prod, quantidade);
            // The new grid is posted with every model and its quantity in one request.
            const Json j = postar("produto/adicionar_nivel", g.Documento);
            if (recusada(j)) return terminar();
            // A grid accepted without the models it made is no grid: the
            // models could not be linked, and stock would be reserved for
            // sizes the listing does not have.
            const Json& criados = lista(j, {"response", "model"});
            if (criados.empty()) return semConfirmacao("a grade sem devolver as variações criadas");
            // The options as Shopee answered them, else as sent.
            const Json& tv = lista(j, {"response", "tier_variation"});
            if (tv.size() >= 2) {
                g.Cores = opcoesDe(tv[0]);
                g.Tamanhos = opcoesDe(tv[1]);
            }
            // The models are registered with the names Shopee answered, so each variation's name
            // is resolved from the same option lists its tier_index points into.
            registrarModelosShopee(prod, criados, g.Cores, g.Tamanhos);
            return terminar();
        }

        // 6. An item with a grid: its options completed, then its models.
        const TGradeShopee g = GradeCompletadaShopee(prod, tiers, mapa);
        // The grid update is written to the log before it is sent.
        memo.linha("");
        memo.linha("Update Tier");
        memo.linha(g.Documento.dump());
        memo.linha("");
        if (recusada(postar("produto/atualizar_nivel", g.Documento))) return terminar();

        const TModelosShopee m = ModelosShopee(prod, mapa, g.Tamanhos, modelos, quantidade, [&](const std::string& id) {
            return listagens.ProdutoDaVariacao(perfil, id).has_value();
        });
        // Models left by an interrupted send are only recorded locally; no request is made for
        // them.
        if (!m.Vincular.empty()) registrarModelosShopee(prod, m.Vincular, g.Cores, g.Tamanhos);
        if (!m.Adicionar["model_list"].empty()) {
            const Json j = postar("produto/adicionar_variacao", m.Adicionar);
            // The pause runs after the add request whatever its outcome, before the answer is
            // checked.
            pausarPublicacao();
            if (recusada(j)) return terminar();
            if (lista(j, {"response", "model"}).empty())
                return semConfirmacao("as variações novas sem devolver as variações criadas");
            registrarModelosShopee(prod, lista(j, {"response", "model"}), g.Cores, g.Tamanhos);
        }
        if (!m.Estoque["stock_list"].empty()) {
            const Json j = postar("produto/atualizar_estoque", m.Estoque);
            if (recusada(j)) return terminar();
            // The stock answer must echo the item id as text; any other id, or none, counts as
            // unconfirmed.
            if (textoJson(valorJson(j, {"response", "item_id"})) != prod.IdECommerce)
                return semConfirmacao("o estoque sem confirmar o item atualizado");
        }
        // SKUs and EANs go to the same path as two separate requests, SKUs first.
        if (!m.Skus["model"].empty() && recusada(postar("produto/atualizar_variacao", m.Skus))) return terminar();
        if (!m.Eans["model"].empty() && recusada(postar("produto/atualizar_variacao", m.Eans))) return terminar();
        return terminar();
    } catch (const std::exception& e) {
        logFinal(ultima.RespStr);
        result.StatusCode = 600;
        result.ErrorCode = 600;
        result.ResponseMessage = e.what();
        return result;
    }
}

// A pause of zero or less skips sleeping entirely.
void TShopee::pausarPublicacao() const
{
    if (motor_.servicos().pausaPublicacaoMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(motor_.servicos().pausaPublicacaoMs));
}

// Returns one of three outcomes. No value means the shop's answer is not known. An empty string
// means no live item with this exact SKU exists. Otherwise it returns the first such item's id,
// skipping any with status DELETED.
std::optional<std::string> TShopee::itemPorSkuShopee(const std::string& sku, THttpResp& ultima)
{
    std::string corpo = Json{{"item_sku", sku}}.dump();
    ultima = motor_.HttpRequestAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("produto/buscar"), corpo);
    const Json j = lerJson(ultima.RespStr);
    const Json& itens = valorJson(j, {"response", "item_list"});
    // Without the list the shop's answer is not known: nothing is created.
    if (!legivel(j) || !mensagemDe(j).empty() || !itens.is_array() || ultima.StatusCode < 200 || ultima.StatusCode >= 300)
        return std::nullopt;
    for (const Json& i : itens)
        if (textoJson(i, "item_sku") == sku && textoJson(i, "item_status") != "DELETED") return textoJson(i, "item_id");
    return std::string();
}

// Returns one of three outcomes. Criado means the listing row is inserted and prod carries the
// item id. Recusado means Shopee refused and nothing was recorded. Incerto means the outcome is
// unknown, so nothing is recorded and ultima holds the raw answer.
TShopee::TCriacao TShopee::criarItemShopee(TRegProd& prod, THttpResp& ultima)
{
    // The listing row takes the profile's default stock increment, and the item id is written back
    // to prod for the steps after creation.
    auto registrar = [&](const std::string& itemId) {
        catalogue::TNovaListagem l;
        l.Integrador = motor_.Integrador();
        l.Perfil = motor_.PerfilIntegracao();
        l.SKU = prod.SKU;
        l.IdECommerce = itemId;
        l.Produto = prod.CodProduto;
        l.Padronizacao = prod.CodPadronizacao;
        l.Descricao = prod.Desc;
        l.IncrementoEstoque = motor_.Perfil().IncEstoquePadrao;
        catalogue::TListagens(motor_.dm()).InserirListagem(l);
        prod.IdECommerce = itemId;
        return TCriacao::Criado;
    };
    // A send cut short (a lost answer, a program ended while it waited) may
    // have made the item: the shop is asked for the SKU first, and an item
    // it holds is taken up instead of listed a second time.
    const std::optional<std::string> existente = itemPorSkuShopee(prod.SKU, ultima);
    if (!existente) {
        auto& memo = motor_.dm().sink();
        memo.linha("");
        memo.linha("Produto    : " + prod.SKU);
        memo.linha("Erro       : Não foi possível consultar na Shopee se o produto já existe; nada foi criado. "
                   "Envie o produto novamente.");
        return TCriacao::Incerto;
    }
    // An existing item is adopted through the same registration as a freshly created one.
    if (!existente->empty()) return registrar(*existente);

    // A create is sent once, on a connection of its own (a client sends a
    // request again by itself when a reused connection turns out closed): an
    // answer lost on the way may still have created the item, and a second
    // attempt would list the product twice.
    http::TRequisicao req =
        motor_.RequisicaoAPI(THttpRequestMethod::hmPost, motor_.getURLParamsAPI("produto/enviar"),
                             DocumentoItemShopee(prod, motor_.Perfil().Logistic).dump());
    try {
        http::TClienteHttp avulso(motor_.servicos().caArquivo);
        http::TResposta resp = avulso.enviar(req);
        // The error code is always 0 here; only the HTTP status and body are kept.
        ultima = THttpResp{resp.corpo, std::int32_t(resp.status), 0};
    } catch (const http::ErroTransporte& e) {
        // A transport failure becomes status 0 with the error text as body. That is neither a
        // refusal nor a readable success, so it ends as Incerto.
        ultima = THttpResp{e.what(), 0, 0};
    }
    pausarPublicacao();
    const Json j = lerJson(ultima.RespStr);
    // Shopee's refusal (an answer with its message, or a 4xx): nothing was created.
    const bool recusado = ultima.StatusCode >= 400 && ultima.StatusCode < 500;
    if ((legivel(j) && !mensagemDe(j).empty() && ultima.StatusCode >= 200 && ultima.StatusCode < 300) || recusado)
        return TCriacao::Recusado;
    const std::string itemId = textoJson(valorJson(j, {"response", "item_id"}));
    if (!legivel(j) || itemId.empty() || ultima.StatusCode < 200 || ultima.StatusCode >= 300) {
        // Whether Shopee created the item is not known: nothing is recorded
        // and nothing more is sent, so that the operator checks the shop
        // before publishing the product again.
        auto& memo = motor_.dm().sink();
        memo.linha("");
        memo.linha("Produto    : " + prod.SKU);
        memo.linha("Erro       : Não foi possível ler a resposta da criação do produto na Shopee. "
                   "Confira na Shopee se o produto foi criado; o próximo envio o procura pelo SKU e continua "
                   "dele em vez de criá-lo de novo.");
        return TCriacao::Incerto;
    }
    return registrar(itemId);
}

// Every status returned is stored. The last item in the list decides the result, and an empty or
// unreadable answer counts as not on sale. The log shows the status the listing row now holds.
bool TShopee::itemAVendaShopee(const TRegProd& prod, catalogue::TListagens& listagens)
{
    const std::int32_t perfil = motor_.PerfilIntegracao();
    const Json j = lerJson(BuscarDetalheProdutoShopee(prod.IdECommerce));
    bool normal = false;
    if (legivel(j) && mensagemDe(j).empty()) {
        for (const Json& it : lista(j, {"response", "item_list"})) {
            const std::string status = textoJson(it, "item_status");
            if (!status.empty()) listagens.AtualizarStatusListagem(perfil, prod.IdECommerce, status);
            normal = status == "NORMAL";
        }
    }
    if (!normal) {
        auto& memo = motor_.dm().sink();
        memo.linha("");
        memo.linha("Produto    : " + prod.SKU);
        memo.linha("Erro       : Produto com status inválido: " + listagens.StatusListagem(perfil, prod.IdECommerce));
    }
    return normal;
}

// Each model becomes a variation row under the item's product id. The stock item is looked up by
// the model's SKU but is used only when that SKU is non-empty.
void TShopee::registrarModelosShopee(const TRegProd& prod, const Json& modelos, const std::vector<std::string>& cores,
                                     const std::vector<std::string>& tamanhos)
{
    const std::int32_t perfil = motor_.PerfilIntegracao();
    catalogue::TListagens listagens(motor_.dm());
    catalogue::TIdentidade identidade(motor_.dm());
    const std::int32_t idEP = identidade.BuscaIdEProduto(perfil, prod.IdECommerce);
    for (const Json& m : modelos) {
        catalogue::TNovaVariacao v;
        v.IdEProduto = idEP;
        v.SKU = textoJson(m, "model_sku");
        v.IdECommerce = textoJson(m, "model_id");
        if (auto item = identidade.BuscaProdutoItemEstoque(v.SKU, 0); item && !v.SKU.empty()) v.IdProdItemEstoque = item->ID_PI;
        const Json& ti = lista(m, {"tier_index"});
        // An index that is missing, not an integer, negative or past the end gives an empty part.
        auto opcao = [&](const std::vector<std::string>& o, std::size_t k) {
            if (ti.size() <= k || !ti[k].is_number_integer()) return std::string();
            const auto i = ti[k].get<long long>();
            return i >= 0 && std::size_t(i) < o.size() ? o[std::size_t(i)] : std::string();
        };
        // With two indexes, [1,0] against colours [Azul,Preto] and sizes [P,M] gives the name
        // "Preto - P". A single index gives the colour alone.
        v.Nome = ti.size() == 1 ? opcao(cores, 0) : opcao(cores, 0) + " - " + opcao(tamanhos, 1);
        listagens.InserirVariacao(v);
    }
}

}  // namespace nmp::marketplaces
