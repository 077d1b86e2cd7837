#pragma once
// Throwaway databases for tests: embedded by default, or on the Firebird
// server named by NORVIKMP_TEST_FBSERVER ("host" or "host/port"), where the
// SYSDBA password comes from NORVIKMP_TEST_FBPASSWORD.

#include "database/Firebird.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace nmp::test {

/// Folder for this test run's files, removed at the end of the run.
const std::filesystem::path& runDir();

/// Connection parameters for a new database file named 'name' in the run folder.
db::ConnectionParams paramsFor(const std::string& name);

/// A fresh empty database, dropped when the object goes.
class TempDatabase {
public:
    explicit TempDatabase(const std::string& name = {});
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    db::ConnectionParams params;
    db::Attachment att;
};

/// Turns off the forced writes of a database file (embedded). Test
/// databases need not wait for the disk on every page: a killed process
/// loses nothing the system already has, only a machine crash would. The
/// file keeps the setting, so copies of a template have it too.
void escritaAssincrona(const std::filesystem::path& arquivo);

/// Rows of a query run in a read-only transaction of its own.
std::vector<db::Row> consultar(db::Attachment& att, const std::string& sql,
                               std::initializer_list<std::pair<const char*, db::Value>> parametros = {});
/// One statement in a transaction of its own, committed.
void executar(db::Attachment& att, const std::string& sql,
              std::initializer_list<std::pair<const char*, db::Value>> parametros = {});
/// The first column of the first row as an integer (counts, sums); 0 without rows.
std::int64_t contar(db::Attachment& att, const std::string& sql,
                    std::initializer_list<std::pair<const char*, db::Value>> parametros = {});

/// Unified stock on, and every profile in one group (1, "LOJAS") of branch 1.
void estoqueUnificadoNumGrupo(db::Attachment& att);

}  // namespace nmp::test
