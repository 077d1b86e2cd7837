// Shopee shipping labels: generated in batches of 25 ("pedido/gerar_etiqueta"),
// their status asked in batches ("pedido/status_etiqueta"), and each ready
// label downloaded ("pedido/etiqueta") as a zip of ZPL text (thermal) or a
// PDF, optionally turned into ZPL with the invoice's items.

#include "engine/http/Zip.h"
#include "fulfilment/core/Conversor.h"
#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/gateway/RespostaGateway.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

namespace {

// Batch size for both generating labels and asking their status.
constexpr std::size_t kEtiquetasPorLote = 25;
const std::string kTermica = "THERMAL_AIR_WAYBILL";
const std::string kNormal = "NORMAL_AIR_WAYBILL";
// A label setting that is not a Shopee document type. It is generated and downloaded as the normal
// PDF, then converted with the invoice's items.
const std::string kPdfItens = "PDF_ITENS";

// The zip entry that carries the thermal label; the last one in the archive wins.
std::string textoEtiquetaTermica(const std::string& zip)
{
    std::string texto;
    for (const auto& e : http::LerZip(zip))
        if (e.nome == "thermal_zpl_shipping_label.txt" || e.nome == "shipping_label.txt") texto = e.dados;
    return texto;
}

}  // namespace

// Two phases. First, labels are generated for the queued rows 25 at a time, collecting the orders
// whose result has no "fail_message". Then those orders' label status is asked in batches of 25,
// stored, and each "READY" label is downloaded. Without a token either phase returns, and the
// orders not yet reached get no further outcome.
void TShopee::GerarEtiquetasLote(fulfilment::TPedidosPosVenda& p, const std::vector<int>& fila)
{
    motor_.AddLogAmbos("Gerar Etiqueta Envio em Lote");
    motor_.AddLogThread("Gerar Etiqueta");
    const std::string tipo = motor_.GetTipoEtiqueta();
    // For example, the setting PDF_ITENS asks for NORMAL_AIR_WAYBILL, while THERMAL_AIR_WAYBILL is
    // asked as it is.
    const std::string documento = tipo == kPdfItens ? kNormal : tipo;
    motor_.AddLogFile("Gerar Etiqueta: " + documento);

    std::vector<std::string> baixar;
    for (std::size_t ini = 0; ini < fila.size(); ini += kEtiquetasPorLote) {
        // A queue of 60 rows gives the slices [0,25), [25,50) and [50,60).
        const std::vector<int> lote(fila.begin() + std::ptrdiff_t(ini),
                                    fila.begin() + std::ptrdiff_t(std::min(fila.size(), ini + kEtiquetasPorLote)));
        if (getTokenShopee().empty()) return;
        Json pedidos = Json::array();
        for (int row : lote)
            pedidos.push_back({{"order_sn", p.Numero(row)},
                               {"tracking_number", p.Texto(row, "TRACKING_NUMBER_PE")},
                               {"shipping_document_type", documento}});
        const TRespostaGateway r = postGateway(motor_, "pedido/gerar_etiqueta", Json{{"order_list", pedidos}}.dump());
        const Json& resultado = valorJson(r.j, {"response", "result_list"});
        if (r.ok() && resultado.is_array()) {
            for (const Json& e : resultado) {
                const std::string numero = textoJson(e, "order_sn");
                const int row = p.Linha(numero);
                // Result entries for orders not among the rows are ignored.
                if (row < 0) continue;
                const std::string falha = textoJson(e, "fail_message");
                if (!falha.empty())
                    p.AcrescentarResultado(row, "Não foi possível gerar a etiqueta: " + falha, true);
                else
                    baixar.push_back(numero);
            }
        } else {
            // A failed request or a reply without a result list marks every order of its batch.
            for (int row : lote) p.AcrescentarResultado(row, "Não foi possível gerar a etiqueta: " + r.descricaoFalha("message"), true);
        }
    }

    motor_.AddLogAmbos("Baixar Etiqueta");
    IMessageSink& sink = motor_.dm().sink();
    // The progress total is the number of generated orders, and it advances once per status entry
    // read.
    sink.progresso(0, int(baixar.size()), "Aguarde, Atualizando os rastreios - Efetuando download das etiquetas...");
    int posicao = 0;
    for (const auto& lote : lotes(baixar, kEtiquetasPorLote)) {
        if (sink.cancelado()) return;
        if (getTokenShopee().empty()) return;
        Json pedidos = Json::array();
        for (const auto& n : lote) pedidos.push_back({{"order_sn", n}, {"shipping_document_type", documento}});
        const TRespostaGateway r = postGateway(motor_, "pedido/status_etiqueta", Json{{"order_list", pedidos}}.dump());
        // A reply that is not JSON skips its batch without writing any outcome.
        if (!r.json) continue;
        const Json& resultado = valorJson(r.j, {"response", "result_list"});
        // A reply that fails the message check or has no result list marks each order of its
        // batch.
        if (!r.texto("message", "") || !resultado.is_array()) {
            for (const auto& n : lote)
                if (int row = p.Linha(n); row >= 0)
                    p.AcrescentarResultado(row, "Não foi possível salvar a etiqueta: " + r.descricaoFalha("message"), true);
            continue;
        }
        for (const Json& e : resultado) {
            sink.progresso(++posicao, int(baixar.size()), "Aguarde, Atualizando os rastreios - Efetuando download das etiquetas...");
            const std::string numero = textoJson(e, "order_sn");
            const int row = p.Linha(numero);
            if (row < 0) continue;
            const std::string falha = textoJson(e, "fail_message");
            if (!falha.empty()) {
                p.AcrescentarResultado(row, "Não foi possível salvar a etiqueta: " + falha, true);
                continue;
            }
            const std::string status = textoJson(e, "status");
            if (status.empty()) {
                p.AcrescentarResultado(row, "Não foi possível salvar a etiqueta: resposta sem o status da etiqueta.", true);
                continue;
            }
            // The status is stored before the download, so it stays even when the download fails.
            p.Gravar(row, {{"ETIQ_STATUS_PE", db::Value(status)}});
            p.AcrescentarResultado(row, "Status Etiqueta: " + status, true);
            // The setting itself is passed (possibly PDF_ITENS), not the document type that was
            // asked, so the download knows whether to convert.
            if (status == "READY") DownloadEtiquetaShopee(p, row, tipo);
        }
    }
}

// Downloads one order's label, saves the raw file in the labels folder, then stores the label in
// the form its type gives.
void TShopee::DownloadEtiquetaShopee(fulfilment::TPedidosPosVenda& p, int row, const std::string& pShippingDocType)
{
    const std::string numero = p.Numero(row);
    motor_.AddLogThread("Download Etiqueta: " + numero);
    motor_.AddLogFile("Download Etiqueta: pShipDocType " + pShippingDocType);
    // With PDF_ITENS the normal PDF is asked. Any other value is ignored, and the current label
    // setting is used.
    const std::string tipo = pShippingDocType != kPdfItens ? motor_.GetTipoEtiqueta() : kNormal;
    motor_.AddLogFile("Download Etiqueta: ShipDocType " + tipo);
    std::string arquivo;
    try {
        std::string corpo =
            Json{{"shipping_document_type", tipo}, {"order_list", Json::array({Json{{"order_sn", numero}}})}}.dump();
        const engine::THttpResp r =
            motor_.HttpRequestAPI(engine::THttpRequestMethod::hmPost, motor_.getURLParamsAPI("pedido/etiqueta"), corpo);
        motor_.AddLogFile("Download Etiqueta : " + numero);
        // A literal "null" body means Shopee had no label to give.
        if (r.RespStr == "null") {
            p.AcrescentarResultado(row, "Erro ao realizar o download da etiqueta. Conteúdo nulo.");
            return;
        }
        const Json j = Json::parse(r.RespStr, nullptr, false);
        // A JSON object with "message" is an error reply, not a label.
        if (j.is_object() && j.contains("message")) {
            p.AcrescentarResultado(row, "Erro ao salvar a etiqueta.");
            return;
        }
        // An error page or an empty body is not a label.
        if (r.StatusCode < 200 || r.StatusCode >= 300)
            throw std::runtime_error("HTTP " + std::to_string(r.StatusCode) + ": " + r.RespStr.substr(0, 200));
        if (r.RespStr.empty()) throw std::runtime_error("resposta vazia.");
        // Any other non-empty 2xx body is the file itself: a PDF for the normal type, otherwise a
        // zip.
        arquivo = r.RespStr;
    } catch (const std::exception& e) {
        motor_.AddLogFile(std::string("Download Etiqueta : Erro ao realizar o download da etiqueta. ") + e.what());
        p.AcrescentarResultado(row, "Erro ao realizar o download da etiqueta.");
        return;
    }
    motor_.AddLogFile("Salvar Etiqueta : " + numero);
    motor_.AddLogFile("Salvar Etiqueta: ShipDocType " + tipo);
    const std::filesystem::path pasta = fulfilment::PastaEtiquetas(motor_.dm());
    const std::string nome = fulfilment::NomeEtiqueta(numero, p.Id(row));
    try {
        // The raw file is written before it is read, so it stays on disk even if the label inside
        // cannot be stored.
        fulfilment::GravarArquivo(pasta / (nome + (tipo == kNormal ? ".pdf" : ".zip")), arquivo);
        if (tipo == kTermica) {
            motor_.AddLogFile("Download Etiqueta - ShipDocType: THERMAL");
            // When the zip has no matching entry the text is empty, and GravarEtiqueta's false
            // return reports it.
            if (!fulfilment::GravarEtiqueta(p, row, textoEtiquetaTermica(arquivo), "ZPL"))
                throw std::runtime_error("o arquivo não traz a etiqueta térmica.");
        } else if (tipo == kNormal && pShippingDocType != kPdfItens) {
            motor_.AddLogFile("Download Etiqueta - ShipDocType: NORMAL - PDF");
            fulfilment::GravarEtiqueta(p, row, arquivo, "PDF");
        } else if (tipo == kNormal) {
            motor_.AddLogFile("Download Etiqueta - ShipDocType: NORMAL - PDF ITENS");
            const auto itens = fulfilment::ItensEtiqueta(motor_.dm().fdConKVR(), p.Id(row), motor_.PerfilIntegracao());
            const auto zpl = fulfilment::ConverterComItens(pasta, nome, itens, motor_.TempoConversorSegundos());
            fulfilment::GravarEtiqueta(p, row, zpl.Zpl, zpl.Tipo);
        }
    } catch (const std::exception& e) {
        // The label already stored, if any, stays.
        motor_.AddLogAmbos("Salvar Etiqueta : " + numero + " - " + e.what());
        p.AcrescentarResultado(row, std::string("Erro ao salvar a etiqueta: ") + e.what());
    }
}

// Refreshes the rows' status first and stops if that refresh returns false. It then walks the rows
// with a token check, excluding those in status "CANCELLED", and downloads each label with the
// current setting.
void TShopee::SalvarEtiquetasShopee(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    motor_.AddLogThread("Salvar Etiquetas.");
    if (!ConsultarStatusShopee(p)) return;
    fulfilment::TPercursoLinhas percurso;
    percurso.token = [this] { return !getTokenShopee().empty(); };
    percurso.cancelados = {"CANCELLED"};
    percurso.passo = [&](int row) { DownloadEtiquetaShopee(p, row, motor_.GetTipoEtiqueta()); };
    fulfilment::PercorrerLinhas(p, percurso);
}

}  // namespace nmp::marketplaces
