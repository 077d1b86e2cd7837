// Gateway resources of Shopee listings: items with their two-tier grid
// (colours × sizes), models and stock, kept in the collection "itens_shopee";
// and the picture uploads of the gateway ("produto/imagem/upload", for Shopee,
// Shein and TikTok) and of Mercado Livre, kept in "imagens_enviadas".
//
// An item: {"client_id", "item_id", "item_sku", "item_name", "item_status",
// "category_id", "image_id_list", "tier_variation": [...], "model": [{"model_id",
// "model_sku", "gtin_code", "tier_index", "original_price",
// "stock_info_v2": {"seller_stock": [{"stock"}]}}]}. A created item is read
// back by "produto/detalhe" and "produto/variacao", found by its SKU with
// "produto/buscar"; a test puts an item in
// "UNLIST" or "BANNED" by changing its "item_status".

#include "Sandbox.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace nmp::sandbox {

namespace {

// The one collection of listings; each item carries client_id, so the lookups below only see the
// caller's own.
constexpr const char* kItens = "itens_shopee";

// Namespace-level counters, not part of the state, so ids keep rising across requests and across
// every sandbox in the process; atomic so concurrent increments never hand out the same id.
std::atomic<long long> proximoItem{880000100};
std::atomic<long long> proximoModelo{5000000100};

bool shopee(Exchange& ex)
{
    // Integrator 3 alone passes; any other profile gets an HTTP 200 reply with a message, and the
    // handler returns without touching state.
    if (ex.client->integrator == 3) return true;
    ex.json(200, Json{{"message", "Recurso disponível apenas para perfis da Shopee."}});
    return false;
}

Json corpoJson(Exchange& ex)
{
    // Parses without exceptions: a malformed body yields a discarded value, which like any
    // non-object becomes null, so callers test is_object or contains.
    Json j = Json::parse(ex.req.body, nullptr, false);
    return j.is_object() ? j : Json();
}

std::string texto(const Json& v)
{
    // Gives integer and string ids one text form for comparison; floats, null and other types
    // become empty.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    return {};
}

// The item of the caller's profile with that id, or null.
Json* item(Exchange& ex, const std::string& id)
{
    // Needs both the id and the caller's client id to match, so another profile's item with the
    // same id is not found; the first match is returned.
    for (Json& i : ex.sb.state().collection(kItens))
        if (texto(i["item_id"]) == id && i.value("client_id", std::string()) == ex.client->id) return &i;
    return nullptr;
}

Json* itemDoCorpo(Exchange& ex, const Json& corpo)
{
    // Replies "Produto não encontrado." itself when item_id is absent or unknown, so callers only
    // return on null.
    Json* i = corpo.is_object() && corpo.contains("item_id") ? item(ex, texto(corpo["item_id"])) : nullptr;
    if (!i) ex.json(200, Json{{"message", "Produto não encontrado."}});
    return i;
}

long long estoque(const Json& modelo)
{
    const Json& s = modelo["stock_info_v2"]["seller_stock"];
    // The last seller_stock entry holds the stock; an empty or non-array list counts as 0.
    return s.is_array() && !s.empty() ? s.back().value("stock", 0LL) : 0;
}

void definirEstoque(Json& modelo, long long q)
{
    // Replaces the whole stock_info_v2 with a single entry, so estoque reads q straight back.
    modelo["stock_info_v2"] = {{"seller_stock", Json::array({Json{{"stock", q}}})}};
}

// The id of a new model: the one the staged orders already give a model of
// that SKU (so that orders of the demo and of tests meet the published
// listing, as Shopee's orders name its own models), unless an item holds it.
Json idModelo(Exchange& ex, const std::string& sku)
{
    auto& st = ex.sb.state();
    // Read without creating the collection: a new collection moves the items
    // the caller holds.
    if (!sku.empty() && st.collections.contains("detalhes_shopee"))
        for (const Json& d : st.collections["detalhes_shopee"])
            for (const Json& it : d.value("item_list", Json::array()))
                if (it.value("model_sku", std::string()) == sku && it.contains("model_id") &&
                    it["model_id"].is_number_integer() && it["model_id"].get<long long>() != 0) {
                    // A staged model id is reused only if no item of any client already has a
                    // model with it, and the first unused match wins: orders naming SKU "A-P" as
                    // model 42 give the first new "A-P" model 42 and a later one a counter id.
                    bool usado = false;
                    for (const Json& i : st.collection(kItens))
                        for (const Json& m : i.value("model", Json::array()))
                            usado = usado || m.value("model_id", Json()) == it["model_id"];
                    if (!usado) return it["model_id"];
                }
    // Reached when the SKU is empty, no staged order names it, or every staged id for it is taken:
    // the next counter value, post-incremented.
    return proximoModelo++;
}

Json novoModelo(Exchange& ex, const Json& m)
{
    // Each field has a default when the request lacks it; the id is chosen before this model is
    // stored, and callers push it before making the next, so two new models of one SKU never both
    // get the same staged id.
    Json n = {{"model_id", idModelo(ex, m.value("model_sku", std::string()))},
              {"model_sku", m.value("model_sku", std::string())},
              {"gtin_code", m.value("gtin_code", std::string())},
              {"tier_index", m.value("tier_index", Json::array())},
              {"original_price", m.value("original_price", 0.0)}};
    // The request gives stock as top-level seller_stock and only its first entry is read; it is
    // stored under stock_info_v2 in the shape estoque reads.
    const Json& s = m.value("seller_stock", Json::array());
    definirEstoque(n, s.is_array() && !s.empty() ? s[0].value("stock", 0LL) : 0);
    return n;
}

Json resumoModelo(const Json& m)
{
    // The reply form of a created model: id, SKU and grid position, without price or stock.
    return {{"model_id", m["model_id"]}, {"model_sku", m["model_sku"]}, {"tier_index", m["tier_index"]}};
}

void enviar(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    // item_name and item_sku are required; other fields default, and pictures come from
    // image.image_id_list only when image is present.
    if (!c.is_object() || !c.contains("item_name") || !c.contains("item_sku"))
        return ex.json(200, Json{{"message", "Corpo do produto inválido."}});
    const long long id = proximoItem++;
    // A new item starts NORMAL with an empty grid and no models; adicionarNivel fills both later.
    Json i = {{"client_id", ex.client->id},
              {"item_id", id},
              {"item_sku", c["item_sku"]},
              {"item_name", c["item_name"]},
              {"item_status", "NORMAL"},
              {"category_id", c.value("category_id", Json())},
              {"image_id_list", c.contains("image") ? c["image"].value("image_id_list", Json::array()) : Json::array()},
              {"tier_variation", Json::array()},
              {"model", Json::array()}};
    ex.sb.state().collection(kItens).push_back(i);
    ex.json(200, Json{{"response", Json{{"item_id", id}}}});
}

void detalhe(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    if (!c.is_object() || !c.contains("prodList")) return ex.json(200, Json{{"message", "Informe prodList."}});
    Json lista = Json::array();
    // prodList is taken as one id in a one-element list: a string or integer is looked up, any
    // other type gives an empty id; an unknown id leaves item_list empty rather than giving an
    // error.
    for (const std::string& id : {texto(c["prodList"])})
        if (Json* i = item(ex, id))
            lista.push_back({{"item_id", (*i)["item_id"]}, {"item_sku", (*i)["item_sku"]}, {"item_status", (*i)["item_status"]}});
    ex.json(200, Json{{"response", Json{{"item_list", lista}}}});
}

// The shop's items of one SKU, as the program asks before creating one.
void buscar(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    if (!c.is_object() || !c.contains("item_sku")) return ex.json(200, Json{{"message", "Informe item_sku."}});
    Json lista = Json::array();
    // Every item of the caller with that SKU, compared as text; none gives an empty item_list, not
    // an error.
    for (const Json& i : ex.sb.state().collection(kItens))
        if (i.value("client_id", std::string()) == ex.client->id && texto(i["item_sku"]) == texto(c["item_sku"]))
            lista.push_back({{"item_id", i["item_id"]}, {"item_sku", i["item_sku"]}, {"item_status", i["item_status"]}});
    ex.json(200, Json{{"response", Json{{"item_list", lista}}}});
}

void variacao(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    // The item id comes under "produto" here, not item_id, and the reply carries the full models,
    // stock included.
    Json* i = c.is_object() && c.contains("produto") ? item(ex, texto(c["produto"])) : nullptr;
    if (!i) return ex.json(200, Json{{"message", "Produto não encontrado."}});
    ex.json(200, Json{{"response", Json{{"tier_variation", (*i)["tier_variation"]}, {"model", (*i)["model"]}}}});
}

void adicionarNivel(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    Json* i = itemDoCorpo(ex, c);
    if (!i) return;
    // The grid can be set up only once through this resource; an item that already has tiers is
    // refused before any model is made.
    if (!(*i)["tier_variation"].empty()) return ex.json(200, Json{{"message", "O produto já possui variações."}});
    (*i)["tier_variation"] = c.value("tier_variation", Json::array());
    Json criados = Json::array();
    // Models are created in request order, each pushed before the next is made, which idModelo
    // relies on.
    for (const Json& m : c.value("model", Json::array())) {
        Json n = novoModelo(ex, m);
        (*i)["model"].push_back(n);
        criados.push_back(resumoModelo(n));
    }
    ex.json(200, Json{{"response", Json{{"item_id", (*i)["item_id"]}, {"tier_variation", (*i)["tier_variation"]}, {"model", criados}}}});
}

void atualizarNivel(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    Json* i = itemDoCorpo(ex, c);
    if (!i) return;
    (*i)["tier_variation"] = c.value("tier_variation", Json::array());
    ex.json(200, Json{{"response", Json{{"item_id", (*i)["item_id"]}, {"tier_variation", (*i)["tier_variation"]}}}});
}

void adicionarVariacao(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    Json* i = itemDoCorpo(ex, c);
    if (!i) return;
    Json criados = Json::array();
    for (const Json& m : c.value("model_list", Json::array())) {
        // Checks against the models already on the item, including those added earlier in this
        // request; on a duplicate tier_index the reply is an error, but models added before it
        // stay on the item.
        for (const Json& e : (*i)["model"])
            if (e["tier_index"] == m.value("tier_index", Json()))
                return ex.json(200, Json{{"message", "Já existe uma variação com este tier_index."}});
        Json n = novoModelo(ex, m);
        (*i)["model"].push_back(n);
        criados.push_back(resumoModelo(n));
    }
    ex.json(200, Json{{"response", Json{{"model", criados}}}});
}

void atualizarVariacao(Exchange& ex)
{
    if (!shopee(ex)) return;
    Json c = corpoJson(ex);
    Json* i = itemDoCorpo(ex, c);
    if (!i) return;
    for (const Json& m : c.value("model", Json::array()))
        for (Json& e : (*i)["model"])
            if (texto(e["model_id"]) == texto(m.value("model_id", Json()))) {
                if (m.contains("model_sku")) e["model_sku"] = m["model_sku"];
                if (m.contains("gtin_code")) e["gtin_code"] = m["gtin_code"];
            }
    ex.json(200, Json{{"response", Json{{"item_id", (*i)["item_id"]}}}});
}

void uploadImagem(Exchange& ex)
{
    auto partes = ex.req.multipart();
    const MultipartPart* arquivo = nullptr;
    std::string tipo;
    // If several parts share a name, the last one wins.
    for (const auto& p : partes) {
        if (p.name == "file") arquivo = &p;
        if (p.name == "image_type") tipo = p.data;
    }
    const int integrador = ex.client->integrator;
    // A missing or empty file gets an error in the caller's marketplace shape: msg for 4, message
    // for 5, error plus message otherwise.
    if (!arquivo || arquivo->data.empty()) {
        if (integrador == 4) return ex.json(200, Json{{"msg", "Nenhuma imagem enviada."}});
        if (integrador == 5) return ex.json(200, Json{{"message", "Nenhuma imagem enviada."}});
        return ex.json(200, Json{{"error", "Nenhuma imagem enviada."}, {"message", "Nenhuma imagem enviada."}});
    }
    auto& enviadas = ex.sb.state().collection("imagens_enviadas");
    // The sequence number counts every stored upload of every client, Mercado Livre's included:
    // the third stored upload, from integrator 4, is "img-4-3".
    const std::string ref = "img-" + std::to_string(integrador) + "-" + std::to_string(enviadas.size() + 1);
    // Only the size is kept, not the picture bytes.
    enviadas.push_back({{"client_id", ex.client->id}, {"integrator", integrador}, {"ref", ref}, {"image_type", tipo},
                        {"bytes", arquivo->data.size()}});
    // Each marketplace gets its own success shape: an image_url for 4, a uri for 5, an image_id
    // otherwise, all built from the same ref.
    if (integrador == 4) return ex.json(200, Json{{"msg", "OK"}, {"info", Json{{"image_url", "https://imagens.shein.example/" + ref + ".jpg"}}}});
    if (integrador == 5) return ex.json(200, Json{{"message", "Success"}, {"data", Json{{"uri", "tos-tiktok/" + ref}}}});
    ex.json(200, Json{{"error", ""}, {"response", Json{{"image_info", Json{{"image_id", ref}}}}}});
}

// Mercado Livre's own picture upload: part "file" → {"id", "variations"}.
void uploadImagemML(Exchange& ex)
{
    auto partes = ex.req.multipart();
    // Only the first part named file counts here.
    auto it = std::find_if(partes.begin(), partes.end(), [](const MultipartPart& p) { return p.name == "file"; });
    if (it == partes.end() || it->data.empty())
        return ex.json(400, Json{{"message", "file is required"}, {"error", "bad_request"}, {"status", 400}, {"cause", Json::array()}});
    auto& enviadas = ex.sb.state().collection("imagens_enviadas");
    // Built from the shared upload count: with two uploads already stored, the ref is
    // "100003-MLB3".
    const std::string ref = std::to_string(100000 + enviadas.size() + 1) + "-MLB" + std::to_string(enviadas.size() + 1);
    // Recorded as integrator 2 whatever the caller's profile, with no image type.
    enviadas.push_back({{"client_id", ex.client->id}, {"integrator", 2}, {"ref", ref}, {"image_type", ""},
                        {"bytes", it->data.size()}});
    ex.json(201, Json{{"id", ref}, {"max_size", "500x500"}, {"variations", Json::array()}});
}

}  // namespace

/// Registers the listing resources of the gateway.
void registerProdutos(Sandbox& sb)
{
    sb.gatewayRoute("POST", "produto/enviar", enviar);
    sb.gatewayRoute("POST", "produto/detalhe", detalhe);
    sb.gatewayRoute("POST", "produto/buscar", buscar);
    sb.gatewayRoute("POST", "produto/variacao", variacao);
    sb.gatewayRoute("POST", "produto/adicionar_nivel", adicionarNivel);
    sb.gatewayRoute("POST", "produto/atualizar_nivel", atualizarNivel);
    sb.gatewayRoute("POST", "produto/adicionar_variacao", adicionarVariacao);
    sb.gatewayRoute("POST", "produto/atualizar_variacao", atualizarVariacao);
    sb.gatewayRoute("POST", "produto/imagem/upload", uploadImagem);
    // Every listing resource goes through the gateway; only the Mercado Livre upload has its own
    // route.
    sb.mercadoLivreRoute("POST", "/pictures/items/upload", uploadImagemML);
}

/// The stock of a Shopee item's model as the stand-in keeps it (tests and the stock resource).
long long estoqueModeloShopee(const Json& modelo) { return estoque(modelo); }
// Replaces the stock with one entry of q; estoqueModeloShopee then reads it back.
void definirEstoqueModeloShopee(Json& modelo, long long q) { definirEstoque(modelo, q); }

}  // namespace nmp::sandbox
