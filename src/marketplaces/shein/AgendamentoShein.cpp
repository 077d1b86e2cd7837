// Shein dispatch scheduling: each order whose label is ready is scheduled
// with its package ("pedido/agendar_envio"); Shein answers per package, so
// one order may collect a failure and a success in one run.

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

namespace {

const std::string kErroAgendar = "Erro ao agendar envio: ";
const std::string kAgendado = "Envio agendado.";
// Written to STATUS_ECOMMERCE_PE on success; an order already holding it is reported as scheduled
// with no request.
const std::string kAgendadoShein = "7";

}  // namespace

void TShein::AgendarEnvioShein(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    IMessageSink& sink = motor_.dm().sink();
    if (!ConsultarStatusShein(p)) return;
    for (int row = 0; row < p.Quantidade(); ++row) {
        // Cancelling stops before the next row, so the rows after it get no outcome.
        if (sink.cancelado()) return;
        // Progress counts from 1, e.g. the first of five rows shows 1 of 5.
        sink.progresso(row + 1, p.Quantidade(), "Aguarde, agendando os envios...");
        // The token is fetched before the row filters, so every row asks for it; with no token the
        // row is skipped without any outcome.
        if (getTokenShein().empty()) continue;
        const std::string numero = p.Numero(row);
        const std::string rastreio = p.Texto(row, "TRACKING_NUMBER_PE");
        // Only a "READY" label with a tracking number is scheduled.
        if (p.Texto(row, "ETIQ_STATUS_PE") != "READY" || rastreio.empty()) continue;
        // Each failure logs the order number to the thread log, then appends the prefixed text to
        // the row's outcome.
        auto falha = [&](const std::string& texto) {
            p.LogThread("Pedido: " + numero);
            p.Acrescentar(row, " " + kErroAgendar + texto, "Resultado: " + kErroAgendar + texto);
        };
        // Takes the claim's transaction, so the status write is part of it.
        auto agendado = [&](db::Transaction& tr) {
            p.Gravar(tr, row, {{"STATUS_ECOMMERCE_PE", db::Value(kAgendadoShein)}});
            p.LogThread("Pedido: " + numero);
            p.Acrescentar(row, " " + kAgendado, "Resultado: " + kAgendado);
        };
        try {
            // Claimed, so that two runs never schedule the same order twice.
            p.ComReivindicacao(row, [&](db::Transaction& tr) {
                if (p.Texto(row, "STATUS_ECOMMERCE_PE") == kAgendadoShein) {
                    p.Acrescentar(row, " " + kAgendado, "Resultado: " + kAgendado);
                    return;
                }
                // Body example: {"expressNos":["ABC"],"orderNo":"123"}.
                const TRespostaGateway r = postGateway(
                    motor_, "pedido/agendar_envio", Json{{"orderNo", numero}, {"expressNos", Json::array({rastreio})}}.dump());
                if (!r.json) return falha("Não foi possível buscar os dados do pedido.");
                if (!r.texto("msg", "OK")) return falha(r.descricaoFalha("msg"));
                const Json& info = valorJson(r.j, {"info"});
                // No list, or an empty one, means no package was refused, so the order is
                // scheduled.
                if (info.is_null() || (info.is_array() && info.empty())) return agendado(tr);
                // Any other shape fails with the first 200 characters of the raw reply for
                // diagnosis.
                if (!info.is_array()) return falha("resposta sem a lista de pacotes: " + r.http.RespStr.substr(0, 200));
                // Only the first package that succeeds writes the status; later successes just
                // repeat the text, and each refused package appends its own error.
                bool algum = false;
                for (const Json& e : info) {
                    const std::string erro = textoJson(e, "errorMessage");
                    if (!erro.empty()) {
                        falha(erro);
                    } else if (!algum) {
                        agendado(tr);
                        algum = true;
                    } else {
                        p.Acrescentar(row, " " + kAgendado, "Resultado: " + kAgendado);
                    }
                }
            });
        } catch (const std::exception& e) {
            // An exception from the claim or the request becomes this row's failure, and the loop
            // goes on with the next row.
            falha(e.what());
        }
    }
}

}  // namespace nmp::marketplaces
