// The Firebird layer against a real engine: embedded by default, over TCP
// when NORVIKMP_TEST_FBSERVER names a server (ctest runs both).

#include "database/Firebird.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace nmp::db;
using nmp::test::TempDatabase;

namespace {

// The schema holds one column of each kind the round-trip test binds: VARCHAR and CHAR text, exact
// numerics at scales 2 and 8, a NUMERIC(4,1) for the precision limits, a date, a timestamp, text
// and binary BLOBs and a double. DOBRO returns a single row of outputs. SERIE suspends once per
// number, so selecting from SERIE(3) gives three rows. The SET TERM lines let the script splitter
// keep the semicolons inside the procedure bodies.
const char* kSchema = R"(
CREATE TABLE T (
  ID INTEGER NOT NULL PRIMARY KEY,
  NOME VARCHAR(40),
  FIXO CHAR(5),
  V152 NUMERIC(15,2),
  V188 NUMERIC(18,8),
  D DATE,
  TS TIMESTAMP,
  TX BLOB SUB_TYPE 1 SEGMENT SIZE 80,
  BIN BLOB SUB_TYPE 0,
  DBL DOUBLE PRECISION,
  SMALL NUMERIC(4,1));
CREATE GENERATOR GEN_T;
SET TERM ^ ;
CREATE PROCEDURE DOBRO (X INTEGER, S VARCHAR(20)) RETURNS (Y INTEGER, R VARCHAR(40)) AS
BEGIN
  Y = :X * 2;
  R = :S || '-' || :S;
END^
CREATE PROCEDURE SERIE (N INTEGER) RETURNS (I INTEGER) AS
BEGIN
  I = 1;
  WHILE (I <= :N) DO
  BEGIN
    SUSPEND; -- one row per number
    I = I + 1;
  END
END^
SET TERM ; ^
)";

// Each test gets its own TempDatabase, and the schema is run on its attachment before the test
// body starts.
struct FirebirdLayer : ::testing::Test {
    TempDatabase db{"fb"};
    void SetUp() override { runScript(db.att, kSchema); }
};

}  // namespace

// Names come back upper-cased (:b gives "B", :x$y gives "X$Y"), and a repeated name is listed once
// per marker. A plain ? yields an empty name. Markers inside literals, comments, quoted
// identifiers and procedure or trigger bodies are kept. An execute block only has the markers in
// its parameter header rewritten.
TEST(NamedParameters, RewritesOnlyRealMarkers)
{
    struct Case {
        const char* in;
        const char* out;
        std::vector<std::string> markers;
    } cases[] = {
        {"select * from t where a = :A and b = :b", "select * from t where a = ? and b = ?", {"A", "B"}},
        {"update t set x = :v where y = :v", "update t set x = ? where y = ?", {"V", "V"}},
        {"select ':X' from t where a = :a -- :c\n", "select ':X' from t where a = ? -- :c\n", {"A"}},
        {"select /* :c */ \"a:b\" from t where x = ?", "select /* :c */ \"a:b\" from t where x = ?", {""}},
        {"select 'it''s :x' from t", "select 'it''s :x' from t", {}},
        {"CREATE OR ALTER TRIGGER X FOR T BEFORE INSERT AS BEGIN NEW.A = :B; END",
         "CREATE OR ALTER TRIGGER X FOR T BEFORE INSERT AS BEGIN NEW.A = :B; END", {}},
        {"execute block (p integer = :P) returns (r integer) as begin r = :p; suspend; end",
         "execute block (p integer = ?) returns (r integer) as begin r = :p; suspend; end", {"P"}},
        // Module bodies keep their variables, whatever comes before the verb.
        {"-- a note\n/* another */ create procedure P (x integer) as begin x = :x; end",
         "-- a note\n/* another */ create procedure P (x integer) as begin x = :x; end", {}},
        {"RECREATE PROCEDURE P AS BEGIN SUSPEND; END", "RECREATE PROCEDURE P AS BEGIN SUSPEND; END", {}},
        {"alter trigger X as begin new.a = :b; end", "alter trigger X as begin new.a = :b; end", {}},
        // Other DDL and plain statements are rewritten.
        {"create view V as select a from t where b = :B", "create view V as select a from t where b = ?", {"B"}},
        {"select cast(:P_1 as integer), :x$y from t", "select cast(? as integer), ? from t", {"P_1", "X$Y"}},
        // A colon that does not start a name, or follows one, is left alone.
        {"select a:b, :1, x from t where c = :c", "select a:b, :1, x from t where c = ?", {"C"}},
        // Unterminated literals and comments swallow the rest of the text.
        {"select 'open :x", "select 'open :x", {}},
        {"select 1 /* :x", "select 1 /* :x", {}},
    };
    // Each expectation prints the input text, so a failure names its own case.
    for (const auto& c : cases) {
        auto p = parseNamedParameters(c.in);
        EXPECT_EQ(p.sql, c.out) << c.in;
        EXPECT_EQ(p.markers, c.markers) << c.in;
    }
}

// Each ? maps to the table and column it writes. A marker inside an expression such as upper(?) or
// coalesce(?, 0), or in a where clause, maps to an empty pair. The update case shows that the
// alias x resolves to T, and that a column without the alias also maps to T.
TEST(NamedParameters, MarkersMapToTheColumnsTheyWrite)
{
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(markerTargets("insert into T (A, B, C) values (?, upper(?), ?)"),
              (std::vector<P>{{"T", "A"}, {}, {"T", "C"}}));
    EXPECT_EQ(markerTargets("UPDATE OR INSERT INTO PARAM (G, P, V) VALUES (?,?,?) MATCHING (G, P)"),
              (std::vector<P>{{"PARAM", "G"}, {"PARAM", "P"}, {"PARAM", "V"}}));
    EXPECT_EQ(markerTargets("update T x set x.A = ?, B = coalesce(?, 0), C = ? where D = ?"),
              (std::vector<P>{{"T", "A"}, {}, {"T", "C"}, {}}));
}

TEST(NamedParameters, ScriptSplitFollowsSetTerm)
{
    auto stmts = splitScript("-- comment; with semicolon\nCREATE TABLE A (X INTEGER);\n"
                             "SET TERM ^ ;\nCREATE PROCEDURE P AS BEGIN EXIT; END^\nSET TERM ; ^\n"
                             "INSERT INTO A VALUES (1); /* ; */ INSERT INTO A VALUES (';');");
    // Four statements come out: the table, the procedure and the two inserts. The SET TERM lines
    // produce none, and the terminators are stripped.
    ASSERT_EQ(stmts.size(), 4u);
    EXPECT_EQ(stmts[0], "CREATE TABLE A (X INTEGER)");
    EXPECT_EQ(stmts[1], "CREATE PROCEDURE P AS BEGIN EXIT; END");
    EXPECT_EQ(stmts[3], "INSERT INTO A VALUES (';')");
}

TEST_F(FirebirdLayer, RoundTripsEveryColumnKind)
{
    Transaction tr(db.att);
    Statement ins(db.att,
                  "insert into T (ID, NOME, FIXO, V152, V188, D, TS, TX, BIN, DBL) values "
                  "(:ID, :NOME, :FIXO, :V152, :V188, :D, :TS, :TX, :BIN, :DBL)",
                  &tr);
    // The text is 100000 characters, far past the 80-byte segment size of TX. Accented characters
    // sit at the very end, so their encoding is checked after the long stretch.
    std::string longText(100000, 'x');
    longText += " Ação São João Ç";
    // The zero and high bytes make the round trip fail if the binary BLOB were cut at a zero byte
    // or re-encoded as text.
    Bytes bin{0, 1, 2, 255, 0, 128};
    ins.bind("ID", 1)
        .bind("NOME", "Ação São João Ç")
        .bind("FIXO", "ab")
        .bind("V152", Decimal::parse("9999999999999.99"))
        .bind("V188", Decimal::parse("9999999999.99999999"))
        .bind("D", Date{2024, 2, 29})
        .bind("TS", Timestamp::parse("2024-03-05 13:04:05.1234"))
        .bind("TX", longText)
        .bind("BIN", bin)
        .bind("DBL", 0.1);
    ins.execute(tr);
    EXPECT_EQ(ins.rowsAffected(), 1);
    // Only these four markers are rebound before the second execute. The second row is checked
    // only on these columns.
    ins.bind("ID", 2)
        .bind("NOME", std::nullopt)
        .bind("V152", Decimal::parse("-9999999999999.99"))
        .bind("V188", Decimal::parse("-9999999999.99999999"));
    ins.execute(tr);
    tr.commit();

    Transaction rd(db.att, Transaction::Mode::ReadOnly);
    Statement sel(db.att, "select * from T order by ID", &rd);
    auto rows = sel.query(rd);
    ASSERT_EQ(rows.size(), 2u);
    const Row& r = rows[0];
    EXPECT_EQ(r["NOME"].asString(), "Ação São João Ç");
    EXPECT_EQ(r["FIXO"].asString(), "ab");
    EXPECT_EQ(r["V152"].asDecimal().toString(), "9999999999999.99");
    EXPECT_EQ(r["V188"].asDecimal().toString(), "9999999999.99999999");
    EXPECT_EQ(r["D"].asDate(), (Date{2024, 2, 29}));
    EXPECT_EQ(r["TS"].asTimestamp().toIso(), "2024-03-05 13:04:05.1234");
    EXPECT_EQ(r["TX"].asString(), longText);
    EXPECT_EQ(r["BIN"].asBytes(), bin);
    // 0.1 has no exact binary form, so the comparison allows the usual double tolerance.
    EXPECT_DOUBLE_EQ(r["DBL"].asDouble(), 0.1);
    EXPECT_TRUE(rows[1]["NOME"].isNull());
    EXPECT_EQ(rows[1]["V152"].asDecimal().toString(), "-9999999999999.99");
    EXPECT_EQ(rows[1]["V188"].asDecimal().toString(), "-9999999999.99999999");
    // Exact both ways: the value that a double would spoil.
    Statement exact(db.att, "select cast(:V as numeric(18,4)) from rdb$database", &rd);
    exact.bind("V", Decimal::parse("12345678901234.5678"));
    EXPECT_EQ(exact.queryOne(rd)->values()[0].asDecimal().toString(), "12345678901234.5678");
}

// The first case fills each column exactly. The next three exceed one column by one digit. The
// fifth rounds instead of failing. "abc" is not a number. Every failure must be a DbError.
TEST_F(FirebirdLayer, RefusesValuesBeyondTheColumnsPrecision)
{
    Transaction tr(db.att);
    Statement ins(db.att, "insert into T (ID, V152, V188, SMALL) values (:ID, :A, :B, :C)", &tr);
    struct Case {
        const char* v152;
        const char* v188;
        const char* small;
        bool ok;
    } cases[] = {
        {"9999999999999.99", "9999999999.99999999", "999.9", true},
        {"10000000000000.00", "0", "0", false},   // 16 digits in NUMERIC(15,2)
        {"0", "10000000000", "0", false},         // 19 digits in NUMERIC(18,8)
        {"0", "0", "1000.0", false},              // 5 digits in NUMERIC(4,1)
        {"0.005", "0.000000004", "0.04", true},   // rounded to the scale, not refused
        {"abc", "0", "0", false},
    };
    // The ID advances for every case, failed or not. So the rounded case is always ID 5, which is
    // read back at the end.
    int id = 0;
    for (const auto& c : cases) {
        ins.bind("ID", ++id).bind("A", std::string(c.v152)).bind("B", std::string(c.v188)).bind("C", std::string(c.small));
        if (c.ok) {
            EXPECT_NO_THROW(ins.execute(tr)) << c.v152 << " " << c.v188 << " " << c.small;
        } else {
            EXPECT_THROW(ins.execute(tr), DbError) << c.v152 << " " << c.v188 << " " << c.small;
        }
    }
    // The first marker writes V152 through the alias t, so its precision is checked there too.
    // NOME receives an expression, which has no column to check against.
    Statement upd(db.att, "update T t set t.V152 = :A, NOME = upper(:N) where ID = :ID", &tr);
    // This is 14 integer digits, but NUMERIC(15,2) allows 13.
    upd.bind("A", Decimal::parse("10000000000000")).bind("N", "x").bind("ID", 1);
    EXPECT_THROW(upd.execute(tr), DbError);
    Statement sel(db.att, "select V152 from T where ID = 5", &tr);
    // 0.005 rounded to two decimals becomes 0.01.
    EXPECT_EQ(sel.queryOne(tr)->values()[0].asDecimal().toString(), "0.01");
}

TEST_F(FirebirdLayer, ProceduresReturningAndGenerators)
{
    Transaction tr(db.att);
    // execute procedure yields one row of outputs, read through queryOne. 21 * 2 = 42, and R joins
    // S, '-' and S.
    Statement exec(db.att, "execute procedure DOBRO(:X, :S)", &tr);
    exec.bind("X", 21).bind("S", "Ç");
    auto out = exec.queryOne(tr);
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["Y"].asInt(), 42);
    EXPECT_EQ((*out)["R"].asString(), "Ç-Ç");

    Statement serie(db.att, "select I from SERIE(:N)", &tr);
    serie.bind("N", 3);
    EXPECT_EQ(serie.query(tr).size(), 3u);

    // Because of returning, the insert gives back a row. Each queryOne inserts again with the next
    // generator value, so the second ID is the first plus one.
    Statement ret(db.att, "insert into T (ID, NOME) values (gen_id(GEN_T, 1), :N) returning ID, NOME", &tr);
    ret.bind("N", "um");
    auto r1 = ret.queryOne(tr);
    ret.bind("N", "dois");
    auto r2 = ret.queryOne(tr);
    EXPECT_EQ((*r2)["ID"].asInt(), (*r1)["ID"].asInt() + 1);
    tr.commit();
    // A step of 0 reads the current value, which is the last ID. Called without a step, it
    // returned one more than that, so that call advanced the generator.
    EXPECT_EQ(db.att.generator("GEN_T", 0), (*r2)["ID"].asInt());
    EXPECT_EQ(db.att.generator("GEN_T"), (*r2)["ID"].asInt() + 1);
}

TEST_F(FirebirdLayer, StatementsOutliveTransactionsAndRollbackIsTheDefault)
{
    // Both statements are prepared without a transaction and then used in three different ones.
    Statement ins(db.att, "insert into T (ID, NOME) values (:ID, :NOME)");
    Statement count(db.att, "select count(*) from T");
    {
        // This transaction ends without commit, so its row must be gone when the next one counts.
        Transaction tr(db.att);
        ins.bind("ID", 1).bind("NOME", "perdido");
        ins.execute(tr);
        // no commit: the destructor rolls back
    }
    {
        Transaction tr(db.att);
        EXPECT_EQ(count.queryOne(tr)->values()[0].asInt(), 0);
        ins.bind("ID", 2).bind("NOME", "gravado");
        ins.execute(tr);
        tr.commit();
    }
    Transaction tr(db.att);
    // Only the committed row "gravado" remains.
    EXPECT_EQ(count.queryOne(tr)->values()[0].asInt(), 1);
}

TEST_F(FirebirdLayer, ErrorsCarryTheServersMessage)
{
    Transaction tr(db.att);
    Statement ins(db.att, "insert into T (ID) values (:ID)", &tr);
    ins.bind("ID", 1);
    ins.execute(tr);
    try {
        // The second execute repeats ID 1 and breaks the primary key.
        ins.execute(tr);
        FAIL() << "duplicate key accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("PRIMARY or UNIQUE KEY"), std::string::npos) << e.what();
        // 23000 is the SQLSTATE class for integrity constraint violations.
        EXPECT_EQ(e.sqlState(), "23000");
        // sql() reports the text as written, with its named markers, not the rewritten form.
        EXPECT_EQ(e.sql(), "insert into T (ID) values (:ID)");
    }
    // An unknown column fails when the statement is prepared. An unknown marker name fails at bind
    // time.
    EXPECT_THROW(Statement(db.att, "select nada from T"), DbError);
    EXPECT_THROW(ins.bind("NAO_EXISTE", 1), DbError);
}

TEST_F(FirebirdLayer, KeptStatementsStartCleanAndFreeTheirTablesWhenTheCacheEnds)
{
    {
        // While this cache lives, a new Statement with the same text as one already destroyed gets
        // the kept prepared statement back.
        CacheComandos cache(db.att);
        Transaction tr(db.att);
        {
            Statement ins(db.att, "insert into T (ID, NOME) values (:ID, :NOME) returning ID", &tr);
            ins.bind("ID", 1).bind("NOME", "primeiro");
            ins.execute(tr);
        }
        {
            // The kept statement comes back without the values bound before.
            Statement ins(db.att, "insert into T (ID, NOME) values (:ID, :NOME) returning ID", &tr);
            // Only ID is bound this time. The row's NOME reads back as null at the end of this
            // block, so no value survived from the earlier statement.
            ins.bind("ID", 2);
            ins.execute(tr);
            // current() holds the row produced by returning.
            EXPECT_EQ(ins.current()[0].asInt(), 2);
        }
        // An open cursor of a dropped statement does not follow it.
        {
            // This cursor is destroyed while still open. The next statement with the same text
            // must start a fresh cursor that sees both rows.
            Statement sel(db.att, "select NOME from T order by ID", &tr);
            sel.execute(tr);
            ASSERT_TRUE(sel.fetch());
        }
        Statement sel(db.att, "select NOME from T order by ID", &tr);
        auto linhas = sel.query(tr);
        ASSERT_EQ(linhas.size(), 2u);
        EXPECT_EQ(linhas[0][0].asString(), "primeiro");
        EXPECT_TRUE(linhas[1][0].isNull());
        // A savepoint gives back only the work after it.
        tr.savepoint("S1");
        Statement(db.att, "delete from T", &tr).execute(tr);
        tr.rollbackToSavepoint("S1");
        EXPECT_EQ(Statement(db.att, "select count(*) from T", &tr).queryOne(tr)->values()[0].asInt(), 2);
        tr.commit();
    }
    // Nothing prepared is left holding the table once the cache ended.
    db.att.executeImmediate("alter table T add EXTRA integer");
    Transaction tr(db.att);
    EXPECT_EQ(Statement(db.att, "select count(EXTRA) from T", &tr).queryOne(tr)->values()[0].asInt(), 0);
}

TEST_F(FirebirdLayer, AFailureWhileBindingLeavesNothingBehind)
{
    // This counts the statements the monitoring table lists for this attachment.
    auto preparados = [&] {
        return nmp::test::contar(db.att, "select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = CURRENT_CONNECTION");
    };
    const auto antes = preparados();
    // The 70000-character text is sent as a BLOB before the failing value is handled.
    const std::string texto = std::string(70000, 't') + " Ação";
    // Each fails after the text BLOB was written: in the value check, in the
    // column's precision look-up, in the message encoding, in the server.
    struct Case {
        const char* sql;
        Value valor;
        const char* erro;
    } cases[] = {
        {"insert into T (ID, TX, V152) values (:ID, :TX, :V)", std::string("abc"), "Valor numérico inválido"},
        {"insert into T (ID, TX, V152) values (:ID, :TX, :V)", Decimal::parse("10000000000000"), "excede a precisão"},
        {"insert into T (ID, TX, V188) values (:ID, :TX, cast(:V as numeric(18,8)))", Decimal::parse("100000000000"),
         "fora do intervalo"},
        {"insert into T (ID, TX, V152) values (:ID, :TX, :V)", std::int64_t(1), "PRIMARY or UNIQUE KEY"},
    };
    Transaction tr(db.att);
    // The row with ID 1 makes the fourth case fail at the server. The first three fail earlier, on
    // their V value.
    Statement(db.att, "insert into T (ID) values (1)", &tr).execute(tr);
    int id = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        Statement ins(db.att, c.sql, &tr);
        ins.bind("ID", 1).bind("TX", texto).bind("V", c.valor);
        try {
            ins.execute(tr);
            ADD_FAILURE() << "accepted";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.erro), std::string::npos) << e.what();
        }
        // The same statement and transaction go on with good values.
        ins.bind("ID", ++id).bind("V", 1);
        ins.execute(tr);
    }
    tr.commit();
    // The four recovery inserts carry the text. The row inserted first has no TX.
    EXPECT_EQ(nmp::test::contar(db.att, "select count(*) from T where TX = :TX", {{"TX", texto}}), 4);
    // No statement stays prepared, none holds the table.
    EXPECT_EQ(preparados(), antes);
    EXPECT_NO_THROW(db.att.executeImmediate("alter table T add EXTRA integer"));
}
