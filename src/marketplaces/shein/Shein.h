#pragma once
// Shein, reached through the maker's gateway: its token and its order
// download.

#include "engine/Integracao.h"

#include <string>

namespace nmp::marketplaces {

class TShein : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kShein; }
    std::string TipoEtiquetaPadrao() const override { return "PDF"; }
    engine::TTracosListagem TracosListagem() const override;

    void BaixarPedidos() override;

    /// Shein takes the maker's token itself: empty on success.
    std::string GerarTokenShein();
    std::string getTokenShein();
    const std::string& AccessToken() const { return token_; }

    /// Orders in status 1 changed since the profile's mark, in 2-day windows
    /// of 30-order pages; the mark advances past each window read whole.
    void BaixarPedidosShein();

    // ---- Listings and stock
    void PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio) override;
    bool LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque& envio,
                            const engine::THttpResp& resp) override;

private:
    std::string token_;
};

}  // namespace nmp::marketplaces
