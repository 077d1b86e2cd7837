#pragma once
// The ERP user's login checks against the access database, shared by the
// desktop login (on its worker) and the command line. They produce the
// session value that everything after the login works with.

#include "database/DPrinc.h"

#include <string>

namespace nmp::shell {

/// The local checks in the ERP's order: empty fields, then the program's
/// right (before the password, so an operator without the right never
/// learns whether his password was right), then the password. The data
/// module is given the session at once (the company database opens during
/// the password check, also when it is refused) and again, complete, on
/// success; the returned session carries the master flag and the entry
/// mode as the data module resolved it. Throws std::runtime_error with the
/// operator's message; connection failures propagate as they are.
db::TSessao validarSessao(db::TdmPrinc& dm, const std::string& usuario, const std::string& senha, bool modoEntrada,
                          db::TEmpresaSessao empresa);

}  // namespace nmp::shell
