/*
 * Tests the database layer against a test database. The tests cover parsing named parameters into
 * placeholders, binding and reading each column type, null rules, the refusal of parameters never
 * set, transactions, rows affected, procedures and generators, column descriptions, raw bytes
 * under two character sets, which failures count as unreachable, and classifying attach targets as
 * local or remote with their server. They also cover pooled attachments used from many threads and
 * the read transaction held for readers on one attachment. DbTest builds its schema once per
 * suite, and rows a test writes stay for later tests unless rolled back or deleted, so each test
 * picks its own IDs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/Database.h"

using platform::Currency;
using platform::db::Connection;
using platform::db::Error;
using platform::db::NullValueError;
using platform::db::Query;
using platform::db::Reads;
using platform::db::Transaction;
using testsupport::TestDatabase;

// Each ':name' outside single-quoted literals, double-quoted identifiers and comments becomes '?',
// and names are listed in order of occurrence, repeats included; a doubled quote stays inside its
// literal, and the time literal shows a colon in a string is no parameter.
TEST(ParseParameters, NamesOutsideLiteralsAndComments) {
    static const struct {
        const char* sql;
        const char* text;
        std::vector<std::string> names;
    } kCases[] = {
        {"select * from T where A = :PARAM", "select * from T where A = ?", {"PARAM"}},
        {"update T set A = :PARAM where B = :PARAM",
         "update T set A = ? where B = ?",
         {"PARAM", "PARAM"}},
        {"select ':X' from T where A=:Y", "select ':X' from T where A=?", {"Y"}},
        {"select 'it''s :X' from T", "select 'it''s :X' from T", {}},
        {"select \"A:B\" from T -- :C\n where D = :D",
         "select \"A:B\" from T -- :C\n where D = ?",
         {"D"}},
        {"select /* :E */ 1 from T where X = :x_1",
         "select /* :E */ 1 from T where X = ?",
         {"x_1"}},
        {"select 1 from T where A = :A1,:B2", "select 1 from T where A = ?,?", {"A1", "B2"}},
        {"select CAST('10:30' AS TIME) from T", "select CAST('10:30' AS TIME) from T", {}},
    };
    // Both the rewritten text and the list of names must match each case.
    for (const auto& c : kCases) {
        auto parsed = platform::db::parseParameters(c.sql);
        EXPECT_EQ(parsed.text, c.text) << c.sql;
        EXPECT_EQ(parsed.names, c.names) << c.sql;
    }
}

class DbTest : public testsupport::DatabaseSuite {
protected:
    // Runs once for the whole suite. Row 1 gets only ID and NOME, so its other columns are null;
    // NullRules and several later tests read it.
    static void SetUpTestSuite() {
        openDatabase(TestDatabase::Content::Empty, R"(
            CREATE TABLE T (
              ID INTEGER NOT NULL PRIMARY KEY,
              NOME VARCHAR(40),
              CODIGO CHAR(5),
              VALOR NUMERIC(18,4),
              PRECO NUMERIC(15,2),
              QTD DOUBLE PRECISION,
              DATA DATE,
              MOMENTO TIMESTAMP,
              OBS BLOB SUB_TYPE TEXT,
              FLAG SMALLINT
            );
            SET TERM ^ ;
            CREATE PROCEDURE DOBRO (X INTEGER) RETURNS (Y INTEGER) AS
            BEGIN
              Y = X * 2;
              SUSPEND;
            END^
            SET TERM ; ^
            CREATE GENERATOR GEN_T;
            INSERT INTO T (ID, NOME) VALUES (1, 'ÁGUA');
        )");
    }
};

TEST_F(DbTest, BindsAndReadsEveryType) {
    Connection conn(db->params());
    Query q(conn);
    q.setSQL(
        "INSERT INTO T (ID, NOME, CODIGO, VALOR, PRECO, QTD, DATA, MOMENTO, OBS, FLAG) "
        "VALUES (:ID, :NOME, :CODIGO, :VALOR, :PRECO, :QTD, :DATA, :MOMENTO, :OBS, :FLAG)");
    q.param("ID").setInteger(2);
    q.param("NOME").setString("São Paulo ☃");
    q.param("CODIGO").setString("AB");
    // The raw value carries four decimals: -123456789 reads back as -12345.6789.
    q.param("VALOR").setCurrency(Currency::fromRaw(-123456789));
    // 10.125 into NUMERIC(15,2) reads back as 10.13.
    q.param("PRECO").setCurrency(*Currency::parse("10.125"));  // the server rounds to the scale
    q.param("QTD").setDouble(2.5);
    // A DATE column keeps only the day: 45291.75 reads back as 45291.0, shown as 31/12/2023.
    q.param("DATA").setDate(45291.75);
    q.param("MOMENTO").setDateTime(45291.5);
    // Forty thousand characters go into the text blob and come back whole.
    q.param("OBS").setString(std::string(40000, 'x'));
    // True into a SMALLINT reads back as 1 and as true.
    q.param("FLAG").setBoolean(true);
    q.execute();

    q.setSQL("SELECT * FROM T WHERE ID = :ID");
    q.param("ID").setString("2");  // the server converts text to the column's type
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);
    // Field names match regardless of case. The accented letter survives, but the snowman comes
    // back as '?' because the connection cannot hold it.
    EXPECT_EQ(q.field("nome").asString(), "São Paulo ?");
    // 'AB' was stored in a CHAR(5) column.
    EXPECT_EQ(q.field("CODIGO").asString(), "AB");  // fixed-width padding is dropped
    EXPECT_EQ(q.field("VALOR").asCurrency().toString(), "-12345.6789");
    EXPECT_EQ(q.field("VALOR").asString(), "-12345.6789");
    EXPECT_EQ(q.field("PRECO").asCurrency().toString(), "10.13");
    EXPECT_DOUBLE_EQ(q.field("QTD").asDouble(), 2.5);
    EXPECT_EQ(q.field("DATA").asDateTime(), 45291.0);
    EXPECT_EQ(q.field("DATA").asString(), "31/12/2023");
    EXPECT_DOUBLE_EQ(q.field("MOMENTO").asDateTime(), 45291.5);
    EXPECT_EQ(q.field("OBS").asString().size(), 40000u);
    EXPECT_EQ(q.field("FLAG").asInteger(), 1);
    EXPECT_TRUE(q.field("FLAG").asBoolean());
    // A field name the selection does not have throws rather than yielding a null value.
    EXPECT_THROW(q.field("NADA"), Error);
}

// The text of a time or timestamp names the second the value is in: its fraction is cut, at the
// end of a day too.
TEST_F(DbTest, TimesAndTimestampsReadAsTextCutTheirFraction) {
    // The .9999 and .9995 cases sit where rounding would carry into the next second, day or year;
    // each expected text keeps the second the value is in.
    static const struct {
        const char* valor;
        const char* texto;
    } kCasos[] = {
        {"CAST('2024-12-31 23:59:59.9999' AS TIMESTAMP)", "31/12/2024 23:59:59"},
        {"CAST('2024-12-31 23:59:59.9995' AS TIMESTAMP)", "31/12/2024 23:59:59"},
        {"CAST('2024-02-28 23:59:59.9999' AS TIMESTAMP)", "28/02/2024 23:59:59"},
        {"CAST('2024-03-05 09:05:07.5' AS TIMESTAMP)", "05/03/2024 09:05:07"},
        {"CAST('2024-03-05 09:05:07' AS TIMESTAMP)", "05/03/2024 09:05:07"},
        {"CAST('9999-12-31 23:59:59.9999' AS TIMESTAMP)", "31/12/9999 23:59:59"},
        {"CAST('1800-01-01 23:59:59.9999' AS TIMESTAMP)", "01/01/1800 23:59:59"},
        {"CAST('23:59:59.9999' AS TIME)", "23:59:59"},
        {"CAST('10:20:29.9995' AS TIME)", "10:20:29"},
        {"CAST('10:20:30' AS TIME)", "10:20:30"},
    };
    Connection conn(db->params());
    Query q(conn);
    // One Query is reused, and each setSQL replaces the text before the next open.
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.valor);
        q.setSQL(std::string("SELECT ") + c.valor + " AS V FROM RDB$DATABASE");
        q.open();
        EXPECT_EQ(q.field("V").asString(), c.texto);
    }
}

TEST_F(DbTest, NullRules) {
    Connection conn(db->params());
    Query q(conn);
    q.setSQL("SELECT NOME, VALOR, FLAG, DATA, OBS FROM T WHERE ID = 1");
    q.open();
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.field("NOME").asString(), "ÁGUA");
    EXPECT_TRUE(q.field("FLAG").isNull());
    // asInteger and asString throw on null, while the Or forms return their fallback. asCurrency
    // gives a zero Currency and asDateTime gives 0.0 without throwing.
    EXPECT_THROW(q.field("FLAG").asInteger(), NullValueError);
    EXPECT_THROW(q.field("OBS").asString(), NullValueError);
    EXPECT_EQ(q.field("FLAG").asIntegerOr(7), 7);
    EXPECT_EQ(q.field("OBS").asStringOr("-"), "-");
    EXPECT_EQ(q.field("VALOR").asCurrency(), Currency());
    EXPECT_EQ(q.field("DATA").asDateTime(), 0.0);

    // One setNull binds both occurrences of :P; with P null the OR makes every row count.
    q.setSQL("SELECT COUNT(*) AS N FROM T WHERE NOME = :P OR :P IS NULL");
    q.param("P").setNull();
    q.open();
    EXPECT_GE(q.field("N").asInteger(), 1);
}

// A parameter that no caller set is refused before the statement reaches the database, naming
// the statement and the parameter: a caller of a shared statement that never heard of a new
// parameter must not write NULL over a stored value. NULL goes only where a caller says so.
TEST_F(DbTest, AParameterNeverSetIsRefusedNamingItAndItsStatement) {
    Connection conn(db->params());
    Query q(conn);
    // Runs the selection or the write and expects an Error whose text has the parameter in single
    // quotes and the statement's start, and stays under 300 characters.
    const auto recusa = [&q](bool linhas, const std::string& parametro,
                             const std::string& sentenca) {
        try {
            linhas ? q.open() : q.execute();
            ADD_FAILURE() << "ran without " << parametro;
        } catch (const Error& e) {
            const std::string texto = e.what();
            EXPECT_NE(texto.find("'" + parametro + "'"), std::string::npos) << texto;
            EXPECT_NE(texto.find(sentenca), std::string::npos) << texto;
            EXPECT_LT(texto.size(), 300u) << texto;
        }
    };
    // Reads through a Query of its own, and tells a missing row from a row whose NOME is null.
    const auto nomeDe = [&conn](int id) {
        Query l(conn);
        l.setSQL("SELECT NOME FROM T WHERE ID = " + std::to_string(id));
        l.open();
        return l.eof() ? std::string("(no row)") : l.field("NOME").asStringOr("(null)");
    };

    q.setSQL("INSERT INTO T (ID, NOME, FLAG) VALUES (:ID, :NOME, :FLAG)");
    q.param("ID").setInteger(30);
    q.param("FLAG").setInteger(1);
    // NOME was never set, so the insert is refused and row 30 is not written.
    recusa(false, "NOME", "INSERT INTO T (ID, NOME, FLAG) VALUES (:ID, :NOME, :FLAG)");
    EXPECT_EQ(nomeDe(30), "(no row)");
    // An explicit setNull is accepted and stores NULL.
    q.param("NOME").setNull();
    q.execute();
    EXPECT_EQ(nomeDe(30), "(null)");
    // A value set stays for the next runs; a new text starts with none.
    q.param("ID").setInteger(31);
    q.execute();
    EXPECT_EQ(nomeDe(31), "(null)");
    // The new text forgets the old values: ID is set again but NOME is not, so it is refused.
    q.setSQL("UPDATE T SET NOME = :NOME WHERE ID = :ID");
    q.param("ID").setInteger(31);
    recusa(false, "NOME", "UPDATE T SET NOME = :NOME WHERE ID = :ID");

    // In a selection, with a name that occurs twice: the first name not set is the one named.
    q.setSQL("SELECT ID FROM T WHERE ID = :ID OR ID = :ID + 1 OR NOME = :NOME");
    // Neither name is set, and ID comes first in the text, so ID is the one named.
    recusa(true, "ID", "SELECT ID FROM T WHERE ID = :ID");
    // The lower-case name sets ID, and it sets both occurrences of :ID.
    q.param("id").setInteger(30);
    recusa(true, "NOME", "SELECT ID FROM T WHERE ID = :ID");
    q.param("NOME").setString("nobody");
    q.open();
    // IDs 30 and 31 match :ID and :ID + 1, and no row has the name 'nobody'.
    EXPECT_EQ(q.recordCount(), 2u);

    // A long statement is named by its start, its blanks made one.
    q.setSQL("SELECT ID FROM T\n    WHERE NOME = :NOME /*" + std::string(5000, '.') + "*/");
    // The newline and indentation are shown as a single blank, and the 300-character bound in
    // recusa shows that the 5000-character comment is cut off.
    recusa(true, "NOME", "SELECT ID FROM T WHERE NOME = :NOME /*...");
}

TEST_F(DbTest, TransactionsCommitRetainAndRollBack) {
    Connection conn(db->params());
    {
        Transaction tra(conn);
        tra.start();
        Query q(conn, &tra);
        q.setSQL("INSERT INTO T (ID, NOME) VALUES (:ID, 'kept')");
        q.param("ID").setInteger(10);
        q.execute();
        // commitRetaining keeps row 10 and leaves the transaction open for the next insert.
        tra.commitRetaining();
        q.param("ID").setInteger(11);
        q.execute();
        // The rollback undoes only row 11, written after the retaining commit.
        tra.rollback();
    }
    {
        Transaction tra(conn);
        tra.start();
        Query q(conn, &tra);
        q.setSQL("INSERT INTO T (ID, NOME) VALUES (12, 'dropped')");
        q.execute();
        // leaving the scope rolls back
    }
    Query q(conn);
    q.setSQL("SELECT ID FROM T WHERE ID BETWEEN 10 AND 12 ORDER BY ID");
    q.open();
    // Only row 10 survives: 11 was rolled back and 12 was dropped with its scope.
    ASSERT_EQ(q.recordCount(), 1u);
    EXPECT_EQ(q.field("ID").asInteger(), 10);
}

TEST_F(DbTest, RowsAffected) {
    Connection conn(db->params());
    Transaction tra(conn);
    tra.start();
    Query q(conn, &tra);
    static const struct {
        const char* sql;
        int64_t rows;
    } kCases[] = {
        {"INSERT INTO T (ID, NOME) VALUES (20, 'a')", 1},
        {"INSERT INTO T (ID, NOME) VALUES (21, 'a')", 1},
        {"UPDATE T SET NOME = 'b' WHERE NOME = 'a'", 2},
        {"UPDATE T SET NOME = 'c' WHERE ID = -5", 0},
        {"DELETE FROM T WHERE ID IN (20, 21)", 2},
        {"DELETE FROM T WHERE ID = 20", 0},
    };
    for (const auto& c : kCases) {
        q.setSQL(c.sql);
        q.execute();
        // The second update counts both rows 20 and 21, and writes that match nothing count 0.
        EXPECT_EQ(q.rowsAffected(), c.rows) << c.sql;
    }
    // Undoes every case, so IDs 20 and 21 stay free.
    tra.rollback();
}

TEST_F(DbTest, ProceduresGeneratorsAndFailures) {
    Connection conn(db->params());
    Query q(conn);
    q.setSQL("SELECT Y FROM DOBRO(:X)");
    q.param("X").setInteger(21);
    q.open();
    // DOBRO returns twice its argument: 21 gives 42.
    EXPECT_EQ(q.field("Y").asInteger(), 42);

    // A generator in a selection needs no explicit transaction.
    q.setSQL("SELECT GEN_ID(GEN_T, 1) AS ID FROM RDB$DATABASE");
    q.open();
    int first = q.field("ID").asInteger();
    // Each open runs the selection again, so the generator advances by one.
    q.open();
    EXPECT_EQ(q.field("ID").asInteger(), first + 1);

    // Row 1 exists since the suite began, so the key is a duplicate and the message names the
    // primary key.
    q.setSQL("INSERT INTO T (ID) VALUES (1)");
    try {
        q.execute();
        FAIL() << "duplicate key accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("PRIMARY"), std::string::npos) << e.what();
    }
    // The connection is still usable after a failure.
    q.setSQL("SELECT COUNT(*) AS N FROM T");
    q.open();
    EXPECT_GE(q.field("N").asInteger(), 1);
    // Asking for a parameter the current text does not have throws.
    EXPECT_THROW(q.param("X"), Error);
}

TEST_F(DbTest, ColumnsDescribeTheirKindSizeOriginAndNulls) {
    Connection conn(db->params());
    Query q(conn);
    q.setSQL(
        "SELECT ID, NOME, CODIGO, VALOR, PRECO, QTD, DATA, MOMENTO, OBS, FLAG, "
        "NOME || 'x' AS EXPR, CAST(1 AS BIGINT) AS GRANDE FROM T WHERE ID = :ID");
    // Described without running: no row, nothing read.
    q.prepare();
    EXPECT_FALSE(q.active());
    EXPECT_TRUE(q.eof());
    using platform::db::FieldKind;
    // Size counts characters of text columns, and precision counts digits of integer and scaled
    // ones; PRECO, declared NUMERIC(15,2), is expected to report 18. Computed columns have no
    // origin table or column. EXPR is 41 long, NOME's 40 plus the one of 'x', and the BIGINT cast
    // of a literal is not nullable.
    static const struct {
        const char* name;
        FieldKind kind;
        int scale, precision, size;
        const char *table, *column;
        bool nullable;
    } kCases[] = {
        {"ID", FieldKind::Integer, 0, 9, 0, "T", "ID", false},
        {"NOME", FieldKind::Text, 0, 0, 40, "T", "NOME", true},
        {"CODIGO", FieldKind::Text, 0, 0, 5, "T", "CODIGO", true},
        {"VALOR", FieldKind::Scaled, 4, 18, 0, "T", "VALOR", true},
        {"PRECO", FieldKind::Scaled, 2, 18, 0, "T", "PRECO", true},
        {"QTD", FieldKind::Float, 0, 0, 0, "T", "QTD", true},
        {"DATA", FieldKind::Date, 0, 0, 0, "T", "DATA", true},
        {"MOMENTO", FieldKind::Timestamp, 0, 0, 0, "T", "MOMENTO", true},
        {"OBS", FieldKind::Memo, 0, 0, 0, "T", "OBS", true},
        {"FLAG", FieldKind::Integer, 0, 4, 0, "T", "FLAG", true},
        {"EXPR", FieldKind::Text, 0, 0, 41, "", "", true},
        {"GRANDE", FieldKind::Integer, 0, 18, 0, "", "", false},
    };
    ASSERT_EQ(q.fieldCount(), std::size(kCases));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(q.fieldName(i), c.name);
        EXPECT_EQ(q.fieldKind(i), c.kind);
        EXPECT_EQ(q.fieldScale(i), c.scale);
        EXPECT_EQ(q.fieldPrecision(i), c.precision);
        EXPECT_EQ(q.fieldSize(i), c.size);
        EXPECT_EQ(q.fieldOrigin(i).table, c.table);
        EXPECT_EQ(q.fieldOrigin(i).column, c.column);
        EXPECT_EQ(q.fieldIsNullable(i), c.nullable);
    }

    // Preparing a write runs nothing.
    Query insert(conn);
    insert.setSQL("INSERT INTO T (ID, NOME) VALUES (777, 'PREPARADO')");
    // The insert of 777 is only prepared, so the count below is 0.
    insert.prepare();
    q.setSQL("SELECT COUNT(*) AS N FROM T WHERE ID = 777");
    q.open();
    EXPECT_EQ(q.field("N").asInteger(), 0);
}

TEST_F(DbTest, BytesGoAsTheyAreOnEveryCharacterSet) {
    db->run(
        "CREATE TABLE BYTES (ID INTEGER NOT NULL, DADOS BLOB SUB_TYPE 0, "
        "CURTO VARCHAR(8) CHARACTER SET OCTETS);");
    std::string bytes;
    // All 256 byte values, from 255 down to 0.
    for (int i = 255; i >= 0; --i) bytes += static_cast<char>(i);
    const std::string longo(70000, '\xE9');
    int id = 0;
    // ID keeps counting across both character sets, so the four inserted rows never collide.
    for (const char* charset : {"ISO8859_1", "UTF8"}) {
        SCOPED_TRACE(charset);
        auto params = db->params();
        // Each connection uses its own character set, and the bytes must come through unchanged
        // under either.
        params.set("CharacterSet", charset);
        Connection conn(params);
        for (const std::string* dados : std::initializer_list<const std::string*>{&bytes, &longo}) {
            Query q(conn);
            q.setSQL("INSERT INTO BYTES (ID, DADOS, CURTO) VALUES (:ID, :DADOS, :CURTO)");
            q.param("ID").setInteger(++id);
            q.param("DADOS").setBlob(*dados);
            // The explicit length keeps the leading NUL byte that a C string would end on; the
            // column is compared in SQL against the same three bytes.
            q.param("CURTO").setBlob(std::string("\0\xFF\x80", 3));
            q.execute();
            q.setSQL(
                "SELECT DADOS, IIF(CURTO = x'00FF80', 1, 0) AS IGUAL FROM BYTES WHERE ID = :ID");
            q.param("ID").setInteger(id);
            q.open();
            EXPECT_EQ(q.field("DADOS").asString(), *dados);
            EXPECT_EQ(q.field("IGUAL").asInteger(), 1);
        }
    }
}

TEST_F(DbTest, OnlyAFailureToReachTheDatabaseIsUnreachable) {
    auto params = db->params();
    params.set("Database", db->folder() + "/missing.fdb");
    Connection missing(params);
    // A missing database file is reported as unreachable.
    EXPECT_THROW(missing.open(), platform::db::UnreachableError);

    // A statement that fails on a database that answers is an ordinary error.
    Connection conn(db->params());
    Query q(conn);
    q.setSQL("SELECT * FROM TABELA_QUE_NAO_EXISTE");
    try {
        q.open();
        FAIL() << "an unknown table was read";
    } catch (const platform::db::UnreachableError& e) {
        FAIL() << "taken for an unreachable database: " << e.what();
    } catch (const Error&) {
    }
}

// Plain paths, relative ones and drive letters alike, are local; a host before a colon or an inet
// URL makes a target remote.
TEST(AttachTarget, LocalFilesGoToTheEmbeddedEngine) {
    static const struct {
        const char* target;
        bool local;
    } kCases[] = {
        {"/var/lib/zelk/zelk.fdb", true},
        {"./zelk.fdb", true},
        {"zelk.fdb", true},
        {"C:\\zelk\\ZELK.FDB", true},
        {"c:/zelk/zelk.fdb", true},
        {"localhost:/db/z.fdb", false},
        {"server/3051:/db/z.fdb", false},
        {"192.168.0.2:zelk", false},
        {"inet://host/db", false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(platform::db::isLocalTarget(c.target), c.local) << c.target;
}

// The default port is 3050, which the gds_db service name gives too. Other service names, ports
// outside 1 to 65535, an unclosed bracket, xnet and an empty host give no server, and a bracketed
// host is returned without its brackets.
TEST(AttachTarget, TheServerOfARemoteTargetIsItsHostAndPort) {
    static const struct {
        const char* target;
        const char* host;  // null: no server to probe
        uint16_t port;
    } kCases[] = {
        {"/var/lib/zelk/zelk.fdb", nullptr, 0},
        {"C:\\zelk\\ZELK.FDB", nullptr, 0},
        {"localhost:/db/z.fdb", "localhost", 3050},
        {"192.168.0.2:C:\\zelk\\ZELK.FDB", "192.168.0.2", 3050},
        {"server/3051:/db/z.fdb", "server", 3051},
        {"server/gds_db:/db/z.fdb", "server", 3050},
        {"server/fb_remoto:/db/z.fdb", nullptr, 0},
        {"server/70000:/db/z.fdb", nullptr, 0},
        {"server/0:/db/z.fdb", nullptr, 0},
        {"[::1]:/db/z.fdb", "::1", 3050},
        {"[fe80::1]/3052:/db/z.fdb", "fe80::1", 3052},
        {"[::1:/db/z.fdb", nullptr, 0},
        {"inet://host/db", "host", 3050},
        {"inet4://host:3055/db", "host", 3055},
        {"inet6://[::1]:3056/db", "::1", 3056},
        {"xnet://zelk", nullptr, 0},
        {":/db/z.fdb", nullptr, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.target);
        const auto servidor = platform::db::serverAddress(c.target);
        ASSERT_EQ(servidor.has_value(), c.host != nullptr);
        if (!servidor) continue;
        EXPECT_EQ(servidor->host, c.host);
        EXPECT_EQ(servidor->port, c.port);
    }
}

TEST_F(DbTest, UnreachableDatabaseThrows) {
    testsupport::writeFile(db->folder() + "/not-a-database.fdb", "hello");
    // The same bad file is opened twice, and each open throws.
    for (int i = 0; i < 2; ++i) {
        auto params = db->params();
        params.set("Database", db->folder() + "/not-a-database.fdb");
        Connection conn(params);
        EXPECT_THROW(conn.open(), Error);
    }
    auto params = db->params();
    params.set("Database", db->folder() + "/missing.fdb");
    Connection conn(params);
    EXPECT_THROW(conn.open(), Error);
    // An empty Database name is refused too.
    params.set("Database", "");
    Connection empty(params);
    EXPECT_THROW(empty.open(), Error);
}

TEST_F(DbTest, PooledAttachmentsServeConcurrentThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                Connection conn(db->params());
                Query q(conn);
                q.setSQL("SELECT Y FROM DOBRO(:X)");
                q.param("X").setInteger(t * 100 + i);
                q.open();
                // Each result is checked against its own argument, so an answer crossing to
                // another thread would not count.
                if (q.field("Y").asInteger() == 2 * (t * 100 + i)) ++ok;
            }
        });
    for (auto& th : threads) th.join();
    // Eight threads times twenty rounds, each round on a fresh Connection.
    EXPECT_EQ(ok.load(), 160);
}

// ---- The read transaction held for readers ------------------------------------------------------

namespace {

// The transaction a selection without one of its own runs in.
int64_t transacaoDaLeitura(Connection& conn) {
    Query q(conn);
    // CURRENT_TRANSACTION tells which transaction the selection ran in.
    q.setSQL("SELECT CURRENT_TRANSACTION AS T FROM RDB$DATABASE");
    q.open();
    return q.field("T").asInt64();
}

int contaLinhas(Connection& conn, const char* where) {
    Query q(conn);
    q.setSQL(std::string("SELECT COUNT(*) AS N FROM T WHERE ") + where);
    q.open();
    return q.field("N").asInteger();
}

// Writes through its own Connection and commits before returning, so a held reader on another
// attachment can see the change.
void executaComitado(const platform::db::ConnectionParams& params, const char* sql) {
    Connection conn(params);
    Transaction tra(conn);
    tra.start();
    Query q(conn, &tra);
    q.setSQL(sql);
    q.execute();
    tra.commit();
}

}  // namespace

TEST_F(DbTest, ReadersShareOneTransactionPerAttachmentOthersGetOneEach) {
    // Reads::Held shares one transaction across the connection's selections and keeps it across
    // close and reopen.
    Connection leitor(db->params(), Reads::Held);
    const int64_t primeira = transacaoDaLeitura(leitor);
    EXPECT_EQ(transacaoDaLeitura(leitor), primeira);
    leitor.close();  // back to the pool, and taken again with its transaction
    EXPECT_EQ(transacaoDaLeitura(leitor), primeira);

    Connection avulsa(db->params());
    // A connection without Reads::Held gets a new transaction for each selection.
    EXPECT_NE(transacaoDaLeitura(avulsa), transacaoDaLeitura(avulsa));

    // Switched off, readers read as everybody else does.
    platform::db::setHeldReadTransactions(false);
    // With held transactions switched off, even a Held connection gets a new transaction each
    // time; switching them on again restores the sharing.
    EXPECT_NE(transacaoDaLeitura(leitor), transacaoDaLeitura(leitor));
    platform::db::setHeldReadTransactions(true);
    EXPECT_EQ(transacaoDaLeitura(leitor), transacaoDaLeitura(leitor));
}

TEST_F(DbTest, HeldReaderSeesWhatAnotherAttachmentCommittedJustBefore) {
    Connection leitor(db->params(), Reads::Held);
    const int64_t transacao = transacaoDaLeitura(leitor);
    ASSERT_EQ(contaLinhas(leitor, "ID = 300"), 0);
    // The writer's connection takes another attachment: the reader holds its own open.
    executaComitado(db->params(), "INSERT INTO T (ID, NOME) VALUES (300, 'novo')");
    // The held transaction sees each commit made between its reads, while its id stays the same.
    EXPECT_EQ(contaLinhas(leitor, "ID = 300"), 1);
    executaComitado(db->params(), "UPDATE T SET NOME = 'mudado' WHERE ID = 300");
    EXPECT_EQ(contaLinhas(leitor, "NOME = 'mudado'"), 1);
    executaComitado(db->params(), "DELETE FROM T WHERE ID = 300");
    EXPECT_EQ(contaLinhas(leitor, "ID = 300"), 0);
    EXPECT_EQ(transacaoDaLeitura(leitor), transacao);  // all in the one held transaction
}

TEST_F(DbTest, AFailedReadRenewsTheHeldTransaction) {
    static const char* const kFalhas[] = {
        "SELECT 1 / 0 AS X FROM RDB$DATABASE",  // fails while it runs
        "SELECT X FROM TABELA_QUE_NAO_HA",      // fails when it is prepared
    };
    Connection leitor(db->params(), Reads::Held);
    for (const char* sql : kFalhas) {
        // Both kinds of failure are tried: one while running, one while preparing.
        const int64_t antes = transacaoDaLeitura(leitor);
        Query q(leitor);
        q.setSQL(sql);
        EXPECT_THROW(q.open(), Error) << sql;
        const int64_t depois = transacaoDaLeitura(leitor);
        // After the failure a different transaction is held, it then stays the same, and reads
        // still work.
        EXPECT_NE(depois, antes) << sql;
        EXPECT_EQ(transacaoDaLeitura(leitor), depois) << sql;  // held again
        EXPECT_GE(contaLinhas(leitor, "ID = 1"), 1) << sql;
    }
}

TEST_F(DbTest, HeldTransactionIsRenewedNowAndThen) {
    Connection leitor(db->params(), Reads::Held);
    const int64_t primeira = transacaoDaLeitura(leitor);
    int64_t ultima = primeira;
    // Stops at the first change, or after 20000 reads.
    for (int i = 0; i < 20000 && ultima == primeira; ++i) ultima = transacaoDaLeitura(leitor);
    EXPECT_NE(ultima, primeira);
}

TEST_F(DbTest, WritersKeepTheirOwnTransactionBesideAHeldReader) {
    Connection conn(db->params(), Reads::Held);
    ASSERT_EQ(contaLinhas(conn, "ID = 310"), 0);  // the reader's transaction is held now
    static const struct {
        bool confirma;
        int depois;
    } kCases[] = {{false, 0}, {true, 1}};
    for (const auto& c : kCases) {
        Transaction escrita(conn);
        escrita.start();
        Query insere(conn, &escrita);
        insere.setSQL("INSERT INTO T (ID, NOME) VALUES (310, 'escrito')");
        insere.execute();
        // The writer sees its own row; readers see only what is committed.
        Query conta(conn, &escrita);
        conta.setSQL("SELECT COUNT(*) AS N FROM T WHERE ID = 310");
        conta.open();
        EXPECT_EQ(conta.field("N").asInteger(), 1);
        // The writer's own transaction sees its uncommitted row, while the held reader on the same
        // connection does not.
        EXPECT_EQ(contaLinhas(conn, "ID = 310"), 0);
        // A held reader locks nothing: another writer changes the row it has just read.
        EXPECT_GE(contaLinhas(conn, "ID = 1"), 1);
        // The other attachment's update of row 1 succeeds right after the held reader read it.
        executaComitado(db->params(), "UPDATE T SET FLAG = 1 WHERE ID = 1");
        if (c.confirma)
            escrita.commit();
        else
            escrita.rollback();
        EXPECT_EQ(contaLinhas(conn, "ID = 310"), c.depois) << c.confirma;
    }
    // A selection that writes still finds a read-write transaction of its own.
    Query gerador(conn);
    gerador.setSQL("SELECT GEN_ID(GEN_T, 1) AS ID FROM RDB$DATABASE");
    gerador.open();
    const int id = gerador.field("ID").asInteger();
    gerador.open();
    EXPECT_EQ(gerador.field("ID").asInteger(), id + 1);
    // Removes row 310 so other tests can use the ID.
    executaComitado(db->params(), "DELETE FROM T WHERE ID = 310");
}
