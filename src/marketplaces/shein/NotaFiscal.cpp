// Shein invoice data: the authorised NF-e XML sent as it is to
// "notafiscal/upload"; Shein answers an accepted upload with "msg" "OK" or
// with nothing at all.

#include "engine/http/ClienteHttp.h"
#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"

#include <filesystem>

namespace nmp::marketplaces {

namespace {

bool vazia(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

}  // namespace

void TShein::EnviarNFeShein(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusShein(p)) return;
    fulfilment::TEnvioNFe envio;
    envio.token = [this] { return !getTokenShein().empty(); };
    envio.cancelados = {};
    envio.enviar = [&](int row, const fulfilment::TDadosNFe&, const std::filesystem::path& xml) {
        const TRespostaGateway r = postGateway(motor_, "notafiscal/upload?order=" + http::codificarUrl(p.Numero(row)),
                                               fulfilment::LerArquivo(xml), engine::TEfeito::Alteracao);
        motor_.AddLogFile("Enviar dados NFE: " + r.http.RespStr);
        // An empty body counts only with a success status: an error page
        // with nothing in it is not an accepted invoice.
        const bool sucessoHttp = r.http.StatusCode >= 200 && r.http.StatusCode < 300;
        if ((sucessoHttp && vazia(r.http.RespStr)) || r.texto("msg", "OK")) return true;
        fulfilment::NFeRecusada(p, row, detalheFalhaNFe(r.descricaoFalha("msg")));
        return false;
    };
    fulfilment::EnviarNFeLinhas(p, envio);
}

}  // namespace nmp::marketplaces
