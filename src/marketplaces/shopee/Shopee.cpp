/*
 * Wires the Shopee adapter into the engine: it supplies profile warnings, listing traits, the
 * marketplace token, order writing and a shared table of marketplace traits. getTokenShopee asks
 * the engine for a valid token and passes GerarTokenShopee as the way to renew it, which stores
 * the access token and its expiry in token_. GravarPedidos turns the selected rows into an order
 * list and writes them only when that list is not empty. The traits are built once, on first use,
 * and every caller gets that same object.
 */
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

std::vector<std::string> TShopee::AvisosPerfil(const engine::TPerfilIntegracao& p) const
{
    // An empty logistics channel gives one warning; any other profile gives none.
    if (p.Logistic.empty()) return {"O Canal de Transporte não foi definido para o Perfil selecionado."};
    return {};
}

engine::TTracosListagem TShopee::TracosListagem() const
{
    engine::TTracosListagem t;
    // Listings are grouped by colour at the first level, have their grid completed by colour and
    // by product, skip removed listings and must carry measurements.
    t.PorCorNoNivel1 = true;
    t.CompletaGradePorCor = true;
    t.CompletaGradePorProduto = true;
    t.IgnoraAnunciosRemovidos = true;
    t.Exigencias.Medidas = true;
    return t;
}

TResultado<void> TShopee::GerarTokenShopee()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.registroAntes = "GerarTokenNorvik - Executar";
    // The engine calls this reader with the token reply.
    pedido.ler = [this](const Json& j) {
        // Both read before either is kept: a token without its expiry is no token.
        std::string valor = engine::exigirTexto(j, "access_token");
        // The reply's expiry is taken as UTC and stored in local time.
        token_.Expira = engine::utcParaLocal(engine::exigirTexto(j, "expires"));
        token_.Valor = std::move(valor);
    };
    // The request, logged under registroAntes, goes through the engine's marketplace token call,
    // and its result is returned as is.
    return motor_.TokenMarketplace(pedido);
}

std::string TShopee::getTokenShopee()
{
    // The engine decides whether token_ is still usable and calls GerarTokenShopee when it has to
    // be renewed.
    return motor_.TokenValido(token_, "getTokenShopee", false, [this] { return GerarTokenShopee(); });
}

engine::TResultadoGravacao TShopee::GravarPedidos(db::MemDataSet& pedidos)
{
    const std::string lista = listaPedidos(pedidos);
    // An empty list returns a default result, and no order reader runs.
    if (lista.empty()) return {};
    return GravarPedidoShopee(lista);
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TShopee::TracosMarketplace()
{
    // A function-local static, so the lambda runs only once; C++11 makes that first initialisation
    // thread-safe.
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.nome = "Shopee";
        t.textosStatus = {
            {"UNPAID", "Não Pago"},
            {"READY_TO_SHIP", "Pronto para Envio"},
            {"PROCESSED", "Processado"},
            {"RETRY_SHIP", "Tentar envio novamente"},
            {"SHIPPED", "Enviado"},
            {"TO_CONFIRM_RECEIVE", "A Confirmar Recebimento"},
            {"IN_CANCEL", "Em Cancelamento"},
            {"TO_RETURN", "A Devolver"},
            {"COMPLETED", "Completo"},
        };
        // "FULL" is what the download stages for an order Shopee fulfils itself.
        t.textosStatusMaiusculas = {{"CANCELLED", "Cancelado"}, {"FULL", "Fulfilled by Shopee"}};
        // Maps display text to Shopee's code for filtering. Unlike textosStatus, it has no UNPAID
        // entry and includes CANCELLED.
        t.opcoesStatus = {{"Pronto para Envio", "READY_TO_SHIP"},
                          {"Processado", "PROCESSED"},
                          {"Tentar envio novamente", "RETRY_SHIP"},
                          {"Enviado", "SHIPPED"},
                          {"A Confirmar Recebimento", "TO_CONFIRM_RECEIVE"},
                          {"Em Cancelamento", "IN_CANCEL"},
                          {"Cancelado", "CANCELLED"},
                          {"A Devolver", "TO_RETURN"},
                          {"Completo", "COMPLETED"}};
        // This label status counts as ready; AtualizarRastreioShopee compares the row's label
        // status against the same literal.
        t.etiquetaPronta = "READY";
        t.textosEtiqueta = orders::TextosEtiquetaERP();
        // The label types offered for tracking; the default, THERMAL_AIR_WAYBILL, comes first.
        t.tiposEtiquetaRastreio = {"THERMAL_AIR_WAYBILL", "NORMAL_AIR_WAYBILL", "PDF_ITENS"};
        t.textosLogistica = {
            {"LOGISTICS_NOT_STARTED", "Não iniciada"},
            {"LOGISTICS_REQUEST_CREATED", "Requisição criada"},
            {"LOGISTICS_REQUEST_CANCELED", "Requisição cancelada"},
            {"LOGISTICS_PICKUP_DONE", "Coleta realizada"},
            {"LOGISTICS_PICKUP_RETRY", "Nova tentativa de coleta"},
            {"LOGISTICS_PICKUP_FAILED", "Falha na coleta"},
            {"LOGISTICS_DELIVERY_DONE", "Entrega realizada"},
            {"LOGISTICS_DELIVERY_FAILED", "Falha na entrega"},
            {"LOGISTICS_COD_REJECTED", "COD. Rejeitada"},
            {"LOGISTICS_READY", "Pronta"},
            {"LOGISTICS_INVALID", "Inválida"},
            {"LOGISTICS_LOST", "Perdida"},
            {"LOGISTICS_PENDING_ARRANGE", "Organização pendente"},
        };
        t.textosMotivoCancelamento = {
            {"Out of Stock", "Sem estoque"},
            {"Buyer Request to Cancel", "Comprador solicitou Cancelamento"},
            {"Undeliverable Area", "Não é possível entregar na Área"},
            {"COD Unsupported", "COD não suportado"},
            {"Parcel is Lost", "Pacote perdido"},
            {"Game Completed", "Jogo concluído"},
            {"Unpaid Order", "Pedido não pago"},
            {"Underpaid Order", "Pedido pago a menos"},
            {"Unsuccessful / Rejected Payment", "Pagamento não sucesido / rejeitado"},
            {"Logistics Request is Cancelled", "Requisição de entrega cancelada"},
            {"3PL pickup Fail", "Coleta 3PL falhou"},
            {"Failed Delivery", "Entrega falhou"},
            {"COD Rejected", "COD rejeitado"},
            {"Seller did not Ship", "Vendedor não enviou"},
            {"Transit Warehouse Cancelled", "Armazêm de Trânsito cancelado"},
            {"Other", "Outros"},
            {"Inactive Seller", "Vendedor inativo"},
            {"Auto Cancel", "Auto cancelamento"},
            {"Logistic Issue", "Problemas logísticos"},
            {"Your approver did not approve order on time.", "O seu responsável pela aprovação não aprovou o pedido a tempo"},
            {"You are unable to place order at the moment.", "Você não pode fazer o pedido no momento "},
            {"TBC", "A confirmar"},
        };
        // The fulfilment operations leave the orders Shopee closed.
        t.selecionar({"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        // Unlike the selection above, this list leaves out Salvar Etiquetas and adds customer
        // refresh and label clearing.
        t.operacoes = {"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Atualizar Dados Cliente",
                       "Limpar Etiqueta"};
        t.importaDadosNFe = true;
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
