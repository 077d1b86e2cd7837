// Invoices, tracking and labels of Shein, TikTok Shop and Mercado Livre.
//
// Gateway resources (Shein and TikTok profiles; ServicesEnvio.cpp hands them
// these callers on the resources Shopee shares):
//
//   Shein  pedido/detalhe (status refresh, through ServicesPedidosOutros.cpp),
//          notafiscal/upload?order=N (the XML), pedido/etiqueta
//          {"orderNo", "packageNo": [..]}, pedido/agendar_envio
//          {"orderNo", "expressNos": [..]}
//   TikTok pedido/etiqueta {"package_id", "document_format"}, armazem,
//          armazem/opcao_entrega {"armazem"},
//          armazem/opcao_entrega/transportadora {"opcao_entrega"}
//   GET /documentos/etiqueta/<PDF|ZPL>/<code>   the label files the replies
//          point at (no token: the marketplaces hand out open addresses)
//
// Mercado Livre: GET /shipments/:id/invoice_data, POST
// /shipments/:id/invoice_data/ (the XML), GET and POST (multipart
// "fiscal_document") /packs/:id/fiscal_documents, GET /shipment_labels.
//
// Collections:
//
//   envio_shein     "orderNo", "orderStatus" ("1" paid, "2" label printed,
//                   "7" dispatch scheduled, "6" cancelled), "invoiceStatus"
//                   ("1" until the invoice is uploaded), "printOrderStatus"
//                   ("1" once the label is ready), "packageNo" (issued with
//                   the invoice), "proximos_status" (statuses the order takes,
//                   one per status request), "orderGoodsInfoList", "client_id";
//                   fault switches "upload_resposta" ("vazia": an empty body),
//                   "upload_erro" (the "msg" of a refused upload),
//                   "agendar_info" (the "info" of the scheduling reply, e.g.
//                   one element with "errorMessage" and one without)
//   envio_tiktok    (ServicesEnvio.cpp) a package's label is ready once its
//                   ship request was made; fault switch "etiqueta_erro"
//   armazens_tiktok warehouses {"id", "name", "type", "delivery_options":
//                   [{"id", "name", "type", "shipping_providers": [{"id", "name"}]}]}
//   envios_ml       (ServicesPedidos.cpp) a shipment's "status"/"substatus"
//                   move ready_to_ship/invoice_pending → ready_to_print (an
//                   invoice) → printed (its label); "fiscal_key" once it holds
//                   an invoice, "pedido" (the order or pack it ships), fault
//                   switch "etiqueta_erro" (the status of the label reply)
//   documentos_ml   fiscal documents of packs {"pack_id", "id", "file_type", "filename"}
//   notas_enviadas  every invoice accepted: {"order_sn", "client_id", "chave"}
//   envios_agendados every Shein scheduling request {"order_sn", "client_id", "pedido"}

#include "ApoioEnvio.h"
#include "Sandbox.h"

#include <string>

namespace nmp::sandbox {

namespace {

using envio::campo;
using envio::chaveDoXml;
using envio::corpoJson;
using envio::texto;

// An XML counts as an authorised invoice only when chaveDoXml finds a key of exactly 44 characters
// and the text also holds "<nfeProc". The Shein upload and both Mercado Livre uploads refuse
// anything else before they change any state.
bool notaAutorizada(const std::string& xml) { return chaveDoXml(xml).size() == 44 && xml.find("<nfeProc") != std::string::npos; }

std::string enderecoDocumento(Exchange& ex, const std::string& formato, const std::string& codigo)
{
    // The base address follows the scheme of the request: a TLS request gets the sandbox's HTTPS
    // base and any other request gets the plain one. A link in a reply can therefore be fetched
    // the same way the caller came in, and documentoEtiqueta answers it.
    return (ex.req.tls ? ex.sb.httpsUrl() : ex.sb.url()) + "/documentos/etiqueta/" + formato + "/" + codigo;
}

// --- Shein ------------------------------------------------------------------------

Json* pedidoShein(Exchange& ex, const std::string& numero)
{
    // Returns the first object in envio_shein whose "orderNo" matches. The result points into the
    // collection, so it stays valid only until another collection is created.
    for (Json& item : ex.sb.state().collection("envio_shein")) {
        if (!item.is_object() || campo(item, "orderNo") != numero) continue;
        // An order without "client_id" is found by every client; an order with one is found only
        // by the client holding that id.
        if (item.contains("client_id") && texto(item["client_id"]) != ex.client->id) continue;
        return &item;
    }
    return nullptr;
}

void respostaShein(Exchange& ex, const std::string& msg, Json info = nullptr)
{
    // "code" is "0" only for the exact message "OK"; any other message gives "400". The HTTP
    // status is 200 either way, so callers must read "code".
    ex.json(200, Json{{"code", msg == "OK" ? "0" : "400"}, {"msg", msg}, {"info", std::move(info)}});
}

void uploadNotaShein(Exchange& ex)
{
    // The order number comes from the query string, because the body carries the raw XML.
    const std::string numero = ex.req.queryValue("order");
    Json* p = pedidoShein(ex, numero);
    if (!p) return respostaShein(ex, "Pedido não encontrado: " + numero + ".");
    // The fault switch is checked before the XML, so an order holding "upload_erro" refuses even a
    // valid invoice and returns that text as "msg".
    if (!campo(*p, "upload_erro").empty()) return respostaShein(ex, campo(*p, "upload_erro"));
    if (!notaAutorizada(ex.req.body)) return respostaShein(ex, "O arquivo não é uma NF-e autorizada.");
    const std::string chave = chaveDoXml(ex.req.body);
    (*p)["invoiceStatus"] = "2";
    (*p)["printOrderStatus"] = "1";
    // A package number that already exists is kept, so a second upload does not renumber it. The
    // first upload sets "SHP" plus the order number, e.g. order 123 gets "SHP123".
    if (campo(*p, "packageNo").empty()) (*p)["packageNo"] = "SHP" + numero;
    // Read before the push_back below, because after it p may no longer point at the order.
    const bool vazia = campo(*p, "upload_resposta") == "vazia";
    // Last: a new collection moves the others in memory.
    ex.sb.state().collection("notas_enviadas").push_back({{"order_sn", numero}, {"client_id", ex.client->id}, {"chave", chave}});
    // With the switch set, the invoice is still accepted and recorded; only the reply changes, to
    // a 200 with an empty body.
    if (vazia) {
        ex.res.status = 200;
        ex.res.body.clear();
        return;
    }
    respostaShein(ex, "OK");
}

void etiquetaShein(Exchange& ex)
{
    const Json corpo = corpoJson(ex);
    const std::string numero = campo(corpo, "orderNo");
    Json* p = pedidoShein(ex, numero);
    if (!p) return respostaShein(ex, "Pedido não encontrado: " + numero + ".");
    // The label can only be taken once an upload has set "printOrderStatus" to "1".
    if (campo(*p, "printOrderStatus") != "1") return respostaShein(ex, "A etiqueta do pedido ainda não está pronta.");
    const Json pacotes = corpo.value("packageNo", Json::array());
    // Only the first element of the body's "packageNo" is compared with the order's package.
    if (!pacotes.is_array() || pacotes.empty() || texto(pacotes[0]) != campo(*p, "packageNo"))
        return respostaShein(ex, "Pacote não pertence ao pedido.");
    (*p)["orderStatus"] = "2";
    // Taking the label moves the order to "2", the status agendarShein requires. The reply lists
    // one package, with a PDF address built from its package number.
    respostaShein(ex, "OK", Json::array({Json{{"packageNo", campo(*p, "packageNo")},
                                              {"filePdfUrl", enderecoDocumento(ex, "PDF", campo(*p, "packageNo"))}}}));
}

void agendarShein(Exchange& ex)
{
    const Json corpo = corpoJson(ex);
    const std::string numero = campo(corpo, "orderNo");
    // Every request is recorded with its whole body before the order is looked up, so requests for
    // unknown orders are kept too. Doing it first also means creating the collection cannot move
    // the order p is about to point at.
    ex.sb.state().collection("envios_agendados").push_back({{"order_sn", numero}, {"client_id", ex.client->id}, {"pedido", corpo}});
    Json* p = pedidoShein(ex, numero);
    if (!p) return respostaShein(ex, "Pedido não encontrado: " + numero + ".");
    // With "agendar_info" set, its elements are returned as given and the status check is skipped.
    // The order becomes "7" if any element lacks "errorMessage"; for example, one failing element
    // plus one clean element still schedules it.
    if (p->contains("agendar_info")) {
        const Json info = (*p)["agendar_info"];
        for (const Json& e : info)
            if (campo(e, "errorMessage").empty()) (*p)["orderStatus"] = "7";
        return respostaShein(ex, "OK", info);
    }
    // Without the switch, only an order whose label was taken (status "2") can be scheduled.
    if (campo(*p, "orderStatus") != "2") return respostaShein(ex, "O pedido não está pronto para o envio.");
    (*p)["orderStatus"] = "7";
    respostaShein(ex, "OK", Json::array());
}

// --- TikTok Shop ------------------------------------------------------------------

void respostaTiktok(Exchange& ex, const std::string& mensagem, Json dados = Json::object())
{
    // "code" is 0 only for "Success" and 1 for any other message, while the HTTP status stays 200.
    ex.json(200, Json{{"code", mensagem == "Success" ? 0 : 1}, {"message", mensagem}, {"data", std::move(dados)}});
}

const Json* pacoteTiktok(Exchange& ex, const std::string& pacote)
{
    for (const Json& item : ex.sb.state().collection("envio_tiktok")) {
        // value returns a copy; binding it to a const reference keeps that copy alive for the rest
        // of the iteration.
        const Json& pacotes = item.value("packages", Json::array());
        // Only the first package of each order is compared, so an order is found through the id of
        // its first package.
        if (!pacotes.is_array() || pacotes.empty() || campo(pacotes[0], "id") != pacote) continue;
        if (item.contains("client_id") && texto(item["client_id"]) != ex.client->id) continue;
        return &item;
    }
    return nullptr;
}

void etiquetaTiktok(Exchange& ex)
{
    const Json corpo = corpoJson(ex);
    const std::string pacote = campo(corpo, "package_id");
    const Json* p = pacoteTiktok(ex, pacote);
    if (!p) return respostaTiktok(ex, "Package not found.");
    // The fault switch takes precedence over the status and format checks.
    if (!campo(*p, "etiqueta_erro").empty()) return respostaTiktok(ex, campo(*p, "etiqueta_erro"));
    // Only these two statuses count as shipped; any other status, including a missing one, is
    // refused.
    if (campo(*p, "status") != "AWAITING_COLLECTION" && campo(*p, "status") != "IN_TRANSIT")
        return respostaTiktok(ex, "The package has not been shipped yet.");
    const std::string formato = campo(corpo, "document_format");
    // The format is checked after the status, so an unshipped package reports "not shipped" even
    // when its format is also bad. The accepted format becomes a part of the label path.
    if (formato != "PDF" && formato != "ZPL") return respostaTiktok(ex, "Invalid document_format.");
    respostaTiktok(ex, "Success", Json{{"doc_url", enderecoDocumento(ex, formato, pacote)}});
}

// The three warehouse handlers all read this one collection.
const Json& armazens(Exchange& ex) { return ex.sb.state().collection("armazens_tiktok"); }

void listaArmazens(Exchange& ex)
{
    Json lista = Json::array();
    // Only id, name and type are listed, with null for any that is missing. Delivery options are
    // left out and are served by opcoesEntrega.
    for (const Json& a : armazens(ex)) lista.push_back({{"id", a.value("id", Json())}, {"name", a.value("name", Json())},
                                                        {"type", a.value("type", Json())}});
    respostaTiktok(ex, "Success", Json{{"warehouses", lista}});
}

void opcoesEntrega(Exchange& ex)
{
    const std::string armazem = campo(corpoJson(ex), "armazem");
    // The first warehouse with a matching id answers. Its options are listed without their
    // shipping providers, which transportadoras serves.
    for (const Json& a : armazens(ex))
        if (campo(a, "id") == armazem) {
            Json lista = Json::array();
            for (const Json& o : a.value("delivery_options", Json::array()))
                lista.push_back({{"id", o.value("id", Json())}, {"name", o.value("name", Json())}, {"type", o.value("type", Json())}});
            return respostaTiktok(ex, "Success", Json{{"delivery_options", lista}});
        }
    respostaTiktok(ex, "Warehouse not found.");
}

void transportadoras(Exchange& ex)
{
    const std::string opcao = campo(corpoJson(ex), "opcao_entrega");
    // Option ids are searched across every warehouse, and the first match wins. Its
    // "shipping_providers" are returned unchanged, or as an empty array when absent.
    for (const Json& a : armazens(ex))
        for (const Json& o : a.value("delivery_options", Json::array()))
            if (campo(o, "id") == opcao)
                return respostaTiktok(ex, "Success", Json{{"shipping_providers", o.value("shipping_providers", Json::array())}});
    respostaTiktok(ex, "Delivery option not found.");
}

// --- label files ------------------------------------------------------------------

void documentoEtiqueta(Exchange& ex)
{
    // This route takes no token. Any format other than "PDF" is answered with the ZPL text.
    const std::string& formato = ex.params["formato"];
    const std::string& codigo = ex.params["codigo"];
    ex.res.status = 200;
    if (formato == "PDF") {
        ex.res.setHeader("Content-Type", "application/pdf");
        ex.res.body = pdfEtiqueta(codigo);
    } else {
        ex.res.setHeader("Content-Type", "text/plain");
        // The ZPL label carries the code as its only text field.
        ex.res.body = "^XA^FO40,40^A0N,40,40^FD" + codigo + "^FS^XZ";
    }
}

// --- Mercado Livre ----------------------------------------------------------------

Json* envioML(Exchange& ex, const std::string& id)
{
    // Returns the first shipment whose id, passed through texto, equals the path id. There is no
    // seller filter, so every Mercado Livre profile reaches every shipment.
    for (Json& item : ex.sb.state().collection("envios_ml"))
        if (texto(item.value("id", Json())) == id) return &item;
    return nullptr;
}

void naoEncontradoML(Exchange& ex, const std::string& o)
{
    ex.json(404, Json{{"message", o + " not found"}, {"error", "not_found"}, {"status", 404}, {"cause", Json::array()}});
}

void dadosNotaML(Exchange& ex)
{
    const Json* e = envioML(ex, ex.params["id"]);
    if (!e) return naoEncontradoML(ex, "Shipment");
    // A known shipment without "fiscal_key" answers 404 for "Invoice data", which tells it apart
    // from an unknown shipment.
    if (campo(*e, "fiscal_key").empty()) return naoEncontradoML(ex, "Invoice data");
    ex.json(200, Json{{"fiscal_key", (*e)["fiscal_key"]}, {"site_id", "MLB"}});
}

void enviarNotaML(Exchange& ex)
{
    Json* e = envioML(ex, ex.params["id"]);
    if (!e) return naoEncontradoML(ex, "Shipment");
    // The Content-Type is checked as a substring, so "application/xml; charset=utf-8" passes.
    if (ex.req.header("Content-Type").find("application/xml") == std::string::npos)
        return ex.json(400, Json{{"message", "Content-Type must be application/xml"}, {"error", "bad_request"}, {"status", 400}});
    // Only a shipment with substatus invoice_pending accepts an invoice. Once it has moved to
    // ready_to_print, a second upload gets 400.
    if (campo(*e, "substatus") != "invoice_pending")
        return ex.json(400, Json{{"message", "Shipment is not waiting for an invoice"}, {"error", "bad_request"}, {"status", 400}});
    if (!notaAutorizada(ex.req.body))
        return ex.json(400, Json{{"message", "Invalid fiscal document"}, {"error", "bad_request"}, {"status", 400}});
    const std::string chave = chaveDoXml(ex.req.body);
    (*e)["fiscal_key"] = chave;
    (*e)["substatus"] = "ready_to_print";
    // The reply and the record copy what they need from e here; e is not read again after the
    // push_back.
    const Json resposta = {{"id", (*e)["id"]}, {"fiscal_key", chave}};
    // order_sn is the shipment's "pedido", or empty when the shipment has none.
    Json nota = {{"order_sn", campo(*e, "pedido")}, {"client_id", ex.client->id}, {"chave", chave}};
    // Last: a new collection moves the others in memory.
    ex.sb.state().collection("notas_enviadas").push_back(std::move(nota));
    ex.json(200, resposta);
}

void documentosML(Exchange& ex)
{
    const std::string& pack = ex.params["id"];
    Json lista = Json::array();
    // Documents are matched on "pack_id" against the path id as given.
    for (const Json& d : ex.sb.state().collection("documentos_ml"))
        if (campo(d, "pack_id") == pack) {
            Json x = d;
            // Each copy drops "pack_id", because the reply states the pack once at its top level.
            x.erase("pack_id");
            lista.push_back(std::move(x));
        }
    // A pack with no documents answers 404, not an empty list.
    if (lista.empty()) return naoEncontradoML(ex, "Fiscal documents");
    ex.json(200, Json{{"pack_id", pack}, {"fiscal_documents", lista}});
}

void enviarDocumentoML(Exchange& ex)
{
    const std::string& pack = ex.params["id"];
    std::string xml, nome;
    // If several parts are named fiscal_document, the last one wins. With no such part, xml stays
    // empty and the check below answers 400.
    for (const auto& parte : ex.req.multipart())
        if (parte.name == "fiscal_document") {
            xml = parte.data;
            nome = parte.filename;
        }
    if (!notaAutorizada(xml))
        return ex.json(400, Json{{"message", "Invalid fiscal document"}, {"error", "bad_request"}, {"status", 400}});
    const std::string chave = chaveDoXml(xml);
    // The document id is "FD" followed by the nine characters at offset 25 of the key, so the same
    // invoice always yields the same id.
    const std::string id = "FD" + chave.substr(25, 9);
    ex.sb.state().collection("documentos_ml").push_back(
        {{"pack_id", pack}, {"id", id}, {"file_type", "application/xml"}, {"filename", nome}});
    // For a pack upload, the pack id is recorded as order_sn.
    ex.sb.state().collection("notas_enviadas").push_back({{"order_sn", pack}, {"client_id", ex.client->id}, {"chave", chave}});
    // Every shipment of this pack that still waits for its invoice moves to ready_to_print.
    // Shipments of the pack in any other substatus are left as they are.
    for (Json& e : ex.sb.state().collection("envios_ml"))
        if (campo(e, "pedido") == pack && campo(e, "substatus") == "invoice_pending") e["substatus"] = "ready_to_print";
    ex.json(201, Json{{"ids", Json::array({id})}});
}

void etiquetaML(Exchange& ex)
{
    // The whole "shipment_ids" value is used as one id, so a list such as "1,2" finds nothing and
    // gets 404.
    Json* e = envioML(ex, ex.req.queryValue("shipment_ids"));
    if (!e) return naoEncontradoML(ex, "Shipment");
    if (e->contains("etiqueta_erro")) {
        // A numeric switch becomes the HTTP status, e.g. 503 answers 503; any other value gives
        // 400.
        const int status = (*e)["etiqueta_erro"].is_number() ? (*e)["etiqueta_erro"].get<int>() : 400;
        return ex.json(status, Json{{"message", "Label not available"}, {"error", "label_error"}, {"status", status}});
    }
    const std::string sub = campo(*e, "substatus");
    // A label needs status ready_to_ship and substatus ready_to_print or printed, so a printed
    // label can be fetched again.
    if (campo(*e, "status") != "ready_to_ship" || (sub != "ready_to_print" && sub != "printed"))
        return ex.json(400, Json{{"message", "Shipment is not ready to print"}, {"error", "bad_request"}, {"status", 400}});
    (*e)["substatus"] = "printed";
    // With no tracking number the label text is just "ML ".
    const std::string rastreio = campo(*e, "tracking_number");
    ex.res.status = 200;
    ex.res.setHeader("Content-Type", "application/zip");
    // The reply is a zip archive holding one ZPL text file.
    ex.res.body = zipEtiqueta({{"Etiqueta de envio.txt", "^XA^FO40,40^A0N,40,40^FDML " + rastreio + "^FS^XZ"}});
}

}  // namespace

void servicoEnvioShein(Exchange& ex, const std::string& recurso)
{
    // Dispatches the Shein shipping resources; any other resource gets a "400" envelope.
    if (recurso == "notafiscal/upload") return uploadNotaShein(ex);
    if (recurso == "pedido/etiqueta") return etiquetaShein(ex);
    if (recurso == "pedido/agendar_envio") return agendarShein(ex);
    respostaShein(ex, "Recurso não disponível para a Shein.");
}

void servicoEnvioTiktok(Exchange& ex, const std::string& recurso)
{
    // Label is the only TikTok shipping resource served here; anything else gets code 1.
    if (recurso == "pedido/etiqueta") return etiquetaTiktok(ex);
    respostaTiktok(ex, "Recurso não disponível para o TikTok Shop.");
}

bool statusEnvioShein(Exchange& ex, const std::string& numero, Json& saida)
{
    // Returns false for an unknown order so the caller can answer not found.
    Json* p = pedidoShein(ex, numero);
    if (!p) return false;
    // On a missing member, operator[] adds a null "proximos_status"; the array check below then
    // skips it.
    Json& proximos = (*p)["proximos_status"];
    // Each call advances the order by taking the head of the queue. With ["2","7"], the first
    // request reports 2, the second reports 7, and later requests stay at 7.
    if (proximos.is_array() && !proximos.empty()) {
        (*p)["orderStatus"] = proximos[0];
        proximos.erase(proximos.begin());
    }
    // The defaults "1" and "0" describe an order whose invoice was never uploaded.
    // packageWaybillList stays empty until an upload issues the package.
    saida = Json{{"orderNo", numero},
                 {"orderStatus", campo(*p, "orderStatus")},
                 {"invoiceStatus", p->contains("invoiceStatus") ? campo(*p, "invoiceStatus") : "1"},
                 {"printOrderStatus", p->contains("printOrderStatus") ? campo(*p, "printOrderStatus") : "0"},
                 {"packageWaybillList", campo(*p, "packageNo").empty()
                                            ? Json::array()
                                            : Json::array({Json{{"packageNo", campo(*p, "packageNo")}}})},
                 {"orderGoodsInfoList", p->value("orderGoodsInfoList", Json::array())}};
    return true;
}

void registerEnvioOutros(Sandbox& sb)
{
    // The warehouse routes serve every gateway profile. The label files use a plain route, since
    // their addresses are handed out without a token.
    sb.gatewayRoute("POST", "armazem", listaArmazens);
    sb.gatewayRoute("POST", "armazem/opcao_entrega", opcoesEntrega);
    sb.gatewayRoute("POST", "armazem/opcao_entrega/transportadora", transportadoras);
    sb.route("GET", "/documentos/etiqueta/:formato/:codigo", documentoEtiqueta);
    sb.mercadoLivreRoute("GET", "/shipments/:id/invoice_data", dadosNotaML);
    sb.mercadoLivreRoute("POST", "/shipments/:id/invoice_data", enviarNotaML);
    sb.mercadoLivreRoute("GET", "/packs/:id/fiscal_documents", documentosML);
    sb.mercadoLivreRoute("POST", "/packs/:id/fiscal_documents", enviarDocumentoML);
    sb.mercadoLivreRoute("GET", "/shipment_labels", etiquetaML);
}

}  // namespace nmp::sandbox
