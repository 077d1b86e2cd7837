// The stock requests of the five marketplaces. Every quantity received is
// appended to the collection "estoque_recebido" ({"marketplace", "client_id",
// "item_id", "variacao", "quantidade"}), in the order received; Shopee's also
// sets the stock of the item's models in "itens_shopee", and Mercado Livre's
// the "available_quantity" of the variations of "itens_mercadolivre"
// ({"id", "variations": [{"id", "available_quantity"}]}) when the item is there.
//
// Shopee refuses the stock of an item whose status is not "NORMAL" with a
// message containing "abnormal"; a model id the item does not hold is refused.

#include "Sandbox.h"

#include <array>
#include <string>
#include <vector>

namespace nmp::sandbox {

// estoqueShopee changes a model's stock only through this setter.
long long estoqueModeloShopee(const Json& modelo);
void definirEstoqueModeloShopee(Json& modelo, long long q);

namespace {

std::string texto(const Json& v)
{
    // Integers become their digits and other numbers go through std::to_string(double), e.g. 2.5
    // gives "2.500000". Anything else, null included, gives an empty string, so ids compare as
    // text whatever JSON type they arrive in.
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<long long>());
    if (v.is_number()) return std::to_string(v.get<double>());
    return {};
}

void registrar(Exchange& ex, const char* marketplace, const Json& item, const Json& variacao, const Json& qtde)
{
    // When there is no client, client_id is an empty string. The quantity is stored as the JSON it
    // arrived as.
    ex.sb.state().collection("estoque_recebido").push_back({{"marketplace", marketplace},
                                                            {"client_id", ex.client ? ex.client->id : std::string()},
                                                            {"item_id", texto(item)},
                                                            {"variacao", texto(variacao)},
                                                            {"quantidade", qtde}});
}

void estoqueShopee(Exchange& ex, const Json& c)
{
    // Shopee refusals are HTTP 200 replies carrying only a message.
    if (!c.contains("item_id") || !c.contains("stock_list") || !c["stock_list"].is_array())
        return ex.json(200, Json{{"message", "Informe item_id e stock_list."}});
    Json* item = nullptr;
    for (Json& i : ex.sb.state().collection("itens_shopee"))
        if (texto(i["item_id"]) == texto(c["item_id"]) && i.value("client_id", std::string()) == ex.client->id) item = &i;
    if (!item) return ex.json(200, Json{{"message", "Produto não encontrado."}});
    // An item without "item_status" reads as null here and is refused too.
    if ((*item)["item_status"] != "NORMAL")
        return ex.json(200, Json{{"message", "Produto com status abnormal: " + texto((*item)["item_status"]) + "."}});
    // Recorded at the end: a new collection may move the items in memory.
    std::vector<std::array<Json, 3>> recebidos;
    for (const Json& s : c["stock_list"]) {
        Json* modelo = nullptr;
        for (Json& m : (*item)["model"])
            if (texto(m["model_id"]) == texto(s.value("model_id", Json()))) modelo = &m;
        const Json& ss = s.value("seller_stock", Json::array());
        // Each entry needs a model the item holds and a first seller_stock element with an integer
        // "stock". Only that first element is read.
        if (!modelo || !ss.is_array() || ss.empty() || !ss[0].contains("stock") || !ss[0]["stock"].is_number_integer())
            return ex.json(200, Json{{"message", "Variação ou estoque inválido: " + texto(s.value("model_id", Json())) + "."}});
        const long long q = ss[0]["stock"].get<long long>();
        // Zero is accepted; only negative stock is refused.
        if (q < 0) return ex.json(200, Json{{"message", "O estoque não pode ser negativo."}});
        definirEstoqueModeloShopee(*modelo, q);
        // The ids and the quantity are copied now, because recording waits until the loop ends.
        recebidos.push_back({c["item_id"], s["model_id"], q});
    }
    for (const auto& r : recebidos) registrar(ex, "shopee", r[0], r[1], r[2]);
    // Success is an empty "message" with the item id echoed back.
    ex.json(200, Json{{"response", Json{{"item_id", c["item_id"]}}}, {"message", ""}});
}

void estoqueShein(Exchange& ex, const Json& c)
{
    const Json& l = c.value("updateSkuInventoryQuantityRequests", Json());
    // A missing or non-array list is refused; an empty list answers OK and records nothing.
    if (!l.is_array()) return ex.json(200, Json{{"msg", "Parâmetros inválidos."}});
    for (const Json& s : l) {
        // Any non-negative number passes, fractions included. The -1.0 default only matters when
        // the type check has already passed.
        if (!s.value("changeInventoryQuantity", Json()).is_number() || s.value("changeInventoryQuantity", -1.0) < 0)
            return ex.json(200, Json{{"msg", "Quantidade inválida."}});
        // Shein quantities are recorded per skuCode, with an empty item id.
        registrar(ex, "shein", Json(), s.value("skuCode", Json()), s["changeInventoryQuantity"]);
    }
    ex.json(200, Json{{"msg", "OK"}});
}

void estoqueTiktok(Exchange& ex, const Json& c)
{
    if (!c.contains("produto_id") || !c.value("skus", Json()).is_array())
        return ex.json(200, Json{{"message", "Informe produto_id e skus."}});
    for (const Json& s : c["skus"]) {
        const Json& inv = s.value("inventory", Json::array());
        // Only the first inventory element is read, and its quantity must be a non-negative
        // number.
        if (!inv.is_array() || inv.empty() || !inv[0].value("quantity", Json()).is_number() || inv[0].value("quantity", -1.0) < 0)
            return ex.json(200, Json{{"message", "Quantidade inválida."}});
        registrar(ex, "tiktok", c["produto_id"], s.value("id", Json()), inv[0]["quantity"]);
    }
    ex.json(200, Json{{"code", 0}, {"message", ""}});
}

void estoqueGateway(Exchange& ex)
{
    // Parsing does not throw: invalid JSON yields a discarded value, which is not an object and
    // gets the message below.
    Json c = Json::parse(ex.req.body, nullptr, false);
    if (!c.is_object()) return ex.json(200, Json{{"message", "Corpo inválido."}});
    // The profile's integrator picks the handler: 3 goes to Shopee, 4 to Shein and 5 to TikTok
    // Shop.
    switch (ex.client->integrator) {
        case 3: return estoqueShopee(ex, c);
        case 4: return estoqueShein(ex, c);
        case 5: return estoqueTiktok(ex, c);
        default: return ex.json(200, Json{{"message", "Recurso não disponível para este integrador."}});
    }
}

void estoqueMercadoLivre(Exchange& ex)
{
    Json c = Json::parse(ex.req.body, nullptr, false);
    if (!c.is_object() || !c.value("variations", Json()).is_array())
        return ex.json(400, Json{{"message", "body is invalid"}, {"error", "bad_request"}, {"status", 400}, {"cause", Json::array()}});
    const std::string id = ex.params["id"];
    Json* item = nullptr;
    // No client filter applies here, and the last item with the id wins. An unknown id is still
    // accepted.
    for (Json& i : ex.sb.state().collection("itens_mercadolivre"))
        if (texto(i["id"]) == id) item = &i;
    for (const Json& v : c["variations"]) {
        const Json& q = v.value("available_quantity", Json());
        // Any non-negative number passes, decimals included.
        if (!q.is_number() || q.get<double>() < 0)
            return ex.json(400, Json{{"message", "invalid available_quantity"}, {"error", "bad_request"}, {"status", 400}, {"cause", Json::array()}});
        if (item)
            for (Json& iv : (*item)["variations"])
                if (texto(iv["id"]) == texto(v.value("id", Json()))) iv["available_quantity"] = q;
    }
    // The reply is the stored item after the update, or an echo of the request when the item is
    // unknown.
    const Json resposta = item ? *item : Json{{"id", id}, {"variations", c["variations"]}};
    // Every requested variation is recorded, even when the item is unknown.
    for (const Json& v : c["variations"]) registrar(ex, "mercadolivre", id, v.value("id", Json()), v["available_quantity"]);
    ex.json(200, resposta);
}

}  // namespace

/// Registers the stock resources of the gateway and of Mercado Livre.
void registerEstoque(Sandbox& sb)
{
    sb.gatewayRoute("POST", "produto/atualizar_estoque", estoqueGateway);
    sb.mercadoLivreRoute("PUT", "/items/:id", estoqueMercadoLivre);
}

}  // namespace nmp::sandbox
