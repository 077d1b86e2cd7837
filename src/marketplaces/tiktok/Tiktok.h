#pragma once
// TikTok Shop, reached through the maker's gateway: its token, its order
// download and its profile rules.

#include "engine/Integracao.h"

#include <string>

namespace nmp::marketplaces {

class TTiktok : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kTikTok; }
    std::vector<std::string> AvisosPerfil(const engine::TPerfilIntegracao& p) const override;
    std::string TipoEtiquetaPadrao() const override { return "ZPL"; }
    engine::TTracosListagem TracosListagem() const override
    {
        engine::TTracosListagem t;
        t.Exigencias.Medidas = true;  // ships by size and weight
        return t;
    }

    void BaixarPedidos() override { BaixarPedidosTiktok(); }

    /// Empty on success, the error text otherwise.
    std::string GerarTokenTiktok();
    /// The token, renewed every five minutes or when the maker's token is due.
    std::string getTokenTiktok();
    engine::TTokenMarketplace& Token() { return token_; }

    /// Orders awaiting shipment updated since the profile's mark, page by
    /// page; the mark then moves to today's midnight.
    void BaixarPedidosTiktok();

    // ---- Listings and stock
    void PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio) override;
    bool LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque& envio,
                            const engine::THttpResp& resp) override;

private:
    engine::TTokenMarketplace token_;
};

}  // namespace nmp::marketplaces
