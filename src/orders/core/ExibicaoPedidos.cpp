#include "orders/core/ExibicaoPedidos.h"

#include "platform/Texto.h"

#include <algorithm>
#include <utility>

namespace nmp::orders {

namespace {

// The integrator codes the ERP gives the marketplaces (E_INTEGRACAO.ID_IN).
constexpr std::int32_t kSkyHub = 1, kMercadoLivre = 2, kShopee = 3, kShein = 4, kTikTok = 5;

using TPares = std::vector<std::pair<const char*, const char*>>;

std::string procurar(const TPares& tabela, const std::string& chave)
{
    for (const auto& [k, v] : tabela)
        if (chave == k) return v;
    return {};
}

std::string maiusculas(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

const TPares kStatusAntesCancelado = {
    {"UNPAID", "Não Pago"},
    {"READY_TO_SHIP", "Pronto para Envio"},
    {"PROCESSED", "Processado"},
    {"RETRY_SHIP", "Tentar envio novamente"},
    {"SHIPPED", "Enviado"},
    {"TO_CONFIRM_RECEIVE", "A Confirmar Recebimento"},
    {"IN_CANCEL", "Em Cancelamento"},
};

const TPares kStatusDepoisFull = {
    {"TO_RETURN", "A Devolver"},
    {"COMPLETED", "Completo"},
    {"confirmed", "Confirmado"},
    {"payment_required", "Pendente Pagamento"},
    {"payment_in_process", "Pagamento em Processo"},
    {"partially_paid", "Pago Parcialmente"},
    {"paid", "Creditado"},
    {"partially_refunded", "Devolvido Parcialmente"},
    {"pending_cancel", "Cancelado com Devolução Pendente"},
    {"invalid", "Inválido"},
    {"ON_HOLD", "Em espera"},
    {"AWAITING_SHIPMENT", "Aguardando Envio"},
    {"PARTIALLY_SHIPPING", "Envio Parcial"},
    {"AWAITING_COLLECTION", "Aguardando Coleta"},
    {"CANCEL", "Cancelado"},
    {"IN_TRANSIT", "Em trânsito"},
    {"DELIVERED", "Entregue"},
};

const TPares kStatusShein = {
    {"1", "Pendente"},         {"2", "A ser enviado"}, {"3", "A ser enviado pela SHEIN"},
    {"4", "Enviado"},          {"5", "Recebido"},      {"6", "Reembolso"},
    {"7", "A ser coletado pela SHEIN"}, {"8", "Perda relatada"}, {"9", "Rejeitado"},
};

const TPares kEtiquetaML = {
    {"NEW", "Novo"},           {"printed", "Impressa"}, {"to_be_agreed", "Envio Combinado"},
    {"pending", "Pendente"},   {"shipped", "Enviado"},  {"cancelled", "Cancelado"},
    {"handling", "Frete Pago"}, {"delivered", "Entregue"}, {"not_delivered", "Não Entregue"},
};

const TPares kEtiquetaShopee = {
    {"NEW", "Novo"},          {"PROCESSING", "Processando"}, {"CANT_PRINT", "Sem Impressão"},
    {"REQUESTED", "Solicitado"}, {"FAILED", "Falhou"},
};

const TPares kLogistica = {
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

const TPares kMotivos = {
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

const char* const kSucessosExatos[] = {
    "Pedido importado com sucesso.",
    "Rastreio atualizado com sucesso.",
    "Código de Classificação do Destinatário atualizado com sucesso.",
    "Dados da NFe enviados.",
    "Envio agendado.",
    "Rastreio atualizado com sucesso. Código de Classificação do Destinatário atualizado com sucesso.",
};

const char* const kSucessosContidos[] = {
    "Dados do Cliente Atualizado.",
    "Solicitada a geração do código de rastreio. Processando.",
    "Código de Classificação do Destinatário atualizado com sucesso.",
    "Status Etiqueta:",
};

std::vector<TOpcaoFiltro> opcoes(const TPares& pares)
{
    std::vector<TOpcaoFiltro> r;
    for (const auto& [texto, valor] : pares) r.push_back({texto, valor});
    return r;
}

}  // namespace

std::string StatusECommerceBR(const std::string& pStatus, std::int32_t pIntegrador)
{
    if (std::string t = procurar(kStatusAntesCancelado, pStatus); !t.empty()) return t;
    const std::string maior = maiusculas(pStatus);
    if (maior == "CANCELLED") return "Cancelado";
    if (maior == "FULL") return "Fulfilled by Shopee";
    if (std::string t = procurar(kStatusDepoisFull, pStatus); !t.empty()) return t;
    if (pIntegrador == kShein) return procurar(kStatusShein, pStatus);
    return {};
}

std::string EtiqTipoDesc(const std::string& tipo)
{
    if (tipo == "ZPL") return "ZPL";
    if (tipo == "ZPLI") return "ZPL com Itens";
    if (tipo == "PDF") return "PDF";
    return {};
}

std::string EtiqStatusDesc(std::int32_t integrador, const std::string& status, bool etiquetaGravada)
{
    if (integrador == kMercadoLivre) {
        if (status == "ready_to_ship") return etiquetaGravada ? "Pronto" : "Baixar";
        return procurar(kEtiquetaML, status);
    }
    if (integrador == kShopee || integrador == kShein) {
        if (status == "READY") return etiquetaGravada ? "Pronto" : "Baixar";
        return procurar(kEtiquetaShopee, status);
    }
    return {};
}

std::string LogisticStatusDesc(const std::string& codigo) { return procurar(kLogistica, codigo); }

std::string MotivoCancelamentoDesc(const std::string& motivo) { return procurar(kMotivos, motivo); }

std::string NotaFiscalExibida(const std::string& chaveNFe, const std::string& nfe)
{
    // In a 44-digit key the invoice number is the nine digits from the 26th.
    if (chaveNFe.empty()) return nfe;
    return chaveNFe.size() > 25 ? chaveNFe.substr(25, 9) : std::string();
}

bool ResultadoDeSucesso(const std::string& resultado)
{
    for (const char* s : kSucessosExatos)
        if (resultado == s) return true;
    for (const char* s : kSucessosContidos)
        if (resultado.find(s) != std::string::npos) return true;
    return false;
}

TCorPedido CorPedido(const std::string& resultado, const std::string& numPedVenda, const std::string& statusEcommerce)
{
    if (statusEcommerce == "CANCELLED") return TCorPedido::Erro;
    if (statusEcommerce == "COMPLETED") return TCorPedido::Completo;
    const std::string r = texto::trim(resultado);
    const bool falhou = !r.empty() && !ResultadoDeSucesso(r);
    const bool naoGravado = !numPedVenda.empty() && numPedVenda.find("EC") == std::string::npos;
    return falhou || naoGravado ? TCorPedido::Erro : TCorPedido::Normal;
}

std::vector<TOpcaoFiltro> OpcoesStatusEcom(std::int32_t integrador)
{
    switch (integrador) {
        case kShopee:
            return opcoes({{"Pronto para Envio", "READY_TO_SHIP"},
                           {"Processado", "PROCESSED"},
                           {"Tentar envio novamente", "RETRY_SHIP"},
                           {"Enviado", "SHIPPED"},
                           {"A Confirmar Recebimento", "TO_CONFIRM_RECEIVE"},
                           {"Em Cancelamento", "IN_CANCEL"},
                           {"Cancelado", "CANCELLED"},
                           {"A Devolver", "TO_RETURN"},
                           {"Completo", "COMPLETED"}});
        case kMercadoLivre:
            return opcoes({{"Confirmado", "confirmed"},
                           {"Pendente Pagamento", "payment_required"},
                           {"Pagamento em Processo", "payment_in_process"},
                           {"Pago Parcialmente", "partially_paid"},
                           {"Creditado", "paid"},
                           {"Devolvido Parcialmente", "partially_refunded"},
                           {"Cancelado com Devolução Pendente", "pending_cancel"},
                           {"Cancelado", "cancelled"},
                           {"Inválido", "invalid"}});
        case kShein:
            return opcoes({{"Pendente", "1"},
                           {"A ser enviado", "2"},
                           {"A ser coletado pela SHEIN", "7"},
                           {"A ser enviado pela SHEIN", "3"},
                           {"Enviado", "4"},
                           {"Recebido", "5"},
                           {"Reembolso", "6"},
                           {"Perda relatada", "8"},
                           {"Rejeitado", "9"}});
        case kTikTok:
            return opcoes({{"Em espera", "ON_HOLD"},
                           {"Aguardando envio", "AWAITING_SHIPMENT"},
                           {"Envio parcial", "PARTIALLY_SHIPPING"},
                           {"Aguardando coleta", "AWAITING_COLLECTION"},
                           {"Em trânsito", "IN_TRANSIT"},
                           {"Entregue", "DELIVERED"},
                           {"Completo", "COMPLETED"},
                           {"Cancelado", "CANCELLED"}});
        default: return {};
    }
}

std::vector<TOpcaoFiltro> OpcoesStatusLogistica(std::int32_t integrador)
{
    std::vector<TOpcaoFiltro> r = {{"Todos", "*"}};
    if (integrador == kShopee)
        for (const auto& [codigo, texto] : kLogistica) r.push_back({texto, codigo});
    return r;
}

const std::vector<TOpcaoFiltro>& OpcoesSituacaoKVR()
{
    static const std::vector<TOpcaoFiltro> r = {
        {"Todos", "*"},    {"Não programado", "N"}, {"Programado", "P"}, {"Liberado", "L"},  {"Faturado", "F"},
        {"Bloqueado", "B"}, {"Cancelado", "C"},     {"Devolvido", "D"},  {"Estoque", "E"}, {"Reservado", "R"},
    };
    return r;
}

const std::vector<TOpcaoFiltro>& OpcoesTipoEtiqueta()
{
    static const std::vector<TOpcaoFiltro> r = {{"Todos", "*"}, {"PDF", "PDF"}, {"ZPL", "ZPL"}, {"ZPL com Itens", "ZPLI"}};
    return r;
}

const std::vector<std::string>& OpcoesStatusEtiqueta()
{
    static const std::vector<std::string> r = {"Todos",  "Novo",          "Processando", "Baixar",
                                               "Pronto", "Sem Impressão", "Falhou",      "Solicitado"};
    return r;
}

const std::vector<std::string>& OpcoesNFeEnviada()
{
    static const std::vector<std::string> r = {"Todos", "Sim", "Não"};
    return r;
}

TPresetOperacao PresetOperacao(const std::string& operacao, std::int32_t integrador)
{
    TPresetOperacao p{"Todos", "*", false, operacao != kFiltrarPedidos};
    if (operacao == "Enviar Dados NFe") {
        p.nfeEnviada = "Não";
        p.situacaoKVR = "F";
        p.nfeEnviadaHabilitado = true;
    } else if (operacao == "Gerar Rastreio") {
        p.nfeEnviada = "Sim";
    } else if (operacao == "Atualizar Rastreio" && integrador == kShein) {
        p.nfeEnviada = "Sim";
    }
    return p;
}

bool TipoEtiquetaAceito(const std::string& operacao, std::int32_t integrador, const std::string& tipo)
{
    if (operacao != "Atualizar Rastreio") return true;
    auto um = [&](std::initializer_list<const char*> aceitos) {
        return std::any_of(aceitos.begin(), aceitos.end(), [&](const char* a) { return tipo == a; });
    };
    switch (integrador) {
        case kShopee: return um({"THERMAL_AIR_WAYBILL", "NORMAL_AIR_WAYBILL", "PDF_ITENS"});
        case kMercadoLivre: return um({"ZPL", "PDF"});
        case kShein: return um({"PDF_ITENS", "PDF"});
        case kTikTok:
        case kSkyHub:
        default: return true;
    }
}

}  // namespace nmp::orders
