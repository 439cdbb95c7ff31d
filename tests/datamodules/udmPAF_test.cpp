// The PAF-ECF module: its creation leaves the document copies open and empty (after one
// selection of the header on the main connection), a failing creation is handed on, and its
// installments spread and date picker work as the document datasets module's.

#include "datamodules/udmPAF.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "common/uTelasSuite.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/db/Error.h"
#include "tests/datamodules/ConexaoTeste.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Currency;
using platform::dataset::ClientDataset;

// Document 2 gets four installments of 25, totalling 100, for the spread test below.
const char* const kExtra = R"(
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (11, 2, 1, '2024-06-10', 25);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (12, 2, 2, '2024-07-10', 25);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (13, 2, 3, '2024-08-10', 25);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (14, 2, 4, '2024-09-10', 25);
)";

class PAF : public testsupport::DatabaseSuite {
protected:
    // SetUpTestSuite is gtest's once-per-suite hook, so the schema, demo data and these rows are
    // loaded once and shared by all three tests.
    static void SetUpTestSuite() {
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo, kExtra);
    }
};

TEST_F(PAF, CreationLeavesTheDocumentCopiesOpenAndEmpty) {
    testsupport::ConexaoTeste conexao(db->params());
    int falhas = 0;
    // The handler only counts calls; zero after construction means it reported no failure.
    TdmPAF dm(conexao, [&](std::exception_ptr) { ++falhas; });
    EXPECT_EQ(falhas, 0);
    // The three document copies are open, empty and have no logged changes. cdsFaturaNF stays
    // closed until a test gives it a CODIGO and opens it.
    for (ClientDataset* d : {&dm.cdsNF, &dm.cdsProdutosNF, &dm.cdsOperacaoNF}) {
        EXPECT_TRUE(d->active());
        EXPECT_TRUE(d->isEmpty());
        EXPECT_EQ(d->changeCount(), 0u);
    }
    // The header came through its selection: it has the table's columns.
    EXPECT_NE(dm.cdsNF.findField("NFPROPRIA"), nullptr);
    EXPECT_NE(dm.cdsProdutosNF.findField("VALORUNITARIO"), nullptr);
    EXPECT_NE(dm.cdsOperacaoNF.findField("IDOPERACAO"), nullptr);
    EXPECT_FALSE(dm.cdsFaturaNF.active());

    // The copies take a document's rows.
    dm.cdsProdutosNF.append();
    dm.cdsProdutosNF.field("DESCRICAO").setValue("X-SALADA");
    dm.cdsProdutosNF.field("QUANTIDADE").setValue(2.0);
    dm.cdsProdutosNF.post();
    // Reopening the header with PARAM 1 selects one row from the demo data.
    dm.cdsNF.params().byName("PARAM").setValue(1);
    dm.cdsNF.close();
    dm.cdsNF.open();
    EXPECT_EQ(dm.cdsNF.recordCount(), 1u);
}

TEST_F(PAF, AFailingCreationIsHandedOnWithTheItemsAndOperationsReady) {
    testsupport::TempDir vazio;
    platform::db::ConnectionParams params = db->params();
    // The connection points at a file in an empty directory, so creation fails and the handler
    // receives the error.
    params.set("Database", vazio.file("nenhum.fdb"));
    testsupport::ConexaoTeste conexao(params);
    std::vector<std::string> falhas;
    TdmPAF dm(conexao, [&](std::exception_ptr e) {
        try {
            // Only platform::db::Error is caught here, so any other exception type would escape
            // the handler.
            std::rethrow_exception(e);
        } catch (const platform::db::Error& erro) {
            falhas.push_back(erro.what());
        }
    });
    // The handler is called exactly once, the header stays closed, and the items and operations
    // copies are still open and empty.
    EXPECT_EQ(falhas.size(), 1u);
    EXPECT_FALSE(dm.cdsNF.active());
    for (ClientDataset* d : {&dm.cdsProdutosNF, &dm.cdsOperacaoNF}) {
        EXPECT_TRUE(d->active());
        EXPECT_TRUE(d->isEmpty());
    }
    // Without a handler the failure is dropped.
    EXPECT_NO_THROW(TdmPAF semTratamento(conexao));
}

class Tela : public TTelaParcelas {
public:
    // The stub puts the picker on row 2 and counts each request to hide it.
    int32_t LinhaPicker() const override { return 2; }
    void EscondePicker() override { ++escondido; }
    int escondido = 0;
};

TEST_F(PAF, InstallmentsSpreadAndThePickerHides) {
    testsupport::ConexaoTeste conexao(db->params());
    TdmPAF dm(conexao);
    auto& parcelas = dm.cdsFaturaNF;
    parcelas.params().byName("CODIGO").setValue(2);
    parcelas.open();
    parcelas.edit();
    parcelas.field("VALOR").setValue(Currency());
    // The values match 100 spread at the NF scale of three decimals: 100 / 3 gives 33.333 twice,
    // and the last takes 33.334.
    dm.Parcela(Currency::fromInt(100), Currency::fromInt(999), 1);
    std::vector<std::string> valores;
    for (parcelas.first(); !parcelas.eof(); parcelas.next())
        valores.push_back(parcelas.field("VALOR").asCurrency().toString());
    EXPECT_EQ(valores, (std::vector<std::string>{"0", "33.333", "33.333", "33.334"}));

    Tela tela;
    // The global points at a stack object, so it is reset to nullptr before the object goes out of
    // scope.
    frmFechaPaf = &tela;
    parcelas.setRecNo(2);
    const int antes = tela.escondido;
    // An edit and post on the picker's own row leave it showing; moving to row 3 is what hides it.
    parcelas.edit();
    parcelas.post();
    EXPECT_EQ(tela.escondido, antes);
    parcelas.setRecNo(3);
    EXPECT_GT(tela.escondido, antes);
    frmFechaPaf = nullptr;
}

}  // namespace
