// The lookups of a company's bank accounts, boleto portfolios and cheques against real rows.

#include "datamodules/uConsultas.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "platform/db/Error.h"
#include "tests/datamodules/ConexaoTeste.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

// The demo shop has company 1's bank account and boleto portfolio; cheques and a second
// company's accounts come here.
const char* const kExtra = R"(
INSERT INTO BANCO (CODIGO, EMPRESA, DESCRICAO, ATIVO) VALUES (20, 2, 'CAIXA FILIAL', 1);
INSERT INTO BANCO (CODIGO, EMPRESA, DESCRICAO, ATIVO) VALUES (21, 2, 'BANCO FILIAL', 0);
INSERT INTO CHEQUE (ID, IDEMPRESA, IDBANCO, NUMERO, VALOR) VALUES (1, 1, 1, '000101', 150);
INSERT INTO CHEQUE (ID, IDEMPRESA, IDBANCO, NUMERO, VALOR) VALUES (2, 1, 1, '000102', 80.5);
INSERT INTO CHEQUE (ID, IDEMPRESA, IDBANCO, NUMERO, VALOR) VALUES (3, 2, 20, '900001', 10);
)";

// Loads the demo shop plus the kExtra rows once for the whole suite, so every test here reads the
// same banks, portfolios and cheques.
class Consultas : public testsupport::DatabaseSuite {
protected:
    static void SetUpTestSuite() {
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo, kExtra);
    }
};

// Each case runs one lookup through member pointers for one company and checks two things: the
// lookup returns true only when the company has rows, and its query stays open holding exactly
// those keys.
TEST_F(Consultas, EachLookupLeavesTheCompanysRowsOpen) {
    testsupport::ConexaoTeste conexao(db->params());
    TdmConsultas dm(conexao);
    using Busca = bool (TdmConsultas::*)(int32_t);
    using Consulta = platform::dataset::QueryDataset& (TdmConsultas::*)();
    static const struct {
        const char* caso;
        Busca busca;
        Consulta consulta;
        const char* chave;
        int empresa;
        // Company 2's accounts include the inactive 21, so the bank lookup is expected not to
        // filter on ATIVO.
        std::set<int> chaves;
    } kCases[] = {
        {"bank accounts", &TdmConsultas::BuscaBanco, &TdmConsultas::fdqBanco, "CODIGO", 1, {1}},
        {"inactive ones too",
         &TdmConsultas::BuscaBanco,
         &TdmConsultas::fdqBanco,
         "CODIGO",
         2,
         {20, 21}},
        {"no bank account", &TdmConsultas::BuscaBanco, &TdmConsultas::fdqBanco, "CODIGO", 3, {}},
        {"boleto portfolios", &TdmConsultas::BuscaBoleto, &TdmConsultas::fdqBoleto, "ID", 1, {1}},
        {"no boleto portfolio", &TdmConsultas::BuscaBoleto, &TdmConsultas::fdqBoleto, "ID", 2, {}},
        {"cheques", &TdmConsultas::BuscaCheque, &TdmConsultas::fdqCheque, "ID", 1, {1, 2}},
        {"cheques of another company",
         &TdmConsultas::BuscaCheque,
         &TdmConsultas::fdqCheque,
         "ID",
         2,
         {3}},
        {"no cheque", &TdmConsultas::BuscaCheque, &TdmConsultas::fdqCheque, "ID", 0, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        // Company 3 has no bank account: the lookup gives false, yet the next lines still expect
        // the query open, only empty.
        EXPECT_EQ((dm.*c.busca)(c.empresa), !c.chaves.empty());
        platform::dataset::QueryDataset& q = (dm.*c.consulta)();
        EXPECT_TRUE(q.active());
        std::set<int> chaves;
        // Collecting into a set makes the check ignore the order the query returns rows in.
        for (q.first(); !q.eof(); q.next()) chaves.insert(q.field(c.chave).asInteger());
        EXPECT_EQ(chaves, c.chaves);
    }
}

// The main block makes the module before the connection data module: nothing may reach the
// connection until the first lookup.
class ConexaoAusente : public testsupport::ConexaoTeste {
public:
    using ConexaoTeste::ConexaoTeste;
    // Counts each request for the connection, so the test can see whether the module reached it
    // while being built.
    platform::db::Connection& FDConnection1() override {
        ++pedidos;
        return ConexaoTeste::FDConnection1();
    }
    int pedidos = 0;
};

// Expects no request after construction and at least one after the first lookup, and that the bank
// data source is bound to the bank query.
TEST_F(Consultas, MadeBeforeTheConnectionItAsksForItAtTheFirstLookup) {
    ConexaoAusente conexao(db->params());
    TdmConsultas dm(conexao);
    EXPECT_EQ(conexao.pedidos, 0);
    EXPECT_TRUE(dm.BuscaBanco(1));
    EXPECT_GT(conexao.pedidos, 0);
    EXPECT_EQ(&dm.dsBanco().dataset(), &dm.fdqBanco());
}

TEST_F(Consultas, DatabaseFailuresReachTheScreen) {
    testsupport::TempDir vazio;
    platform::db::ConnectionParams params = db->params();
    // Pointing Database at a file in an empty folder makes connecting fail, so the cheque lookup
    // must throw, leave its query closed and leave ImprimeDPL empty.
    params.set("Database", vazio.file("nenhum.fdb"));
    testsupport::ConexaoTeste conexao(params);
    TdmConsultas dm(conexao);
    EXPECT_THROW(dm.BuscaCheque(1), platform::db::Error);
    EXPECT_FALSE(dm.fdqCheque().active());
    EXPECT_TRUE(ImprimeDPL.empty());
}

}  // namespace
