#pragma once
// Mercado Livre, called on its own API with the token the maker hands out:
// its token and seller id, its request preset, its order download.

#include "engine/Integracao.h"

#include <string>

namespace nmp::marketplaces {

class TMercadoLivre : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kMercadoLivre; }
    std::string TipoEtiquetaPadrao() const override { return "ZPL"; }
    engine::TTracosListagem TracosListagem() const override;
    /// The API base; the maker's token (and with it the seller id) is
    /// renewed first when it is due.
    std::string EndPoint() override;

    void BaixarPedidos() override;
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
    /// Paid, undelivered orders updated from the profile's mark until today,
    /// page by page; the mark moves to today only when every order was read.
    void BaixarPedidosML();
    /// Stages the orders of one search reply. False when one of them could
    /// not be read (it stays for the next download).
    bool ProcessarJSonPedidoML(const std::string& JSonOrders);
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

private:
    std::string getML(const std::string& caminho);

    engine::TTokenMarketplace token_;
    std::string sellerId_;
};

}  // namespace nmp::marketplaces
