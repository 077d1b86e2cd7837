#pragma once
// SkyHub, called on its own API with the account's headers, and the maker's
// SkyHub gateway (session, password, image folder): its order queue.

#include "engine/Integracao.h"

#include <string>

namespace nmp::marketplaces {

class TSkyHub : public engine::TAdaptadorMarketplace {
public:
    using TAdaptadorMarketplace::TAdaptadorMarketplace;

    engine::TCodigoIntegrador Codigo() const override { return engine::kSkyHub; }
    /// Its traits, known without an engine (the adapter choice reads them).
    static const orders::TTracosMarketplace& TracosMarketplace();
    const orders::TTracosMarketplace& Tracos() const override { return TracosMarketplace(); }
    std::string EndPoint() override { return motor_.servicos().urlSkyHub; }
    // The queue is read once, but the writing phase takes every pending staged
    // order, as for the other marketplaces: an order staged by a download
    // whose writing did not run (or failed) would otherwise never be written.
    engine::TTracosListagem TracosListagem() const override
    {
        engine::TTracosListagem t;
        t.Exigencias.Ean = true;
        return t;
    }

    std::unique_ptr<orders::IFonteDownload> FontePedidos() override;
    engine::TResultadoGravacao GravarPedidos(db::MemDataSet& pedidos) override;

    // ---- The maker's SkyHub gateway (form posts, 5 s read time-out).
    std::string GatewayLoginSkyHub(const std::string& chave, const std::string& usuario, const std::string& senha);
    std::string GatewayAlterarSenhaSkyHub(const std::string& novaSenha);
    std::string GatewayEnviarImagemSkyHub(const std::string& jpeg);

    // ---- Listings and stock
    std::string EnviarImagem(const std::string&, const std::string&, const std::string&,
                             const std::string& conteudo) override
    {
        return EnviarImagemSkyHub(conteudo);
    }
    bool UsaEnderecoPublico() const override { return true; }
    /// Uploads a picture to the gateway's image folder: its public address,
    /// "ERRO" for an empty answer, empty otherwise.
    std::string EnviarImagemSkyHub(const std::string& StreamImg);
    /// The gateway session: empty on success, the error text otherwise.
    TResultado<void> GerarTokenSkyHub();
    /// The session, asked for once.
    std::string getTokenSkyHub();
    std::string AltSenhaSkyHub(const std::string& novaSenha, const std::string& token);
    const std::string& AccessToken() const { return token_; }

    /// The JSON preset with the account's headers.
    http::TRequisicao ConfigConexaoHttpSkyHub(engine::THttpRequestMethod metodo) const;
    /// SkyHub API with the account headers: 400 gives "ERROR: 400 <body>";
    /// other error statuses raise http::ErroHttp.
    engine::THttpResp HttpRequestSkyHub(engine::THttpRequestMethod metodo, const std::string& uri,
                                        std::string& streamReq);

    /// Writes the staged orders (open in the orders' part) into the ERP from
    /// their stored content, through the shared order pipeline.
    engine::TResultadoGravacao GravarPedidoSkyHub(const std::vector<std::string>& numeros);

private:
    std::string token_;
};

}  // namespace nmp::marketplaces
