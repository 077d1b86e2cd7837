// Shein shipping: the labels of orders whose label Shein has ready
// ("pedido/etiqueta", then each PDF from its address), stored as the
// profile's label type asks, and the shop check.

#include "fulfilment/core/Etiquetas.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

namespace {

// Prefix of every failure text this file appends to a row's outcome.
const std::string kErroEtiqueta = "Erro ao buscar dados da etiqueta: ";
// Shein's status of an order whose label is printed.
const std::string kEtiquetaImpressaShein = "2";

}  // namespace

void TShein::AtualizarRastreioShein(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    IMessageSink& sink = motor_.dm().sink();
    if (!ConsultarStatusShein(p)) return;
    // The label type is read once and used for every row.
    const std::string tipo = motor_.GetTipoEtiqueta();
    for (int row = 0; row < p.Quantidade(); ++row) {
        // Cancelling stops before the next row; the rows after it keep no outcome.
        if (sink.cancelado()) return;
        sink.progresso(row + 1, p.Quantidade(), "Aguarde, Atualizando os rastreios...");
        const std::string numero = p.Numero(row);
        const std::string pacote = p.Texto(row, "TRACKING_NUMBER_PE");
        // The filter runs before the token, so rows whose label is not "READY", or that carry no
        // package number, never ask for a token.
        if (p.Texto(row, "ETIQ_STATUS_PE") != "READY" || pacote.empty()) continue;
        // With no token the row is skipped without any outcome.
        if (getTokenShein().empty()) continue;
        // Logs the order number to the thread log, then appends the prefixed text to the outcome.
        auto falha = [&](const std::string& texto) {
            p.LogThread("Pedido: " + numero);
            p.Acrescentar(row, " " + kErroEtiqueta + texto, "Resultado: " + kErroEtiqueta + texto);
        };
        // One row's failure (a download, the converter) is that row's
        // outcome; the others still get their labels.
        try {
            // Body example: {"orderNo":"123","packageNo":["ABC"]}.
            const TRespostaGateway r = postGateway(
                motor_, "pedido/etiqueta", Json{{"orderNo", numero}, {"packageNo", Json::array({pacote})}}.dump());
            if (!r.json) {
                falha("Não foi possível buscar os dados do pedido.");
                // This continue, like the one below, moves on to the next row.
                continue;
            }
            const Json& info = valorJson(r.j, {"info"});
            // A refusal, or a reply without an "info" list, fails the row with the reason taken
            // from "msg".
            if (!r.texto("msg", "OK") || !info.is_array()) {
                falha(r.descricaoFalha("msg"));
                continue;
            }
            // Each element may carry one PDF address; an element without one, or whose download
            // comes back empty, is passed over silently, so a row can end with no outcome.
            for (const Json& e : info) {
                const std::string endereco = textoJson(e, "filePdfUrl");
                if (endereco.empty()) continue;
                const std::string documento = baixarDocumento(motor_, endereco);
                if (documento.empty()) continue;
                fulfilment::TEtiquetaBaixada d;
                d.conteudo = documento;
                d.tipoPerfil = tipo;
                d.tipo = "PDF";
                d.nome = fulfilment::NomeEtiqueta(numero, p.Id(row));
                d.perfil = motor_.PerfilIntegracao();
                d.segundosConversor = motor_.TempoConversorSegundos();
                fulfilment::GravarEtiquetaBaixada(p, row, d);
                // "2" is written for each saved label; two PDFs give two saved labels and two
                // "Etiqueta salva." lines.
                p.Gravar(row, {{"STATUS_ECOMMERCE_PE", db::Value(kEtiquetaImpressaShein)}});
                p.Acrescentar(row, " Etiqueta salva.", "Resultado: Etiqueta salva.");
            }
        } catch (const std::exception& e) {
            // The error goes to the log file with the order number, and also into the row's
            // outcome.
            motor_.AddLogFile("Etiqueta Shein: " + numero + " - " + e.what());
            falha(e.what());
        }
    }
}

std::string TShein::GetShopInfoShein()
{
    // Refreshes the token before the shop check; the check counts as a success when "msg" is "OK".
    return consultarLoja(motor_, [this] { getTokenShein(); }, "msg", "OK");
}

}  // namespace nmp::marketplaces
