// Reading the sandbox's settings from an installation folder.

#include "AccessCipher.h"
#include "Sandbox.h"

#include "platform/IniFile.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nmp::sandbox {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "SANDBOX";

std::vector<std::string> splitFields(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    if (!s.empty() && s.back() == sep) out.emplace_back();
    return out;
}

// An absent or empty key gives 'def'. The used-length check rejects text with anything after the
// number, such as "80x". Any parse failure becomes a runtime_error that names the section and the
// key.
int intValue(const platform::IniFile& ini, const char* section, const char* key, int def)
{
    auto v = ini.value(section, key);
    if (!v || v->empty()) return def;
    try {
        std::size_t used = 0;
        int n = std::stoi(*v, &used);
        if (used != v->size()) throw std::invalid_argument(*v);
        return n;
    } catch (const std::exception&) {
        throw std::runtime_error(std::string("[") + section + "] " + key + " deve ser um número inteiro: " + *v);
    }
}

// The database list that the access server gives out: the demo's three
// databases as its connection file names them, under one company.
Json accessCompaniesOf(const fs::path& folder, const platform::IniFile& imp, const std::string& companyName)
{
    // If the connection file is missing, the list is empty instead of being an error.
    platform::IniFile con(folder / "norvikmp.ini");
    if (!con.exists()) return Json::array();
    struct Db {
        const char* section;
        int id;
        const char* type;
        const char* description;
        int parent;
    };
    // Entry mode opens the ledger database under the chosen one; a demo has
    // only the company file, so its ledger entry points there too.
    const Db dbs[] = {{"BD-KVR", 1, "G", "EMPRESA", 0},
                      {"BD-CATALOGO", 2, "C", "CATÁLOGO", 1},
                      {"BD-ACESSO", 3, "A", "ACESSO", 0},
                      {"BD-KVR", 4, "O", "CONTÁBIL", 1}};
    Json bancos = Json::array();
    for (const auto& db : dbs) {
        // A section without DATABASE leaves its entry out. The other entries keep their ids from
        // the table, so the ids can have gaps.
        std::string path = con.readString(db.section, "DATABASE");
        if (path.empty()) continue;
        std::string server = con.readString(db.section, "SERVER");
        std::string port = con.readString(db.section, "PORT", "3050");
        // With a server the host reads "server/port:path", for example "db1/3050:/dados/x.fdb".
        // Without one, the bare path is used.
        std::string host = server.empty() ? path : server + "/" + port + ":" + path;
        std::string chave = con.readString(db.section, "CHAVE", "1");
        Json b;
        b["id"] = db.id;
        b["host"] = host;
        // CHAVE picks which SENHA<n> key of [BANCO] holds the password. It defaults to "1", so
        // SENHA1 is read.
        b["password"] = imp.readString("BANCO", "SENHA" + chave);
        b["type"] = db.type;
        b["description"] = db.description;
        b["parent"] = db.parent;
        bancos.push_back(b);
    }
    Json company;
    company["codigo"] = 1;
    company["nome"] = companyName.empty() ? "EMPRESA DEMONSTRAÇÃO" : companyName;
    company["config"] = Json::object();
    company["bancos"] = bancos;
    return Json::array({company});
}

}  // namespace

// Implantacao.ini must exist. Passwords and the key table come from their own sections. Plain
// settings come from [SANDBOX]. The initial state is built from the PERFIL_, CNPJ_ and
// USUARIO_ACESSO_ keys, the connection file and an optional ESTADO document. A missing file or a
// malformed value throws runtime_error.
SandboxConfig SandboxConfig::fromInstallation(const fs::path& folder)
{
    platform::IniFile imp(folder / "Implantacao.ini");
    if (!imp.exists()) throw std::runtime_error("arquivo não encontrado: " + (folder / "Implantacao.ini").string());
    SandboxConfig c;
    // The defaults passed through 's' are the fields' current values, so an unset key keeps what
    // SandboxConfig already holds.
    auto s = [&](const char* key, const std::string& def = {}) { return imp.readString(kSection, key, def); };
    // Values the program needs too may live only in its own section; the
    // sandbox's section wins when both have them.
    auto shared = [&](const char* key, const std::string& def = {}) {
        std::string v = s(key);
        return v.empty() ? imp.readString("SERVICOS", key, def) : v;
    };

    c.servicePassword = imp.readString("SERVICOS", "SENHA_SERVICO");
    c.accessBasicPassword = imp.readString("SERVIDOR_ACESSO", "SENHA_BASIC");
    std::string table = imp.readString("SERVIDOR_ACESSO", "TABELA_CHAVES");
    if (!table.empty()) {
        try {
            // A malformed table stops the load, and the key's name is put in front of the parse
            // error.
            c.keyTable = parseKeyTable(table);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("[SERVIDOR_ACESSO] TABELA_CHAVES: ") + e.what());
        }
    }

    c.host = s("HOST", c.host);
    c.port = intValue(imp, kSection, "PORTA", 0);
    c.tlsPort = intValue(imp, kSection, "PORTA_TLS", 0);
    std::string ca = shared("ARQUIVO_CA", "sandbox-ca.pem");
    // Written back into the settings as it stands here: absolute, so that a
    // folder given relative to where the services started still finds it.
    c.caFile = fs::path(ca).is_absolute() ? fs::path(ca) : fs::absolute(folder) / ca;
    c.partnerId = s("PID");
    c.programClientId = shared("CLIENTE_PROGRAMA_ID");
    c.programClientSecret = shared("CLIENTE_PROGRAMA_SEGREDO");
    c.companyName = s("EMPRESA");
    c.accessBasicUser = s("USUARIO_BASIC", c.accessBasicUser);
    c.skyhubManagerKey = shared("SKYHUB_CHAVE_GERENTE");
    c.skyhubUser = shared("SKYHUB_USUARIO", c.skyhubUser);
    c.skyhubPassword = shared("SKYHUB_SENHA");
    c.skyhubEmail = shared("SKYHUB_EMAIL");
    c.skyhubApiKey = shared("SKYHUB_API_KEY");
    // Token lifetimes are in seconds. Unless they are set, maker tokens last 3600 (one hour) and
    // marketplace tokens last 14400 (four hours).
    c.makerTokenLife = std::chrono::seconds(intValue(imp, kSection, "VALIDADE_TOKEN", 3600));
    c.marketplaceTokenLife = std::chrono::seconds(intValue(imp, kSection, "VALIDADE_TOKEN_MARKETPLACE", 4 * 3600));

    Json state = Json::object();
    Json clients = Json::array(), cnpjs = Json::array(), users = Json::array();
    // Every key of [SANDBOX] is checked against the three prefixes without regard to case. A key
    // must be longer than its prefix, so a bare "PERFIL_" is ignored.
    for (const auto& key : imp.keys(kSection)) {
        std::string v = s(key.c_str());
        auto has = [&](const char* prefix) {
            std::string p = prefix;
            return key.size() > p.size() && iequals(std::string_view(key).substr(0, p.size()), p);
        };
        if (has("PERFIL_")) {
            auto f = splitFields(v, ';');
            // At least four fields are needed: "id;seg;doc;2;77" gives client "id" with integrator
            // 2 and seller_id "77". An empty fifth field adds no seller_id.
            if (f.size() < 4) throw std::runtime_error("[SANDBOX] " + key + " deve ser client_id;client_secret;documento;integrador[;seller_id]");
            Json cl{{"client_id", f[0]}, {"client_secret", f[1]}, {"client_document", f[2]}};
            try {
                // stoi reads the leading digits, so "2x" gives 2. Only text that does not start
                // with a number fails.
                cl["integrator"] = std::stoi(f[3]);
            } catch (const std::exception&) {
                throw std::runtime_error("[SANDBOX] " + key + ": integrador inválido: " + f[3]);
            }
            if (f.size() > 4 && !f[4].empty()) cl["seller_id"] = f[4];
            if (!c.companyName.empty()) cl["company"] = c.companyName;
            clients.push_back(cl);
        } else if (has("CNPJ_")) {
            auto f = splitFields(v, ';');
            // Missing fields become empty strings, so "123" gives cnpj "123" with an empty name.
            cnpjs.push_back(Json{{"cnpj", f.empty() ? "" : f[0]}, {"nome", f.size() > 1 ? f[1] : ""}});
        } else if (has("USUARIO_ACESSO_")) {
            auto f = splitFields(v, ';');
            users.push_back(Json{{"username", f.empty() ? "" : f[0]}, {"password", f.size() > 1 ? f[1] : ""}});
        }
    }
    if (!clients.empty()) state["clients"] = clients;
    if (!cnpjs.empty()) state["company"] = Json{{"cnpjs", cnpjs}};
    Json access = Json::object();
    // access_server is always set, and its companies may be an empty array. The users are added
    // only when there are some.
    access["companies"] = accessCompaniesOf(folder, imp, c.companyName);
    if (!users.empty()) access["users"] = users;
    state["access_server"] = access;

    // A JSON document with more state (orders, listings, versions ...).
    if (std::string file = s("ESTADO"); !file.empty()) {
        // A relative name is resolved against the installation folder.
        fs::path p = fs::path(file).is_absolute() ? fs::path(file) : folder / file;
        std::ifstream in(p, std::ios::binary);
        if (!in) throw std::runtime_error("[SANDBOX] ESTADO: arquivo não encontrado: " + p.string());
        // With exceptions off, bad JSON parses to a discarded value. That fails is_object, so it
        // is reported as not being an object.
        Json extra = Json::parse(in, nullptr, false);
        if (!extra.is_object()) throw std::runtime_error("[SANDBOX] ESTADO: não é um objeto JSON: " + p.string());
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            // Clients from the file are added after those from the PERFIL_ keys. Every other key
            // replaces the one built above, so an "access_server" key in the file drops the
            // companies and users computed here.
            if (it.key() == "clients" && state.contains("clients"))
                for (const auto& cl : it.value()) state["clients"].push_back(cl);
            else
                state[it.key()] = it.value();
        }
    }
    c.initialState = state;
    return c;
}

}  // namespace nmp::sandbox
