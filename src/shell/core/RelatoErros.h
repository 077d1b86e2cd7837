#pragma once
// Where an exception reaches a person: the operator's text in a message (the
// technical cause in its details) and, when there is a cause, a line in
// "MPErrorLog.log" for support.

#include "database/DPrinc.h"
#include "database/ErrosOperador.h"
#include "platform/MessageSink.h"

#include <exception>

namespace nmp::shell {

/// Tells 'e' through 'sink' and logs its cause in the installation's error
/// log. Returns what was told; a fatal error's caller ends the program with
/// its exit code.
db::TDescricaoErro relatarErro(IMessageSink& sink, const db::TdmPrinc& dm, const std::exception& e);
/// The same for a description made elsewhere (a worker's outcome).
void relatarErro(IMessageSink& sink, const db::TdmPrinc& dm, const db::TDescricaoErro& d);

}  // namespace nmp::shell
