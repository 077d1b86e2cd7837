/*
 * Holds a query result as rows of typed values and logs every edit so the edits can be written
 * back to one table. Rows enter through load or loadRows, which map each field to a result column
 * and convert each value to its field's type. setValue, appendRow and deleteRow record a Change
 * per row id, and the first change keeps a copy of the row's values. delta orders those changes,
 * applyUpdates turns them into SQL, and mergeChangeLog or cancelUpdates then empties the log. Row
 * indices go through visible_, which must be rebuilt whenever rows_ loses rows, gains deleted rows
 * or is reordered.
 */
#include "database/MemDataSet.h"

#include <algorithm>
#include <compare>
#include <stdexcept>
#include <type_traits>

namespace nmp::db {

namespace {

// Firebird's SQL_* codes (ibase.h), kept here so that only the layer's
// implementation includes Firebird's headers.
constexpr unsigned kSqlVarying = 448;
constexpr unsigned kSqlText = 452;
constexpr unsigned kSqlDouble = 480;
constexpr unsigned kSqlFloat = 482;
constexpr unsigned kSqlLong = 496;
constexpr unsigned kSqlShort = 500;
constexpr unsigned kSqlTimestamp = 510;
constexpr unsigned kSqlBlob = 520;
constexpr unsigned kSqlTypeTime = 560;
constexpr unsigned kSqlTypeDate = 570;
constexpr unsigned kSqlInt64 = 580;
constexpr unsigned kSqlBoolean = 32764;
constexpr unsigned kCharsetOctets = 1;

// ASCII-only upper case: bytes outside 'a'..'z', UTF-8 bytes included, stay as they are.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Field names compare case-insensitively in ASCII only, so "Código" and "CÓDIGO" stay different
// names.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// Drops trailing spaces so that an origin name compares equal to the same name typed without
// padding.
std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Names that are not plain identifiers (lower case from a caller, spaces)
// would change meaning or break unquoted.
std::string sqlName(std::string_view name) {
    // A plain name starts with 'A'..'Z' and has only upper-case letters, digits, '_' and '$'; any
    // other name, the empty one included, gets quoted.
    bool plain = !name.empty() && ((name[0] >= 'A' && name[0] <= 'Z'));
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$')) plain = false;
    if (plain) return std::string(name);
    // Quoted form doubles each embedded quote: Valor becomes "Valor" and a"b becomes "a""b".
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

// Decodes one UTF-8 sequence; a malformed byte stands for itself so that
// any byte string still has a total order.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
    // Precondition: i < s.size(); on return i points just past the bytes consumed.
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the number of continuation bytes: 0xC0.. one, 0xE0.. two, 0xF0.. three.
    const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A lone continuation byte, an ASCII byte or a sequence cut short by the end of the string
    // each count as one code point with the byte's own value.
    if (extra == 0 || i + extra >= s.size()) {
        ++i;
        return b;
    }
    // The mask keeps the payload bits of the lead byte; for "é" (0xC3 0xA9) that is 0x03, then
    // (0x03 << 6) | 0x29 gives 0xE9.
    char32_t cp = b & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// Portuguese text sorts as people read it: "Ávila" beside "Avenida", not
// after "Zé". Letters of Latin-1 fold to their base letter, case folds.
char32_t foldLetter(char32_t c) {
    // One entry per code point from 0xC0 to 0xFF, indexed by c - 0xC0; a '\0' entry leaves that
    // code point unfolded.
    static constexpr char kLatin1[] =
        "aaaaaaaceeeeiiii"
        "dnooooo\0ouuuuy\0s"
        "aaaaaaaceeeeiiii"
        "dnooooo\0ouuuuy\0y";
    // ASCII capitals fold to lower case, so case never decides an order on its own.
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c >= 0xC0 && c <= 0xFF && kLatin1[c - 0xC0] != '\0') return char32_t(kLatin1[c - 0xC0]);
    return c;
}

// Compares code point by code point after folding, so a multi-byte letter weighs as one character.
int compareText(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char32_t ca = foldLetter(nextCodePoint(a, i));
        char32_t cb = foldLetter(nextCodePoint(b, j));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one string is a prefix of the other once folded, the shorter sorts first.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    // Equal when folded: a fixed order still, so that sorting is repeatable.
    int raw = a.compare(b);
    return raw < 0 ? -1 : raw > 0 ? 1 : 0;
}

// Turns a three-way comparison result into -1, 0 or 1, the same scale compareText and the double
// case use.
template <class Ordering>
int sign(Ordering o) {
    return o < 0 ? -1 : o > 0 ? 1 : 0;
}

// Total order for sorting: nulls before everything, then values of different kinds by their
// position in the variant, then by value within a kind.
int compareValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    const auto& va = a.variant();
    const auto& vb = b.variant();
    // Values of different alternatives are never compared by content, so std::get<T>(vb) below
    // always finds a T.
    if (va.index() != vb.index()) return va.index() < vb.index() ? -1 : 1;
    return std::visit(
        [&](const auto& x) -> int {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(vb);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return compareText(x, y);
            } else if constexpr (std::is_same_v<T, double>) {
                return x < y ? -1 : y < x ? 1 : 0;
            } else {
                return sign(x <=> y);
            }
        },
        va);
}

}  // namespace

// --- Structure -----------------------------------------------------------

int MemDataSet::addField(FieldDef def) {
    // Both checks run before anything changes, so a throw leaves the fields and rows as they were.
    if (def.name.empty()) throw DbError("Nome de campo vazio");
    if (fieldIndex(def.name) >= 0) throw DbError("Campo duplicado: " + def.name);
    // Once the caller adds a database field, the set counts as caller-defined, and a later load
    // matches columns by name instead of redefining.
    if (!def.inMemory) fieldsFromColumns_ = false;
    fields_.push_back(std::move(def));
    // Exactly one more: a growing vector would double every row of a loaded
    // set (an import adds its outcome column to thousands of them).
    for (auto& r : rows_) {
        r.values.reserve(r.values.size() + 1);
        r.values.emplace_back();
    }
    // Inserted rows carry an empty original, which must stay empty; every other original grows so
    // that index f stays valid in sameAsOriginal and delta.
    for (auto& [id, c] : changes_)
        if (!c.original.empty()) c.original.emplace_back();
    return fieldCount() - 1;
}

int MemDataSet::addField(std::string name, FieldType type, int size, int precision, int scale, bool inMemory) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    def.precision = precision;
    def.scale = scale;
    def.inMemory = inMemory;
    return addField(std::move(def));
}

// Linear search with the case-insensitive comparison; it returns the first match, and addField
// keeps names unique.
int MemDataSet::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (iequals(fields_[i].name, name)) return static_cast<int>(i);
    return -1;
}

int MemDataSet::requireField(std::string_view name) const {
    int f = fieldIndex(name);
    if (f < 0) throw DbError("Campo não encontrado: " + std::string(name));
    return f;
}

// A column with no source relation, such as an expression, becomes read-only and applyUpdates
// never writes it.
FieldDef MemDataSet::fieldFromColumn(const Column& c) {
    FieldDef f;
    f.name = c.name;
    f.originTable = trimRight(c.relation);
    f.originField = trimRight(c.field);
    f.readOnly = f.originTable.empty();
    // Columns described by hand may still carry the null flag in the type.
    Column plain = c;
    // The low bit of a Firebird type code marks a nullable column; clearing it lets 449 and 448
    // both reach the VARCHAR case.
    plain.sqlType &= ~1u;
    const unsigned type = plain.sqlType;
    switch (type) {
        case kSqlVarying:
        case kSqlText:
            // OCTETS text is binary (identifiers, hashes) and arrives as bytes.
            f.type = c.charSet == kCharsetOctets ? FieldType::Blob : FieldType::String;
            f.size = static_cast<int>(plain.charLength());
            break;
        case kSqlDouble:
        case kSqlFloat:
            f.type = FieldType::Double;
            break;
        case kSqlShort:
        case kSqlLong:
        case kSqlInt64:
            // A negative scale marks a scaled integer: NUMERIC(15,2) stored as INT64 with scale -2
            // becomes Decimal with precision 18 and scale 2.
            if (c.scale < 0) {
                f.type = FieldType::Decimal;
                f.precision = type == kSqlShort ? 4 : type == kSqlLong ? 9 : 18;
                f.scale = -c.scale;
            } else {
                f.type = FieldType::Integer;
            }
            break;
        case kSqlTimestamp:
            f.type = FieldType::Timestamp;
            break;
        case kSqlTypeTime:
            f.type = FieldType::Time;
            break;
        case kSqlTypeDate:
            f.type = FieldType::Date;
            break;
        case kSqlBlob:
            f.type = c.subType == 1 ? FieldType::Memo : FieldType::Blob;
            break;
        case kSqlBoolean:
            f.type = FieldType::Boolean;
            break;
        default:
            throw DbError("Tipo de coluna não suportado (" + std::to_string(type) + ") na coluna " + c.name);
    }
    return f;
}

// The new fields take column order, with the old in-memory fields after them. sourceOf relies on
// this when it maps field c to column c.
void MemDataSet::defineFromColumns(const std::vector<Column>& columns) {
    std::vector<FieldDef> defined;
    std::vector<FieldDef> kept;
    for (const auto& f : fields_)
        if (f.inMemory) kept.push_back(f);
    auto taken = [&](std::string_view name) {
        auto same = [&](const FieldDef& f) { return iequals(f.name, name); };
        return std::any_of(defined.begin(), defined.end(), same) || std::any_of(kept.begin(), kept.end(), same);
    };
    for (const auto& c : columns) {
        FieldDef f = fieldFromColumn(c);
        // Two expressions may come with the same alias; each needs a name.
        if (f.name.empty() || taken(f.name)) {
            // Renaming: a second CODIGO becomes CODIGO_1, then CODIGO_2 if that is taken, and a
            // column with no name becomes CAMPO_1. kept in-memory names count as taken too.
            std::string base = f.name.empty() ? "CAMPO" : f.name;
            int n = 1;
            while (taken(base + "_" + std::to_string(n))) ++n;
            f.name = base + "_" + std::to_string(n);
        }
        defined.push_back(std::move(f));
    }
    for (auto& f : kept) defined.push_back(std::move(f));
    fields_ = std::move(defined);
    fieldsFromColumns_ = true;
    // The rows were built for the old field list, so they and their changes go; nextId_ keeps
    // counting, so ids stay unique.
    clear();
}

// --- Loading -------------------------------------------------------------

void MemDataSet::load(Statement& st, Transaction& tr) {
    // Statements that are not selects take their whole result through query and then follow the
    // same path as loadRows.
    if (!st.isSelect()) {
        std::vector<Row> rows = st.query(tr);
        loadRows(st.columns(), rows);
        return;
    }
    // Row by row from the cursor: a set of thousands of rows is held once,
    // not once as read and again as loaded.
    st.execute(tr);
    // The columns are read only after execute, and sourceOf may redefine the fields here, so it
    // must come before any row is built.
    const std::vector<int> source = sourceOf(st.columns());
    std::vector<RowRec> loaded;
    while (st.fetch()) loaded.push_back(loadedRow(source, st.current().values()));
    install(std::move(loaded));
}

void MemDataSet::loadRows(const std::vector<Column>& columns, const std::vector<Row>& rows) {
    const std::vector<int> source = sourceOf(columns);
    std::vector<RowRec> loaded;
    loaded.reserve(rows.size());
    for (const Row& row : rows) loaded.push_back(loadedRow(source, row.values()));
    install(std::move(loaded));
}

std::vector<int> MemDataSet::sourceOf(const std::vector<Column>& columns) {
    // Caller-defined means at least one database field added by hand and no redefinition from a
    // query since; in-memory fields alone do not count.
    const bool callerDefined =
        !fieldsFromColumns_ && std::any_of(fields_.begin(), fields_.end(), [](const FieldDef& f) { return !f.inMemory; });

    std::vector<int> source;
    if (callerDefined) {
        // In-memory fields keep -1 and so load as null.
        source.assign(fields_.size(), -1);
        for (std::size_t f = 0; f < fields_.size(); ++f) {
            if (fields_[f].inMemory) continue;
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (iequals(columns[c].name, fields_[f].name)) {
                    source[f] = static_cast<int>(c);
                    break;
                }
            if (source[f] < 0)
                throw DbError("Campo " + fields_[f].name + " não encontrado no resultado da consulta");
        }
    } else {
        // In this branch the fields are rebuilt from the columns on every load, so a different
        // query reshapes the set.
        defineFromColumns(columns);
        source.assign(fields_.size(), -1);
        for (std::size_t c = 0; c < columns.size(); ++c) source[c] = static_cast<int>(c);
    }
    return source;
}

// Each loaded row gets a fresh id that is never reused, which is what ties changes_ to a row
// across sorts and deletes.
MemDataSet::RowRec MemDataSet::loadedRow(const std::vector<int>& source, const std::vector<Value>& vals) {
    RowRec r;
    r.id = nextId_++;
    r.values.resize(fields_.size());
    for (std::size_t f = 0; f < fields_.size(); ++f) {
        int c = source[f];
        // A column index past the end of a short row leaves that field null instead of reading out
        // of range.
        if (c >= 0 && static_cast<std::size_t>(c) < vals.size())
            r.values[f] = convert(static_cast<int>(f), vals[static_cast<std::size_t>(c)]);
    }
    return r;
}

// A load replaces the data and the log together, so nothing loaded counts as a change, and the
// cursor returns to the first row.
void MemDataSet::install(std::vector<RowRec> loaded) {
    rows_ = std::move(loaded);
    changes_.clear();
    rebuildVisible();
    cursor_ = 0;
}

void MemDataSet::clear() {
    rows_.clear();
    visible_.clear();
    changes_.clear();
    cursor_ = 0;
}

// --- Rows ----------------------------------------------------------------

MemDataSet::RowRec& MemDataSet::rowAt(int row) {
    // row is a visible position, not an index into rows_; rows marked deleted cannot be reached
    // through it.
    if (row < 0 || static_cast<std::size_t>(row) >= visible_.size())
        throw std::out_of_range("MemDataSet: linha " + std::to_string(row) + " fora do intervalo");
    return rows_[visible_[static_cast<std::size_t>(row)]];
}

const MemDataSet::RowRec& MemDataSet::rowAt(int row) const {
    // Reuses the checked lookup; rowAt does not modify the object, so the cast changes nothing.
    return const_cast<MemDataSet*>(this)->rowAt(row);
}

const Value& MemDataSet::value(int row, int field) const {
    const RowRec& r = rowAt(row);
    if (field < 0 || field >= fieldCount())
        throw std::out_of_range("MemDataSet: campo " + std::to_string(field) + " fora do intervalo");
    return r.values[static_cast<std::size_t>(field)];
}

const Value& MemDataSet::value(int row, std::string_view field) const {
    return value(row, requireField(field));
}

Value MemDataSet::convert(int field, const Value& v) const {
    // Null passes through for every type, and a field of any type may hold it.
    if (v.isNull()) return v;
    const FieldDef& f = fields_[static_cast<std::size_t>(field)];
    try {
        switch (f.type) {
            case FieldType::Integer:
                return v.is<std::int64_t>() ? v : Value(v.asInt());
            case FieldType::Decimal: {
                // Only a field with a declared precision is rescaled: a field of scale 2 turns
                // 1.005 into a value of scale 2, while precision 0 keeps the value's own scale.
                Decimal d = v.is<Decimal>() ? std::get<Decimal>(v.variant()) : v.asDecimal();
                // The column would round to its scale on the way in; rounding
                // here keeps comparisons with what a reload gives honest.
                if (f.precision > 0 && d.scale() != f.scale) d = d.rescaled(f.scale);
                return Value(d);
            }
            case FieldType::Double:
                return v.is<double>() ? v : Value(v.asDouble());
            case FieldType::String:
            case FieldType::Memo:
                return v.is<std::string>() ? v : Value(v.asString());
            case FieldType::Blob:
                if (v.is<Bytes>()) return v;
                if (v.is<std::string>()) {
                    const auto& s = std::get<std::string>(v.variant());
                    return Value(Bytes(s.begin(), s.end()));
                }
                return Value(v.asBytes());
            case FieldType::Date:
                return v.is<Date>() ? v : Value(v.asDate());
            case FieldType::Time:
                if (v.is<Time>()) return v;
                // A time given as text is parsed by putting a fixed date in front and keeping only
                // the time part, so "10:30:00" becomes that time of day.
                if (v.is<std::string>())
                    return Value(Timestamp::parse("2000-01-01 " + std::get<std::string>(v.variant())).time);
                return Value(v.asTimestamp().time);
            case FieldType::Timestamp:
                return v.is<Timestamp>() ? v : Value(v.asTimestamp());
            case FieldType::Boolean:
                return v.is<bool>() ? v : Value(v.asBool());
        }
    } catch (const DbError&) {
        // DbError passes through unchanged; any other failure to convert is rethrown as DbError
        // naming the field.
        throw;
    } catch (const std::exception& e) {
        throw DbError("Valor inválido para o campo " + f.name + ": " + e.what());
    }
    // Reached only when f.type holds a value outside the enumerators.
    return v;
}

// In-memory fields are left out, so marks and outcome texts never keep a row counted as modified.
bool MemDataSet::sameAsOriginal(const RowRec& r, const Change& c) const {
    for (std::size_t f = 0; f < fields_.size(); ++f)
        if (!fields_[f].inMemory && !(r.values[f] == c.original[f])) return false;
    return true;
}

void MemDataSet::setValue(int row, int field, const Value& v) {
    RowRec& r = rowAt(row);
    if (field < 0 || field >= fieldCount())
        throw std::out_of_range("MemDataSet: campo " + std::to_string(field) + " fora do intervalo");
    const auto fi = static_cast<std::size_t>(field);
    // Conversion runs before any state changes, so a value that does not convert leaves the row
    // and the log as they were.
    Value nv = convert(field, v);
    if (r.values[fi] == nv) return;
    // In-memory fields change in place and never create or touch a Change.
    if (fields_[fi].inMemory) {
        r.values[fi] = std::move(nv);
        return;
    }
    auto it = changes_.find(r.id);
    if (it == changes_.end()) {
        // The snapshot copies r.values before the new value is stored, so original holds the row
        // as loaded.
        changes_.emplace(r.id, Change{ChangeKind::Modified, r.values, nextOrder_++});
        r.values[fi] = std::move(nv);
        return;
    }
    r.values[fi] = std::move(nv);
    // Typing a value back to what was loaded leaves nothing to save or audit.
    if (it->second.kind == ChangeKind::Modified && sameAsOriginal(r, it->second)) changes_.erase(it);
}

void MemDataSet::setValue(int row, std::string_view field, const Value& v) {
    setValue(row, requireField(field), v);
}

int MemDataSet::appendConverted(std::vector<Value> values) {
    RowRec r;
    r.id = nextId_++;
    r.values = std::move(values);
    // An inserted row has no original values; delta and applyUpdates read only newValues for it.
    changes_.emplace(r.id, Change{ChangeKind::Inserted, {}, nextOrder_++});
    rows_.push_back(std::move(r));
    // The new row is last in rows_ and not deleted, so pushing its index keeps visible_ right
    // without a full rebuild.
    visible_.push_back(rows_.size() - 1);
    return rowCount() - 1;
}

int MemDataSet::appendRow() {
    return appendConverted(std::vector<Value>(fields_.size()));
}

int MemDataSet::appendRow(const std::vector<Value>& values) {
    // Every value is converted into a local vector first, so a failure appends nothing.
    if (values.size() > fields_.size())
        throw DbError("Mais valores (" + std::to_string(values.size()) + ") do que campos (" +
                      std::to_string(fields_.size()) + ")");
    std::vector<Value> converted(fields_.size());
    for (std::size_t f = 0; f < values.size(); ++f) converted[f] = convert(static_cast<int>(f), values[f]);
    return appendConverted(std::move(converted));
}

int MemDataSet::appendRow(std::initializer_list<Value> values) {
    return appendRow(std::vector<Value>(values));
}

int MemDataSet::appendRow(const std::map<std::string, Value>& values) {
    std::vector<Value> converted(fields_.size());
    for (const auto& [name, v] : values) {
        // Names match case-insensitively; an unknown name throws before the row is appended.
        int f = requireField(name);
        converted[static_cast<std::size_t>(f)] = convert(f, v);
    }
    return appendConverted(std::move(converted));
}

void MemDataSet::deleteRow(int row) {
    RowRec& r = rowAt(row);
    // The rows_ index is read before anything is erased, since erasing shifts every later index.
    const std::size_t idx = visible_[static_cast<std::size_t>(row)];
    auto it = changes_.find(r.id);
    // A row appended and then deleted before any merge leaves no trace, because the database never
    // had it.
    if (it != changes_.end() && it->second.kind == ChangeKind::Inserted) {
        changes_.erase(it);
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(idx));
    } else if (it != changes_.end()) {
        // A row already modified keeps its first snapshot, so the DELETE finds it by the key
        // values it had when loaded.
        it->second.kind = ChangeKind::Deleted;
        r.deleted = true;
    } else {
        changes_.emplace(r.id, Change{ChangeKind::Deleted, r.values, nextOrder_++});
        r.deleted = true;
    }
    rebuildVisible();
    // Keeps the cursor on the same row when an earlier row goes; when the cursor was on the
    // deleted row, it lands on the row that followed.
    if (cursor_ > static_cast<std::size_t>(row)) --cursor_;
}

// Must run after any change to rows_ or to a row's deleted flag; every visible index depends on
// it.
void MemDataSet::rebuildVisible() {
    visible_.clear();
    visible_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].deleted) visible_.push_back(i);
}

// --- Cursor ----------------------------------------------------------------

void MemDataSet::first() { cursor_ = 0; }

// Stops at eof, where currentRow() equals rowCount().
void MemDataSet::next() {
    if (!eof()) ++cursor_;
}

const Value& MemDataSet::fieldByName(std::string_view name) const {
    // The name is checked before the position, so a misspelt field throws even when there is no
    // current row.
    int f = requireField(name);
    if (eof()) throw DbError("Nenhum registro atual para ler o campo " + std::string(name));
    return value(static_cast<int>(cursor_), f);
}

void MemDataSet::setFieldByName(std::string_view name, const Value& v) {
    int f = requireField(name);
    if (eof()) throw DbError("Nenhum registro atual para gravar o campo " + std::string(name));
    setValue(static_cast<int>(cursor_), f, v);
}

bool MemDataSet::locate(std::string_view field, const Value& v) {
    const int f = requireField(field);
    // The search value takes the field's type first, so an integer 5 matches a Decimal field
    // holding 5.00 at the same scale.
    const Value wanted = convert(f, v);
    for (std::size_t i = 0; i < visible_.size(); ++i)
        if (rows_[visible_[i]].values[static_cast<std::size_t>(f)] == wanted) {
            cursor_ = i;
            return true;
        }
    return false;
}

// --- Change log ------------------------------------------------------------

std::vector<DeltaEntry> MemDataSet::delta() const {
    // Maps each rows_ index to its visible position; deleted rows keep -1, which DeltaEntry::row
    // reports.
    std::vector<int> visiblePos(rows_.size(), -1);
    for (std::size_t v = 0; v < visible_.size(); ++v) visiblePos[visible_[v]] = static_cast<int>(v);

    std::vector<std::pair<std::uint64_t, std::size_t>> ordered;  // (order, index in rows_)
    ordered.reserve(changes_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        auto it = changes_.find(rows_[i].id);
        if (it != changes_.end()) ordered.emplace_back(it->second.order, i);
    }
    // Order numbers are unique, so the sort follows the moment of first change and never rows_
    // order, which sortBy may shuffle.
    std::sort(ordered.begin(), ordered.end());

    std::vector<DeltaEntry> out;
    out.reserve(ordered.size());
    for (const auto& [order, i] : ordered) {
        const RowRec& r = rows_[i];
        const Change& c = changes_.at(r.id);
        DeltaEntry e;
        e.kind = c.kind;
        e.oldValues = c.original;
        if (c.kind != ChangeKind::Deleted) e.newValues = r.values;
        if (c.kind == ChangeKind::Modified)
            for (std::size_t f = 0; f < fields_.size(); ++f)
                if (!fields_[f].inMemory && !(r.values[f] == c.original[f])) e.changedFields.push_back(static_cast<int>(f));
        e.row = visiblePos[i];
        out.push_back(std::move(e));
    }
    return out;
}

void MemDataSet::mergeChangeLog() {
    // Deleted rows go for good, but modified and inserted rows stay with their current values as
    // the new baseline.
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [](const RowRec& r) { return r.deleted; }), rows_.end());
    changes_.clear();
    rebuildVisible();
}

void MemDataSet::cancelUpdates() {
    // Ids start at 1, so 0 safely means no current row.
    const std::uint64_t currentId = eof() ? 0 : rows_[visible_[cursor_]].id;
    std::vector<RowRec> kept;
    kept.reserve(rows_.size());
    for (auto& r : rows_) {
        auto it = changes_.find(r.id);
        if (it != changes_.end()) {
            // Inserted rows are dropped; any other logged row gets its snapshot back and becomes
            // visible again, in its current place in rows_.
            if (it->second.kind == ChangeKind::Inserted) continue;
            r.values = std::move(it->second.original);
            r.deleted = false;
        }
        kept.push_back(std::move(r));
    }
    rows_ = std::move(kept);
    changes_.clear();
    rebuildVisible();
    // If the current row was an inserted one and has gone, the cursor keeps its position, clamped
    // to the new row count.
    cursor_ = std::min(cursor_, visible_.size());
    for (std::size_t v = 0; v < visible_.size(); ++v)
        if (rows_[visible_[v]].id == currentId) cursor_ = v;
}

// Runs nothing when the log is empty; statements run in delta order, so a row deleted and then
// re-appended is deleted first.
void MemDataSet::applyUpdates(Transaction& tr, std::string_view table, const std::vector<std::string>& keyFields) const {
    const std::string tableName(table);
    // A field is written only when it is a database field, not computed, and either has no origin
    // table or comes from 'table' itself (case-insensitive).
    auto writable = [&](std::size_t f) {
        const FieldDef& d = fields_[f];
        return !d.inMemory && !d.readOnly && (d.originTable.empty() || iequals(d.originTable, table));
    };
    // The origin column name wins over the field name, so an aliased column is still written to
    // its real column.
    auto column = [&](std::size_t f) {
        const FieldDef& d = fields_[f];
        return sqlName(d.originField.empty() ? d.name : d.originField);
    };

    std::vector<std::size_t> keys;
    for (const auto& k : keyFields) {
        const auto f = static_cast<std::size_t>(requireField(k));
        // A key of another table or a computed key could not locate the row, so it is refused
        // before any SQL runs.
        if (!writable(f)) throw DbError("Campo chave " + k + " não pertence à tabela " + tableName);
        keys.push_back(f);
    }

    // Rows changed alike share one prepared statement.
    std::map<std::string, Statement> prepared;
    // Statements are cached by SQL text: two rows changing the same set of columns reuse one
    // prepared statement and only rebind.
    auto run = [&](const std::string& sql, const std::vector<const Value*>& params) -> std::int64_t {
        auto it = prepared.find(sql);
        if (it == prepared.end()) it = prepared.emplace(sql, Statement(tr.attachment(), sql, &tr)).first;
        Statement& st = it->second;
        for (std::size_t i = 0; i < params.size(); ++i) st.bindIndex(i, *params[i]);
        st.execute(tr);
        return st.rowsAffected();
    };
    // Keys use the values from before the first change, so a row whose key was edited is still
    // found.
    auto whereKey = [&](const std::vector<Value>& old, std::string& sql, std::vector<const Value*>& params) {
        if (keys.empty()) throw DbError("Nenhum campo chave informado para a tabela " + tableName);
        sql += " WHERE ";
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k > 0) sql += " AND ";
            const Value& v = old[keys[k]];
            // A null key becomes IS NULL, since "= ?" bound to null never matches a row.
            if (v.isNull()) {
                sql += column(keys[k]) + " IS NULL";
            } else {
                sql += column(keys[k]) + " = ?";
                params.push_back(&v);
            }
        }
    };
    const std::string notFound = "Registro não encontrado para atualização na tabela " + tableName;

    // entries outlives every run call, so the Value pointers collected in params stay valid while
    // they are bound.
    const std::vector<DeltaEntry> entries = delta();
    for (const DeltaEntry& e : entries) {
        std::string sql;
        std::vector<const Value*> params;
        switch (e.kind) {
            case ChangeKind::Inserted: {
                std::string names, markers;
                for (std::size_t f = 0; f < fields_.size(); ++f) {
                    // Null fields are left out so that column defaults and
                    // triggers fill them as they would for the ERP.
                    if (!writable(f) || e.newValues[f].isNull()) continue;
                    if (!params.empty()) {
                        names += ", ";
                        markers += ", ";
                    }
                    names += column(f);
                    markers += "?";
                    params.push_back(&e.newValues[f]);
                }
                // With every field null or unwritable, DEFAULT VALUES still inserts a row and
                // leaves every column to the database.
                sql = params.empty() ? "INSERT INTO " + sqlName(table) + " DEFAULT VALUES"
                                     : "INSERT INTO " + sqlName(table) + " (" + names + ") VALUES (" + markers + ")";
                run(sql, params);
                break;
            }
            case ChangeKind::Modified: {
                std::string sets;
                for (int f : e.changedFields) {
                    const auto fi = static_cast<std::size_t>(f);
                    if (!writable(fi)) continue;
                    if (!params.empty()) sets += ", ";
                    sets += column(fi) + " = ?";
                    params.push_back(&e.newValues[fi]);
                }
                if (params.empty()) break;  // only columns of other tables changed
                sql = "UPDATE " + sqlName(table) + " SET " + sets;
                whereKey(e.oldValues, sql, params);
                // Zero rows affected means the key no longer matches a row; the SQL text goes with
                // the error.
                if (run(sql, params) == 0) throw DbError(notFound, sql);
                break;
            }
            case ChangeKind::Deleted: {
                sql = "DELETE FROM " + sqlName(table);
                whereKey(e.oldValues, sql, params);
                if (run(sql, params) == 0) throw DbError(notFound, sql);
                break;
            }
        }
    }
}

// --- Sorting -----------------------------------------------------------------

void MemDataSet::sortBy(const std::vector<std::pair<std::string, bool>>& keys) {
    // All names are resolved first, so an unknown field throws before any row moves.
    std::vector<std::pair<std::size_t, bool>> resolved;
    for (const auto& [name, descending] : keys)
        resolved.emplace_back(static_cast<std::size_t>(requireField(name)), descending);
    // The id of the current row, read before the reorder, lets the cursor follow that row
    // afterwards.
    const std::uint64_t currentId = eof() ? 0 : rows_[visible_[cursor_]].id;

    // Deleted rows are sorted along with the others so that cancelling
    // brings them back among their neighbours.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const RowRec& a, const RowRec& b) {
        for (const auto& [f, descending] : resolved) {
            const Value& va = a.values[f];
            const Value& vb = b.values[f];
            // Nulls sort first whatever the direction, because this test runs before descending is
            // applied.
            if (va.isNull() != vb.isNull()) return va.isNull();
            int c = compareValues(va, vb);
            if (c != 0) return descending ? c > 0 : c < 0;
        }
        return false;
    });
    rebuildVisible();
    // At eof the cursor is left as it was, which after the sort is still at or past the end.
    if (currentId != 0)
        for (std::size_t v = 0; v < visible_.size(); ++v)
            if (rows_[visible_[v]].id == currentId) cursor_ = v;
}

}  // namespace nmp::db
