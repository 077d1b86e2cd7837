// TikTok Shop labels: after the status refresh, each package's label asked of
// "pedido/etiqueta" in the profile's format and downloaded from the address
// TikTok answers; "PDF_ITENS" takes the PDF and turns it into a thermal label
// with the invoice's items.

#include "fulfilment/core/Etiquetas.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

namespace {

const std::string kErroEtiqueta = "Erro ao buscar dados da etiqueta: ";

}  // namespace

void TTiktok::AtualizarRastreioTiktok(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    if (!ConsultarStatusTikTok(p)) return;
    const std::string tipo = motor_.GetTipoEtiqueta();
    const std::string formato = tipo == fulfilment::kEtiquetaPdfItens ? "PDF" : tipo;
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, Atualizando os rastreios...";
    percurso.token = [this] { return !getTokenTiktok().empty(); };
    percurso.corrigirEtiqueta = true;
    percurso.cancelados = {"CANCELLED"};
    percurso.passo = [&](int row) {
        const std::string numero = p.Numero(row);
        const TRespostaGateway r =
            postGateway(motor_, "pedido/etiqueta",
                        Json{{"package_id", p.Texto(row, "PLP_NUMBER_PE")}, {"document_format", formato}}.dump());
        const std::string endereco = textoJson(valorJson(r.j, {"data", "doc_url"}));
        if (!r.texto("message", "Success") || endereco.empty()) {
            const std::string m =
                r.texto("message", "Success") ? "resposta sem o endereço da etiqueta." : r.descricaoFalha("message");
            return p.AcrescentarResultado(row, kErroEtiqueta + m, true);
        }
        const std::string documento = baixarDocumento(motor_, endereco);
        if (documento.empty()) return p.AcrescentarResultado(row, "Erro ao salvar a etiqueta.");
        fulfilment::TEtiquetaBaixada e;
        e.conteudo = documento;
        e.tipoPerfil = tipo;
        e.tipo = tipo.substr(0, 5);
        e.nome = fulfilment::NomeEtiqueta(numero, p.Id(row));
        e.perfil = motor_.PerfilIntegracao();
        e.segundosConversor = motor_.TempoConversorSegundos();
        fulfilment::GravarEtiquetaBaixada(p, row, e);
        // Stored: the next run's selection no longer takes the row.
        p.Gravar(row, {{"ETIQ_STATUS_PE", db::Value("READY")}});
        p.AcrescentarResultado(row, "Etiqueta salva.");
    };
    // One row's failure (a download, the converter) is that row's outcome;
    // the others still get their labels. The background log names the
    // order before it, as it does for a refused label.
    percurso.falha = [&](int row, const std::string& erro) {
        motor_.AddLogFile("Etiqueta Tiktok: " + p.Numero(row) + " - " + erro);
        p.AcrescentarResultado(row, kErroEtiqueta + erro, true);
    };
    fulfilment::PercorrerLinhas(p, percurso);
}

}  // namespace nmp::marketplaces
