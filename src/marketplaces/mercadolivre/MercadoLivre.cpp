// Mercado Livre: the token, the seller id and the request preset.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "orders/core/Pedidos.h"
#include "platform/Texto.h"

#include <algorithm>

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using engine::THttpResp;

}  // namespace

engine::TTracosListagem TMercadoLivre::TracosListagem() const
{
    // Only PorPreco is set; every other trait keeps its default.
    engine::TTracosListagem t;
    t.PorPreco = true;
    return t;
}

TResultado<void> TMercadoLivre::GerarTokenML()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.estiloML = true;
    // After the maker token is obtained, the seller variables are loaded again.
    pedido.aposTokenNorvik = [this] { AddVariaveisML(); };
    pedido.ler = [this](const Json& j) {
        token_.Valor = engine::exigirTexto(j, "access_token");
        // The expiry is fixed at five minutes from now rather than taken from the reply, so the
        // token is renewed at the latest after five minutes.
        token_.Expira = db::Timestamp::now().addSeconds(5 * 60);
    };
    return motor_.TokenMarketplace(pedido);
}

std::string TMercadoLivre::getTokenML()
{
    // The cached token_ is handed over together with GerarTokenML as the way to renew it.
    return motor_.TokenValido(token_, "getTokenML", true, [this] { return GerarTokenML(); });
}

void TMercadoLivre::AddVariaveisML()
{
    http::TRequisicao req;
    // The maker token goes URL-encoded into the query.
    req.url = motor_.servicos().urlApi + "/v1/index.php/mercadolivre/variaveis?access_token=" +
              http::codificarUrl(motor_.TokenNorvik());
    req.cabecalhos = {{"Accept", "application/json"}};
    Json j = Json::parse(motor_.Cliente(engine::TParteHttp::Api).enviar(req).corpo, nullptr, false);
    // sellerId_ is cleared when the reply cannot be parsed, is not an object or lacks seller_id,
    // so an old id never survives a failed read.
    sellerId_ = (!j.is_discarded() && j.is_object() && j.contains("seller_id")) ? textoJson(j["seller_id"]) : "";
}

std::string TMercadoLivre::EndPoint()
{
    // Only an expired maker token triggers renewal and, when renewal succeeds, a reload of the
    // seller variables.
    if (motor_.TokenNorvikVencido()) {
        if (auto r = motor_.GerarTokenNorvikSistemas(); !r) {
            // No seller data without the maker's token; the Mercado Livre
            // token asked next fails with this same cause, raised.
            motor_.AddLogAmbos("getEndPoint: " + r.falha().texto);
        } else {
            AddVariaveisML();
        }
    }
    // The base URL is returned even when renewal failed.
    return motor_.servicos().urlMercadoLivre;
}

engine::THttpResp TMercadoLivre::HttpRequestML(THttpRequestMethod metodo, const std::string& uri,
                                               std::string& streamReq)
{
    // Statuses up to 410 satisfy the predicate given to HttpRequestMarketplace, which uses it on
    // this request's responses.
    return motor_.HttpRequestMarketplace(engine::TParteHttp::MercadoLivre, metodo, RequisicaoML(uri), streamReq,
                                         [](long status) { return status <= 410; });
}

http::TRequisicao TMercadoLivre::RequisicaoML(const std::string& uri)
{
    // The token is fetched first, so any renewal happens, and can throw, before the request is
    // built.
    const std::string token = getTokenML();
    http::TRequisicao req;
    req.url = uri;
    req.tempoRespostaMs = 5000;
    // Every request carries these JSON headers. EnviarImagemML removes Content-Type afterwards for
    // its multipart body.
    req.cabecalhos = {{"Authorization", "Bearer " + token},
                      {"Content-Type", "application/json"},
                      {"Accept", "application/json"},
                      {"User-Agent",
                       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/105.0.0.0 Safari/537.36"}};
    return req;
}

std::string TMercadoLivre::getML(const std::string& caminho)
{
    // EndPoint runs first so that an expired maker token and the seller data are refreshed before
    // the request.
    const std::string base = EndPoint();
    std::string corpo;
    THttpResp r = HttpRequestML(THttpRequestMethod::hmGet, base + caminho, corpo);
    // RespStr is preferred; when it is empty, the body left in corpo is returned.
    return r.RespStr.empty() ? corpo : r.RespStr;
}

std::string TMercadoLivre::getDadosOrderML(const std::string& IdOrder)
{
    // Each id is URL-encoded into its path segment.
    return getML("/orders/" + http::codificarUrl(IdOrder));
}

std::string TMercadoLivre::getDadosCompradorML(const std::string& IdComprador)
{
    return getML("/users/" + http::codificarUrl(IdComprador));
}

std::string TMercadoLivre::getDadosFaturamentoCompradorML(const std::string& IdOrder)
{
    return getML("/orders/" + http::codificarUrl(IdOrder) + "/billing_info");
}

std::string TMercadoLivre::getDadosEnvioML(const std::string& IdEnvio)
{
    return getML("/shipments/" + http::codificarUrl(IdEnvio));
}

std::string TMercadoLivre::getDadosFaturamentoEnvioML(const std::string& IdEnvio)
{
    return getML("/shipments/" + http::codificarUrl(IdEnvio) + "/billing_info");
}

std::string TMercadoLivre::getDadosPackML(const std::string& IdPack)
{
    return getML("/packs/" + http::codificarUrl(IdPack));
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TMercadoLivre::TracosMarketplace()
{
    // The lambda runs once, on the first call, and later calls share the same traits.
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.nome = "Mercado Livre";
        t.textosStatus = {
            {"confirmed", "Confirmado"},
            {"payment_required", "Pendente Pagamento"},
            {"payment_in_process", "Pagamento em Processo"},
            {"partially_paid", "Pago Parcialmente"},
            {"paid", "Creditado"},
            {"partially_refunded", "Devolvido Parcialmente"},
            {"pending_cancel", "Cancelado com Devolução Pendente"},
            {"invalid", "Inválido"},
        };
        // The upper-case status is kept in its own map, apart from the lower-case ones above.
        t.textosStatusMaiusculas = {{"CANCELLED", "Cancelado"}};
        // This maps each shown text back to its status; it also adds "cancelled", which the
        // lower-case map lacks.
        t.opcoesStatus = {{"Confirmado", "confirmed"},
                          {"Pendente Pagamento", "payment_required"},
                          {"Pagamento em Processo", "payment_in_process"},
                          {"Pago Parcialmente", "partially_paid"},
                          {"Creditado", "paid"},
                          {"Devolvido Parcialmente", "partially_refunded"},
                          {"Cancelado com Devolução Pendente", "pending_cancel"},
                          {"Cancelado", "cancelled"},
                          {"Inválido", "invalid"}};
        // The label state is the shipment's.
        t.etiquetaPronta = "ready_to_ship";
        t.textosEtiqueta = {
            {"NEW", "Novo"},           {"printed", "Impressa"}, {"to_be_agreed", "Envio Combinado"},
            {"pending", "Pendente"},   {"shipped", "Enviado"},  {"cancelled", "Cancelado"},
            {"handling", "Frete Pago"}, {"delivered", "Entregue"}, {"not_delivered", "Não Entregue"},
        };
        // Tracking labels are accepted as ZPL or PDF.
        t.tiposEtiquetaRastreio = {"ZPL", "PDF"};
        t.selecionar({"Enviar Dados NFe"}, {{"CANCELLED", "INVALID"}, false, true});
        t.selecionar({"Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        // A shipment sent or printed needs no more tracking.
        t.etiquetasSemRastreio = {"shipped", "printed"};
        t.operacoes = {"Enviar Dados NFe", "Atualizar Rastreio", "Limpar Etiqueta"};
        t.importaDadosNFe = true;
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
