/*
 * Wraps the Firebird object API behind attachments, transactions, prepared statements with named
 * parameters, rows and values, and script running. Every API call gets a fresh Status, which
 * raises a DbError carrying the formatted message, SQLSTATE, code and SQL text. A Statement
 * rewrites ":NAME" to "?" before preparing. On each execution it builds the input message from its
 * bound Values and decodes output buffers into Rows that share the column list. A Transaction
 * rolls back on destruction unless committed. While a CacheComandos lives, finished statements go
 * back to a per-attachment pool, and a later Statement with the same text reuses them.
 */
#include "database/Firebird.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>
#include <mutex>

using namespace Firebird;

namespace nmp::db {

namespace {

// Dialect 3 is used for preparing, executing and creating databases alike.
constexpr unsigned kDialect = 3;
// Firebird's character set ids: UTF8 is 4 and OCTETS, the binary set, is 1; output decoding and
// input building compare against them.
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kCharsetOctets = 1;

IMaster* master()
{
    // Function-local statics: the master, dispatcher and util interfaces are fetched once, on
    // first use, with thread-safe initialization as C++11 guarantees, and never released.
    static IMaster* m = fb_get_master_interface();
    return m;
}

IProvider* provider()
{
    static IProvider* p = master()->getDispatcher();
    return p;
}

IUtil* util()
{
    static IUtil* u = master()->getUtilInterface();
    return u;
}

std::string upper(std::string_view s)
{
    std::string r(s);
    // Each char passes through unsigned char, because toupper on the negative chars of UTF-8 bytes
    // would be undefined; only ASCII letters change.
    for (auto& c : r) c = char(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

bool iequals(std::string_view a, std::string_view b)
{
    // Unequal sizes fail before any character is compared, so "ID" against "ID2" returns false at
    // once.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

/// A status object of our own per call; CheckStatusWrapper never throws, so
/// the same code serves destructors.
class Status {
public:
    Status() : raw_(master()->getStatus()), w_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    // Overloading unary & lets call sites write "&st" where the API expects a CheckStatusWrapper
    // pointer, not the address of this object.
    CheckStatusWrapper* operator&() { return &w_; }
    // The wrapper only records errors; callers must check, and a failure left unchecked is lost
    // when the object is destroyed.
    bool failed() const { return (w_.getState() & IStatus::STATE_ERRORS) != 0; }
    void clear() { w_.init(); }
    [[noreturn]] void raise(std::string_view sql = {}) const
    {
        // The message is formatted into a fixed 2048-byte buffer, one byte kept back so the
        // zero-initialized end always terminates it.
        char buf[2048] = {0};
        util()->formatStatus(buf, sizeof buf - 1, raw_);
        const ISC_STATUS* v = w_.getErrors();
        char state[6] = {0};
        fb_sqlstate(state, v);
        // The code is the first GDS code when the vector starts with isc_arg_gds, otherwise 0;
        // classificarFalha switches on this number.
        long code = (v && v[0] == isc_arg_gds) ? long(v[1]) : 0;
        std::string msg(buf);
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
        throw DbError(msg, std::string(sql), state, code);
    }
    void check(std::string_view sql = {}) const
    {
        if (failed()) raise(sql);
    }

private:
    IStatus* raw_;
    // Mutable because the wrapper's getState and getErrors are not const, while failed and raise
    // are.
    mutable CheckStatusWrapper w_;
};

class Xpb {
public:
    // Wraps a DPB or TPB builder; each insert checks its own status, so a rejected tag or value
    // raises at the call that added it.
    explicit Xpb(unsigned kind)
    {
        Status st;
        b_ = util()->getXpbBuilder(&st, kind, nullptr, 0);
        st.check();
    }
    ~Xpb()
    {
        if (b_) b_->dispose();
    }
    // Move-only: the moved-from object holds null, so the builder is disposed exactly once.
    Xpb(Xpb&& o) noexcept : b_(o.b_) { o.b_ = nullptr; }
    Xpb(const Xpb&) = delete;
    Xpb& operator=(const Xpb&) = delete;
    void str(unsigned char tag, const std::string& v)
    {
        Status st;
        b_->insertString(&st, tag, v.c_str());
        st.check();
    }
    void integer(unsigned char tag, int v)
    {
        Status st;
        b_->insertInt(&st, tag, v);
        st.check();
    }
    void tag(unsigned char t)
    {
        Status st;
        b_->insertTag(&st, t);
        st.check();
    }
    unsigned length()
    {
        Status st;
        return b_->getBufferLength(&st);
    }
    const unsigned char* buffer()
    {
        Status st;
        return b_->getBuffer(&st);
    }

private:
    IXpbBuilder* b_;
};

std::mutex& lockDirMutex()
{
    // Serializes the environment writes of configureEmbeddedLockDir among its callers.
    static std::mutex m;
    return m;
}

// Host prefix: the first colon, unless it is a drive letter's ("C:\", "C:/").
bool hasHostPrefix(const std::string& db)
{
    // Examples: "C:\dados\x.fdb" has no host, since a colon at index 1 after a letter is a drive;
    // "srv:C:\dados\x.fdb" has host "srv"; ":x" has none, the colon being at 0.
    auto colon = db.find(':');
    if (colon == std::string::npos) return false;
    if (colon == 1 && std::isalpha(static_cast<unsigned char>(db[0]))) return false;
    return colon > 0;
}

Xpb makeDpb(const ConnectionParams& p, bool creating, int pageSize)
{
    Xpb dpb(IXpbBuilder::DPB);
    // An empty user falls back to SYSDBA; the password and role are added only when given.
    dpb.str(isc_dpb_user_name, p.user.empty() ? "SYSDBA" : p.user);
    if (!p.password.empty()) dpb.str(isc_dpb_password, p.password);
    if (!p.role.empty()) dpb.str(isc_dpb_sql_role_name, p.role);
    // The client character set is UTF8, so text arrives as UTF-8 and matches the kCharsetUtf8
    // branches of decoding.
    dpb.str(isc_dpb_lc_ctype, "UTF8");
    // The provider is chosen per connection: the embedded engine for a path without a host, the
    // remote provider otherwise.
    dpb.str(isc_dpb_config, p.embedded() ? "Providers=Engine12" : "Providers=Remote");
    // Page size, database character set and dialect matter only when the file is created, so
    // connect leaves them out.
    if (creating) {
        dpb.integer(isc_dpb_page_size, pageSize);
        dpb.str(isc_dpb_set_db_charset, "UTF8");
        dpb.integer(isc_dpb_sql_dialect, int(kDialect));
    }
    return dpb;
}

}  // namespace

// ------------------------------------------------------------------ params

bool ConnectionParams::embedded() const { return !hasHostPrefix(database); }

void configureEmbeddedLockDir(const std::string& dir)
{
    std::lock_guard<std::mutex> g(lockDirMutex());
#ifdef _WIN32
    // The embedded engine's lock directory is passed through the FIREBIRD_LOCK environment
    // variable of this process.
    _putenv_s("FIREBIRD_LOCK", dir.c_str());
#else
    setenv("FIREBIRD_LOCK", dir.c_str(), 1);
#endif
}

unsigned Column::charLength() const
{
    // UTF8 text columns report bytes at 4 per character; for example VARCHAR(10) in UTF8 has
    // length 40 and gives 10.
    if ((sqlType == SQL_VARYING || sqlType == SQL_TEXT) && charSet == kCharsetUtf8) return length / 4;
    return length;
}

// BLOB subtype 1 is text; other subtypes count as binary.
bool Column::isText() const { return sqlType == SQL_VARYING || sqlType == SQL_TEXT || (sqlType == SQL_BLOB && subType == 1); }

bool Column::isExactNumeric() const
{
    // Exact numeric means integer storage with a negative scale (NUMERIC or DECIMAL); an INTEGER
    // column with scale 0 does not count.
    return (sqlType == SQL_SHORT || sqlType == SQL_LONG || sqlType == SQL_INT64) && scale < 0;
}

// ------------------------------------------------------------------ Attachment

// A transaction's Impl only holds the interface pointer, so moves stay cheap.
struct Transaction::Impl {
    // Null once committed, rolled back or never started; active() tests it.
    ITransaction* tra = nullptr;
};

namespace {
ITransaction* traOf(const Transaction& t)
{
    // A moved-from Transaction has no Impl, so null is returned rather than dereferencing it.
    auto* i = t.impl();
    return i ? i->tra : nullptr;
}
}  // namespace


struct Attachment::Impl {
    IAttachment* att = nullptr;
    ConnectionParams params;
    // Shared by every statement of this attachment, so each target column is looked up once; a
    // look-up that finds nothing is stored as 0.
    std::map<std::string, int> precisionCache;  // "REL.FIELD" -> precision, 0 when unknown
    // The prepared statements kept while a CacheComandos lives; shared with
    // the statements taken from it, which give themselves back only while it
    // is active (never through a pointer to the attachment).
    std::shared_ptr<CacheComandos::Reserva> reserva;

    ~Impl();
};

Attachment::Attachment() = default;
Attachment::~Attachment() = default;
Attachment::Attachment(Attachment&&) noexcept = default;
Attachment& Attachment::operator=(Attachment&&) noexcept = default;

Attachment Attachment::connect(const ConnectionParams& params)
{
    Attachment a;
    // Impl exists before the attach; if check throws, the local Attachment is destroyed with a
    // null handle, and its destructor skips the detach.
    a.impl_ = std::make_unique<Impl>();
    a.impl_->params = params;
    Xpb dpb = makeDpb(params, false, 0);
    Status st;
    // connect and create differ only in this call and in the creation tags of the DPB.
    a.impl_->att = provider()->attachDatabase(&st, params.database.c_str(), dpb.length(), dpb.buffer());
    st.check();
    return a;
}

Attachment Attachment::create(const ConnectionParams& params, int pageSize)
{
    Attachment a;
    a.impl_ = std::make_unique<Impl>();
    a.impl_->params = params;
    Xpb dpb = makeDpb(params, true, pageSize);
    Status st;
    a.impl_->att = provider()->createDatabase(&st, params.database.c_str(), dpb.length(), dpb.buffer());
    st.check();
    return a;
}

bool Attachment::isOpen() const { return impl_ && impl_->att; }

const ConnectionParams& Attachment::params() const
{
    // A default-constructed or moved-from Attachment answers with empty parameters instead of
    // dereferencing a null Impl.
    static const ConnectionParams none;
    return impl_ ? impl_->params : none;
}

void Attachment::close()
{
    if (!isOpen()) return;
    Status st;
    impl_->att->detach(&st);
    st.check();
    // The handle is cleared only after a successful detach; if detach fails, the thrown DbError
    // leaves it, and the Impl destructor tries again.
    impl_->att = nullptr;
}

void Attachment::dropDatabase()
{
    if (!isOpen()) throw DbError("Conexão não está aberta.");
    Status st;
    impl_->att->dropDatabase(&st);
    st.check();
    // After a successful drop the handle is gone, so isOpen becomes false, and the destructor does
    // not detach.
    impl_->att = nullptr;
}

void Attachment::executeImmediate(std::string_view sql)
{
    if (!isOpen()) throw DbError("Conexão não está aberta.", std::string(sql));
    // Each call runs in its own read-write transaction, committed only after the execute
    // succeeded; on failure the Transaction destructor rolls it back.
    Transaction tr(*this);
    Status st;
    std::string text(sql);
    // The text goes to the server as written, without named-parameter rewriting, and with no input
    // or output message.
    impl_->att->execute(&st, traOf(tr), 0, text.c_str(),
                        kDialect, nullptr, nullptr, nullptr, nullptr);
    st.check(sql);
    tr.commit();
}

std::int64_t Attachment::generator(std::string_view name, std::int64_t step)
{
    Transaction tr(*this);
    // The name and step are pasted into the SQL text. Step 1 yields the next value and step 0 the
    // current one; the commit makes the increment last.
    Statement s(*this, "select gen_id(" + std::string(name) + ", " + std::to_string(step) + ") from rdb$database", &tr);
    auto row = s.queryOne(tr);
    tr.commit();
    // No row yields 0.
    return row ? (*row)[0].asInt() : 0;
}

// ------------------------------------------------------------------ Transaction

Transaction::Transaction(Attachment& att, Mode mode, bool wait) : att_(&att), impl_(std::make_unique<Impl>())
{
    // A transaction on a closed attachment is refused before any builder is made.
    if (!att.isOpen()) throw DbError("Conexão não está aberta.");
    Xpb tpb(IXpbBuilder::TPB);
    // ReadOnly maps to isc_tpb_read and every other mode to write. Snapshot gets a stable view
    // (concurrency); the rest read committed with record versions, seeing the last committed
    // version without waiting on writers.
    tpb.tag(mode == Mode::ReadOnly ? isc_tpb_read : isc_tpb_write);
    if (mode == Mode::Snapshot) {
        tpb.tag(isc_tpb_concurrency);
    } else {
        tpb.tag(isc_tpb_read_committed);
        tpb.tag(isc_tpb_rec_version);
    }
    // With nowait, a lock held by another transaction fails at once instead of blocking; this is
    // where ConflitoDeBloqueio errors come from.
    tpb.tag(wait ? isc_tpb_wait : isc_tpb_nowait);
    Status st;
    impl_->tra = att.impl()->att->startTransaction(&st, tpb.length(), tpb.buffer());
    st.check();
}

Transaction::~Transaction()
{
    // An uncommitted transaction is rolled back here. If the rollback fails, the handle is
    // released instead, so the destructor never throws.
    if (impl_ && impl_->tra) {
        Status st;
        impl_->tra->rollback(&st);
        if (st.failed()) impl_->tra->release();
        impl_->tra = nullptr;
    }
}

// The source keeps att_ but loses impl_, so it is inactive, and its destructor does nothing.
Transaction::Transaction(Transaction&& o) noexcept : att_(o.att_), impl_(std::move(o.impl_)) {}

void Transaction::commit()
{
    if (!active()) throw DbError("Transação não está ativa.");
    Status st;
    impl_->tra->commit(&st);
    st.check();
    // Clearing the handle after commit makes the destructor skip its rollback.
    impl_->tra = nullptr;
}

void Transaction::commitRetaining()
{
    if (!active()) throw DbError("Transação não está ativa.");
    Status st;
    // The handle stays, so the transaction remains active after its changes are committed.
    impl_->tra->commitRetaining(&st);
    st.check();
}

void Transaction::rollback()
{
    // Unlike commit, rolling back an inactive transaction is silently allowed, so error paths can
    // call it without checking.
    if (!active()) return;
    Status st;
    impl_->tra->rollback(&st);
    st.check();
    impl_->tra = nullptr;
}

bool Transaction::active() const { return impl_ && impl_->tra; }

void Transaction::savepoint(std::string_view nome)
{
    // Savepoints are plain SQL run in this transaction; the name is pasted into the text as given.
    Statement(*att_, "SAVEPOINT " + std::string(nome), this).execute(*this);
}

void Transaction::rollbackToSavepoint(std::string_view nome)
{
    Statement(*att_, "ROLLBACK TO SAVEPOINT " + std::string(nome), this).execute(*this);
}

void Transaction::releaseSavepoint(std::string_view nome)
{
    Statement(*att_, "RELEASE SAVEPOINT " + std::string(nome), this).execute(*this);
}

// ------------------------------------------------------------------ Row

const Value* Row::find(std::string_view name) const
{
    // A default Row has no column list and finds nothing.
    if (!cols_) return nullptr;
    // Linear, case-insensitive search; with duplicate aliases the first column wins.
    for (std::size_t i = 0; i < cols_->size(); ++i)
        if (iequals((*cols_)[i].name, name)) return &values_[i];
    return nullptr;
}

const Value& Row::operator[](std::string_view name) const
{
    if (auto v = find(name)) return *v;
    // Unlike find, a missing name raises instead of returning null.
    throw DbError("Campo não encontrado: " + std::string(name));
}

// ------------------------------------------------------------------ SQL text helpers

namespace {

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// "$" may continue a name, as in RDB$RELATIONS, but cannot start one.
bool identChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Skips a literal, quoted name or comment starting at i; returns the index
// after it, or i when nothing starts there.
std::size_t skipNonCode(std::string_view s, std::size_t i)
{
    char c = s[i];
    // Inside a literal or quoted name, a doubled quote stands for one quote, so 'it''s' is read as
    // a single literal; an unterminated one runs to the end.
    if (c == '\'' || c == '"') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == c) {
                if (j + 1 < s.size() && s[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return s.size();
    }
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        // A line comment ends after its newline, or at the end of the text.
        auto e = s.find('\n', i);
        return e == std::string_view::npos ? s.size() : e + 1;
    }
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        auto e = s.find("*/", i + 2);
        return e == std::string_view::npos ? s.size() : e + 2;
    }
    return i;
}

// Upper-cased words of the statement's start, past comments.
std::vector<std::string> leadingWords(std::string_view s, std::size_t count)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < s.size() && words.size() < count) {
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            // A literal or quoted name cannot be a leading keyword, so it ends the word list.
            if (s[i] == '\'' || s[i] == '"') break;
            i = j;
            continue;
        }
        if (identStart(s[i])) {
            std::size_t k = i;
            while (k < s.size() && identChar(s[k])) ++k;
            words.push_back(upper(s.substr(i, k - i)));
            i = k;
        } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        } else {
            break;
        }
    }
    return words;
}

// Where the rewriting of ":NAME" stops: PSQL bodies use ":var" for their own
// variables. DDL of modules has no parameters at all; EXECUTE BLOCK may
// declare parameters before its AS.
std::size_t namedParamLimit(std::string_view s)
{
    // Returns 0 for module DDL, so nothing is rewritten, and the full length when nothing limits
    // the rewriting. Example: "EXECUTE BLOCK (X INT = :X) AS ... Y = :X" rewrites only the first
    // :X.
    auto w = leadingWords(s, 5);
    auto is = [&](std::size_t i, const char* v) { return i < w.size() && w[i] == v; };
    bool ddlVerb = is(0, "CREATE") || is(0, "ALTER") || is(0, "RECREATE");
    std::size_t k = 1;
    // In CREATE OR ALTER the object kind sits at index 3 instead of 1.
    if (is(0, "CREATE") && is(1, "OR") && is(2, "ALTER")) k = 3;
    static const char* modules[] = {"PROCEDURE", "TRIGGER", "FUNCTION", "PACKAGE"};
    if (ddlVerb)
        for (auto m : modules)
            if (is(k, m)) return 0;
    if (is(0, "EXECUTE") && is(1, "BLOCK")) {
        std::size_t i = 0;
        while (i < s.size()) {
            std::size_t j = skipNonCode(s, i);
            if (j != i) {
                i = j;
                continue;
            }
            if (identStart(s[i])) {
                std::size_t e = i;
                while (e < s.size() && identChar(s[e])) ++e;
                // The first AS word outside literals and comments ends the block's parameter list;
                // without one the whole text is rewritten.
                if (iequals(s.substr(i, e - i), "AS")) return i;
                i = e;
            } else {
                ++i;
            }
        }
    }
    return s.size();
}

}  // namespace

namespace {

struct Token {
    // Quoted names keep their case and lose their quotes, so "A" and A become the same token only
    // when A is written in upper case.
    std::string text;  // identifiers upper-cased (quoted ones as written), punctuation as is
    bool ident = false;
};

// Literals collapse to a single "'" token, so their content is never taken for a keyword or a
// marker. Comments vanish, and any other non-space character becomes a one-character token.
std::vector<Token> tokenize(std::string_view s)
{
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        if (s[i] == '"') {
            std::size_t j = skipNonCode(s, i);
            // j - i - 2 strips the opening and closing quote.
            out.push_back({std::string(s.substr(i + 1, j - i - 2)), true});
            i = j;
            continue;
        }
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            if (s[i] == '\'') out.push_back({"'", false});
            i = j;
            continue;
        }
        if (identStart(s[i])) {
            std::size_t e = i;
            while (e < s.size() && identChar(s[e])) ++e;
            out.push_back({upper(s.substr(i, e - i)), true});
            i = e;
            continue;
        }
        out.push_back({std::string(1, s[i]), false});
        ++i;
    }
    return out;
}

}  // namespace

// Gives, for each "?" in order, the table and column it is written to, or an empty pair when none
// is known. Handles INSERT INTO and UPDATE OR INSERT INTO with a column list, and UPDATE ... SET.
// Example: "INSERT INTO T (A, B) VALUES (?, 1+?)" gives {T,A} for marker 0 and nothing for marker
// 1, because only an item that is a lone marker counts.
std::vector<std::pair<std::string, std::string>> markerTargets(std::string_view sql)
{
    auto t = tokenize(sql);
    std::size_t markers = 0;
    for (const auto& x : t)
        if (x.text == "?") ++markers;
    std::vector<std::pair<std::string, std::string>> out(markers);
    auto at = [&](std::size_t i, const char* w) { return i < t.size() && t[i].text == w; };
    // Marker number of each '?' token.
    std::vector<int> markerNo(t.size(), -1);
    for (std::size_t i = 0, k = 0; i < t.size(); ++i)
        if (t[i].text == "?") markerNo[i] = int(k++);

    std::size_t i = 0;
    bool insert = false;
    if (at(0, "INSERT") && at(1, "INTO")) {
        insert = true;
        i = 2;
    } else if (at(0, "UPDATE") && at(1, "OR") && at(2, "INSERT") && at(3, "INTO")) {
        insert = true;
        i = 4;
    }
    if (insert) {
        if (i >= t.size() || !t[i].ident) return out;
        std::string table = t[i++].text;
        if (!at(i, "(")) return out;
        std::vector<std::string> cols;
        for (++i; i < t.size() && !at(i, ")"); ++i)
            if (t[i].ident) cols.push_back(t[i].text);
        ++i;
        if (!at(i, "VALUES") || !at(i + 1, "(")) return out;
        i += 2;
        std::size_t col = 0;
        int depth = 0;
        std::size_t itemStart = i;
        for (; i < t.size(); ++i) {
            if (t[i].text == "(") ++depth;
            // depth-- == 0 holds only at the ")" that closes the VALUES list; parentheses within
            // an item raise the depth first.
            if (t[i].text == ")" && depth-- == 0) {
                // i == itemStart + 1 means the item is exactly one token, which must be a marker.
                if (i == itemStart + 1 && markerNo[itemStart] >= 0 && col < cols.size())
                    out[std::size_t(markerNo[itemStart])] = {table, cols[col]};
                break;
            }
            if (t[i].text == "," && depth == 0) {
                if (i == itemStart + 1 && markerNo[itemStart] >= 0 && col < cols.size())
                    out[std::size_t(markerNo[itemStart])] = {table, cols[col]};
                ++col;
                itemStart = i + 1;
            }
        }
        return out;
    }
    if (at(0, "UPDATE") && t.size() > 2 && t[1].ident) {
        std::string table = t[1].text;
        i = 2;
        // One token between the table and SET is taken as its alias.
        if (!at(i, "SET")) ++i;  // alias
        if (!at(i, "SET")) return out;
        ++i;
        int depth = 0;
        while (i < t.size()) {
            // [alias.]COLUMN = ? followed by ',' or the end of the SET list
            std::size_t c = i;
            if (t[c].ident && at(c + 1, ".")) c += 2;
            // A marker counts only when it stands alone after "=", followed by a comma, WHERE,
            // RETURNING or the end. Example: "UPDATE T X SET X.A = ?, B = ? + 1 WHERE C = ?" gives
            // {T,A} for marker 0 and nothing for markers 1 and 2.
            if (depth == 0 && c < t.size() && t[c].ident && at(c + 1, "=") && c + 2 < t.size() &&
                markerNo[c + 2] >= 0 && (c + 3 >= t.size() || at(c + 3, ",") || at(c + 3, "WHERE") || at(c + 3, "RETURNING")))
                out[std::size_t(markerNo[c + 2])] = {table, t[c].text};
            // advance to the next top-level comma, stop at WHERE
            for (; i < t.size(); ++i) {
                if (t[i].text == "(") ++depth;
                if (t[i].text == ")") --depth;
                // The WHERE and RETURNING parts are not assignments, so the scan ends there.
                if (depth == 0 && (t[i].text == "WHERE" || t[i].text == "RETURNING")) return out;
                if (depth == 0 && t[i].text == ",") {
                    ++i;
                    break;
                }
            }
        }
    }
    return out;
}

ParsedSql parseNamedParameters(std::string_view s)
{
    // Example: "select * from t where a = :id and b = :Id or c = ?" becomes three "?" with markers
    // ID, ID and "". A bare "?" gets an empty name and can be bound only by index.
    ParsedSql out;
    out.sql.reserve(s.size());
    std::size_t limit = namedParamLimit(s);
    std::size_t i = 0;
    while (i < s.size()) {
        // Past the limit the rest is copied verbatim, so PSQL variables such as ":var" reach the
        // server unchanged.
        if (i >= limit) {
            out.sql.append(s.substr(i));
            break;
        }
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            out.sql.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        char c = s[i];
        // The colon must not follow an identifier character; so "a = :p" yields marker P, while a
        // colon inside a word is copied as it stands.
        if (c == ':' && i + 1 < s.size() && identStart(s[i + 1]) && (i == 0 || !identChar(s[i - 1]))) {
            std::size_t e = i + 1;
            while (e < s.size() && identChar(s[e])) ++e;
            out.markers.push_back(upper(s.substr(i + 1, e - i - 1)));
            out.sql.push_back('?');
            i = e;
            continue;
        }
        if (c == '?') out.markers.emplace_back();
        if (identStart(c)) {  // copy whole words so "a:b" inside a name is not split
            std::size_t e = i;
            while (e < s.size() && identChar(s[e])) ++e;
            out.sql.append(s.substr(i, e - i));
            i = e;
            continue;
        }
        out.sql.push_back(c);
        ++i;
    }
    return out;
}

// Splits a script at the current terminator outside literals, quoted names and comments. SET TERM
// changes the terminator and is not emitted, and blank pieces are dropped. Example: "SET TERM ^
// ;\nCREATE PROCEDURE P AS BEGIN x = 1; END^\nSET TERM ; ^" yields only the CREATE statement, with
// its inner ";" kept.
std::vector<std::string> splitScript(std::string_view s)
{
    std::vector<std::string> out;
    std::string term = ";";
    std::string cur;
    auto flush = [&] {
        auto b = cur.find_first_not_of(" \t\r\n");
        if (b != std::string::npos) {
            auto e = cur.find_last_not_of(" \t\r\n");
            std::string stmt = cur.substr(b, e - b + 1);
            auto w = leadingWords(stmt, 2);
            if (w.size() == 2 && w[0] == "SET" && w[1] == "TERM") {
                // The word after TERM becomes the new terminator; for "SET TERM ^" it is "^".
                std::string rest = stmt.substr(stmt.find_first_of("Tt", stmt.find_first_of("Ss") + 3) + 4);
                auto rb = rest.find_first_not_of(" \t\r\n");
                auto re = rest.find_first_of(" \t\r\n", rb);
                term = rest.substr(rb, re == std::string::npos ? std::string::npos : re - rb);
            } else if (!w.empty()) {
                out.push_back(std::move(stmt));
            }
        }
        cur.clear();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-') {  // comments are dropped
            auto e = s.find('\n', i);
            i = e == std::string_view::npos ? s.size() : e + 1;
            // A newline replaces a line comment, and a space replaces a block comment, so the
            // words on either side do not merge.
            cur.push_back('\n');
            continue;
        }
        if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            auto e = s.find("*/", i + 2);
            i = e == std::string_view::npos ? s.size() : e + 2;
            cur.push_back(' ');
            continue;
        }
        std::size_t j = skipNonCode(s, i);
        if (j != i) {
            cur.append(s.substr(i, j - i));
            i = j;
            continue;
        }
        // The terminator can be several characters; it is matched only in code, never inside a
        // literal.
        if (s.compare(i, term.size(), term) == 0) {
            flush();
            i += term.size();
            continue;
        }
        cur.push_back(s[i]);
        ++i;
    }
    flush();
    return out;
}

void runScript(Attachment& att, std::string_view script)
{
    // Each statement commits on its own, so a failure stops the run with the earlier statements
    // already committed.
    for (const auto& stmt : splitScript(script)) att.executeImmediate(stmt);
}

// ------------------------------------------------------------------ Statement

struct Statement::Impl {
    Attachment* att = nullptr;
    // Set only for statements created while a pool was active; through it the Impl goes back to
    // the pool on destruction.
    std::shared_ptr<CacheComandos::Reserva> reserva;  // where to go back when dropped, while it is active
    std::string sqlText;
    ParsedSql parsed;
    IStatement* stmt = nullptr;
    IMessageMetadata* inMeta = nullptr;
    IMessageMetadata* outMeta = nullptr;
    unsigned type = 0;
    std::vector<Value> bound;
    std::vector<std::string> names;
    // Shared with every Row decoded from this statement, so the column names stay valid after the
    // statement moves on or dies.
    std::shared_ptr<std::vector<Column>> columns = std::make_shared<std::vector<Column>>();
    // One output message buffer, reused by every fetch; decodeRow copies the values out before the
    // next fetch overwrites it.
    std::vector<unsigned char> outBuf;
    IResultSet* rs = nullptr;
    // The transaction the cursor was opened in; blobs of fetched rows are read in it.
    ITransaction* rsTra = nullptr;
    Row current;
    bool hasCurrent = false;
    std::int64_t affected = 0;
    std::vector<int> paramPrecision;  // per marker: precision of the target column, 0 unknown, -1 not looked up
    // Per marker, the column an INSERT or UPDATE writes it to: Firebird does
    // not describe input parameters with their column.
    std::vector<std::pair<std::string, std::string>> targets;

    // The cursor is closed before the statement is freed. A failed close or free releases the
    // handle instead, so destruction never throws.
    ~Impl()
    {
        closeCursorQuiet();
        if (inMeta) inMeta->release();
        if (outMeta) outMeta->release();
        if (stmt) {
            Status st;
            stmt->free(&st);
            if (st.failed()) stmt->release();
        }
    }

    void closeCursorQuiet() noexcept
    {
        if (rs) {
            Status st;
            rs->close(&st);
            if (st.failed()) rs->release();
            rs = nullptr;
        }
        rsTra = nullptr;
    }

    IAttachment* fbAtt() const { return att->impl()->att; }

    // Reads segments of up to 32 KB, appending for RESULT_OK and RESULT_SEGMENT (a partial
    // segment), and stops on any other result, which is the end of the blob. Text blobs become
    // strings, the rest Bytes.
    Value readBlob(ITransaction* tra, const ISC_QUAD* id, bool text)
    {
        Status st;
        // openBlob takes a non-const id, so the id is copied out of the row buffer.
        ISC_QUAD bid = *id;
        IBlob* blob = fbAtt()->openBlob(&st, tra, &bid, 0, nullptr);
        st.check(sqlText);
        std::string data;
        char buf[32768];
        for (;;) {
            unsigned len = 0;
            int r = blob->getSegment(&st, sizeof buf, buf, &len);
            if (st.failed()) {
                blob->release();
                st.raise(sqlText);
            }
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                data.append(buf, len);
            else
                break;
        }
        blob->close(&st);
        if (st.failed()) blob->release();
        if (text) return Value(std::move(data));
        return Value(Bytes(data.begin(), data.end()));
    }

    // Creates the blob in the caller's transaction and returns its id for the input message.
    // Example: 70000 bytes go as segments of 32768, 32768 and 4464; an empty string makes an empty
    // blob.
    ISC_QUAD writeBlob(ITransaction* tra, const std::string& data)
    {
        Status st;
        ISC_QUAD bid{};
        IBlob* blob = fbAtt()->createBlob(&st, tra, &bid, 0, nullptr);
        st.check(sqlText);
        std::size_t pos = 0;
        while (pos < data.size()) {
            unsigned n = unsigned(std::min<std::size_t>(32768, data.size() - pos));
            blob->putSegment(&st, n, data.data() + pos);
            if (st.failed()) {
                blob->release();
                st.raise(sqlText);
            }
            pos += n;
        }
        blob->close(&st);
        if (st.failed()) {
            blob->release();
            st.raise(sqlText);
        }
        return bid;
    }

    Row decodeRow(ITransaction* tra)
    {
        Status st;
        std::vector<Value> vals;
        vals.reserve(columns->size());
        for (unsigned i = 0; i < columns->size(); ++i) {
            const Column& c = (*columns)[i];
            unsigned off = outMeta->getOffset(&st, i);
            unsigned nullOff = outMeta->getNullOffset(&st, i);
            const unsigned char* p = outBuf.data() + off;
            // A nonzero null indicator gives a null Value, and the field's bytes are not read.
            if (*reinterpret_cast<const short*>(outBuf.data() + nullOff)) {
                vals.emplace_back();
                continue;
            }
            unsigned cs = outMeta->getCharSet(&st, i);
            switch (c.sqlType) {
                case SQL_VARYING: {
                    unsigned short len;
                    std::memcpy(&len, p, 2);
                    // OCTETS data becomes Bytes; any other character set is taken as text, which
                    // arrives as UTF-8 because the connection's charset is UTF8.
                    if (cs == kCharsetOctets)
                        vals.emplace_back(Bytes(p + 2, p + 2 + len));
                    else
                        vals.emplace_back(std::string(reinterpret_cast<const char*>(p + 2), len));
                    break;
                }
                case SQL_TEXT: {
                    if (cs == kCharsetOctets) {
                        vals.emplace_back(Bytes(p, p + c.length));
                    } else {
                        // CHAR values come padded with spaces up to their byte length; the padding
                        // is trimmed, and an all-blank value becomes empty.
                        std::string s(reinterpret_cast<const char*>(p), c.length);
                        auto e = s.find_last_not_of(' ');
                        s.resize(e == std::string::npos ? 0 : e + 1);
                        vals.emplace_back(std::move(s));
                    }
                    break;
                }
                case SQL_SHORT:
                case SQL_LONG:
                case SQL_INT64: {
                    std::int64_t v = 0;
                    if (c.sqlType == SQL_SHORT) {
                        std::int16_t x;
                        std::memcpy(&x, p, 2);
                        v = x;
                    } else if (c.sqlType == SQL_LONG) {
                        std::int32_t x;
                        std::memcpy(&x, p, 4);
                        v = x;
                    } else {
                        std::memcpy(&v, p, 8);
                    }
                    // Scaled integers become Decimals: NUMERIC(15,2) stored as 12345 with scale -2
                    // reads as mantissa 12345 with 2 decimals, that is 123.45.
                    if (c.scale < 0)
                        vals.emplace_back(Decimal::fromMantissa(v, -c.scale));
                    else
                        vals.emplace_back(v);
                    break;
                }
                case SQL_FLOAT: {
                    float f;
                    std::memcpy(&f, p, 4);
                    vals.emplace_back(double(f));
                    break;
                }
                case SQL_DOUBLE: {
                    double d;
                    std::memcpy(&d, p, 8);
                    vals.emplace_back(d);
                    break;
                }
                case SQL_TIMESTAMP: {
                    ISC_TIMESTAMP ts;
                    std::memcpy(&ts, p, sizeof ts);
                    // The date part counts days and the time part ticks; Date::fromDays and
                    // Time::fromTicks convert them.
                    vals.emplace_back(Timestamp{Date::fromDays(ts.timestamp_date), Time::fromTicks(ts.timestamp_time)});
                    break;
                }
                case SQL_TYPE_DATE: {
                    ISC_DATE d;
                    std::memcpy(&d, p, sizeof d);
                    vals.emplace_back(Date::fromDays(d));
                    break;
                }
                case SQL_TYPE_TIME: {
                    ISC_TIME t;
                    std::memcpy(&t, p, sizeof t);
                    vals.emplace_back(Time::fromTicks(t));
                    break;
                }
                case SQL_BLOB:
                    vals.push_back(readBlob(tra, reinterpret_cast<const ISC_QUAD*>(p), c.subType == 1));
                    break;
                case SQL_BOOLEAN:
                    vals.emplace_back(*p != 0);
                    break;
                // Column types not handled here read as null.
                default:
                    vals.emplace_back();
                    break;
            }
        }
        return Row(columns, std::move(vals));
    }

    int targetPrecision(ITransaction* tra, unsigned i, const char* rel, const char* field)
    {
        // Memoized per marker: -1 means not looked up yet; 0, also for a marker without a known
        // column, means no check.
        if (paramPrecision[i] >= 0) return paramPrecision[i];
        int prec = 0;
        if (rel && *rel && field && *field) {
            std::string key = std::string(rel) + "." + field;
            auto& cache = att->impl()->precisionCache;
            auto it = cache.find(key);
            if (it != cache.end()) {
                prec = it->second;
            } else {
                static const char* q =
                    "select f.rdb$field_precision from rdb$relation_fields rf "
                    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                    "where rf.rdb$relation_name = ? and rf.rdb$field_name = ?";
                Statement s(*att, q);
                s.bindIndex(0, std::string(rel)).bindIndex(1, std::string(field));
                // Look-up within the caller's transaction so no second one is needed.
                s.impl_->executeWith(tra);
                if (s.fetch()) prec = int(s.current()[0].asInt());
                s.closeCursor();
                // A miss is stored too, as 0, so that column is never asked for again.
                cache[key] = prec;
            }
        }
        paramPrecision[i] = prec;
        return prec;
    }

    // Builds the input message from the bound values: the server's own
    // description where the value is null or a BLOB, otherwise the value's
    // natural type, which the server converts to the target.
    void buildInput(ITransaction* tra, IMessageMetadata*& meta, std::vector<unsigned char>& buf)
    {
        Status st;
        unsigned n = inMeta->getCount(&st);
        if (n == 0) {
            meta = nullptr;
            return;
        }
        // Markers left unbound are sent as null.
        if (bound.size() < n) bound.resize(n);
        IMetadataBuilder* b = inMeta->getBuilder(&st);
        st.check(sqlText);
        std::vector<ISC_QUAD> blobIds(n);
        for (unsigned i = 0; i < n; ++i) {
            const Value& v = bound[i];
            // Masking the low bit drops the nullable flag, leaving the bare SQL type.
            unsigned t = inMeta->getType(&st, i) & ~1u;
            // A null keeps the server's own description; its null indicator is set in the encoding
            // loop.
            if (v.isNull()) continue;
            if (t == SQL_BLOB) {
                blobIds[i] = writeBlob(tra, v.is<Bytes>() ? v.asString() : v.asString());
                continue;
            }
            if (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) {
                int scale = inMeta->getScale(&st, i);
                Decimal d;
                if (v.is<std::string>()) {
                    // Text bound to an integer or numeric parameter must parse as a Decimal;
                    // otherwise the error names the parameter and quotes the text.
                    auto parsed = Decimal::tryParse(v.asString());
                    if (!parsed) {
                        b->release();
                        throw DbError("Valor numérico inválido para o parâmetro " + paramLabel(i) + ": \"" + v.asString() + "\"", sqlText);
                    }
                    d = *parsed;
                } else if (v.is<bool>()) {
                    d = Decimal(v.asBool() ? 1 : 0);
                } else if (v.is<std::int64_t>() || v.is<Decimal>() || v.is<double>()) {
                    d = v.asDecimal();
                } else {
                    // Other kinds of value, such as dates, skip the scaling and are described by
                    // their natural type below.
                    goto natural;
                }
                {
                    // Example: a NUMERIC(5,2) column has scale -2, so 1234.56 becomes mantissa
                    // 123456 with 2 decimals; its 6 digits exceed precision 5, and the value is
                    // refused.
                    Decimal r = d.rescaled(-scale);
                    // Firebird stores NUMERIC(15,2) in 64 bits and would take
                    // 18 digits without complaint; the declared precision is the limit.
                    if (targets.empty()) targets = markerTargets(parsed.sql);
                    // A marker without a known target column gets precision 0, which skips the
                    // precision check.
                    int prec = i < targets.size()
                                   ? targetPrecision(tra, i, targets[i].first.c_str(), targets[i].second.c_str())
                                   : 0;
                    if (prec > 0 && r.precision() > prec) {
                        b->release();
                        throw DbError("Valor " + d.toString() + " excede a precisão do campo " + paramLabel(i) +
                                          " (" + std::to_string(prec) + " dígitos, " + std::to_string(-scale) +
                                          " decimais).",
                                      sqlText);
                    }
                    // Every exact numeric goes as a scaled INT64 with the column's scale; the
                    // server converts it to SMALLINT or INTEGER where the column is one.
                    b->setType(&st, i, SQL_INT64 | 1);
                    b->setLength(&st, i, 8);
                    b->setScale(&st, i, scale);
                    // The rescaled value replaces the binding, so the encoding loop writes its
                    // mantissa, and it also stays bound for later executions.
                    bound[i] = r;  // keep the rounded value for encoding below
                }
                continue;
            }
        natural:
            if (v.is<std::string>() || v.is<Bytes>()) {
                std::string s = v.asString();
                b->setType(&st, i, SQL_VARYING | 1);
                // Even an empty string is described with length 1, while its 2-byte prefix below
                // says 0.
                b->setLength(&st, i, unsigned(std::max<std::size_t>(s.size(), 1)));
                // Bytes go in the OCTETS set and text in UTF8, matching how the output side
                // decodes them.
                b->setCharSet(&st, i, v.is<Bytes>() ? kCharsetOctets : kCharsetUtf8);
            } else if (v.is<std::int64_t>()) {
                b->setType(&st, i, SQL_INT64 | 1);
                b->setLength(&st, i, 8);
                b->setScale(&st, i, 0);
            } else if (v.is<Decimal>()) {
                b->setType(&st, i, SQL_INT64 | 1);
                b->setLength(&st, i, 8);
                b->setScale(&st, i, -v.asDecimal().scale());
            } else if (v.is<double>()) {
                b->setType(&st, i, SQL_DOUBLE | 1);
                b->setLength(&st, i, 8);
                b->setScale(&st, i, 0);
            } else if (v.is<bool>()) {
                // A bool bound to a non-boolean column goes as one character, "S" or "N", written
                // in the encoding loop.
                if (t == SQL_BOOLEAN) {
                    b->setType(&st, i, SQL_BOOLEAN | 1);
                    b->setLength(&st, i, 1);
                } else {
                    b->setType(&st, i, SQL_VARYING | 1);
                    b->setLength(&st, i, 1);
                    b->setCharSet(&st, i, kCharsetUtf8);
                }
            } else if (v.is<Timestamp>()) {
                b->setType(&st, i, SQL_TIMESTAMP | 1);
                b->setLength(&st, i, sizeof(ISC_TIMESTAMP));
            } else if (v.is<Date>()) {
                b->setType(&st, i, SQL_TYPE_DATE | 1);
                b->setLength(&st, i, sizeof(ISC_DATE));
            } else if (v.is<Time>()) {
                b->setType(&st, i, SQL_TYPE_TIME | 1);
                b->setLength(&st, i, sizeof(ISC_TIME));
            }
        }
        // The builder calls above share one status and are not checked one by one; the first
        // failure among them is raised here.
        if (st.failed()) {
            b->release();
            st.raise(sqlText);
        }
        meta = b->getMetadata(&st);
        b->release();
        st.check(sqlText);
        // The buffer is zero-filled to the message length; every value is written at its offset,
        // and its null indicator at the null offset.
        buf.assign(meta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < n; ++i) {
            unsigned char* p = buf.data() + meta->getOffset(&st, i);
            short* nullp = reinterpret_cast<short*>(buf.data() + meta->getNullOffset(&st, i));
            const Value& v = bound[i];
            if (v.isNull()) {
                *nullp = -1;
                continue;
            }
            *nullp = 0;
            unsigned t = meta->getType(&st, i) & ~1u;
            switch (t) {
                case SQL_BLOB:
                    std::memcpy(p, &blobIds[i], sizeof(ISC_QUAD));
                    break;
                case SQL_INT64: {
                    Decimal d = v.asDecimal();
                    // A mantissa outside the 64-bit range raises, rather than being truncated by
                    // the cast below.
                    if (d.mantissa() > INT64_MAX || d.mantissa() < INT64_MIN) {
                        meta->release();
                        throw DbError("Valor " + d.toString() + " fora do intervalo numérico do parâmetro " + paramLabel(i) + ".", sqlText);
                    }
                    std::int64_t m = std::int64_t(d.mantissa());
                    std::memcpy(p, &m, 8);
                    break;
                }
                case SQL_DOUBLE: {
                    double d = v.asDouble();
                    std::memcpy(p, &d, 8);
                    break;
                }
                case SQL_VARYING: {
                    // A bool bound to a text parameter is written as "S" for true and "N" for
                    // false.
                    std::string s = v.is<bool>() ? (v.asBool() ? "S" : "N") : v.asString();
                    // VARYING data is a 2-byte length followed by the bytes.
                    unsigned short len = (unsigned short)s.size();
                    std::memcpy(p, &len, 2);
                    std::memcpy(p + 2, s.data(), s.size());
                    break;
                }
                case SQL_BOOLEAN:
                    *p = v.asBool() ? 1 : 0;
                    break;
                case SQL_TIMESTAMP: {
                    Timestamp ts = v.asTimestamp();
                    ISC_TIMESTAMP x{ts.date.toDays(), ts.time.toTicks()};
                    std::memcpy(p, &x, sizeof x);
                    break;
                }
                case SQL_TYPE_DATE: {
                    ISC_DATE d = v.asDate().toDays();
                    std::memcpy(p, &d, sizeof d);
                    break;
                }
                case SQL_TYPE_TIME: {
                    ISC_TIME tt = std::get<Time>(v.variant()).toTicks();
                    std::memcpy(p, &tt, sizeof tt);
                    break;
                }
                default:
                    meta->release();
                    throw DbError("Tipo de parâmetro não suportado em " + paramLabel(i) + ".", sqlText);
            }
        }
    }

    std::string paramLabel(unsigned i) const
    {
        // Named markers are shown as ":NAME" and positional ones by their 1-based number, as "#3".
        if (i < parsed.markers.size() && !parsed.markers[i].empty()) return ":" + parsed.markers[i];
        return "#" + std::to_string(i + 1);
    }

    void executeWith(ITransaction* tra)
    {
        // Any earlier cursor is closed, and the previous results are reset, so each run starts
        // clean.
        closeCursorQuiet();
        hasCurrent = false;
        affected = 0;
        IMessageMetadata* meta = nullptr;
        std::vector<unsigned char> inBuf;
        buildInput(tra, meta, inBuf);
        Status st;
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            rs = stmt->openCursor(&st, tra, meta, meta ? inBuf.data() : nullptr, outMeta, 0);
            if (meta) meta->release();
            st.check(sqlText);
            // The cursor stays tied to tra; rows are fetched, and their blobs read, in this
            // transaction.
            rsTra = tra;
        } else {
            stmt->execute(&st, tra, meta, meta ? inBuf.data() : nullptr, outMeta, outBuf.empty() ? nullptr : outBuf.data());
            if (meta) meta->release();
            st.check(sqlText);
            // A non-select statement with outputs, such as one with RETURNING, yields its single
            // row at once as the current row.
            if (!columns->empty()) {
                current = decodeRow(tra);
                hasCurrent = true;
            }
            affected = std::int64_t(stmt->getAffectedRecords(&st));
            // A failure to read the affected-row count gives 0 instead of an error.
            if (st.failed()) affected = 0;
        }
    }
};

// The pool behind CacheComandos. Finished Statement::Impls are kept by their original SQL text,
// and ativa turns false once the last CacheComandos ends or the attachment goes. usuarios counts
// the live CacheComandos objects, and total counts the kept items.
struct CacheComandos::Reserva {
    bool ativa = true;
    int usuarios = 0;
    std::size_t total = 0;
    std::unordered_multimap<std::string, std::unique_ptr<Statement::Impl>> itens;

    std::unique_ptr<Statement::Impl> tomar(std::string_view sql)
    {
        // The key is the exact text, so a difference in spaces or case prepares a new statement.
        auto it = itens.find(std::string(sql));
        if (it == itens.end()) return nullptr;
        auto impl = std::move(it->second);
        itens.erase(it);
        --total;
        // Bindings and results are reset, so a reused statement behaves as freshly prepared;
        // metadata, columns and looked-up precisions are kept.
        impl->bound.assign(impl->bound.size(), Value());
        impl->current = Row();
        impl->hasCurrent = false;
        impl->affected = 0;
        return impl;
    }
    void devolver(std::unique_ptr<Statement::Impl> impl)
    {
        // A statement made from text built per call (lists of values) would
        // otherwise grow the cache without end.
        constexpr std::size_t kPorTexto = 4, kTotal = 256;
        impl->closeCursorQuiet();
        // At most 4 statements per text and 256 in all are kept; one over the limit is simply
        // destroyed when impl goes out of scope here.
        if (total >= kTotal || itens.count(impl->sqlText) >= kPorTexto) return;
        std::string chave = impl->sqlText;
        itens.emplace(std::move(chave), std::move(impl));
        ++total;
    }
};

Attachment::Impl::~Impl()
{
    // Statements still kept are freed while the attachment can free them.
    if (reserva) {
        // Marking the pool inactive makes statements that are still alive free themselves rather
        // than return to it.
        reserva->ativa = false;
        reserva->itens.clear();
    }
    if (!att) return;
    Status st;
    att->detach(&st);
    if (st.failed()) att->release();
    att = nullptr;
}

CacheComandos::CacheComandos(Attachment& att)
{
    auto& r = att.impl()->reserva;
    // A nested CacheComandos joins the active pool; after the pool was closed, a new one is
    // started.
    if (!r || !r->ativa) r = std::make_shared<Reserva>();
    ++r->usuarios;
    reserva_ = r;
}

CacheComandos::~CacheComandos()
{
    // Only the last CacheComandos sharing the pool closes and empties it.
    if (--reserva_->usuarios > 0) return;
    reserva_->ativa = false;
    reserva_->itens.clear();  // frees the prepared statements while the attachment is alive
    reserva_->total = 0;
}

Statement::Statement(Attachment& att, std::string_view sql, Transaction* tr)
{
    if (!att.isOpen()) throw DbError("Conexão não está aberta.", std::string(sql));
    // A pool hit reuses the prepared Impl as it is, without parsing or preparing again.
    if (auto& r = att.impl()->reserva; r && r->ativa) {
        if (impl_ = r->tomar(sql); impl_) {
            impl_->att = &att;
            return;
        }
    }
    impl_ = std::make_unique<Impl>();
    // Only a statement created while the pool is active returns to it when destroyed.
    if (att.impl()->reserva && att.impl()->reserva->ativa) impl_->reserva = att.impl()->reserva;
    impl_->att = &att;
    impl_->sqlText = std::string(sql);
    impl_->parsed = parseNamedParameters(sql);
    // names holds each distinct marker name once, in order of first appearance; positional markers
    // are left out.
    for (const auto& m : impl_->parsed.markers)
        if (!m.empty() && std::find(impl_->names.begin(), impl_->names.end(), m) == impl_->names.end())
            impl_->names.push_back(m);

    std::optional<Transaction> own;
    // Without a caller's transaction, a read-only one is opened only for preparing and committed
    // at the end.
    if (!tr) own.emplace(att, Transaction::Mode::ReadOnly);
    ITransaction* tra = traOf(tr ? *tr : *own);
    Status st;
    impl_->stmt = att.impl()->att->prepare(&st, tra, 0, impl_->parsed.sql.c_str(), kDialect,
                                           IStatement::PREPARE_PREFETCH_METADATA);
    st.check(impl_->sqlText);
    impl_->type = impl_->stmt->getType(&st);
    impl_->inMeta = impl_->stmt->getInputMetadata(&st);
    st.check(impl_->sqlText);
    impl_->outMeta = impl_->stmt->getOutputMetadata(&st);
    st.check(impl_->sqlText);
    unsigned nIn = impl_->inMeta->getCount(&st);
    impl_->bound.assign(nIn, Value());
    impl_->paramPrecision.assign(nIn, -1);
    // The marker list is resized to the server's count, so indices line up and bindIndex still
    // reaches every parameter.
    if (impl_->parsed.markers.size() != nIn) {
        // Markers the parser did not see (should not happen); bind by index only.
        impl_->parsed.markers.resize(nIn);
    }
    unsigned nOut = impl_->outMeta->getCount(&st);
    for (unsigned i = 0; i < nOut; ++i) {
        Column c;
        // The alias is the column's name, so "select a as x" gives a column X.
        c.name = impl_->outMeta->getAlias(&st, i);
        c.relation = impl_->outMeta->getRelation(&st, i);
        c.field = impl_->outMeta->getField(&st, i);
        c.sqlType = impl_->outMeta->getType(&st, i) & ~1u;
        c.subType = impl_->outMeta->getSubType(&st, i);
        c.length = impl_->outMeta->getLength(&st, i);
        c.scale = impl_->outMeta->getScale(&st, i);
        c.charSet = impl_->outMeta->getCharSet(&st, i);
        c.nullable = impl_->outMeta->isNullable(&st, i);
        impl_->columns->push_back(std::move(c));
    }
    st.check(impl_->sqlText);
    // The output buffer exists only when the statement has outputs.
    if (nOut) impl_->outBuf.assign(impl_->outMeta->getMessageLength(&st), 0);
    if (own) own->commit();
}

Statement::~Statement()
{
    // When no active pool exists, impl_ is destroyed as usual, and the Impl destructor frees the
    // server statement.
    if (impl_ && impl_->reserva && impl_->reserva->ativa) {
        auto reserva = impl_->reserva;
        reserva->devolver(std::move(impl_));
    }
}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement& Statement::bind(std::string_view name, const Value& value)
{
    // A leading ":" is optional and the match ignores case, so bind("id", 5) and bind(":ID", 5)
    // fill every marker named ID.
    std::string key = upper(name.size() && name[0] == ':' ? name.substr(1) : name);
    bool found = false;
    for (std::size_t i = 0; i < impl_->parsed.markers.size(); ++i)
        if (impl_->parsed.markers[i] == key) {
            impl_->bound[i] = value;
            found = true;
        }
    // An unknown name raises, so a misspelt name fails here and never reaches the server.
    if (!found) throw DbError("Parâmetro não encontrado: " + std::string(name), impl_->sqlText);
    return *this;
}

Statement& Statement::bindIndex(std::size_t index, const Value& value)
{
    // The index is 0-based; the message shows it 1-based, as paramLabel does.
    if (index >= impl_->bound.size())
        throw DbError("Parâmetro fora do intervalo: " + std::to_string(index + 1), impl_->sqlText);
    impl_->bound[index] = value;
    return *this;
}

void Statement::clearBindings() { std::fill(impl_->bound.begin(), impl_->bound.end(), Value()); }

const std::vector<std::string>& Statement::parameterNames() const { return impl_->names; }

void Statement::execute(Transaction& tr)
{
    if (!tr.active()) throw DbError("Transação não está ativa.", impl_->sqlText);
    // The transaction must belong to the same attachment as this statement.
    if (&tr.attachment() != impl_->att)
        throw DbError("A transação pertence a outra conexão.", impl_->sqlText);
    impl_->executeWith(traOf(tr));
}

bool Statement::fetch()
{
    // Without an open cursor, as for a non-select or after the end was reached, fetch returns
    // false.
    if (!impl_->rs) return false;
    Status st;
    int r = impl_->rs->fetchNext(&st, impl_->outBuf.data());
    st.check(impl_->sqlText);
    // At the end of the rows the cursor is closed and the current row cleared, so current() then
    // raises.
    if (r != IStatus::RESULT_OK) {
        impl_->closeCursorQuiet();
        impl_->hasCurrent = false;
        return false;
    }
    impl_->current = impl_->decodeRow(impl_->rsTra);
    impl_->hasCurrent = true;
    return true;
}

const Row& Statement::current() const
{
    if (!impl_->hasCurrent) throw DbError("Nenhum registro corrente.", impl_->sqlText);
    return impl_->current;
}

void Statement::closeCursor() { impl_->closeCursorQuiet(); }

std::vector<Row> Statement::query(Transaction& tr)
{
    execute(tr);
    std::vector<Row> rows;
    // A select fetches all its rows; another statement gives its single output row when it has
    // one, as INSERT ... RETURNING does.
    if (isSelect()) {
        while (fetch()) rows.push_back(impl_->current);
    } else if (impl_->hasCurrent) {
        rows.push_back(impl_->current);
    }
    return rows;
}

std::optional<Row> Statement::queryOne(Transaction& tr)
{
    execute(tr);
    if (isSelect()) {
        if (!fetch()) return std::nullopt;
        Row r = impl_->current;
        // Closing after the first row leaves the other rows unread and frees the cursor at once.
        closeCursor();
        return r;
    }
    if (impl_->hasCurrent) return impl_->current;
    return std::nullopt;
}

const std::vector<Column>& Statement::columns() const { return *impl_->columns; }

bool Statement::isSelect() const
{
    return impl_->type == isc_info_sql_stmt_select || impl_->type == isc_info_sql_stmt_select_for_upd;
}

// Always 0 for selects; only non-select executions set it.
std::int64_t Statement::rowsAffected() const { return impl_->affected; }

const std::string& Statement::sql() const { return impl_->sqlText; }

}  // namespace nmp::db
