// Shopee's picture upload through the maker's gateway.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/shopee/Shopee.h"

namespace nmp::marketplaces {

// Returns the image id from the reply's response.image_info.image_id, or an empty string when the
// reply carries a non-empty "error".
std::string TShopee::EnviarImagemShopee(const std::string& Prod, const std::string& Padron,
                                        const std::string& StreamImg)
{
    // The token is requested before the upload, but its result is not checked here.
    getTokenShopee();
    return motor_.EnviarImagemGateway(Prod, Padron, "", StreamImg, [this](const Json& j) {
        if (!textoJson(j, "error").empty()) return std::string();
        return textoJson(valorJson(j, {"response", "image_info", "image_id"}));
    }, true);
}

}  // namespace nmp::marketplaces
