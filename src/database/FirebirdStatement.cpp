// Prepared statements: the values bound into the input message, the rows
// read out of the output message, BLOBs both ways, and the statements a
// CacheComandos keeps prepared.

#include "database/FirebirdApi.h"
#include "database/SqlText.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace nmp::db {

using namespace fb;
using sql::iequals;
using sql::upper;

// ------------------------------------------------------------------ Column and Row

unsigned Column::charLength() const
{
    // UTF8 reserves four bytes per character: VARCHAR(50) in UTF8 reports length 200 and
    // charLength 50. Other charsets return the byte length unchanged.
    if ((sqlType == SQL_VARYING || sqlType == SQL_TEXT) && charSet == kCharsetUtf8) return length / 4;
    return length;
}

// A BLOB of subtype 1 counts as text, as readBlob decodes it into a string.
bool Column::isText() const { return sqlType == SQL_VARYING || sqlType == SQL_TEXT || (sqlType == SQL_BLOB && subType == 1); }

bool Column::isExactNumeric() const
{
    // A negative scale is what separates NUMERIC(15,2), stored as INT64 with scale -2, from a
    // plain BIGINT.
    return (sqlType == SQL_SHORT || sqlType == SQL_LONG || sqlType == SQL_INT64) && scale < 0;
}

const Value* Row::find(std::string_view name) const
{
    if (!cols_) return nullptr;
    // A linear scan. When two columns share an alias, the first one wins.
    for (std::size_t i = 0; i < cols_->size(); ++i)
        if (iequals((*cols_)[i].name, name)) return &values_[i];
    return nullptr;
}

const Value& Row::operator[](std::string_view name) const
{
    if (auto v = find(name)) return *v;
    throw DbError("Campo não encontrado: " + std::string(name));
}

// ------------------------------------------------------------------ Statement

namespace {

/// The input message of one execution: its layout and its bytes.
struct InputMessage {
    // Left empty when the statement has no parameters; executeWith then passes null metadata and
    // data.
    MetadataHandle meta;
    std::vector<unsigned char> buf;
};

}  // namespace

struct Statement::Impl {
    Attachment* att = nullptr;
    // Set only when the statement was made while a cache of its attachment was active. Statements
    // taken from the cache keep the one they were created with.
    std::shared_ptr<CacheComandos::Reserva> reserva;  // where to go back when dropped, while it is active
    std::string sqlText;
    ParsedSql parsed;
    // Declared before the cursor: members end in reverse order, and the
    // cursor must close before its statement is freed.
    StatementHandle stmt;
    MetadataHandle inMeta;
    MetadataHandle outMeta;
    // The statement type from getType; executeWith and isSelect use it to choose between opening a
    // cursor and a plain execute.
    unsigned type = 0;
    // One Value per "?" marker, by position; a null Value is sent as SQL NULL.
    std::vector<Value> bound;
    std::vector<std::string> names;
    // Shared with every Row produced, so rows keep their column names after the statement is gone.
    std::shared_ptr<std::vector<Column>> columns = std::make_shared<std::vector<Column>>();
    // Output message bytes. Every fetch overwrites them, and decodeRow copies values out.
    std::vector<unsigned char> outBuf;
    ResultSetHandle rs;
    // The transaction the cursor was opened in; fetch reads BLOBs of its rows within it.
    ITransaction* rsTra = nullptr;
    Row current;
    bool hasCurrent = false;
    std::int64_t affected = 0;
    std::vector<int> paramPrecision;  // per marker: precision of the target column, 0 unknown, -1 not looked up
    // Per marker, the column an INSERT or UPDATE writes it to: Firebird does
    // not describe input parameters with their column.
    std::vector<std::pair<std::string, std::string>> targets;

    // Used before each execution and when a statement goes back to the cache: a cursor left open
    // there would hold its transaction.
    void closeCursorQuiet() noexcept
    {
        rs.reset();
        rsTra = nullptr;
    }

    IAttachment* fbAtt() const { return attOf(*att); }

    Value readBlob(ITransaction* tra, const ISC_QUAD* id, bool text)
    {
        Status st;
        // Copied because openBlob takes a non-const id.
        ISC_QUAD bid = *id;
        BlobHandle blob(fbAtt()->openBlob(&st, tra, &bid, 0, nullptr));
        st.check(sqlText);
        std::string data;
        char buf[32768];
        for (;;) {
            unsigned len = 0;
            // Reads pieces of up to 32 KiB. RESULT_SEGMENT marks a segment that did not fit the
            // buffer; its remainder comes on the next call. Any other result ends the loop.
            int r = blob->getSegment(&st, sizeof buf, buf, &len);
            st.check(sqlText);
            if (r != IStatus::RESULT_OK && r != IStatus::RESULT_SEGMENT) break;
            data.append(buf, len);
        }
        finish(blob, [](IBlob* b, CheckStatusWrapper* s) { b->close(s); }, sqlText);
        // Subtype-1 BLOBs come back as strings, all others as Bytes.
        if (text) return Value(std::move(data));
        return Value(Bytes(data.begin(), data.end()));
    }

    ISC_QUAD writeBlob(ITransaction* tra, const std::string& data)
    {
        Status st;
        ISC_QUAD bid{};
        BlobHandle blob(fbAtt()->createBlob(&st, tra, &bid, 0, nullptr));
        st.check(sqlText);
        for (std::size_t pos = 0; pos < data.size();) {
            // 70000 bytes go out as segments of 32768, 32768 and 4464.
            unsigned n = unsigned(std::min<std::size_t>(32768, data.size() - pos));
            blob->putSegment(&st, n, data.data() + pos);
            st.check(sqlText);
            pos += n;
        }
        // Closing makes the BLOB usable in the message. If a putSegment throws first, the handle
        // cancels the half-written BLOB.
        finish(blob, [](IBlob* b, CheckStatusWrapper* s) { b->close(s); }, sqlText);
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
            // A nonzero null indicator gives a null Value and skips the column's bytes.
            if (*reinterpret_cast<const short*>(outBuf.data() + nullOff)) {
                vals.emplace_back();
                continue;
            }
            // Charset OCTETS yields Bytes, any other charset a string.
            unsigned cs = outMeta->getCharSet(&st, i);
            switch (c.sqlType) {
                case SQL_VARYING: {
                    unsigned short len;
                    // A VARCHAR is a 2-byte length followed by that many bytes.
                    std::memcpy(&len, p, 2);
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
                        // CHAR values are padded with spaces up to the declared length, and the
                        // padding is trimmed: CHAR(5) "AB   " gives "AB", all spaces give "".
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
                    // A scaled integer becomes a Decimal: mantissa 12345 at scale -2 is 123.45.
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
                    // The BLOB is read in the same transaction that produced the row.
                    vals.push_back(readBlob(tra, reinterpret_cast<const ISC_QUAD*>(p), c.subType == 1));
                    break;
                case SQL_BOOLEAN:
                    vals.emplace_back(*p != 0);
                    break;
                default:
                    // Types with no case here come back as null.
                    vals.emplace_back();
                    break;
            }
        }
        return Row(columns, std::move(vals));
    }

    int targetPrecision(ITransaction* tra, unsigned i, const char* rel, const char* field)
    {
        // Looked up at most once per marker: -1 means not yet, 0 means unknown (no limit).
        if (paramPrecision[i] >= 0) return paramPrecision[i];
        int prec = 0;
        // A marker without a target table and column (an expression, a WHERE value) gets 0, so no
        // precision check.
        if (rel && *rel && field && *field) {
            std::string key = std::string(rel) + "." + field;
            // Shared by every statement of the attachment under the key "REL.FIELD", so each
            // column is queried once per attachment.
            auto& cache = att->impl()->precisionCache;
            auto it = cache.find(key);
            if (it != cache.end()) {
                prec = it->second;
            } else {
                static const char* q =
                    "select f.rdb$field_precision from rdb$relation_fields rf "
                    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                    "where rf.rdb$relation_name = ? and rf.rdb$field_name = ?";
                // Made without a transaction, so it is prepared in a short read-only one of its
                // own, then executed within the caller's.
                Statement s(*att, q);
                s.bindIndex(0, std::string(rel)).bindIndex(1, std::string(field));
                // Look-up within the caller's transaction so no second one is needed.
                s.impl_->executeWith(tra);
                if (s.fetch()) prec = int(s.current()[0].asInt());
                s.closeCursor();
                // Stored even when 0, so an unknown column is not queried again.
                cache[key] = prec;
            }
        }
        paramPrecision[i] = prec;
        return prec;
    }

    // The value of an exact numeric parameter, or none when the value is of
    // a kind that goes in its natural type (a date, say).
    std::optional<Decimal> exactValue(const Value& v, unsigned i) const
    {
        if (v.is<std::string>()) {
            // A string that is not a number throws, naming the parameter as ":NAME" or "#n".
            auto parsed = Decimal::tryParse(v.asString());
            if (!parsed)
                throw DbError("Valor numérico inválido para o parâmetro " + paramLabel(i) + ": \"" + v.asString() + "\"",
                              sqlText);
            return parsed;
        }
        if (v.is<bool>()) return Decimal(v.asBool() ? 1 : 0);
        if (v.is<std::int64_t>() || v.is<Decimal>() || v.is<double>()) return v.asDecimal();
        // Dates, times and Bytes return none and take the natural-type path below.
        return std::nullopt;
    }

    // Builds the input message from the bound values: the server's own
    // description where the value is null or a BLOB, otherwise the value's
    // natural type, which the server converts to the target.
    InputMessage buildInput(ITransaction* tra)
    {
        InputMessage in;
        Status st;
        unsigned n = inMeta->getCount(&st);
        if (n == 0) return in;
        // Grown so that bound[i] exists for every parameter the server describes.
        if (bound.size() < n) bound.resize(n);
        // The builder starts from the server's own description; only parameters with a non-null,
        // non-BLOB value are retyped below.
        MetadataBuilderHandle b(inMeta->getBuilder(&st));
        st.check(sqlText);
        std::vector<ISC_QUAD> blobIds(n);
        for (unsigned i = 0; i < n; ++i) {
            const Value& v = bound[i];
            // Clears bit 0, the nullable flag, to leave the bare SQL_* type.
            unsigned t = inMeta->getType(&st, i) & ~1u;
            // A null keeps the server's type and is sent only through its indicator, set to -1
            // below.
            if (v.isNull()) continue;
            if (t == SQL_BLOB) {
                // The BLOB is created and filled before the message exists; whatever the value
                // holds is written as its string form.
                blobIds[i] = writeBlob(tra, v.asString());
                continue;
            }
            if (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) {
                if (auto d = exactValue(v, i)) {
                    int scale = inMeta->getScale(&st, i);
                    // Rescaled to the column's scale: for NUMERIC(15,2), scale is -2 and the value
                    // is brought to 2 decimals.
                    Decimal r = d->rescaled(-scale);
                    // Firebird stores NUMERIC(15,2) in 64 bits and would take
                    // 18 digits without complaint; the declared precision is the limit.
                    if (targets.empty()) targets = markerTargets(parsed.sql);
                    int prec = i < targets.size()
                                   ? targetPrecision(tra, i, targets[i].first.c_str(), targets[i].second.c_str())
                                   : 0;
                    // The column's declared precision is the limit, as the error text gives: "(N
                    // dígitos, S decimais)".
                    if (prec > 0 && r.precision() > prec)
                        throw DbError("Valor " + d->toString() + " excede a precisão do campo " + paramLabel(i) +
                                          " (" + std::to_string(prec) + " dígitos, " + std::to_string(-scale) +
                                          " decimais).",
                                      sqlText);
                    // Sent as INT64 with the column's scale, whatever the column's storage; the
                    // server converts it to SMALLINT or INTEGER.
                    b->setType(&st, i, SQL_INT64 | 1);
                    b->setLength(&st, i, 8);
                    b->setScale(&st, i, scale);
                    // The bound value itself is replaced, so the encoding loop below reads the
                    // rescaled Decimal.
                    bound[i] = r;  // keep the rounded value for encoding below
                    continue;
                }
            }
            if (v.is<std::string>() || v.is<Bytes>()) {
                std::string s = v.asString();
                b->setType(&st, i, SQL_VARYING | 1);
                // At least 1 so an empty string still declares a valid VARCHAR; its real length,
                // 0, goes in the 2-byte prefix.
                b->setLength(&st, i, unsigned(std::max<std::size_t>(s.size(), 1)));
                // Bytes go as OCTETS so the server does not treat them as UTF8 text.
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
                // A bool into a non-BOOLEAN column is sent as one character, encoded as "S" or "N"
                // below.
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
        // The builder calls above are checked here together, before the metadata is taken.
        st.check(sqlText);
        in.meta.reset(b->getMetadata(&st));
        st.check(sqlText);
        // Zeroed, so bytes the encoding does not write are zero.
        in.buf.assign(in.meta->getMessageLength(&st), 0);
        for (unsigned i = 0; i < n; ++i) {
            unsigned char* p = in.buf.data() + in.meta->getOffset(&st, i);
            short* nullp = reinterpret_cast<short*>(in.buf.data() + in.meta->getNullOffset(&st, i));
            const Value& v = bound[i];
            if (v.isNull()) {
                *nullp = -1;
                continue;
            }
            *nullp = 0;
            unsigned t = in.meta->getType(&st, i) & ~1u;
            switch (t) {
                case SQL_BLOB:
                    std::memcpy(p, &blobIds[i], sizeof(ISC_QUAD));
                    break;
                case SQL_INT64: {
                    Decimal d = v.asDecimal();
                    // The mantissa must fit the 64-bit slot; a larger one is refused, naming the
                    // parameter.
                    if (d.mantissa() > INT64_MAX || d.mantissa() < INT64_MIN)
                        throw DbError("Valor " + d.toString() + " fora do intervalo numérico do parâmetro " +
                                          paramLabel(i) + ".",
                                      sqlText);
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
                    std::string s = v.is<bool>() ? (v.asBool() ? "S" : "N") : v.asString();
                    // The 2-byte length prefix of the VARCHAR.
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
                    // A type with no encoding here, such as a null-typed slot that got a value,
                    // throws.
                    throw DbError("Tipo de parâmetro não suportado em " + paramLabel(i) + ".", sqlText);
            }
        }
        return in;
    }

    std::string paramLabel(unsigned i) const
    {
        // Named markers show as ":NAME", plain ones as their 1-based position: the third marker is
        // "#3".
        if (i < parsed.markers.size() && !parsed.markers[i].empty()) return ":" + parsed.markers[i];
        return "#" + std::to_string(i + 1);
    }

    void executeWith(ITransaction* tra)
    {
        // Any earlier cursor closes and the previous row and count are cleared before the new run.
        closeCursorQuiet();
        hasCurrent = false;
        affected = 0;
        InputMessage in = buildInput(tra);
        unsigned char* inData = in.meta ? in.buf.data() : nullptr;
        Status st;
        // Selects open a cursor read by fetch. Other statements run at once, and an output row
        // (RETURNING, EXECUTE PROCEDURE) is decoded into current.
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            rs.reset(stmt->openCursor(&st, tra, in.meta.get(), inData, outMeta.get(), 0));
            st.check(sqlText);
            rsTra = tra;
        } else {
            stmt->execute(&st, tra, in.meta.get(), inData, outMeta.get(), outBuf.empty() ? nullptr : outBuf.data());
            st.check(sqlText);
            if (!columns->empty()) {
                current = decodeRow(tra);
                hasCurrent = true;
            }
            affected = std::int64_t(stmt->getAffectedRecords(&st));
            // A failure to read the count is not an error here; the count becomes 0.
            if (st.failed()) affected = 0;
        }
    }
};

struct CacheComandos::Reserva {
    // Turns false in encerrar. A CacheComandos made afterwards then creates a new Reserva, and
    // statements holding the old one no longer go back.
    bool ativa = true;
    // Live CacheComandos sharing this Reserva; the last one to end frees everything.
    int usuarios = 0;
    std::size_t total = 0;
    // A multimap, so statements with the same text alive at once can each be kept and each taken
    // separately.
    std::unordered_multimap<std::string, std::unique_ptr<Statement::Impl>> itens;

    std::unique_ptr<Statement::Impl> tomar(std::string_view sql)
    {
        // Takes one kept statement with exactly this text. Bindings, row and count are reset; the
        // marker count, precisions and targets stay, since they depend only on the text.
        auto it = itens.find(std::string(sql));
        if (it == itens.end()) return nullptr;
        auto impl = std::move(it->second);
        itens.erase(it);
        --total;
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
        // Past 256 statements in all, or 4 with this text, the Impl is not kept: it is destroyed
        // here and its statement freed.
        if (total >= kTotal || itens.count(impl->sqlText) >= kPorTexto) return;
        std::string chave = impl->sqlText;
        itens.emplace(std::move(chave), std::move(impl));
        ++total;
    }
    void encerrar() noexcept
    {
        ativa = false;
        // Clearing destroys each kept Impl, whose handles close cursors and free statements.
        itens.clear();
        total = 0;
    }
};

void fb::endKeptStatements(CacheComandos::Reserva& r) noexcept { r.encerrar(); }

CacheComandos::CacheComandos(Attachment& att)
{
    auto& r = att.impl()->reserva;
    // Nested caches share the active Reserva; only when none is active is a new one made.
    if (!r || !r->ativa) r = std::make_shared<Reserva>();
    ++r->usuarios;
    reserva_ = r;
}

// The last cache of the attachment frees the prepared statements while the
// attachment is alive.
CacheComandos::~CacheComandos()
{
    // Only the last cache of the Reserva ends it.
    if (--reserva_->usuarios > 0) return;
    reserva_->encerrar();
}

Statement::Statement(Attachment& att, std::string_view sql, Transaction* tr)
{
    if (!att.isOpen()) throw DbError("Conexão não está aberta.", std::string(sql));
    // The observer sees the text before the cache lookup, so reused statements are reported too.
    if (att.impl()->observador) att.impl()->observador(std::string(sql));
    if (auto& r = att.impl()->reserva; r && r->ativa) {
        if (impl_ = r->tomar(sql); impl_) {
            // The cached Impl gets the Attachment object of this call.
            impl_->att = &att;
            return;
        }
    }
    impl_ = std::make_unique<Impl>();
    if (att.impl()->reserva && att.impl()->reserva->ativa) impl_->reserva = att.impl()->reserva;
    impl_->att = &att;
    impl_->sqlText = std::string(sql);
    impl_->parsed = parseNamedParameters(sql);
    // Distinct names in order of first use: ":A, :B, :A" gives A, B.
    for (const auto& m : impl_->parsed.markers)
        if (!m.empty() && std::find(impl_->names.begin(), impl_->names.end(), m) == impl_->names.end())
            impl_->names.push_back(m);

    std::optional<Transaction> own;
    // The own read-only transaction is committed at the end. If preparing throws, its destructor
    // rolls it back.
    if (!tr) own.emplace(att, Transaction::Mode::ReadOnly);
    ITransaction* tra = traOf(tr ? *tr : *own);
    Status st;
    impl_->stmt.reset(
        attOf(att)->prepare(&st, tra, 0, impl_->parsed.sql.c_str(), kDialect, IStatement::PREPARE_PREFETCH_METADATA));
    st.check(impl_->sqlText);
    impl_->type = impl_->stmt->getType(&st);
    impl_->inMeta.reset(impl_->stmt->getInputMetadata(&st));
    st.check(impl_->sqlText);
    impl_->outMeta.reset(impl_->stmt->getOutputMetadata(&st));
    st.check(impl_->sqlText);
    unsigned nIn = impl_->inMeta->getCount(&st);
    impl_->bound.assign(nIn, Value());
    impl_->paramPrecision.assign(nIn, -1);
    // When counts differ, markers are padded or cut to the server's count; padded ones are "",
    // bindable only by index.
    if (impl_->parsed.markers.size() != nIn) {
        // Markers the parser did not see (should not happen); bind by index only.
        impl_->parsed.markers.resize(nIn);
    }
    IMessageMetadata* out = impl_->outMeta.get();
    unsigned nOut = out->getCount(&st);
    for (unsigned i = 0; i < nOut; ++i) {
        Column c;
        c.name = out->getAlias(&st, i);
        c.relation = out->getRelation(&st, i);
        c.field = out->getField(&st, i);
        // The nullable bit is cleared, as for input parameters.
        c.sqlType = out->getType(&st, i) & ~1u;
        c.subType = out->getSubType(&st, i);
        c.length = out->getLength(&st, i);
        c.scale = out->getScale(&st, i);
        c.charSet = out->getCharSet(&st, i);
        c.nullable = out->isNullable(&st, i);
        impl_->columns->push_back(std::move(c));
    }
    st.check(impl_->sqlText);
    // Only statements with output columns get a buffer; the others pass null to execute.
    if (nOut) impl_->outBuf.assign(out->getMessageLength(&st), 0);
    if (own) own->commit();
}

Statement::~Statement()
{
    // With an active Reserva the Impl goes back to the cache. Otherwise the unique_ptr destroys
    // it, closing the cursor before freeing the statement.
    if (impl_ && impl_->reserva && impl_->reserva->ativa) {
        auto reserva = impl_->reserva;
        try {
            reserva->devolver(std::move(impl_));
        } catch (...) {
            // Not kept: the Impl handed over is gone, and its statement freed.
        }
    }
}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;

Statement& Statement::bind(std::string_view name, const Value& value)
{
    // The colon is optional and case does not matter: bind("preco") and bind(":PRECO") set the
    // same markers.
    std::string key = upper(name.size() && name[0] == ':' ? name.substr(1) : name);
    bool found = false;
    // Every occurrence of the name is set, not just the first.
    for (std::size_t i = 0; i < impl_->parsed.markers.size(); ++i)
        if (impl_->parsed.markers[i] == key) {
            impl_->bound[i] = value;
            found = true;
        }
    if (!found) throw DbError("Parâmetro não encontrado: " + std::string(name), impl_->sqlText);
    return *this;
}

Statement& Statement::bindIndex(std::size_t index, const Value& value)
{
    if (index >= impl_->bound.size())
        throw DbError("Parâmetro fora do intervalo: " + std::to_string(index + 1), impl_->sqlText);
    impl_->bound[index] = value;
    return *this;
}

// The values go null; the number of markers stays.
void Statement::clearBindings() { std::fill(impl_->bound.begin(), impl_->bound.end(), Value()); }

const std::vector<std::string>& Statement::parameterNames() const { return impl_->names; }

void Statement::execute(Transaction& tr)
{
    if (!tr.active()) throw DbError("Transação não está ativa.", impl_->sqlText);
    // A transaction made on another Attachment object is refused before anything is sent.
    if (&tr.attachment() != impl_->att)
        throw DbError("A transação pertence a outra conexão.", impl_->sqlText);
    impl_->executeWith(traOf(tr));
}

bool Statement::fetch()
{
    if (!impl_->rs) return false;
    Status st;
    int r = impl_->rs->fetchNext(&st, impl_->outBuf.data());
    st.check(impl_->sqlText);
    // At the end of the rows the cursor closes, so later calls return false at once.
    if (r != IStatus::RESULT_OK) {
        impl_->closeCursorQuiet();
        impl_->hasCurrent = false;
        return false;
    }
    // BLOB columns are read in the transaction the cursor was opened in.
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
        // The cursor closes after the first row, so the rows after it are never fetched.
        closeCursor();
        return r;
    }
    // For non-select statements, only an output row from RETURNING or EXECUTE PROCEDURE gives a
    // result.
    if (impl_->hasCurrent) return impl_->current;
    return std::nullopt;
}

const std::vector<Column>& Statement::columns() const { return *impl_->columns; }

bool Statement::isSelect() const
{
    return impl_->type == isc_info_sql_stmt_select || impl_->type == isc_info_sql_stmt_select_for_upd;
}

std::int64_t Statement::rowsAffected() const { return impl_->affected; }

const std::string& Statement::sql() const { return impl_->sqlText; }

std::string Statement::plano(bool detalhado) const
{
    Status st;
    const char* p = impl_->stmt->getPlan(&st, detalhado);
    st.check(impl_->sqlText);
    // A null plan from the engine becomes an empty string.
    return p ? std::string(p) : std::string();
}

}  // namespace nmp::db
