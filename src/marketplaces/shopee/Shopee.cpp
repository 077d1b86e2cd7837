#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

std::vector<std::string> TShopee::AvisosPerfil(const engine::TPerfilIntegracao& p) const
{
    if (p.Logistic.empty()) return {"O Canal de Transporte não foi definido para o Perfil selecionado."};
    return {};
}

engine::TTracosListagem TShopee::TracosListagem() const
{
    engine::TTracosListagem t;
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
    pedido.ler = [this](const Json& j) {
        // Both read before either is kept: a token without its expiry is no token.
        std::string valor = engine::exigirTexto(j, "access_token");
        token_.Expira = engine::utcParaLocal(engine::exigirTexto(j, "expires"));
        token_.Valor = std::move(valor);
    };
    return motor_.TokenMarketplace(pedido);
}

std::string TShopee::getTokenShopee()
{
    return motor_.TokenValido(token_, "getTokenShopee", false, [this] { return GerarTokenShopee(); });
}

engine::TResultadoGravacao TShopee::GravarPedidos(db::MemDataSet& pedidos)
{
    const std::string lista = listaPedidos(pedidos);
    if (lista.empty()) return {};
    return GravarPedidoShopee(lista);
}

}  // namespace nmp::marketplaces
