// The adapter of each integrator code: the one place that tells the
// marketplaces apart by their code. A new marketplace is one line here.

#include "engine/Adaptador.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "marketplaces/shein/Shein.h"
#include "marketplaces/shopee/Shopee.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "marketplaces/tiktok/Tiktok.h"

namespace nmp::engine {

namespace {

// One entry per integrator code: the code, a factory that builds its adapter over the engine, and
// the function giving its traits.
struct TMarketplace {
    TCodigoIntegrador codigo;
    std::unique_ptr<TAdaptadorMarketplace> (*criar)(TIntegracao&);
    const orders::TTracosMarketplace& (*tracos)();
};

template <class TAdaptador>
std::unique_ptr<TAdaptadorMarketplace> criar(TIntegracao& motor)
{
    return std::make_unique<TAdaptador>(motor);
}

template <class TAdaptador>
constexpr TMarketplace marketplace(TCodigoIntegrador codigo)
{
    return {codigo, &criar<TAdaptador>, &TAdaptador::TracosMarketplace};
}

// The search walks this array in order, so if a code were listed twice the first entry would win.
constexpr TMarketplace kMarketplaces[] = {
    marketplace<marketplaces::TSkyHub>(kSkyHub),
    marketplace<marketplaces::TMercadoLivre>(kMercadoLivre),
    marketplace<marketplaces::TShopee>(kShopee),
    marketplace<marketplaces::TShein>(kShein),
    marketplace<marketplaces::TTiktok>(kTikTok),
};

// A linear search of kMarketplaces; it returns null when no entry has the code.
const TMarketplace* procurar(std::int32_t integrador)
{
    for (const auto& m : kMarketplaces)
        if (m.codigo == integrador) return &m;
    return nullptr;
}

}  // namespace

std::unique_ptr<TAdaptadorMarketplace> criarAdaptador(std::int32_t integrador, TIntegracao& motor)
{
    const TMarketplace* m = procurar(integrador);
    // An unknown integrator code yields a null adapter, which callers must check.
    return m ? m->criar(motor) : nullptr;
}

const orders::TTracosMarketplace& tracosMarketplace(std::int32_t integrador)
{
    // An unknown code gets one default-constructed traits object shared by every such call, so the
    // returned reference stays valid.
    static const orders::TTracosMarketplace nenhum;
    const TMarketplace* m = procurar(integrador);
    return m ? m->tracos() : nenhum;
}

}  // namespace nmp::engine
