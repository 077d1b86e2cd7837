/*
 * Throwaway Firebird databases live in one folder per process, made on first use by runDir.
 * paramsFor names a file there and prefixes the server from the environment when one is set.
 * TempDatabase creates the file with forced writes off and drops it when destroyed. consultar,
 * executar and contar each open, use and commit a transaction of their own.
 */
#include "support/TestDatabase.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace nmp::test {

namespace fs = std::filesystem;

const fs::path& runDir()
{
    static const fs::path dir = [] {
        // A folder of its own, never one a finished process of the same
        // number left behind (process numbers come round again quickly).
        std::string modelo =
            (fs::temp_directory_path() / ("norvikmp-tests-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        // mkdtemp fills in the XXXXXX in place, hence the writable buffer; if this throws, the
        // static stays unset and the next call tries again.
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp falhou em " + modelo);
        fs::path d = modelo;
        fs::create_directories(d / "lock");
        // The server reads files as its own user; the folder must be open to it.
        fs::permissions(d, fs::perms::all);
        return d;
    }();
    return dir;
}

db::ConnectionParams paramsFor(const std::string& name)
{
    db::ConnectionParams p;
    fs::path file = runDir() / (name + ".fdb");
    // An empty variable counts as unset, giving an embedded database.
    if (const char* server = std::getenv("NORVIKMP_TEST_FBSERVER"); server && *server) {
        p.database = std::string(server) + ":" + file.string();
        // Without the password variable the default from ConnectionParams stays.
        if (const char* pw = std::getenv("NORVIKMP_TEST_FBPASSWORD")) p.password = pw;
    } else {
        p.database = file.string();
    }
    return p;
}

TempDatabase::TempDatabase(const std::string& name)
{
    static std::atomic<int> counter{0};
    // The counter keeps names unique within the process: TempDatabase("x") twice gives "x-1" then
    // "x-2", and an empty name gives "db-N".
    params = paramsFor((name.empty() ? "db" : name) + "-" + std::to_string(++counter));
    // Only the creation copy turns forced writes off; params keeps its default for later
    // connections.
    db::ConnectionParams criacao = params;
    criacao.forcedWrites = false;  // see escritaAssincrona
    att = db::Attachment::create(criacao);
}

void escritaAssincrona(const fs::path& arquivo)
{
    db::ConnectionParams p;
    p.database = arquivo.string();
    p.forcedWrites = false;
    // The attachment exists only to carry forcedWrites=false to the file, and is closed at once.
    db::Attachment::connect(p).close();
}

TempDatabase::~TempDatabase()
{
    try {
        // Errors are caught because a destructor must not throw.
        if (att.isOpen()) att.dropDatabase();
    } catch (const std::exception& e) {
        // A database left behind is a file in the test's temporary folder.
        std::fprintf(stderr, "banco de teste não removido: %s\n", e.what());
    }
}

std::vector<db::Row> consultar(db::Attachment& att, const std::string& sql,
                               std::initializer_list<std::pair<const char*, db::Value>> parametros)
{
    db::Transaction tr(att, db::Transaction::Mode::ReadOnly);
    db::Statement q(att, sql, &tr);
    for (const auto& [nome, valor] : parametros) q.bind(nome, valor);
    auto rows = q.query(tr);
    // The rows are already fetched, so committing before returning them is fine.
    tr.commit();
    return rows;
}

void executar(db::Attachment& att, const std::string& sql,
              std::initializer_list<std::pair<const char*, db::Value>> parametros)
{
    db::Transaction tr(att);
    db::Statement q(att, sql, &tr);
    for (const auto& [nome, valor] : parametros) q.bind(nome, valor);
    q.execute(tr);
    tr.commit();
}

std::int64_t contar(db::Attachment& att, const std::string& sql,
                    std::initializer_list<std::pair<const char*, db::Value>> parametros)
{
    auto rows = consultar(att, sql, parametros);
    return rows.empty() ? 0 : rows[0][0].asInt();
}

void estoqueUnificadoNumGrupo(db::Attachment& att)
{
    // Run in this order, so group 1 exists before the branch row and the profiles name it.
    for (const char* sql : {
             "update or insert into PARAM (GRUPO_PA, PARAM_PA, VALOR_PA) values ('NORVIK_MP', 'ESTOQUE_UNIFICADO', 'S') "
             "matching (GRUPO_PA, PARAM_PA)",
             "insert into E_GRUPO_PERFIL (ID_GP, DESCRICAO_GP) values (1, 'LOJAS')",
             "insert into E_GRUPO_PERFIL_FILIAL (ID_GRUPO_PERFIL_GF, FILIAL_GF) values (1, 1)",
             "update E_PERFIL_INTEGRACAO set GRUPO_PERFIL_PI = 1",
         })
        att.executeImmediate(sql);
}

}  // namespace nmp::test
