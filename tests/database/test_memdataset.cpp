/*
 * These tests cover MemDataSet, an in-memory table of typed fields. Fields come either from
 * addField or from query columns through fieldFromColumn and loadRows or load. Edits made with
 * setValue, appendRow and deleteRow go into a change log. delta() reports that log as one entry
 * per row, in the order the rows were first changed, with their loaded and current values.
 * mergeChangeLog accepts the current state as the new baseline, and cancelUpdates restores the
 * baseline. Sorting and the cursor keep each change tied to its row. Fields marked in-memory hold
 * values but never enter the log. The database tests load a join and use applyUpdates to write the
 * log to one table, keyed by the loaded key values.
 */
#include "database/MemDataSet.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nmp::db {
namespace {

// This is shorthand for exact decimals in the cases.
Decimal dec(const char* text) { return Decimal::parse(text); }

// The shape of a screen's editable list: a key, a text, money, and an
// outcome column that only the screen fills.
MemDataSet products()
{
    MemDataSet ds;
    ds.addField("ID", FieldType::Integer);
    ds.addField("NOME", FieldType::String, 60);
    ds.addField("PRECO", FieldType::Decimal, 0, 15, 2);
    // The final true marks the field as in-memory.
    ds.addField("RESULTADO", FieldType::String, 200, 0, 0, /*inMemory=*/true);
    // Three values for four fields leave RESULTADO null.
    ds.appendRow({1, "Camiseta", dec("10.50")});
    ds.appendRow({2, "Ação São João Ç", dec("20.00")});
    ds.appendRow({3, "Boné", dec("7.25")});
    // Merging turns the three appended rows into the loaded baseline, so each test starts with no
    // changes.
    ds.mergeChangeLog();
    return ds;
}

// This lists the IDs in the dataset's current row order.
std::vector<std::int64_t> ids(const MemDataSet& ds)
{
    std::vector<std::int64_t> out;
    for (int r = 0; r < ds.rowCount(); ++r) out.push_back(ds.value(r, "ID").asInt());
    return out;
}

std::int64_t idOf(const std::vector<Value>& values) { return values.at(0).asInt(); }

// This builds a column as a query would describe it. A non-empty relation gets the origin field
// name + "_PR". An empty relation stands for an expression with no origin field. The defaults
// describe a 4-byte column.
Column column(std::string name, unsigned sqlType, std::string relation = "PRODUTOS", int scale = 0,
              unsigned length = 4, int subType = 0, unsigned charSet = 0)
{
    Column c;
    c.name = name;
    c.relation = std::move(relation);
    c.field = c.relation.empty() ? std::string() : name + "_PR";
    c.sqlType = sqlType;
    c.scale = scale;
    c.length = length;
    c.subType = subType;
    c.charSet = charSet;
    return c;
}

std::vector<Row> rowsOf(const std::vector<Column>& cols, const std::vector<std::vector<Value>>& values)
{
    // All rows share one column list.
    auto shared = std::make_shared<const std::vector<Column>>(cols);
    std::vector<Row> rows;
    for (const auto& v : values) rows.emplace_back(shared, v);
    return rows;
}

// ---------------------------------------------------------------- structure

TEST(MemDataSetStructure, FieldNamesIgnoreCaseAndStayUnique)
{
    MemDataSet ds = products();
    // Lookup ignores case and returns -1 for an unknown name. Adding "nome" clashes with "NOME"
    // and throws.
    EXPECT_EQ(ds.fieldIndex("preco"), 2);
    EXPECT_EQ(ds.fieldIndex("Resultado"), 3);
    EXPECT_EQ(ds.fieldIndex("CUSTO"), -1);
    EXPECT_EQ(ds.value(1, "nome").asString(), "Ação São João Ç");
    EXPECT_THROW(ds.addField("nome", FieldType::String), DbError);
    EXPECT_THROW(ds.value(0, "CUSTO"), DbError);

    // A field added to a filled dataset starts null in every row and is no change.
    int obs = ds.addField("OBS", FieldType::Memo);
    for (int r = 0; r < ds.rowCount(); ++r) EXPECT_TRUE(ds.value(r, obs).isNull());
    EXPECT_FALSE(ds.hasChanges());
}

TEST(MemDataSetStructure, FirebirdColumnsMapToFieldTypes)
{
    struct Case {
        const char* what;
        unsigned sqlType;
        int scale;
        unsigned length;
        int subType;
        unsigned charSet;
        FieldType type;
        int precision, fieldScale, size;
    };
    // An odd type code is the nullable form of the even one (449 vs 448). Strings take their size
    // in characters: 240 bytes at character set 4 give 60, and 4 bytes give 1. A scaled integer
    // becomes a Decimal whose precision follows its storage, 4 for 2 bytes, 9 for 4 and 18 for 8,
    // with the negative scale turned positive.
    const Case cases[] = {
        {"varchar utf8", 448, 0, 240, 0, 4, FieldType::String, 0, 0, 60},
        {"nullable varchar", 449, 0, 240, 0, 4, FieldType::String, 0, 0, 60},
        {"char utf8", 452, 0, 4, 0, 4, FieldType::String, 0, 0, 1},
        {"varchar octets", 448, 0, 16, 0, 1, FieldType::Blob, 0, 0, 16},
        {"double precision", 480, 0, 8, 0, 0, FieldType::Double, 0, 0, 0},
        {"float", 482, 0, 4, 0, 0, FieldType::Double, 0, 0, 0},
        {"smallint", 500, 0, 2, 0, 0, FieldType::Integer, 0, 0, 0},
        {"integer", 496, 0, 4, 0, 0, FieldType::Integer, 0, 0, 0},
        {"bigint", 580, 0, 8, 0, 0, FieldType::Integer, 0, 0, 0},
        {"numeric(4,1)", 500, -1, 2, 0, 0, FieldType::Decimal, 4, 1, 0},
        {"numeric(9,3)", 496, -3, 4, 0, 0, FieldType::Decimal, 9, 3, 0},
        {"numeric(15,2)", 580, -2, 8, 0, 0, FieldType::Decimal, 18, 2, 0},
        {"timestamp", 510, 0, 8, 0, 0, FieldType::Timestamp, 0, 0, 0},
        {"time", 560, 0, 4, 0, 0, FieldType::Time, 0, 0, 0},
        {"date", 570, 0, 4, 0, 0, FieldType::Date, 0, 0, 0},
        {"text blob", 520, 0, 8, 1, 4, FieldType::Memo, 0, 0, 0},
        {"binary blob", 520, 0, 8, 0, 0, FieldType::Blob, 0, 0, 0},
        {"boolean", 32764, 0, 1, 0, 0, FieldType::Boolean, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The relation has a trailing blank, and originTable comes back without it.
        FieldDef f = MemDataSet::fieldFromColumn(column("X", c.sqlType, "PRODUTOS ", c.scale, c.length, c.subType, c.charSet));
        EXPECT_EQ(f.type, c.type);
        EXPECT_EQ(f.precision, c.precision);
        EXPECT_EQ(f.scale, c.fieldScale);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.originTable, "PRODUTOS");
        EXPECT_FALSE(f.readOnly);
        EXPECT_FALSE(f.inMemory);
    }
    // A column without a relation is an expression and becomes read-only. A type code outside the
    // mapped ones throws.
    EXPECT_TRUE(MemDataSet::fieldFromColumn(column("TOTAL", 580, "", -2, 8)).readOnly);
    EXPECT_THROW(MemDataSet::fieldFromColumn(column("X", 32752, "PRODUTOS", 0, 16)), DbError);
}

// ------------------------------------------------------------------ loading

TEST(MemDataSetLoad, FieldsComeFromColumnsAndInMemoryFieldsStayEmpty)
{
    MemDataSet ds;
    ds.addField("RESULTADO", FieldType::String, 200, 0, 0, true);
    // The two PRECO columns differ only in relation, and the second is an expression.
    const std::vector<Column> cols = {column("ID", 496), column("NOME", 448, "PRODUTOS", 0, 240, 0, 4),
                                      column("PRECO", 580, "PRODUTOS", -2, 8), column("PRECO", 580, "", -2, 8)};
    ds.loadRows(cols, rowsOf(cols, {{1, "Ação", dec("1.50"), dec("3.00")}, {2, "Pão", Value(), dec("0.00")}}));

    ASSERT_EQ(ds.fieldCount(), 5);
    // Fields follow the query's column order, and the caller's in-memory field goes last.
    EXPECT_EQ(ds.fields()[3].name, "PRECO_1");  // a repeated alias still gets a field of its own
    EXPECT_EQ(ds.fields()[4].name, "RESULTADO");
    EXPECT_TRUE(ds.fields()[4].inMemory);
    EXPECT_EQ(ds.rowCount(), 2);
    EXPECT_EQ(ds.value(0, "NOME").asString(), "Ação");
    EXPECT_EQ(ds.value(0, "PRECO").asDecimal(), dec("1.50"));
    EXPECT_TRUE(ds.value(1, "PRECO").isNull());
    EXPECT_TRUE(ds.value(0, "RESULTADO").isNull());
    // After a load the cursor sits on the first row.
    EXPECT_EQ(ds.recNo(), 1);

    // A reload replaces the data, forgets pending changes and empties the outcome column.
    ds.setValue(0, "NOME", "Outro");
    ds.setValue(0, "RESULTADO", "OK");
    ds.deleteRow(1);
    ds.loadRows(cols, rowsOf(cols, {{7, "Sé", dec("2.00"), dec("4.00")}}));
    EXPECT_FALSE(ds.hasChanges());
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{7}));
    EXPECT_TRUE(ds.value(0, "RESULTADO").isNull());

    // Fields taken from one query give way to another query's columns.
    const std::vector<Column> other = {column("CODIGO", 448, "PEDIDOS", 0, 80, 0, 4)};
    ds.loadRows(other, rowsOf(other, {{"EC1"}}));
    ASSERT_EQ(ds.fieldCount(), 2);
    EXPECT_EQ(ds.fields()[0].name, "CODIGO");
    EXPECT_EQ(ds.fields()[1].name, "RESULTADO");
}

TEST(MemDataSetLoad, FieldsDefinedByTheCallerAreMatchedByName)
{
    MemDataSet ds = products();
    // Caller-defined fields are matched by name, ignoring case and column order. EXTRA has no
    // field and is ignored.
    const std::vector<Column> cols = {column("PRECO", 580, "PRODUTOS", -2, 8), column("EXTRA", 496),
                                      column("nome", 448, "PRODUTOS", 0, 240, 0, 4), column("ID", 496)};
    ds.loadRows(cols, rowsOf(cols, {{dec("5.00"), 99, "Meia", 10}}));
    ASSERT_EQ(ds.fieldCount(), 4);
    EXPECT_EQ(ds.fieldIndex("EXTRA"), -1);
    EXPECT_EQ(ds.value(0, "ID").asInt(), 10);
    EXPECT_EQ(ds.value(0, "NOME").asString(), "Meia");
    EXPECT_EQ(ds.value(0, "PRECO").asDecimal(), dec("5.00"));

    // A defined field the query does not return is an error, and the data stays.
    const std::vector<Column> partial = {column("ID", 496)};
    // The partial query lacks NOME and PRECO, so the load fails before the rows are replaced.
    EXPECT_THROW(ds.loadRows(partial, rowsOf(partial, {{11}})), DbError);
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{10}));
}

// -------------------------------------------------------------- change log

TEST(MemDataSetChangeLog, ModifiedRowKeepsTheValuesItWasLoadedWith)
{
    MemDataSet ds = products();
    // Two edits to one row make a single entry. Its old values stay those of the load, and its new
    // values are the latest.
    ds.setValue(1, "PRECO", dec("21.00"));
    ds.setValue(1, "PRECO", dec("22.00"));
    ds.setValue(1, "NOME", "Ação");
    ds.setValue(1, "ID", 2);  // the same value: no change

    ASSERT_EQ(ds.changeCount(), 1);
    const auto d = ds.delta();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].kind, ChangeKind::Modified);
    EXPECT_EQ(d[0].row, 1);
    EXPECT_EQ(d[0].oldValues.at(1).asString(), "Ação São João Ç");
    EXPECT_EQ(d[0].oldValues.at(2).asDecimal(), dec("20.00"));
    EXPECT_EQ(d[0].newValues.at(1).asString(), "Ação");
    EXPECT_EQ(d[0].newValues.at(2).asDecimal(), dec("22.00"));
    // The changed fields are listed by index in ascending order: NOME is 1 and PRECO is 2.
    EXPECT_EQ(d[0].changedFields, (std::vector<int>{1, 2}));

    // Typing the loaded values back leaves nothing to save.
    ds.setValue(1, "PRECO", "20.00");
    ds.setValue(1, "NOME", "Ação São João Ç");
    EXPECT_FALSE(ds.hasChanges());
}

TEST(MemDataSetChangeLog, EntriesFollowTheOrderRowsWereFirstChanged)
{
    MemDataSet ds = products();
    // The order of events: ID 3 changes first, ID 4 is appended at index 3, then ID 1 changes.
    // Deleting index 1 (ID 2) then moves ID 3 to index 1 and ID 4 to index 2.
    ds.setValue(2, "NOME", "Boné azul");
    // Named values are matched ignoring case, and the fields left out stay null.
    ds.appendRow({{"ID", 4}, {"nome", "Meia"}});
    ds.setValue(0, "PRECO", dec("11.00"));
    ds.deleteRow(1);
    ds.setValue(1, "PRECO", dec("8.00"));  // row of ID 3 again, now at index 1

    const auto d = ds.delta();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].kind, ChangeKind::Modified);
    EXPECT_EQ(idOf(d[0].newValues), 3);
    // ID 3 was edited twice, once on NOME and once on PRECO, still in its first position.
    EXPECT_EQ(d[0].changedFields, (std::vector<int>{1, 2}));
    EXPECT_EQ(d[1].kind, ChangeKind::Inserted);
    EXPECT_TRUE(d[1].oldValues.empty());
    EXPECT_EQ(idOf(d[1].newValues), 4);
    EXPECT_TRUE(d[1].newValues.at(2).isNull());
    EXPECT_EQ(d[1].row, 2);
    EXPECT_EQ(d[2].kind, ChangeKind::Modified);
    EXPECT_EQ(idOf(d[2].newValues), 1);
    EXPECT_EQ(d[3].kind, ChangeKind::Deleted);
    EXPECT_EQ(idOf(d[3].oldValues), 2);
    EXPECT_TRUE(d[3].newValues.empty());
    // A deleted row has no current index, so it reports -1.
    EXPECT_EQ(d[3].row, -1);
}

TEST(MemDataSetChangeLog, InMemoryColumnsNeverEnterTheLog)
{
    MemDataSet ds = products();
    // In-memory fields neither create an entry nor appear in changedFields.
    ds.setValue(0, "RESULTADO", "Enviado");
    EXPECT_FALSE(ds.hasChanges());
    EXPECT_EQ(ds.value(0, "RESULTADO").asString(), "Enviado");

    ds.setValue(1, "RESULTADO", "Erro");
    ds.setValue(1, "PRECO", dec("1.00"));
    ds.setValue(1, "RESULTADO", "Erro de novo");
    auto d = ds.delta();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].changedFields, (std::vector<int>{2}));

    // Only the database fields decide whether a row is back to what was loaded.
    ds.setValue(1, "PRECO", dec("20.00"));
    EXPECT_FALSE(ds.hasChanges());
    EXPECT_EQ(ds.value(1, "RESULTADO").asString(), "Erro de novo");
}

TEST(MemDataSetChangeLog, ValuesTakeTheFieldsType)
{
    struct Case {
        const char* field;
        Value given;
        Value stored;
    };
    // An integer gains the field's two decimals. Text is parsed and rounded (3.456 gives 3.46),
    // and -0.005 rounds away from zero to -0.01. Text becomes an integer for ID, a number becomes
    // text for NOME, and null stays null.
    const Case cases[] = {
        {"PRECO", 5, dec("5.00")},
        {"PRECO", "3.456", dec("3.46")},
        {"PRECO", dec("-0.005"), dec("-0.01")},
        {"ID", "42", 42},
        {"NOME", 12, "12"},
        {"NOME", Value(), Value()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " <- " + c.given.asString());
        MemDataSet ds = products();
        ds.setValue(0, c.field, c.given);
        const Value& v = ds.value(0, c.field);
        // Both the stored alternative and the value must match, so 42 stored as text would fail
        // here.
        EXPECT_EQ(v.variant().index(), c.stored.variant().index());
        EXPECT_EQ(v, c.stored);
        if (v.is<Decimal>()) {
            EXPECT_EQ(v.asDecimal().scale(), 2);
        }
    }

    MemDataSet ds = products();
    // Unparsable text throws. A failed appendRow adds nothing, so no change is left.
    EXPECT_THROW(ds.setValue(0, "PRECO", "dez reais"), DbError);
    EXPECT_THROW(ds.appendRow({1, "x", "abc"}), DbError);
    EXPECT_FALSE(ds.hasChanges());
    // Text equal to the loaded amount is no change.
    ds.setValue(0, "PRECO", "10.5");
    EXPECT_FALSE(ds.hasChanges());
}

TEST(MemDataSetChangeLog, DeletingRows)
{
    {
        SCOPED_TRACE("a loaded row leaves the grid but stays in the log");
        MemDataSet ds = products();
        // The row leaves the visible rows, but its entry keeps the values it was loaded with.
        ds.deleteRow(0);
        EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{2, 3}));
        auto d = ds.delta();
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0].kind, ChangeKind::Deleted);
        EXPECT_EQ(d[0].oldValues.at(1).asString(), "Camiseta");
    }
    {
        SCOPED_TRACE("an appended row just goes");
        MemDataSet ds = products();
        int r = ds.appendRow({4, "Meia"});
        ds.setValue(r, "PRECO", dec("3.00"));
        // A row that was never loaded leaves no entry once deleted.
        ds.deleteRow(r);
        EXPECT_FALSE(ds.hasChanges());
        EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{1, 2, 3}));
    }
    {
        SCOPED_TRACE("a modified row is deleted with the values it was loaded with");
        MemDataSet ds = products();
        ds.setValue(2, "NOME", "Chapéu");
        ds.setValue(0, "PRECO", dec("1.00"));
        ds.deleteRow(2);
        auto d = ds.delta();
        ASSERT_EQ(d.size(), 2u);
        // The entry of ID 3 becomes Deleted in place. Its old values are those loaded, not
        // "Chapéu".
        EXPECT_EQ(d[0].kind, ChangeKind::Deleted);  // keeps its place: first changed
        EXPECT_EQ(d[0].oldValues.at(1).asString(), "Boné");
        EXPECT_EQ(d[1].kind, ChangeKind::Modified);
    }
}

TEST(MemDataSetChangeLog, CancelRevertsAndMergeAccepts)
{
    auto edit = [](MemDataSet& ds) {
        ds.setValue(0, "NOME", "Camisa");
        ds.deleteRow(1);
        ds.appendRow({4, "Meia", dec("3.00")});
        // After the delete at index 1, ID 3 sits at index 1.
        ds.setValue(1, "PRECO", dec("9.99"));  // ID 3
    };

    MemDataSet cancelled = products();
    edit(cancelled);
    // Cancelling brings back the deleted row in its place, drops the appended one and restores the
    // loaded values.
    cancelled.cancelUpdates();
    EXPECT_FALSE(cancelled.hasChanges());
    EXPECT_EQ(ids(cancelled), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(cancelled.value(0, "NOME").asString(), "Camiseta");
    EXPECT_EQ(cancelled.value(1, "NOME").asString(), "Ação São João Ç");
    EXPECT_EQ(cancelled.value(2, "PRECO").asDecimal(), dec("7.25"));

    MemDataSet merged = products();
    edit(merged);
    merged.mergeChangeLog();
    EXPECT_FALSE(merged.hasChanges());
    // Merging makes the deletion and the append permanent.
    EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{1, 3, 4}));
    merged.cancelUpdates();  // nothing left to revert
    EXPECT_EQ(ids(merged), (std::vector<std::int64_t>{1, 3, 4}));
    EXPECT_EQ(merged.value(0, "NOME").asString(), "Camisa");

    // After a merge the accepted values are the new originals.
    merged.setValue(0, "NOME", "Regata");
    EXPECT_EQ(merged.delta().at(0).oldValues.at(1).asString(), "Camisa");
}

// ------------------------------------------------------------------ sorting

TEST(MemDataSetSort, StableNullsFirstAccentInsensitive)
{
    // The data includes null names and prices, an accented and an unaccented "av" pair, and equal
    // prices.
    MemDataSet ds;
    ds.addField("ID", FieldType::Integer);
    ds.addField("NOME", FieldType::String);
    ds.addField("PRECO", FieldType::Decimal, 0, 15, 2);
    ds.appendRow({1, "Zé", dec("5.00")});
    ds.appendRow({2, "Ávila", Value()});
    ds.appendRow({3, "avenida", dec("5.00")});
    ds.appendRow({4, Value(), dec("1.00")});
    ds.appendRow({5, "Boné", dec("5.00")});
    ds.appendRow({6, "Abacaxi", dec("1.00")});
    ds.mergeChangeLog();

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, bool>> keys;
        std::vector<std::int64_t> order;
    };
    // Ascending by name gives null (ID 4), Abacaxi, avenida, Ávila, Boné, Zé, with Ávila compared
    // as avila. By price, null comes first and then 1.00 (IDs 4 and 6) and 5.00 (IDs 1, 3 and 5),
    // each group in load order. Descending price then name gives null (ID 2), the 5.00 group by
    // name (3, 5, 1), then 1.00 with the null name first (4, 6).
    const Case cases[] = {
        {"text ascending", {{"NOME", false}}, {4, 6, 3, 2, 5, 1}},
        {"text descending keeps nulls first", {{"nome", true}}, {4, 1, 5, 2, 3, 6}},
        {"equal prices keep their order", {{"PRECO", false}}, {2, 4, 6, 1, 3, 5}},
        {"price descending, then text", {{"PRECO", true}, {"NOME", false}}, {2, 3, 5, 1, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sorts a fresh copy. Sorting is not a change.
        MemDataSet sorted = ds;
        sorted.sortBy(c.keys);
        EXPECT_EQ(ids(sorted), c.order);
        EXPECT_FALSE(sorted.hasChanges());
    }
    // An unknown sort key throws.
    EXPECT_THROW(ds.sortBy({{"CUSTO", false}}), DbError);
}

TEST(MemDataSetSort, ChangesFollowTheirRowsAcrossSorting)
{
    MemDataSet ds = products();
    ds.setValue(0, "PRECO", dec("99.00"));  // ID 1
    ds.first();
    ds.next();  // cursor on ID 2
    // Prices 99.00, 20.00 and 7.25 give IDs 1, 2, 3 descending and 3, 2, 1 ascending. The cursor
    // stays on ID 2 across both sorts.
    ds.sortBy({{"PRECO", true}});
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{1, 2, 3}));
    ds.sortBy({{"PRECO", false}});
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(ds.fieldByName("ID").asInt(), 2);

    ds.setValue(0, "NOME", "Boina");  // ID 3
    ds.deleteRow(1);                 // ID 2
    auto d = ds.delta();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(idOf(d[0].oldValues), 1);
    // After the ascending sort ID 1 is at index 2. Deleting index 1 moves it to index 1.
    EXPECT_EQ(d[0].row, 1);
    EXPECT_EQ(d[0].newValues.at(2).asDecimal(), dec("99.00"));
    EXPECT_EQ(idOf(d[1].oldValues), 3);
    EXPECT_EQ(d[1].changedFields, (std::vector<int>{1}));
    EXPECT_EQ(d[2].kind, ChangeKind::Deleted);
    EXPECT_EQ(idOf(d[2].oldValues), 2);

    // Cancelling keeps the current sort order. The deleted ID 2 returns to index 1, and the loaded
    // values come back.
    ds.cancelUpdates();
    EXPECT_EQ(ids(ds), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_EQ(ds.value(0, "NOME").asString(), "Boné");
    EXPECT_EQ(ds.value(2, "PRECO").asDecimal(), dec("10.50"));
}

// ------------------------------------------------------------------- cursor

TEST(MemDataSetCursor, WalksLocatesAndEdits)
{
    MemDataSet ds = products();
    std::vector<std::string> names;
    std::vector<int> recNos;
    // recNo counts from 1. Past the last row, recNo is 0 and fieldByName throws. Writing RESULTADO
    // through the cursor records no change.
    for (ds.first(); !ds.eof(); ds.next()) {
        names.push_back(ds.fieldByName("nome").asString());
        recNos.push_back(ds.recNo());
        ds.setFieldByName("RESULTADO", "OK " + std::to_string(ds.recNo()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Camiseta", "Ação São João Ç", "Boné"}));
    EXPECT_EQ(recNos, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_THROW(ds.fieldByName("NOME"), DbError);
    EXPECT_EQ(ds.value(2, "RESULTADO").asString(), "OK 3");
    EXPECT_FALSE(ds.hasChanges());

    // locate matches exactly and moves the cursor on success. Text is converted for the decimal
    // field, so "7.25" finds 7.25. A failed search on different case leaves the cursor where it
    // was.
    EXPECT_TRUE(ds.locate("NOME", "Ação São João Ç"));
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_TRUE(ds.locate("PRECO", "7.25"));
    EXPECT_EQ(ds.recNo(), 3);
    EXPECT_FALSE(ds.locate("NOME", "ação são joão ç"));
    EXPECT_EQ(ds.recNo(), 3);

    // Deleting a row before the cursor keeps it on the same row; deleting
    // the current row moves it to the next one.
    ds.deleteRow(0);
    EXPECT_EQ(ds.fieldByName("ID").asInt(), 3);
    ds.first();
    // The cursor is on ID 2, the current row, so deleting it moves the cursor to the following
    // row, ID 3.
    ds.deleteRow(0);
    EXPECT_EQ(ds.fieldByName("ID").asInt(), 3);

    MemDataSet empty;
    empty.addField("ID", FieldType::Integer);
    // With no rows, first() lands at the end at once.
    empty.first();
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.recNo(), 0);
}

TEST(MemDataSetCopy, CopiesAreIndependentValues)
{
    MemDataSet original = products();
    original.setValue(0, "NOME", "Camisa");

    MemDataSet copy = original;
    copy.setValue(1, "NOME", "Outro");
    copy.deleteRow(2);
    EXPECT_EQ(original.changeCount(), 1);
    EXPECT_EQ(original.rowCount(), 3);
    // The copy holds three entries: the change to ID 1 it inherited, its own edit of ID 2 and its
    // deletion of ID 3.
    EXPECT_EQ(copy.changeCount(), 3);

    copy.cancelUpdates();
    EXPECT_EQ(copy.value(0, "NOME").asString(), "Camiseta");
    EXPECT_EQ(original.value(0, "NOME").asString(), "Camisa");

    // Moving keeps the pending log and the edited values.
    MemDataSet moved = std::move(original);
    EXPECT_EQ(moved.changeCount(), 1);
    EXPECT_EQ(moved.value(0, "NOME").asString(), "Camisa");
}

// ------------------------------------------------------------ with Firebird

class MemDataSetDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Product 3 has no category, so the left join gives it a null category name. The CHAR(1)
        // default is 'S'.
        runScript(db.att, R"(
            CREATE TABLE CATEGORIAS (ID_CA INTEGER NOT NULL PRIMARY KEY, NOME_CA VARCHAR(40));
            CREATE TABLE PRODUTOS (
                ID_PR INTEGER NOT NULL PRIMARY KEY,
                NOME_PR VARCHAR(60),
                PRECO_PR NUMERIC(15,2),
                CADASTRO_PR TIMESTAMP,
                OBS_PR BLOB SUB_TYPE 1,
                ATIVO_PR CHAR(1) DEFAULT 'S',
                ID_CA INTEGER);
            INSERT INTO CATEGORIAS VALUES (1, 'Vestuário');
            INSERT INTO PRODUTOS VALUES (1, 'Ação São João Ç', 1234567890123.45, '2024-03-05 13:04:05.1234', 'Observação', 'S', 1);
            INSERT INTO PRODUTOS VALUES (2, 'Boné', 7.25, NULL, NULL, 'N', 1);
            INSERT INTO PRODUTOS VALUES (3, 'Meia', 0.10, NULL, NULL, 'S', NULL);
        )");
    }

    // A grid query as screens write it: aliases, a joined column and an expression.
    MemDataSet loadProducts()
    {
        MemDataSet ds;
        // RESULTADO is declared before loading, so it stays an in-memory field after the query's
        // columns.
        ds.addField("RESULTADO", FieldType::String, 200, 0, 0, true);
        Statement st(db.att,
                     "select p.ID_PR as ID, p.NOME_PR as NOME, p.PRECO_PR as PRECO, p.CADASTRO_PR, p.OBS_PR, "
                     "p.ATIVO_PR, c.NOME_CA, p.PRECO_PR * 2 as DOBRO "
                     "from PRODUTOS p left join CATEGORIAS c on c.ID_CA = p.ID_CA order by p.ID_PR");
        Transaction tr(db.att);
        // load runs the query in this transaction. The rows are read before the commit.
        ds.load(st, tr);
        tr.commit();
        return ds;
    }

    test::TempDatabase db{"memdataset"};
};

TEST_F(MemDataSetDb, LoadsTypesExactlyAndKeepsTheOutcomeColumn)
{
    MemDataSet ds = loadProducts();
    // Eight query columns plus RESULTADO make nine fields. The alias ID still records ID_PR as its
    // origin field.
    ASSERT_EQ(ds.fieldCount(), 9);
    const auto& f = ds.fields();
    EXPECT_EQ(f[0].type, FieldType::Integer);
    EXPECT_EQ(f[0].originField, "ID_PR");
    EXPECT_EQ(f[1].type, FieldType::String);
    EXPECT_EQ(f[1].size, 60);
    EXPECT_EQ(f[2].type, FieldType::Decimal);
    EXPECT_EQ(f[2].scale, 2);
    EXPECT_EQ(f[3].type, FieldType::Timestamp);
    EXPECT_EQ(f[4].type, FieldType::Memo);
    EXPECT_EQ(f[6].originTable, "CATEGORIAS");
    // DOBRO is an expression, so it is read-only.
    EXPECT_TRUE(f[7].readOnly);
    EXPECT_EQ(f[8].name, "RESULTADO");
    EXPECT_TRUE(f[8].inMemory);

    ASSERT_EQ(ds.rowCount(), 3);
    EXPECT_EQ(ds.value(0, "NOME").asString(), "Ação São João Ç");
    EXPECT_EQ(ds.value(0, "PRECO").asDecimal().toString(), "1234567890123.45");
    EXPECT_EQ(ds.value(0, "CADASTRO_PR").asTimestamp(), Timestamp::parse("2024-03-05 13:04:05.1234"));
    EXPECT_EQ(ds.value(0, "OBS_PR").asString(), "Observação");
    EXPECT_EQ(ds.value(0, "NOME_CA").asString(), "Vestuário");
    // The left join leaves product 3 without a category name.
    EXPECT_TRUE(ds.value(2, "NOME_CA").isNull());
    EXPECT_TRUE(ds.value(0, "RESULTADO").isNull());
    EXPECT_FALSE(ds.hasChanges());
}

TEST_F(MemDataSetDb, AppliesTheLogToItsTableByOldKeys)
{
    // applyUpdates writes only fields whose origin table is PRODUTOS. Each modified or deleted row
    // is found by the loaded value of the key field ID.
    MemDataSet ds = loadProducts();
    ds.setValue(0, "RESULTADO", "Gravado");
    ds.setValue(0, "NOME", "D'Ávila; Ação");            // quote and separator travel as data
    ds.setValue(0, "PRECO", dec("9876543210987.65"));
    // The update finds the row by the old key 2 and stores 20.
    ds.setValue(1, "ID", 20);                           // the key itself changes
    ds.setValue(1, "NOME_CA", "Não gravar");             // another table of the join
    ds.deleteRow(2);
    ds.appendRow({{"ID", 4}, {"NOME", "Novo São"}, {"PRECO", dec("0.01")}});

    {
        Transaction tr(db.att);
        ds.applyUpdates(tr, "PRODUTOS", {"ID"});
        tr.commit();
    }
    EXPECT_TRUE(ds.hasChanges());  // merging is the caller's step
    ds.mergeChangeLog();

    MemDataSet again = loadProducts();
    // The reload orders by ID_PR, so the changed key 20 comes last.
    EXPECT_EQ(ids(again), (std::vector<std::int64_t>{1, 4, 20}));
    EXPECT_EQ(again.value(0, "NOME").asString(), "D'Ávila; Ação");
    EXPECT_EQ(again.value(0, "PRECO").asDecimal().toString(), "9876543210987.65");
    // OBS_PR was not edited and keeps its text.
    EXPECT_EQ(again.value(0, "OBS_PR").asString(), "Observação");
    EXPECT_EQ(again.value(1, "NOME").asString(), "Novo São");
    EXPECT_EQ(again.value(1, "ATIVO_PR").asString(), "S");  // left to the column default
    EXPECT_EQ(again.value(2, "NOME").asString(), "Boné");
    EXPECT_EQ(again.value(2, "ATIVO_PR").asString(), "N");
    EXPECT_EQ(again.value(2, "NOME_CA").asString(), "Vestuário");
}

TEST_F(MemDataSetDb, ChangeToARowThatIsGoneFails)
{
    struct Case {
        const char* what;
        void (*change)(MemDataSet&);
    };
    const Case cases[] = {
        {"update", [](MemDataSet& ds) { ds.setValue(1, "PRECO", dec("1.00")); }},
        {"delete", [](MemDataSet& ds) { ds.deleteRow(1); }},
    };
    // Each case edits product 2, removes that row inside the same transaction and then applies the
    // log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemDataSet ds = loadProducts();
        c.change(ds);
        {
            Transaction tr(db.att);
            Statement gone(db.att, "delete from PRODUTOS where ID_PR = :ID", &tr);
            gone.bind("ID", 2).execute(tr);
            try {
                ds.applyUpdates(tr, "PRODUTOS", {"ID"});
                ADD_FAILURE() << "no error for a missing row";
            } catch (const DbError& e) {
                // The update or delete matches no row, so applyUpdates throws with the table's
                // name in the message.
                EXPECT_STREQ(e.what(), "Registro não encontrado para atualização na tabela PRODUTOS");
            }
            // rolled back on leaving the scope: row 2 exists for the next case
        }
        // A failed apply keeps the log for another attempt.
        EXPECT_TRUE(ds.hasChanges());
    }
}

}  // namespace
}  // namespace nmp::db
