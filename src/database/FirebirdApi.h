#pragma once
// Inside the Firebird layer only (the Firebird*.cpp files of this folder):
// the OO API's entry points, the status object, and an owner for every
// interface pointer the layer holds.
//
// Every interface the layer obtains goes straight into a Handle, whose
// destructor ends it the way that interface must be ended when work is
// abandoned (a transaction rolls back, a statement is freed, a blob written
// halfway is cancelled, a builder is released). The successful way to end
// one (commit, detach, close) goes through finish(): Firebird releases the
// interface when that call succeeds, and the handle lets go of it; when the
// call fails the handle still owns it and ends it on destruction.

#include "database/Firebird.h"

#include <firebird/Interface.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace nmp::db::fb {

using namespace Firebird;

constexpr unsigned kDialect = 3;
constexpr unsigned kCharsetUtf8 = 4;
constexpr unsigned kCharsetOctets = 1;

IMaster* master();
IProvider* provider();
IUtil* util();

/// Sole owner of one interface pointer; 'End' ends it and never throws.
template <class T, void (*End)(T*) noexcept>
class Handle {
public:
    Handle() noexcept = default;
    explicit Handle(T* p) noexcept : p_(p) {}
    ~Handle() { reset(); }
    Handle(Handle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Handle& operator=(Handle&& o) noexcept
    {
        if (this != &o) reset(std::exchange(o.p_, nullptr));
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

    /// Ends the interface held (if any) and takes 'p'.
    void reset(T* p = nullptr) noexcept
    {
        if (T* old = std::exchange(p_, p)) End(old);
    }
    /// Lets go without ending: Firebird already released the interface.
    void disown() noexcept { p_ = nullptr; }

private:
    T* p_ = nullptr;
};

template <class T>
void releaseRef(T* p) noexcept
{
    try {
        p->release();
    } catch (...) {
        // Called from destructors and unwinding: a reference the client
        // library fails to drop leaves nothing to undo, and this layer has
        // no log to tell it to.
    }
}

template <class T>
void disposeObject(T* p) noexcept
{
    try {
        p->dispose();
    } catch (...) {
    }
}

/// A status object of our own per call; CheckStatusWrapper never throws, so
/// the same code serves destructors.
class Status {
public:
    Status() : raw_(master()->getStatus()), w_(raw_.get()) {}
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    CheckStatusWrapper* operator&() { return &w_; }
    bool failed() const { return (w_.getState() & IStatus::STATE_ERRORS) != 0; }
    /// Throws DbError with the server's message, SQLSTATE and error code.
    [[noreturn]] void raise(std::string_view sql = {}) const;
    void check(std::string_view sql = {}) const
    {
        if (failed()) raise(sql);
    }

private:
    Handle<IStatus, disposeObject<IStatus>> raw_;
    mutable CheckStatusWrapper w_;
};

namespace detail {
// Ends 'p' with 'call' (detach, rollback, free, close, cancel), which
// releases it when it succeeds; when it fails the reference is dropped.
template <class T, class Call>
void endOrRelease(T* p, Call call) noexcept
{
    try {
        Status st;
        call(p, &st);
        if (!st.failed()) return;
    } catch (...) {
        // As in releaseRef: the handle is dropped below whatever the cause.
    }
    releaseRef(p);
}
}  // namespace detail

inline void detachAttachment(IAttachment* p) noexcept
{
    detail::endOrRelease(p, [](IAttachment* a, CheckStatusWrapper* st) { a->detach(st); });
}
inline void rollbackTransaction(ITransaction* p) noexcept
{
    detail::endOrRelease(p, [](ITransaction* t, CheckStatusWrapper* st) { t->rollback(st); });
}
inline void freeStatement(IStatement* p) noexcept
{
    detail::endOrRelease(p, [](IStatement* s, CheckStatusWrapper* st) { s->free(st); });
}
inline void closeResultSet(IResultSet* p) noexcept
{
    detail::endOrRelease(p, [](IResultSet* r, CheckStatusWrapper* st) { r->close(st); });
}
// A blob dropped before its close is unfinished: cancelled, not kept.
inline void cancelBlob(IBlob* p) noexcept
{
    detail::endOrRelease(p, [](IBlob* b, CheckStatusWrapper* st) { b->cancel(st); });
}

using AttachmentHandle = Handle<IAttachment, detachAttachment>;
using TransactionHandle = Handle<ITransaction, rollbackTransaction>;
using StatementHandle = Handle<IStatement, freeStatement>;
using ResultSetHandle = Handle<IResultSet, closeResultSet>;
using BlobHandle = Handle<IBlob, cancelBlob>;
using MetadataHandle = Handle<IMessageMetadata, releaseRef<IMessageMetadata>>;
using MetadataBuilderHandle = Handle<IMetadataBuilder, releaseRef<IMetadataBuilder>>;
using XpbBuilderHandle = Handle<IXpbBuilder, disposeObject<IXpbBuilder>>;

/// Ends the interface the successful way ('call' is commit, detach, close,
/// drop...): on success Firebird has released it; on failure it stays owned
/// and the error is raised.
template <class T, void (*End)(T*) noexcept, class Call>
void finish(Handle<T, End>& h, Call call, std::string_view sql = {})
{
    Status st;
    call(h.get(), &st);
    st.check(sql);
    h.disown();
}

/// A parameter buffer (DPB, TPB) under construction.
class Xpb {
public:
    explicit Xpb(unsigned kind);
    void str(unsigned char tag, const std::string& v);
    void integer(unsigned char tag, int v);
    void tag(unsigned char t);
    unsigned length();
    const unsigned char* buffer();

private:
    XpbBuilderHandle b_;
};

/// Frees the statements a cache keeps and stops taking more; for the
/// attachment's end, while it can still free them.
void endKeptStatements(CacheComandos::Reserva& r) noexcept;

}  // namespace nmp::db::fb

namespace nmp::db {

// A transaction's Impl only holds the interface, so moves stay cheap.
struct Transaction::Impl {
    fb::TransactionHandle tra;
};

struct Attachment::Impl {
    fb::AttachmentHandle att;
    ConnectionParams params;
    std::map<std::string, int> precisionCache;  // "REL.FIELD" -> precision, 0 when unknown
    // The prepared statements kept while a CacheComandos lives; shared with
    // the statements taken from it, which give themselves back only while it
    // is active (never through a pointer to the attachment).
    std::shared_ptr<CacheComandos::Reserva> reserva;
    std::function<void(const std::string&)> observador;

    // Kept statements are freed before the attachment detaches.
    ~Impl()
    {
        if (reserva) fb::endKeptStatements(*reserva);
    }
};

namespace fb {
inline IAttachment* attOf(Attachment& a) { return a.impl()->att.get(); }
inline ITransaction* traOf(const Transaction& t)
{
    auto* i = t.impl();
    return i ? i->tra.get() : nullptr;
}
}  // namespace fb

}  // namespace nmp::db
