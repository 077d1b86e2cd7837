// Gateway resources of the Shopee order writer: "pedido/detalhe" (order
// details, up to 50 numbers a request) and "pagamento/detalhe" (the payment
// settlement of one order).
//
//   detalhes_shopee    order objects exactly as served ("order_sn", "order_status",
//                      "fulfillment_flag", "create_time", "ship_by_date", buyer,
//                      "recipient_address", amounts, "payment_info", "item_list" ...)
//   pagamentos_shopee  {"order_sn", "order_income": {...}}
//
// Either may carry "client_id", tying the element to one profile client (it
// is not served back); without it every Shopee profile sees it.
//
// Shopee refuses the whole request when any number asked is unknown, so a
// chunk with one bad number gets no details at all; the writer relies on the
// message "the order is not found" to close such orders.

#include "ApoioEnvio.h"
#include "Sandbox.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace nmp::sandbox {

namespace {

using envio::corpoJson;
using envio::texto;

constexpr const char* kDetalhes = "detalhes_shopee";
constexpr const char* kPagamentos = "pagamentos_shopee";
constexpr std::size_t kMaxPedidos = 50;
constexpr const char* kNaoEncontrado = "Wrong parameters, detail: the order is not found.";
constexpr const char* kExcedeLimite = "Wrong parameters, detail: the number of orders exceeds 50.";
// Seconds in a day; create_time and ship_by_date are counted in seconds, so ship_by_date lands two
// days after creation, matching "days_to_ship".
constexpr long long kDia = 86400;



// The element of a collection for this order number that the caller may see.
const Json* doPedido(Exchange& ex, const char* colecao, const std::string& numero)
{
    return envio::doCliente(ex, colecao, "order_sn", numero);
}

bool apenasShopee(Exchange& ex)
{
    // Profiles whose integrator is not 3 get a 200 reply carrying only a message, and the false
    // return tells the route to stop without writing a second reply.
    if (ex.client->integrator == 3) return true;
    ex.json(200, Json{{"message", "Recurso disponível apenas para perfis da Shopee."}});
    return false;
}


// Both routes answer an unknown number with this body at HTTP status 200, so callers must read the
// "error" field rather than the status to see the failure.
void naoEncontrado(Exchange& ex) { ex.json(200, Json{{"error", "error_param"}, {"message", kNaoEncontrado}}); }

// Looks up the settlement of the single number in "pedido" and serves its stored "order_income"
// under the requested number; an element without "order_income" yields an empty object rather than
// an error.
void detalhePagamento(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    Json corpo = corpoJson(ex);
    // A body without "pedido", or one whose text is empty, falls into the same "not informed"
    // reply.
    const std::string numero = corpo.contains("pedido") ? texto(corpo["pedido"]) : std::string();
    if (numero.empty()) return ex.json(200, Json{{"message", "Parâmetro pedido não informado."}});
    const Json* pagamento = doPedido(ex, kPagamentos, numero);
    if (!pagamento) return naoEncontrado(ex);
    ex.json(200, Json{{"error", ""},
                      {"message", ""},
                      {"response", {{"order_sn", numero}, {"order_income", pagamento->value("order_income", Json::object())}}}});
}

// --- fixtures --------------------------------------------------------------------

// Shopee's ids are 64-bit numbers; fixtures that use other text get it back as text.
Json idShopee(const std::string& id)
{
    // An empty id becomes the number 0, not an empty string.
    if (id.empty()) return 0;
    // At most 18 digits always fits a signed 64-bit value, so stoll cannot overflow here; "123"
    // becomes 123, while "ABC" or a 19-digit id stays text.
    if (id.size() < 19 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::stoll(id);
    return id;
}

// Money is added up in cents, so that the detail and the settlement agree to the cent.
long long centavos(double v) { return std::llround(v * 100); }
// Rounding each amount to whole cents first means an input of 19.999 is served as 20.0 in both the
// detail and the settlement.
double reais(long long c) { return static_cast<double>(c) / 100; }

struct Totais {
    long long mercadorias = 0;  // what the buyer pays for the goods
    long long original = 0;     // the same at list prices
    long long comprador = 0;    // "buyer_total_amount"
    long long comissao = 0, servico = 0, transacao = 0;
    long long aReceber = 0;     // "escrow_amount"
};

// A list price of zero or less falls back to the selling price, so "seller_discount" for that item
// comes out as zero instead of negative.
long long precoOriginal(const ItemShopee& i) { return centavos(i.precoOriginal > 0 ? i.precoOriginal : i.preco); }

Totais totais(const std::vector<ItemShopee>& itens, const ValoresShopee& v)
{
    Totais t;
    for (const auto& i : itens) {
        t.mercadorias += centavos(i.preco) * i.qtde;
        t.original += precoOriginal(i) * i.qtde;
    }
    const long long cupomVendedor = centavos(v.cupomVendedor);
    // The buyer total adds shipping and subtracts every voucher and the coins, while the fee base
    // below leaves out shipping and only the seller voucher reduces it.
    t.comprador = t.mercadorias + centavos(v.frete) - cupomVendedor - centavos(v.cupomShopee) - centavos(v.moedas);
    const double base = static_cast<double>(t.mercadorias - cupomVendedor);
    t.comissao = std::llround(base * v.comissao);
    t.servico = std::llround(base * v.taxaServico);
    t.transacao = std::llround(base * v.taxaTransacao);
    // The seller receives goods minus the seller voucher and the three fees; shipping, the Shopee
    // voucher and coins never enter the escrow.
    t.aReceber = t.mercadorias - cupomVendedor - t.comissao - t.servico - t.transacao;
    return t;
}

}  // namespace

void detalhePedidosShopee(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    Json corpo = corpoJson(ex);
    std::vector<std::string> numeros;
    // A list sent as anything other than a string is treated exactly like a missing list.
    if (corpo.contains("orderList") && corpo["orderList"].is_string())
        numeros = separarNumeros(corpo["orderList"].get<std::string>());
    if (numeros.empty()) return ex.json(200, Json{{"message", "Parâmetro orderList não informado."}});
    // The limit is checked before duplicates are removed, so 51 entries are refused even when they
    // name fewer than 51 orders.
    if (numeros.size() > kMaxPedidos) return ex.json(200, Json{{"message", kExcedeLimite}});

    Json lista = Json::array();
    std::vector<std::string> servidos;
    for (const std::string& numero : numeros) {
        // A repeated number is served only once, in the place of its first occurrence.
        if (std::find(servidos.begin(), servidos.end(), numero) != servidos.end()) continue;
        const Json* pedido = doPedido(ex, kDetalhes, numero);
        // One unknown number discards everything already gathered and the whole request fails, as
        // Shopee does.
        if (!pedido) return naoEncontrado(ex);
        Json item = *pedido;
        // The copy loses "client_id" so the profile tie never reaches the response.
        item.erase("client_id");
        lista.push_back(std::move(item));
        servidos.push_back(numero);
    }
    ex.json(200, Json{{"error", ""}, {"message", ""}, {"response", {{"order_list", lista}}}});
}

std::vector<std::string> separarNumeros(const std::string& lista)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Using <= lets a trailing comma produce one last empty piece, which is then dropped, before
    // the npos break ends the loop.
    while (pos <= lista.size()) {
        auto virgula = lista.find(',', pos);
        std::string n = lista.substr(pos, virgula == std::string::npos ? std::string::npos : virgula - pos);
        auto b = n.find_first_not_of(' ');
        // Only spaces are trimmed, and pieces made only of spaces are dropped: " 1, ,2 " yields
        // "1" and "2".
        if (b != std::string::npos) out.push_back(n.substr(b, n.find_last_not_of(' ') - b + 1));
        if (virgula == std::string::npos) break;
        pos = virgula + 1;
    }
    return out;
}

void registerPedidosDetalhe(Sandbox& sb)
{
    // Both resources answer POST with a JSON body and are reached through the gateway.
    sb.gatewayRoute("POST", "pedido/detalhe", detalhePedidosShopee);
    sb.gatewayRoute("POST", "pagamento/detalhe", detalhePagamento);
}

Json detalheShopee(const std::string& sn, long long createTime, const std::vector<ItemShopee>& itens,
                   const ValoresShopee& valores)
{
    // The totals are computed from the same items and values as the settlement, so "total_amount"
    // here equals "buyer_total_amount" there for the same inputs.
    const Totais t = totais(itens, valores);
    Json linhas = Json::array();
    for (const auto& i : itens)
        linhas.push_back(Json{{"item_id", idShopee(i.itemId)},
                              {"item_sku", i.itemSku},
                              {"model_id", idShopee(i.modelId)},
                              {"model_sku", i.modelSku},
                              {"model_quantity_purchased", i.qtde},
                              {"model_original_price", reais(precoOriginal(i))},
                              {"model_discounted_price", reais(centavos(i.preco))}});
    // Everything other than the number, times, amounts, items and transaction id is fixed, so
    // every generated detail shares the same status, buyer, address and payment method.
    return Json{{"order_sn", sn},
                {"region", "BR"},
                {"currency", "BRL"},
                {"cod", false},
                {"order_status", "READY_TO_SHIP"},
                {"fulfillment_flag", "fulfilled_by_local_seller"},
                {"create_time", createTime},
                {"update_time", createTime},
                {"days_to_ship", 2},
                {"ship_by_date", createTime + 2 * kDia},
                {"buyer_user_id", 300000001},
                {"buyer_username", "carla.mendes"},
                {"buyer_cpf_id", "28471936500"},
                {"recipient_address",
                 {{"name", "Carla Mendes"},
                  {"phone", "5511987650000"},
                  {"full_address", "Rua Augusta, 1500"},
                  {"district", "Consolação"},
                  {"city", "São Paulo"},
                  {"state", "São Paulo"},
                  {"zipcode", "01304001"}}},
                {"total_amount", reais(t.comprador)},
                {"estimated_shipping_fee", reais(centavos(valores.frete))},
                {"cancel_reason", ""},
                {"message_to_seller", ""},
                {"payment_method", "Credit Card"},
                {"payment_info", Json::array({Json{{"payment_method", "Credit Card"},
                                                   {"payment_processor_register", "48219357000191"},
                                                   {"card_brand", "VISA"},
                                                   {"transaction_id", "TX" + sn}}})},
                {"item_list", linhas}};
}

// Builds the element stored in the payments collection, keyed by "order_sn" like the detail, so
// the payment route finds it by number.
Json pagamentoShopee(const std::string& sn, const std::vector<ItemShopee>& itens, const ValoresShopee& valores)
{
    const Totais t = totais(itens, valores);
    Json linhas = Json::array();
    for (const auto& i : itens)
        linhas.push_back(Json{{"item_id", idShopee(i.itemId)},
                              {"item_sku", i.itemSku},
                              {"model_id", idShopee(i.modelId)},
                              {"model_sku", i.modelSku},
                              {"quantity_purchased", i.qtde},
                              {"discounted_price", reais(centavos(i.preco) * i.qtde)},
                              {"original_price", reais(precoOriginal(i) * i.qtde)}});
    Json renda{{"escrow_amount", reais(t.aReceber)},
               {"buyer_total_amount", reais(t.comprador)},
               {"original_price", reais(t.original)},
               {"original_cost_of_goods_sold", reais(t.mercadorias)},
               {"seller_discount", reais(t.original - t.mercadorias)},
               {"shopee_discount", 0},
               {"voucher_from_seller", reais(centavos(valores.cupomVendedor))},
               {"voucher_from_shopee", reais(centavos(valores.cupomShopee))},
               {"coins", reais(centavos(valores.moedas))},
               {"payment_promotion", 0},
               {"buyer_paid_shipping_fee", reais(centavos(valores.frete))},
               {"buyer_transaction_fee", 0},
               {"commission_fee", reais(t.comissao)},
               {"service_fee", reais(t.servico)},
               {"seller_transaction_fee", reais(t.transacao)},
               {"seller_coin_cash_back", 0},
               {"escrow_tax", 0},
               {"drc_adjustable_refund", 0},
               {"items", linhas}};
    return Json{{"order_sn", sn}, {"order_income", renda}};
}

}  // namespace nmp::sandbox
