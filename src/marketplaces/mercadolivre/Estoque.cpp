// Mercado Livre's stock request: the available quantity of every variation
// of one item, as a PUT of the item on Mercado Livre's own API.

#include "engine/EnvioEstoque.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"

namespace nmp::marketplaces {

void TMercadoLivre::PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio)
{
    envio.Memo("Atualizar Estoque ML");
    if (prod.IdECommerce.empty()) return engine::MemoSemIdListagem(envio, prod);
    const Json variacoes = engine::ItensEstoque(envio, prod, false, [](const catalogue::TRegVariacoes& v, double q) {
        return Json{{"id", engine::idJson(v.IdECommerce)}, {"available_quantity", engine::quantidadeJson(q)}};
    });
    envio.Enviar = true;
    envio.Parte = engine::TParteHttp::MercadoLivre;
    envio.Requisicao = RequisicaoML(EndPoint() + "/items/" + http::codificarUrl(prod.IdECommerce));
    envio.Requisicao.metodo = "PUT";
    envio.Requisicao.corpo = Json{{"variations", variacoes}}.dump();
}

bool TMercadoLivre::LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque&,
                                       const engine::THttpResp& r)
{
    auto& memo = motor_.dm().sink();
    memo.linha("");
    memo.linha("Atualizando Estoque Mercado Livre....");
    // Mercado Livre answers a refused quantity with an error status: the
    // item keeps its old quantity, which the operator must be told.
    if (r.StatusCode >= 200 && r.StatusCode < 300) return true;
    engine::MemoEstoqueRecusado(motor_, prod, r, {});
    return false;
}

}  // namespace nmp::marketplaces
