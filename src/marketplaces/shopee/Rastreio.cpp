// Shopee shipping: asking Shopee to ship an order (pick-up or drop-off),
// fetching its tracking code and transport data, the profile's logistics
// channels and the shop check.

#include "fulfilment/core/Etiquetas.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

namespace {

// The reference lists ask again while the reply cannot be read; this many
// times in all (each request already goes through the retry policy).
constexpr int kTentativasLista = 3;

// An order Shopee has shipped already (PROCESSED counts as still to ship
// where 'processadoAEnviar'): told so, and nothing is asked of Shopee.
bool jaEnviado(fulfilment::TPedidosPosVenda& p, int row, bool processadoAEnviar)
{
    const std::string s = p.Texto(row, "STATUS_ECOMMERCE_PE");
    // Only READY_TO_SHIP and RETRY_SHIP, plus PROCESSED when the flag is set, let the row go on.
    // Any other status, an empty one included, marks the row and returns true so the caller skips
    // it.
    if (s == "READY_TO_SHIP" || s == "RETRY_SHIP" || (processadoAEnviar && s == "PROCESSED")) return false;
    // The second text names the order and Shopee's status, e.g. "Pedido já enviado: 123 -
    // SHIPPED".
    p.Definir(row, "Pedido já enviado.", "Pedido já enviado: " + p.Numero(row) + " - " + s);
    return true;
}

// The pick-up of a ship request: the fields Shopee asks for ("info_needed"
// "pickup"), taken from the last address flagged as a pick-up address.
Json retirada(const Json& info, const Json& pickup)
{
    const Json& enderecos = valorJson(pickup, {"address_list"});
    // With no "address_list" at all, a pick-up with address id 0 and an empty time id is returned,
    // and the caller still sends it.
    if (enderecos.is_null()) return Json{{"address_id", 0}, {"pickup_time_id", ""}};
    Json r = Json::object();
    // A list that is present but not an array, or is empty, gives an empty object instead, unlike
    // the missing case above.
    if (!enderecos.is_array() || enderecos.empty()) return r;
    // k starts at 0, so with no flagged address the first one is used. With several flagged, the
    // last wins: flags on entries 0 and 2 give k = 2.
    std::size_t k = 0;
    for (std::size_t i = 0; i < enderecos.size(); ++i) {
        const Json& flag = valorJson(enderecos[i], {"address_flag"});
        // The test searches the serialised flag array, so "pickup_address" anywhere in its text
        // counts.
        if (flag.is_array() && !flag.empty() && flag.dump().find("pickup_address") != std::string::npos) k = i;
    }
    const Json& endereco = enderecos[k];
    const Json& campos = valorJson(info, {"pickup"});
    // If Shopee lists no pick-up fields, the object stays empty.
    if (!campos.is_array()) return r;
    for (const Json& c : campos) {
        const std::string nome = textoJson(c);
        if (nome == "address_id") {
            const Json& id = valorJson(endereco, {"address_id"});
            // A numeric id is copied as is. A textual one goes through stoll, which throws on
            // non-numeric text; the exception reaches enviarPedidoShopee's catch and is recorded
            // as a "Dados Rastreio" failure.
            if (id.is_number())
                r["address_id"] = id;
            else if (!id.is_null())
                r["address_id"] = std::stoll(textoJson(id));
        } else if (nome == "pickup_time_id") {
            const Json& horarios = valorJson(endereco, {"time_slot_list"});
            // Only the first time slot is used; with no slots, pickup_time_id is left out.
            if (horarios.is_array() && !horarios.empty()) r["pickup_time_id"] = valorJson(horarios[0], {"pickup_time_id"});
        } else if (endereco.is_object() && endereco.contains(nome)) {
            // Any other requested field is copied as text when the address has it, and left out
            // otherwise.
            r[nome] = textoJson(endereco[nome]);
        }
    }
    return r;
}

}  // namespace

/// The ship request of one order: the parameters Shopee needs, then the
/// request itself. Errors of each half are recorded with its own words.
static void enviarPedidoShopee(engine::TIntegracao& motor, fulfilment::TPedidosPosVenda& p, fulfilment::TReivindicacao& rv,
                               int row)
{
    const std::string numero = p.Numero(row);
    Json pedido;
    try {
        const TRespostaGateway r = postGateway(motor, "pedido/param_rastreio", "{\"pedido\": \"" + numero + "\" }");
        // A reply that fails the "message" check is recorded as a "Dados Rastreio" failure, and no
        // ship request is made.
        if (!r.texto("message", "")) return falhaRastreio(motor, p, row, "Dados Rastreio", r.descricaoFalha("message"));
        const Json& info = valorJson(r.j, {"response", "info_needed"});
        // Pick-up wins when both kinds are asked for. When neither is, an empty object without an
        // order number is still passed on.
        if (info.is_object() && info.contains("pickup"))
            pedido = Json{{"order_sn", numero}, {"pickup", retirada(info, valorJson(r.j, {"response", "pickup"}))}};
        else if (info.is_object() && info.contains("dropoff"))
            pedido = Json{{"dropoff", {{"slug", ""}}}, {"order_sn", numero}};
        else
            pedido = Json::object();
    } catch (const std::exception& e) {
        // Errors from the request or from retirada end here under the same label.
        return falhaRastreio(motor, p, row, "Dados Rastreio", e.what());
    }
    // Reached only when the parameter step built 'pedido'.
    agendarEnvioGateway(motor, p, rv, pedido, "");
}

void TShopee::GerarRastreioShopee(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    motor_.dm().sink().progresso(0, p.Quantidade(),
                                 "Aguarde, Gerando os códigos de rastreio - Consultando informações atualizadas...");
    // Statuses are refreshed first, so jaEnviado judges each row by Shopee's current status. A
    // false result (no token) stops before any ship request.
    if (!ConsultarStatusShopee(p)) return;
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, Gerando os códigos de rastreio...";
    percurso.token = [this] { return !getTokenShopee().empty(); };
    percurso.cancelados = {"CANCELLED"};
    percurso.passo = [&](int row) {
        // The flag is false here, so a PROCESSED order counts as already shipped and gets no new
        // ship request.
        if (jaEnviado(p, row, false)) return;
        motor_.AddLogAmbos("Gerar Rastreio: " + p.Numero(row));
        fulfilment::SolicitarEnvioLinha(p, row,
                                        [&](fulfilment::TReivindicacao& rv) { enviarPedidoShopee(motor_, p, rv, row); });
    };
    fulfilment::PercorrerLinhas(p, percurso);
}

/// The tracking code of a shipped order.
static void buscarRastreioShopee(engine::TIntegracao& motor, fulfilment::TPedidosPosVenda& p, int row)
{
    const std::string numero = p.Numero(row);
    motor.AddLogAmbos("Buscar Rastreio Pedido: " + numero);
    const TRespostaGateway r = postGateway(motor, "pedido/rastreio", "{\"pedido\": \"" + numero + "\" }");
    // A failure is appended to the row's result rather than replacing it.
    if (!r.texto("message", "")) {
        const std::string m = r.descricaoFalha("message");
        p.AcrescentarResultado(row, "Erro ao atualizar o rastreio. " + m);
        return;
    }
    const std::string plp = textoJson(valorJson(r.j, {"response", "plp_number"}));
    const std::string rastreio = textoJson(valorJson(r.j, {"response", "tracking_number"}));
    // With neither number, the row is told it has none and nothing is written.
    if (plp.empty() && rastreio.empty()) {
        p.Definir(row, "Pedido sem código de rastreio.", "Resultado: Pedido sem código de rastreio.");
        return;
    }
    // Only non-empty values are written, so a stored PLP is not blanked when only a tracking
    // number arrives.
    fulfilment::TColunas c;
    if (!plp.empty()) c.emplace_back("PLP_NUMBER_PE", db::Value(plp));
    if (!rastreio.empty()) c.emplace_back("TRACKING_NUMBER_PE", db::Value(rastreio));
    p.Gravar(row, c);
    p.Definir(row, "Rastreio atualizado com sucesso.", "Resultado: Rastreio atualizado com sucesso.");
}

/// The recipient sort codes and the carrier of a shipped order.
static void buscarTransporteShopee(engine::TIntegracao& motor, fulfilment::TPedidosPosVenda& p, int row)
{
    const std::string numero = p.Numero(row);
    motor.AddLogAmbos("Buscar Cod. Classif. Destinatário: " + numero);
    // This endpoint takes "order_sn" as its key, where the others take "pedido".
    const TRespostaGateway r = postGateway(motor, "pedido/info_transporte", "{\"order_sn\": \"" + numero + "\" }");
    if (r.texto("message", "")) {
        const Json& info = valorJson(r.j, {"response", "shipping_document_info"});
        const Json& codigos = valorJson(info, {"recipient_sort_code"});
        const std::string c1 = textoJson(codigos, "first_recipient_sort_code");
        const std::string c2 = textoJson(codigos, "second_recipient_sort_code");
        const std::string c3 = textoJson(codigos, "third_recipient_sort_code");
        const std::string transportadora = textoJson(info, "shipping_carrier");
        // With no sort code and no carrier, nothing is written or reported.
        if (c1.empty() && c2.empty() && c3.empty() && transportadora.empty()) return;
        fulfilment::TColunas c;
        if (!c1.empty()) c.emplace_back("PRIM_COD_CLASS_DEST_PE", db::Value(c1));
        if (!c2.empty()) c.emplace_back("SEG_COD_CLASS_DEST_PE", db::Value(c2));
        if (!c3.empty()) c.emplace_back("TERC_COD_CLASS_DEST_PE", db::Value(c3));
        // The carrier id is written only together with its name, even when the id is empty.
        if (!transportadora.empty()) {
            c.emplace_back("TRANSP_NOME_PE", db::Value(transportadora));
            c.emplace_back("TRANSP_ID_PE", db::Value(textoJson(info, "logistics_channel_id")));
        }
        p.Gravar(row, c);
        p.AcrescentarResultado(row, "Código de Classificação do Destinatário atualizado com sucesso.");
        return;
    }
    // This reply marks the label CANT_PRINT, which keeps the row out of the label batch. Any other
    // failure is left silent.
    if (r.mensagem("message").find("cannot be printed now") != std::string::npos) {
        p.Gravar(row, {{"ETIQ_STATUS_PE", db::Value("CANT_PRINT")}});
        p.AcrescentarResultado(row, "Etiqueta não pode ser impressa.");
    }
}

void TShopee::AtualizarRastreioShopee(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusShopee(p)) return;
    std::vector<int> fila;
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, Atualizando os rastreios...";
    percurso.token = [this] { return !getTokenShopee().empty(); };
    percurso.corrigirEtiqueta = true;
    percurso.cancelados = {"CANCELLED"};
    percurso.passo = [&](int row) {
        // The flag is true here, so PROCESSED orders are still updated.
        if (jaEnviado(p, row, true)) return;
        if (p.Texto(row, "TRACKING_NUMBER_PE").empty()) buscarRastreioShopee(motor_, p, row);
        // The tracking number is read again after the fetch, so a code just stored lets transport
        // data be fetched in the same pass. While no carrier arrives, each pass asks again.
        if (!p.Texto(row, "TRACKING_NUMBER_PE").empty() && p.Texto(row, "TRANSP_ID_PE").empty())
            buscarTransporteShopee(motor_, p, row);
        const std::string etiqueta = fulfilment::StatusEtiqueta(p, row);
        // Every row is queued except CANT_PRINT and READY with a stored label. For example, READY
        // without a stored label is queued.
        if (etiqueta != "CANT_PRINT" && !(etiqueta == "READY" && fulfilment::EtiquetaGuardada(p, row))) fila.push_back(row);
    };
    percurso.falha = [&](int row, const std::string& erro) {
        p.Definir(row, "Erro ao atualizar o rastreio. " + erro, "Resultado: Erro ao atualizar o rastreio. " + erro);
    };
    // When the walk returns false, no labels are generated.
    if (!fulfilment::PercorrerLinhas(p, percurso)) return;
    if (!fila.empty()) GerarEtiquetasLote(p, fila);
}

std::string TShopee::ListaCanaisTransporteShopee()
{
    // Only an unreadable reply is retried; the three attempts include the first.
    for (int tentativa = 0; tentativa < kTentativasLista; ++tentativa) {
        // The token is renewed if due; its value is not checked.
        getTokenShopee();
        const TRespostaGateway r = postGateway(motor_, "transporte", "");
        if (!r.json) continue;
        const Json& lista = valorJson(r.j, {"response", "logistics_channel_list"});
        // A readable reply that fails or lacks the list throws at once, without a retry.
        if (!r.texto("message", "") || !lista.is_array())
            throw std::runtime_error("Erro ao Consultar Canais de Transporte: " + r.descricaoFalha("message"));
        std::vector<fulfilment::TItemReferencia> canais;
        for (const Json& c : lista) {
            const std::string codigo = textoJson(c, "logistics_channel_id");
            // Channels without an id are skipped; the third field stays empty.
            if (!codigo.empty()) canais.push_back({codigo, textoJson(c, "logistics_channel_name"), {}});
        }
        fulfilment::SalvarCanaisTransporte(motor_.dm(), motor_.PerfilIntegracao(), canais);
        return "ok";
    }
    // Reached after three unreadable replies.
    throw std::runtime_error("Erro ao Consultar Canais de Transporte: a resposta não pôde ser lida.");
}

std::string TShopee::GetShopInfoShopee()
{
    // The shop check renews the token first and judges the reply by "message".
    return consultarLoja(motor_, [this] { getTokenShopee(); }, "message", "");
}

}  // namespace nmp::marketplaces
