// TikTok Shop's stock request: the quantities of one product's SKUs as
// "produto/atualizar_estoque" of the maker's gateway takes them for TikTok.

#include "engine/EnvioEstoque.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

// Prepares the request without sending it. A product with no marketplace id only gets the memo,
// and Enviar is left untouched. Otherwise each variation becomes {"id",
// "inventory":[{"quantity"}]}, the body pairs the product id with those skus, and Enviar tells the
// caller to send Requisicao.
void TTiktok::PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio)
{
    envio.Arquivo("Atualizar Estoque");
    envio.Memo("Atualizar Estoque Tiktok");
    getTokenTiktok();
    if (prod.IdECommerce.empty()) {
        envio.Arquivo("Atualizar Estoque - IDEcommerce não encontrado");
        return engine::MemoSemIdListagem(envio, prod);
    }
    envio.Ambos("Atualizar Estoque - Produto: " + prod.IdECommerce);
    const Json skus = engine::ItensEstoque(envio, prod, true, [](const catalogue::TRegVariacoes& v, double q) {
        return Json{{"id", v.IdECommerce}, {"inventory", Json::array({Json{{"quantity", engine::quantidadeJson(q)}}})}};
    });
    Json corpo = {{"produto_id", engine::idJson(prod.IdECommerce)}, {"skus", skus}};
    envio.Enviar = true;
    envio.Requisicao = motor_.RequisicaoAPI(engine::THttpRequestMethod::hmPost,
                                            motor_.getURLParamsAPI("produto/atualizar_estoque"), corpo.dump());
}

bool TTiktok::LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque&, const engine::THttpResp& r)
{
    std::string mensagem;
    return engine::RespostaEstoqueAceita(motor_, prod, r, mensagem);
}

}  // namespace nmp::marketplaces
