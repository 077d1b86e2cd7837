// TikTok Shop shipping: asking to ship a package, by pick-up as the
// marketplace offers it or as the seller's own shipment ("SELLER").

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

// Refreshes the status, then lets fulfilment::PercorrerLinhas walk the rows with the token check,
// "CANCELLED" in its cancelados list and the step below; each step reads the package's shipping
// parameters and then asks for the shipment.
void TTiktok::GerarRastreioTiktok(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    // Progress is shown before the refresh, so the wait while the status is queried is visible.
    motor_.dm().sink().progresso(0, p.Quantidade(),
                                 "Aguarde, Gerando os códigos de rastreio - Consultando informações atualizadas...");
    if (!ConsultarStatusTikTok(p)) return;
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, Gerando os códigos de rastreio...";
    percurso.token = [this] { return !getTokenTiktok().empty(); };
    percurso.cancelados = {"CANCELLED"};
    percurso.passo = [&](int row) {
        const std::string pacote = p.Texto(row, "PLP_NUMBER_PE");
        motor_.AddLogAmbos("Gerar Rastreio: " + p.Numero(row) + " ID PACOTE: " + pacote);
        // The shipment request runs inside SolicitarEnvioLinha; the package parameters are read
        // first so the request can carry them.
        fulfilment::SolicitarEnvioLinha(p, row, [&](fulfilment::TReivindicacao& rv) {
            Json pedido = {{"package_id", pacote}};
            try {
                const TRespostaGateway r =
                    postGateway(motor_, "pedido/param_rastreio", "{\"package_id\": \"" + pacote + "\" }");
                if (!r.texto("message", "Success"))
                    return falhaRastreio(motor_, p, row, "Package Detail", r.descricaoFalha("message"));
                const Json& dados = valorJson(r.j, {"data"});
                // Any shipping type other than "SELLER" copies the offered handover method and
                // pick-up slot, each only when present; a seller shipment sends the row's tracking
                // code and carrier id instead.
                if (textoJson(dados, "shipping_type") != "SELLER") {
                    if (dados.contains("handover_method")) pedido["handover_method"] = dados["handover_method"];
                    if (dados.contains("pickup_slot")) pedido["pickup_slot"] = dados["pickup_slot"];
                } else {
                    pedido["self_shipment"] = {{"tracking_number", p.Texto(row, "TRACKING_NUMBER_PE")},
                                               {"shipping_provider_id", p.Texto(row, "TRANSP_ID_PE")}};
                }
            } catch (const std::exception& e) {
                // A thrown error is reported like a refused reply, and no shipment is asked for.
                return falhaRastreio(motor_, p, row, "Package Detail", e.what());
            }
            // Reached only when the parameters were read; "Success" is the message the gateway
            // reply is checked against.
            agendarEnvioGateway(motor_, p, rv, pedido, "Success");
        });
    };
    fulfilment::PercorrerLinhas(p, percurso);
}

}  // namespace nmp::marketplaces
