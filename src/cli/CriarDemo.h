#pragma once
// Creates a complete demo installation: the company, catalogue and access
// databases of the stand-in ERP with their demo data, the connection files
// and deployment settings of its own.

#include "platform/MessageSink.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace nmp::cli {

/// Creates the installation in 'pasta' (which must not hold one already).
/// Throws std::runtime_error with a Portuguese message on failure.
void criarDemo(const std::filesystem::path& pasta, IMessageSink& sink);

/// Points the demo installation in 'pasta' at its own folder: the
/// connection file, the principal path in the access database and the
/// branches' NF-e folder. criarDemo ends its databases with it; a demo
/// copied to another folder needs it again there.
void apontarDemo(const std::filesystem::path& pasta);

/// Creates one database from the stand-in ERP's scripts (paths relative to
/// erp/, e.g. "ddl/company_erp.sql"), replacing the placeholders given
/// (such as "{{DIR_NFE}}") in their text.
void criarBancoDeScripts(const std::string& database, const std::vector<std::string>& scripts,
                         const std::vector<std::pair<std::string, std::string>>& trocas = {});

}  // namespace nmp::cli
