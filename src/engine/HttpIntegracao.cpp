// The engine's request routines and the addresses of the remote parties.

#include "engine/Integracao.h"
#include "engine/http/BuscaParalela.h"
#include "engine/http/ClienteHttp.h"

namespace nmp::engine {

namespace {

// The trailing return covers a value outside the four enumerators, which then goes out as GET.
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

// RequisicaoAPI and HttpRequestMarketplace copy a body only for these two, and entregar uses the
// same test to choose where the reply goes.
bool levaCorpo(THttpRequestMethod m) { return m == THttpRequestMethod::hmPost || m == THttpRequestMethod::hmPut; }

// GET/DELETE hand the reply back in the request text; POST/PUT in RespStr.
void entregar(THttpRequestMethod m, const http::TResposta& resp, std::string& streamReq, THttpResp& r)
{
    // For POST/PUT the caller's streamReq keeps the text that was sent.
    if (levaCorpo(m))
        r.RespStr = resp.corpo;
    else
        streamReq = resp.corpo;
}

}  // namespace

bool TIntegracao::RepetirPasso(int& falhas) const
{
    // The engine's policy and the caller's failure count are handed over, with the sink's cancel
    // state as the stop predicate.
    return http::repetirPasso(politica_, falhas, [this] { return dm_->sink().cancelado(); });
}

http::TPoliticaRepeticao lerPoliticaRepeticao(const db::TImplantacao& imp)
{
    http::TPoliticaRepeticao p;
    // Each setting falls back to the policy's own default and is kept within its bounds: 1 to 10
    // tries, 0 to 600000 ms first wait, 0 to 3600000 ms longest wait.
    p.tentativas = int(imp.inteiro("REPETICAO", "TENTATIVAS", p.tentativas, 1, 10));
    p.esperaInicialMs = int(imp.inteiro("REPETICAO", "ESPERA_INICIAL_MS", p.esperaInicialMs, 0, 600000));
    p.esperaMaximaMs = int(imp.inteiro("REPETICAO", "ESPERA_MAXIMA_MS", p.esperaMaximaMs, 0, 3600000));
    return p;
}

http::TResposta TIntegracao::EnviarComRepeticao(TParteHttp parte, const http::TRequisicao& req)
{
    // The same politica_ and ritmo_ serve this path and the parallel workers of BuscaParalela.
    return http::enviarComRepeticao(Cliente(parte), req, politica_, ritmo_, [this] { return dm_->sink().cancelado(); });
}

std::unique_ptr<http::TBuscaParalela> TIntegracao::BuscaParalela(int concorrencia)
{
    // Workers send on the client TBuscaParalela gives them, not through Cliente(), but share the
    // engine's policy, ritmo_ and cancel state.
    return std::make_unique<http::TBuscaParalela>(
        concorrencia, servicos_.caArquivo, [this](http::TClienteHttp& c, const http::TRequisicao& req) {
            return http::enviarComRepeticao(c, req, politica_, ritmo_, [this] { return dm_->sink().cancelado(); });
        });
}

http::TClienteHttp& TIntegracao::Cliente(TParteHttp parte)
{
    // One client per TParteHttp value, indexed by its integer value, created on first use with the
    // CA file and reused afterwards.
    auto& c = clientes_[static_cast<int>(parte)];
    if (!c) c = std::make_unique<http::TClienteHttp>(servicos_.caArquivo);
    return *c;
}

http::TRequisicao TIntegracao::RequisicaoAPI(THttpRequestMethod metodo, const std::string& uri,
                                             const std::string& corpo, TEfeito efeito) const
{
    http::TRequisicao req;
    // Only TEfeito::Alteracao marks the request as changing state.
    req.alteraEstado = efeito == TEfeito::Alteracao;
    req.metodo = verbo(metodo);
    req.url = uri;
    req.tempoRespostaMs = 60000;
    req.cabecalhos = {{"Authorization", "Bearer " + accessTokenNorvik_}};
    // Invoices go as XML; other bodies are sent without a content type.
    req.cabecalhos.emplace_back("Content-Type", corpo.find("<?xml") != std::string::npos ? "application/xml" : "");
    // For GET/DELETE the text is used only for the content-type test above.
    if (levaCorpo(metodo)) req.corpo = corpo;
    return req;
}

THttpResp TIntegracao::HttpRequestAPI(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq,
                                      TEfeito efeito)
{
    THttpResp r;
    // An error status is not thrown here, unlike HttpRequestMarketplace; callers read StatusCode.
    http::TResposta resp = EnviarComRepeticao(TParteHttp::Api, RequisicaoAPI(metodo, uri, streamReq, efeito));
    entregar(metodo, resp, streamReq, r);
    r.StatusCode = std::int32_t(resp.status);
    return r;
}

THttpResp TIntegracao::HttpRequestMarketplace(TParteHttp parte, THttpRequestMethod metodo, http::TRequisicao req,
                                              std::string& streamReq, const std::function<bool(long)>& recusaComoTexto)
{
    THttpResp r;
    // The caller supplies URL, headers and timeout; only verb and body are set here.
    req.metodo = verbo(metodo);
    if (levaCorpo(metodo)) req.corpo = streamReq;
    http::TResposta resp = EnviarComRepeticao(parte, req);
    // For a status of 400 or more the callback chooses between throwing ErroHttp and returning the
    // refusal as text. Example: a 404 taken as text gives RespStr "ERROR: 404 " plus the body, and
    // streamReq is left untouched.
    if (resp.status >= 400) {
        r.ErrorCode = std::int32_t(resp.status);
        if (!recusaComoTexto(resp.status))
            throw http::ErroHttp(resp.status, "HTTP " + std::to_string(resp.status) + " em " +
                                                  http::urlSemConsulta(req.url) + ": " +
                                                  (resp.corpo.empty() ? "resposta sem conteúdo." : resp.corpo));
        r.RespStr = "ERROR: " + std::to_string(resp.status) + " " + resp.corpo;
        r.StatusCode = std::int32_t(resp.status);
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
    // Ten seconds, against sixty for the engine's own API.
    req.tempoRespostaMs = 10000;
    return req;
}

std::string TIntegracao::getURLParamsAPI(const std::string& pPath) const
{
    // Example: path "produto/imagem/upload" becomes urlApi followed by
    // "/norvikmp/index.php/produto/imagem/upload".
    return servicos_.urlApi + "/norvikmp/index.php/" + pPath;
}

std::string TIntegracao::getEndPoint()
{
    // Empty text when no adapter is selected.
    return adaptador_ ? adaptador_->EndPoint() : std::string();
}

}  // namespace nmp::engine
