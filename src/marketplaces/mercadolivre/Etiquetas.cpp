// Mercado Livre shipping label: "/shipment_labels" answers a zip whose
// "Etiqueta de envio.txt" is the thermal (ZPL) label of the shipment; it is
// kept in "EtiqMP" as pack + ".txt" and stored in the row.

#include "engine/http/ClienteHttp.h"
#include "engine/http/Zip.h"
#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"

#include <filesystem>

namespace nmp::marketplaces {

namespace fs = std::filesystem;

namespace {

const std::string kErroSalvar = "Erro ao salvar a etiqueta.";
const std::string kEntradaEtiqueta = "Etiqueta de envio.txt";

}  // namespace

void TMercadoLivre::BaixarEtiquetaML(fulfilment::TPedidosPosVenda& p, int row, const std::string& envio,
                                     const std::string& pack)
{
    http::TRequisicao req = RequisicaoML(EndPoint() + "/shipment_labels?shipment_ids=" + http::codificarUrl(envio) +
                                         "&response_type=zpl2");
    req.tempoRespostaMs = 5000;
    engine::THttpResp r;
    std::string corpo;
    try {
        r = motor_.HttpRequestMarketplace(engine::TParteHttp::MercadoLivre, engine::THttpRequestMethod::hmGet, req, corpo,
                                          [](long) { return true; });
    } catch (const std::exception& e) {
        r.StatusCode = 0;
        r.RespStr = e.what();
    }
    if (r.StatusCode != 200) {
        // The sink decides: a box on a screen, the log in the background.
        motor_.dm().sink().erro("Mercado Livre", "Erro ao fazer o Download da Etiqueta de Envio.", r.RespStr);
        motor_.AddLogFile("Erro ao fazer o Download da Etiqueta de Envio. " + r.RespStr);
        p.AcrescentarResultado(row, kErroSalvar);
        return;
    }
    try {
        const fs::path pasta = fulfilment::PastaEtiquetas(motor_.dm());
        fulfilment::GravarArquivo(pasta / (pack + ".zip"), corpo);
        std::string etiqueta;
        bool achou = false;
        for (const auto& e : http::LerZip(corpo)) {
            // Only the entry's own name: an archive never writes outside the folder.
            const fs::path nome = fs::path(e.nome).filename();
            if (nome.empty() || e.nome.back() == '/') continue;
            fulfilment::GravarArquivo(pasta / nome, e.dados);
            if (nome == kEntradaEtiqueta) {
                etiqueta = e.dados;
                achou = true;
            }
        }
        if (!achou) throw std::runtime_error("o arquivo não traz \"" + kEntradaEtiqueta + "\".");
        // A label downloaded again replaces the older file of the pack.
        fs::rename(pasta / kEntradaEtiqueta, pasta / (pack + ".txt"));
        if (!fulfilment::GravarEtiqueta(p, row, etiqueta, "ZPL", "printed"))
            throw std::runtime_error("etiqueta vazia.");
        p.AcrescentarResultado(row, "Etiqueta salva.");
    } catch (const std::exception& e) {
        motor_.AddLogFile("Etiqueta Mercado Livre: " + p.Numero(row) + " - " + e.what());
        p.AcrescentarResultado(row, kErroSalvar + " " + e.what());
    }
}

}  // namespace nmp::marketplaces
