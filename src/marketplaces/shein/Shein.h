#pragma once
// Shein, reached through the maker's gateway: its token and its order
// download.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"

#include <string>

namespace nmp::marketplaces {

class TShein : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kShein; }
    /// Its traits, known without an engine (the adapter choice reads them).
    static const orders::TTracosMarketplace& TracosMarketplace();
    const orders::TTracosMarketplace& Tracos() const override { return TracosMarketplace(); }
    std::string TipoEtiquetaPadrao() const override { return "PDF"; }
    engine::TTracosListagem TracosListagem() const override;

    std::unique_ptr<orders::IFonteDownload> FontePedidos() override;
    engine::TResultadoGravacao GravarPedidos(db::MemDataSet& pedidos) override;

    /// Shein takes the maker's token itself: empty on success.
    TResultado<void> GerarTokenShein();
    std::string getTokenShein();
    const std::string& AccessToken() const { return token_; }

    /// Orders in status 1 changed since the profile's mark, in 2-day windows
    /// Writes the listed orders (their staged rows open in the orders' part)
    /// into the ERP: details 30 at a time, each order's customer committed
    /// in a step of its own, then the shared order pipeline.
    engine::TResultadoGravacao GravarPedidoShein(const std::string& pListaPedidos);

    // ---- Listings and stock
    void PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio) override;
    bool LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque& envio,
                            const engine::THttpResp& resp) override;
    std::string EnviarImagem(const std::string& prod, const std::string& padron, const std::string& tipo,
                             const std::string& conteudo) override
    {
        return EnviarImagemShein(prod, padron, tipo, conteudo);
    }
    /// The main picture goes three times, once per type.
    std::vector<std::string> TiposImagemPrincipal() const override { return {"1", "5", "6"}; }
    std::string TipoImagemDetalhe() const override { return "2"; }
    bool RegistraTipoImagem() const override { return true; }
    /// Uploads a picture of a type: the Shein image URL, empty or "ERRO".
    std::string EnviarImagemShein(const std::string& Prod, const std::string& Padron, const std::string& ImageType,
                                  const std::string& StreamImg);

    // ---- Invoices, tracking and labels
    void EnviarNFe(db::MemDataSet& pedidos) override { EnviarNFeShein(pedidos); }
    void AtualizarRastreio(db::MemDataSet& pedidos) override { AtualizarRastreioShein(pedidos); }
    void AgendarEnvio(db::MemDataSet& pedidos) override { AgendarEnvioShein(pedidos); }
    std::string GetShopInfo() override { return GetShopInfoShein(); }

    /// Refreshes the rows from Shein (status, invoice and label state,
    /// package number, the items' goods ids), 20 orders a request, and
    /// cancels in the ERP the orders cancelled before their invoice. False
    /// when no token could be had (thread).
    bool ConsultarStatusShein(fulfilment::TPedidosPosVenda& p);
    /// Sends each row's invoice XML as it is.
    void EnviarNFeShein(db::MemDataSet& pQuery);
    /// The labels of the rows whose label Shein has ready; a stored label
    /// moves the order to Shein's status "2".
    void AtualizarRastreioShein(db::MemDataSet& pQuery);
    /// Schedules the dispatch of the rows with a ready label and a package;
    /// a scheduled order moves to Shein's status "7".
    void AgendarEnvioShein(db::MemDataSet& pQuery);
    std::string GetShopInfoShein();

private:
    std::string token_;
};

}  // namespace nmp::marketplaces
