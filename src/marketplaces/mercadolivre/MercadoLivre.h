#pragma once
// Mercado Livre, called on its own API with the token the maker hands out:
// its token and seller id, its request preset, its order download.

#include "engine/Integracao.h"
#include "fulfilment/core/PosVenda.h"

#include <filesystem>

#include <string>

namespace nmp::marketplaces {

/// A reply of Mercado Livre read as a JSON object; null when it was refused
/// ("ERROR: ...") or is not JSON.
Json ObjetoML(const std::string& resposta);

/// A Mercado Livre shipment as the invoice send reads it.
struct TDadosEnvio {
    std::string Rastreio, TipoLogistica, StatusLogistica, SubStatusLogistica;
};

class TMercadoLivre : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kMercadoLivre; }
    /// Its traits, known without an engine (the adapter choice reads them).
    static const orders::TTracosMarketplace& TracosMarketplace();
    const orders::TTracosMarketplace& Tracos() const override { return TracosMarketplace(); }
    std::string TipoEtiquetaPadrao() const override { return "ZPL"; }
    engine::TTracosListagem TracosListagem() const override;
    /// The API base; the maker's token (and with it the seller id) is
    /// renewed first when it is due.
    std::string EndPoint() override;

    std::unique_ptr<orders::IFonteDownload> FontePedidos() override;
    engine::TResultadoGravacao GravarPedidos(db::MemDataSet& pedidos) override;

    // ---- Token
    /// Empty on success, the error text otherwise.
    TResultado<void> GerarTokenML();
    /// The token, renewed when due; a failure always raises.
    std::string getTokenML();
    /// The seller id the maker keeps for the profile.
    void AddVariaveisML();
    engine::TTokenMarketplace& Token() { return token_; }
    const std::string& SellerId() const { return sellerId_; }

    /// Mercado Livre with its token: 400-410 give "ERROR: <status> <body>";
    /// other error statuses raise http::ErroHttp.
    engine::THttpResp HttpRequestML(engine::THttpRequestMethod metodo, const std::string& uri, std::string& streamReq);
    /// The request preset of HttpRequestML (token renewed when due).
    http::TRequisicao RequisicaoML(const std::string& uri);

    // ---- Listings and stock
    void PrepararEstoque(const catalogue::TRegProd& prod, TEnvioEstoque& envio) override;
    bool LerRespostaEstoque(const catalogue::TRegProd& prod, const TEnvioEstoque& envio,
                            const engine::THttpResp& resp) override;
    std::string EnviarImagem(const std::string& prod, const std::string& padron, const std::string&,
                             const std::string& conteudo) override
    {
        return EnviarImagemML(prod, padron, conteudo);
    }
    bool AceitaImagemVazia() const override { return true; }
    /// Uploads a picture: the Mercado Livre picture id, empty when none came
    /// back or Mercado Livre refused it (400 to 410, told in the memo); any
    /// other error status or a transport failure is raised.
    std::string EnviarImagemML(const std::string& Prod, const std::string& Padron, const std::string& StreamImg);

    // ---- Orders
    /// Writes the staged orders (open in the orders' part) into the ERP, one
    /// at a time, through the shared order pipeline.
    engine::TResultadoGravacao GravarPedidoML(const std::vector<std::string>& numeros);
    // Readers: the reply body, or "ERROR: <status> <body>".
    std::string getDadosOrderML(const std::string& IdOrder);
    std::string getDadosCompradorML(const std::string& IdComprador);
    std::string getDadosFaturamentoCompradorML(const std::string& IdOrder);
    std::string getDadosEnvioML(const std::string& IdEnvio);
    std::string getDadosFaturamentoEnvioML(const std::string& IdEnvio);
    std::string getDadosPackML(const std::string& IdPack);

    /// GET on the API: the reply body, or "ERROR: <status> <body>".
    std::string getML(const std::string& caminho);

    // ---- Invoices, tracking and labels
    void EnviarNFe(db::MemDataSet& pedidos) override { EnviarNFeML(pedidos); }
    void ImportarDadosNFe(db::MemDataSet& pedidos) override { ImportarDadosNFeML(pedidos); }
    void AtualizarRastreio(db::MemDataSet& pedidos) override { AtualizarRastreioML(pedidos); }

    /// Sends each row's invoice: marked sent when Mercado Livre already
    /// holds one; otherwise the pack's fiscal document, or the shipment's
    /// invoice data for a cross-docking shipment waiting for it.
    void EnviarNFeML(db::MemDataSet& pQuery);
    /// The keys Mercado Livre holds for the rows of 'cdsImportarNFe'.
    void ImportarDadosNFeML(db::MemDataSet& cdsImportarNFe);
    /// The key Mercado Livre holds for an order (the shipment's invoice
    /// data, else the pack's fiscal documents); empty when it holds none.
    std::string ChaveNFeML(const std::string& pedido, const std::string& envio);
    /// The shipment's logistic type and status; raises when it cannot be read.
    TDadosEnvio BuscarDadosEnvioML(const std::string& envio);
    /// Posts the XML as the shipment's invoice data: Mercado Livre's JSON
    /// answer, empty when it was refused or unreadable (told through the sink).
    std::string SendXmlNFeML(const std::string& IdShipment, const std::string& TextXmlNFe);
    /// Posts the file as the pack's fiscal document (multipart
    /// "fiscal_document"): the JSON answer, empty as SendXmlNFeML.
    std::string EnviarDocumentoFiscalML(const std::string& pedido, const std::filesystem::path& arquivo);
    /// Refreshes each row's shipment (tracking code, logistic type, status,
    /// earliest dispatch) and fetches its label once ready to print.
    void AtualizarRastreioML(db::MemDataSet& pQuery);
    /// The shipment's ZPL label, stored in the row as "printed".
    void BaixarEtiquetaML(fulfilment::TPedidosPosVenda& p, int row, const std::string& envio, const std::string& pack);

private:
    engine::THttpResp PostarML(const std::string& caminho, http::TRequisicao req, std::string corpo,
                               const char* tituloErro);

    engine::TTokenMarketplace token_;
    std::string sellerId_;
};

}  // namespace nmp::marketplaces
