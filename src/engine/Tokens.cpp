// Tokens of the maker's services: the maker's API token of the profile, the
// common exchange of it for a marketplace token (each marketplace's adapter
// keeps what it gets), and the program-level token of the set-up services.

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

const db::Timestamp kExpiracaoRenovar = db::Timestamp::parse("2000-01-01 00:00:00");

}  // namespace

bool expirado(const TDataHora& quando) { return !quando || db::Timestamp::now() > *quando; }

std::string exigirJson(const Json& j, const char* chave)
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

namespace {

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
        resposta = Cliente(TParteHttp::Api).enviar(req).corpo;
    } catch (const std::exception& e) {
        if (registrar) {
            AddLogAmbos(prefixo + ":" + e.what());
            AddLogAmbos(mascararSegredos(resposta));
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
            AddLogAmbos(prefixo + ":" + falha);
            AddLogAmbos(mascararSegredos(resposta));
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
        token = exigirJson(j, "access_token");
        if (expira) *expira = db::Timestamp::now().addSeconds(std::stoll(exigirJson(j, "expires_in")));
    } catch (const std::exception& e) {
        token.clear();
        return prefixo + ":\r\r" + e.what();
    }
    return {};
}

std::string TIntegracao::GerarTokenNorvikSistemas()
{
    AddLogAmbos("GerarTokenNorvikSistemas");
    return requisicaoTokenNorvik(perfil_.TokenAcesso, perfil_.SenhaAcesso, perfil_.DocumentoAcesso, accessTokenNorvik_,
                                 &expiresAccessTokenNorvik_, kErroToken, true);
}

std::string TIntegracao::GerarTokenNorvikSistemasIntegracao(std::string& pToken)
{
    return requisicaoTokenNorvik(servicos_.clienteProgramaId, servicos_.clienteProgramaSegredo, "*", pToken, nullptr,
                                 kErroTokenIntegracao, false);
}

bool TIntegracao::TokenNorvikVencido() const { return accessTokenNorvik_.empty() || expirado(expiresAccessTokenNorvik_); }

void TIntegracao::EsquecerTokenNorvik()
{
    accessTokenNorvik_.clear();
    expiresAccessTokenNorvik_ = kExpiracaoRenovar;
}

std::string TIntegracao::TokenMarketplace(const TPedidoToken& pedido)
{
    const bool ml = pedido.estiloML;
    std::string resposta;
    try {
        if (!pedido.registroAntes.empty()) AddLogFile(pedido.registroAntes);
        if (!ml || TokenNorvikVencido()) {
            std::string erro = GerarTokenNorvikSistemas();
            if (!erro.empty()) return erro;
            if (pedido.aposTokenNorvik) pedido.aposTokenNorvik();
        }
        if (!ml) AddLogAmbos("GetAccessToken");

        http::TRequisicao req;
        req.url = getURLParamsAPI("sistema/accesstoken?access_token=" + http::codificarUrl(accessTokenNorvik_) +
                                  "&versao=" + versaoPrograma() + "&sistema=NorvikMP");
        if (ml) {
            req.cabecalhos = {{"Accept", "application/json"}, {"ContentType", "application/x-www-form-urlencoded"}};
            resposta = Cliente(TParteHttp::Api).enviar(req).corpo;
        } else {
            req.tempoRespostaMs = 5000;
            req.cabecalhos = {{"Accept", "text/html,application/json"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
            try {
                resposta = Cliente(TParteHttp::Api).enviar(req).corpo;
            } catch (const http::ErroTransporte&) {
                resposta.clear();
            }
        }
    } catch (const std::exception& e) {
        AddLogAmbos(std::string("Falha ao gerar token de acesso.") + e.what());
        return std::string("Falha ao gerar token de acesso.\n\r") + e.what();
    }

    if (resposta.empty()) {
        if (!ml) AddLogAmbos("Falha ao conectar com o servidor.");
        return "Falha ao conectar com o servidor.";
    }
    Json j = Json::parse(resposta, nullptr, false);
    // A reply that is not JSON holds no token: a failure, never a success.
    if (j.is_discarded() || !j.is_object()) {
        AddLogAmbos("Falha ao gerar token de acesso: a resposta não é um JSON válido.");
        AddLogAmbos(mascararSegredos(resposta.substr(0, 500)));
        return "Falha ao gerar token de acesso.\n\ra resposta do servidor não é um JSON válido.";
    }
    try {
        if (exigirJson(j, "success") != "true") return exigirJson(j, "message");
        if (pedido.ler) pedido.ler(j);
    } catch (const std::exception& e) {
        AddLogAmbos(std::string("Falha ao gerar token de acesso.") + e.what());
        if (ml) {
            AddLogAmbos(mascararSegredos(resposta));
            return std::string("Falha ao gerar token de acesso.\n\r") + e.what();
        }
        return std::string("Falha ao gerar token de acesso. \n\r") + e.what();
    }
    return {};
}

std::string TIntegracao::TokenValido(const TTokenMarketplace& t, const std::string& nome, bool sempreLancar,
                                     const std::function<std::string()>& gerar) const
{
    if (t.Valor.empty() || expirado(expiresAccessTokenNorvik_) || expirado(t.Expira))
        return TokenOuFalha(nome, gerar(), sempreLancar, t.Valor);
    return t.Valor;
}

std::string TIntegracao::TokenOuFalha(const std::string& nome, const std::string& erro, bool sempreLancar,
                                      const std::string& token) const
{
    if (erro.empty()) return token;
    if (!sempreLancar) AddLogAmbos(nome + " erro:" + erro);
    if (sempreLancar || !thread_) throw std::runtime_error("Perfil " + std::to_string(perfil_.Id) + ": " + erro);
    return {};
}

std::string TIntegracao::postServicoIntegracao(const std::string& caminho, const std::string& token,
                                               const std::vector<std::pair<std::string, std::string>>& campos)
{
    auto req = postFormulario(servicos_.urlApi + caminho);
    req.cabecalhos.emplace_back("Authorization", "Bearer " + token);
    req.corpo = http::formulario(campos);
    return Cliente(TParteHttp::Api).enviar(req).corpo;
}

std::string TIntegracao::NovoTokenPerfil(const std::string& pIntegrador, const std::string& pDocumento,
                                         const std::string& pEmail)
{
    std::string token;
    std::string erro = GerarTokenNorvikSistemasIntegracao(token);
    if (!erro.empty()) return erro;
    std::string pid;
    ValidarTecNorvikADM(pid);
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
    std::string md5 = QCryptographicHash::hash(QByteArray::fromStdString(perfil_.TokenAcesso), QCryptographicHash::Md5)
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

bool TIntegracao::ValidarTecNorvikADM(std::string& pID)
{
    http::TClienteHttp cliente(servicos_.caArquivo);
    http::TRequisicao req;
    req.metodo = "POST";
    req.url = servicos_.urlServicos + "login/validatec";
    req.tempoConexaoMs = 5000;
    req.tempoRespostaMs = 5000;
    req.cabecalhos = {{"Content-Type", "application/x-www-form-urlencoded"}};
    req.corpo = http::formulario({{"usuario", "NORVIK"}, {"senha", servicos_.senhaServico}});
    std::string resposta = cliente.enviar(req).corpo;
    auto j = Json::parse(resposta, nullptr, false);
    if (j.is_object() && j.value("success", false) == true) {
        const auto& pid = j["pid"];
        pID = pid.is_string() ? pid.get<std::string>() : pid.dump();
        return true;
    }
    return false;
}

}  // namespace nmp::engine
