// Gateway resources of the Shein and TikTok Shop order writers, told apart
// from Shopee's by the integrator of the profile whose maker token calls
// (Shopee profiles are handed to the Shopee resources):
//
//   POST pedido/detalhe    Shein  {"orderNoList": ["n1", ...]} (at most 30)
//                          TikTok {"ids": "n1,n2,..."} (at most 50)
//   POST pedido/endereco   Shein  {"orderNo": "n", "handleType": 1}
//
// From the collections:
//
//   detalhes_shein    Shein order objects as served ("orderNo", "orderStatus",
//                     "orderTime", "productTotalPrice", "orderGoodsInfoList",
//                     "paymentInfo" ...)
//   enderecos_shein   {"orderNo", "receiveMsgList": [{"taxNo", "firstName", ...}]}
//   detalhes_tiktok   TikTok order objects as served ("id", "status", "create_time",
//                     "cpf", "user_id", "recipient_address", "payment", "line_items" ...)
//
// Any element may carry "client_id", tying it to one profile client (it is
// not served back). Numbers the collection does not hold are left out of a
// details reply; an unknown address is refused with its "msg".

#include "ApoioEnvio.h"
#include "Sandbox.h"

#include <string>
#include <vector>

namespace nmp::sandbox {

namespace {

using envio::corpoJson;
using envio::texto;

// Most order numbers a Shein details request may carry; a longer orderNoList is refused before any
// lookup.
constexpr std::size_t kMaxShein = 30;
// Most ids a TikTok Shop details request may carry, counted after the ids string is split and
// blank entries are dropped.
constexpr std::size_t kMaxTiktok = 50;



// Thin wrapper over envio::doCliente that keeps every lookup here in one form; each caller reads a
// null result as an unknown number.
const Json* doPedido(Exchange& ex, const char* colecao, const char* chave, const std::string& numero)
{
    return envio::doCliente(ex, colecao, chave, numero);
}

// Takes its argument by value so the stored element is untouched; only the copy loses client_id,
// which is never served back.
Json semCliente(Json j)
{
    j.erase("client_id");
    return j;
}

// Shein errors still come with HTTP 200: the failure shows in code "400" (a string, like the
// success code "0") and msg, with info null.
void erroShein(Exchange& ex, const std::string& msg) { ex.json(200, Json{{"code", "400"}, {"msg", msg}, {"info", nullptr}}); }

void servirDetalheShein(Exchange& ex)
{
    const Json corpo = corpoJson(ex);
    // A missing orderNoList becomes null, which fails the array test below just as a non-array or
    // empty list does.
    const Json& lista = corpo.contains("orderNoList") ? corpo["orderNoList"] : Json();
    if (!lista.is_array() || lista.empty()) return erroShein(ex, "Parâmetro orderNoList não informado.");
    if (lista.size() > kMaxShein) return erroShein(ex, "A lista de pedidos não pode passar de 30.");
    Json info = Json::array();
    // The writer's orders, and the orders of the fulfilment state (whose
    // details are how Shein's status refresh reads them).
    for (const Json& n : lista) {
        // Declared inside the loop so each number starts from an empty value for statusEnvioShein
        // to fill.
        Json estado;
        // Numbers go through texto, so strings and integers are both looked up; a number found
        // neither in detalhes_shein nor by statusEnvioShein is skipped, so info can be shorter
        // than the list, or empty, while code stays "0".
        if (const Json* p = doPedido(ex, "detalhes_shein", "orderNo", texto(n)))
            info.push_back(semCliente(*p));
        else if (statusEnvioShein(ex, texto(n), estado))
            info.push_back(std::move(estado));
    }
    ex.json(200, Json{{"code", "0"}, {"msg", "OK"}, {"info", info}});
}

void servirEnderecoShein(Exchange& ex)
{
    const Json corpo = corpoJson(ex);
    // value() with a null default keeps a missing orderNo from throwing; texto turns null and
    // non-text values into an empty string, refused below.
    const std::string numero = texto(corpo.value("orderNo", Json()));
    if (numero.empty()) return erroShein(ex, "Parâmetro orderNo não informado.");
    const Json* e = doPedido(ex, "enderecos_shein", "orderNo", numero);
    if (!e) return erroShein(ex, "Pedido não encontrado: " + numero + ".");
    // Only receiveMsgList is served, as an empty array when the stored element lacks it; orderNo
    // and client_id stay out of the reply.
    ex.json(200, Json{{"code", "0"}, {"msg", "OK"}, {"info", {{"receiveMsgList", e->value("receiveMsgList", Json::array())}}}});
}

void servirDetalheTiktok(Exchange& ex)
{
    const Json corpo = corpoJson(ex);
    // TikTok errors are also HTTP 200, with a numeric code, a message and an empty data object,
    // mirroring the shape of the success reply below.
    auto erro = [&](const std::string& m) { ex.json(200, Json{{"code", 36009003}, {"message", m}, {"data", Json::object()}}); };
    std::vector<std::string> ids;
    // ids is one comma-separated string; texto also accepts an integer, read as a single id, while
    // any other type gives an empty string and so the error below.
    std::string lista = texto(corpo.value("ids", Json()));
    // pos <= size lets the last segment (after the final comma, or the whole string when there is
    // none) be read, and std::min maps find's npos to size. Example: "a, b,,c " gives segments
    // "a", " b", "", "c " and ids a, b, c.
    for (std::size_t pos = 0; pos <= lista.size();) {
        const std::size_t virgula = std::min(lista.find(',', pos), lista.size());
        std::string id = lista.substr(pos, virgula - pos);
        // Only spaces are trimmed; an empty or all-blank segment has no non-space character and is
        // dropped rather than looked up.
        if (auto b = id.find_first_not_of(' '); b != std::string::npos) ids.push_back(id.substr(b, id.find_last_not_of(' ') - b + 1));
        pos = virgula + 1;
    }
    if (ids.empty()) return erro("Parâmetro ids não informado.");
    if (ids.size() > kMaxTiktok) return erro("A lista de pedidos não pode passar de 50.");
    Json ordens = Json::array();
    // The writer's orders, and the orders of the fulfilment state (whose
    // details are how TikTok Shop's status refresh reads them).
    for (const std::string& id : ids) {
        // detalhes_tiktok wins; otherwise the order kept in envio_tiktok is served with client_id
        // and upload_erros removed, and an id found in neither is left out.
        if (const Json* p = doPedido(ex, "detalhes_tiktok", "id", id)) {
            ordens.push_back(semCliente(*p));
        } else if (const Json* e = doPedido(ex, "envio_tiktok", "id", id)) {
            Json o = semCliente(*e);
            o.erase("upload_erros");
            ordens.push_back(std::move(o));
        }
    }
    // code here is the number 0, unlike Shein's string "0", each following its own marketplace's
    // reply shape.
    ex.json(200, Json{{"code", 0}, {"message", "Success"}, {"data", {{"orders", ordens}}}});
}

}  // namespace

void registerPedidosOutros(Sandbox& sb)
{
    sb.gatewayRoute("POST", "pedido/detalhe", [](Exchange& ex) {
        // The profile's integrator picks the writer: 4 Shein, 5 TikTok Shop, anything else the
        // Shopee resource.
        switch (ex.client->integrator) {
            case 4: return servirDetalheShein(ex);
            case 5: return servirDetalheTiktok(ex);
            default: return detalhePedidosShopee(ex);
        }
    });
    sb.gatewayRoute("POST", "pedido/endereco", [](Exchange& ex) {
        // Only Shein profiles get the address resource here; TikTok and every other profile fall
        // through to the Shopee one.
        if (ex.client->integrator == 4) return servirEnderecoShein(ex);
        enderecoPedidosShopee(ex);
    });
}

// --- fixtures --------------------------------------------------------------------

Json detalheShein(const std::string& numero, const std::string& orderTime, const std::vector<ItemMarketplace>& itens)
{
    // Builds a Shein order as detalhes_shein holds it, with one orderGoodsInfoList entry per unit
    // rather than per item line.
    Json bens = Json::array();
    long long centavos = 0;
    int n = 0;
    for (const auto& i : itens)
        for (int u = 0; u < i.qtde; ++u) {
            // goodsId counts units across all items, so the first unit is 7100001 and ids stay
            // distinct within the order.
            bens.push_back(Json{{"goodsId", 7100000 + ++n},
                                {"goodsSn", i.produto},
                                {"sellerSku", i.sku},
                                {"skuCode", i.variacao},
                                {"goodsTitle", "Produto " + i.sku},
                                {"sellerCurrencyPrice", i.preco}});
            // Sums in whole cents, rounding each unit price, so productTotalPrice avoids float
            // drift: 19.99 * 100 is just under 1999, +0.5 then truncation gives 1999, and two
            // units give 3998, served as 39.98.
            centavos += static_cast<long long>(i.preco * 100 + 0.5);
        }
    // orderStatus and the payment block are the same for every fixture; only channelPayNo follows
    // the order number.
    return Json{{"orderNo", numero},
                {"orderStatus", 1},
                {"orderTime", orderTime},
                {"productTotalPrice", static_cast<double>(centavos) / 100},
                {"orderGoodsInfoList", bens},
                {"paymentInfo", Json::array({Json{{"payMethod", "Pix"},
                                                  {"cnpj", "18236120000158"},
                                                  {"cardType", ""},
                                                  {"channelPayNo", "PIX" + numero}}})}};
}

Json enderecoShein(const std::string& numero, const std::string& cpf, const std::string& nome,
                   const std::string& sobrenome)
{
    // One receiver per order with the given tax number and names; phone and address are the same
    // for every fixture.
    return Json{{"orderNo", numero},
                {"receiveMsgList", Json::array({Json{{"taxNo", cpf},
                                                     {"firstName", nome},
                                                     {"lastName", sobrenome},
                                                     {"phone", "5511988887777"},
                                                     {"address", "Rua Teodoro Sampaio, 800"},
                                                     {"addressExt", "Casa 2"},
                                                     {"district", "Pinheiros"},
                                                     {"city", "São Paulo"},
                                                     {"province", "São Paulo"},
                                                     {"postCode", "05406-000"}}})}};
}

Json detalheTiktok(const std::string& id, long long createTime, const std::vector<ItemMarketplace>& itens)
{
    Json linhas = Json::array();
    long long centavos = 0;
    int n = 0;
    for (const auto& i : itens)
        for (int u = 0; u < i.qtde; ++u) {
            // A zero or negative precoOriginal falls back to the sale price, so such a line shows
            // the sale price twice.
            const double original = i.precoOriginal > 0 ? i.precoOriginal : i.preco;
            // Line ids are the order id plus a 1-based unit count, e.g. order "T1" with two units
            // gives "T1-1" and "T1-2"; prices are std::to_string text with six decimals, so 19.99
            // becomes "19.990000".
            linhas.push_back(Json{{"id", id + "-" + std::to_string(++n)},
                                  {"product_id", i.produto},
                                  {"seller_sku", i.sku},
                                  {"sku_id", i.variacao},
                                  {"product_name", "Produto " + i.sku},
                                  {"sale_price", std::to_string(i.preco)},
                                  {"original_price", std::to_string(original)}});
            // Summed in rounded cents exactly as in detalheShein.
            centavos += static_cast<long long>(i.preco * 100 + 0.5);
        }
    // Adds the 9.90 shipping fee that payment.shipping_fee reports, so 39.98 in items gives a
    // total_amount of "49.880000".
    const double total = static_cast<double>(centavos) / 100 + 9.9;
    // create_time and update_time are equal and tts_sla_time is two days (2 × 86400 seconds)
    // later; buyer, payment method and address are the same for every fixture.
    return Json{{"id", id},
                {"status", "AWAITING_SHIPMENT"},
                {"create_time", createTime},
                {"update_time", createTime},
                {"tts_sla_time", createTime + 2 * 86400},
                {"cpf", "52998224725"},
                {"cpf_name", "Beatriz Nogueira"},
                {"user_id", "7494000000000001"},
                {"buyer_email", "comprador@exemplo.com.br"},
                {"shipping_type", "TIKTOK"},
                {"packages", Json::array({Json{{"id", "PKG" + id}}})},
                {"payment_method_name", "Cartão de crédito"},
                {"payment_method_code", "CARD"},
                {"payment_auth_code", "AUT" + id},
                {"payment",
                 {{"currency", "BRL"},
                  {"total_amount", std::to_string(total)},
                  {"shipping_fee", "9.90"},
                  {"seller_discount", "0"}}},
                {"recipient_address",
                 {{"name", "Beatriz Nogueira"},
                  {"phone_number", "5521977776666"},
                  {"postal_code", "22041001"},
                  {"address_line1", "Copacabana"},
                  {"address_line2", "Avenida Nossa Senhora de Copacabana"},
                  {"address_line3", "1200"},
                  {"address_line4", "Apto 501"},
                  {"district_info", Json::array({Json{{"address_level_name", "country"}, {"address_name", "Brasil"}},
                                                 Json{{"address_level_name", "state"}, {"address_name", "Rio de Janeiro"}},
                                                 Json{{"address_level_name", "city"}, {"address_name", "Rio de Janeiro"}}})}}},
                {"line_items", linhas}};
}

}  // namespace nmp::sandbox
