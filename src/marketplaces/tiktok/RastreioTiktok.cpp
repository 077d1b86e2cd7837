// TikTok Shop shipping: asking to ship a package, by pick-up as the
// marketplace offers it or as the seller's own shipment ("SELLER").

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

namespace {

const std::string kNaoGerou = "Não foi possível gerar o rastreio: ";

}  // namespace

void TTiktok::GerarRastreioTiktok(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    IMessageSink& sink = motor_.dm().sink();
    sink.progresso(0, p.Quantidade(), "Aguarde, Gerando os códigos de rastreio - Consultando informações atualizadas...");
    if (!ConsultarStatusTikTok(p)) return;
    for (int row = 0; row < p.Quantidade(); ++row) {
        if (sink.cancelado()) return;
        sink.progresso(row + 1, p.Quantidade(), "Aguarde, Gerando os códigos de rastreio...");
        if (getTokenTiktok().empty()) continue;
        const std::string numero = p.Numero(row);
        if (p.Texto(row, "STATUS_ECOMMERCE_PE") == "CANCELLED") {
            p.Definir(row, "Pedido cancelado.", "Pedido cancelado: " + numero);
            continue;
        }
        const std::string pacote = p.Texto(row, "PLP_NUMBER_PE");
        motor_.AddLogAmbos("Gerar Rastreio: " + numero + " ID PACOTE: " + pacote);
        auto falha = [&](const char* etapa, const std::string& texto) {
            motor_.AddLogThread(std::string("Gerar Rastreio: ") + etapa);
            p.Acrescentar(row, std::string(" ") + etapa + ": " + kNaoGerou + texto,
                          "Gerar Rastreio: " + numero + " - " + kNaoGerou + texto);
        };
        fulfilment::SolicitarEnvioLinha(p, row, [&](db::Transaction& tr) {
                Json pedido = {{"package_id", pacote}};
                try {
                    const TRespostaGateway r =
                        postGateway(motor_, "pedido/param_rastreio", "{\"package_id\": \"" + pacote + "\" }");
                    if (!r.texto("message", "Success")) return falha("Package Detail", r.descricaoFalha("message"));
                    const Json& dados = valorJson(r.j, {"data"});
                    if (textoJson(dados, "shipping_type") != "SELLER") {
                        if (dados.contains("handover_method")) pedido["handover_method"] = dados["handover_method"];
                        if (dados.contains("pickup_slot")) pedido["pickup_slot"] = dados["pickup_slot"];
                    } else {
                        pedido["self_shipment"] = {{"tracking_number", p.Texto(row, "TRACKING_NUMBER_PE")},
                                                   {"shipping_provider_id", p.Texto(row, "TRANSP_ID_PE")}};
                    }
                } catch (const std::exception& e) {
                    return falha("Package Detail", e.what());
                }
                try {
                    const std::string texto = pedido.dump();
                    motor_.AddLogFile("shiporder: " + texto);
                    const TRespostaGateway r = postGateway(motor_, "pedido/agendar_envio", texto);
                    if (r.texto("message", "Success")) {
                        p.Gravar(tr, row, {{"ETIQ_STATUS_PE", db::Value("REQUESTED")}});
                        p.Acrescentar(row, " Solicitada a geração do código de rastreio. Processando.",
                                      "Resultado: Solicitada a geração do código de rastreio. Processando.");
                    } else {
                        const std::string m = r.descricaoFalha("message");
                        p.Acrescentar(row, " " + kNaoGerou + m, "Resultado: " + kNaoGerou + m);
                    }
                } catch (const std::exception& e) {
                    falha("Ship Order", e.what());
                }
        });
    }
}

}  // namespace nmp::marketplaces
