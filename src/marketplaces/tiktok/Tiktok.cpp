// TikTok Shop: the token and the profile rules.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

// The only warning is a profile without a warehouse.
std::vector<std::string> TTiktok::AvisosPerfil(const engine::TPerfilIntegracao& p) const
{
    if (p.Armazem.empty()) return {"O Armazem não foi definido para o Perfil selecionado."};
    return {};
}

// Describes the token request to motor_.TokenMarketplace; the reader stores access_token with an
// expiry set from the time of the read.
TResultado<void> TTiktok::GerarTokenTiktok()
{
    engine::TIntegracao::TPedidoToken pedido;
    pedido.registroAntes = "GerarTokenNorvik - Executar";
    pedido.ler = [this](const Json& j) {
        token_.Valor = engine::exigirTexto(j, "access_token");
        // 5 * 60 = 300 seconds after the reply is read, whatever lifetime the reply itself gives.
        token_.Expira = db::Timestamp::now().addSeconds(5 * 60);
    };
    return motor_.TokenMarketplace(pedido);
}

std::string TTiktok::getTokenTiktok()
{
    // Leaves to motor_.TokenValido whether token_ must be renewed; when it is, GerarTokenTiktok
    // refills it.
    return motor_.TokenValido(token_, "getTokenTiktok", false, [this] { return GerarTokenTiktok(); });
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TTiktok::TracosMarketplace()
{
    // Built once, on the first call, by an immediately invoked lambda; later calls return the same
    // object.
    static const orders::TTracosMarketplace tracos = [] {
        orders::TTracosMarketplace t;
        t.nome = "TikTok Shop";
        t.textosStatus = {
            {"UNPAID", "Não Pago"},
            {"ON_HOLD", "Em espera"},
            {"AWAITING_SHIPMENT", "Aguardando Envio"},
            {"PARTIALLY_SHIPPING", "Envio Parcial"},
            {"AWAITING_COLLECTION", "Aguardando Coleta"},
            {"CANCEL", "Cancelado"},
            {"IN_TRANSIT", "Em trânsito"},
            {"DELIVERED", "Entregue"},
            {"COMPLETED", "Completo"},
        };
        // The upper-case "CANCELLED" spelling is mapped apart from "CANCEL" above.
        t.textosStatusMaiusculas = {{"CANCELLED", "Cancelado"}};
        // Choices offered to the user: label first, then the status code sent.
        t.opcoesStatus = {{"Em espera", "ON_HOLD"},
                          {"Aguardando envio", "AWAITING_SHIPMENT"},
                          {"Envio parcial", "PARTIALLY_SHIPPING"},
                          {"Aguardando coleta", "AWAITING_COLLECTION"},
                          {"Em trânsito", "IN_TRANSIT"},
                          {"Entregue", "DELIVERED"},
                          {"Completo", "COMPLETED"},
                          {"Cancelado", "CANCELLED"}};
        t.selecionar({"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        // This list differs from the selection above: "Limpar Etiqueta" appears only here and
        // "Salvar Etiquetas" only there.
        t.operacoes = {"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Limpar Etiqueta"};
        // The carriers are the delivery options of the profile's warehouses,
        // and an order the seller ships takes the tracking code he types.
        t.transportadorasDosArmazens = true;
        t.vendedorInformaRastreio = true;
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
