// TikTok Shop invoice data: the authorised NF-e XML, in Base64, sent with the
// order's package to "notafiscal/upload".

#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

#include <QByteArray>

#include <filesystem>

namespace nmp::marketplaces {

// Refreshes the rows' status first, then hands a token check and a per-row sender to
// fulfilment::EnviarNFeLinhas, which drives the rows.
void TTiktok::EnviarNFeTiktok(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    // Nothing is sent when the status refresh reports failure.
    if (!ConsultarStatusTikTok(p)) return;
    fulfilment::TEnvioNFe envio;
    envio.token = [this] { return !getTokenTiktok().empty(); };
    // Returns true only for a "Success" message with data.errors missing or an empty array; any
    // other reply records a refusal on the row and returns false.
    envio.enviar = [&](int row, const fulfilment::TDadosNFe&, const std::filesystem::path& xml) {
        const std::string numero = p.Numero(row);
        // The NF-e files are UTF-8; they go in Base64 as they are.
        const std::string arquivo = QByteArray::fromStdString(fulfilment::LerArquivo(xml)).toBase64().toStdString();
        const std::string corpo =
            Json{{"package_id", p.Texto(row, "PLP_NUMBER_PE")}, {"order_ids", numero}, {"file", arquivo}}.dump();
        // The order number goes both in the query string and in the body's order_ids.
        const TRespostaGateway r = postGateway(motor_, "notafiscal/upload?order=" + numero, corpo, engine::TEfeito::Alteracao);
        motor_.AddLogFile("Enviar dados NFE: " + r.http.RespStr);
        const Json& erros = valorJson(r.j, {"data", "errors"});
        if (r.texto("message", "Success") && (erros.is_null() || (erros.is_array() && erros.empty())))
            return true;
        // The refusal text is chosen in order: the reply's own failure description, then the first
        // listed error's message, then up to 200 characters of the raw reply when "Success" came
        // with an errors value that is not an array.
        if (!r.texto("message", "Success"))
            fulfilment::NFeRecusada(p, row, detalheFalhaNFe(r.descricaoFalha("message")));
        else if (erros.is_array() && !erros.empty())
            fulfilment::NFeRecusada(p, row, detalheFalhaNFe(textoJson(erros[0], "message")));
        else
            fulfilment::NFeRecusada(p, row, "resposta sem a lista de erros: " + r.http.RespStr.substr(0, 200));
        return false;
    };
    fulfilment::EnviarNFeLinhas(p, envio);
}

}  // namespace nmp::marketplaces
