// TikTok Shop shipping: asking to ship a package, by pick-up as the
// marketplace offers it or as the seller's own shipment ("SELLER").

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

// Refreshes the status, then walks the rows itself: each uncancelled row, when a token is had, has
// its package's shipping parameters read and a shipment requested inside SolicitarEnvioLinha's
// transaction.
void TTiktok::GerarRastreioTiktok(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    IMessageSink& sink = motor_.dm().sink();
    sink.progresso(0, p.Quantidade(), "Aguarde, Gerando os códigos de rastreio - Consultando informações atualizadas...");
    if (!ConsultarStatusTikTok(p)) return;
    for (int row = 0; row < p.Quantidade(); ++row) {
        // Cancellation ends the loop before the next row's progress is shown.
        if (sink.cancelado()) return;
        // Progress counts from 1, so the last row shows Quantidade of Quantidade.
        sink.progresso(row + 1, p.Quantidade(), "Aguarde, Gerando os códigos de rastreio...");
        // No token skips the row silently, with no message written.
        if (getTokenTiktok().empty()) continue;
        const std::string numero = p.Numero(row);
        // Cancelled orders get a message and no shipment request.
        if (p.Texto(row, "STATUS_ECOMMERCE_PE") == "CANCELLED") {
            p.Definir(row, "Pedido cancelado.", "Pedido cancelado: " + numero);
            continue;
        }
        const std::string pacote = p.Texto(row, "PLP_NUMBER_PE");
        motor_.AddLogAmbos("Gerar Rastreio: " + numero + " ID PACOTE: " + pacote);
        // The package parameters are read inside the transaction SolicitarEnvioLinha passes in,
        // then the shipment is scheduled through it.
        fulfilment::SolicitarEnvioLinha(p, row, [&](db::Transaction& tr) {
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
            // The transaction and the row go with the request, so the scheduling shares the
            // transaction opened for this row.
            agendarEnvioGateway(motor_, p, tr, row, pedido, "Success");
        });
    }
}

}  // namespace nmp::marketplaces
