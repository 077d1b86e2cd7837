// The services of the remote parties, as far as the program's tokens and
// sign-ins need them. Reply texts are Portuguese because the program shows
// them to the operators unchanged.

#include "Sandbox.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string>

namespace nmp::sandbox {

namespace {

// The one refusal for a maker token that is unknown, expired or of the wrong kind.
// marketplaceAccessToken sends it with status 200. mercadoLivreVariables, programAuth and
// gatewayRoute send it with 401.
const Json kInvalidToken = {{"success", false}, {"message", "Token de acesso inválido ou expirado."}};

// Draws n bytes from OpenSSL's RAND_bytes and maps each byte onto the alphabet by remainder. For
// example, byte 200 with the 36-character alphabet of client ids picks index 200 % 36 = 20, which
// is 'u'. It supplies client ids, secrets, seller ids and image names.
std::string randomText(std::size_t n, std::string_view alphabet)
{
    std::vector<unsigned char> b(n);
    RAND_bytes(b.data(), static_cast<int>(n));
    std::string s;
    for (auto c : b) s.push_back(alphabet[c % alphabet.size()]);
    return s;
}

// Returns the text after a "Bearer " prefix, matched without regard to case. Any other scheme, a
// missing header or a header that is exactly "Bearer " gives an empty string, which gatewayRoute
// reports as a token not sent.
std::string bearer(const HttpRequest& req)
{
    std::string h = req.header("Authorization");
    if (h.size() > 7 && iequals(h.substr(0, 7), "Bearer ")) return h.substr(7);
    return {};
}

// True only for a non-empty run of ASCII digits. A sign, a space or a decimal point makes it
// false.
bool isDigits(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Serves a digits-only id as a JSON integer, as the marketplaces send ids. The limit of 17 digits
// keeps std::stoll inside long long. For example, "123456789" becomes 123456789, while "12a" or ""
// stay text.
Json idValue(const std::string& s)
{
    if (isDigits(s) && s.size() < 18) return std::stoll(s);
    return s;
}

// When the method differs, replies 405 with the caller's own refusal body and returns false. Every
// caller returns at once on false, so nothing else is written to the reply.
bool requireMethod(Exchange& ex, const char* method, const Json& refusal)
{
    if (ex.req.method == method) return true;
    ex.json(405, refusal);
    return false;
}

// --- maker's API: tokens -------------------------------------------------

void authToken(Exchange& ex)
{
    // Errors take the OAuth form of "error" plus "error_description" rather than the
    // success/message shape of the other routes.
    auto oauthError = [&](int status, const char* error, const char* text) {
        ex.json(status, Json{{"error", error}, {"error_description", text}});
    };
    // The order of checks decides which error a caller sees: method, grant type, both credentials,
    // client_document, client lookup, document match and finally the block.
    if (ex.req.method != "POST") return oauthError(405, "invalid_request", "Use o método POST.");
    const auto& r = ex.req;
    if (r.formValue("grant_type") != "client_credentials")
        return oauthError(400, "unsupported_grant_type", "O tipo de concessão deve ser client_credentials.");
    std::string id = r.formValue("client_id"), secret = r.formValue("client_secret");
    if (id.empty() || secret.empty()) return oauthError(400, "invalid_request", "Informe client_id e client_secret.");
    // hasForm rather than formValue: the field must be sent but may be empty. An empty document
    // then passes only for clients whose document is "*" or empty.
    if (!r.hasForm("client_document")) return oauthError(400, "invalid_request", "Informe client_document.");
    auto& clients = ex.sb.state().clients;
    auto it = clients.find(id);
    // An unknown id and a wrong secret give the same 401, so a caller cannot tell which one
    // failed.
    if (it == clients.end() || it->second.secret != secret)
        return oauthError(401, "invalid_client", "Credenciais do cliente inválidas.");
    const Client& c = it->second;
    std::string doc = r.formValue("client_document");
    if (!c.document.empty() && c.document != "*" && c.document != doc)
        return oauthError(401, "invalid_client", "Documento não autorizado para este cliente.");
    // The block is checked only after credentials and document. A blocked client with a wrong
    // secret therefore still gets 401, not 403.
    if (c.blocked) return ex.json(403, Json{{"message", "Cliente bloqueado. Entre em contato com a Norvik Sistemas."}});
    auto life = ex.sb.config().makerTokenLife;
    // Program clients get a Program token, which only programAuth accepts. Profiles get a Maker
    // token, used by the gateway and by marketplace token requests.
    std::string token = ex.sb.issueToken(c.program ? TokenKind::Program : TokenKind::Maker, c.id, life);
    ex.json(200, Json{{"access_token", token}, {"expires_in", life.count()}, {"token_type", "Bearer"}});
}

// Resolves a maker token to its client. It fails when the token is unknown, of another kind or
// expired, or when its client has since been removed or blocked. On success it fills ex.token and
// ex.client, which point into the state and are valid only while the handler holds the lock.
const Client* makerClient(Exchange& ex, const std::string& tokenText)
{
    const Token* t = ex.sb.validToken(tokenText, {TokenKind::Maker});
    if (!t) return nullptr;
    auto& clients = ex.sb.state().clients;
    auto it = clients.find(t->clientId);
    if (it == clients.end() || it->second.blocked) return nullptr;
    ex.token = t;
    ex.client = &it->second;
    return ex.client;
}

void marketplaceAccessToken(Exchange& ex)
{
    if (!requireMethod(ex, "GET", Json{{"success", false}, {"message", "Método não permitido."}})) return;
    const Client* c = makerClient(ex, ex.req.queryValue("access_token"));
    // A bad token here is answered with status 200 and success false, not with 401.
    if (!c) return ex.json(200, kInvalidToken);
    if (ex.req.queryValue("versao").empty() || ex.req.queryValue("sistema").empty())
        return ex.json(200, Json{{"success", false}, {"message", "Informe os parâmetros versao e sistema."}});
    // Only integrators 2 to 5 have a marketplace token. SkyHub profiles (1) and clients without an
    // integrator (0) are refused.
    if (c->integrator < 2 || c->integrator > 5)
        return ex.json(200, Json{{"success", false}, {"message", "Nenhum marketplace vinculado a este cliente."}});
    // The maker hands out the shop's current token while it lasts, as the
    // marketplaces do; a new one only after it expired.
    auto& st = ex.sb.state();
    // operator[] creates an empty entry on a shop's first request. When no live token is found, a
    // new one is issued and remembered, so repeated calls within marketplaceTokenLife return the
    // same value.
    const Token* mt = ex.sb.validToken(st.marketplaceToken[c->id], {TokenKind::Marketplace});
    if (!mt) {
        std::string v = ex.sb.issueToken(TokenKind::Marketplace, c->id, ex.sb.config().marketplaceTokenLife);
        st.marketplaceToken[c->id] = v;
        // Looked up again to get a pointer to the stored Token, whose expiry goes into the reply.
        mt = ex.sb.validToken(v, {TokenKind::Marketplace});
    }
    ex.json(200, Json{{"success", true}, {"access_token", mt->value}, {"expires", utcText(mt->expires)}});
}

void mercadoLivreVariables(Exchange& ex)
{
    if (!requireMethod(ex, "GET", Json{{"success", false}, {"message", "Método não permitido."}})) return;
    const Client* c = makerClient(ex, ex.req.queryValue("access_token"));
    // Unlike marketplaceAccessToken, a bad token on this path is answered with 401.
    if (!c) return ex.json(401, kInvalidToken);
    if (c->integrator != 2)
        return ex.json(200, Json{{"success", false}, {"message", "O perfil não é do Mercado Livre."}});
    // Seller ids made by newProfileToken are "1" plus eight digits, for example "123456789", so
    // they are served as the number 123456789.
    ex.json(200, Json{{"seller_id", idValue(c->sellerId)}});
}

// --- maker's API: profile set-up (program-level token) ---------------------

bool programAuth(Exchange& ex)
{
    // Requires POST and a Program token in "Authorization: Bearer". On false the refusal has
    // already been written.
    if (!requireMethod(ex, "POST", Json{{"success", false}, {"message", "Método não permitido."}})) return false;
    if (ex.sb.validToken(bearer(ex.req), {TokenKind::Program})) return true;
    ex.json(401, kInvalidToken);
    return false;
}

// "empresa" must be sent and, when the state's company has a non-empty "name", must equal it
// exactly. With no name set, any non-empty company passes.
bool companyAccepted(Exchange& ex)
{
    std::string empresa = ex.req.formValue("empresa");
    std::string expected = ex.sb.state().company.value("name", std::string());
    if (empresa.empty()) {
        ex.json(200, Json{{"success", false}, {"message", "Informe a empresa."}});
        return false;
    }
    if (!expected.empty() && empresa != expected) {
        ex.json(200, Json{{"success", false}, {"message", "Empresa não autorizada: " + empresa + "."}});
        return false;
    }
    return true;
}

// Maps the program's profile template to an integrator. Templates not listed here, SkyHub's
// included, give 0, which newProfileToken refuses.
int integratorOfTemplate(const std::string& t)
{
    if (t == "26") return 3;
    if (t == "28") return 2;
    if (t == "33") return 4;
    if (t == "41") return 5;
    return 0;
}

void newProfileToken(Exchange& ex)
{
    if (!programAuth(ex) || !companyAccepted(ex)) return;
    const auto& r = ex.req;
    auto fail = [&](const std::string& m) { ex.json(200, Json{{"success", false}, {"message", m}}); };
    auto& st = ex.sb.state();
    int integrator = integratorOfTemplate(r.formValue("template"));
    if (!integrator) return fail("Template inválido: " + r.formValue("template") + ".");
    std::string documento = r.formValue("documento");
    // A missing or empty "cnpjs" list authorises any document, but an empty document is still
    // refused on the next check.
    const Json& cnpjs = st.company.contains("cnpjs") ? st.company["cnpjs"] : Json::array();
    bool known = cnpjs.empty() || std::any_of(cnpjs.begin(), cnpjs.end(), [&](const Json& c) {
                     return c.value("cnpj", std::string()) == documento;
                 });
    if (documento.empty() || !known) return fail("CNPJ não autorizado para esta empresa.");
    std::string email = r.formValue("email");
    // The only e-mail check is the presence of an '@'.
    if (email.find('@') == std::string::npos) return fail("E-mail inválido.");
    std::string pid = ex.sb.config().partnerId;
    // pid must equal the configured partnerId. Because an empty pid is refused, an empty partnerId
    // rejects every request.
    if (r.formValue("pid").empty() || r.formValue("pid") != pid) return fail("Parceiro não identificado (pid).");

    // The new profile's id has 32 characters in lower case and digits. Its secret has 16
    // characters from an alphabet without 0, 1, I, O, l and o. The reply hands them out as "token"
    // and "senha".
    Client c;
    c.id = randomText(32, "abcdefghijklmnopqrstuvwxyz0123456789");
    c.secret = randomText(16, "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789");
    c.document = documento;
    c.integrator = integrator;
    c.company = r.formValue("empresa");
    // Only Mercado Livre profiles get a seller id; it has nine digits and starts with 1.
    if (integrator == 2) c.sellerId = "1" + randomText(8, "0123456789");
    st.clients[c.id] = c;
    // Each issued profile is also recorded in the collection "tokens_gerados", so tests can read
    // back what the program sent.
    ex.sb.append("tokens_gerados", Json{{"client_id", c.id}, {"template", r.formValue("template")}, {"documento", documento},
                                        {"email", email}, {"empresa", c.company}});
    ex.json(200, Json{{"success", true}, {"token", c.id}, {"senha", c.secret}});
}

void authorisedCompanies(Exchange& ex)
{
    if (!programAuth(ex) || !companyAccepted(ex)) return;
    const Json& co = ex.sb.state().company;
    // Missing "cnpjs" or "integradores" sections are answered as empty arrays rather than left
    // out.
    ex.json(200, Json{{"success", true},
                      {"cnpjs", co.contains("cnpjs") ? co["cnpjs"] : Json::array()},
                      {"integradores", co.contains("integradores") ? co["integradores"] : Json::array()}});
}

// The program sends the upper-case MD5 of a profile's client id. Each non-program client is hashed
// in id order until one matches, and the match is recorded in "convites".
void invitation(Exchange& ex)
{
    if (!programAuth(ex)) return;
    std::string digest = ex.req.formValue("token");
    for (const auto& [id, c] : ex.sb.state().clients) {
        if (c.program || md5Upper(id) != digest) continue;
        ex.sb.append("convites", Json{{"client_id", id}, {"token", digest}});
        // Accepted: the program reads an empty reply as success.
        ex.res.status = 200;
        ex.res.setHeader("Content-Type", "application/json");
        ex.res.body.clear();
        return;
    }
    ex.json(200, Json{{"success", false}, {"message", "Token de acesso não encontrado."}});
}

// --- the maker's services host ----------------------------------------------

void serviceSignIn(Exchange& ex)
{
    // The user is fixed as "NORVIK". An empty servicePassword refuses every sign-in, even one with
    // an empty "senha". Both outcomes use status 200.
    if (!requireMethod(ex, "POST", Json{{"success", false}, {"message", "Método não permitido."}})) return;
    const auto& cfg = ex.sb.config();
    bool ok = ex.req.formValue("usuario") == "NORVIK" && !cfg.servicePassword.empty() &&
              ex.req.formValue("senha") == cfg.servicePassword;
    if (ok)
        ex.json(200, Json{{"success", true}, {"pid", cfg.partnerId}});
    else
        ex.json(200, Json{{"success", false}, {"message", "Usuário ou senha inválidos."}});
}

// Replies the published version as a quoted JSON string, for example "2.0". An unknown program or
// a value that is not a string gives status 200 with an empty body.
void publishedVersion(Exchange& ex)
{
    const Json& v = ex.sb.state().versions;
    std::string programa = ex.req.queryValue("programa");
    ex.res.status = 200;
    ex.res.setHeader("Content-Type", "application/json");
    ex.res.body = v.contains(programa) && v[programa].is_string() ? Json(v[programa]).dump() : std::string();
}

// --- the maker's SkyHub gateway ----------------------------------------------

void skyhubLogin(Exchange& ex)
{
    // Key and user come from the configuration, but the password comes from the state, so a change
    // made through alterarSenha applies to the next login. An empty key or an empty stored
    // password refuses all logins.
    if (!requireMethod(ex, "POST", Json{{"success", false}, {"message", "Método não permitido."}})) return;
    const auto& cfg = ex.sb.config();
    const auto& r = ex.req;
    bool ok = !cfg.skyhubManagerKey.empty() && r.formValue("key") == cfg.skyhubManagerKey &&
              r.formValue("usuario") == cfg.skyhubUser && !ex.sb.state().skyhubPassword.empty() &&
              r.formValue("senha") == ex.sb.state().skyhubPassword;
    if (!ok) return ex.json(200, Json{{"success", false}, {"message", "Usuário ou senha inválidos."}});
    // Gateway sessions do not expire by time; expireTokens() ends them.
    std::string t = ex.sb.issueToken(TokenKind::SkyHubGateway, cfg.skyhubUser, std::chrono::seconds(0));
    ex.json(200, Json{{"success", true}, {"token", t}});
}

// The session token travels in the "pid" query parameter, not in a header, and the method must be
// POST.
bool skyhubSession(Exchange& ex)
{
    if (!requireMethod(ex, "POST", Json{{"success", false}, {"message", "Método não permitido."}})) return false;
    if (ex.sb.validToken(ex.req.queryValue("pid"), {TokenKind::SkyHubGateway})) return true;
    ex.json(401, Json{{"success", false}, {"message", "Sessão inválida ou expirada."}});
    return false;
}

// Needs only a valid session, not the old password. Sessions already issued stay valid after the
// change.
void skyhubChangePassword(Exchange& ex)
{
    if (!skyhubSession(ex)) return;
    std::string nova = ex.req.formValue("novaSenha"), confirma = ex.req.formValue("confirmaSenha");
    if (nova.empty()) return ex.json(200, Json{{"success", false}, {"message", "Informe a nova senha."}});
    if (nova != confirma) return ex.json(200, Json{{"success", false}, {"message", "As senhas não conferem."}});
    ex.sb.state().skyhubPassword = nova;
    ex.json(200, Json{{"success", true}, {"message", "Senha alterada com sucesso."}});
}

// Takes the first multipart part named "imagem". It must be non-empty and typed image/jpeg,
// compared without case. It is stored under 24 random hex characters plus ".jpg". The reply's
// "filename" has a leading slash, and the bytes are then served by GET /skyhub/imagens/:nome.
void skyhubUploadImage(Exchange& ex)
{
    if (!skyhubSession(ex)) return;
    auto parts = ex.req.multipart();
    auto it = std::find_if(parts.begin(), parts.end(), [](const MultipartPart& p) { return p.name == "imagem"; });
    if (it == parts.end() || it->data.empty())
        return ex.json(200, Json{{"success", false}, {"message", "Nenhuma imagem enviada."}});
    if (!iequals(it->contentType, "image/jpeg"))
        return ex.json(200, Json{{"success", false}, {"message", "A imagem deve ser JPEG."}});
    std::string name = randomText(24, "abcdef0123456789") + ".jpg";
    ex.sb.state().images[name] = it->data;
    ex.json(200, Json{{"success", true}, {"filename", "/" + name}});
}

// Needs no session: any GET with a stored name gets the bytes back as image/jpeg. An unknown name
// gets 404.
void skyhubImage(Exchange& ex)
{
    auto& images = ex.sb.state().images;
    auto it = images.find(ex.params["nome"]);
    if (it == images.end()) return ex.json(404, Json{{"message", "Imagem não encontrada."}});
    ex.res.status = 200;
    ex.res.setHeader("Content-Type", "image/jpeg");
    ex.res.body = it->second;
}

// --- Mercado Livre, Mercado Pago, SkyHub APIs ------------------------------

bool mercadoLivreAuth(Exchange& ex)
{
    // Mercado Pago routes share this check, so they too accept only a Marketplace token whose
    // client is a Mercado Livre profile (integrator 2), although such tokens are issued for
    // integrators 2 to 5.
    const Token* t = ex.sb.validToken(bearer(ex.req), {TokenKind::Marketplace});
    auto& clients = ex.sb.state().clients;
    auto it = t ? clients.find(t->clientId) : clients.end();
    if (!t || it == clients.end() || it->second.integrator != 2) {
        ex.json(401, Json{{"message", "invalid access token"}, {"error", "unauthorized"}, {"status", 401}, {"cause", Json::array()}});
        return false;
    }
    ex.token = t;
    ex.client = &it->second;
    return true;
}

// All three account headers must match the configuration. An empty skyhubApiKey refuses every
// request.
bool skyhubApiAuth(Exchange& ex)
{
    const auto& cfg = ex.sb.config();
    const auto& r = ex.req;
    bool ok = !cfg.skyhubApiKey.empty() && r.header("X-User-Email") == cfg.skyhubEmail &&
              r.header("x-Api-Key") == cfg.skyhubApiKey && r.header("x-accountmanager-key") == cfg.skyhubManagerKey;
    if (!ok) ex.json(401, Json{{"error", "Credenciais inválidas."}});
    return ok;
}

// --- the ERP's access server ------------------------------------------------

std::string base64Decode(const std::string& in)
{
    // EVP_DecodeBlock yields three bytes per four characters, padding included, so the padding
    // count is cut off afterwards. For example, "YQ==" gives 3 bytes, minus 2 for the padding,
    // leaving "a". A length that is not a multiple of 4, or a decode error, gives an empty string.
    if (in.empty() || in.size() % 4) return {};
    std::string out(in.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                            static_cast<int>(in.size()));
    if (n < 0) return {};
    std::size_t pad = in.size() >= 2 && in[in.size() - 1] == '=' ? (in[in.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Compares the decoded credentials with "user:password" from the configuration. An empty
// accessBasicPassword refuses everyone. A refusal also sends the WWW-Authenticate challenge.
bool basicAuth(Exchange& ex)
{
    const auto& cfg = ex.sb.config();
    std::string h = ex.req.header("Authorization");
    bool ok = false;
    if (h.size() > 6 && iequals(h.substr(0, 6), "Basic ") && !cfg.accessBasicPassword.empty())
        ok = base64Decode(h.substr(6)) == cfg.accessBasicUser + ":" + cfg.accessBasicPassword;
    if (!ok) {
        ex.res.setHeader("WWW-Authenticate", "Basic realm=\"KVR\"");
        ex.json(401, Json{{"error", "Acesso não autorizado."}});
    }
    return ok;
}

// The server writes non-ASCII characters as \u escapes and the program
// turns them back itself, so the plain text is always ASCII.
void encipheredReply(Exchange& ex, const Json& j)
{
    // Without a key table the reply is plain JSON with 503, not enciphered.
    if (ex.sb.config().keyTable.empty())
        return ex.json(503, Json{{"message", "Tabela de chaves do servidor de acesso não configurada."}});
    ex.res.status = 200;
    ex.res.setHeader("Content-Type", "application/octet-stream");
    ex.res.body = ex.sb.encipher(j.dump(-1, ' ', true));
}

// Searches the "bancos" arrays of every company for an integer "id". An id stored as text never
// matches.
bool databaseExists(const Json& companies, long long id)
{
    for (const auto& c : companies)
        if (c.contains("bancos") && c["bancos"].is_array())
            for (const auto& b : c["bancos"])
                if (b.contains("id") && b["id"].is_number_integer() && b["id"].get<long long>() == id) return true;
    return false;
}

void accessLogin(Exchange& ex)
{
    // Basic authorisation comes first and answers 401 in plain JSON. Every later refusal is
    // enciphered and sent with status 200.
    if (!basicAuth(ex)) return;
    auto refuse = [&](const std::string& m) { encipheredReply(ex, Json{{"success", false}, {"message", m}}); };
    if (ex.req.method != "POST") return refuse("Método não permitido.");
    const std::string& idText = ex.params["id"];
    Json body = Json::parse(ex.req.body, nullptr, false);
    if (!body.is_object() || !body.contains("username") || !body["username"].is_string() || !body.contains("password") ||
        !body["password"].is_string() || !body.contains("database") || !body["database"].is_string() ||
        !body.contains("system") || !body["system"].is_number_integer())
        return refuse("Requisição inválida.");
    // The path id must be digits and equal the body's "database" text, and a company must list it.
    // For example, Login/12 needs "database":"12" and a bank with id 12.
    if (!isDigits(idText) || body["database"].get<std::string>() != idText ||
        !databaseExists(ex.sb.state().accessCompanies, std::stoll(idText)))
        return refuse("Banco de dados não encontrado.");
    int system = body["system"].get<int>();
    // Only systems 5 to 8 are accepted.
    if (system < 5 || system > 8) return refuse("Sistema não reconhecido.");
    std::string user = body["username"].get<std::string>(), password = body["password"].get<std::string>();
    const Json& users = ex.sb.state().accessUsers;
    bool ok = !user.empty() && !password.empty();
    // With no users configured, any non-empty user and password pass. Otherwise the username is
    // compared without case and the password exactly.
    if (ok && !users.empty())
        ok = std::any_of(users.begin(), users.end(), [&](const Json& u) {
            return iequals(u.value("username", std::string()), user) && u.value("password", std::string()) == password;
        });
    if (!ok) return refuse("Usuário ou senha inválidos.");
    encipheredReply(ex, Json{{"success", true}, {"message", ""}});
}

}  // namespace

// --- authenticated route families ------------------------------------------

void Sandbox::gatewayRoute(const std::string& method, const std::string& resource, RouteHandler handler)
{
    // A missing token and an invalid one are reported apart, both with 401. The handler runs only
    // with ex.client set to the profile.
    route(method, std::string(kGatewayPrefix) + resource, [handler](Exchange& ex) {
        std::string t = bearer(ex.req);
        if (t.empty()) return ex.json(401, Json{{"success", false}, {"message", "Token de acesso não informado."}});
        if (!makerClient(ex, t)) return ex.json(401, kInvalidToken);
        handler(ex);
    });
}

void Sandbox::mercadoLivreRoute(const std::string& method, const std::string& path, RouteHandler handler)
{
    // The Mercado Livre token is checked before the handler runs, so every path under the prefix
    // answers 401 to a bad token.
    route(method, std::string(kMercadoLivrePrefix) + path, [handler](Exchange& ex) {
        if (mercadoLivreAuth(ex)) handler(ex);
    });
}

void Sandbox::mercadoPagoRoute(const std::string& method, const std::string& path, RouteHandler handler)
{
    route(method, std::string(kMercadoPagoPrefix) + path, [handler](Exchange& ex) {
        // Shares the Mercado Livre check, so a Mercado Pago path needs a Mercado Livre profile's
        // marketplace token.
        if (mercadoLivreAuth(ex)) handler(ex);
    });
}

void Sandbox::skyHubRoute(const std::string& method, const std::string& path, RouteHandler handler)
{
    // The SkyHub account headers are checked before the handler runs.
    route(method, std::string(kSkyHubApiPrefix) + path, [handler](Exchange& ex) {
        if (skyhubApiAuth(ex)) handler(ex);
    });
}

void registerServices(Sandbox& sb)
{
    // Maker's API.
    sb.route("*", "/v2/index.php/auth/token", authToken);
    // All three integration routes accept any method and leave it to programAuth to refuse
    // anything but POST with 405.
    sb.route("*", "/v2/index.php/integracao/gerar_token", newProfileToken);
    sb.route("*", "/v2/index.php/integracao/lista_cnpj_integrador", authorisedCompanies);
    sb.route("*", "/v2/index.php/integracao/convite", invitation);
    sb.route("*", "/v1/index.php/mercadolivre/variaveis", mercadoLivreVariables);

    // Marketplace gateway: unknown resources still check the token first, so
    // that a wrong token is reported as such on every path.
    sb.gatewayRoute("*", "*", [](Exchange& ex) {
        ex.json(404, Json{{"success", false}, {"message", "Recurso não encontrado: " + ex.params["*"] + "."}});
    });
    // Registered with route rather than gatewayRoute, and after the catch-all, so that it wins and
    // reads the maker token from the query instead of from Authorization.
    sb.route("*", std::string(kGatewayPrefix) + "sistema/accesstoken", marketplaceAccessToken);

    // Maker's services host.
    sb.route("*", "/index.php/login/validatec", serviceSignIn);
    sb.route("GET", "/index.php/versao/listar", publishedVersion);

    // Maker's SkyHub gateway.
    sb.route("*", "/skyhub/index.php/login/login", skyhubLogin);
    sb.route("*", "/skyhub/index.php/login/alterarSenha", skyhubChangePassword);
    sb.route("*", "/skyhub/index.php/imagem/enviar", skyhubUploadImage);
    sb.route("GET", "/skyhub/imagens/:nome", skyhubImage);

    // Marketplace APIs: authorisation for every path, and the one resource
    // that shows whose token it is.
    sb.mercadoLivreRoute("*", "/*", [](Exchange& ex) {
        ex.json(404, Json{{"message", "resource not found"}, {"error", "not_found"}, {"status", 404}, {"cause", Json::array()}});
    });
    sb.mercadoLivreRoute("GET", "/users/me", [](Exchange& ex) {
        // The nickname is made from the seller id, for example "VENDEDOR123456789".
        ex.json(200, Json{{"id", idValue(ex.client->sellerId)}, {"nickname", "VENDEDOR" + ex.client->sellerId}, {"site_id", "MLB"}});
    });
    sb.mercadoPagoRoute("*", "/*", [](Exchange& ex) {
        ex.json(404, Json{{"message", "resource not found"}, {"error", "not_found"}, {"status", 404}, {"cause", Json::array()}});
    });
    sb.skyHubRoute("*", "/*", [](Exchange& ex) { ex.json(404, Json{{"error", "Recurso não encontrado."}}); });

    // ERP's access server (plain HTTP in the program; both ports serve it).
    const std::string access = "/services/rest/TAccessMethods/";
    // Catch-all for the access server: credentials are checked first, so bad ones get 401 before
    // an unknown method gets 404.
    sb.route("*", "/services/rest/*", [](Exchange& ex) {
        if (basicAuth(ex)) ex.json(404, Json{{"error", "Método não encontrado."}});
    });
    sb.route("GET", access + "ListDatabases", [](Exchange& ex) {
        if (basicAuth(ex)) encipheredReply(ex, ex.sb.state().accessCompanies);
    });
    // Accepts any method so that accessLogin can refuse anything but POST in enciphered form.
    sb.route("*", access + "Login/:id", accessLogin);
    // Answers from the same "versions" section as publishedVersion, but enciphered, with success
    // false when the version is unknown.
    sb.route("GET", access + "version/:app", [](Exchange& ex) {
        if (!basicAuth(ex)) return;
        const Json& v = ex.sb.state().versions;
        const std::string& app = ex.params["app"];
        if (v.contains(app) && v[app].is_string())
            encipheredReply(ex, Json{{"success", true}, {"version", v[app]}});
        else
            encipheredReply(ex, Json{{"success", false}, {"message", "Versão não publicada."}});
    });

    // Resources of the features, each in its own file; registered last so
    // that they win over the catch-all routes above.
    registerClientes(sb);
    // Each feature file may add its own routes over these; registerEnvioOutros must follow
    // registerEnvio.
    registerPedidos(sb);
    registerProdutos(sb);
    registerEstoque(sb);
    registerEnvio(sb);
    registerEnvioOutros(sb);
}

}  // namespace nmp::sandbox
