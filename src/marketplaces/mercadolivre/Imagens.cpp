// Mercado Livre's picture upload on its own API.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"

#include <algorithm>

namespace nmp::marketplaces {

std::string TMercadoLivre::EnviarImagemML(const std::string& Prod, const std::string& Padron,
                                          const std::string& StreamImg)
{
    http::TRequisicao req = RequisicaoML(EndPoint() + "/pictures/items/upload");
    req.metodo = "POST";
    req.tempoRespostaMs = 30000;
    // The multipart form sets its own content type.
    req.cabecalhos.erase(std::remove_if(req.cabecalhos.begin(), req.cabecalhos.end(),
                                        [](const auto& c) { return c.first == "Content-Type"; }),
                         req.cabecalhos.end());
    // The image is sent as a single form part named "file".
    req.multipart.push_back({"file", "ArqImg.jpg", "image/jpg", StreamImg});
    const http::TResposta r = motor_.EnviarComRepeticao(engine::TParteHttp::MercadoLivre, req);
    // For any status of 400 or more, the product, the reply and the status are written to the
    // sink.
    if (r.status >= 400) {
        auto& memo = motor_.dm().sink();
        memo.linha("");
        memo.linha("Erro ao Enviar Imagem Produto: " + Prod + " / Padronização: " + Padron);
        memo.linha("Resposta   : " + r.corpo);
        memo.linha("Cód. Status: " + std::to_string(r.status));
        memo.linha("Cód. Erro  : " + std::to_string(r.status));
        // Statuses 400 through 410 return an empty id so the caller can go on; anything above 410
        // raises ErroHttp.
        if (r.status <= 410) return {};
        throw http::ErroHttp(r.status, "HTTP " + std::to_string(r.status) + " ao enviar imagem: " + r.corpo);
    }
    const Json j = Json::parse(r.corpo, nullptr, false);
    // An unparsable or non-object success body also gives an empty id, just like a refusal.
    if (j.is_discarded() || !j.is_object()) return {};
    return textoJson(j, "id");
}

}  // namespace nmp::marketplaces
