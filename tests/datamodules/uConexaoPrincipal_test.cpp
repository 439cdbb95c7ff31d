// The data modules on the real connection data module, made as the program makes it (a
// zelkconfig.ini beside the program naming a demo database): the lookup module made before it,
// the supplier link committed through FDTransaction1, the product register's factor left to
// FDTransaction1's next commit, the PAF-ECF copies, and a creation failure handed to the
// application's handlers.

#include "datamodules/uConexaoPrincipal.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uMensagem.h"
#include "datamodules/uConsultas.h"
#include "datamodules/uDataSets.h"
#include "datamodules/udmPAF.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Currency;

class Principal : public testsupport::DatabaseSuite {
protected:
    static void SetUpTestSuite() {
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo,
                     "UPDATE PRODUTOS SET FATORCONVERSAO = 6 "
                     "WHERE CODIGO = 9;");
    }
    void SetUp() override {
        testsupport::writeFile(m_pasta.file("zelkconfig.ini"), db->iniSection());
        platform::system::setProgramFolder(m_pasta.path());
        // An operator who says yes to every question.
        m_operador.setInterval(5);
        QObject::connect(&m_operador, &QTimer::timeout, [] {
            TfrmMensagem* d = frmMensagem.data();
            if (!d || !d->isVisible() || d->property("atendido").toBool()) return;
            d->setProperty("atendido", true);
            QTest::mouseClick(d->btSim->isVisible() ? d->btSim : d->btOk, Qt::LeftButton);
        });
        m_operador.start();
    }
    void TearDown() override {
        FechaMensagens();
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    static Currency LeDeFora(const std::string& sql) {
        platform::db::Connection c(db->params());
        platform::db::Query q(c);
        q.setSQL(sql);
        q.open();
        return q.eof() ? Currency::fromInt(-1) : q.field(size_t{0}).asCurrency();
    }

    testsupport::TempDir m_pasta;
    QTimer m_operador;
};

TEST_F(Principal, ModulesWorkOnTheConnectionDataModule) {
    // The lookup module comes before the connection data module and asks for it only later.
    ASSERT_EQ(dmConnection, nullptr);
    EXPECT_THROW(ConexaoPrincipal().FDConnection1(), std::logic_error);
    TdmConsultas consultas(ConexaoPrincipal());
    auto conexao = std::make_unique<TdmConnection>();
    ASSERT_TRUE(conexao->FDConnection1.Connected());
    EXPECT_TRUE(consultas.BuscaBanco(1));
    EXPECT_EQ(consultas.fdqBanco().field("DESCRICAO").asString(), "BANCO DO BRASIL");

    TdmDataSets dataSets(ConexaoPrincipal());
    TdmPAF paf(ConexaoPrincipal(), EntregaFalhaAplicacao);
    for (auto* copia : {&paf.cdsNF, &paf.cdsProdutosNF, &paf.cdsOperacaoNF})
        EXPECT_TRUE(copia->active() && copia->isEmpty());

    // An imported item of supplier 11222333000181, inside the main transaction.
    conexao->FDTransaction1.StartTransaction();
    dataSets.cdsXML.open();
    dataSets.cdsXML.appendRecord({"11222333000181"});
    auto& item = dataSets.cdsXMLItens;
    item.open();
    item.append();
    item.field("CODIGOXML").setValue("F-9");
    item.field("CODIGOEMPRESA").setValue("9");
    EXPECT_EQ(item.field("IDPRODUTO").asInteger(), 9);
    item.field("QUANTIDADEORIGINAL").setValue(2.0);
    item.field("VALORTOTAL").setValue(60.0);
    // The register's own factor is dropped on "yes", with FDTransaction1's next commit.
    dataSets.Campo = "FATOR";
    item.field("FATOR").setValue(3.0);
    EXPECT_DOUBLE_EQ(item.field("QUANTIDADE").asFloat(), 6);
    EXPECT_EQ(LeDeFora("SELECT FATORCONVERSAO FROM PRODUTOS WHERE CODIGO = 9"),
              Currency::fromInt(6));
    // Posting links the supplier's code and commits the main transaction, which goes on.
    item.post();
    EXPECT_TRUE(conexao->FDTransaction1.Active());
    EXPECT_EQ(LeDeFora("SELECT FATOR FROM PRODUTOS_PESSOAS WHERE CODIGOFORNECEDOR = 'F-9'"),
              Currency::fromInt(3));
    EXPECT_EQ(LeDeFora("SELECT FATORCONVERSAO FROM PRODUTOS WHERE CODIGO = 9"),
              Currency::fromInt(1));
    conexao->FDTransaction1.Commit();
}

TEST_F(Principal, ACreationFailureReachesTheApplicationsHandlers) {
    TApplicationEvents eventos;
    std::string recebida;
    eventos.OnException = [&](QObject*, const std::exception& e) { recebida = e.what(); };
    EntregaFalhaAplicacao(std::make_exception_ptr(std::runtime_error("sem banco")));
    EXPECT_EQ(recebida, "sem banco");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
