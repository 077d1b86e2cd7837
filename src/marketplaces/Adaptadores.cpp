// The adapter of each integrator code.

#include "engine/Adaptador.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "marketplaces/shein/Shein.h"
#include "marketplaces/shopee/Shopee.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::engine {

std::unique_ptr<TAdaptadorMarketplace> criarAdaptador(std::int32_t integrador, TIntegracao& motor)
{
    switch (integrador) {
        case kSkyHub: return std::make_unique<marketplaces::TSkyHub>(motor);
        case kMercadoLivre: return std::make_unique<marketplaces::TMercadoLivre>(motor);
        case kShopee: return std::make_unique<marketplaces::TShopee>(motor);
        case kShein: return std::make_unique<marketplaces::TShein>(motor);
        case kTikTok: return std::make_unique<marketplaces::TTiktok>(motor);
        default: return nullptr;
    }
}

}  // namespace nmp::engine
