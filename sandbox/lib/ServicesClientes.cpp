// Gateway resource "pedido/endereco": the buyer and delivery address of
// Shopee orders, as the customer refresh asks for them.
//
// The orders come from the collection "pedidos_shopee": Shopee order objects
// ("order_sn", "buyer_user_id", "buyer_username", "buyer_cpf_id",
// "recipient_address" with "name", "phone", "full_address", "district",
// "city", "state", "zipcode", ...), optionally with "client_id" naming the
// profile client that owns the order (absent: any Shopee profile sees it).
// Numbers the collection does not hold are left out of the reply, as the
// marketplace does.

#include "Sandbox.h"

#include <string>
#include <vector>

namespace nmp::sandbox {

namespace {

constexpr const char* kColecao = "pedidos_shopee";

std::vector<std::string> separarLista(const std::string& texto)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos <= texto.size()) {
        auto v = texto.find(',', pos);
        std::string n = texto.substr(pos, v == std::string::npos ? std::string::npos : v - pos);
        auto b = n.find_first_not_of(' ');
        auto e = n.find_last_not_of(' ');
        if (b != std::string::npos) out.push_back(n.substr(b, e - b + 1));
        if (v == std::string::npos) break;
        pos = v + 1;
    }
    return out;
}

}  // namespace

void enderecoPedidosShopee(Exchange& ex)
{
    if (ex.client->integrator != 3)
        return ex.json(200, Json{{"message", "Recurso disponível apenas para perfis da Shopee."}});
    Json corpo = Json::parse(ex.req.body, nullptr, false);
    if (corpo.is_discarded() || !corpo.is_object() || !corpo.contains("orderList") || !corpo["orderList"].is_string())
        return ex.json(200, Json{{"message", "Parâmetro orderList não informado."}});
    std::vector<std::string> numeros = separarLista(corpo["orderList"].get<std::string>());
    if (numeros.empty()) return ex.json(200, Json{{"message", "Parâmetro orderList não informado."}});

    const Json& pedidos = ex.sb.state().collection(kColecao);
    Json lista = Json::array();
    for (const std::string& numero : numeros) {
        for (const Json& p : pedidos) {
            if (!p.is_object() || p.value("order_sn", std::string()) != numero) continue;
            if (p.contains("client_id") && p["client_id"] != ex.client->id) continue;
            Json item = Json::object();
            for (const char* chave : {"order_sn", "buyer_user_id", "buyer_username", "buyer_cpf_id", "recipient_address"})
                if (p.contains(chave)) item[chave] = p[chave];
            lista.push_back(std::move(item));
            break;
        }
    }
    ex.json(200, Json{{"response", Json{{"order_list", lista}}}});
}

/// Registers the customer resources of the gateway.
void registerClientes(Sandbox& sb)
{
    sb.gatewayRoute("POST", "pedido/endereco", enderecoPedidosShopee);
}

}  // namespace nmp::sandbox
