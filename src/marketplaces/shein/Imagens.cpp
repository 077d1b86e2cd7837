// Shein's picture upload through the maker's gateway.

#include "marketplaces/shein/Shein.h"

namespace nmp::marketplaces {

std::string TShein::EnviarImagemShein(const std::string& Prod, const std::string& Padron, const std::string& ImageType,
                                      const std::string& StreamImg)
{
    // The token is refreshed before the upload.
    getTokenShein();
    // The image address is read from info.image_url only when "msg" is "OK"; otherwise the result
    // is an empty string.
    return motor_.EnviarImagemGateway(Prod, Padron, ImageType, StreamImg, [](const Json& j) {
        if (textoJson(j, "msg") != "OK") return std::string();
        return textoJson(valorJson(j, {"info", "image_url"}));
    }, false);
}

}  // namespace nmp::marketplaces
