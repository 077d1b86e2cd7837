/*
 * Turns exceptions, database ones above all, into what an operator is shown and what the log
 * keeps. classificarFalha sorts a DbError into a TFalhaBanco by its code, by the server's text
 * where one code covers several causes, and by SQLSTATE otherwise. sentencaParaOperador maps that
 * class to a Portuguese sentence. detalhesTecnicos assembles the server's message, SQLSTATE, code
 * and SQL text. descreverErro chooses among these by the exception's dynamic type, and linhaDeLog
 * flattens the result into a single log line.
 */
#include "database/ErrosOperador.h"

#include <ibase.h>

namespace nmp::db {

namespace {

// Plain, case-sensitive substring test, so the server's English wording must match exactly as
// written below.
bool contem(const std::string& texto, const char* trecho) { return texto.find(trecho) != std::string::npos; }

}  // namespace

TFalhaBanco classificarFalha(const DbError& e)
{
    const long codigo = e.code();
    // A reference into e, valid only while e lives, which covers this whole call.
    const std::string& msg = e.what();
    switch (codigo) {
        case isc_login:
            return TFalhaBanco::LoginRecusado;
        case isc_network_error:
        case isc_net_connect_err:
        case isc_connect_reject:
        case isc_net_read_err:
        case isc_net_write_err:
            return TFalhaBanco::RedeInacessivel;
        case isc_lock_conflict:
        case isc_lock_timeout:
            return TFalhaBanco::ConflitoDeBloqueio;
        case isc_deadlock:
        case isc_update_conflict:
            // Also a row that another transaction holds or changed first:
            // the server reports every such row conflict as a deadlock.
            return TFalhaBanco::Deadlock;
        case isc_bad_db_format:
        case isc_wrong_ods:
            return TFalhaBanco::ArquivoInvalido;
        case isc_io_error:
            // One code for every failing file operation; the server names
            // the operation and the cause in its text.
            if (contem(msg, "\"lock\" operation") || contem(msg, "already opened")) return TFalhaBanco::ArquivoEmUso;
            if (contem(msg, "No such file") || contem(msg, "not found")) return TFalhaBanco::ArquivoAusente;
            return TFalhaBanco::Outra;
        default:
            break;
    }
    // SQLSTATE 28000 is the standard class for invalid authorization; it catches refused logins
    // whose code is not isc_login.
    if (e.sqlState() == "28000") return TFalhaBanco::LoginRecusado;
    return TFalhaBanco::Outra;
}

std::string sentencaParaOperador(TFalhaBanco falha)
{
    switch (falha) {
        case TFalhaBanco::ArquivoEmUso:
            return "O banco de dados já está aberto por outro programa neste computador. Feche o outro programa que "
                   "usa o banco (outra cópia do Norvik Marketplace ou uma ferramenta do ERP) e tente de novo. Para "
                   "vários programas usarem o banco ao mesmo tempo, acesse-o pelo servidor Firebird (servidor:caminho "
                   "no arquivo de configurações).";
        case TFalhaBanco::ArquivoAusente:
            return "O arquivo do banco de dados não foi encontrado. Verifique o caminho configurado (DATABASE no "
                   "arquivo de configurações, ou o banco escolhido no servidor de acesso) e se a pasta ou a unidade "
                   "de rede está disponível.";
        case TFalhaBanco::LoginRecusado:
            return "O servidor do banco de dados recusou o usuário ou a senha. Verifique o usuário (USER) e a chave "
                   "da senha (CHAVE) no arquivo de configurações, ou peça ao suporte técnico que confira a senha do "
                   "servidor Firebird.";
        case TFalhaBanco::RedeInacessivel:
            return "Não foi possível conectar ao servidor do banco de dados. Verifique se o computador servidor está "
                   "ligado e na rede, se o serviço do Firebird está em execução e se o nome, a porta e o firewall "
                   "permitem a conexão.";
        case TFalhaBanco::ConflitoDeBloqueio:
            return "Os dados estão bloqueados por outro usuário ou processo neste momento. Aguarde alguns instantes "
                   "e tente de novo.";
        case TFalhaBanco::Deadlock:
            return "Outro usuário ou processo alterou os mesmos registros ao mesmo tempo, e esta operação foi "
                   "desfeita: nada dela foi gravado. Tente de novo.";
        case TFalhaBanco::ArquivoInvalido:
            return "O arquivo configurado não é um banco de dados que este programa consiga abrir (arquivo de outro "
                   "tipo, danificado ou de outra versão do Firebird). Verifique o caminho configurado (DATABASE no "
                   "arquivo de configurações) e, se o arquivo for mesmo o banco, peça ao suporte técnico que o "
                   "verifique.";
        case TFalhaBanco::Outra:
            break;
    }
    // Outra, and any value not listed, gives an empty string, which descreverErro takes as "no
    // sentence, keep the server's message".
    return {};
}

std::string detalhesTecnicos(const DbError& e, bool comMensagem)
{
    // Example: message "deadlock", SQLSTATE "40001", code 0 and SQL "UPDATE T SET A = ?" give
    // "deadlock\nSQLSTATE 40001\nSQL: UPDATE T SET A = ?"; without comMensagem the first line is
    // left out.
    std::string d = comMensagem ? std::string(e.what()) : std::string();
    // The SQLSTATE part is written when either a state or a code exists; a missing state is shown
    // as "-", so a code alone gives "SQLSTATE -, código N".
    if (!e.sqlState().empty() || e.code() != 0) {
        d += (d.empty() ? "" : "\n") + std::string("SQLSTATE ") + (e.sqlState().empty() ? std::string("-") : e.sqlState());
        if (e.code() != 0) d += ", código " + std::to_string(e.code());
    }
    if (!e.sql().empty()) d += (d.empty() ? "" : "\n") + std::string("SQL: ") + e.sql();
    return d;
}

TDescricaoErro descreverErro(const std::exception& e)
{
    TDescricaoErro d;
    // A TErroFatal is also a TErroOperador, so it gets its fatal flag and exit code here and its
    // text from the next branch as well.
    if (const auto* fatal = dynamic_cast<const TErroFatal*>(&e)) {
        d.fatal = true;
        d.codigoSaida = fatal->codigoSaida();
    }
    if (const auto* op = dynamic_cast<const TErroOperador*>(&e)) {
        d.titulo = op->titulo();
        d.texto = op->what();
        d.detalhes = op->detalhes();
    } else if (const auto* db = dynamic_cast<const DbError*>(&e)) {
        std::string sentenca = sentencaParaOperador(classificarFalha(*db));
        // When a sentence replaces the server's text, the server's message moves into the details;
        // otherwise it is already the text, so the details leave it out.
        d.texto = sentenca.empty() ? std::string(db->what()) : sentenca;
        d.detalhes = detalhesTecnicos(*db, !sentenca.empty());
    } else {
        d.texto = e.what();
    }
    return d;
}

std::string linhaDeLog(const TDescricaoErro& d)
{
    // The title, when present, prefixes the text; the details follow after " | ".
    std::string linha = d.titulo.empty() ? d.texto : d.titulo + ": " + d.texto;
    if (!d.detalhes.empty()) linha += " | " + d.detalhes;
    // Details use "\n" between their parts; replacing newlines and carriage returns keeps each log
    // entry on one line.
    for (char& c : linha)
        if (c == '\n' || c == '\r') c = ' ';
    return linha;
}

}  // namespace nmp::db
