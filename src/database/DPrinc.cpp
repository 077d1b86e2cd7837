/*
 * Implements the data module: Firebird attachments to the company, access and catalogue databases,
 * each opened on first use, plus parameter, generator, server-clock and audit-log helpers built on
 * them. The company connection takes the most steps. fdConKVR asks fdConKVRBeforeConnect for a
 * destination, which reads the connection file, may ask the access database for the principal path
 * through getSenha, and splits off any server prefix. conectar then attaches and turns failures
 * into operator errors. Helpers taking an optional Attachment fall back to the company connection
 * and open it if needed, and the text logs are cleared when the module is built.
 */
#include "database/DPrinc.h"

#include "database/ErrosOperador.h"
#include "platform/SinaisParada.h"
#include "platform/SinkArquivo.h"
#include "platform/Texto.h"

#include <QDate>
#include <QFileInfo>
#include <QString>

#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace nmp::db {

namespace {

// The two text logs that rodarLogsDiarios empties each day; getSenha writes the error log under
// the same name.
constexpr const char* kLogThread = "ThreadLog.log";
constexpr const char* kLogErros = "MPErrorLog.log";

std::runtime_error erro(const std::string& msg) { return std::runtime_error(msg); }

}  // namespace

// ------------------------------------------------------------------ helpers

ConnectionParams TDestinoConexao::toParams(const std::string& user, const std::string& password) const
{
    ConnectionParams p;
    // An empty user falls back to the engine's default administrator.
    p.user = user.empty() ? "SYSDBA" : user;
    p.password = password;
    if (Server.empty())
        p.database = Database;
    else
        p.database = Server + (Port.empty() ? "" : "/" + Port) + ":" + Database;
    return p;
}

TDestinoConexao separarPrefixoRemoto(const std::string& database, const std::string& server, const std::string& port)
{
    TDestinoConexao d{server, port, database};
    auto colon = database.find(':');
    auto driveColon = database.find(":\\");
    // A colon that begins ":\" is a drive letter, not a prefix: "C:\x.fdb" has its first colon at
    // 1 and its first ":\" at 1, so it comes back unchanged with the given server and port.
    if (colon == std::string::npos || colon == driveColon) return d;
    std::string prefix = database.substr(0, colon);
    auto slash = prefix.find('/');
    // "srv/3051:C:\x.fdb" has its first colon at 8 and its first ":\" at 10, so the prefix is
    // "srv/3051", giving server "srv", port "3051" and path "C:\x.fdb".
    if (slash != std::string::npos) {
        d.Server = prefix.substr(0, slash);
        d.Port = prefix.substr(slash + 1);
    } else {
        d.Server = prefix;
        // "srv:/data/x.fdb" has no port in its prefix, so the port becomes 3050 even when a port
        // was passed in.
        d.Port = "3050";
    }
    d.Database = database.substr(colon + 1);
    return d;
}

void rodarLogsDiarios(const TInstalacao& instalacao)
{
    for (const char* nome : {kLogThread, kLogErros}) {
        QFileInfo fi(QString::fromStdString(instalacao.arquivoLog(nome).string()));
        // Logs are judged by their last write date, so a log written today keeps growing and an
        // older one is removed whole.
        if (fi.exists() && fi.lastModified().date() != QDate::currentDate()) {
            std::error_code ec;
            // The error_code form makes a failed removal silent, so construction never fails on
            // it.
            std::filesystem::remove(instalacao.arquivoLog(nome), ec);
        }
    }
}

// ------------------------------------------------------------------ TdmPrinc

TSessao sessaoLocal(std::string usuario, bool master, bool modoEntrada)
{
    TSessao s;
    s.usuario = std::move(usuario);
    s.master = master;
    s.modoEntrada = modoEntrada;
    return s;
}

TSessao sessaoSuporte() { return sessaoLocal("NORVIK", true); }

TdmPrinc::TdmPrinc(TInstalacao instalacao, IMessageSink& sink, TSessao sessao)
    : instalacao_(std::move(instalacao)),
      implantacao_(instalacao_.arquivoImplantacao()),
      sink_(&sink),
      sessao_(std::move(sessao)),
      versao_(NORVIKMP_VERSION)
{
    // Each data module built rotates the logs, including those made by the synchronisation thread
    // and the workers.
    rodarLogsDiarios(instalacao_);
}

TdmPrinc::~TdmPrinc() = default;

void TdmPrinc::CarregarConfiguracoes(TConnectionParams& connParam, const std::string& section)
{
    try {
        platform::IniFile ini(instalacao_.arquivoConexao());
        // A missing file asks the sink to end the program, and reading then goes on with the
        // defaults below.
        if (!ini.exists()) {
            sink_->mensagem("Falha ao carregar as configurações: " + section, "Arquivo de configurações não encontrado.",
                            TIconeMensagem::Erro);
            sink_->solicitarEncerramento();
        }
        connParam.Server = ini.readString(section, "SERVER", "localhost");
        connParam.Port = ini.readString(section, "PORT", "3050");
        connParam.Database = ini.readString(section, "DATABASE", "");
        connParam.UserName = ini.readString(section, "USER", "SYSDBA");
        connParam.VersaoFirebird = ini.readString(section, "VERSAO_FIREBIRD", "2.5");
        std::string chave = ini.readString(section, "CHAVE", "1");
        int n = 0;
        const auto [fim, ec] = std::from_chars(chave.data(), chave.data() + chave.size(), n);
        // The whole text must be a number from 1 to 8: "3" selects password 3, while "3a" (text
        // left over) and "09" (nine) both throw.
        if (ec != std::errc() || fim != chave.data() + chave.size() || n < 1 || n > 8)
            throw erro("[" + section + "] CHAVE deve ser um número de 1 a 8; está \"" + chave + "\".");
        connParam.Password = implantacao_.senhaBanco(n);
    } catch (const ErroConfiguracao&) {
        // It names the deployment file, section and key the operator must fix.
        throw;
    } catch (const std::exception& e) {
        // The operator's text as it was; what went wrong stays in the details.
        throw TErroOperador({}, "Falha ao carregar o arquivo de configurações: " + section, e.what());
    }
}

Attachment TdmPrinc::conectar(const TDestinoConexao& destino, const std::string& user, const std::string& senha,
                              const char* mensagemArquivo)
{
    try {
        Attachment att = Attachment::connect(destino.toParams(user, senha));
        // The embedded engine puts its own stop-signal handlers in when it
        // loads (they shut the engine down and leave the program running).
        platform::restaurarSinaisParada();
        return att;
    } catch (const DbError& e) {
        // The catalogue passes a null message, so its errors reach the caller as the raw DbError.
        if (!mensagemArquivo) throw;
        const TFalhaBanco falha = classificarFalha(e);
        // The file is not there: nothing of the program works without it,
        // so whoever runs the program ends it after telling the operator.
        if (std::string_view(e.what()).find("open file") != std::string_view::npos)
            throw TErroFatal("Conectar",
                             std::string(mensagemArquivo) + " " + sentencaParaOperador(TFalhaBanco::ArquivoAusente),
                             detalhesTecnicos(e), 0);
        const std::string sentenca = sentencaParaOperador(falha);
        // A failure with no sentence for the operator shows the server's own message instead.
        if (sentenca.empty()) throw TErroOperador("Conectar", e.what(), detalhesTecnicos(e, false));
        throw TErroOperador("Conectar", sentenca, detalhesTecnicos(e));
    }
}

void TdmPrinc::fdConKVRBeforeConnect(TDestinoConexao& destino, std::string& senha)
{
    // Once the path has failed, every later attempt throws the same error without asking the
    // access database again.
    if (erroAcesso_) throw erroCaminhoBanco();
    std::string database;
    if (const TEmpresaSessao& empresa = sessao_.empresa; empresa.servidorAcesso) {
        // With an access server, the database and password come from the login's choice: the
        // ledger database in entry mode, the normal one otherwise.
        const auto& alvo = sessao_.modoEntrada ? empresa.bancoEntrada : empresa.banco;
        if (!alvo) throw erro("Não existe banco configurado.");
        database = alvo->Host;
        senha = alvo->Password;
        destino.Server = FConnKVRParams.Server;
        destino.Port = FConnKVRParams.Port;
    } else {
        // The connection file is read at most once per data module.
        if (!FConnKVRParams.Loaded) {
            FConnKVRParams.Loaded = true;
            CarregarConfiguracoes(FConnKVRParams, "BD-KVR");
        }
        senha = FConnKVRParams.Password;
        destino.Server = FConnKVRParams.Server;
        destino.Port = FConnKVRParams.Port;
        std::string principal = getSenha();
        // An empty principal path, or entry mode, uses the connection file's DATABASE. An empty
        // path also ends entry mode for this module's session.
        if (principal.empty() || sessao_.modoEntrada) {
            database = FConnKVRParams.Database;
            if (principal.empty()) sessao_.modoEntrada = false;
        } else if (principal == "ERRO") {
            // getSenha returns "ERRO" when the access database failed; the flag keeps the company
            // database closed from then on.
            erroAcesso_ = true;
            throw erroCaminhoBanco();
        } else {
            database = decifrarCaminhoPrincipal(principal, implantacao_.cifraPrincipal());
        }
    }
    // The server and port found so far become the defaults, and a prefix inside the path overrides
    // them.
    destino = separarPrefixoRemoto(database, destino.Server, destino.Port);
}

TErroOperador TdmPrinc::erroCaminhoBanco() const
{
    // The reason (a database held by another program, a refused login) is
    // what lets the operator act; the bare sentence alone does not.
    std::string texto = "Ocorreu um erro ao buscar o caminho do banco de dados.";
    // The cause recorded by getSenha is appended when there is one.
    if (!causaErroAcesso_.texto.empty()) texto += " " + causaErroAcesso_.texto;
    return TErroOperador(causaErroAcesso_.titulo, texto, causaErroAcesso_.detalhes);
}

Attachment& TdmPrinc::fdConKVR()
{
    if (kvr_.isOpen()) return kvr_;
    TDestinoConexao destino;
    std::string senha;
    fdConKVRBeforeConnect(destino, senha);
    std::string user = FConnKVRParams.UserName.empty() ? "SYSDBA" : FConnKVRParams.UserName;
    // Assigned to kvr_ before fdConKVRAfterConnect, so that its getParam, which defaults to this
    // connection, finds it open instead of connecting again.
    kvr_ = conectar(destino, user, senha, "Caminho do banco não localizado.");
    fdConKVRAfterConnect();
    return kvr_;
}

void TdmPrinc::fdConKVRAfterConnect()
{
    prodEstoqueMov_ = getParam("PROD_ESTOQUE", "PROD_ESTOQUE_MOV", "");
}

Attachment& TdmPrinc::fdConAcesso()
{
    if (acesso_.isOpen()) return acesso_;
    if (!FConnAcessoParams.Loaded) {
        FConnAcessoParams.Loaded = true;
        CarregarConfiguracoes(FConnAcessoParams, "BD-ACESSO");
    }
    // The access and catalogue paths are taken as written: no prefix split.
    TDestinoConexao d{FConnAcessoParams.Server, FConnAcessoParams.Port, FConnAcessoParams.Database};
    // The user is passed as read; toParams still replaces an empty one with the default.
    acesso_ = conectar(d, FConnAcessoParams.UserName, FConnAcessoParams.Password,
                       "Caminho do banco de Acesso não localizado.");
    return acesso_;
}

Attachment& TdmPrinc::fdConCatalogo()
{
    if (catalogo_.isOpen()) return catalogo_;
    if (!FConnCatParams.Loaded) {
        FConnCatParams.Loaded = true;
        CarregarConfiguracoes(FConnCatParams, "BD-CATALOGO");
    }
    TDestinoConexao d{FConnCatParams.Server, FConnCatParams.Port, FConnCatParams.Database};
    catalogo_ = conectar(d, FConnCatParams.UserName, FConnCatParams.Password, nullptr);
    return catalogo_;
}

std::string TdmPrinc::getSenha()
{
    try {
        Attachment& att = fdConAcesso();
        Transaction tr(att, Transaction::Mode::ReadOnly);
        // NUL characters in the stored value are written out as the text \zero by the query and
        // turned back into NUL bytes below, so they survive the string transfer.
        Statement q(att, "select replace(senha,ASCII_CHAR(0),'\\zero') as senha from bd_principal", &tr);
        auto row = q.queryOne(tr);
        // No row in bd_principal means no principal path, returned as an empty string.
        if (!row) return {};
        return texto::substituir((*row)["SENHA"].asString(), "\\zero", std::string(1, '\0'));
    } catch (const TErroFatal&) {
        // A fatal error, such as a missing access database file, passes through so the program can
        // end.
        throw;
    } catch (const std::exception& e) {
        // The callers know "ERRO"; the cause goes to the log and stays for
        // the error the operator is shown (erroCaminhoBanco).
        causaErroAcesso_ = descreverErro(e);
        AddLogFile("MPErrorLog.log", "getSenha: " + linhaDeLog(causaErroAcesso_));
        return "ERRO";
    }
}

std::string TdmPrinc::getParam(const std::string& secao, const std::string& param, const std::string& def,
                               Attachment* pConexao)
{
    Attachment& att = conexaoOuPadrao(pConexao);
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, "select VALOR_PA from PARAM where GRUPO_PA = :GRUPO and PARAM_PA = :PARAM", &tr);
    q.bind("GRUPO", secao).bind("PARAM", param);
    auto row = q.queryOne(tr);
    // A missing row gives 'def'; the value is read by its column position.
    return row ? (*row)[0].asString() : def;
}

void TdmPrinc::setParam(const std::string& secao, const std::string& param, const std::string& valor)
{
    // Parameter and audit entry share this transaction and are committed together.
    Transaction tr(fdConKVR());
    setParam(secao, param, valor, tr);
    tr.commit();
}

void TdmPrinc::setParam(const std::string& secao, const std::string& param, const std::string& valor,
                        Transaction& tr)
{
    Attachment& att = tr.attachment();
    // The previous value as this transaction sees it: a setting written
    // twice in one save is audited from its first new value.
    Statement ant(att, "select VALOR_PA from PARAM where GRUPO_PA = :GRUPO and PARAM_PA = :PARAM", &tr);
    ant.bind("GRUPO", secao).bind("PARAM", param);
    auto row = ant.queryOne(tr);
    // A parameter that does not exist yet is audited with an empty previous value.
    const std::string anterior = row ? (*row)[0].asString() : std::string();
    Statement q(att,
                "UPDATE OR INSERT INTO PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) VALUES (:GRUPO, :PARAM, :VALOR) "
                "MATCHING (GRUPO_PA, PARAM_PA)",
                &tr);
    q.bind("GRUPO", secao).bind("PARAM", param).bind("VALOR", valor);
    // UPDATE OR INSERT ... MATCHING writes the row whether or not the pair exists, so there is no
    // separate existence check.
    q.execute(tr);
    GravarLog(secao + "|" + param, "PARAM", "VALOR_PA", anterior, valor, tr);
}

std::vector<std::string> TdmPrinc::LerTabParamSecao(const std::string& grupo)
{
    Attachment& att = fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, "select PARAM_PA, VALOR_PA from PARAM\nwhere GRUPO_PA=:GRUPO", &tr);
    q.bind("GRUPO", grupo);
    std::vector<std::string> out;
    // Each row becomes "PARAM=VALOR", in the order the query returns them.
    for (const auto& r : q.query(tr)) out.push_back(r[0].asString() + "=" + r[1].asString());
    return out;
}

std::int64_t TdmPrinc::getNewGen(const std::string& nome, Attachment* pConexao)
{
    // Step 1 takes a new value from the generator; getLastGen passes step 0 to read the current
    // value.
    return conexaoOuPadrao(pConexao).generator(nome, 1);
}

std::int64_t TdmPrinc::getLastGen(const std::string& nome, Attachment* pConexao)
{
    return conexaoOuPadrao(pConexao).generator(nome, 0);
}

Timestamp TdmPrinc::DataServidor(Attachment& conexao)
{
    Transaction tr(conexao, Transaction::Mode::ReadOnly);
    // 'now' is evaluated by the server, so the time is the server's clock. CONFIG needs at least
    // one row, or the query returns nothing and an error is thrown.
    Statement q(conexao, "select cast('now' as timestamp) as DATA_SERVIDOR from CONFIG", &tr);
    auto row = q.queryOne(tr);
    if (!row) throw erro("Tabela CONFIG sem registro.");
    return (*row)["DATA_SERVIDOR"].asTimestamp();
}

Date TdmPrinc::DataServidorSemHora(Attachment& conexao) { return DataServidor(conexao).date; }

void TdmPrinc::GravarLog(const std::string& chave, const std::string& nomeTabela, const std::string& campo,
                         const std::string& vrAnt, const std::string& vrAtu, Attachment* pConexao)
{
    Transaction tr(conexaoOuPadrao(pConexao));
    GravarLog(chave, nomeTabela, campo, vrAnt, vrAtu, tr);
    tr.commit();
}

void TdmPrinc::GravarLog(const std::string& chave, const std::string& nomeTabela, const std::string& campo,
                         const std::string& vrAnt, const std::string& vrAtu, Transaction& tr)
{
    Statement q(tr.attachment(), "execute procedure GRAVALOG(:CHAVE, :ARQ, :CAMPO, :USUARIO, :DATA, :VRANT, :VRATU)", &tr);
    // Every field is cut to its column width: 30 for the key, 60 for table, field and user, and
    // 100 for each value.
    q.bind("CHAVE", texto::esquerda(chave, 30))
        .bind("ARQ", texto::esquerda(nomeTabela, 60))
        .bind("CAMPO", texto::esquerda(campo, 60))
        .bind("USUARIO", texto::esquerda(sessao_.usuario, 60))
        .bind("DATA", Timestamp::now())
        .bind("VRANT", texto::esquerda(vrAnt, 100))
        .bind("VRATU", texto::esquerda(vrAtu, 100));
    q.execute(tr);
}

void TdmPrinc::GravarLogDelta(const std::string& pNomeTabela, const std::string& pCamposChave, const MemDataSet& ds)
{
    if (!ds.hasChanges()) return;
    std::vector<int> chaves;
    // Key fields are separated by ';', trimmed, and empty names skipped. "ID; SERIE" with values 7
    // and "A" gives the key "7|A".
    for (const auto& parte : texto::separar(pCamposChave, ';'))
        if (std::string nome = texto::trim(parte); !nome.empty()) chaves.push_back(ds.fieldIndex(nome));
    auto chaveDe = [&](const std::vector<Value>& vals) {
        std::string k;
        for (std::size_t i = 0; i < chaves.size(); ++i) {
            if (i) k += "|";
            // A field name the data set does not have adds nothing but keeps its separator, so
            // positions stay aligned.
            if (chaves[i] >= 0 && std::size_t(chaves[i]) < vals.size()) k += vals[std::size_t(chaves[i])].asString();
        }
        return k;
    };
    const auto& campos = ds.fields();
    // Each entry goes through GravarLog without a connection, so it is committed on its own on the
    // company database.
    for (const auto& d : ds.delta()) {
        switch (d.kind) {
            case ChangeKind::Deleted:
                // Deletions use the old values for the key and insertions the new ones;
                // modifications also use the old values, so a key change is recorded under the
                // previous key.
                GravarLog(chaveDe(d.oldValues), pNomeTabela, "EXCLUIDO", "EXCLUIDO", "EXCLUIDO");
                break;
            case ChangeKind::Inserted:
                GravarLog(chaveDe(d.newValues), pNomeTabela, "INSERIDO", "INSERIDO", "INSERIDO");
                break;
            case ChangeKind::Modified:
                for (std::size_t f = 0; f < campos.size(); ++f) {
                    // Fields that exist only in memory are not audited.
                    if (campos[f].inMemory) continue;
                    std::string antes = d.oldValues[f].asString();
                    std::string depois = d.newValues[f].asString();
                    if (d.newValues[f].isNull() && d.oldValues[f].isNull()) continue;
                    // Equal text is still logged when only one side is null: an empty string
                    // replaced by NULL gives the same text on both sides but is recorded.
                    if (antes != depois || d.newValues[f].isNull() != d.oldValues[f].isNull())
                        GravarLog(chaveDe(d.oldValues), pNomeTabela, campos[f].name, antes, depois);
                }
                break;
        }
    }
}

void TdmPrinc::AddLogFile(const std::string& pFile, const std::string& pTexto) const
{
    acrescentarLinhaLog(instalacao_.arquivoLog(pFile), pTexto);
}

void TdmPrinc::SalvarJson(const std::string& txtJson) const
{
    // The diagnostics file is replaced on each call.
    std::ofstream out(instalacao_.arquivoDiagnostico(), std::ios::trunc | std::ios::binary);
    if (!out) throw erro("Não foi possível gravar o arquivo " + instalacao_.arquivoDiagnostico().string());
    out << txtJson << "\r\n";
    // The second check catches a write that failed after the file had opened.
    if (!out) throw erro("Não foi possível gravar o arquivo " + instalacao_.arquivoDiagnostico().string());
}

std::string TdmPrinc::BuscaCodEmpresa()
{
    Attachment& att = fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    Statement q(att, "SELECT NOME_EMPRESA FROM CONFIG", &tr);
    auto row = q.queryOne(tr);
    // NOME_EMPRESA of the first row, or empty when CONFIG has no rows.
    return row ? (*row)[0].asString() : std::string();
}

void TdmPrinc::OpenCDSConsulta(MemDataSet& a, const std::string& b)
{
    Attachment& att = fdConKVR();
    Transaction tr(att, Transaction::Mode::ReadOnly);
    // Any SQL text runs here, read-only, on the company connection.
    Statement q(att, b, &tr);
    a.load(q, tr);
}

}  // namespace nmp::db
