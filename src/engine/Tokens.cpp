// Access tokens: the maker's API token of the profile, the marketplace token
// handed out in exchange for it, the program-level token of the set-up
// services and the SkyHub gateway session.

#include "engine/Integracao.h"
#include "engine/http/ClienteHttp.h"
#include "platform/Json.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <regex>

namespace nmp::engine {


namespace {

constexpr const char* kErroToken = "Erro ao gerar o Token da Norvik Sistemas";
constexpr const char* kErroTokenIntegracao = "Erro ao gerar o Token da Norvik Sistemas - Integração";

bool expirado(const TDataHora& quando) { return !quando || db::Timestamp::now() > *quando; }

// The value of a key that must be there; its absence is a failure of the reply.
std::string exigir(const Json& j, const char* chave)
{
    if (!j.is_object() || !j.contains(chave)) throw std::runtime_error(std::string("chave \"") + chave + "\" ausente na resposta");
    return textoJson(j.at(chave));
}

db::Timestamp utcParaLocal(const std::string& texto)
{
    std::string iso = texto;
    auto esp = iso.find(' ');
    if (esp != std::string::npos) iso[esp] = 'T';
    QDateTime utc = QDateTime::fromString(QString::fromStdString(iso), Qt::ISODate);
    if (!utc.isValid()) throw std::runtime_error("data de expiração inválida: " + texto);
    utc.setTimeSpec(Qt::UTC);
    QDateTime local = utc.toLocalTime();
    return db::Timestamp::parse(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
}

http::TRequisicao postFormulario(const std::string& url)
{
    http::TRequisicao req;
    req.metodo = "POST";
    req.url = url;
    req.cabecalhos = {{"Accept", "application/json"},
                      {"ContentType", "application/x-www-form-urlencoded"},
                      {"Content-Type", "application/x-www-form-urlencoded"}};
    return req;
}

}  // namespace

std::string versaoPrograma() { return NORVIKMP_VERSION; }

std::string mascararSegredos(const std::string& texto)
{
    static const std::regex chaves(
        R"re(("[A-Za-z_]*(token|secret|senha|password|pid)[A-Za-z_]*"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\s]+))re",
        std::regex::icase);
    std::string s = std::regex_replace(texto, chaves, "$1\"***\"");
    static const std::regex campos(R"re(((access_token|client_secret|senha|token|pid)=)[^&\s]*)re", std::regex::icase);
    return std::regex_replace(s, campos, "$1***");
}

void TIntegracao::logAmbos(const std::string& texto) const
{
    AddLogThread(texto);
    AddLogFile(texto);
}

std::string TIntegracao::requisicaoTokenNorvik(const std::string& clientId, const std::string& segredo,
                                               const std::string& documento, std::string& token, TDataHora* expira,
                                               const std::string& prefixo, bool registrar)
{
    auto req = postFormulario(servicos_.urlApi + "/v2/index.php/auth/token");
    req.corpo = http::formulario({{"grant_type", "client_credentials"},
                                  {"client_id", clientId},
                                  {"client_secret", segredo},
                                  {"client_document", documento}});
    std::string resposta;
    try {
        resposta = cliente(clienteApi_).enviar(req).corpo;
    } catch (const std::exception& e) {
        if (registrar) {
            logAmbos(prefixo + ":" + e.what());
            logAmbos(mascararSegredos(resposta));
        }
        token.clear();
        return prefixo + ":\r\r" + e.what();
    }
    if (resposta.empty()) {
        token.clear();
        return prefixo + ":\r\r";
    }
    Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        token.clear();
        std::string falha = "a resposta não é um JSON válido";
        if (registrar) {
            logAmbos(prefixo + ":" + falha);
            logAmbos(mascararSegredos(resposta));
        }
        return prefixo + ":\r\r" + falha;
    }
    if (j.contains("error")) {
        token.clear();
        return prefixo + "\r\r" + textoJson(j.value("error_description", Json()));
    }
    if (j.contains("message")) {
        token.clear();
        return prefixo + "\r\r" + textoJson(j["message"]);
    }
    try {
        token = exigir(j, "access_token");
        if (expira) *expira = db::Timestamp::now().addSeconds(std::stoll(exigir(j, "expires_in")));
    } catch (const std::exception& e) {
        token.clear();
        return prefixo + ":\r\r" + e.what();
    }
    return {};
}

std::string TIntegracao::GerarTokenNorvikSistemas()
{
    logAmbos("GerarTokenNorvikSistemas");
    return requisicaoTokenNorvik(FTokenAcesso, FSenhaAcesso, FDocumentoAcesso, FAccessTokenNorvik,
                                 &FExpiresAccessTokenNorvik, kErroToken, true);
}

std::string TIntegracao::GerarTokenNorvikSistemasIntegracao(std::string& pToken)
{
    return requisicaoTokenNorvik(servicos_.clienteProgramaId, servicos_.clienteProgramaSegredo, "*", pToken, nullptr,
                                 kErroTokenIntegracao, false);
}

std::string TIntegracao::tokenMarketplace(TCodigoIntegrador integrador)
{
    const bool ml = integrador == kMercadoLivre;
    std::string resposta;
    try {
        if (integrador == kShein) AddLogFile("Gerar Token Shein");
        if (integrador == kShopee || integrador == kTikTok) AddLogFile("GerarTokenNorvik - Executar");
        if (!ml || FAccessTokenNorvik.empty() || expirado(FExpiresAccessTokenNorvik)) {
            std::string erro = GerarTokenNorvikSistemas();
            if (!erro.empty()) return erro;
            if (ml) AddVariaveisML();
        }
        if (!ml) logAmbos("GetAccessToken");

        http::TRequisicao req;
        req.url = getURLParamsAPI("sistema/accesstoken?access_token=" + http::codificarUrl(FAccessTokenNorvik) +
                                  "&versao=" + versaoPrograma() + "&sistema=NorvikMP");
        if (ml) {
            req.cabecalhos = {{"Accept", "application/json"}, {"ContentType", "application/x-www-form-urlencoded"}};
            resposta = cliente(clienteApi_).enviar(req).corpo;
        } else {
            req.tempoRespostaMs = 5000;
            req.cabecalhos = {{"Accept", "text/html,application/json"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
            try {
                resposta = cliente(clienteApi_).enviar(req).corpo;
            } catch (const http::ErroTransporte&) {
                resposta.clear();
            }
        }
    } catch (const std::exception& e) {
        logAmbos(std::string("Falha ao gerar token de acesso.") + e.what());
        return std::string("Falha ao gerar token de acesso.\n\r") + e.what();
    }

    if (resposta.empty()) {
        if (!ml) logAmbos("Falha ao conectar com o servidor.");
        return "Falha ao conectar com o servidor.";
    }
    Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded()) return {};
    try {
        if (exigir(j, "success") != "true") return exigir(j, "message");
        switch (integrador) {
            case kShopee:
                FAccessToken = exigir(j, "access_token");
                FExpiresTokenShopee = utcParaLocal(exigir(j, "expires"));
                break;
            case kTikTok:
                FAccessToken = exigir(j, "access_token");
                FExpiresTokenShopee = db::Timestamp::now().addSeconds(5 * 60);
                break;
            case kMercadoLivre:
                FAccessToken = exigir(j, "access_token");
                FExpiresTokenML = db::Timestamp::now().addSeconds(5 * 60);
                break;
            default:
                FAccessToken = FAccessTokenNorvik;
                break;
        }
    } catch (const std::exception& e) {
        logAmbos(std::string("Falha ao gerar token de acesso.") + e.what());
        if (ml) {
            logAmbos(mascararSegredos(resposta));
            return std::string("Falha ao gerar token de acesso.\n\r") + e.what();
        }
        return std::string("Falha ao gerar token de acesso. \n\r") + e.what();
    }
    return {};
}

std::string TIntegracao::GerarTokenShopee() { return tokenMarketplace(kShopee); }
std::string TIntegracao::GerarTokenShein() { return tokenMarketplace(kShein); }
std::string TIntegracao::GerarTokenTiktok() { return tokenMarketplace(kTikTok); }
std::string TIntegracao::GerarTokenML() { return tokenMarketplace(kMercadoLivre); }

std::string TIntegracao::renovarOuFalhar(const std::string& nome, const std::string& erro, bool sempreLancar)
{
    if (erro.empty()) return FAccessToken;
    if (!sempreLancar) logAmbos(nome + " erro:" + erro);
    if (sempreLancar || !FThread) throw std::runtime_error("Perfil " + std::to_string(FPerfilIntegracao) + ": " + erro);
    return {};
}

std::string TIntegracao::getTokenShopee()
{
    if (FAccessToken.empty() || expirado(FExpiresAccessTokenNorvik) || expirado(FExpiresTokenShopee))
        return renovarOuFalhar("getTokenShopee", GerarTokenShopee(), false);
    return FAccessToken;
}

std::string TIntegracao::getTokenTiktok()
{
    if (FAccessToken.empty() || expirado(FExpiresAccessTokenNorvik) || expirado(FExpiresTokenShopee))
        return renovarOuFalhar("getTokenTiktok", GerarTokenTiktok(), false);
    return FAccessToken;
}

std::string TIntegracao::getTokenShein()
{
    if (FAccessToken.empty() || expirado(FExpiresAccessTokenNorvik)) {
        std::string erro = GerarTokenShein();
        AddLogFile("getTokenShein:" + erro);
        return renovarOuFalhar("getTokenShein", erro, false);
    }
    return FAccessToken;
}

std::string TIntegracao::getTokenML()
{
    if (FAccessToken.empty() || expirado(FExpiresAccessTokenNorvik) || expirado(FExpiresTokenML))
        return renovarOuFalhar("getTokenML", GerarTokenML(), true);
    return FAccessToken;
}

std::string TIntegracao::GerarTokenSkyHub()
{
    std::string resposta = GatewayLoginSkyHub(servicos_.skyhubChaveGerente, servicos_.skyhubUsuario, servicos_.skyhubSenha);
    if (resposta.empty()) return "Falha ao conectar com o servidor.";
    Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded()) return "Falha ao conectar com o servidor.";
    try {
        if (exigir(j, "success") != "true") return exigir(j, "message");
        FAccessToken = exigir(j, "token");
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

std::string TIntegracao::getTokenSkyHub()
{
    if (FAccessToken.empty()) GerarTokenSkyHub();
    return FAccessToken;
}

std::string TIntegracao::AltSenhaSkyHub(const std::string& novaSenha, const std::string&)
{
    return GatewayAlterarSenhaSkyHub(novaSenha);
}

void TIntegracao::AddVariaveisML()
{
    http::TRequisicao req;
    req.url = servicos_.urlApi + "/v1/index.php/mercadolivre/variaveis?access_token=" + http::codificarUrl(FAccessTokenNorvik);
    req.cabecalhos = {{"Accept", "application/json"}};
    Json j = Json::parse(cliente(clienteApi_).enviar(req).corpo, nullptr, false);
    FSellerIdMercadoLivre = (!j.is_discarded() && j.is_object() && j.contains("seller_id")) ? textoJson(j["seller_id"]) : "";
}

std::string TIntegracao::postServicoIntegracao(const std::string& caminho, const std::string& token,
                                               const std::vector<std::pair<std::string, std::string>>& campos)
{
    auto req = postFormulario(servicos_.urlApi + caminho);
    req.cabecalhos.emplace_back("Authorization", "Bearer " + token);
    req.corpo = http::formulario(campos);
    return cliente(clienteApi_).enviar(req).corpo;
}

std::string TIntegracao::NovoTokenPerfil(const std::string& pIntegrador, const std::string& pDocumento,
                                         const std::string& pEmail)
{
    std::string token;
    std::string erro = GerarTokenNorvikSistemasIntegracao(token);
    if (!erro.empty()) return erro;
    std::string pid;
    dm_->ValidarTecNorvikADM(pid);
    AddLogFile("Gerar Token NorvikADM");
    try {
        return postServicoIntegracao("/v2/index.php/integracao/gerar_token", token,
                                     {{"empresa", dm_->BuscaCodEmpresa()},
                                      {"template", pIntegrador},
                                      {"documento", pDocumento},
                                      {"email", pEmail},
                                      {"pid", pid}});
    } catch (const http::ErroTransporte& e) {
        AddLogFile(std::string("Erro ao buscar gerar token no NorvikADM:") + e.what());
        return {};
    }
}

std::string TIntegracao::CNPJIntegradorEmpresa()
{
    std::string token;
    std::string erro = GerarTokenNorvikSistemasIntegracao(token);
    if (!erro.empty()) return erro;
    AddLogFile("Buscando Integradores e Cnpjs Autorizados");
    try {
        return postServicoIntegracao("/v2/index.php/integracao/lista_cnpj_integrador", token,
                                     {{"empresa", dm_->BuscaCodEmpresa()}});
    } catch (const http::ErroTransporte& e) {
        AddLogFile(std::string("Erro ao buscar integradores autorizados:") + e.what());
        return {};
    }
}

std::string TIntegracao::EmailAutorizacao()
{
    std::string token;
    std::string erro = GerarTokenNorvikSistemasIntegracao(token);
    if (!erro.empty()) return erro;
    AddLogFile("Gerando Convite");
    std::string md5 = QCryptographicHash::hash(QByteArray::fromStdString(FTokenAcesso), QCryptographicHash::Md5)
                          .toHex()
                          .toUpper()
                          .toStdString();
    try {
        return postServicoIntegracao("/v2/index.php/integracao/convite", token, {{"token", md5}});
    } catch (const http::ErroTransporte& e) {
        std::string texto = std::string("Erro ao enviar o email de convite:") + e.what();
        AddLogFile(texto);
        return texto;
    }
}

}  // namespace nmp::engine
