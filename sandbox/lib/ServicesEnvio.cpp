// Gateway resources of invoices, tracking and labels (Shopee): the order
// status refresh, the invoice upload and the keys read back, the ship
// request with its parameters, tracking codes, transport data, batch label
// generation with its queue and the label files, the logistics channels and
// the shop check.
//
//   envio_shopee       one object per order: "order_sn", "order_status",
//                      optional "client_id", "cancel_reason", "ship_by_date",
//                      "invoice_data" {"access_key"}, "logistics_status",
//                      "proximos_status" (statuses the order takes, one per
//                      status request), "info_needed" ("pickup" | "dropoff"),
//                      "address_list", "tracking_number", "plp_number",
//                      "sort_codes" [3], "shipping_carrier",
//                      "logistics_channel_id", "label_status",
//                      "etiquetas_pendentes" (status requests answered
//                      "PROCESSING" before "READY"), "etiqueta_zpl";
//                      fault switches: "upload_erro", "transporte_erro",
//                      "gerar_erro", "etiqueta_nula", "etiqueta_ordem"
//                      ("termica_primeiro" puts the thermal entry first)
//   notas_enviadas     every invoice accepted: {"order_sn", "client_id", "chave"}
//   envios_solicitados every ship request: {"order_sn", "client_id", "pedido"}
//   etiquetas_geradas  every label generation request: {"client_id", "pedidos"}
//   canais_shopee      the logistics channels "transporte" lists
//   envio_tiktok       TikTok Shop orders: "id", "status", "packages" [{"id"}],
//                      "shipping_type" ("PICKUP" | "SELLER"), "cancel_reason",
//                      "line_items" [{"tracking_number"}]; fault switch
//                      "upload_erros" (the "data"."errors" of an upload)

#include "ApoioEnvio.h"
#include "Sandbox.h"

#include <zip.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nmp::sandbox {

namespace {

// Holds one Shopee shipping record per order; every Shopee lookup below goes through pedido(),
// which searches this collection by order_sn for the calling client.
constexpr const char* kEnvio = "envio_shopee";
constexpr const char* kNaoEncontrado = "Wrong parameters, detail: the order is not found.";
// Caps the orderList of pedido/status; the error text spells out 50, so changing this value means
// changing that message too.
constexpr std::size_t kMaxStatus = 50;
// Caps order_list for label generation and label status alike; both error texts spell out 25 and
// must follow this value.
constexpr std::size_t kMaxEtiquetas = 25;

using envio::campo;
using envio::chaveDoXml;
using envio::corpoJson;
using envio::texto;


// The caller's order of that number, or null.
Json* pedido(Exchange& ex, const std::string& numero) { return envio::doCliente(ex, kEnvio, "order_sn", numero); }

// Gate for Shopee-only resources: when it returns false the reply is already written, so the
// caller must return without writing another.
bool apenasShopee(Exchange& ex)
{
    if (ex.client->integrator == 3) return true;
    ex.json(200, Json{{"message", "Recurso disponível apenas para perfis da Shopee."}});
    return false;
}

// Success and error replies both go out as HTTP 200; clients tell them apart by "error", empty on
// success and "error_param" on failure.
void sucesso(Exchange& ex, Json response) { ex.json(200, Json{{"error", ""}, {"message", ""}, {"response", std::move(response)}}); }
void erro(Exchange& ex, const std::string& m) { ex.json(200, Json{{"error", "error_param"}, {"message", m}}); }

// --- TikTok Shop --------------------------------------------------------------------

Json* pedidoTiktok(Exchange& ex, const std::string& chave, const std::string& valor)
{
    // Scans TikTok orders in collection order and returns the first match, so duplicate ids
    // resolve to the earliest item.
    for (Json& item : ex.sb.state().collection("envio_tiktok")) {
        if (!item.is_object()) continue;
        // A package_id lookup compares only the first entry of "packages"; an order with no
        // packages never matches it.
        if (chave == "package_id") {
            const Json& pacotes = item.value("packages", Json::array());
            if (!pacotes.is_array() || pacotes.empty() || campo(pacotes[0], "id") != valor) continue;
        } else if (campo(item, "id") != valor) {
            continue;
        }
        // An order carrying client_id is visible only to that client; an order without one matches
        // any caller.
        if (item.contains("client_id") && texto(item["client_id"]) != ex.client->id) continue;
        return &item;
    }
    return nullptr;
}

void respostaTiktok(Exchange& ex, const std::string& mensagem, Json dados = Json::object())
{
    // code is 0 only for the exact message "Success"; any other text yields 1, so callers signal
    // failure just by passing their message.
    ex.json(200, Json{{"code", mensagem == "Success" ? 0 : 1}, {"message", mensagem}, {"data", std::move(dados)}});
}

// Decodes base64 text into raw bytes: each alphabet character adds six bits to val, and a byte is
// emitted whenever at least eight bits are buffered.
std::string base64(const std::string& in)
{
    static const std::string a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // bits starts at -8 so the first byte comes out only after two characters (12 bits);
    // characters outside the alphabet are skipped and the first '=' ends decoding.
    int val = 0, bits = -8;
    for (unsigned char c : in) {
        if (c == '=') break;
        auto p = a.find(char(c));
        if (p == std::string::npos) continue;
        val = (val << 6) + int(p);
        bits += 6;
        if (bits >= 0) {
            out.push_back(char((val >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// Checks run in order: order found, package belongs to it, fault switch, then the decoded file;
// only an accepted key is logged in notas_enviadas.
void uploadNotaTiktok(Exchange& ex)
{
    Json corpo = corpoJson(ex);
    // order_ids is read as one plain string and used as a single order id.
    const std::string numero = campo(corpo, "order_ids");
    Json* p = pedidoTiktok(ex, "id", numero);
    if (!p) return respostaTiktok(ex, "Order not found.");
    const std::string pacote = p->value("packages", Json::array()).empty() ? "" : campo((*p)["packages"][0], "id");
    // The package_id sent must equal the order's first package id; an order without packages is
    // compared against an empty string.
    if (campo(corpo, "package_id") != pacote) return respostaTiktok(ex, "Package does not belong to the order.");
    // With upload_erros set the reply is still "Success" (code 0) but carries those errors in
    // data, and nothing is recorded.
    if (p->contains("upload_erros")) return respostaTiktok(ex, "Success", Json{{"errors", (*p)["upload_erros"]}});
    const std::string chave = chaveDoXml(base64(campo(corpo, "file")));
    // The key chaveDoXml finds in the decoded file must be exactly 44 characters, otherwise the
    // upload is refused.
    if (chave.size() != 44) return respostaTiktok(ex, "Invalid invoice file.");
    ex.sb.state().collection("notas_enviadas").push_back({{"order_sn", numero}, {"client_id", ex.client->id}, {"chave", chave}});
    respostaTiktok(ex, "Success", Json{{"errors", Json::array()}});
}

void parametrosEnvioTiktok(Exchange& ex)
{
    Json* p = pedidoTiktok(ex, "package_id", campo(corpoJson(ex), "package_id"));
    if (!p) return respostaTiktok(ex, "Package not found.");
    // Only shipping_type comes from the order; the handover method and pickup slot are the same
    // fixed values for every package.
    respostaTiktok(ex, "Success", Json{{"shipping_type", campo(*p, "shipping_type")},
                                       {"handover_method", "PICKUP"},
                                       {"pickup_slot", {{"start_time", 1765100000}, {"end_time", 1765114400}}}});
}

void agendarEnvioTiktok(Exchange& ex)
{
    Json corpo = corpoJson(ex);
    // Both collections first: making one may move the other's items in memory.
    ex.sb.state().collection("envio_tiktok");
    Json& envios = ex.sb.state().collection("envios_solicitados");
    Json* p = pedidoTiktok(ex, "package_id", campo(corpo, "package_id"));
    // Logged before the not-found check, so requests for unknown packages are recorded too, with
    // an empty order_sn.
    envios.push_back({{"order_sn", p ? campo(*p, "id") : ""}, {"client_id", ex.client->id}, {"pedido", corpo}});
    if (!p) return respostaTiktok(ex, "Package not found.");
    // SELLER shipping needs self_shipment.tracking_number in the body; PICKUP orders go through
    // without it.
    if (campo(*p, "shipping_type") == "SELLER" && campo(corpo.value("self_shipment", Json::object()), "tracking_number").empty())
        return respostaTiktok(ex, "Tracking number is required for seller shipping.");
    (*p)["status"] = "AWAITING_COLLECTION";
    respostaTiktok(ex, "Success");
}

// --- status -----------------------------------------------------------------------

void statusPedidos(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    const auto numeros = separarNumeros(campo(corpoJson(ex), "orderList"));
    if (numeros.empty()) return erro(ex, "Parâmetro orderList não informado.");
    if (numeros.size() > kMaxStatus) return erro(ex, "Wrong parameters, detail: the number of orders exceeds 50.");
    Json lista = Json::array();
    for (const auto& n : numeros) {
        Json* p = pedido(ex, n);
        // Orders not found or owned by another client are left out of order_list rather than
        // reported as errors.
        if (!p) continue;
        // operator[] adds a null proximos_status to orders lacking one; the is_array check then
        // leaves their status untouched.
        Json& proximos = (*p)["proximos_status"];
        // Each status request consumes one queued status: with proximos_status ["READY_TO_SHIP",
        // "PROCESSED"] the first call reports READY_TO_SHIP, the second PROCESSED, and later calls
        // keep PROCESSED.
        if (proximos.is_array() && !proximos.empty()) {
            (*p)["order_status"] = proximos[0];
            proximos.erase(proximos.begin());
        }
        Json o = {{"order_sn", n}, {"order_status", campo(*p, "order_status")}, {"cancel_reason", campo(*p, "cancel_reason")}};
        if (p->contains("ship_by_date")) o["ship_by_date"] = (*p)["ship_by_date"];
        if (p->contains("invoice_data")) o["invoice_data"] = (*p)["invoice_data"];
        // package_list always holds exactly one package, carrying the stored logistics_status.
        o["package_list"] = Json::array({Json{{"logistics_status", campo(*p, "logistics_status")}}});
        lista.push_back(std::move(o));
    }
    sucesso(ex, Json{{"order_list", lista}});
}

// --- invoices ---------------------------------------------------------------------

void uploadNota(Exchange& ex)
{
    // Dispatch by integrator: 5 goes to uploadNotaTiktok, 4 to servicoEnvioShein, and every other
    // profile must pass the Shopee check.
    if (ex.client->integrator == 5) return uploadNotaTiktok(ex);
    if (ex.client->integrator == 4) return servicoEnvioShein(ex, "notafiscal/upload");
    if (!apenasShopee(ex)) return;
    const std::string numero = ex.req.queryValue("order");
    Json* p = pedido(ex, numero);
    if (!p) return erro(ex, kNaoEncontrado);
    // The fault switch is checked before the content type and the XML, so a configured upload_erro
    // wins over any request body.
    if (!campo(*p, "upload_erro").empty()) return erro(ex, campo(*p, "upload_erro"));
    if (ex.req.header("Content-Type").find("application/xml") == std::string::npos)
        return erro(ex, "Wrong parameters, detail: the invoice must be sent as application/xml.");
    const std::string chave = chaveDoXml(ex.req.body);
    // Besides the 44-character key the body must contain "<nfeProc"; on success the key is both
    // stored on the order as invoice_data and logged in notas_enviadas.
    if (chave.size() != 44 || ex.req.body.find("<nfeProc") == std::string::npos)
        return erro(ex, "Wrong parameters, detail: the invoice XML is not an authorised NF-e.");
    (*p)["invoice_data"] = {{"access_key", chave}};
    ex.sb.state().collection("notas_enviadas").push_back({{"order_sn", numero}, {"client_id", ex.client->id}, {"chave", chave}});
    sucesso(ex, Json::object());
}

void chavesNotas(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    // Unlike pedido/status, this list has no upper size limit, and unknown orders are silently
    // skipped.
    const auto numeros = separarNumeros(campo(corpoJson(ex), "orderList"));
    if (numeros.empty()) return erro(ex, "Parâmetro orderList não informado.");
    Json lista = Json::array();
    for (const auto& n : numeros)
        if (Json* p = pedido(ex, n)) {
            Json o = {{"order_sn", n}, {"order_status", campo(*p, "order_status")}};
            if (p->contains("invoice_data")) o["invoice_data"] = (*p)["invoice_data"];
            lista.push_back(std::move(o));
        }
    sucesso(ex, Json{{"order_list", lista}});
}

// --- shipping ---------------------------------------------------------------------

void parametrosEnvio(Exchange& ex)
{
    if (ex.client->integrator == 5) return parametrosEnvioTiktok(ex);
    if (!apenasShopee(ex)) return;
    // The order number comes from the body field "pedido", while agendar_envio reads "order_sn".
    Json* p = pedido(ex, campo(corpoJson(ex), "pedido"));
    if (!p) return erro(ex, kNaoEncontrado);
    // "pickup" returns the stored address_list or one default address with a single time slot; any
    // other info_needed, including none, is answered as dropoff with an empty branch list.
    if (campo(*p, "info_needed") == "pickup") {
        Json enderecos = p->contains("address_list")
                             ? (*p)["address_list"]
                             : Json::array({Json{{"address_id", 1001},
                                                 {"address_flag", Json::array({"default_address", "pickup_address"})},
                                                 {"city", "Franca"},
                                                 {"time_slot_list", Json::array({Json{{"pickup_time_id", "1765100000"}}})}}});
        return sucesso(ex, Json{{"info_needed", {{"pickup", Json::array({"address_id", "pickup_time_id"})}}},
                                {"pickup", {{"address_list", enderecos}}}});
    }
    sucesso(ex, Json{{"info_needed", {{"dropoff", Json::array()}}}, {"dropoff", {{"branch_list", Json::array()}}}});
}

void agendarEnvio(Exchange& ex)
{
    if (ex.client->integrator == 5) return agendarEnvioTiktok(ex);
    if (ex.client->integrator == 4) return servicoEnvioShein(ex, "pedido/agendar_envio");
    if (!apenasShopee(ex)) return;
    Json corpo = corpoJson(ex);
    const std::string numero = campo(corpo, "order_sn");
    // Logged before the order lookup, so unknown and rejected requests also appear in
    // envios_solicitados.
    ex.sb.state().collection("envios_solicitados").push_back({{"order_sn", numero}, {"client_id", ex.client->id}, {"pedido", corpo}});
    Json* p = pedido(ex, numero);
    if (!p) return erro(ex, kNaoEncontrado);
    const std::string status = campo(*p, "order_status");
    // Only READY_TO_SHIP and RETRY_SHIP orders may ship; the error quotes the current status.
    if (status != "READY_TO_SHIP" && status != "RETRY_SHIP")
        return erro(ex, "Wrong parameters, detail: the order status does not allow shipping. status: " + status);
    const bool retirada = campo(*p, "info_needed") == "pickup";
    // The body must carry the key matching the order's info_needed: pickup orders need "pickup",
    // all others "dropoff".
    if (retirada ? !corpo.contains("pickup") : !corpo.contains("dropoff"))
        return erro(ex, "Wrong parameters, detail: pickup or dropoff is required.");
    (*p)["order_status"] = "PROCESSED";
    // A preset tracking_number is kept; otherwise one is generated on the first successful ship
    // call and never replaced later.
    if (campo(*p, "tracking_number").empty()) {
        // Shared by all clients for the life of the process: the first generated code is
        // BR000000001S, the next BR000000002S.
        static int sequencia = 0;
        char buf[32];
        std::snprintf(buf, sizeof buf, "BR%09dS", ++sequencia);
        (*p)["tracking_number"] = buf;
        (*p)["plp_number"] = std::string("PLP") + (buf + 2);
    }
    sucesso(ex, Json::object());
}

void rastreio(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    Json* p = pedido(ex, campo(corpoJson(ex), "pedido"));
    if (!p) return erro(ex, kNaoEncontrado);
    // Returns the stored codes without checking the order status.
    sucesso(ex, Json{{"tracking_number", campo(*p, "tracking_number")}, {"plp_number", campo(*p, "plp_number")}});
}

void infoTransporte(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    Json* p = pedido(ex, campo(corpoJson(ex), "order_sn"));
    if (!p) return erro(ex, kNaoEncontrado);
    // Fault switch first, then the order must have a tracking number, which agendar_envio assigns
    // on shipping.
    if (!campo(*p, "transporte_erro").empty()) return erro(ex, campo(*p, "transporte_erro"));
    if (campo(*p, "tracking_number").empty())
        return erro(ex, "Logistics error, detail: the shipping document cannot be printed now.");
    // Up to three sort codes are read; missing positions become empty strings, so sort_codes ["A"]
    // yields "A", "", "".
    Json codigos = p->contains("sort_codes") ? (*p)["sort_codes"] : Json::array({"SP-FRA", "R12", "03"});
    sucesso(ex, Json{{"shipping_document_info",
                      {{"recipient_sort_code",
                        {{"first_recipient_sort_code", codigos.size() > 0 ? codigos[0] : Json("")},
                         {"second_recipient_sort_code", codigos.size() > 1 ? codigos[1] : Json("")},
                         {"third_recipient_sort_code", codigos.size() > 2 ? codigos[2] : Json("")}}},
                       {"shipping_carrier", p->contains("shipping_carrier") ? (*p)["shipping_carrier"] : Json("Shopee Xpress")},
                       {"logistics_channel_id", p->contains("logistics_channel_id") ? (*p)["logistics_channel_id"] : Json(91003)}}}});
}

// --- labels -----------------------------------------------------------------------

void gerarEtiquetas(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    // Each entry names order_sn and tracking_number; failures are reported per order in
    // result_list while the call itself succeeds.
    const Json lista = corpoJson(ex).value("order_list", Json::array());
    if (!lista.is_array() || lista.empty()) return erro(ex, "Parâmetro order_list não informado.");
    if (lista.size() > kMaxEtiquetas) return erro(ex, "Wrong parameters, detail: the number of orders exceeds 25.");
    // The request is logged with its order count before any order is checked, so failed
    // generations are counted too.
    ex.sb.state().collection("etiquetas_geradas").push_back({{"client_id", ex.client->id}, {"pedidos", lista.size()}});
    Json resultado = Json::array();
    for (const Json& o : lista) {
        const std::string numero = campo(o, "order_sn");
        Json* p = pedido(ex, numero);
        if (!p) {
            resultado.push_back({{"order_sn", numero}, {"fail_error", "error_param"}, {"fail_message", "Order not found."}});
            continue;
        }
        // The tracking_number checked is the one in the request entry, not the stored one; a
        // gerar_erro switch takes precedence in the message.
        if (!campo(*p, "gerar_erro").empty() || campo(o, "tracking_number").empty()) {
            const std::string m = campo(*p, "gerar_erro").empty() ? "Tracking number is required." : campo(*p, "gerar_erro");
            resultado.push_back({{"order_sn", numero}, {"fail_error", "error_param"}, {"fail_message", m}});
            continue;
        }
        (*p)["label_status"] = p->value("etiquetas_pendentes", 0) > 0 ? "PROCESSING" : "READY";
        resultado.push_back({{"order_sn", numero}});
    }
    sucesso(ex, Json{{"result_list", resultado}});
}

void statusEtiquetas(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    const Json lista = corpoJson(ex).value("order_list", Json::array());
    if (!lista.is_array() || lista.empty()) return erro(ex, "Parâmetro order_list não informado.");
    if (lista.size() > kMaxEtiquetas) return erro(ex, "Wrong parameters, detail: the number of orders exceeds 25.");
    Json resultado = Json::array();
    for (const Json& o : lista) {
        const std::string numero = campo(o, "order_sn");
        Json* p = pedido(ex, numero);
        // Orders not found, owned by another client or never passed through gerar_etiqueta all get
        // the same not-created message.
        if (!p || campo(*p, "label_status").empty()) {
            resultado.push_back({{"order_sn", numero}, {"fail_message", "Shipping document has not been created."}});
            continue;
        }
        // Each status request spends one pending count: with etiquetas_pendentes 2, the first two
        // requests answer PROCESSING and the second flips label_status to READY, so the third
        // answers READY.
        if (campo(*p, "label_status") == "PROCESSING") {
            int pendentes = p->value("etiquetas_pendentes", 0) - 1;
            (*p)["etiquetas_pendentes"] = pendentes;
            resultado.push_back({{"order_sn", numero}, {"status", "PROCESSING"}});
            if (pendentes <= 0) (*p)["label_status"] = "READY";
            continue;
        }
        resultado.push_back({{"order_sn", numero}, {"status", campo(*p, "label_status")}});
    }
    sucesso(ex, Json{{"result_list", resultado}});
}

}  // namespace

// Builds a zip archive in memory with one entry per (name, contents) pair and returns the archive
// bytes.
std::string zipEtiqueta(const std::vector<std::pair<std::string, std::string>>& entradas)
{
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* destino = zip_source_buffer_create(nullptr, 0, 0, &e);
    // zip_source_keep adds a reference so the buffer source outlives zip_close, which releases the
    // archive's sources; the final zip_source_free drops that extra reference.
    zip_source_keep(destino);
    zip_t* z = zip_open_from_source(destino, ZIP_TRUNCATE, &e);
    // zip_source_buffer with freep 0 reads the caller's bytes in place, so entradas must stay
    // alive until zip_close writes the archive.
    for (const auto& [nome, dados] : entradas)
        zip_file_add(z, nome.c_str(), zip_source_buffer(z, dados.data(), dados.size(), 0), ZIP_FL_ENC_UTF_8);
    zip_close(z);
    // After zip_close the buffer source holds the finished archive; it is reopened, measured by
    // seeking to the end, rewound and read whole into the string.
    zip_source_open(destino);
    zip_source_seek(destino, 0, SEEK_END);
    const zip_int64_t tam = zip_source_tell(destino);
    zip_source_seek(destino, 0, SEEK_SET);
    std::string r(std::size_t(tam), '\0');
    zip_source_read(destino, r.data(), zip_uint64_t(tam));
    zip_source_close(destino);
    zip_source_free(destino);
    return r;
}

std::string pdfEtiqueta(const std::string& rastreio)
{
    // One A6 page: a frame, two bars and the tracking code, drawn in black.
    const std::string conteudo = "q 0 g 10 10 278 400 re S 30 300 238 40 re f 30 200 120 60 re f Q\n"
                                 "BT /F1 18 Tf 30 360 Td (" + rastreio + ") Tj ET\n";
    // The references 2 0 R to 5 0 R point at entries by their 1-based place in this list, so the
    // order must not change; /Length is computed from conteudo so it matches the stream exactly.
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 298 420] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(conteudo.size()) + " >>\nstream\n" + conteudo + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    return envio::montarPdf(objetos);
}

namespace {

void baixarEtiqueta(Exchange& ex)
{
    // TikTok and Shein-type profiles (integrators 5 and 4) are handed to their own services before
    // the Shopee check.
    if (ex.client->integrator == 5) return servicoEnvioTiktok(ex, "pedido/etiqueta");
    if (ex.client->integrator == 4) return servicoEnvioShein(ex, "pedido/etiqueta");
    if (!apenasShopee(ex)) return;
    Json corpo = corpoJson(ex);
    const Json lista = corpo.value("order_list", Json::array());
    // Only the first order of order_list is served; an empty or missing list looks up an empty
    // order number.
    const std::string numero = lista.is_array() && !lista.empty() ? campo(lista[0], "order_sn") : "";
    Json* p = pedido(ex, numero);
    if (!p) return erro(ex, kNaoEncontrado);
    // etiqueta_nula answers a literal JSON null with status 200, before label_status is even
    // checked.
    if (p->value("etiqueta_nula", false)) {
        ex.res.status = 200;
        ex.res.setHeader("Content-Type", "application/json");
        ex.res.body = "null";
        return;
    }
    if (campo(*p, "label_status") != "READY") return erro(ex, "Shipping document is not ready.");
    const std::string tipo = campo(corpo, "shipping_document_type");
    const std::string rastreio = campo(*p, "tracking_number");
    // NORMAL_AIR_WAYBILL yields a single PDF and THERMAL_AIR_WAYBILL a zip; any other type is an
    // error.
    if (tipo == "NORMAL_AIR_WAYBILL") {
        ex.res.status = 200;
        ex.res.setHeader("Content-Type", "application/pdf");
        ex.res.body = pdfEtiqueta(rastreio);
        return;
    }
    if (tipo != "THERMAL_AIR_WAYBILL") return erro(ex, "Wrong parameters, detail: invalid shipping_document_type.");
    // A stored etiqueta_zpl replaces the generated ZPL in the thermal entry only; the simple entry
    // always uses the tracking code.
    const std::string zpl = p->contains("etiqueta_zpl") ? campo(*p, "etiqueta_zpl")
                                                        : "^XA^FO40,40^A0N,40,40^FD" + rastreio + "^FS^XZ";
    std::vector<std::pair<std::string, std::string>> entradas = {
        {"shipping_label.txt", "^XA^FO40,40^FDETIQUETA SIMPLES " + rastreio + "^FS^XZ"},
        {"thermal_zpl_shipping_label.txt", zpl}};
    // "termica_primeiro" swaps the two entries so the thermal file comes first in the archive.
    if (campo(*p, "etiqueta_ordem") == "termica_primeiro") std::swap(entradas[0], entradas[1]);
    ex.res.status = 200;
    ex.res.setHeader("Content-Type", "application/zip");
    ex.res.body = zipEtiqueta(entradas);
}

void canais(Exchange& ex)
{
    if (!apenasShopee(ex)) return;
    // Works on a copy: when the collection is empty the reply lists two default channels, 91003
    // and 90021, and the collection itself stays empty.
    Json lista = ex.sb.state().collection("canais_shopee");
    if (lista.empty())
        lista = Json::array({Json{{"logistics_channel_id", 91003}, {"logistics_channel_name", "Shopee Xpress"}},
                             Json{{"logistics_channel_id", 90021}, {"logistics_channel_name", "Correios"}}});
    sucesso(ex, Json{{"logistics_channel_list", lista}});
}

void shopInfo(Exchange& ex)
{
    // No Shopee check here: integrator 4 gets a reply shaped with msg and info, every other
    // profile the Shopee-style shape.
    if (ex.client->integrator == 4) return ex.json(200, Json{{"msg", "OK"}, {"info", {{"shopName", "Loja Norvik"}}}});
    ex.json(200, Json{{"error", ""}, {"message", ""}, {"shop_name", "Loja Norvik Demonstração"}, {"region", "BR"}});
}

}  // namespace

// Every resource is a POST route; several handlers serve more than one marketplace and dispatch on
// the client's integrator themselves.
void registerEnvio(Sandbox& sb)
{
    sb.gatewayRoute("POST", "pedido/status", statusPedidos);
    sb.gatewayRoute("POST", "notafiscal/upload", uploadNota);
    sb.gatewayRoute("POST", "notafiscal/nfepedido", chavesNotas);
    sb.gatewayRoute("POST", "pedido/param_rastreio", parametrosEnvio);
    sb.gatewayRoute("POST", "pedido/agendar_envio", agendarEnvio);
    sb.gatewayRoute("POST", "pedido/rastreio", rastreio);
    sb.gatewayRoute("POST", "pedido/info_transporte", infoTransporte);
    sb.gatewayRoute("POST", "pedido/gerar_etiqueta", gerarEtiquetas);
    sb.gatewayRoute("POST", "pedido/status_etiqueta", statusEtiquetas);
    sb.gatewayRoute("POST", "pedido/etiqueta", baixarEtiqueta);
    sb.gatewayRoute("POST", "transporte", canais);
    sb.gatewayRoute("POST", "sistema/shopinfo", shopInfo);
}

}  // namespace nmp::sandbox
