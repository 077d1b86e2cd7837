#pragma once
// Database failures told to a person. The server speaks English and in its
// own terms ("I/O error during "lock" operation ..."); an operator needs to
// know what happened and what to do about it. The common failures get a
// Portuguese sentence that says so; the server's own words stay in the
// details (shown on request) and in the log, where support looks.
//
// Also the two error types the data module raises for a person: one that
// the operator can act on, and one after which the program cannot go on.

#include "database/Firebird.h"

#include <exception>
#include <stdexcept>
#include <string>

namespace nmp::db {

/// The database failures an operator meets and can do something about.
enum class TFalhaBanco {
    Outra,
    ArquivoEmUso,        // another program holds the file (the embedded engine opens it exclusively)
    ArquivoAusente,      // no such file
    LoginRecusado,       // the server refused user or password
    RedeInacessivel,     // the server cannot be reached
    ConflitoDeBloqueio,  // a lock someone else holds, and no waiting (a table in use)
    Deadlock,            // a row someone else changed or holds; this change was undone
    ArquivoInvalido,     // the file is there but is not a database (or not one this engine reads)
};

/// Which of the common failures a database error is (by its error code,
/// SQLSTATE and, where the code is shared, the server's message).
TFalhaBanco classificarFalha(const DbError& e);

/// The operator's sentence for a failure: what happened and what to do.
/// Empty for TFalhaBanco::Outra.
std::string sentencaParaOperador(TFalhaBanco falha);

/// The server's message, its SQLSTATE and code and the SQL that was
/// running: what support needs, for the details and the log. Never holds
/// parameter values (DbError carries none). Without 'comMensagem' the
/// server's message is left out (when it is the text shown already).
std::string detalhesTecnicos(const DbError& e, bool comMensagem = true);

/// A failure told to a person: what() is the text to show, detalhes() the
/// technical cause behind it, titulo() the caption of its box (may be empty).
class TErroOperador : public std::runtime_error {
public:
    TErroOperador(std::string titulo, const std::string& texto, std::string detalhes = {})
        : std::runtime_error(texto), titulo_(std::move(titulo)), detalhes_(std::move(detalhes)) {}
    const std::string& titulo() const { return titulo_; }
    const std::string& detalhes() const { return detalhes_; }

private:
    std::string titulo_;
    std::string detalhes_;
};

/// A failure after which the program cannot go on (a database file that
/// does not exist). Business code raises it and never ends the process
/// itself: whoever runs the program (the desktop program's main, the
/// command line's main, a worker's entry handing it to its screen) shows it
/// and ends with codigoSaida(), destructors and rollbacks included.
class TErroFatal : public TErroOperador {
public:
    TErroFatal(std::string titulo, const std::string& texto, std::string detalhes, int codigoSaida)
        : TErroOperador(std::move(titulo), texto, std::move(detalhes)), codigoSaida_(codigoSaida) {}
    int codigoSaida() const { return codigoSaida_; }

private:
    int codigoSaida_;
};

/// What a person is shown of any exception that reached him.
struct TDescricaoErro {
    std::string titulo;
    std::string texto;
    std::string detalhes;
    bool fatal = false;
    int codigoSaida = 0;
};

/// TErroOperador as it is; a DbError of a common failure as its sentence
/// with the server's text in the details (other database errors keep their
/// message); anything else by its message.
TDescricaoErro descreverErro(const std::exception& e);

/// One line for a log: text and details together.
std::string linhaDeLog(const TDescricaoErro& d);

}  // namespace nmp::db
