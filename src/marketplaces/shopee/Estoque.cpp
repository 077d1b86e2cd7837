// Shopee's stock request: every variation's quantity of one item as
// "produto/atualizar_estoque" of the maker's gateway takes it, and the
// reading of its reply.

#include "engine/EnvioEstoque.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

using engine::idJson;
using engine::quantidadeJson;
using engine::MemoSemIdListagem;

void TShopee::PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio)
{
    envio.Arquivo("Atualizar Estoque");
    envio.Memo("Atualizar Estoque Shopee");
    getTokenShopee();
    if (prod.IdECommerce.empty()) {
        envio.Arquivo("Atualizar Estoque - IDEcommerce não encontrado");
        MemoSemIdListagem(envio, prod);
        return;
    }
    envio.Ambos("Atualizar Estoque - Produto: " + prod.IdECommerce);
    const Json lista = engine::ItensEstoque(envio, prod, true, [](const catalogue::TRegVariacoes& v, double q) {
        return Json{{"model_id", idJson(v.IdECommerce)}, {"seller_stock", Json::array({Json{{"stock", quantidadeJson(q)}}})}};
    });
    Json corpo = {{"item_id", idJson(prod.IdECommerce)}, {"stock_list", lista}};
    envio.Enviar = true;
    envio.Requisicao = motor_.RequisicaoAPI(engine::THttpRequestMethod::hmPost,
                                            motor_.getURLParamsAPI("produto/atualizar_estoque"), corpo.dump());
}

bool TShopee::LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque&, const engine::THttpResp& r)
{
    std::string mensagem;
    if (engine::RespostaEstoqueAceita(motor_, prod, r, mensagem)) {
        // Without the item it set, a reply does not say the stock was set.
        const Json j = Json::parse(r.RespStr, nullptr, false);
        if (textoJson(valorJson(j, {"response", "item_id"})) == prod.IdECommerce) return true;
        motor_.AddLogFile("Atualizar Estoque - resposta sem o item: " + r.RespStr);
        engine::MemoEstoqueRecusado(motor_, prod, r, "A resposta da Shopee não confirma o item atualizado.");
        return false;
    }
    // Shopee says "abnormal" of an item it took off sale: its stored
    // status is refreshed so that the next runs leave it out.
    if (mensagem.find("abnormal") != std::string::npos) AtualizarStatusProdutoShopee(prod.IdECommerce);
    return false;
}

}  // namespace nmp::marketplaces
