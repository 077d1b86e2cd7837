// Tokens of the maker's services: the maker's API token of the profile, the
// common exchange of it for a marketplace token (each marketplace's adapter
// keeps what it gets), and the program-level token of the set-up services.

#include "engine/Integracao.h"
#include "database/ErrosOperador.h"
#include "engine/http/ClienteHttp.h"
#include "platform/Json.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <charconv>
#include <regex>

namespace nmp::engine {


namespace {

// Failure prefix for the profile's own token; kErroTokenIntegracao below is the one for the
// program-level token.
constexpr const char* kErroToken = "Erro ao gerar o Token da Norvik Sistemas";
// Between a failure's sentence and the server's reason: a blank line.
constexpr const char* kQuebraMotivo = "\n\n";
constexpr const char* kErroTokenIntegracao = "Erro ao gerar o Token da Norvik Sistemas - Integração";

// A moment that lies before the present, so expirado reports it as expired and the next check
// renews the token.
const db::Timestamp kExpiracaoRenovar = db::Timestamp::parse("2000-01-01 00:00:00");

}  // namespace

// An empty date counts as expired, so a token whose lifetime was never read is always renewed.
bool expirado(const TDataHora& quando) { return !quando || db::Timestamp::now() > *quando; }

namespace {

// A reply that lacks what it must carry: "chave "<key>" <what is wrong> na resposta".
[[noreturn]] void falhaChave(const char* chave, const char* problema)
{
    // Every reply-shape failure raises runtime_error with this text; the callers below turn it
    // into a TFalha.
    throw std::runtime_error(std::string("chave \"") + chave + "\" " + problema + " na resposta");
}

// A key the reply must carry; absent and null fail it alike.
const Json& exigirChave(const Json& j, const char* chave)
{
    // A reply that is not an object fails here as "ausente", the same as a missing key.
    if (!j.is_object() || !j.contains(chave)) falhaChave(chave, "ausente");
    const Json& v = j.at(chave);
    if (v.is_null()) falhaChave(chave, "nula");
    return v;
}

}  // namespace

// Accepts only a non-empty JSON string: a number, a boolean or "" fails with its own wording.
std::string exigirTexto(const Json& j, const char* chave)
{
    const Json& v = exigirChave(j, chave);
    if (!v.is_string()) falhaChave(chave, "com tipo inválido");
    std::string texto = v.get<std::string>();
    if (texto.empty()) falhaChave(chave, "vazia");
    return texto;
}

std::int64_t exigirInteiro(const Json& j, const char* chave)
{
    const Json& v = exigirChave(j, chave);
    // Accepts a JSON integer that fits in int64. An unsigned value above INT64_MAX is refused
    // rather than wrapped, and a floating value is refused as well.
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return v.get<std::int64_t>();
    if (v.is_string()) {
        const std::string& t = v.get_ref<const std::string&>();
        std::int64_t n = 0;
        // A string must be an integer from end to end: "3600" gives 3600, while "3600s" stops
        // early and fails, and "" fails too.
        auto [fim, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        if (ec == std::errc() && fim == t.data() + t.size() && !t.empty()) return n;
    }
    falhaChave(chave, "com tipo inválido");
}

bool sucessoJson(const Json& j)
{
    // Accepts a boolean or a string, and counts as success only when textoJson renders it as
    // "true".
    const Json& v = exigirChave(j, "success");
    if (!v.is_boolean() && !v.is_string()) falhaChave("success", "com tipo inválido");
    return textoJson(v) == "true";
}

db::Timestamp utcParaLocal(const std::string& texto)
{
    // Replacing the first space with 'T' lets a "date time" text parse as ISO. The value is then
    // read as UTC and converted to the machine's local time.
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

// Sets up a POST that expects JSON and carries a URL-encoded form body; callers add the body and
// any further headers.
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

// The program version given at build time, sent with the marketplace-token request.
std::string versaoPrograma() { return NORVIKMP_VERSION; }

// Used before replies go to the log. A JSON value whose key contains token, secret, senha,
// password or pid becomes "***", so "access_token": "abc" turns into "access_token": "***". Form
// fields such as client_secret=xyz&a=1 become client_secret=***&a=1.
std::string mascararSegredos(const std::string& texto)
{
    static const std::regex chaves(
        R"re(("[A-Za-z_]*(token|secret|senha|password|pid)[A-Za-z_]*"\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\s]+))re",
        std::regex::icase);
    std::string s = std::regex_replace(texto, chaves, "$1\"***\"");
    static const std::regex campos(R"re(((access_token|client_secret|senha|token|pid)=)[^&\s]*)re", std::regex::icase);
    return std::regex_replace(s, campos, "$1***");
}

TResultado<TIntegracao::TTokenNorvik> TIntegracao::requisicaoTokenNorvik(const std::string& clientId,
                                                                          const std::string& segredo,
                                                                          const std::string& documento,
                                                                          const std::string& prefixo, bool registrar)
{
    // A client-credentials token request. registrar chooses whether failures and the masked reply
    // are logged.
    auto req = postFormulario(servicos_.urlApi + "/v2/index.php/auth/token");
    req.corpo = http::formulario({{"grant_type", "client_credentials"},
                                  {"client_id", clientId},
                                  {"client_secret", segredo},
                                  {"client_document", documento}});
    // The reason goes below the sentence on a line of its own; a message
    // box shows "\n", not the "\r" of other systems.
    const std::string abaixo = std::string(":") + kQuebraMotivo;
    std::string resposta;
    long status = 0;
    try {
        const http::TResposta r = Cliente(TParteHttp::Api).enviar(req);
        resposta = r.corpo;
        status = r.status;
    } catch (const std::exception& e) {
        if (registrar) {
            AddLogAmbos(prefixo + ":" + e.what());
            AddLogAmbos(mascararSegredos(resposta));
        }
        // A transport failure is reported under the prefix, with the reason on its own line after
        // a colon.
        return TFalha{prefixo + abaixo + e.what()};
    }
    if (resposta.empty())
        return TFalha{prefixo + abaixo + "o serviço respondeu " + std::to_string(status) + " sem conteúdo."};
    Json j = Json::parse(resposta, nullptr, false);
    if (j.is_discarded() || !j.is_object()) {
        std::string falha = "a resposta não é um JSON válido";
        if (registrar) {
            AddLogAmbos(prefixo + ":" + falha);
            AddLogAmbos(mascararSegredos(resposta));
        }
        return TFalha{prefixo + abaixo + falha};
    }
    const auto motivo = [&](const Json& v) {
        const std::string t = textoJson(v);
        return t.empty() ? "o serviço respondeu " + std::to_string(status) + " sem descrição do erro." : t;
    };
    // The server's own error keys are checked before any token key, so an error reply is never
    // read as a token. The reason follows the prefix after a blank line, without a colon.
    if (j.contains("error")) return TFalha{prefixo + kQuebraMotivo + motivo(j.value("error_description", Json()))};
    if (j.contains("message")) return TFalha{prefixo + kQuebraMotivo + motivo(j["message"])};
    try {
        // Both keys or neither: a token without its lifetime is no token.
        TTokenNorvik t;
        t.valor = exigirTexto(j, "access_token");
        // The lifetime is counted from the local clock when the reply is read. For example,
        // expires_in 3600 makes the token expire one hour after now.
        t.expira = db::Timestamp::now().addSeconds(exigirInteiro(j, "expires_in"));
        return t;
    } catch (const std::exception& e) {
        if (registrar) {
            AddLogAmbos(prefixo + ":" + e.what());
            AddLogAmbos(mascararSegredos(resposta));
        }
        return TFalha{prefixo + abaixo + e.what()};
    }
}

TResultado<void> TIntegracao::GerarTokenNorvikSistemas()
{
    AddLogAmbos("GerarTokenNorvikSistemas");
    auto r = requisicaoTokenNorvik(perfil_.TokenAcesso, perfil_.SenhaAcesso, perfil_.DocumentoAcesso, kErroToken, true);
    if (!r) {
        // Clearing the token makes TokenNorvikVencido true, so the next marketplace request asks
        // for a new one.
        accessTokenNorvik_.clear();
        return r.falha();
    }
    accessTokenNorvik_ = r.valor().valor;
    expiresAccessTokenNorvik_ = r.valor().expira;
    return {};
}

TResultado<std::string> TIntegracao::GerarTokenNorvikSistemasIntegracao()
{
    // Uses the program's own credentials with "*" as the document and never logs. Each caller
    // below asks for a fresh token.
    auto r = requisicaoTokenNorvik(servicos_.clienteProgramaId, servicos_.clienteProgramaSegredo, "*",
                                   kErroTokenIntegracao, false);
    if (!r) return r.falha();
    return r.valor().valor;
}

bool TIntegracao::TokenNorvikVencido() const { return accessTokenNorvik_.empty() || expirado(expiresAccessTokenNorvik_); }

void TIntegracao::EsquecerTokenNorvik()
{
    accessTokenNorvik_.clear();
    expiresAccessTokenNorvik_ = kExpiracaoRenovar;
}

TResultado<void> TIntegracao::TokenMarketplace(const TPedidoToken& pedido)
{
    const bool ml = pedido.estiloML;
    std::string resposta;
    try {
        if (!pedido.registroAntes.empty()) AddLogFile(pedido.registroAntes);
        // In one mode the profile's token is renewed before every request. In the estiloML mode it
        // is renewed only when it is empty or expired. aposTokenNorvik runs only after a renewal.
        if (!ml || TokenNorvikVencido()) {
            if (auto r = GerarTokenNorvikSistemas(); !r) return r;
            if (pedido.aposTokenNorvik) pedido.aposTokenNorvik();
        }
        if (!ml) AddLogAmbos("GetAccessToken");

        http::TRequisicao req;
        // The profile's token travels URL-encoded in the query, together with the program version.
        req.url = getURLParamsAPI("sistema/accesstoken?access_token=" + http::codificarUrl(accessTokenNorvik_) +
                                  "&versao=" + versaoPrograma() + "&sistema=NorvikMP");
        if (ml) {
            req.cabecalhos = {{"Accept", "application/json"}, {"ContentType", "application/x-www-form-urlencoded"}};
            resposta = Cliente(TParteHttp::Api).enviar(req).corpo;
        } else {
            // This mode waits at most five seconds for the reply. A transport error becomes an
            // empty reply, so the operator sees the connection message below.
            req.tempoRespostaMs = 5000;
            req.cabecalhos = {{"Accept", "text/html,application/json"}, {"User-Agent", "Mozilla/3.0 (compatible; Indy Library)"}};
            try {
                resposta = Cliente(TParteHttp::Api).enviar(req).corpo;
            } catch (const http::ErroTransporte& e) {
                // Told as an empty reply, as the operators know it; the
                // cause is kept for support.
                AddLogAmbos(db::linhaDeLog(db::descreverErro(e)));
                resposta.clear();
            }
        }
    } catch (const std::exception& e) {
        AddLogAmbos(std::string("Falha ao gerar token de acesso.") + e.what());
        return TFalha{std::string("Falha ao gerar token de acesso.\n") + e.what()};
    }

    if (resposta.empty()) {
        if (!ml) AddLogAmbos("Falha ao conectar com o servidor.");
        return TFalha{"Falha ao conectar com o servidor."};
    }
    Json j = Json::parse(resposta, nullptr, false);
    // A reply that is not JSON holds no token: a failure, never a success.
    if (j.is_discarded() || !j.is_object()) {
        AddLogAmbos("Falha ao gerar token de acesso: a resposta não é um JSON válido.");
        // Only the first 500 characters are logged, masked.
        AddLogAmbos(mascararSegredos(resposta.substr(0, 500)));
        return TFalha{"Falha ao gerar token de acesso.\na resposta do servidor não é um JSON válido."};
    }
    try {
        // The refusal's own words; a refusal without them fails all the same.
        if (!sucessoJson(j)) return TFalha{exigirTexto(j, "message")};
        if (pedido.ler) pedido.ler(j);
    } catch (const std::exception& e) {
        AddLogAmbos(std::string("Falha ao gerar token de acesso.") + e.what());
        if (ml) {
            AddLogAmbos(mascararSegredos(resposta));
            return TFalha{std::string("Falha ao gerar token de acesso.\n") + e.what()};
        }
        return TFalha{std::string("Falha ao gerar token de acesso.\n") + e.what()};
    }
    return {};
}

std::string TIntegracao::TokenValido(const TTokenMarketplace& t, const std::string& nome, bool sempreLancar,
                                     const std::function<TResultado<void>()>& gerar) const
{
    // Renews when the marketplace token is empty, when the profile's token has expired, or when
    // the marketplace token has expired. Because t is a reference, the value returned is t.Valor
    // as it stands after gerar has run.
    if (t.Valor.empty() || expirado(expiresAccessTokenNorvik_) || expirado(t.Expira))
        return TokenOuFalha(nome, gerar(), sempreLancar, t.Valor);
    return t.Valor;
}

std::string TIntegracao::TokenOuFalha(const std::string& nome, const TResultado<void>& r, bool sempreLancar,
                                      const std::string& token) const
{
    if (r) return token;
    if (!sempreLancar) AddLogAmbos(nome + " erro:" + r.falha().texto);
    // When sempreLancar is unset and a worker thread exists, the failure is only logged and an
    // empty token is returned. Otherwise it throws ErroToken naming the profile's id.
    if (sempreLancar || !thread_) throw ErroToken("Perfil " + std::to_string(perfil_.Id) + ": " + r.falha().texto);
    return {};
}

std::string TIntegracao::postServicoIntegracao(const std::string& caminho, const std::string& token,
                                               const std::vector<std::pair<std::string, std::string>>& campos)
{
    // Posts a form to the API host with the program token as a Bearer header and returns the raw
    // body; transport errors reach the caller.
    auto req = postFormulario(servicos_.urlApi + caminho);
    req.cabecalhos.emplace_back("Authorization", "Bearer " + token);
    req.corpo = http::formulario(campos);
    return Cliente(TParteHttp::Api).enviar(req).corpo;
}

std::string TIntegracao::NovoTokenPerfil(const std::string& pIntegrador, const std::string& pDocumento,
                                         const std::string& pEmail)
{
    const auto programa = GerarTokenNorvikSistemasIntegracao();
    // On a token failure the caller receives the failure's text in place of the service's reply.
    if (!programa) return programa.falha().texto;
    const std::string& token = programa.valor();
    std::string pid;
    // The validation's result is not checked: pid stays empty when validation fails and is sent
    // that way.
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
        // A transport error is logged and answered with empty text.
        return {};
    }
}

std::string TIntegracao::CNPJIntegradorEmpresa()
{
    const auto programa = GerarTokenNorvikSistemasIntegracao();
    if (!programa) return programa.falha().texto;
    const std::string& token = programa.valor();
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
    const auto programa = GerarTokenNorvikSistemasIntegracao();
    if (!programa) return programa.falha().texto;
    const std::string& token = programa.valor();
    AddLogFile("Gerando Convite");
    // The invitation carries the uppercase hex MD5 of the profile's access token, 32 characters,
    // and never the token itself.
    std::string md5 = QCryptographicHash::hash(QByteArray::fromStdString(perfil_.TokenAcesso), QCryptographicHash::Md5)
                          .toHex()
                          .toUpper()
                          .toStdString();
    try {
        return postServicoIntegracao("/v2/index.php/integracao/convite", token, {{"token", md5}});
    } catch (const http::ErroTransporte& e) {
        std::string texto = std::string("Erro ao enviar o email de convite:") + e.what();
        AddLogFile(texto);
        // Unlike the two calls above, a transport error here returns the logged text itself.
        return texto;
    }
}

bool TIntegracao::ValidarTecNorvikADM(std::string& pID)
{
    // Uses its own client with the configured CA file and five-second connect and reply limits,
    // posting a fixed user and the service password.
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
        // A pid that is not a string is kept as its JSON text, so the number 42 becomes "42".
        pID = pid.is_string() ? pid.get<std::string>() : pid.dump();
        return true;
    }
    return false;
}

}  // namespace nmp::engine
