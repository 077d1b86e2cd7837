// Attachments and transactions: the OO API's entry points, the connection
// and transaction parameter buffers, and the status object that turns a
// failure into DbError.

#include "database/FirebirdApi.h"

#include <ibase.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace nmp::db {

namespace fb {

IMaster* master()
{
    // Fetched on the first call only, through a function-local static whose initialisation is
    // thread-safe; every Status object and both interfaces below are obtained through it.
    static IMaster* m = fb_get_master_interface();
    return m;
}

IProvider* provider()
{
    // The dispatcher serves both attachDatabase and createDatabase; which engine it routes to is
    // decided per attachment by the "Providers" entry that makeDpb puts into the DPB.
    static IProvider* p = master()->getDispatcher();
    return p;
}

IUtil* util()
{
    static IUtil* u = master()->getUtilInterface();
    return u;
}

void Status::raise(std::string_view sql) const
{
    // formatStatus is given one byte less than the buffer holds, so the text keeps a terminating
    // zero even when a long message is cut.
    char buf[2048] = {0};
    util()->formatStatus(buf, sizeof buf - 1, raw_.get());
    const ISC_STATUS* v = w_.getErrors();
    char state[6] = {0};
    // An SQLSTATE is five characters; the sixth byte stays zero as its terminator.
    fb_sqlstate(state, v);
    // A status vector starts with isc_arg_gds followed by the error code; any other start yields
    // 0, the value DbError uses for errors raised by this layer.
    long code = (v && v[0] == isc_arg_gds) ? long(v[1]) : 0;
    // The trailing newlines and spaces that formatStatus leaves are trimmed below, so the message
    // reads as one line.
    std::string msg(buf);
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    throw DbError(msg, std::string(sql), state, code);
}

Xpb::Xpb(unsigned kind)
{
    Status st;
    // The builder goes into the handle before the check, so the handle disposes of anything
    // returned even when check() throws.
    b_.reset(util()->getXpbBuilder(&st, kind, nullptr, 0));
    st.check();
}

void Xpb::str(unsigned char tag, const std::string& v)
{
    Status st;
    b_->insertString(&st, tag, v.c_str());
    st.check();
}

void Xpb::integer(unsigned char tag, int v)
{
    Status st;
    b_->insertInt(&st, tag, v);
    st.check();
}

void Xpb::tag(unsigned char t)
{
    Status st;
    b_->insertTag(&st, t);
    st.check();
}

unsigned Xpb::length()
{
    Status st;
    unsigned n = b_->getBufferLength(&st);
    st.check();
    return n;
}

const unsigned char* Xpb::buffer()
{
    Status st;
    // The pointer refers to the builder's own storage, so it is valid only while this Xpb lives.
    // connect and create read it while their dpb is still in scope.
    const unsigned char* p = b_->getBuffer(&st);
    st.check();
    return p;
}

}  // namespace fb

using namespace fb;

namespace {

std::mutex& lockDirMutex()
{
    // Serialises the environment writes of configureEmbeddedLockDir.
    static std::mutex m;
    return m;
}

// Host prefix: the first colon, unless it is a drive letter's ("C:\", "C:/").
bool hasHostPrefix(const std::string& db)
{
    // The first colon decides. "srv:/data/a.fdb" and "srv/3050:C:\a.fdb" have a host. "C:\a.fdb"
    // has its colon at position 1 after a letter, so it is embedded. "/data/a.fdb" has no colon
    // and is embedded. ":x" has its colon at position 0 and is also embedded.
    auto colon = db.find(':');
    if (colon == std::string::npos) return false;
    if (colon == 1 && std::isalpha(static_cast<unsigned char>(db[0]))) return false;
    return colon > 0;
}

Xpb makeDpb(const ConnectionParams& p, bool creating, int pageSize)
{
    Xpb dpb(IXpbBuilder::DPB);
    // An empty user falls back to SYSDBA, the same default ConnectionParams uses.
    dpb.str(isc_dpb_user_name, p.user.empty() ? "SYSDBA" : p.user);
    if (!p.password.empty()) dpb.str(isc_dpb_password, p.password);
    if (!p.role.empty()) dpb.str(isc_dpb_sql_role_name, p.role);
    // Fixes the connection charset at UTF8; the decoding of text columns and the encoding of
    // string parameters assume it.
    dpb.str(isc_dpb_lc_ctype, "UTF8");
    dpb.str(isc_dpb_config, p.embedded() ? "Providers=Engine12" : "Providers=Remote");
    // Sent only when the caller set forcedWrites; otherwise the database keeps its own setting.
    if (p.forcedWrites) dpb.integer(isc_dpb_force_write, *p.forcedWrites ? 1 : 0);
    // Page size, default charset and dialect apply only when the database is being created.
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
    // The engine reads this variable, so it must be set before the first embedded attachment.
    std::lock_guard<std::mutex> g(lockDirMutex());
#ifdef _WIN32
    _putenv_s("FIREBIRD_LOCK", dir.c_str());
#else
    setenv("FIREBIRD_LOCK", dir.c_str(), 1);
#endif
}

// ------------------------------------------------------------------ Attachment

Attachment::Attachment() = default;
Attachment::~Attachment() = default;
Attachment::Attachment(Attachment&&) noexcept = default;
Attachment& Attachment::operator=(Attachment&&) noexcept = default;

Attachment Attachment::connect(const ConnectionParams& params)
{
    Attachment a;
    // Impl exists before attaching, so the handle takes the interface before the status check. A
    // failed attach leaves no Attachment, because check() throws.
    a.impl_ = std::make_unique<Impl>();
    a.impl_->params = params;
    Xpb dpb = makeDpb(params, false, 0);
    Status st;
    a.impl_->att.reset(provider()->attachDatabase(&st, params.database.c_str(), dpb.length(), dpb.buffer()));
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
    a.impl_->att.reset(provider()->createDatabase(&st, params.database.c_str(), dpb.length(), dpb.buffer()));
    st.check();
    return a;
}

// A moved-from Attachment has no Impl, and a closed or dropped one has an empty handle; both count
// as closed.
bool Attachment::isOpen() const { return impl_ && impl_->att; }

const ConnectionParams& Attachment::params() const
{
    // A moved-from Attachment returns this empty set of parameters instead of dereferencing a null
    // Impl.
    static const ConnectionParams none;
    return impl_ ? impl_->params : none;
}

void Attachment::close()
{
    if (!isOpen()) return;
    // Kept statements are freed while the attachment can still free them. encerrar also marks the
    // Reserva inactive, so statements still alive later do not go back to it.
    if (impl_->reserva) endKeptStatements(*impl_->reserva);
    // On success the handle lets go, and isOpen() turns false. On failure the handle keeps the
    // attachment, and the Impl's destructor ends it.
    finish(impl_->att, [](IAttachment* a, CheckStatusWrapper* st) { a->detach(st); });
}

void Attachment::dropDatabase()
{
    if (!isOpen()) throw DbError("Conexão não está aberta.");
    if (impl_->reserva) endKeptStatements(*impl_->reserva);
    finish(impl_->att, [](IAttachment* a, CheckStatusWrapper* st) { a->dropDatabase(st); });
}

void Attachment::executeImmediate(std::string_view sql)
{
    if (!isOpen()) throw DbError("Conexão não está aberta.", std::string(sql));
    // A default read-committed, waiting transaction. If execute or commit throws, its destructor
    // rolls the work back.
    Transaction tr(*this);
    Status st;
    std::string text(sql);
    // No input or output messages are passed, so the statement can take no parameters and returns
    // nothing.
    impl_->att->execute(&st, traOf(tr), 0, text.c_str(), kDialect, nullptr, nullptr, nullptr, nullptr);
    st.check(sql);
    tr.commit();
}

void Attachment::observarComandos(std::function<void(const std::string&)> observador)
{
    if (!impl_) throw DbError("Conexão não está aberta.");
    impl_->observador = std::move(observador);
}

std::int64_t Attachment::generator(std::string_view name, std::int64_t step)
{
    Transaction tr(*this);
    Statement s(*this, "select gen_id(" + std::string(name) + ", " + std::to_string(step) + ") from rdb$database", &tr);
    auto row = s.queryOne(tr);
    tr.commit();
    // With no row the result is 0.
    return row ? (*row)[0].asInt() : 0;
}

void runScript(Attachment& att, std::string_view script)
{
    // Each statement commits on its own. The first failing one throws, and the ones before it stay
    // committed.
    for (const auto& stmt : splitScript(script)) att.executeImmediate(stmt);
}

// ------------------------------------------------------------------ Transaction

Transaction::Transaction(Attachment& att, Mode mode, bool wait) : att_(&att), impl_(std::make_unique<Impl>())
{
    if (!att.isOpen()) throw DbError("Conexão não está aberta.");
    Xpb tpb(IXpbBuilder::TPB);
    // Default ReadCommitted gives write, read_committed, rec_version, wait. ReadOnly gives read
    // with the same isolation. Snapshot gives write, concurrency. Passing wait=false swaps wait
    // for nowait.
    tpb.tag(mode == Mode::ReadOnly ? isc_tpb_read : isc_tpb_write);
    if (mode == Mode::Snapshot) {
        tpb.tag(isc_tpb_concurrency);
    } else {
        tpb.tag(isc_tpb_read_committed);
        tpb.tag(isc_tpb_rec_version);
    }
    tpb.tag(wait ? isc_tpb_wait : isc_tpb_nowait);
    Status st;
    impl_->tra.reset(attOf(att)->startTransaction(&st, tpb.length(), tpb.buffer()));
    st.check();
}

// The handle rolls back what was not committed.
Transaction::~Transaction() = default;

// The moved-from Transaction keeps att_ but loses its Impl, so it reports inactive and its
// destructor does nothing.
Transaction::Transaction(Transaction&& o) noexcept : att_(o.att_), impl_(std::move(o.impl_)) {}

void Transaction::commit()
{
    if (!active()) throw DbError("Transação não está ativa.");
    // A failed commit leaves the transaction active, and its destructor then rolls it back.
    finish(impl_->tra, [](ITransaction* t, CheckStatusWrapper* st) { t->commit(st); });
}

void Transaction::commitRetaining()
{
    if (!active()) throw DbError("Transação não está ativa.");
    Status st;
    // commitRetaining keeps the same handle, so the transaction stays active afterwards.
    impl_->tra->commitRetaining(&st);
    st.check();
}

void Transaction::rollback()
{
    // Unlike commit, rolling back an inactive transaction is a silent no-op.
    if (!active()) return;
    finish(impl_->tra, [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); });
}

bool Transaction::active() const { return impl_ && impl_->tra; }

void Transaction::savepoint(std::string_view nome)
{
    // Prepared inside this transaction. While a CacheComandos lives, the same savepoint text
    // reuses its prepared form.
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

}  // namespace nmp::db
