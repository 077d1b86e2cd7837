// Orders of the five marketplaces as their stand-ins serve them: the
// gateway's "pedido" for Shopee, Shein and TikTok Shop (each with its own
// windows and page cursors, told apart by the integrator of the profile whose
// maker token calls), Mercado Livre's order search, orders, packs, shipments,
// billing information and users, and SkyHub's order queue.
//
// The orders live in collections of the state, which tests and the demo load:
//
//   pedidos_shopee  {"order_sn", "update_time" (Unix seconds), "order_status"?, "client_id"?}
//                   (their details and settlements: ServicesPedidosDetalhe.cpp)
//   pedidos_shein   {"orderNo", "update_time", "orderStatus"? (1), "client_id"?}
//   pedidos_tiktok  {"id", "update_time", "status"? ("AWAITING_SHIPMENT"), "client_id"?}
//   pedidos_ml      orders as GET /orders/:id answers them; "billing_info" is served
//                   apart by /orders/:id/billing_info; "seller": {"id"} ties an order to
//                   one seller (without it every Mercado Livre profile sees it)
//   envios_ml       shipments as GET /shipments/:id answers them; "billing_info" is
//                   served apart ("{}" when absent)
//   usuarios_ml     users of GET /users/:id (the buyers of the orders are found too)
//   fila_skyhub     SkyHub's order queue, oldest entry first
//
// "client_id" ties a gateway order to one profile; without it every profile of
// that marketplace sees it. Choices where the marketplaces' behaviour is open:
// Shopee windows are at most 15 days, Shein's 48 hours; Shein reads its bounds
// as the caller's local time plus 11 hours (its own zone, seen from Brazil);
// bounds are inclusive; Mercado Livre's search says "display": "partial" while
// more pages follow; an empty SkyHub queue answers 204 without a body.

#include "ApoioEnvio.h"
#include "Sandbox.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>

namespace nmp::sandbox {

namespace {

constexpr long long kDia = 86400;
// Fifteen days, i.e. 1296000 seconds.
constexpr long long kJanelaShopee = 15 * kDia;
constexpr long long kJanelaShein = 2 * kDia;
// Eleven hours, i.e. 39600 seconds, subtracted from Shein's bounds.
constexpr long long kAvancoShein = 11 * 3600;

using envio::texto;

// Accepts a JSON integer, or a string of 1 to 18 decimal digits. Eighteen digits always fit in
// long long, so stoll cannot overflow. Signs, decimals and empty strings give nullopt.
std::optional<long long> inteiro(const Json& v)
{
    if (v.is_number_integer()) return v.get<long long>();
    if (!v.is_string()) return std::nullopt;
    const std::string& s = v.get_ref<const std::string&>();
    if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoll(s);
}

const Json& campo(const Json& j, const char* chave)
{
    // A static null lets a missing key return a reference without creating a member.
    static const Json nulo;
    if (!j.is_object()) return nulo;
    auto it = j.find(chave);
    return it == j.end() ? nulo : *it;
}

bool doCliente(const Json& item, const Client& c)
{
    // Items without "client_id" belong to every client.
    return !item.contains("client_id") || texto(item["client_id"]) == c.id;
}

bool lerTm(const std::string& s, std::tm& tm)
{
    int a, m, d, h, mi, se;
    // The %*c skips one separator character of any kind between date and time, so both "T" and a
    // space are accepted. Fewer than six fields read, or a string shorter than 19 characters,
    // fails.
    if (s.size() < 19 || std::sscanf(s.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &a, &m, &d, &h, &mi, &se) != 6) return false;
    tm = std::tm{};
    tm.tm_year = a - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // The tm is filled before the ranges are checked, but a false result means the caller discards
    // it. A seconds value of 60 passes.
    return m >= 1 && m <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && se >= 0 && se <= 60;
}

// "yyyy-mm-ddThh:mm:ss[.fff][Z|±hh:mm]" as Unix seconds; no suffix is UTC.
std::optional<long long> unixIso(const std::string& s)
{
    std::tm tm;
    if (!lerTm(s, tm)) return std::nullopt;
    // The fields are read as UTC. Any offset is applied afterwards.
    long long t = static_cast<long long>(timegm(&tm));
    std::size_t p = 19;
    // Fractional digits are skipped without being read, so ".123" and ".5" give the same second.
    if (p < s.size() && s[p] == '.')
        for (++p; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p) {
        }
    // With no suffix, or with "Z", the time is already UTC.
    if (p >= s.size() || s[p] == 'Z') return t;
    int h = 0, m = 0;
    if ((s[p] != '+' && s[p] != '-') || std::sscanf(s.c_str() + p + 1, "%2d:%2d", &h, &m) != 2) return std::nullopt;
    long long deslocamento = (h * 60LL + m) * 60;
    // A positive offset is ahead of UTC, so it is subtracted. For example, "-03:00" adds 10800
    // seconds and "+02:30" subtracts 9000. Text after the offset is ignored.
    return s[p] == '+' ? t - deslocamento : t + deslocamento;
}

// Shein's bounds: the caller's local wall clock moved 11 hours ahead.
std::optional<long long> unixShein(const std::string& s)
{
    std::tm tm;
    // Exactly 19 characters are required, so Shein bounds cannot carry fractions or offsets.
    if (s.size() != 19 || !lerTm(s, tm)) return std::nullopt;
    // A tm_isdst of -1 lets mktime decide daylight saving for the process's local zone.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // A bound written as 11:00:00 ends up at the instant of 00:00:00 local time on the same day.
    return static_cast<long long>(t) - kAvancoShein;
}

// The items of a collection for this client, updated within [de, ate], oldest first.
std::vector<Json> naJanela(Exchange& ex, const char* colecao, const Client& c, long long de, long long ate,
                           const std::function<bool(const Json&)>& aceita)
{
    std::vector<Json> r;
    for (const auto& item : ex.sb.state().collection(colecao)) {
        auto t = inteiro(campo(item, "update_time"));
        // Items without a readable "update_time" are dropped, as are items outside [de, ate] or
        // belonging to another client.
        if (!t || *t < de || *t > ate || !doCliente(item, c) || !aceita(item)) continue;
        r.push_back(item);
    }
    // The stable sort keeps collection order among items with equal times, so page cursors stay
    // steady between calls. Every item kept has a time, so value_or(0) never applies.
    std::stable_sort(r.begin(), r.end(), [](const Json& a, const Json& b) {
        return inteiro(campo(a, "update_time")).value_or(0) < inteiro(campo(b, "update_time")).value_or(0);
    });
    return r;
}

// --- the gateway's "pedido" ---------------------------------------------------

void pedidosShopee(Exchange& ex, const Json& b, const Client& c)
{
    auto erro = [&](const std::string& m) {
        ex.json(200, Json{{"error", "error_param"}, {"message", m}, {"response", nullptr}});
    };
    auto de = inteiro(campo(b, "timeFrom")), ate = inteiro(campo(b, "timeTo")), tamanho = inteiro(campo(b, "pageSize"));
    // The checks run in order: bounds present, bounds ordered, window size, then page size. The
    // first failure answers.
    if (!de || !ate) return erro("Informe timeFrom e timeTo em segundos.");
    if (*ate < *de) return erro("timeFrom deve ser anterior a timeTo.");
    if (*ate - *de > kJanelaShopee) return erro("O intervalo entre timeFrom e timeTo não pode passar de 15 dias.");
    if (!tamanho || *tamanho < 1 || *tamanho > 100) return erro("pageSize deve estar entre 1 e 100.");
    long long inicio = 0;
    // The cursor is the index of the next item. For example, 250 matches with pageSize 100 and
    // cursor "100" return items 100 to 199, with "more" true and next_cursor "200".
    if (std::string cursor = texto(campo(b, "offset")); !cursor.empty()) {
        auto n = inteiro(Json(cursor));
        if (!n) return erro("Cursor inválido: " + cursor + ".");
        inicio = *n;
    }
    auto lista = naJanela(ex, "pedidos_shopee", c, *de, *ate, [](const Json&) { return true; });
    Json pagina = Json::array();
    long long i = inicio;
    for (; i < static_cast<long long>(lista.size()) && i < inicio + *tamanho; ++i)
        pagina.push_back(Json{{"order_sn", lista[i]["order_sn"]},
                              {"order_status", lista[i].value("order_status", std::string("READY_TO_SHIP"))}});
    bool mais = i < static_cast<long long>(lista.size());
    ex.json(200, Json{{"error", ""},
                      {"message", ""},
                      {"response", {{"order_list", pagina}, {"more", mais}, {"next_cursor", mais ? std::to_string(i) : ""}}}});
}

void pedidosShein(Exchange& ex, const Json& b, const Client& c)
{
    auto erro = [&](const std::string& m) { ex.json(200, Json{{"code", "400"}, {"msg", m}, {"info", nullptr}}); };
    // queryType must be 2, given either as a number or as a digit string.
    if (inteiro(campo(b, "queryType")) != 2) return erro("queryType deve ser 2 (data de atualização).");
    auto de = unixShein(texto(campo(b, "startTime"))), ate = unixShein(texto(campo(b, "endTime")));
    if (!de || !ate) return erro("Datas inválidas: use yyyy-mm-dd hh:mm:ss.");
    if (*ate < *de) return erro("startTime deve ser anterior a endTime.");
    if (*ate - *de > kJanelaShein) return erro("O intervalo de consulta não pode passar de 48 horas.");
    auto pagina = inteiro(campo(b, "page")), tamanho = inteiro(campo(b, "pageSize"));
    if (!pagina || *pagina < 1) return erro("page deve ser 1 ou mais.");
    if (!tamanho || *tamanho < 1 || *tamanho > 100) return erro("pageSize deve estar entre 1 e 100.");
    const std::string status = texto(campo(b, "orderStatus"));
    auto lista = naJanela(ex, "pedidos_shein", c, *de, *ate, [&](const Json& item) {
        // Orders without "orderStatus" count as 1. The filter compares text, so "1" and 1 both
        // match them.
        return status.empty() || texto(item.contains("orderStatus") ? item["orderStatus"] : Json(1)) == status;
    });
    Json ordens = Json::array();
    // Pages start at 1, so page 2 with pageSize 50 covers indexes 50 to 99. A page past the end
    // returns an empty list.
    for (long long i = (*pagina - 1) * *tamanho; i < static_cast<long long>(lista.size()) && i < *pagina * *tamanho; ++i)
        ordens.push_back(Json{{"orderNo", lista[i]["orderNo"]}, {"orderStatus", lista[i].value("orderStatus", 1)}});
    // "count" is the total number of matches, not the size of this page.
    ex.json(200, Json{{"code", "0"}, {"msg", "OK"}, {"info", {{"count", lista.size()}, {"orderList", ordens}}}});
}

void pedidosTiktok(Exchange& ex, const Json& b, const Client& c)
{
    auto erro = [&](const std::string& m) {
        ex.json(200, Json{{"code", 36009004}, {"message", m}, {"data", Json::object()}});
    };
    const Json& desde = campo(b, "update_time_ge");
    // The lower bound must be a JSON integer; a digit string is refused. There is no upper bound.
    if (!desde.is_number_integer()) return erro("update_time_ge deve ser um número (segundos).");
    auto tamanho = inteiro(campo(b, "page_size"));
    if (!tamanho || *tamanho < 1 || *tamanho > 100) return erro("page_size deve estar entre 1 e 100.");
    long long inicio = 0;
    // The page token is a plain index, as in Shopee's cursor.
    if (std::string token = texto(campo(b, "next_page")); !token.empty()) {
        auto n = inteiro(Json(token));
        if (!n) return erro("Token de página inválido: " + token + ".");
        inicio = *n;
    }
    const std::string status = texto(campo(b, "order_status"));
    auto lista = naJanela(ex, "pedidos_tiktok", c, desde.get<long long>(), std::numeric_limits<long long>::max(),
                          [&](const Json& item) {
                              return status.empty() || item.value("status", std::string("AWAITING_SHIPMENT")) == status;
                          });
    Json ordens = Json::array();
    long long i = inicio;
    for (; i < static_cast<long long>(lista.size()) && i < inicio + *tamanho; ++i)
        ordens.push_back(Json{{"id", lista[i]["id"]},
                              {"status", lista[i].value("status", std::string("AWAITING_SHIPMENT"))},
                              {"update_time", lista[i]["update_time"]}});
    bool mais = i < static_cast<long long>(lista.size());
    ex.json(200, Json{{"code", 0},
                      {"message", "Success"},
                      {"data", {{"orders", ordens}, {"next_page_token", mais ? std::to_string(i) : ""}, {"total_count", lista.size()}}}});
}

void pedidoGateway(Exchange& ex)
{
    // The route is registered for any method, so this check is what refuses the others.
    if (ex.req.method != "POST") return ex.json(405, Json{{"success", false}, {"message", "Método não permitido."}});
    Json b = Json::parse(ex.req.body, nullptr, false);
    if (!b.is_object()) return ex.json(400, Json{{"success", false}, {"message", "Corpo da requisição inválido."}});
    switch (ex.client->integrator) {
        case 3: return pedidosShopee(ex, b, *ex.client);
        case 4: return pedidosShein(ex, b, *ex.client);
        case 5: return pedidosTiktok(ex, b, *ex.client);
        default:
            return ex.json(404, Json{{"success", false}, {"message", "Recurso não disponível para este integrador."}});
    }
}

// --- Mercado Livre -------------------------------------------------------------

void naoEncontrado(Exchange& ex, const std::string& o_que)
{
    ex.json(404, Json{{"message", o_que + " not found"}, {"error", "not_found"}, {"status", 404}, {"cause", Json::array()}});
}

void requisicaoRuim(Exchange& ex, const std::string& m)
{
    ex.json(400, Json{{"message", m}, {"error", "bad_request"}, {"status", 400}, {"cause", Json::array()}});
}

bool doVendedor(const Json& pedido, const Client& c)
{
    const Json& vendedor = campo(campo(pedido, "seller"), "id");
    // An order without "seller"."id" is visible to every Mercado Livre profile.
    return vendedor.is_null() || texto(vendedor) == c.sellerId;
}

Json semFaturamento(Json j)
{
    // Takes its argument by value, so the stored order keeps its "billing_info".
    if (j.is_object()) j.erase("billing_info");
    return j;
}

const Json* porId(Exchange& ex, const char* colecao, const std::string& id)
{
    // Returns the first item whose id, as text, matches. No seller filter applies.
    for (const auto& item : ex.sb.state().collection(colecao))
        if (texto(campo(item, "id")) == id) return &item;
    return nullptr;
}

const Json* pedidoML(Exchange& ex)
{
    const Json* p = porId(ex, "pedidos_ml", ex.params["id"]);
    // An order of another seller answers exactly like a missing one.
    return p && doVendedor(*p, *ex.client) ? p : nullptr;
}

void buscaPedidosML(Exchange& ex)
{
    const auto& r = ex.req;
    // The "seller" query must equal the caller's seller id, and an empty seller id is always
    // refused.
    if (r.queryValue("seller") != ex.client->sellerId || ex.client->sellerId.empty())
        return ex.json(403, Json{{"message", "caller.id does not match seller"}, {"error", "forbidden"}, {"status", 403}, {"cause", Json::array()}});
    auto offset = r.hasQuery("offset") ? inteiro(Json(r.queryValue("offset"))) : std::optional<long long>(0);
    auto limite = r.hasQuery("limit") ? inteiro(Json(r.queryValue("limit"))) : std::optional<long long>(50);
    // offset defaults to 0 and limit to 50; limit may go up to 51.
    if (!offset || !limite || *limite < 1 || *limite > 51) return requisicaoRuim(ex, "invalid offset or limit");
    std::optional<long long> de, ate;
    if (std::string s = r.queryValue("order.date_last_updated.from"); !s.empty() && !(de = unixIso(s)))
        return requisicaoRuim(ex, "invalid order.date_last_updated.from");
    if (std::string s = r.queryValue("order.date_last_updated.to"); !s.empty() && !(ate = unixIso(s)))
        return requisicaoRuim(ex, "invalid order.date_last_updated.to");
    const std::string status = r.queryValue("order.status"), tag = r.queryValue("tags");
    std::vector<Json> achados;
    for (const auto& p : ex.sb.state().collection("pedidos_ml")) {
        if (!doVendedor(p, *ex.client)) continue;
        // An order without "status" counts as "paid".
        if (!status.empty() && p.value("status", std::string("paid")) != status) continue;
        // The tag filter only drops orders that have a tags array lacking the tag; orders with no
        // tags pass.
        if (!tag.empty() && p.contains("tags") && p["tags"].is_array() &&
            std::find(p["tags"].begin(), p["tags"].end(), Json(tag)) == p["tags"].end())
            continue;
        std::string quando = texto(campo(p, "date_last_updated"));
        // "date_created" stands in when "date_last_updated" is empty.
        if (quando.empty()) quando = texto(campo(p, "date_created"));
        auto t = unixIso(quando);
        // Orders without a readable date are dropped only when a bound was given, and this check
        // makes the dereferences below valid.
        if ((de || ate) && !t) continue;
        if ((de && *t < *de) || (ate && *t > *ate)) continue;
        achados.push_back(semFaturamento(p));
    }
    Json resultados = Json::array();
    for (long long i = *offset; i < static_cast<long long>(achados.size()) && i < *offset + *limite; ++i)
        resultados.push_back(achados[i]);
    const long long total = static_cast<long long>(achados.size());
    // For example, offset 0 with limit 50 over 51 matches gives "partial", while offset 50 gives
    // "complete".
    ex.json(200, Json{{"query", ""},
                      {"display", *offset + *limite < total ? "partial" : "complete"},
                      {"paging", {{"total", total}, {"offset", *offset}, {"limit", *limite}}},
                      {"results", resultados},
                      {"sort", {{"id", "date_asc"}, {"name", "Date ascending"}}}});
}

void registrarMercadoLivre(Sandbox& sb)
{
    sb.mercadoLivreRoute("GET", "/orders/:id", [](Exchange& ex) {
        const Json* p = pedidoML(ex);
        if (!p) return naoEncontrado(ex, "Order");
        ex.json(200, semFaturamento(*p));
    });
    sb.mercadoLivreRoute("GET", "/orders/search", buscaPedidosML);
    sb.mercadoLivreRoute("GET", "/orders/:id/billing_info", [](Exchange& ex) {
        const Json* p = pedidoML(ex);
        if (!p) return naoEncontrado(ex, "Order");
        const Json& f = campo(*p, "billing_info");
        // An order without billing data still answers 200, with an empty additional_info list.
        ex.json(200, Json{{"billing_info", f.is_object() ? f : Json{{"additional_info", Json::array()}}}});
    });
    sb.mercadoLivreRoute("GET", "/shipments/:id", [](Exchange& ex) {
        const Json* e = porId(ex, "envios_ml", ex.params["id"]);
        if (!e) return naoEncontrado(ex, "Shipment");
        ex.json(200, semFaturamento(*e));
    });
    sb.mercadoLivreRoute("GET", "/shipments/:id/billing_info", [](Exchange& ex) {
        const Json* e = porId(ex, "envios_ml", ex.params["id"]);
        if (!e) return naoEncontrado(ex, "Shipment");
        const Json& f = campo(*e, "billing_info");
        // A shipment without billing data answers an empty object.
        ex.json(200, f.is_object() ? f : Json::object());
    });
    sb.mercadoLivreRoute("GET", "/packs/:id", [](Exchange& ex) {
        const std::string& id = ex.params["id"];
        Json ordens = Json::array();
        Json envio;
        for (const auto& p : ex.sb.state().collection("pedidos_ml")) {
            if (texto(campo(p, "pack_id")) != id || !doVendedor(p, *ex.client)) continue;
            ordens.push_back(Json{{"id", p["id"]}});
            // The pack's shipment is that of the first matching order that has one; it stays null
            // when none does.
            if (envio.is_null()) envio = campo(campo(p, "shipping"), "id");
        }
        if (ordens.empty()) return naoEncontrado(ex, "Pack");
        // A pack id made only of digits answers as a number, and any other pack id as a string.
        ex.json(200, Json{{"id", inteiro(Json(id)) ? Json(*inteiro(Json(id))) : Json(id)},
                          {"status", "released"},
                          {"orders", ordens},
                          {"shipment", {{"id", envio}}}});
    });
    // Registered after the sandbox's own "/users/me", which this pattern also
    // matches: "me" keeps answering the calling seller.
    sb.mercadoLivreRoute("GET", "/users/:id", [](Exchange& ex) {
        const std::string& id = ex.params["id"];
        const Client& c = *ex.client;
        if (id == "me" || id == c.sellerId) {
            auto n = inteiro(Json(c.sellerId));
            // "me" and the caller's own id both describe the calling seller. The id is numeric
            // when it is all digits, and the nickname is derived from the id.
            return ex.json(200, Json{{"id", n ? Json(*n) : Json(c.sellerId)}, {"nickname", "VENDEDOR" + c.sellerId}, {"site_id", "MLB"}});
        }
        // A stored user takes precedence over the buyers of orders.
        if (const Json* u = porId(ex, "usuarios_ml", id)) return ex.json(200, *u);
        // Otherwise, the first order whose buyer has this id supplies the user, with a nickname
        // added only when missing.
        for (const auto& p : ex.sb.state().collection("pedidos_ml")) {
            const Json& comprador = campo(p, "buyer");
            if (texto(campo(comprador, "id")) != id) continue;
            Json u = comprador;
            if (!u.contains("nickname")) u["nickname"] = "COMPRADOR" + id;
            u["site_id"] = "MLB";
            return ex.json(200, u);
        }
        naoEncontrado(ex, "User");
    });
}

// --- SkyHub ----------------------------------------------------------------------

void registrarSkyHub(Sandbox& sb)
{
    sb.skyHubRoute("GET", "/queues/orders", [](Exchange& ex) {
        Json& fila = ex.sb.state().collection("fila_skyhub");
        if (fila.empty()) {
            ex.res.status = 204;
            ex.res.body.clear();
            return;
        }
        // GET only reads the head of the queue; the entry stays until DELETE removes it by its
        // code.
        ex.json(200, fila.front());
    });
    sb.skyHubRoute("DELETE", "/queues/orders/:code", [](Exchange& ex) {
        Json& fila = ex.sb.state().collection("fila_skyhub");
        for (auto it = fila.begin(); it != fila.end(); ++it) {
            // Only the first entry with the code is removed. An unknown code answers 404.
            if (texto(campo(*it, "code")) != ex.params["code"]) continue;
            fila.erase(it);
            ex.res.status = 204;
            ex.res.body.clear();
            return;
        }
        ex.json(404, Json{{"error", "Pedido não encontrado na fila: " + ex.params["code"] + "."}});
    });
}

std::string isoUtc(Clock::time_point t)
{
    std::string s = utcText(t);
    // Index 10 becomes the "T" that unixIso's format accepts. The suffix adds zero milliseconds
    // and a zero offset, which unixIso reads as UTC.
    s[10] = 'T';
    return s + ".000-00:00";
}

long long segundosUnix(Clock::time_point t)
{
    // duration_cast truncates, so fractions of a second are dropped.
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

struct DemoShopee {
    Json pedidos = Json::array(), detalhes = Json::array(), pagamentos = Json::array();
};

// The demo's Shopee orders, written into the demo ERP by the order writer:
// their items are active stock items of branch 1 with stock enough, found by
// SKU until the product is published (a published model of the same SKU gets
// the order's model id, so that the orders then meet the listing).
// Order 2 shows a masked CPF and Pix; order 3 an address whose third part is
// the city.
DemoShopee shopeeDemonstracao(Clock::time_point agora)
{
    using std::chrono::hours;
    // Each order has its own item ids, SKUs and prices. meiasPromocao copies meia and changes its
    // quantity and prices.
    const ItemShopee tenis{"22918374650", "1001", "180334512", "1001-001-39", 1, 279.90, 299.90};
    const ItemShopee camiseta{"22918374712", "2001", "180334777", "2001-021-G", 2, 54.90, 59.90};
    const ItemShopee meia{"22918374801", "3001", "180335020", "3001-030-U", 1, 24.90, 0};
    const ItemShopee sandalia{"22918374590", "1002", "180334650", "1002-011-37", 1, 149.90, 0};
    ItemShopee meiasPromocao = meia;
    meiasPromocao.qtde = 2;
    meiasPromocao.preco = 22.90;
    meiasPromocao.precoOriginal = 24.90;

    struct Comprador {
        long long id;
        const char *usuario, *cpf, *nome, *fone, *endereco, *bairro, *cidade, *estado, *cep;
    };
    struct Pedido {
        const char* sn;
        // Hours before "agora" at which the order last changed.
        int horas;  // since the last change
        const char* status;
        std::vector<ItemShopee> itens;
        ValoresShopee valores;
        Comprador comprador;
    };
    const Pedido pedidos[] = {
        {"261201DEMO0001", 50, "READY_TO_SHIP", {tenis}, {.frete = 18.90, .cupomVendedor = 10.00},
         {512334871, "fernanda.rlima", "61302845780", "Fernanda Ribeiro Lima", "5519991234567",
          "Rua Barão de Jaguara, 1250, Apto 4, Centro", "Centro", "Campinas", "São Paulo", "13015002"}},
        {"261202DEMO0002", 26, "PROCESSED", {camiseta, meia}, {.cupomShopee = 5.00, .moedas = 1.20},
         {734502918, "rafa.souza.bh", "***.***.***-12", "Rafael Souza Martins", "5531987001122",
          "Avenida Afonso Pena, 1500", "Centro", "Belo Horizonte", "Minas Gerais", "30130005"}},
        {"261203DEMO0003", 3, "READY_TO_SHIP", {sandalia, meiasPromocao}, {.frete = 12.50},
         {601774203, "ju.alvesp", "40721589332", "Juliana Alves Pereira", "5581996543210",
          "Rua da Aurora, 325, Recife", "Boa Vista", "Recife", "Pernambuco", "50050000"}},
    };
    DemoShopee demo;
    for (const Pedido& p : pedidos) {
        // Order 1 (50 hours) was updated 50 hours ago and created 51 hours ago, so it must ship
        // within 21 hours from now; order 3 (3 hours) has 68 hours left.
        const long long alterado = segundosUnix(agora - hours(p.horas));
        const long long criado = alterado - 3600;
        Json d = detalheShopee(p.sn, criado, p.itens, p.valores);
        d["order_status"] = p.status;
        d["update_time"] = alterado;
        d["days_to_ship"] = 3;
        d["ship_by_date"] = criado + 3 * kDia;
        const Comprador& c = p.comprador;
        d["buyer_user_id"] = c.id;
        d["buyer_username"] = c.usuario;
        d["buyer_cpf_id"] = c.cpf;
        d["recipient_address"] = Json{{"name", c.nome}, {"phone", c.fone}, {"full_address", c.endereco},
                                      {"district", c.bairro}, {"city", c.cidade}, {"state", c.estado},
                                      {"zipcode", c.cep}};
        // The list entry copies the address from d before d is moved into detalhes.
        demo.pedidos.push_back(Json{{"order_sn", p.sn}, {"update_time", alterado}, {"order_status", p.status},
                                    {"buyer_user_id", c.id}, {"buyer_username", c.usuario},
                                    {"buyer_cpf_id", c.cpf}, {"recipient_address", d["recipient_address"]}});
        demo.detalhes.push_back(std::move(d));
        demo.pagamentos.push_back(pagamentoShopee(p.sn, p.itens, p.valores));
    }
    // Pix: no card brand.
    demo.detalhes[1]["payment_method"] = "Pix";
    // Indexes follow the pedidos array: 1 is order 261202DEMO0002 and 2 is order 261203DEMO0003.
    demo.detalhes[1]["payment_info"][0]["payment_method"] = "Pix";
    demo.detalhes[1]["payment_info"][0]["card_brand"] = "";
    demo.detalhes[2]["payment_info"][0]["card_brand"] = "MASTERCARD";
    return demo;
}

}  // namespace

void registerPedidos(Sandbox& sb)
{
    // The "pedido" route accepts any method; pedidoGateway answers 405 to every method except
    // POST.
    sb.gatewayRoute("*", "pedido", pedidoGateway);
    registerPedidosDetalhe(sb);
    registerPedidosOutros(sb);
    registrarMercadoLivre(sb);
    registrarSkyHub(sb);
}

// The demo's Shopee orders already invoiced in the ERP (erp/demo): paid and
// ready to ship, one dropped off at a carrier's branch, one picked up.
Json envioShopeeDemonstracao(Clock::time_point agora)
{
    // Both orders must ship within 48 hours of "agora". The second one also carries
    // "etiquetas_pendentes" set to 1.
    const long long limite = segundosUnix(agora + std::chrono::hours(48));
    return Json::array({Json{{"order_sn", "261120DEMO0101"}, {"order_status", "READY_TO_SHIP"},
                             {"ship_by_date", limite}, {"logistics_status", "LOGISTICS_READY"},
                             {"info_needed", "dropoff"}},
                        Json{{"order_sn", "261120DEMO0102"}, {"order_status", "READY_TO_SHIP"},
                             {"ship_by_date", limite}, {"logistics_status", "LOGISTICS_READY"},
                             {"info_needed", "pickup"}, {"etiquetas_pendentes", 1}}});
}

// The demo's invoiced orders of Shein and TikTok Shop (erp/demo): paid,
// waiting for their invoice.
Json envioSheinDemonstracao()
{
    // The invoice status "1" and print status "0" mean the label is refused until uploadNotaShein
    // accepts an invoice and sets "printOrderStatus" to "1".
    return Json::array({Json{{"orderNo", "GSHDEMO0000101"}, {"orderStatus", "1"}, {"invoiceStatus", "1"},
                             {"printOrderStatus", "0"}}});
}

Json envioTiktokDemonstracao()
{
    // etiquetaTiktok finds this order through its single package id, and refuses the label while
    // the status stays AWAITING_SHIPMENT.
    return Json::array({Json{{"id", "577000000000000101"}, {"status", "AWAITING_SHIPMENT"},
                             {"packages", Json::array({Json{{"id", "1152000000000000101"}}})}, {"shipping_type", "PICKUP"},
                             {"line_items", Json::array({Json{{"tracking_number", ""}}})}}});
}

Json pedidosDemonstracao(Clock::time_point agora)
{
    using std::chrono::hours;
    auto antes = [&](int h) { return agora - hours(h); };
    DemoShopee shopee = shopeeDemonstracao(agora);
    // Updated 30 hours and 5 hours ago, so both fit inside one 48-hour Shein window.
    Json shein = Json::array({Json{{"orderNo", "GSHDEMO0000001"}, {"update_time", segundosUnix(antes(30))}},
                              Json{{"orderNo", "GSHDEMO0000002"}, {"update_time", segundosUnix(antes(5))}}});
    Json tiktok = Json::array({Json{{"id", "577000000000000001"}, {"update_time", segundosUnix(antes(20))}},
                               Json{{"id", "577000000000000002"}, {"update_time", segundosUnix(antes(4))}}});
    auto comprador = [](long long id, const char* nome, const char* sobrenome, const char* email) {
        return Json{{"id", id}, {"nickname", std::string(nome) + std::to_string(id)}, {"first_name", nome},
                    {"last_name", sobrenome}, {"email", email}};
    };
    auto item = [](const char* id, const char* sku, long long variacao, int qtde, double preco, double cheio, double tarifa) {
        return Json{{"item", {{"id", id}, {"seller_sku", sku}, {"variation_id", variacao}, {"title", "Produto " + std::string(sku)}}},
                    {"quantity", qtde}, {"unit_price", preco}, {"full_unit_price", cheio}, {"sale_fee", tarifa}};
    };
    auto pedido = [&](long long id, Json pack, Json envio, Json itens, double total, int horas, Json buyer) {
        // Each order was created one hour before its last update. Every order is paid and has no
        // seller, so every Mercado Livre profile sees it.
        return Json{{"id", id}, {"status", "paid"}, {"date_created", isoUtc(antes(horas + 1))},
                    {"date_last_updated", isoUtc(antes(horas))}, {"pack_id", pack}, {"shipping", {{"id", envio}}},
                    {"fulfilled", nullptr}, {"tags", {"paid", "not_delivered"}}, {"total_amount", total},
                    {"buyer", buyer}, {"order_items", itens}};
    };
    Json maria = comprador(310000001, "MARIA", "D'ÁVILA", "maria.davila@exemplo.com.br");
    Json joao = comprador(310000002, "JOÃO", "SOUZA", "joao.souza@exemplo.com.br");
    // Orders 1 and 2 share a pack and shipment 40000000001, so /packs answers both. Order 3 has
    // neither a pack nor a shipment, and order 4 has only a shipment.
    Json ml = Json::array({
        pedido(2000000000000001, 2000000000000100, 40000000001,
               Json::array({item("MLB1001001", "1001-001-39", 177001, 1, 199.9, 219.9, 23.99)}), 199.9, 30, maria),
        pedido(2000000000000002, 2000000000000100, 40000000001,
               Json::array({item("MLB3001001", "3001-030-U", 177501, 2, 19.9, 19.9, 2.39)}), 39.8, 30, maria),
        pedido(2000000000000003, nullptr, nullptr,
               Json::array({item("MLB2001001", "2001-021-M", 177201, 1, 59.9, 69.9, 7.19)}), 59.9, 10, joao),
        pedido(2000000000000004, nullptr, 40000000004,
               Json::array({item("MLB1002001", "1002-001-36", 177101, 1, 89.9, 89.9, 10.79)}), 89.9, 8, joao),
    });
    // /orders/:id strips this block, and /orders/:id/billing_info serves it; the end of this
    // function replaces its additional_info.
    ml[2]["billing_info"] = {{"doc_type", "CPF"}, {"doc_number", "52998224725"}, {"additional_info", Json::array()}};
    // The first and third shipments wait for an invoice, so enviarNotaML accepts one for them. The
    // second is in_warehouse and is refused.
    Json envios = Json::array({
        Json{{"id", 40000000001}, {"status", "ready_to_ship"}, {"substatus", "invoice_pending"},
             {"logistic_type", "cross_docking"}, {"tracking_number", nullptr}, {"order_cost", 239.7},
             {"shipping_option", {{"list_cost", 24.9}, {"cost", 0}, {"buffering", {{"date", nullptr}}}}},
             {"billing_info", {{"receiver", {{"name", "MARIA D'ÁVILA"}, {"document", {{"type", "CPF"}, {"value", "11144477735"}}}}}}}},
        Json{{"id", 40000000004}, {"status", "ready_to_ship"}, {"substatus", "in_warehouse"},
             {"logistic_type", "fulfillment"}, {"order_cost", 89.9}, {"shipping_option", {{"list_cost", 0}, {"cost", 0}}}},
        // The shipment of the demo's invoiced Mercado Livre order (erp/demo),
        // waiting for its invoice.
        Json{{"id", 44100000101}, {"pedido", "2000009876500101"}, {"status", "ready_to_ship"},
             {"substatus", "invoice_pending"}, {"logistic_type", "drop_off"}, {"tracking_number", "MLBR0000101"},
             {"order_cost", 49.8}, {"shipping_option", {{"list_cost", 18.9}, {"cost", 0}, {"buffering", {{"date", nullptr}}}}}},
    });
    auto skyhub = [&](const char* code, const char* nome, const char* cpf, Json itens, double total, int horas) {
        return Json{{"code", code}, {"channel", "Americanas"}, {"placed_at", isoUtc(antes(horas))},
                    {"total_ordered", total}, {"discount", 0}, {"shipping_cost", 12.5},
                    {"customer", {{"name", nome}, {"vat_number", cpf}, {"email", "cliente@exemplo.com.br"}}},
                    {"billing_address", {{"street", "Rua Voluntários da Pátria"}, {"number", "45"}, {"complement", "Sala 3"},
                                         {"neighborhood", "Botafogo"}, {"city", "Rio de Janeiro"}, {"region", "RJ"},
                                         {"postcode", "22270000"}, {"phone", "21988880000"}}},
                    {"shipping_address", {{"street", "Rua São Clemente"}, {"number", "210"}, {"complement", ""},
                                          {"neighborhood", "Botafogo"}, {"city", "Rio de Janeiro"}, {"region", "RJ"},
                                          {"postcode", "22260000"}, {"phone", "21988880000"}}},
                    {"items", itens}};
    };
    // The entry placed 12 hours ago comes first, so GET returns it until DELETE removes it.
    Json fila = Json::array({
        skyhub("LASA-DEMO0001", "ANA PEREIRA", "39053344705",
               Json::array({Json{{"id", "NMP1001-002-40"}, {"qty", 1}, {"original_price", 219.9}, {"special_price", 199.9}}}),
               212.4, 12),
        skyhub("LASA-DEMO0002", "CARLOS O'NEILL", "15350946056",
               Json::array({Json{{"id", "NMP2001-021-G"}, {"qty", 2}, {"original_price", 69.9}, {"special_price", 59.9}}}),
               132.3, 2),
    });
    // The details of the Shein and TikTok orders, with stock items of the demo ERP.
    Json detalhesShein = Json::array(
        {detalheShein("GSHDEMO0000001", isoUtc(antes(31)).substr(0, 19) + "+00:00",
                      {{"sw2301010001", "1001-002-39", "I0000123401", 2, 189.90}}),
         detalheShein("GSHDEMO0000002", isoUtc(antes(6)).substr(0, 19) + "+0000",
                      {{"sw2301010002", "2001-020-M", "I0000123402", 1, 49.90}, {"sw2301010003", "3001-030-U", "I0000123403", 1, 19.90}})});
    Json enderecosShein = Json::array({enderecoShein("GSHDEMO0000001", "28461937008", "Patrícia", "Gonçalves"),
                                       enderecoShein("GSHDEMO0000002", "71428793860", "Marcos", "Tavares")});
    Json detalhesTiktok = Json::array({detalheTiktok("577000000000000001", segundosUnix(antes(21)),
                                                     {{"1729384756001", "1002-010-38", "1729384756101", 1, 139.90, 159.90}}),
                                       detalheTiktok("577000000000000002", segundosUnix(antes(5)),
                                                     {{"1729384756002", "2001-022-G", "1729384756102", 2, 44.90, 0}})});
    // The second TikTok buyer comes masked: the customer is the buyer's id.
    detalhesTiktok[1]["cpf"] = "***.***.***-55";
    detalhesTiktok[1]["cpf_name"] = "L***a";
    detalhesTiktok[1]["user_id"] = "7494000000000002";
    detalhesTiktok[1]["recipient_address"]["name"] = "Larissa Campos";
    // A shipment's address, for a buyer the ERP does not know yet.
    envios[0]["receiver_address"] = {{"receiver_name", "MARIA D'ÁVILA"}, {"street_name", "Rua das Flores"},
                                     {"street_number", "120"}, {"comment", "Bloco B"},
                                     {"neighborhood", {{"name", "Centro"}}}, {"zip_code", "80020090"},
                                     {"city", {{"name", "Curitiba"}}}, {"state", {{"name", "Paraná"}}}};
    // This replaces the empty additional_info set above with the buyer's name and address parts.
    ml[2]["billing_info"]["additional_info"] = Json::array(
        {Json{{"type", "FIRST_NAME"}, {"value", "JOÃO"}}, Json{{"type", "LAST_NAME"}, {"value", "SOUZA"}},
         Json{{"type", "STREET_NAME"}, {"value", "Avenida Sete de Setembro"}},
         Json{{"type", "STREET_NUMBER"}, {"value", "455"}}, Json{{"type", "CITY_NAME"}, {"value", "Salvador"}},
         Json{{"type", "ZIP_CODE"}, {"value", "40060001"}}, Json{{"type", "STATE_NAME"}, {"value", "Bahia"}}});
    // Everything is returned as one state document, keyed by collection name.
    return Json{{"collections",
                 {{"pedidos_shopee", shopee.pedidos},
                  {"detalhes_shein", detalhesShein},
                  {"enderecos_shein", enderecosShein},
                  {"detalhes_tiktok", detalhesTiktok},
                  {"detalhes_shopee", shopee.detalhes},
                  {"pagamentos_shopee", shopee.pagamentos},
                  {"pedidos_shein", shein},
                  {"pedidos_tiktok", tiktok},
                  {"pedidos_ml", ml},
                  {"envios_ml", envios},
                  {"fila_skyhub", fila},
                  {"envio_shopee", envioShopeeDemonstracao(agora)},
                  {"envio_shein", envioSheinDemonstracao()},
                  {"envio_tiktok", envioTiktokDemonstracao()}}}};
}

}  // namespace nmp::sandbox
