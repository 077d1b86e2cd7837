#pragma once
// The data module: the three database connections of an installation (the
// ERP company database, the product catalogue and the access database) and
// the small services every other part uses — ERP parameters, generators,
// the server clock, the ERP's audit log and the program's text logs.
//
// One TdmPrinc per thread: its connections are attachments that must not be
// used by two threads at once. The desktop program's screens share one; the
// synchronisation thread and each worker make their own from the same
// installation. Connections open on first use and stay open.

#include "database/ErrosOperador.h"
#include "database/Firebird.h"
#include "database/Installation.h"
#include "database/MemDataSet.h"
#include "platform/MessageSink.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nmp::db {

struct TConnectionParams {
    std::string Server;
    std::string Port;
    std::string Database;
    std::string UserName;
    std::string Password;
    bool Loaded = false;
    std::string VersaoFirebird;
};

/// Where a connection finally goes: Server/Port/Database after the remote
/// prefix of Database has been split off. An empty Server opens the file
/// with the embedded engine.
struct TDestinoConexao {
    std::string Server;
    std::string Port;
    std::string Database;
    ConnectionParams toParams(const std::string& user, const std::string& password) const;
};

/// Splits "srv/3051:C:\x.fdb", "srv:/data/x.fdb" and "C:\x.fdb" into server,
/// port and path. 'server' and 'port' are kept when there is no prefix.
TDestinoConexao separarPrefixoRemoto(const std::string& database, const std::string& server, const std::string& port);

/// A database chosen through the ERP's access server (filled at login).
struct TBancoAcessoServidor {
    std::string Host;      // path, optionally with a server prefix
    std::string Password;
};

/// Where the company database of a session comes from. Without an access
/// server the connection file and the ERP's principal path say it; with one,
/// the database chosen at login does (and, in entry mode, its ledger
/// database), and there is no target when the server's list could not be
/// read.
struct TEmpresaSessao {
    bool servidorAcesso = false;
    std::string nome;                                // company name as the server lists it
    std::optional<TBancoAcessoServidor> banco;       // normal mode
    std::optional<TBancoAcessoServidor> bancoEntrada;  // entry mode: the ledger database
};

/// Who is working and how: what a login produces. It is handed by value to
/// whoever needs it (the data module, the main window, a worker); nobody
/// changes it afterwards, except the data module's own copy when the ERP
/// has no principal path registered (entry mode then ends, as the ERP's
/// own programs do).
struct TSessao {
    std::string usuario;
    bool master = false;
    bool modoEntrada = false;
    TEmpresaSessao empresa;
};

/// A session on the connection file's company database (no access server).
TSessao sessaoLocal(std::string usuario, bool master = false, bool modoEntrada = false);
/// The maker's support account in normal mode: the ERP's sign-on skip and
/// the command line's maintenance commands work as it.
TSessao sessaoSuporte();

/// What one run of the schema updates did.
struct TResultadoAtualizacao {
    std::vector<int> aplicadas;
    std::vector<int> falhas;
    /// Why each of 'falhas' failed (the server's message and the SQL), in the same order.
    std::vector<std::string> causas;
};

class TdmPrinc {
public:
    TdmPrinc(TInstalacao instalacao, IMessageSink& sink, TSessao sessao = {});
    ~TdmPrinc();
    TdmPrinc(const TdmPrinc&) = delete;
    TdmPrinc& operator=(const TdmPrinc&) = delete;

    const TInstalacao& instalacao() const { return instalacao_; }
    const TImplantacao& implantacao() const { return implantacao_; }
    IMessageSink& sink() const { return *sink_; }
    void setSink(IMessageSink& sink) { sink_ = &sink; }

    // Connections, opened on first use.
    Attachment& fdConKVR();
    Attachment& fdConCatalogo();
    Attachment& fdConAcesso();
    bool conectadoKVR() const { return kvr_.isOpen(); }

    void CarregarConfiguracoes(TConnectionParams& connParam, const std::string& section);
    std::string getSenha();
    TErroOperador erroCaminhoBanco() const;

    std::string getParam(const std::string& secao, const std::string& param, const std::string& def = {},
                         Attachment* pConexao = nullptr);
    /// Writes a parameter and its audit entry in one transaction of its own.
    void setParam(const std::string& secao, const std::string& param, const std::string& valor);
    /// The same inside the caller's transaction: several settings and their
    /// audit entries are saved whole or not at all.
    void setParam(const std::string& secao, const std::string& param, const std::string& valor, Transaction& tr);
    std::vector<std::string> LerTabParamSecao(const std::string& grupo);

    std::int64_t getNewGen(const std::string& nomeGenerator, Attachment* pConexao = nullptr);
    std::int64_t getLastGen(const std::string& nomeGenerator, Attachment* pConexao = nullptr);

    Timestamp DataServidor(Attachment& conexao);
    Date DataServidorSemHora(Attachment& conexao);

    void GravarLog(const std::string& chave, const std::string& nomeTabela, const std::string& campo,
                   const std::string& vrAnt, const std::string& vrAtu, Attachment* pConexao = nullptr);
    /// The same entry inside the caller's transaction: it stands or falls
    /// with the change it records.
    void GravarLog(const std::string& chave, const std::string& nomeTabela, const std::string& campo,
                   const std::string& vrAnt, const std::string& vrAtu, Transaction& tr);
    void GravarLogDelta(const std::string& pNomeTabela, const std::string& pCamposChave, const MemDataSet& pDataSet);

    /// Appends one line ("date time text") to a log of the installation
    /// folder; never fails.
    void AddLogFile(const std::string& pFile, const std::string& pTexto) const;
    void SalvarJson(const std::string& txtJson) const;
    std::string BuscaCodEmpresa();
    void OpenCDSConsulta(MemDataSet& a, const std::string& b);

    /// Applies the pending schema updates to the company database, each
    /// statement and its register row committed on their own; a failing
    /// update is reported and the run goes on. A cancelled sink stops the
    /// run between two updates (the rest waits for the next login).
    TResultadoAtualizacao AtualizarScripts();
    bool TabelaAtualizacoes();

    /// Login checks against the access database (the support account
    /// "NORVIK" with today's password; other users by the ERP's stored form
    /// of their password). Opens the company database afterwards, also when
    /// the login was refused.
    bool validarLogin(const std::string& usuario, const std::string& senha, bool& master);
    /// Whether the user may enter this program: master, or one of his groups
    /// holds the "NorvikMP" right.
    bool ValidarPermissao(const std::string& usuario);

    /// The session this data module works for: its user signs the audit
    /// log, its entry mode and company choose the company database. Given
    /// once, after the login (or at construction); the company database
    /// opens with the session in force then.
    void setSessao(TSessao sessao) { sessao_ = std::move(sessao); }
    const TSessao& sessao() const { return sessao_; }

    /// Program version, major.minor.release.
    const std::string& FVersao() const { return versao_; }
    /// The principal database path could not be read: the company database
    /// stays closed for the rest of the run.
    bool FErroAcesso() const { return erroAcesso_; }
    /// ERP parameter PROD_ESTOQUE/PROD_ESTOQUE_MOV, read after connecting.
    const std::string& FProdEstoqueMov() const { return prodEstoqueMov_; }

private:
    void fdConKVRBeforeConnect(TDestinoConexao& destino, std::string& senha);
    void fdConKVRAfterConnect();
    /// Attaches; for the company and access databases ('mensagemArquivo'
    /// given) a failure becomes a TErroOperador for the "Conectar" box, a
    /// missing file a TErroFatal. The catalogue's errors pass unchanged.
    Attachment conectar(const TDestinoConexao& destino, const std::string& user, const std::string& senha,
                        const char* mensagemArquivo);
    Attachment& conexaoOuPadrao(Attachment* pConexao) { return pConexao ? *pConexao : fdConKVR(); }

    TInstalacao instalacao_;
    TImplantacao implantacao_;
    IMessageSink* sink_;
    TSessao sessao_;
    std::string versao_;
    bool erroAcesso_ = false;
    /// Why the access database could not tell the path (kept for the operator).
    TDescricaoErro causaErroAcesso_;
    std::string prodEstoqueMov_;
    TConnectionParams FConnKVRParams, FConnCatParams, FConnAcessoParams;
    Attachment kvr_, catalogo_, acesso_;
};

/// Deletes the two text logs when they were last written on an earlier day.
void rodarLogsDiarios(const TInstalacao& instalacao);

}  // namespace nmp::db
