#pragma once
// The client of the ERP's access server: the companies and databases of an
// installation, the ERP user's sign-in at the server, and the company
// database that a session opens (empresaSessao()).
//
// The server's calls block for up to the time-outs (5 s each), so a screen
// does not call ListDatabase() or Login() itself: it copies configuracao()
// into a worker, runs buscarEmpresas() / autenticar() there with an HTTP
// client of the worker's own, and hands the outcome back to the connection
// on its own thread (aplicarLista(), the login result as a value).
//
// Lifetime rules: the connection owns its companies, each company owns its
// databases, and a database's Company points to its owner; pointers handed
// out stay valid until the next list is applied. One thread uses a
// connection; only TConfigAcesso and TListaEmpresas cross to workers, as
// copies. The server's background refresh is absent on purpose: it would
// only report a registered access, and this program never registers one.

#include "database/DPrinc.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nmp::http {
class TClienteHttp;
}

namespace nmp::shell {

enum class TSistema { KVR, Folha, PagamentoEscritural, CobrancaEscritural };
/// The number the server knows a calling system by ("system").
int codigoSistema(TSistema s);

enum class TDatabaseKind { dtKVR, dtAcesso, dtContabil, dtCatalogo, dtFolha, dtXML };
/// Server type letter: G, A, O, C, F; any other letter is a company database.
TDatabaseKind tipoBancoDeLetra(std::string_view letra);

class TCompanyInfo;

struct TDatabaseInfo {
    std::int64_t ID = 0;
    std::string Host;         // path, optionally with a "srv/port:" prefix
    std::string Password;
    TDatabaseKind Kind = TDatabaseKind::dtKVR;
    std::string Description;  // what the operator picks from
    const TCompanyInfo* Company = nullptr;
    std::int64_t Parent = 0;  // ID of the database this one belongs to, 0 for none
};

class TCompanyInfo {
public:
    std::int64_t Codigo = 0;
    std::string Nome;
    nlohmann::ordered_json Config = nlohmann::ordered_json::object();
    std::vector<std::shared_ptr<TDatabaseInfo>> Databases;

    /// The databases of a kind that belong to 'parent', in list order.
    std::vector<std::shared_ptr<TDatabaseInfo>> FilterDatabase(TDatabaseKind kind, std::int64_t parent) const;
    /// The first database of a kind belonging to 'parent'; when there is none
    /// and 'orfao' is set, the first of that kind that belongs to no other.
    std::shared_ptr<TDatabaseInfo> GetDatabase(TDatabaseKind kind, std::int64_t parent, bool orfao = false) const;
};

using TListaEmpresas = std::vector<std::shared_ptr<TCompanyInfo>>;

/// Answer of the server's sign-in.
struct TBooleanEvent {
    bool Success = false;
    std::string Message;
    /// Why the call itself failed (transport, an unreadable answer), as a
    /// log line for support; empty when the server answered.
    std::string Causa;
};

/// Everything a worker needs to talk to the server, copied out of the
/// connection. The Basic password and the key table are deployment values.
struct TConfigAcesso {
    std::string url;  // "http://host:port"
    std::string usuarioBasic;
    std::string senhaBasic;
    std::vector<std::uint8_t> tabelaChaves;  // 4096 bytes
    bool encrypt = true;
    TSistema sistema = TSistema::KVR;
    long tempoConexaoMs = 5000;
    long tempoRespostaMs = 5000;
};

inline constexpr std::size_t kTamanhoTabelaChaves = 4096;

/// Reverses the server's cipher: LE32 start index, LE32 plain length, zlib
/// stream of the plain bytes XOR the key table. Each plain byte is one
/// character (Latin-1), returned as UTF-8. Throws std::runtime_error on a
/// reply that is not of that form.
std::string decifrarResposta(std::string_view resposta, const std::vector<std::uint8_t>& tabela);

/// The server's "\uXXXX" escapes as it means them: each two-digit half of the
/// four hex digits is one character code, a "00" half none (UTF-8 out).
std::string trocarEscapesUnicode(std::string_view texto);

/// Reads the company array of ListDatabases; every key must be present with
/// its type. Throws on anything else.
TListaEmpresas lerEmpresas(std::string_view json);

/// GET ListDatabases and its companies; throws on any failure.
TListaEmpresas buscarEmpresas(const TConfigAcesso& cfg, http::TClienteHttp& cliente);

/// POST Login/<id>. Never throws: any failure is Success false with an empty
/// message and its cause in Causa.
TBooleanEvent autenticar(const TConfigAcesso& cfg, http::TClienteHttp& cliente, std::int64_t idBanco,
                         const std::string& usuario, const std::string& senha, const std::string& computador);

/// This workstation's name as the server records it (COMPUTERNAME where the
/// system sets it, the host name otherwise).
std::string nomeComputador();

class TKVRConnection {
public:
    TKVRConnection();
    ~TKVRConnection();
    TKVRConnection(const TKVRConnection&) = delete;
    TKVRConnection& operator=(const TKVRConnection&) = delete;

    /// Basic password and key table from the deployment settings
    /// ([SERVIDOR_ACESSO] SENHA_BASIC, TABELA_CHAVES). Throws
    /// std::runtime_error naming the missing or malformed key.
    void configurarImplantacao(const db::TImplantacao& implantacao);
    void setCredenciais(std::string usuario, std::string senha);
    void setTabelaChaves(std::vector<std::uint8_t> tabela);

    /// "host" or "host:port"; a port that is not a number becomes 8080.
    void SetHost(const std::string& valor);
    const std::string& Host() const { return FHost; }
    int Port() const { return FPort; }
    const std::string& Url() const { return FUrl; }
    bool Offline() const { return FOffline; }

    /// Reads the list now, blocking. Any failure empties the list and leaves
    /// the connection offline; nothing is shown, the cause is in falhaLista().
    void ListDatabase();
    /// The outcome of a list read elsewhere: a list goes online, none goes
    /// offline with an empty list ('causa': why, as a log line).
    void aplicarLista(std::optional<TListaEmpresas> lista, std::string causa = {});
    /// Why the last list could not be read; empty after a list was read.
    const std::string& falhaLista() const { return FFalhaLista; }

    int GetCompanyCount() const { return static_cast<int>(FCompanys.size()); }
    const TCompanyInfo& getCompany(int indice) const { return *FCompanys.at(static_cast<std::size_t>(indice)); }
    const TListaEmpresas& empresas() const { return FCompanys; }

    void setSelectedDatabase(std::shared_ptr<TDatabaseInfo> banco) { FSelectedDatabase = std::move(banco); }
    const std::shared_ptr<TDatabaseInfo>& SelectedDatabase() const { return FSelectedDatabase; }
    const TCompanyInfo* SelectedCompany() const { return FSelectedDatabase ? FSelectedDatabase->Company : nullptr; }

    /// Blocking sign-in at the server for the selected database; offline it
    /// succeeds without asking.
    TBooleanEvent Login(const std::string& usuario, const std::string& senha);
    /// Whether Login() would talk to the server (a screen then runs it on a worker).
    bool loginPrecisaServidor() const { return !FOffline; }

    TConfigAcesso configuracao() const;

    bool temHost() const { return !FHost.empty(); }
    /// The company database to open in the given entry mode: the database
    /// chosen at login, or its ledger database in entry mode; nullopt when
    /// there is none.
    std::optional<db::TBancoAcessoServidor> bancoEmpresa(bool enterModo) const;
    /// What a session needs of the choice made here, as a value.
    db::TEmpresaSessao empresaSessao() const;

private:
    http::TClienteHttp& cliente();

    std::string FHost;
    int FPort = 8080;
    std::string FUrl;
    TSistema FSistema = TSistema::KVR;
    std::string FUserName = "kvr";
    std::string FPassword;
    std::vector<std::uint8_t> FTabela;
    TListaEmpresas FCompanys;
    std::shared_ptr<TDatabaseInfo> FSelectedDatabase;
    bool FEncrypt = true;
    bool FOffline = true;
    std::string FFalhaLista;
    std::unique_ptr<http::TClienteHttp> FNetClient;
};

}  // namespace nmp::shell
