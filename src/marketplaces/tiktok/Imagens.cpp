// TikTok Shop's picture upload through the maker's gateway.

#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::marketplaces {

// Asks for the token first, then lets the gateway upload the picture; the result is whatever the
// reply reader below returns.
std::string TTiktok::EnviarImagemTiktok(const std::string& Prod, const std::string& Padron,
                                        const std::string& ImageType, const std::string& StreamImg)
{
    getTokenTiktok();
    // Any type other than "M" or "A" sends an empty type name.
    const std::string tipo = ImageType == "M" ? "MAIN_IMAGE" : ImageType == "A" ? "ATTRIBUTE_IMAGE" : std::string();
    return motor_.EnviarImagemGateway(Prod, Padron, tipo, StreamImg, [](const Json& j) {
        // A reply whose message is not "Success" yields an empty URI; otherwise data.uri is
        // returned as text.
        if (textoJson(j, "message") != "Success") return std::string();
        return textoJson(valorJson(j, {"data", "uri"}));
    }, false);
}

}  // namespace nmp::marketplaces
