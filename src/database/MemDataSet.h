#pragma once
// An editable, in-memory table of rows with a change log: the screens load a
// query into it, let the operator edit it in a grid, audit the pending
// changes and write them back to one table in a transaction of their own.
//
// Lifetime rules: a MemDataSet is a plain value (copy and move freely); it
// holds no database handle, so it may outlive the attachment it was loaded
// from. Row indices are positions among the visible rows and change when
// rows are deleted or sorted; the change log follows the rows themselves.
// Not thread-safe: one thread at a time, like an attachment.

#include "database/Firebird.h"
#include "platform/Values.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nmp::db {

enum class FieldType { Integer, Decimal, Double, String, Memo, Blob, Date, Time, Timestamp, Boolean };

struct FieldDef {
    std::string name;                 // case-insensitive within a dataset
    FieldType type = FieldType::String;
    int size = 0;                     // characters of a String field (bytes of OCTETS text); 0 = unbounded
    int precision = 0;                // Decimal: total digits; 0 leaves values at their own scale
    int scale = 0;                    // Decimal: digits after the point
    /// Values a screen keeps per row (an outcome text, a mark): never read
    /// from nor written to the database, and editing them is not a change.
    bool inMemory = false;
    /// Where a loaded column comes from. An empty table means the table the
    /// dataset is written to; an empty field means the field's own name. A
    /// field from another table of a join is never written.
    std::string originTable;
    std::string originField;
    /// Expressions and other computed columns: shown, never written.
    bool readOnly = false;
};

enum class ChangeKind { Inserted, Modified, Deleted };

struct DeltaEntry {
    ChangeKind kind = ChangeKind::Modified;
    /// Every field's value before the row was first changed; empty for an
    /// inserted row, which had none.
    std::vector<Value> oldValues;
    /// Every field's current value; empty for a deleted row.
    std::vector<Value> newValues;
    /// Modified rows: indices of the database fields (not inMemory) whose
    /// value differs from the old one, in field order.
    std::vector<int> changedFields;
    /// Current visible row, -1 for a deleted row.
    int row = -1;
};

class MemDataSet {
public:
    MemDataSet() = default;

    // --- Structure -------------------------------------------------------
    /// Adds a field; existing rows get a null value in it. Throws DbError
    /// for an empty or duplicate name. Returns the field's index.
    int addField(FieldDef def);
    int addField(std::string name, FieldType type, int size = 0, int precision = 0, int scale = 0,
                 bool inMemory = false);
    const std::vector<FieldDef>& fields() const { return fields_; }
    int fieldCount() const { return static_cast<int>(fields_.size()); }
    /// -1 when there is no such field.
    int fieldIndex(std::string_view name) const;
    /// Replaces the database fields with one per column (in-memory fields
    /// are kept, after them) and drops every row and change.
    void defineFromColumns(const std::vector<Column>& columns);
    /// Maps one Firebird column to a field definition (throws DbError for
    /// a type this program never reads).
    static FieldDef fieldFromColumn(const Column& column);

    // --- Loading ---------------------------------------------------------
    /// Executes 'st' in 'tr' and takes its whole result as the new data.
    void load(Statement& st, Transaction& tr);
    /// Takes already fetched rows as the new data, replacing rows and change
    /// log. Fields come from the columns unless the caller defined the
    /// database fields, in which case columns are matched by name (a
    /// missing one throws DbError, extra columns are ignored). In-memory
    /// fields are kept and start null.
    void loadRows(const std::vector<Column>& columns, const std::vector<Row>& rows);
    /// Drops every row and the change log; the fields stay.
    void clear();

    // --- Rows ------------------------------------------------------------
    int rowCount() const { return static_cast<int>(visible_.size()); }
    const Value& value(int row, int field) const;
    const Value& value(int row, std::string_view field) const;
    /// Stores 'v' converted to the field's type (DbError when it does not
    /// convert). Setting a value equal to the current one changes nothing.
    void setValue(int row, int field, const Value& v);
    void setValue(int row, std::string_view field, const Value& v);
    /// Appends a row of nulls; returns its index. The cursor does not move.
    int appendRow();
    /// Values in field order; missing trailing values are null.
    int appendRow(const std::vector<Value>& values);
    int appendRow(std::initializer_list<Value> values);
    /// Values by field name; fields not named are null.
    int appendRow(const std::map<std::string, Value>& values);
    /// A loaded row leaves the visible rows but stays in the change log
    /// until merged; a row appended since the last merge simply goes.
    void deleteRow(int row);

    // --- Cursor, for code that walks rows the legacy way ------------------
    void first();
    void next();
    bool eof() const { return cursor_ >= visible_.size(); }
    /// 1-based number of the current row, 0 when there is none.
    int recNo() const { return eof() ? 0 : static_cast<int>(cursor_) + 1; }
    /// 0-based index of the current row (rowCount() at the end).
    int currentRow() const { return static_cast<int>(cursor_); }
    const Value& fieldByName(std::string_view name) const;
    void setFieldByName(std::string_view name, const Value& v);
    /// Moves to the first row whose field equals 'v' (after conversion to
    /// the field's type). The cursor stays put when none does.
    bool locate(std::string_view field, const Value& v);

    // --- Change log ------------------------------------------------------
    bool hasChanges() const { return !changes_.empty(); }
    int changeCount() const { return static_cast<int>(changes_.size()); }
    /// Changed rows in the order they were first changed.
    std::vector<DeltaEntry> delta() const;
    /// Accepts every change: deleted rows are forgotten, the log empties.
    void mergeChangeLog();
    /// Reverts every change: appended rows go, deleted rows come back where
    /// they were, modified rows get their old values.
    void cancelUpdates();
    /// Writes the change log to 'table' within 'tr' with bound parameters:
    /// INSERT of the non-null database fields, UPDATE of the changed fields
    /// and DELETE, both located by the key fields' old values. An UPDATE or
    /// DELETE that finds no row throws DbError. The log is kept: the caller
    /// merges it once the transaction commits. Table and field names must
    /// be program constants.
    void applyUpdates(Transaction& tr, std::string_view table, const std::vector<std::string>& keyFields) const;

    // --- Sorting ---------------------------------------------------------
    /// Reorders the visible rows once (rows appended later go to the end):
    /// stable, nulls first in either direction, text in a case- and
    /// accent-insensitive order.
    /// The cursor stays on its row. 'true' sorts that field descending.
    void sortBy(const std::vector<std::pair<std::string, bool>>& keys);

private:
    struct RowRec {
        std::uint64_t id = 0;
        std::vector<Value> values;
        bool deleted = false;
    };
    struct Change {
        ChangeKind kind = ChangeKind::Modified;
        std::vector<Value> original;
        std::uint64_t order = 0;
    };

    int requireField(std::string_view name) const;
    RowRec& rowAt(int row);
    const RowRec& rowAt(int row) const;
    Value convert(int field, const Value& v) const;
    bool sameAsOriginal(const RowRec& r, const Change& c) const;
    void rebuildVisible();
    int appendConverted(std::vector<Value> values);
    // Loading: which column feeds each field (defining the fields when the
    // query does), one row as stored, and the loaded rows in place of the old.
    std::vector<int> sourceOf(const std::vector<Column>& columns);
    RowRec loadedRow(const std::vector<int>& source, const std::vector<Value>& vals);
    void install(std::vector<RowRec> loaded);

    std::vector<FieldDef> fields_;
    bool fieldsFromColumns_ = false;  // database fields came from a query, not from the caller
    std::vector<RowRec> rows_;        // every row, deleted ones included while logged
    std::vector<std::size_t> visible_;  // indices into rows_ of the rows not deleted
    std::unordered_map<std::uint64_t, Change> changes_;  // by row id
    std::uint64_t nextId_ = 1;
    std::uint64_t nextOrder_ = 1;
    std::size_t cursor_ = 0;
};

}  // namespace nmp::db
