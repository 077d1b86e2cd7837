// Mercado Livre invoice data: the invoice Mercado Livre may already hold
// (the shipment's invoice data, the pack's fiscal documents), the
// authorised NF-e XML sent as the pack's fiscal document or, for
// cross-docking shipments waiting for it, as the shipment's invoice data.

#include "engine/http/ClienteHttp.h"
#include "fulfilment/core/NotaFiscal.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "platform/Texto.h"

#include <QString>

#include <filesystem>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;

// Written to both fields of a row whose cross-docking shipment is not both ready to ship and
// waiting for its invoice; nothing is posted for such a row.
const std::string kNaoAutorizado = "Pedido não autorizado para o Envio de Nota Fiscal.";

// Upper-cases through QString, so letters beyond ASCII convert too; the file type and filename
// checks below use it to match case-insensitively.
std::string maiusculas(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

// Keeps only the ASCII digits in their order, e.g. "12-A3.xml" gives "123".
std::string digitos(const std::string& s)
{
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

// The logistic types whose invoice goes as the shipment's invoice data instead of as the pack's
// fiscal document.
bool cruzado(const std::string& tipo) { return tipo == "xd_drop_off" || tipo == "cross_docking"; }

}  // namespace

Json ObjetoML(const std::string& resposta)
{
    // getML marks a refused reply with this prefix at position 0. Parsing without exceptions
    // yields a discarded value, which is not an object, so unreadable text also ends as null.
    if (resposta.rfind("ERROR: ", 0) == 0) return Json();
    Json j = Json::parse(resposta, nullptr, false);
    return j.is_object() ? j : Json();
}

// The shipment's invoice data is asked first; the pack's fiscal documents are read only when that
// gave no key.
std::string TMercadoLivre::ChaveNFeML(const std::string& pedido, const std::string& envio)
{
    std::vector<std::string> chaves;
    if (!envio.empty()) {
        const Json nota = ObjetoML(getML("/shipments/" + http::codificarUrl(envio) + "/invoice_data?siteId=MLB"));
        const std::string chave = textoJson(nota, "fiscal_key");
        if (!chave.empty()) chaves.push_back(chave);
    }
    if (chaves.empty()) {
        const Json docs = ObjetoML(getML("/packs/" + http::codificarUrl(pedido) + "/fiscal_documents"));
        const Json& lista = valorJson(docs, {"fiscal_documents"});
        // A refused pack reply is null and lacks "pack_id", so it adds no key.
        if (docs.contains("pack_id") && lista.is_array())
            for (const Json& d : lista) {
                // Entries that are not XML or carry no id are skipped.
                if (maiusculas(textoJson(d, "file_type")).find("XML") == std::string::npos || !d.contains("id")) continue;
                const std::string arquivo = textoJson(d, "filename");
                // A "-NFE-PROTOCOLO.XML" filename yields the filename's digits as the key; any
                // other XML yields the document's id.
                const std::string chave = maiusculas(arquivo).find("-NFE-PROTOCOLO.XML") != std::string::npos
                                              ? digitos(arquivo)
                                              : textoJson(d, "id");
                if (!chave.empty()) chaves.push_back(chave);
            }
    }
    // With several XML documents, the last one listed wins.
    return chaves.empty() ? std::string() : chaves.back();
}

TDadosEnvio TMercadoLivre::BuscarDadosEnvioML(const std::string& envio)
{
    const std::string resposta = getDadosEnvioML(envio);
    const Json j = ObjetoML(resposta);
    // A shipment that cannot be read must not pass for one of no logistic type.
    if (!j.is_object() || !j.contains("logistic_type") || !j.contains("status"))
        throw std::runtime_error("Não foi possível ler o envio " + envio + " do Mercado Livre: " + resposta.substr(0, 200));
    return {textoJson(j, "tracking_number"), textoJson(j, "logistic_type"), textoJson(j, "status"),
            textoJson(j, "substatus")};
}

engine::THttpResp TMercadoLivre::PostarML(const std::string& caminho, http::TRequisicao req, std::string corpo,
                                          const char* tituloErro)
{
    // EndPoint renews the token when due, so the preset's token may be older than the one used for
    // the URL.
    req.url = EndPoint() + caminho;
    req.tempoRespostaMs = 30000;
    // Both posts hand an invoice over: never twice once it may have arrived.
    req.alteraEstado = true;
    engine::THttpResp r;
    // A thrown failure becomes the same "ERROR: " text a refusal gives, so both callers test one
    // form.
    try {
        r = motor_.HttpRequestMarketplace(engine::TParteHttp::MercadoLivre, THttpRequestMethod::hmPost, std::move(req),
                                          corpo, [](long) { return true; });
    } catch (const std::exception& e) {
        r.RespStr = std::string("ERROR: ") + e.what();
    }
    // Every refused or failed post is reported to the sink and written to the log file.
    if (r.RespStr.rfind("ERROR: ", 0) == 0) {
        // The background synchronisation's sink writes its log; a screen shows it.
        motor_.dm().sink().erro("Mercado Livre", tituloErro, r.RespStr);
        motor_.AddLogFile(std::string(tituloErro) + " " + r.RespStr);
    }
    return r;
}

std::string TMercadoLivre::SendXmlNFeML(const std::string& IdShipment, const std::string& TextXmlNFe)
{
    http::TRequisicao req = RequisicaoML({});
    for (auto& [nome, valor] : req.cabecalhos)
        if (nome == "Content-Type") valor = "application/xml";
    const engine::THttpResp r =
        PostarML("/shipments/" + http::codificarUrl(IdShipment) + "/invoice_data/?siteId=MLB", std::move(req), TextXmlNFe,
                 "Erro ao fazer o Envio do Xml da Nota Fiscal.");
    if (r.RespStr.rfind("ERROR: ", 0) == 0) return {};
    // Only a reply that reads as JSON counts as Mercado Livre's answer.
    const Json j = Json::parse(r.RespStr, nullptr, false);
    // An empty result covers both a refusal and a non-object reply, so the caller checks only for
    // emptiness.
    return j.is_object() ? j.dump() : std::string();
}

std::string TMercadoLivre::EnviarDocumentoFiscalML(const std::string& pedido, const std::filesystem::path& arquivo)
{
    http::TRequisicao req = RequisicaoML({});
    // The form sets its own content type, with the boundary.
    std::erase_if(req.cabecalhos, [](const auto& c) { return c.first == "Content-Type"; });
    // The whole file is read into one part named after the file.
    req.multipart.push_back({"fiscal_document", arquivo.filename().string(), "application/xml", fulfilment::LerArquivo(arquivo)});
    const engine::THttpResp r = PostarML("/packs/" + http::codificarUrl(pedido) + "/fiscal_documents", std::move(req), {},
                                         "Erro ao fazer o Envio do Xml da Nota Fiscal.");
    if (r.RespStr.rfind("ERROR: ", 0) == 0) return {};
    const Json j = Json::parse(r.RespStr, nullptr, false);
    return j.is_object() ? j.dump() : std::string();
}

void TMercadoLivre::EnviarNFeML(db::MemDataSet& pQuery)
{
    // EnviarNFeLinhas walks the rows and calls these callbacks: the token check, the cancelled
    // statuses, the key lookup and the send.
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    fulfilment::TEnvioNFe envio;
    envio.token = [this] { return !getTokenML().empty(); };
    envio.cancelados = {"cancelled", "invalid"};
    envio.perfil = motor_.PerfilIntegracao();
    // The shipment id is kept in PRIM_COD_CLASS_DEST_PE; the order number also serves as the pack
    // id.
    envio.chaveNaMarketplace = [&](int row) { return ChaveNFeML(p.Numero(row), p.Texto(row, "PRIM_COD_CLASS_DEST_PE")); };
    envio.enviar = [&](int row, const fulfilment::TDadosNFe&, const std::filesystem::path& xml) {
        const std::string numero = p.Numero(row);
        const std::string idEnvio = p.Texto(row, "PRIM_COD_CLASS_DEST_PE");
        // An unreadable shipment raises out of this callback instead of choosing a branch.
        const TDadosEnvio dados = BuscarDadosEnvioML(idEnvio);
        const std::filesystem::path pasta = motor_.dm().instalacao().pasta();
        std::string resposta;
        if (!cruzado(dados.TipoLogistica)) {
            const std::string r = EnviarDocumentoFiscalML(numero, fulfilment::CopiarXmlMP(pasta, xml));
            // Only an answer holding "ids" counts as accepted; r is a dumped object, so this parse
            // does not fail.
            if (!r.empty() && Json::parse(r).contains("ids")) resposta = r;
        } else if (dados.StatusLogistica == "ready_to_ship" && dados.SubStatusLogistica == "invoice_pending") {
            fulfilment::CopiarXmlMP(pasta, xml);
            resposta = SendXmlNFeML(idEnvio, fulfilment::LerArquivo(xml));
        } else {
            p.Definir(row, kNaoAutorizado, kNaoAutorizado);
            return false;
        }
        // Reached after either post; empty means refused, unreadable or, for the pack, no ids.
        if (resposta.empty()) {
            p.Definir(row, "Erro ao enviar os dados da NFe. ", "Erro ao enviar os dados da NFe: " + numero);
            return false;
        }
        return true;
    };
    fulfilment::EnviarNFeLinhas(p, envio);
}

void TMercadoLivre::ImportarDadosNFeML(db::MemDataSet& cdsImportarNFe)
{
    for (int i = 0; i < cdsImportarNFe.rowCount(); ++i) {
        // A cancel stops at this row, leaving the rest unread.
        if (motor_.dm().sink().cancelado()) return;
        const std::string pedido = cdsImportarNFe.value(i, "NUM_PEDIDO_PE").asString();
        const std::string chave = ChaveNFeML(pedido, cdsImportarNFe.value(i, "ID_SHIPMENT").asString());
        // Rows for which Mercado Livre holds no key are left untouched.
        if (!chave.empty()) fulfilment::GravarChaveNFeImportada(motor_.dm(), motor_.PerfilIntegracao(), pedido, chave);
    }
}

}  // namespace nmp::marketplaces
