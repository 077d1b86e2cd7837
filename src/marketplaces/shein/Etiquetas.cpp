// Shein shipping: the labels of orders whose label Shein has ready
// ("pedido/etiqueta", then each PDF from its address), stored as the
// profile's label type asks, and the shop check.

#include "fulfilment/core/Etiquetas.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

namespace {

const std::string kErroEtiqueta = "Erro ao buscar dados da etiqueta: ";
// Shein's status of an order whose label is printed.
const std::string kEtiquetaImpressaShein = "2";

}  // namespace

void TShein::AtualizarRastreioShein(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusShein(p)) return;
    const std::string tipo = motor_.GetTipoEtiqueta();
    auto falha = [&](int row, const std::string& texto) { p.AcrescentarResultado(row, kErroEtiqueta + texto, true); };
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, Atualizando os rastreios...";
    percurso.toma = [&](int row) {
        return p.Texto(row, "ETIQ_STATUS_PE") == "READY" && !p.Texto(row, "TRACKING_NUMBER_PE").empty();
    };
    percurso.token = [this] { return !getTokenShein().empty(); };
    percurso.passo = [&](int row) {
        const std::string numero = p.Numero(row);
        const TRespostaGateway r =
            postGateway(motor_, "pedido/etiqueta",
                        Json{{"orderNo", numero}, {"packageNo", Json::array({p.Texto(row, "TRACKING_NUMBER_PE")})}}.dump());
        if (!r.json) return falha(row, "Não foi possível buscar os dados do pedido.");
        const Json& info = valorJson(r.j, {"info"});
        if (!r.texto("msg", "OK") || !info.is_array()) return falha(row, r.descricaoFalha("msg"));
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
            p.Gravar(row, {{"STATUS_ECOMMERCE_PE", db::Value(kEtiquetaImpressaShein)}});
            p.AcrescentarResultado(row, "Etiqueta salva.");
        }
    };
    // One row's failure (a download, the converter) is that row's outcome;
    // the others still get their labels.
    percurso.falha = [&](int row, const std::string& erro) {
        motor_.AddLogFile("Etiqueta Shein: " + p.Numero(row) + " - " + erro);
        falha(row, erro);
    };
    fulfilment::PercorrerLinhas(p, percurso);
}

std::string TShein::GetShopInfoShein()
{
    return consultarLoja(motor_, [this] { getTokenShein(); }, "msg", "OK");
}

}  // namespace nmp::marketplaces
