/*
 * Client side of the ERP's access server. Requests are built from a TConfigAcesso with Basic
 * authentication and go out through an HTTP client. Each answer is checked for status 200 and,
 * when encryption is on, inflated and XORed with the 4096-byte key table before it is parsed as
 * JSON. TKVRConnection holds the settings, the company list and the chosen database. It copies
 * them into a TConfigAcesso for each call and turns the choice into the session's database values.
 */
#include "shell/core/KVRConnection.h"

#include "database/ErrosOperador.h"
#include "engine/http/ClienteHttp.h"

#include <QByteArray>
#include <QString>
#include <QSysInfo>

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace nmp::shell {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kCaminhoServico = "/services/rest/TAccessMethods/";
// A reply larger than this is not a database list or a sign-in answer.
constexpr std::uint32_t kMaiorResposta = 64u * 1024u * 1024u;

// Little-endian: bytes 01 02 00 00 give 0x0201 = 513. The caller must ensure pos+3 is inside the
// string.
std::uint32_t le32(std::string_view s, std::size_t pos)
{
    return std::uint32_t(static_cast<unsigned char>(s[pos])) | std::uint32_t(static_cast<unsigned char>(s[pos + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(s[pos + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(s[pos + 3])) << 24;
}

// Encodes one Latin-1 code as UTF-8: 0xE9 becomes 0xC3 0xA9, and codes below 0x80 stay single
// bytes.
void acrescentarLatin1(std::string& out, unsigned char c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Returns -1 for a non-hex character, which the callers test to reject input.
int valorHex(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string base64(const std::string& s)
{
    return QByteArray::fromStdString(s).toBase64().toStdString();
}

// Every request carries the configured time-outs and a Basic header of "user:password" in Base64.
http::TRequisicao requisicao(const TConfigAcesso& cfg, const std::string& metodo, const std::string& caminho)
{
    http::TRequisicao r;
    r.metodo = metodo;
    r.url = cfg.url + kCaminhoServico + caminho;
    r.tempoConexaoMs = cfg.tempoConexaoMs;
    r.tempoRespostaMs = cfg.tempoRespostaMs;
    r.cabecalhos.emplace_back("Authorization", "Basic " + base64(cfg.usuarioBasic + ":" + cfg.senhaBasic));
    return r;
}

// Any status but 200 throws, so a body is only read from a successful answer. Without encryption
// the body is returned unchanged.
std::string textoDaResposta(const TConfigAcesso& cfg, const http::TResposta& resp)
{
    if (resp.status != 200)
        throw std::runtime_error("O servidor de acesso respondeu com o status " + std::to_string(resp.status) + ".");
    if (!cfg.encrypt) return resp.corpo;
    return decifrarResposta(resp.corpo, cfg.tabelaChaves);
}

// Expects exactly 8192 hex digits, high nibble first ("A1" gives 0xA1). invalid_argument is thrown
// so that configurarImplantacao can turn it into the operator's message.
std::vector<std::uint8_t> lerTabelaHex(const std::string& hex)
{
    if (hex.size() != 2 * kTamanhoTabelaChaves) throw std::invalid_argument("tamanho");
    std::vector<std::uint8_t> t(kTamanhoTabelaChaves);
    for (std::size_t i = 0; i < t.size(); ++i) {
        int a = valorHex(hex[2 * i]), b = valorHex(hex[2 * i + 1]);
        if (a < 0 || b < 0) throw std::invalid_argument("dígito");
        t[i] = static_cast<std::uint8_t>(a << 4 | b);
    }
    return t;
}

}  // namespace

// The return after the switch covers a value outside the enumerators.
int codigoSistema(TSistema s)
{
    switch (s) {
        case TSistema::KVR: return 5;
        case TSistema::Folha: return 8;
        case TSistema::PagamentoEscritural: return 7;
        case TSistema::CobrancaEscritural: return 6;
    }
    return 5;
}

// Any letter not listed, including an empty one, maps to a company database.
TDatabaseKind tipoBancoDeLetra(std::string_view letra)
{
    if (letra == "A") return TDatabaseKind::dtAcesso;
    if (letra == "O") return TDatabaseKind::dtContabil;
    if (letra == "C") return TDatabaseKind::dtCatalogo;
    if (letra == "F") return TDatabaseKind::dtFolha;
    return TDatabaseKind::dtKVR;
}

// ------------------------------------------------------------------ companies

std::vector<std::shared_ptr<TDatabaseInfo>> TCompanyInfo::FilterDatabase(TDatabaseKind kind, std::int64_t parent) const
{
    std::vector<std::shared_ptr<TDatabaseInfo>> out;
    for (const auto& b : Databases)
        if (b->Kind == kind && b->Parent == parent) out.push_back(b);
    return out;
}

// The orphan pass only looks at Parent 0; when 'parent' is itself 0, it finds nothing the first
// pass missed.
std::shared_ptr<TDatabaseInfo> TCompanyInfo::GetDatabase(TDatabaseKind kind, std::int64_t parent, bool orfao) const
{
    for (const auto& b : Databases)
        if (b->Kind == kind && b->Parent == parent) return b;
    if (orfao)
        for (const auto& b : Databases)
            if (b->Kind == kind && b->Parent == 0) return b;
    return nullptr;
}

// ------------------------------------------------------------------ replies

std::string decifrarResposta(std::string_view resposta, const std::vector<std::uint8_t>& tabela)
{
    if (tabela.size() != kTamanhoTabelaChaves)
        throw std::runtime_error("Tabela de chaves do servidor de acesso não configurada.");
    if (resposta.size() < 8) throw std::runtime_error("Resposta do servidor de acesso incompleta.");
    // The start index wraps into the table: an announced 5000 starts at 4096 + 904, so at index
    // 904.
    std::uint32_t k = le32(resposta, 0) % kTamanhoTabelaChaves;
    std::uint32_t n = le32(resposta, 4);
    // The announced length is checked before the buffer of that size is allocated.
    if (n > kMaiorResposta) throw std::runtime_error("Resposta do servidor de acesso inválida.");
    std::string plano(n, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("Resposta do servidor de acesso inválida.");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(resposta.data() + 8));
    z.avail_in = static_cast<uInt>(resposta.size() - 8);
    unsigned char sobra = 0;  // a stream longer than announced must not fit
    // With a length of 0 a one-byte spare buffer is still given, so any real output fills it and
    // makes total_out 1, which then fails the length check.
    z.next_out = n ? reinterpret_cast<Bytef*>(plano.data()) : &sobra;
    z.avail_out = n ? n : 1;
    // A single Z_FINISH call must end the stream; output beyond the buffer keeps inflate from
    // returning Z_STREAM_END.
    int rc = inflate(&z, Z_FINISH);
    uLong lidos = z.total_out;
    inflateEnd(&z);
    // Both a truncated and an overlong stream are rejected, so the XOR below always runs over
    // exactly n bytes.
    if (rc != Z_STREAM_END || lidos != n) throw std::runtime_error("Resposta do servidor de acesso inválida.");
    std::string out;
    out.reserve(n);
    for (char c : plano) {
        acrescentarLatin1(out, static_cast<unsigned char>(c) ^ tabela[k]);
        // The key index runs on from the start index and wraps: after 4095 comes 0.
        k = (k + 1) % kTamanhoTabelaChaves;
    }
    return out;
}

std::string trocarEscapesUnicode(std::string_view t)
{
    std::string out;
    out.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\\' && i + 5 < t.size() && t[i + 1] == 'u') {
            int d[4];
            bool hex = true;
            // The && stops reading digits at the first non-hex one, so d is only used when all
            // four are hex.
            for (int j = 0; j < 4; ++j) hex = hex && (d[j] = valorHex(t[i + 2 + std::size_t(j)])) >= 0;
            if (hex) {
                for (int metade : {d[0] << 4 | d[1], d[2] << 4 | d[3]})
                    if (metade != 0) acrescentarLatin1(out, static_cast<unsigned char>(metade));
                // Together with the loop's ++, this skips the six characters of the escape.
                i += 5;
                continue;
            }
        }
        out.push_back(t[i]);
    }
    return out;
}

// Missing keys make at() throw and wrong types make get() throw (nlohmann::json), so a partly
// valid list is never returned.
TListaEmpresas lerEmpresas(std::string_view json)
{
    Json j = Json::parse(json);
    if (!j.is_array()) throw std::runtime_error("A lista de bancos do servidor de acesso não é uma lista.");
    TListaEmpresas out;
    for (const auto& e : j) {
        auto empresa = std::make_shared<TCompanyInfo>();
        empresa->Codigo = e.at("codigo").get<std::int64_t>();
        empresa->Nome = e.at("nome").get<std::string>();
        empresa->Config = e.at("config");
        if (!empresa->Config.is_object()) throw std::runtime_error("\"config\" não é um objeto.");
        for (const auto& b : e.at("bancos")) {
            auto banco = std::make_shared<TDatabaseInfo>();
            banco->ID = b.at("id").get<std::int64_t>();
            banco->Host = b.at("host").get<std::string>();
            banco->Password = b.at("password").get<std::string>();
            banco->Kind = tipoBancoDeLetra(b.at("type").get<std::string>());
            banco->Description = b.at("description").get<std::string>();
            banco->Parent = b.at("parent").get<std::int64_t>();
            // A raw back pointer to the company, valid while the company's shared_ptr in the list
            // lives.
            banco->Company = empresa.get();
            empresa->Databases.push_back(std::move(banco));
        }
        out.push_back(std::move(empresa));
    }
    return out;
}

TListaEmpresas buscarEmpresas(const TConfigAcesso& cfg, http::TClienteHttp& cliente)
{
    // Throws on transport failure, a non-200 status, a bad cipher or bad JSON; the callers catch
    // it.
    auto resp = cliente.enviar(requisicao(cfg, "GET", "ListDatabases"));
    return lerEmpresas(textoDaResposta(cfg, resp));
}

TBooleanEvent autenticar(const TConfigAcesso& cfg, http::TClienteHttp& cliente, std::int64_t idBanco,
                         const std::string& usuario, const std::string& senha, const std::string& computador)
{
    try {
        auto req = requisicao(cfg, "POST", "Login/" + std::to_string(idBanco));
        req.cabecalhos.emplace_back("Content-Type", "application/json");
        Json corpo = {{"username", usuario},
                      {"password", senha},
                      {"database", std::to_string(idBanco)},
                      {"computer", computador},
                      {"system", codigoSistema(cfg.sistema)}};
        req.corpo = corpo.dump();
        auto resp = cliente.enviar(req);
        // The server's escapes are replaced in the text before parsing, so the parser never sees
        // them.
        Json j = Json::parse(trocarEscapesUnicode(textoDaResposta(cfg, resp)));
        return TBooleanEvent{j.at("success").get<bool>(), j.at("message").get<std::string>(), {}};
    } catch (const std::exception& e) {
        // Every failure, including a missing "success" or "message", ends up here as a log line in
        // Causa.
        return TBooleanEvent{false, {}, db::linhaDeLog(db::descreverErro(e))};
    }
}

std::string nomeComputador()
{
    // An unset or empty COMPUTERNAME falls back to the host name.
    if (const char* c = std::getenv("COMPUTERNAME"); c && *c) return c;
    return QSysInfo::machineHostName().toStdString();
}

// ------------------------------------------------------------------ connection

TKVRConnection::TKVRConnection() = default;

TKVRConnection::~TKVRConnection() = default;

// The password is checked first; if either value fails, FPassword and FTabela keep their earlier
// values.
void TKVRConnection::configurarImplantacao(const db::TImplantacao& implantacao)
{
    std::string senha = implantacao.valor("SERVIDOR_ACESSO", "SENHA_BASIC");
    if (senha.empty())
        throw std::runtime_error("Configuração de implantação ausente: [SERVIDOR_ACESSO] SENHA_BASIC.");
    try {
        FTabela = lerTabelaHex(implantacao.valor("SERVIDOR_ACESSO", "TABELA_CHAVES"));
    } catch (const std::invalid_argument&) {
        throw std::runtime_error("Configuração de implantação ausente ou inválida: [SERVIDOR_ACESSO] TABELA_CHAVES.");
    }
    FPassword = senha;
}

void TKVRConnection::setCredenciais(std::string usuario, std::string senha)
{
    FUserName = std::move(usuario);
    FPassword = std::move(senha);
}

void TKVRConnection::setTabelaChaves(std::vector<std::uint8_t> tabela) { FTabela = std::move(tabela); }

void TKVRConnection::SetHost(const std::string& valor)
{
    auto dois = valor.find(':');
    // The port is reset on every call, so an earlier host's port never carries over.
    FPort = 8080;
    if (dois == std::string::npos) {
        FHost = valor;
    } else {
        FHost = valor.substr(0, dois);
        std::string porta = valor.substr(dois + 1);
        // At most nine digits always fit in an int, so stoi cannot overflow here.
        bool numero = !porta.empty() && porta.size() <= 9 &&
                      std::all_of(porta.begin(), porta.end(), [](unsigned char c) { return std::isdigit(c); });
        if (numero) FPort = std::stoi(porta);
    }
    FUrl = "http://" + FHost + ":" + std::to_string(FPort);
}

http::TClienteHttp& TKVRConnection::cliente()
{
    // Created on first use and reused for every later blocking call on this thread.
    if (!FNetClient) FNetClient = std::make_unique<http::TClienteHttp>();
    return *FNetClient;
}

TConfigAcesso TKVRConnection::configuracao() const
{
    TConfigAcesso c;
    c.url = FUrl;
    c.usuarioBasic = FUserName;
    c.senhaBasic = FPassword;
    c.tabelaChaves = FTabela;
    c.encrypt = FEncrypt;
    c.sistema = FSistema;
    return c;
}

// FOffline is set before the call, so the connection reads as offline while the request blocks.
void TKVRConnection::ListDatabase()
{
    FOffline = true;
    try {
        aplicarLista(buscarEmpresas(configuracao(), cliente()));
    } catch (const std::exception& e) {
        aplicarLista(std::nullopt, db::linhaDeLog(db::descreverErro(e)));
    }
}

void TKVRConnection::aplicarLista(std::optional<TListaEmpresas> lista, std::string causa)
{
    // A cause is kept only for a failed read; a successful list clears it.
    FFalhaLista = lista ? std::string() : std::move(causa);
    // The selection is dropped because it may point into the list being replaced.
    FSelectedDatabase.reset();
    FOffline = !lista.has_value();
    FCompanys = lista ? std::move(*lista) : TListaEmpresas{};
}

TBooleanEvent TKVRConnection::Login(const std::string& usuario, const std::string& senha)
{
    // Offline, any user and password are accepted here; the local checks that follow still apply.
    // With no database chosen the answer is a plain failure with no message or cause.
    if (FOffline) return TBooleanEvent{true, {}, {}};
    if (!FSelectedDatabase) return TBooleanEvent{false, {}, {}};
    return autenticar(configuracao(), cliente(), FSelectedDatabase->ID, usuario, senha, nomeComputador());
}

std::optional<db::TBancoAcessoServidor> TKVRConnection::bancoEmpresa(bool enterModo) const
{
    if (!FSelectedDatabase) return std::nullopt;
    const TDatabaseInfo* alvo = FSelectedDatabase.get();
    if (enterModo) {
        // Entry mode takes the first ledger database whose Parent is the chosen database's ID,
        // with no orphan fallback; without one, nullopt.
        auto contabil = FSelectedDatabase->Company
                            ? FSelectedDatabase->Company->GetDatabase(TDatabaseKind::dtContabil, FSelectedDatabase->ID)
                            : nullptr;
        if (!contabil) return std::nullopt;
        alvo = contabil.get();
    }
    // The password is always the chosen database's, also for its ledger.
    return db::TBancoAcessoServidor{alvo->Host, FSelectedDatabase->Password};
}

db::TEmpresaSessao TKVRConnection::empresaSessao() const
{
    db::TEmpresaSessao e;
    // Whether an access server is in use follows from a host having been set, not from the list
    // having been read.
    e.servidorAcesso = temHost();
    if (const TCompanyInfo* empresa = SelectedCompany()) e.nome = empresa->Nome;
    e.banco = bancoEmpresa(false);
    e.bancoEntrada = bancoEmpresa(true);
    return e;
}

}  // namespace nmp::shell
