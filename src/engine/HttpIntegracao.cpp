// The engine's request routines and the addresses of the remote parties.

#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"

namespace nmp::engine {

namespace {

const char* verbo(THttpRequestMethod m)
{
    switch (m) {
        case THttpRequestMethod::hmGet: return "GET";
        case THttpRequestMethod::hmPost: return "POST";
        case THttpRequestMethod::hmPut: return "PUT";
        case THttpRequestMethod::hmDelete: return "DELETE";
    }
    return "GET";
}

bool levaCorpo(THttpRequestMethod m) { return m == THttpRequestMethod::hmPost || m == THttpRequestMethod::hmPut; }

constexpr const char* kAgenteIndy = "Mozilla/3.0 (compatible; Indy Library)";

// GET/DELETE hand the reply back in the request text; POST/PUT in RespStr.
void entregar(THttpRequestMethod m, const http::TResposta& resp, std::string& streamReq, THttpResp& r)
{
    if (levaCorpo(m))
        r.RespStr = resp.corpo;
    else
        streamReq = resp.corpo;
}

}  // namespace

http::TClienteHttp& TIntegracao::cliente(std::unique_ptr<http::TClienteHttp>& c)
{
    if (!c) c = std::make_unique<http::TClienteHttp>(servicos_.caArquivo);
    return *c;
}

http::TRequisicao TIntegracao::RequisicaoAPI(THttpRequestMethod metodo, const std::string& uri,
                                             const std::string& corpo) const
{
    http::TRequisicao req;
    req.metodo = verbo(metodo);
    req.url = uri;
    req.tempoRespostaMs = 60000;
    req.cabecalhos = {{"Authorization", "Bearer " + FAccessTokenNorvik}};
    // Invoices go as XML; other bodies are sent without a content type.
    req.cabecalhos.emplace_back("Content-Type", corpo.find("<?xml") != std::string::npos ? "application/xml" : "");
    if (levaCorpo(metodo)) req.corpo = corpo;
    return req;
}

THttpResp TIntegracao::HttpRequestAPI(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq)
{
    THttpResp r;
    http::TResposta resp = cliente(clienteApi_).enviar(RequisicaoAPI(metodo, uri, streamReq));
    entregar(metodo, resp, streamReq, r);
    r.StatusCode = std::int32_t(resp.status);
    return r;
}

THttpResp TIntegracao::HttpRequestML(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq)
{
    THttpResp r;
    std::string token = getTokenML();
    http::TRequisicao req;
    req.metodo = verbo(metodo);
    req.url = uri;
    req.tempoRespostaMs = 5000;
    req.cabecalhos = {{"Authorization", "Bearer " + token},
                      {"Content-Type", "application/json"},
                      {"Accept", "application/json"},
                      {"User-Agent",
                       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                       "Chrome/105.0.0.0 Safari/537.36"}};
    if (levaCorpo(metodo)) req.corpo = streamReq;
    http::TResposta resp = cliente(clienteML_).enviar(req);
    if (resp.status >= 400) {
        r.ErrorCode = std::int32_t(resp.status);
        if (resp.status > 410)
            throw http::ErroHttp(resp.status, "HTTP " + std::to_string(resp.status) + " em " + http::urlSemConsulta(uri) +
                                                  ": " + resp.corpo);
        r.RespStr = "ERROR: " + std::to_string(resp.status) + " " + resp.corpo;
        r.StatusCode = std::int32_t(resp.status);
        return r;
    }
    entregar(metodo, resp, streamReq, r);
    r.StatusCode = std::int32_t(resp.status);
    return r;
}

THttpResp TIntegracao::HttpRequestSkyHub(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq)
{
    THttpResp r;
    http::TRequisicao req = ConfigConexaoHttpSkyHub(metodo);
    req.url = uri;
    if (levaCorpo(metodo)) req.corpo = streamReq;
    http::TResposta resp = cliente(clienteSkyHub_).enviar(req);
    if (resp.status >= 400) {
        r.ErrorCode = std::int32_t(resp.status);
        if (resp.status != 400)
            throw http::ErroHttp(resp.status, "HTTP " + std::to_string(resp.status) + " em " + http::urlSemConsulta(uri) +
                                                  ": " + resp.corpo);
        r.RespStr = "ERROR: 400 " + resp.corpo;
        r.StatusCode = 400;
        return r;
    }
    entregar(metodo, resp, streamReq, r);
    r.StatusCode = std::int32_t(resp.status);
    return r;
}

http::TRequisicao TIntegracao::ConfigConexaoHttpShopee(THttpRequestMethod metodo) const
{
    http::TRequisicao req;
    req.metodo = verbo(metodo);
    req.cabecalhos = {{"Content-Type", "application/json"},
                      {"User-Agent", "Mozilla/3.0 (compatible;Indy Library)"},
                      {"Accept", "application/json;charset=UTF-8"},
                      {"Cache-Control", "no-cache"}};
    req.tempoRespostaMs = 10000;
    return req;
}

http::TRequisicao TIntegracao::ConfigConexaoHttpSkyHub(THttpRequestMethod metodo) const
{
    http::TRequisicao req = ConfigConexaoHttpShopee(metodo);
    req.tempoRespostaMs = 30000;
    req.cabecalhos.emplace_back("X-User-Email", servicos_.skyhubEmail);
    req.cabecalhos.emplace_back("x-Api-Key", servicos_.skyhubApiKey);
    req.cabecalhos.emplace_back("x-accountmanager-key", servicos_.skyhubChaveGerente);
    return req;
}

std::string TIntegracao::getURLParamsAPI(const std::string& pPath) const
{
    return servicos_.urlApi + "/norvikmp/index.php/" + pPath;
}

std::string TIntegracao::getEndPoint()
{
    if (FIntegrador == kSkyHub) return servicos_.urlSkyHub;
    if (FIntegrador == kMercadoLivre) {
        if (FAccessTokenNorvik.empty() || !FExpiresAccessTokenNorvik || db::Timestamp::now() > *FExpiresAccessTokenNorvik) {
            GerarTokenNorvikSistemas();
            AddVariaveisML();
        }
        return servicos_.urlMercadoLivre;
    }
    return {};
}

namespace {
http::TRequisicao postGateway(const std::string& url)
{
    http::TRequisicao req;
    req.metodo = "POST";
    req.url = url;
    req.tempoRespostaMs = 5000;
    req.cabecalhos = {{"Accept", "text/html,application/json"},
                      {"User-Agent", kAgenteIndy},
                      {"Content-Type", "application/x-www-form-urlencoded"}};
    return req;
}
}  // namespace

std::string TIntegracao::GatewayLoginSkyHub(const std::string& chave, const std::string& usuario, const std::string& senha)
{
    auto req = postGateway(servicos_.urlWeb + "/skyhub/index.php/login/login");
    req.corpo = http::formulario({{"key", chave}, {"usuario", usuario}, {"senha", senha}});
    return cliente(clienteGateway_).enviar(req).corpo;
}

std::string TIntegracao::GatewayAlterarSenhaSkyHub(const std::string& novaSenha)
{
    auto req = postGateway(servicos_.urlWeb + "/skyhub/index.php/login/alterarSenha?pid=" +
                           http::codificarUrl(getTokenSkyHub()));
    req.corpo = http::formulario({{"novaSenha", novaSenha}, {"confirmaSenha", novaSenha}});
    return cliente(clienteGateway_).enviar(req).corpo;
}

std::string TIntegracao::GatewayEnviarImagemSkyHub(const std::string& jpeg)
{
    auto req = postGateway(servicos_.urlWeb + "/skyhub/index.php/imagem/enviar?pid=" + http::codificarUrl(getTokenSkyHub()));
    req.cabecalhos.pop_back();  // the multipart form sets its own content type
    req.multipart.push_back({"imagem", "imagem.jpg", "image/jpeg", jpeg});
    return cliente(clienteGateway_).enviar(req).corpo;
}

}  // namespace nmp::engine
