// Mercado Livre shipment refresh: the tracking code, logistic type, status
// and earliest dispatch date of each row's shipment, then its label once
// Mercado Livre has it ready to print.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"

namespace nmp::marketplaces {

namespace {

// "2026-11-21T10:00:00.000-03:00" read at its fixed positions, with no zone
// conversion; nothing when the text is too short or not a date.
std::optional<db::Timestamp> dataFixa(const std::string& s)
{
    if (s.size() < 19) return std::nullopt;
    std::string t = s.substr(0, 19);
    t[10] = ' ';
    try {
        return db::Timestamp::parse(t);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void TMercadoLivre::AtualizarRastreioML(db::MemDataSet& pQuery)
{
    fulfilment::TPedidosPosVenda p(motor_.dm(), pQuery, motor_.Thread());
    fulfilment::TPercursoLinhas percurso;
    percurso.progresso = "Aguarde, Atualizando os rastreios...";
    percurso.passo = [&](int row) {
        const std::string envio = p.Texto(row, "PRIM_COD_CLASS_DEST_PE");
        const std::string pack = p.Texto(row, "SEG_COD_CLASS_DEST_PE").empty() ? p.Numero(row)
                                                                                : p.Texto(row, "SEG_COD_CLASS_DEST_PE");
        if (envio.empty()) throw std::runtime_error("pedido sem o código do envio.");
        const std::string resposta = getDadosEnvioML(envio);
        const Json j = ObjetoML(resposta);
        if (!j.is_object() || !j.contains("status"))
            throw std::runtime_error("Não foi possível ler o envio " + envio + ": " + resposta.substr(0, 200));
        fulfilment::TColunas c;
        if (j.contains("tracking_number")) c.emplace_back("TRACKING_NUMBER_PE", db::Value(textoJson(j, "tracking_number")));
        if (j.contains("logistic_type")) c.emplace_back("TRANSP_NOME_PE", db::Value(textoJson(j, "logistic_type")));
        c.emplace_back("STATUS_ECOMMERCE_PE", db::Value(textoJson(j, "status")));
        const std::string aPartir = textoJson(valorJson(j, {"shipping_option", "buffering", "date"}));
        if (!aPartir.empty() && aPartir != "null")
            if (auto d = dataFixa(aPartir)) c.emplace_back("ENVIAR_APARTIR_PE", db::Value(*d));
        p.Gravar(row, c);
        p.AcrescentarResultado(row, "Rastreio atualizado com sucesso.");
        const std::string sub = textoJson(j, "substatus");
        if (textoJson(j, "status") == "ready_to_ship" && (sub == "ready_to_print" || sub == "printed"))
            BaixarEtiquetaML(p, row, envio, pack);
    };
    percurso.falha = [&](int row, const std::string& erro) {
        p.AcrescentarResultado(row, "Erro ao atualizar o rastreio. " + erro);
    };
    fulfilment::PercorrerLinhas(p, percurso);
}

}  // namespace nmp::marketplaces
