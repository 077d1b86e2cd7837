// SkyHub's pictures: uploaded to the maker's gateway, whose image folder
// makes them public.

#include "marketplaces/skyhub/SkyHub.h"

namespace nmp::marketplaces {

std::string TSkyHub::EnviarImagemSkyHub(const std::string& StreamImg)
{
    const std::string resposta = GatewayEnviarImagemSkyHub(StreamImg);
    if (resposta.empty()) return "ERRO";
    const Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded() || !j.is_object() || textoJson(j, "success") != "true") return {};
    const std::string arquivo = textoJson(j, "filename");
    if (arquivo.empty()) return {};
    return motor_.servicos().urlImagensSkyHub + arquivo;
}

}  // namespace nmp::marketplaces
