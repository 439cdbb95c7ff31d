// The package arithmetic on real PRODUTO_PACOTE rows: Currency products and quotients at four
// decimals, then the columns' three (ties to even), written back to the table.

#include "datamodules/uCadastros.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "tests/datamodules/ConexaoTeste.h"
#include "tests/support/Database.h"

namespace {

using platform::Currency;

Currency C(const char* texto) { return *Currency::parse(texto); }

// One package row per case, as the screen finds it before the operator types.
struct Caso {
    const char* caso;
    int id;
    const char *quantidade, *unitario, *total;  // in the table
    const char* campo;                          // typed
    const char* valor;
    const char *quantidadeDepois, *unitarioDepois, *totalDepois;
};
const Caso kCasos[] = {
    {"quantity gives the total", 101, "0", "2.5", "0", "QUANTIDADE", "3", "3", "2.5", "7.5"},
    {"unit price gives the total", 102, "4", "0", "0", "VALORUNITARIO", "2", "4", "2", "8"},
    // 10 / 3 = 3.3333 at four decimals, 3.333 in the column; the total written is not
    // recomputed from it.
    {"total gives the unit price", 103, "3", "1", "0", "VALORTOTAL", "10", "3", "3.333", "10"},
    {"a third rounds down", 104, "3", "1", "0", "VALORTOTAL", "1", "3", "0.333", "1"},
    {"two thirds round up", 105, "3", "1", "0", "VALORTOTAL", "2", "3", "0.667", "2"},
    // 0.5 x 0.003 = 0.0015: half a thousandth, to the even 0.002; 0.5 x 0.001 = 0.0005 to 0.
    {"half a thousandth up to even", 106, "0", "0.003", "9", "QUANTIDADE", "0.5", "0.5", "0.003",
     "0.002"},
    {"half a thousandth down to even", 107, "0", "0.001", "9", "QUANTIDADE", "0.5", "0.5", "0.001",
     "0"},
    // 1.451 x 0.001 = 0.001451 is 0.0015 at four decimals, then half a thousandth: 0.002 (the
    // product is rounded as money first, then by the column).
    {"money rounding comes first", 108, "0", "0.001", "0", "QUANTIDADE", "1.451", "1.451", "0.001",
     "0.002"},
    {"zero quantity changes nothing", 109, "2", "5", "10", "QUANTIDADE", "0", "0", "5", "10"},
    {"negative quantity changes nothing", 110, "2", "5", "10", "QUANTIDADE", "-1", "-1", "5", "10"},
    {"zero unit price changes nothing", 111, "2", "5", "10", "VALORUNITARIO", "0", "2", "0", "10"},
    {"quantity without a unit price", 112, "2", "0", "10", "QUANTIDADE", "3", "3", "0", "10"},
    {"total without a quantity", 113, "0", "5", "10", "VALORTOTAL", "20", "0", "5", "20"},
};

class Cadastros : public testsupport::DatabaseSuite {
protected:
    static void SetUpTestSuite() {
        std::string sql;
        for (const Caso& c : kCasos)
            sql +=
                "INSERT INTO PRODUTO_PACOTE (ID, IDPRODUTO, IDPRODUTOITEM, QUANTIDADE, "
                "VALORUNITARIO, VALORTOTAL) VALUES (" +
                std::to_string(c.id) + ", 70, 1, " + c.quantidade + ", " + c.unitario + ", " +
                c.total + ");\n";
        sql +=
            "INSERT INTO PRODUTO_PACOTE (ID, IDPRODUTO, IDPRODUTOITEM, QUANTIDADE, "
            "VALORUNITARIO, VALORTOTAL) VALUES (200, 71, 1, 1, 1, 1);\n";
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo, sql);
    }
    static Currency Coluna(int id, const char* coluna) {
        platform::db::Connection c(db->params());
        platform::db::Query q(c);
        q.setSQL(std::string("SELECT ") + coluna + " FROM PRODUTO_PACOTE WHERE ID = :ID");
        q.param("ID").setInteger(id);
        q.open();
        return q.field(size_t{0}).asCurrency();
    }
};

TEST_F(Cadastros, PackageKeepsQuantityUnitPriceAndTotalConsistent) {
    testsupport::ConexaoTeste conexao(db->params());
    TdmCadastros dm(conexao);
    auto& pacote = dm.cdsPacote;
    pacote.params().byName("PARAM").setValue(70);
    pacote.open();
    ASSERT_EQ(pacote.recordCount(), std::size(kCasos));
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.caso);
        ASSERT_TRUE(pacote.locate("ID", c.id));
        pacote.edit();
        pacote.field(c.campo).setValue(C(c.valor));
        pacote.post();
        EXPECT_EQ(pacote.field("QUANTIDADE").asCurrency(), C(c.quantidadeDepois));
        EXPECT_EQ(pacote.field("VALORUNITARIO").asCurrency(), C(c.unitarioDepois));
        EXPECT_EQ(pacote.field("VALORTOTAL").asCurrency(), C(c.totalDepois));
    }
    ASSERT_EQ(pacote.applyUpdates(0), 0);
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.caso);
        EXPECT_EQ(Coluna(c.id, "VALORUNITARIO"), C(c.unitarioDepois));
        EXPECT_EQ(Coluna(c.id, "VALORTOTAL"), C(c.totalDepois));
    }
}

TEST_F(Cadastros, AFailingAssignmentReachesTheScreenAndTheNextChangeStillWorks) {
    testsupport::ConexaoTeste conexao(db->params());
    TdmCadastros dm(conexao);
    auto& pacote = dm.cdsPacote;
    pacote.params().byName("PARAM").setValue(71);
    pacote.open();
    pacote.edit();
    // A total past what money holds.
    pacote.field("VALORUNITARIO").setValue(C("900000000000"));
    EXPECT_THROW(pacote.field("QUANTIDADE").setValue(C("100000")), std::out_of_range);
    pacote.field("QUANTIDADE").setValue(C("2"));
    pacote.field("VALORUNITARIO").setValue(C("3"));
    EXPECT_EQ(pacote.field("VALORTOTAL").asCurrency(), C("6"));
    pacote.field("VALORTOTAL").setValue(C("9"));
    EXPECT_EQ(pacote.field("VALORUNITARIO").asCurrency(), C("4.5"));
    pacote.cancel();
}

// The package screen opens the package of the product it shows: opened before it is told the
// product, it is refused, naming the key, and never shows the last product's package again.
TEST_F(Cadastros, APackageOpenedBeforeItsProductIsRefusedNamingTheKey) {
    testsupport::ConexaoTeste conexao(db->params());
    TdmCadastros dm(conexao);
    auto& pacote = dm.cdsPacote;
    auto recusada = [&] {
        try {
            pacote.open();
            ADD_FAILURE() << "opened with " << pacote.recordCount() << " rows";
        } catch (const platform::db::Error& e) {
            EXPECT_NE(std::string(e.what()).find("'PARAM'"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(pacote.active());
    };
    recusada();
    pacote.params().byName("PARAM").setValue(70);
    pacote.open();
    EXPECT_EQ(pacote.recordCount(), std::size(kCasos));
    pacote.close();
    pacote.params().byName("PARAM").clearValue();
    recusada();
}

}  // namespace
