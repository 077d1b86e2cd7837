// Shein's stock request: the quantities of one listing's SKUs as
// "produto/atualizar_estoque" of the maker's gateway takes them for Shein.

#include "engine/EnvioEstoque.h"
#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

void TShein::PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio)
{
    // Refreshes the token before the request is built; its value is not used here.
    getTokenShein();
    // Without a listing id a memo is recorded and no request is prepared.
    if (prod.IdECommerce.empty()) return engine::MemoSemIdListagem(envio, prod);
    // Each SKU becomes {"changeInventoryQuantity":q,"skuCode":id}.
    const Json lista = engine::ItensEstoque(envio, prod, false, [](const catalogue::TRegVariacoes& v, double q) {
        return Json{{"skuCode", v.IdECommerce}, {"changeInventoryQuantity", engine::quantidadeJson(q)}};
    });
    Json corpo = {{"updateSkuInventoryQuantityRequests", lista}};
    envio.Enviar = true;
    envio.Requisicao = motor_.RequisicaoAPI(engine::THttpRequestMethod::hmPost,
                                            motor_.getURLParamsAPI("produto/atualizar_estoque"), corpo.dump());
}

bool TShein::LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque&, const engine::THttpResp& r)
{
    // Parsing does not throw; a body that is not JSON comes back discarded.
    const Json j = Json::parse(r.RespStr, nullptr, false);
    const bool legivel = !j.is_discarded() && j.is_object();
    const std::string msg = legivel ? textoJson(j, "msg") : std::string();
    // Accepted only with a 2xx status and "msg" "OK": a 200 with "msg" "erro" is refused with
    // "erro" as its reason, and an unreadable body gives "Resposta inválida do serviço.".
    if (r.StatusCode >= 200 && r.StatusCode < 300 && msg == "OK") return true;
    engine::MemoEstoqueRecusado(motor_, prod, r, legivel ? msg : "Resposta inválida do serviço.");
    return false;
}

}  // namespace nmp::marketplaces
