#pragma once
// TikTok Shop, reached through the maker's gateway: its token, its order
// download and its profile rules.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"

#include <string>

namespace nmp::marketplaces {

class TTiktok : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kTikTok; }
    /// Its traits, known without an engine (the adapter choice reads them).
    static const orders::TTracosMarketplace& TracosMarketplace();
    const orders::TTracosMarketplace& Tracos() const override { return TracosMarketplace(); }
    std::vector<std::string> AvisosPerfil(const engine::TPerfilIntegracao& p) const override;
    std::string TipoEtiquetaPadrao() const override { return "ZPL"; }
    engine::TTracosListagem TracosListagem() const override
    {
        engine::TTracosListagem t;
        t.Exigencias.Medidas = true;  // ships by size and weight
        return t;
    }

    std::unique_ptr<orders::IFonteDownload> FontePedidos() override;
    engine::TResultadoGravacao GravarPedidos(db::MemDataSet& pedidos) override;

    /// Empty on success, the error text otherwise.
    TResultado<void> GerarTokenTiktok();
    /// The token, renewed every five minutes or when the maker's token is due.
    std::string getTokenTiktok();
    engine::TTokenMarketplace& Token() { return token_; }

    /// Orders awaiting shipment updated since the profile's mark, page by
    /// Writes the listed orders (their staged rows open in the orders' part)
    /// into the ERP: details 50 at a time, then the shared order pipeline.
    engine::TResultadoGravacao GravarPedidoTiktok(const std::string& pListaPedidos);

    // ---- Listings and stock
    void PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio) override;
    bool LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque& envio,
                            const engine::THttpResp& resp) override;
    std::string EnviarImagem(const std::string& prod, const std::string& padron, const std::string& tipo,
                             const std::string& conteudo) override
    {
        return EnviarImagemTiktok(prod, padron, tipo, conteudo);
    }
    std::vector<std::string> TiposImagemPrincipal() const override { return {"M"}; }
    std::string TipoImagemDetalhe() const override { return "A"; }
    /// Every catalogue picture, but at most 9 of the recorded ones.
    std::size_t MaximoImagensRegistradas() const override { return 9; }
    bool RegistraTipoImagem() const override { return true; }
    /// Uploads a picture ("M" main, "A" attribute): the TikTok image URI, empty or "ERRO".
    std::string EnviarImagemTiktok(const std::string& Prod, const std::string& Padron, const std::string& ImageType,
                                   const std::string& StreamImg);

    // ---- Invoices, tracking and labels
    void EnviarNFe(db::MemDataSet& pedidos) override { EnviarNFeTiktok(pedidos); }
    void GerarRastreio(db::MemDataSet& pedidos) override { GerarRastreioTiktok(pedidos); }
    void AtualizarRastreio(db::MemDataSet& pedidos) override { AtualizarRastreioTiktok(pedidos); }
    std::string ListaArmazem() override { return ListaArmazemTiktok(); }

    /// Refreshes the rows from the marketplace (status, package, shipping
    /// type, tracking code), 50 orders a request, and cancels in the ERP the
    /// orders cancelled before their invoice. False when no token could be
    /// had (thread).
    bool ConsultarStatusTikTok(fulfilment::TPedidosPosVenda& p);
    /// Sends each row's invoice XML (Base64) with its package.
    void EnviarNFeTiktok(db::MemDataSet& pQuery);
    /// Asks to ship each package: pick-up as the marketplace offers it, or
    /// the seller's own shipment with the row's tracking code and carrier.
    void GerarRastreioTiktok(db::MemDataSet& pQuery);
    /// The labels of the rows' packages (tracking codes come with the
    /// status refresh): stored as the profile's type asks, the row then
    /// "READY".
    void AtualizarRastreioTiktok(db::MemDataSet& pQuery);
    /// Saves the profile's warehouses with their delivery options and
    /// carriers; "ok" when done. Errors are raised and nothing is saved.
    std::string ListaArmazemTiktok();

private:
    engine::TTokenMarketplace token_;
};

}  // namespace nmp::marketplaces
