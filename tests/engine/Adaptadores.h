#pragma once
// The adapter of an engine's profile, as the tests reach a marketplace's own
// members (its token, its request routine, its download).

#include "engine/Integracao.h"
#include "marketplaces/mercadolivre/MercadoLivre.h"
#include "marketplaces/shein/Shein.h"
#include "marketplaces/shopee/Shopee.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "marketplaces/tiktok/Tiktok.h"

#include <stdexcept>

namespace nmp::test {

template <class A>
A& adaptador(engine::TIntegracao& e)
{
    auto* a = dynamic_cast<A*>(e.Adaptador());
    if (!a) throw std::logic_error("o perfil selecionado é de outro marketplace");
    return *a;
}

inline marketplaces::TShopee& shopee(engine::TIntegracao& e) { return adaptador<marketplaces::TShopee>(e); }
inline marketplaces::TShein& shein(engine::TIntegracao& e) { return adaptador<marketplaces::TShein>(e); }
inline marketplaces::TTiktok& tiktok(engine::TIntegracao& e) { return adaptador<marketplaces::TTiktok>(e); }
inline marketplaces::TMercadoLivre& mercadoLivre(engine::TIntegracao& e)
{
    return adaptador<marketplaces::TMercadoLivre>(e);
}
inline marketplaces::TSkyHub& skyhub(engine::TIntegracao& e) { return adaptador<marketplaces::TSkyHub>(e); }

}  // namespace nmp::test
