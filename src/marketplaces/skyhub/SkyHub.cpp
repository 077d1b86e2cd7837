// SkyHub: the gateway session and the request preset.

#include "engine/http/ClienteHttp.h"
#include "marketplaces/gateway/PedidosGateway.h"
#include "marketplaces/skyhub/SkyHub.h"
#include "orders/core/Pedidos.h"

namespace nmp::marketplaces {

namespace {

using engine::THttpRequestMethod;
using engine::THttpResp;

// Builds the form POST preset shared by the three gateway calls: a 5 s read time-out and three
// headers, with the form's content type deliberately last, because the image upload removes the
// last header by position.
http::TRequisicao postGateway(const std::string& url)
{
    http::TRequisicao req;
    req.metodo = "POST";
    req.url = url;
    req.tempoRespostaMs = 5000;
    req.cabecalhos = {{"Accept", "text/html,application/json"},
                      {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"},
                      {"Content-Type", "application/x-www-form-urlencoded"}};
    return req;
}

}  // namespace

std::string TSkyHub::GatewayLoginSkyHub(const std::string& chave, const std::string& usuario, const std::string& senha)
{
    // Returns the raw body; an empty string is what GerarTokenSkyHub reports as a connection
    // failure.
    auto req = postGateway(motor_.servicos().urlWeb + "/skyhub/index.php/login/login");
    req.corpo = http::formulario({{"key", chave}, {"usuario", usuario}, {"senha", senha}});
    return motor_.Cliente(engine::TParteHttp::GatewaySkyHub).enviar(req).corpo;
}

std::string TSkyHub::GatewayAlterarSenhaSkyHub(const std::string& novaSenha)
{
    // The session token goes in the query as pid, URL-encoded; getTokenSkyHub logs in first when
    // no token is held yet.
    auto req = postGateway(motor_.servicos().urlWeb + "/skyhub/index.php/login/alterarSenha?pid=" +
                           http::codificarUrl(getTokenSkyHub()));
    // The new password is sent twice, once as its own confirmation field.
    req.corpo = http::formulario({{"novaSenha", novaSenha}, {"confirmaSenha", novaSenha}});
    return motor_.Cliente(engine::TParteHttp::GatewaySkyHub).enviar(req).corpo;
}

std::string TSkyHub::GatewayEnviarImagemSkyHub(const std::string& jpeg)
{
    auto req = postGateway(motor_.servicos().urlWeb + "/skyhub/index.php/imagem/enviar?pid=" +
                           http::codificarUrl(getTokenSkyHub()));
    // pop_back relies on Content-Type being the third and last header set in postGateway;
    // reordering those headers would drop a different one.
    req.cabecalhos.pop_back();  // the multipart form sets its own content type
    req.multipart.push_back({"imagem", "imagem.jpg", "image/jpeg", jpeg});
    return motor_.Cliente(engine::TParteHttp::GatewaySkyHub).enviar(req).corpo;
}

// A body that is empty, unparsable or not an object gives the connection failure; a reply not
// marked as a success gives its "message"; anything the JSON helpers throw becomes the failure
// text. token_ is assigned only on success.
TResultado<void> TSkyHub::GerarTokenSkyHub()
{
    const engine::TConfigServicos& s = motor_.servicos();
    std::string resposta = GatewayLoginSkyHub(s.skyhubChaveGerente, s.skyhubUsuario, s.skyhubSenha);
    if (resposta.empty()) return TFalha{"Falha ao conectar com o servidor."};
    Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return TFalha{"Falha ao conectar com o servidor."};
    try {
        if (!engine::sucessoJson(j)) return TFalha{engine::exigirTexto(j, "message")};
        token_ = engine::exigirTexto(j, "token");
    } catch (const std::exception& e) {
        return TFalha{e.what()};
    }
    return {};
}

// The gateway is asked only while token_ is empty; once a token is held, it is returned without
// another login.
std::string TSkyHub::getTokenSkyHub()
{
    // The gateway refuses the empty token that a failure leaves, with its
    // own message; the cause of the failure is in the logs.
    if (token_.empty())
        if (auto r = GerarTokenSkyHub(); !r) motor_.AddLogAmbos("getTokenSkyHub erro:" + r.falha().texto);
    return token_;
}

// The token argument is ignored: the held session is used.
std::string TSkyHub::AltSenhaSkyHub(const std::string& novaSenha, const std::string&)
{
    return GatewayAlterarSenhaSkyHub(novaSenha);
}

http::TRequisicao TSkyHub::ConfigConexaoHttpSkyHub(THttpRequestMethod metodo) const
{
    // Starts from the engine's Shopee preset for the method, then raises the time-out to 30 s and
    // adds the account's email, API key and manager key.
    http::TRequisicao req = motor_.ConfigConexaoHttpShopee(metodo);
    const engine::TConfigServicos& s = motor_.servicos();
    req.tempoRespostaMs = 30000;
    req.cabecalhos.emplace_back("X-User-Email", s.skyhubEmail);
    req.cabecalhos.emplace_back("x-Api-Key", s.skyhubApiKey);
    req.cabecalhos.emplace_back("x-accountmanager-key", s.skyhubChaveGerente);
    return req;
}

engine::THttpResp TSkyHub::HttpRequestSkyHub(THttpRequestMethod metodo, const std::string& uri, std::string& streamReq)
{
    http::TRequisicao req = ConfigConexaoHttpSkyHub(metodo);
    req.url = uri;
    // Only status 400 is passed as the one whose body is returned rather than raised; streamReq
    // carries the request body, and the order queue reads the reply's body back from it.
    return motor_.HttpRequestMarketplace(engine::TParteHttp::SkyHub, metodo, std::move(req), streamReq,
                                         [](long status) { return status == 400; });
}

// ---- traits ------------------------------------------------------------------

const orders::TTracosMarketplace& TSkyHub::TracosMarketplace()
{
    // SkyHub's statuses and label states have no texts here, and only the
    // support account's clearing of labels is offered.
    static const orders::TTracosMarketplace tracos = [] {
        // Built once, on the first call, by a function-local static (whose initialization C++
        // guarantees runs once), and shared by every caller.
        orders::TTracosMarketplace t;
        t.nome = "SkyHub";
        t.selecionar({"Enviar Dados NFe", "Gerar Rastreio", "Atualizar Rastreio", "Salvar Etiquetas"},
                     {{"CANCELLED", "COMPLETED", "SHIPPED", "TO_CONFIRM_RECEIVE"}});
        t.operacoes = {"Limpar Etiqueta"};
        return t;
    }();
    return tracos;
}

}  // namespace nmp::marketplaces
