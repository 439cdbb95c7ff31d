// Row digests and the integrity table on a real embedded database, through the connection data
// module's shared datasets, with the text forms of every kind of column the database has.

#include "common/uIntegridade.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uMD5.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "tests/common/ProgramaTeste.h"
#include "tests/support/Database.h"

using testsupport::TestDatabase;

namespace {

// Products 1 and 2 not yet digested, 3 with an empty digest, 4 with one of its own; document 1
// with three items, the first two alike.
constexpr const char* kDados =
    "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (1, 'COCA-COLA 2L', 9.5);"
    "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (2, 'SUCO', 7);"
    "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, MD5) VALUES (3, 'AGUA', '');"
    "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, MD5) VALUES (4, 'CAFE', 'X');"
    "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (1, 10, '65', 1);"
    "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, "
    "VALORTOTAL, DESCRICAO) VALUES (10, 1, 1, 1, 9.5, 9.5, 'COCA-COLA 2L');"
    "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, "
    "VALORTOTAL, DESCRICAO) VALUES (11, 1, 1, 1, 9.5, 9.5, 'COCA-COLA 2L');"
    "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, "
    "VALORTOTAL, DESCRICAO, DATAINCLUSAO, CANCELADOITEM) "
    "VALUES (12, 1, 2, 2.5, 10, 25, '  SUCO ', '2024-03-05', 1);";

class Digestos : public ::testing::Test {
protected:
    // The database is built once for the whole suite from the schema and kDados, so every write a
    // test makes is still there for the tests that follow.
    static void SetUpTestSuite() { s_db = new TestDatabase(TestDatabase::Content::Schema, kDados); }
    static void TearDownTestSuite() {
        // Pooled connections are cleared before the database they were opened on is deleted.
        platform::db::clearPool();
        delete s_db;
        s_db = nullptr;
    }

    void SetUp() override {
        // The program object is built from the database's ini section before the data module, and
        // TearDown frees them in the reverse order.
        m_programa = std::make_unique<testsupport::ProgramaTeste>(s_db->iniSection());
        m_dm = std::make_unique<TdmConnection>();
    }
    void TearDown() override {
        m_dm.reset();
        m_programa.reset();
    }

    // Reads the first column of the first row through a connection of its own, apart from the data
    // module's, so the transaction tests read what the database itself holds.
    static std::string Texto(const std::string& sql) {
        platform::db::Connection c(s_db->params());
        platform::db::Query q(c);
        q.setSQL(sql);
        q.open();
        // Both a missing row and a null value give "<null>", which no stored digest equals, so an
        // empty stored digest stays visible as "".
        return q.eof() || q.field(size_t{0}).isNull() ? "<null>" : q.field(size_t{0}).asString();
    }
    // Md5("PRODUTOS", "CODIGO", 4) runs SELECT MD5 FROM PRODUTOS WHERE CODIGO = 4.
    static std::string Md5(const char* tabela, const char* chave, int id) {
        return Texto(std::string("SELECT MD5 FROM ") + tabela + " WHERE " + chave + " = " +
                     std::to_string(id));
    }

    static TestDatabase* s_db;
    std::unique_ptr<testsupport::ProgramaTeste> m_programa;
    std::unique_ptr<TdmConnection> m_dm;
};
TestDatabase* Digestos::s_db = nullptr;

}  // namespace

// The digest is upper-case hex, and each UTF-16 unit above seven bits is hashed as '?'.
TEST(MD5Texto, HashesSevenBitUnitsAndAQuestionMarkForEveryOther) {
    static const struct {
        const char* texto;
        const char* digesto;
    } kCasos[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    };
    for (const auto& c : kCasos) EXPECT_EQ(MD5Texto(c.texto), c.digesto) << c.texto;
    EXPECT_EQ(MD5Texto("ação"), MD5Texto("a??o"));
    // The emoji lies outside the 16-bit range and takes a surrogate pair, so it counts as two
    // question marks.
    EXPECT_EQ(MD5Texto("😀"), MD5Texto("??")) << "two UTF-16 units";
}

// The text forms, each from a column of the database's own type, in column order; the names
// left out whatever their value, the nulls, and the blanks around each value.
TEST_F(Digestos, TextFormsFollowTheBrazilianRegionalSettings) {
    // Each entry pairs a column expression with the exact text that column adds to the row's text,
    // with no separator.
    static const struct {
        const char* coluna;
        const char* texto;  // what it adds to the row's text
    } kCasos[] = {
        {"CAST(7 AS SMALLINT)", "7"},
        {"CAST(-1234567 AS INTEGER)", "-1234567"},
        {"CAST(9000000000 AS BIGINT)", "9000000000"},
        {"CAST(1234.5 AS NUMERIC(18,4))", "1234,5"},
        {"CAST(1234567.125 AS NUMERIC(18,4))", "1234567,125"},
        {"CAST(3 AS NUMERIC(18,4))", "3"},
        {"CAST(-0.125 AS NUMERIC(18,3))", "-0,125"},
        {"CAST(0.5 AS NUMERIC(9,2))", "0,5"},
        {"CAST(0.1 AS DOUBLE PRECISION)", "0,1"},
        {"CAST(2.0 AS DOUBLE PRECISION)", "2"},
        {"CAST(0.00000015 AS DOUBLE PRECISION)", "1,5E-7"},
        {"CAST(1e15 AS DOUBLE PRECISION)", "1E15"},
        {"CAST('2024-03-05' AS DATE)", "05/03/2024"},
        {"CAST('09:05:07.250' AS TIME)", "09:05:07"},
        {"CAST('2024-03-05 00:00:00' AS TIMESTAMP)", "05/03/2024"},
        {"CAST('2024-03-05 13:45:09' AS TIMESTAMP)", "05/03/2024 13:45:09"},
        // A fraction is cut, never carried into the next second or day.
        {"CAST('2024-12-31 23:59:59.9999' AS TIMESTAMP)", "31/12/2024 23:59:59"},
        {"CAST('2024-03-05 13:45:09.9995' AS TIMESTAMP)", "05/03/2024 13:45:09"},
        {"CAST('23:59:59.9999' AS TIME)", "23:59:59"},
        {"TRUE", "True"},
        {"FALSE", "False"},
        {"CAST('  ab  ' AS CHAR(8))", "ab"},
        {"CAST(ASCII_CHAR(9) || 'x' || ASCII_CHAR(10) AS VARCHAR(10))", "x"},
        {"CAST(' a b ' AS BLOB SUB_TYPE TEXT)", "a b"},
        {"CAST(x'2041C3A3FF4220' AS BLOB SUB_TYPE BINARY)", "A???B"},
        {"CAST(NULL AS INTEGER)", ""},
        {"CAST('' AS VARCHAR(5))", ""},
    };
    // All cases become columns of one row, aliased C0, C1 and so on, and esperado joins their
    // texts in the same order.
    std::string sql = "SELECT ", esperado;
    for (size_t i = 0; i < std::size(kCasos); ++i) {
        // For example "SELECT CAST(7 AS SMALLINT) AS C0, CAST(-1234567 AS INTEGER) AS C1, ...".
        sql += (i ? ", " : "") + std::string(kCasos[i].coluna) + " AS C" + std::to_string(i);
        esperado += kCasos[i].texto;
    }
    // The dataset uses the data module's connection, the same connection the code under test reads
    // through.
    platform::dataset::QueryDataset q(m_dm->FDConnection1.Conexao());
    // RDB$DATABASE is Firebird's one-row system table, so the query gives exactly one row.
    q.setSQL(sql + " FROM RDB$DATABASE");
    q.open();
    EXPECT_EQ(TextoMD5Registro(q), esperado);
    // GeraMD5Registro must equal MD5Texto of the text TextoMD5Registro builds, so the two cannot
    // drift apart.
    EXPECT_EQ(GeraMD5Registro(q), MD5Texto(esperado));

    // Each case alone, so that a wrong form names its column.
    for (size_t i = 0; i < std::size(kCasos); ++i) {
        SCOPED_TRACE(kCasos[i].coluna);
        // The same dataset is reused: each setSQL and open replaces the one-column row before it
        // is read.
        q.setSQL(std::string("SELECT ") + kCasos[i].coluna + " AS C FROM RDB$DATABASE");
        q.open();
        EXPECT_EQ(TextoMD5Registro(q), kCasos[i].texto);
    }
}

// Names are matched exactly and with case: "Codigo" and "status" enter, and IDPESSOA and
// CODIGOPRODUTO enter although they start like excluded names.
TEST_F(Digestos, KeysDigestStampAndStatusFlagsAreLeftOutByTheirExactName) {
    static const struct {
        const char* nome;
        bool entra;
    } kCasos[] = {
        {"MD5", false},       {"DATA_ATUALIZACAO", false}, {"ID", false},
        {"IDNF", false},      {"CODIGO", false},           {"STATUS", false},
        {"CANCELADA", false}, {"CANCELADOITEM", false},    {"Codigo", true},
        {"status", true},     {"IDPESSOA", true},          {"CODIGOPRODUTO", true},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        platform::dataset::QueryDataset q(m_dm->FDConnection1.Conexao());
        // The name is quoted so its case survives; for "Codigo" the row is 'A', 'valor', 'Z' and
        // the text is "AvalorZ".
        q.setSQL(std::string("SELECT 'A' AS PRIMEIRO, 'valor' AS \"") + c.nome +
                 "\", 'Z' AS ULTIMO FROM RDB$DATABASE");
        q.open();
        EXPECT_EQ(TextoMD5Registro(q), c.entra ? "AvalorZ" : "AZ");
    }
    // No separator: AB and C digest as A and BC.
    platform::dataset::QueryDataset q(m_dm->FDConnection1.Conexao());
    q.setSQL("SELECT 'AB' AS X, 'C' AS Y FROM RDB$DATABASE");
    q.open();
    // Both rows read "ABC" once joined, so their digests are equal.
    const std::string um = GeraMD5Registro(q);
    q.setSQL("SELECT 'A' AS X, 'BC' AS Y FROM RDB$DATABASE");
    q.open();
    EXPECT_EQ(GeraMD5Registro(q), um);
    // Nothing left: the digest of the empty text.
    q.setSQL("SELECT 1 AS ID, CAST(NULL AS INTEGER) AS X, 'A' AS STATUS FROM RDB$DATABASE");
    // ID and STATUS are left out by name and the null adds nothing, so the text is empty.
    q.open();
    EXPECT_EQ(GeraMD5Registro(q), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST_F(Digestos, AtualizaMD5GivesEachRowTheDigestOfItsOwnContents) {
    // The items of document 1 share IDNF: each still gets its own row's digest.
    EXPECT_TRUE(AtualizaMD5("NF_PRODUTOS", "IDNF", 1));
    // Row 12, in table order without CODIGO, IDNF and CANCELADOITEM, reads 2, 2,5, 10, 25, SUCO
    // and 05/03/2024, giving "22,51025SUCO05/03/2024".
    EXPECT_EQ(Md5("NF_PRODUTOS", "CODIGO", 12), MD5Texto("22,51025SUCO05/03/2024"));
    // Row 10 reads 1, 1, 9,5, 9,5 and COCA-COLA 2L, giving "119,59,5COCA-COLA 2L"; row 11 differs
    // only in CODIGO, which is left out.
    EXPECT_EQ(Md5("NF_PRODUTOS", "CODIGO", 10), MD5Texto("119,59,5COCA-COLA 2L"));
    EXPECT_EQ(Md5("NF_PRODUTOS", "CODIGO", 11), Md5("NF_PRODUTOS", "CODIGO", 10))
        << "equal rows, equal digests";

    // Stable: a second refresh writes the same digests.
    const std::string antes = Md5("NF_PRODUTOS", "CODIGO", 12);
    // The same row refreshed through the CODIGO key instead of IDNF.
    EXPECT_TRUE(AtualizaMD5("NF_PRODUTOS", "CODIGO", 12));
    EXPECT_EQ(Md5("NF_PRODUTOS", "CODIGO", 12), antes);

    // Id 0: exactly the rows without a digest, each through its own key.
    EXPECT_TRUE(AtualizaMD5("PRODUTOS", "CODIGO", 0));
    // Products 1 and 2 had no digest and product 3 an empty one; all three are digested.
    EXPECT_EQ(Md5("PRODUTOS", "CODIGO", 1), MD5Texto("COCA-COLA 2LP9,5110"));
    EXPECT_EQ(Md5("PRODUTOS", "CODIGO", 2), MD5Texto("SUCOP7110"));
    EXPECT_EQ(Md5("PRODUTOS", "CODIGO", 3), MD5Texto("AGUAP0110"));
    // Product 4 already had a digest of its own, so id 0 leaves it untouched.
    EXPECT_EQ(Md5("PRODUTOS", "CODIGO", 4), "X");
    // With every product digested, id 0 finds no rows and reports false.
    EXPECT_FALSE(AtualizaMD5("PRODUTOS", "CODIGO", 0)) << "nothing left to digest";
}

TEST_F(Digestos, AtualizaMD5RefusesTablesAndKeysOutsideItsList) {
    static const struct {
        const char* tabela;
        const char* chave;
    } kCasos[] = {
        {"NF", "CODIGO"},
        {"PRODUTOS", "DESCRICAO"},
        {"PRODUTOS", "IDNF"},
        {"PRODUTOS P; DELETE FROM PRODUTOS", "CODIGO"},
        {"PRODUTOS", "CODIGO = 1 OR 1"},
        {"", ""},
    };
    // Read first, so a refused call that still wrote something shows up at the end.
    const std::string antes = Md5("PRODUTOS", "CODIGO", 4);
    for (const auto& c : kCasos) {
        SCOPED_TRACE(std::string(c.tabela) + "/" + c.chave);
        // Each pair is tried with a single id and with id 0, and both must fail.
        EXPECT_FALSE(AtualizaMD5(c.tabela, c.chave, 4));
        EXPECT_FALSE(AtualizaMD5(c.tabela, c.chave, 0));
    }
    EXPECT_EQ(Md5("PRODUTOS", "CODIGO", 4), antes);
    // The row count is still the four products of kDados, so none of the refused names ran any
    // statement.
    EXPECT_EQ(Texto("SELECT COUNT(*) FROM PRODUTOS"), "4");
}

TEST_F(Digestos, RegistraIntegridadeKeepsOneRowPerPairAndCommitsAnActiveTransaction) {
    RegistraIntegridade("NF", 77);
    // The ID of the first row is kept to show that the repeat call keeps that row and does not
    // replace it.
    const std::string id = Texto("SELECT ID FROM INTEGRIDADE WHERE COD = 'NF' AND CODID = 77");
    RegistraIntegridade("NF", 77);
    RegistraIntegridade("NFP", 77);
    // NF and NFP each hold one row for 77, even though NF was registered twice.
    EXPECT_EQ(Texto("SELECT COUNT(*) FROM INTEGRIDADE WHERE CODID = 77"), "2");
    EXPECT_EQ(Texto("SELECT ID FROM INTEGRIDADE WHERE COD = 'NF' AND CODID = 77"), id);

    // Inside the module's transaction: committed at once, and the transaction goes on.
    m_dm->FDTransaction1.StartTransaction();
    // Called while the module's transaction is open.
    RegistraIntegridade("EDE", 78);
    EXPECT_TRUE(m_dm->FDTransaction1.Active());
    // Seen through Texto's separate connection, so the row is already committed while the
    // transaction is still active.
    EXPECT_EQ(Texto("SELECT COUNT(*) FROM INTEGRIDADE WHERE COD = 'EDE' AND CODID = 78"), "1");
    // The digest refresh also works inside the open transaction, and the new digest is visible
    // from outside.
    EXPECT_TRUE(AtualizaMD5("NF_PRODUTOS", "CODIGO", 10));
    EXPECT_TRUE(m_dm->FDTransaction1.Active());
    EXPECT_EQ(Md5("NF_PRODUTOS", "CODIGO", 10), MD5Texto("119,59,5COCA-COLA 2L"));
    // The rollback undoes nothing the calls above had already committed.
    m_dm->FDTransaction1.Rollback();
}

int main(int argc, char** argv) {
    // Set before the application object is built, since Qt reads the platform name when it starts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object exists before any test, because the data module and dialogs need it.
    TAplicacao app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
