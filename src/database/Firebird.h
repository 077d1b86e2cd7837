#pragma once
// Thin layer over Firebird's OO API. Embedded (a path without a host) and TCP
// ("host:path", "host/port:path") go through the same code; the connection
// charset is always UTF8.
//
// Lifetime rules: an Attachment outlives every Transaction and Statement made
// on it. A Statement is prepared once and may be executed in any transaction
// of its attachment. Destructors never throw: an uncommitted Transaction rolls
// back, an open cursor is closed. One attachment is used by one thread at a
// time.

#include "platform/Values.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nmp::db {

/// Every failure of the layer: the server's message, its SQLSTATE and
/// first error code, and the SQL that was running (never parameter values).
class DbError : public std::runtime_error {
public:
    DbError(std::string message, std::string sql = {}, std::string sqlState = {}, long code = 0)
        : std::runtime_error(std::move(message)), sql_(std::move(sql)), sqlState_(std::move(sqlState)),
          code_(code) {}
    const std::string& sql() const { return sql_; }
    const std::string& sqlState() const { return sqlState_; }
    /// First ISC error code of the status vector (isc_* value), 0 when the
    /// error came from this layer rather than the server.
    long code() const { return code_; }

private:
    std::string sql_;
    std::string sqlState_;
    long code_;
};

struct ConnectionParams {
    /// Database location: a file path (embedded), or "host:path" /
    /// "host/port:path" (server over TCP).
    std::string database;
    std::string user = "SYSDBA";
    std::string password;
    std::string role;
    /// When set, turns the database's forced writes (each page written
    /// through to the disk before going on) on or off; the database keeps
    /// the setting. Needs its owner or SYSDBA. Unset: as the database has it.
    std::optional<bool> forcedWrites;

    bool embedded() const;
};

/// Folder for the embedded engine's lock files; set once before the first
/// attachment (an environment variable of the process, read by the engine).
void configureEmbeddedLockDir(const std::string& dir);

struct Column {
    std::string name;       // alias as the query names it (upper case unless quoted)
    std::string relation;   // source table, empty for expressions
    std::string field;      // source column
    unsigned sqlType = 0;   // SQL_* code of ibase.h without the null bit
    int subType = 0;        // BLOB subtype (1 = text)
    unsigned length = 0;    // bytes
    int scale = 0;          // negative for NUMERIC/DECIMAL
    unsigned charSet = 0;   // 4 = UTF8, 1 = OCTETS
    bool nullable = true;
    /// Characters of a CHAR/VARCHAR column (length / bytes per character).
    unsigned charLength() const;
    bool isText() const;
    bool isExactNumeric() const;  // NUMERIC/DECIMAL (scaled integer)
};

class Attachment;
class Transaction;

class Attachment {
public:
    Attachment();
    ~Attachment();
    Attachment(Attachment&&) noexcept;
    Attachment& operator=(Attachment&&) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    static Attachment connect(const ConnectionParams& params);
    /// Creates the database (default charset UTF8, dialect 3) and attaches to it.
    static Attachment create(const ConnectionParams& params, int pageSize = 8192);

    bool isOpen() const;
    void close();                 // detaches; may throw
    void dropDatabase();          // drops and detaches
    const ConnectionParams& params() const;

    /// Runs one statement in a transaction of its own and commits it; what
    /// the ERP's tools call an auto-committed statement.
    void executeImmediate(std::string_view sql);
    /// GEN_ID(name, step) committed at once.
    std::int64_t generator(std::string_view name, std::int64_t step = 1);
    /// Called with the text of every statement made on the attachment from
    /// now on (cached ones included): how a check learns what a whole
    /// operation runs. An empty function stops it.
    void observarComandos(std::function<void(const std::string&)> observador);

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    std::unique_ptr<Impl> impl_;
};

class Transaction {
public:
    enum class Mode { ReadCommitted, Snapshot, ReadOnly };
    explicit Transaction(Attachment& att, Mode mode = Mode::ReadCommitted, bool wait = true);
    ~Transaction();
    Transaction(Transaction&&) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    void commitRetaining();
    void rollback();
    bool active() const;
    Attachment& attachment() const { return *att_; }
    /// Savepoints of the transaction: undoing part of its work and going on.
    /// Names are program constants (SQL identifiers).
    void savepoint(std::string_view nome);
    void rollbackToSavepoint(std::string_view nome);
    void releaseSavepoint(std::string_view nome);

    struct Impl;
    Impl* impl() const { return impl_.get(); }

private:
    Attachment* att_;
    std::unique_ptr<Impl> impl_;
};

/// One row of a result: values by position or by column name.
class Row {
public:
    Row() = default;
    Row(std::shared_ptr<const std::vector<Column>> cols, std::vector<Value> values)
        : cols_(std::move(cols)), values_(std::move(values)) {}
    std::size_t size() const { return values_.size(); }
    const Value& operator[](std::size_t i) const { return values_.at(i); }
    /// Case-insensitive column name; throws DbError for an unknown name.
    const Value& operator[](std::string_view name) const;
    const Value* find(std::string_view name) const;
    const std::vector<Column>& columns() const { return *cols_; }
    const std::vector<Value>& values() const { return values_; }

private:
    std::shared_ptr<const std::vector<Column>> cols_;
    std::vector<Value> values_;
};

class Statement {
public:
    /// Prepares 'sql'. Named parameters (":NAME") are rewritten to "?" outside
    /// string literals, quoted names, comments and PSQL bodies; a name used
    /// twice binds twice. The statement is prepared within 'tr', or within a
    /// short transaction of its own when none is given.
    Statement(Attachment& att, std::string_view sql, Transaction* tr = nullptr);
    ~Statement();
    Statement(Statement&&) noexcept;
    Statement& operator=(Statement&&) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    /// Binds every occurrence of ':name' (case-insensitive). Throws for an
    /// unknown name. Values stay bound until rebound or cleared.
    Statement& bind(std::string_view name, const Value& value);
    /// Binds the i-th "?" marker (0-based) of the rewritten statement.
    Statement& bindIndex(std::size_t index, const Value& value);
    void clearBindings();
    const std::vector<std::string>& parameterNames() const;  // distinct, in order of first use

    /// Runs the statement. A SELECT opens a cursor read with fetch(); a
    /// statement with a single output row (RETURNING, EXECUTE PROCEDURE)
    /// makes that row available through current().
    void execute(Transaction& tr);
    bool fetch();
    const Row& current() const;
    void closeCursor();

    /// Executes and returns all rows (SELECT) or the single output row.
    std::vector<Row> query(Transaction& tr);
    /// Executes and returns the first row, closing the cursor.
    std::optional<Row> queryOne(Transaction& tr);

    const std::vector<Column>& columns() const;
    bool isSelect() const;
    std::int64_t rowsAffected() const;  // of the last execute (INSERT/UPDATE/DELETE)
    const std::string& sql() const;     // as given
    /// The engine's access plan: with 'detalhado', the explained form
    /// ("-> Table "X" Full Scan"); empty for statements without one.
    std::string plano(bool detalhado = true) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

/// While one lives, statements of its attachment keep their prepared form
/// when they go out of scope, and the next Statement made with the same text
/// on that attachment takes it instead of preparing again: a loop that runs
/// the same few statements for thousands of records prepares each once.
/// Everything kept is freed when the last cache of the attachment ends, so
/// no prepared statement outlives the work that made it (prepared
/// statements hold the tables they read, which schema changes need free).
/// Lifetime: within the attachment's lifetime, on the attachment's thread.
class CacheComandos {
public:
    explicit CacheComandos(Attachment& att);
    ~CacheComandos();
    CacheComandos(const CacheComandos&) = delete;
    CacheComandos& operator=(const CacheComandos&) = delete;

    struct Reserva;

private:
    std::shared_ptr<Reserva> reserva_;
};

/// Result of rewriting named parameters.
struct ParsedSql {
    std::string sql;                  // with "?" markers
    std::vector<std::string> markers; // upper-cased name of each marker, in order ("" for a plain "?")
};
ParsedSql parseNamedParameters(std::string_view sql);

/// For each "?" marker of an INSERT, UPDATE OR INSERT or UPDATE, the
/// (table, column) it is written to; empty names where it is not a plain
/// column value.
std::vector<std::pair<std::string, std::string>> markerTargets(std::string_view sqlWithMarkers);

/// Splits a script the way isql does: ";" ends a statement, "SET TERM x ;"
/// changes the terminator, comments are dropped. Used for the stand-in ERP's
/// DDL files.
std::vector<std::string> splitScript(std::string_view script);

/// Runs every statement of a script, committing each on its own.
void runScript(Attachment& att, std::string_view script);

}  // namespace nmp::db
