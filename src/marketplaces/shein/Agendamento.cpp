// Shein dispatch scheduling: each order whose label is ready is scheduled
// with its package ("pedido/agendar_envio"); Shein answers per package, so
// one order may collect a failure and a success in one run.

#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

namespace {

// Prefix of every failure text this file appends to a row's outcome.
const std::string kErroAgendar = "Erro ao agendar envio: ";
const std::string kAgendado = "Envio agendado.";
// The status written once an order is scheduled, and the one that makes a later run skip the
// request; the traits in Shein.cpp name "7" "A ser coletado pela SHEIN".
const std::string kAgendadoShein = "7";

}  // namespace

void TShein::AgendarEnvioShein(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    // If this check fails, no row is walked and nothing is scheduled.
    if (!ConsultarStatusShein(p)) return;
    auto falha = [&](int row, const std::string& texto) { p.AcrescentarResultado(row, kErroAgendar + texto, true); };
    // The status is written through the claim's handle before the outcome is appended, so the
    // success text follows a written status.
    auto agendado = [&](fulfilment::TReivindicacao& rv, int row) {
        rv.Gravar({{"STATUS_ECOMMERCE_PE", db::Value(kAgendadoShein)}});
        p.AcrescentarResultado(row, kAgendado, true);
    };
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, agendando os envios...";
    percurso.toma = [&](int row) {
        // Only rows whose label is "READY" and that carry a tracking number are scheduled; the
        // others are passed over.
        return p.Texto(row, "ETIQ_STATUS_PE") == "READY" && !p.Texto(row, "TRACKING_NUMBER_PE").empty();
    };
    percurso.token = [this] { return !getTokenShein().empty(); };
    percurso.passo = [&](int row) {
        const std::string numero = p.Numero(row);
        const std::string rastreio = p.Texto(row, "TRACKING_NUMBER_PE");
        // Claimed, so that two runs never schedule the same order twice.
        p.ComReivindicacao(row, [&](fulfilment::TReivindicacao& rv) {
            // An order already at "7" is reported as scheduled without calling Shein again.
            if (p.Texto(row, "STATUS_ECOMMERCE_PE") == kAgendadoShein) return p.AcrescentarResultado(row, kAgendado);
            // The body names the order and its one package, e.g.
            // {"expressNos":["ABC"],"orderNo":"123"}; the call is marked as an Alteracao effect.
            const TRespostaGateway r = postGateway(
                motor_, "pedido/agendar_envio", Json{{"orderNo", numero}, {"expressNos", Json::array({rastreio})}}.dump(),
                engine::TEfeito::Alteracao);
            if (!r.json) return falha(row, "Não foi possível buscar os dados do pedido.");
            if (!r.texto("msg", "OK")) return falha(row, r.descricaoFalha("msg"));
            const Json& info = valorJson(r.j, {"info"});
            // A null or empty "info" means no package reported a problem, so the whole order
            // counts as scheduled.
            if (info.is_null() || (info.is_array() && info.empty())) return agendado(rv, row);
            if (!info.is_array()) return falha(row, "resposta sem a lista de pacotes: " + r.http.RespStr.substr(0, 200));
            // 'algum' keeps the status from being written twice: for info [ok, error, ok], the
            // first ok writes "7", the error appends its message and the second ok appends only
            // the text.
            bool algum = false;
            for (const Json& e : info) {
                const std::string erro = textoJson(e, "errorMessage");
                if (!erro.empty()) {
                    falha(row, erro);
                } else if (!algum) {
                    agendado(rv, row);
                    algum = true;
                } else {
                    p.AcrescentarResultado(row, kAgendado);
                }
            }
        });
    };
    // A row's failure reported by the walker gets the same prefixed outcome as the failures above.
    percurso.falha = falha;
    fulfilment::PercorrerLinhas(p, percurso);
}

}  // namespace nmp::marketplaces
