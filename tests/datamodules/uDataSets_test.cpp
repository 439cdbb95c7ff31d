// The document datasets module against a real database with the demo shop: the imported
// item's arithmetic, the product lookup and the supplier link, the return clamp, the
// installments and the date pickers. The message dialog runs for real on the offscreen
// platform; an "operator" timer answers it and writes down what it showed.

#include "datamodules/uDataSets.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/uMensagem.h"
#include "common/uTelasSuite.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "tests/datamodules/ConexaoTeste.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Currency;
using platform::dataset::Value;

// Rows the cases need beside the demo shop: products whose register has its own factor (or a
// null one), a description longer than the item's field, a supplier that does not import
// descriptions, installments of a fiscal document.
const char* const kExtra = R"(
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, FATORCONVERSAO, ATIVO) VALUES (50, 'CAIXA DE PARAFUSOS', 6, 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, FATORCONVERSAO, ATIVO) VALUES (51, 'CAIXA DE ARRUELAS', 6, 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, FATORCONVERSAO, ATIVO) VALUES (53, 'CAIXA DE PORCAS', NULL, 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, CODIGOBARRAS, ATIVO) VALUES (54, 'CAIXA DE PINOS', '7890123456789012345678901', 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, FATORCONVERSAO, ATIVO, CODIGOGERENCIAL)
VALUES (52, 'PARAFUSO SEXTAVADO ZINCADO M8 X 40 MM ROSCA TOTAL CLASSE 8.8 CAIXA COM CEM UNIDADES', 1, 1, 'PAR-M8');
INSERT INTO PESSOAS (CODIGO, NOME, CPFCNPJ, FORNECEDOR, IMPORTAPRODDESCRICAO)
VALUES (60, 'DISTRIBUIDORA SEM DESCRICAO', '99888777000166', 1, 0);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (1, 1, 1, '2024-06-10', 28.333);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (2, 1, 2, '2024-07-10', 28.333);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (3, 1, 3, '2024-08-10', 28.334);
)";

const char* const kNaoVinculado = "PRODUTO NÃO VINCULADO";

// ---- The operator at the message dialog --------------------------------------------------------

struct Dialogo {
    eMSG tipo;
    std::string texto;
    std::string detalhes;
};

enum class Resposta { Sim, Nao, Fechar };

// Answers every message dialog that opens while it lives with the button of `resposta`, and
// keeps what each showed. A dialog still open five seconds after its answer is closed and the
// test fails, so no case can hang.
class Operador {
public:
    Operador() {
        m_procura.setInterval(5);
        QObject::connect(&m_procura, &QTimer::timeout, [this] { Atende(); });
        m_procura.start();
    }
    Resposta resposta = Resposta::Fechar;
    std::vector<Dialogo> vistos;

private:
    void Atende() {
        TfrmMensagem* d = frmMensagem.data();
        if (!d || !d->isVisible()) return;
        if (d->property("atendido").toBool()) {
            if (m_desde.elapsed() > 5000) {
                ADD_FAILURE() << "a message dialog was left open";
                FechaMensagens();
            }
            return;
        }
        d->setProperty("atendido", true);
        m_desde.start();
        vistos.push_back({d->Tipo(), d->lbMsg->text().toStdString(),
                          d->mmMsgExtendida->toPlainText().toStdString()});
        QPushButton* b = resposta == Resposta::Sim   ? d->btSim
                         : resposta == Resposta::Nao ? d->btNao
                                                     : d->btOk;
        if (!b->isVisible()) b = d->btOk->isVisible() ? d->btOk : d->btNao;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    QTimer m_procura;
    QElapsedTimer m_desde;
};

// ---- Fixture -----------------------------------------------------------------------------------

class DataSets : public testsupport::DatabaseSuite {
protected:
    static void SetUpTestSuite() {
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo, kExtra);
    }
    void SetUp() override {
        platform::system::setProgramFolder(m_pasta.path());
        operador = std::make_unique<Operador>();
        m_conexao = std::make_unique<testsupport::ConexaoTeste>(db->params());
        dm = std::make_unique<TdmDataSets>(*m_conexao);
        dm->cdsXML.open();
        dm->cdsXML.appendRecord({"11222333000181"});
        dm->cdsXMLItens.open();
    }
    void TearDown() override {
        FechaMensagens();
        dm.reset();
        m_conexao.reset();
        operador.reset();
    }
    // The dialogs shown from here on, answered with `resposta`.
    const std::vector<Dialogo>& Dialogos(Resposta resposta = Resposta::Fechar) {
        operador->resposta = resposta;
        operador->vistos.clear();
        return operador->vistos;
    }

    struct Item {
        const char* codigo;
        double quantidadeOriginal, quantidade, valorTotal, valorUnitario, fator;
    };
    // A new item being inserted, filled as the import screen fills it (no handler of the
    // arithmetic runs while Campo is empty; the code's lookup does).
    void NovoItem(const Item& i) {
        dm->Campo = "";
        auto& itens = dm->cdsXMLItens;
        itens.append();
        itens.field("CODIGOXML").setValue("FORN-1");
        itens.field("CODIGOEMPRESA").setValue(i.codigo);
        itens.field("QUANTIDADEORIGINAL").setValue(i.quantidadeOriginal);
        itens.field("QUANTIDADE").setValue(i.quantidade);
        itens.field("VALORTOTAL").setValue(i.valorTotal);
        itens.field("VALORUNITARIO").setValue(i.valorUnitario);
        itens.field("FATOR").setValue(i.fator);
    }
    double Valor(const char* campo) { return dm->cdsXMLItens.field(campo).asFloat(); }

    // A number read by another attachment, which sees only what is committed.
    static Currency LeDeFora(const std::string& sql) {
        platform::db::Connection c(db->params());
        platform::db::Query q(c);
        q.setSQL(sql);
        q.open();
        return q.field(size_t{0}).asCurrency();
    }

    testsupport::TempDir m_pasta;
    std::unique_ptr<Operador> operador;
    std::unique_ptr<testsupport::ConexaoTeste> m_conexao;
    std::unique_ptr<TdmDataSets> dm;
};

// ---- Factor, quantity, unit price ---------------------------------------------------------------

TEST_F(DataSets, FactorGivesQuantityAndUnitPrice) {
    static const struct {
        const char* caso;
        const char* campo;
        Item item;
        double fator;
        double quantidade, unitario;  // expected
    } kCases[] = {
        {"box of 12", "FATOR", {"4", 2, 2, 120, 60, 1}, 12, 24, 5},
        {"half", "FATOR", {"4", 10, 10, 50, 5, 1}, 0.5, 5, 10},
        {"a third", "FATOR", {"4", 3, 3, 10, 10.0 / 3, 1}, 1, 3, 10.0 / 3},
        {"zero factor does nothing", "FATOR", {"4", 2, 2, 120, 60, 1}, 0, 2, 60},
        {"negative factor does nothing", "FATOR", {"4", 2, 2, 120, 60, 1}, -3, 2, 60},
        {"another field being edited", "QUANTIDADE", {"4", 2, 2, 120, 60, 1}, 12, 2, 60},
        {"a code that is no product number", "FATOR", {"ABC", 4, 4, 8, 2, 1}, 3, 12, 8.0 / 12},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        const auto& vistos = Dialogos();
        NovoItem(c.item);
        dm->Campo = c.campo;
        dm->cdsXMLItens.field("FATOR").setValue(c.fator);
        EXPECT_TRUE(vistos.empty());
        EXPECT_DOUBLE_EQ(Valor("FATOR"), c.fator);
        EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), c.quantidade);
        EXPECT_DOUBLE_EQ(Valor("VALORUNITARIO"), c.unitario);
        dm->cdsXMLItens.cancel();
    }
}

TEST_F(DataSets, QuantityGivesUnitPriceAndFactor) {
    static const struct {
        const char* caso;
        const char* tipoNF;
        double quantidadeOriginal;
        double quantidade;
        double esperada, unitario, fator;
    } kCases[] = {
        {"twelve of two", "", 2, 12, 12, 10, 6},
        {"fewer than the document", "CO", 10, 4, 4, 30, 0.4},
        {"zero becomes one", "", 4, 0, 1, 120, 0.25},
        {"returns keep price and factor", "DE", 2, 12, 12, 99, 7},
        {"outgoing returns too", "DS", 2, 12, 12, 99, 7},
        {"zero becomes one on a return", "DE", 2, 0, 1, 99, 7},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        const auto& vistos = Dialogos();
        NovoItem({"4", c.quantidadeOriginal, 5, 120, 99, 7});
        dm->TipoNF = c.tipoNF;
        dm->Campo = "QUANTIDADE";
        dm->cdsXMLItens.field("QUANTIDADE").setValue(c.quantidade);
        EXPECT_TRUE(vistos.empty());
        EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), c.esperada);
        EXPECT_DOUBLE_EQ(Valor("VALORUNITARIO"), c.unitario);
        EXPECT_DOUBLE_EQ(Valor("FATOR"), c.fator);
        dm->cdsXMLItens.cancel();
    }
    dm->TipoNF = "";

    // While the factor is being edited, the quantity the factor writes recomputes nothing.
    NovoItem({"4", 2, 2, 120, 60, 1});
    dm->Campo = "FATOR";
    dm->cdsXMLItens.field("FATOR").setValue(3.0);
    EXPECT_DOUBLE_EQ(Valor("FATOR"), 3);
    EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), 6);
}

// A zero original quantity leaves no result: the typed value is refused with a warning and the
// item keeps every value it had; nothing infinite or undefined is ever stored.
TEST_F(DataSets, ZeroDivisorsAreRefusedWithAWarning) {
    static const struct {
        const char* caso;
        const char* campo;
        const char* tipoNF;
        Item item;
        double digitado;
        bool recusa;
        const char* aviso;
    } kCases[] = {
        {"factor on a zero original quantity",
         "FATOR",
         "",
         {"4", 0, 5, 100, 20, 2},
         12,
         true,
         "Não é possível aplicar o fator: a quantidade original do item é zero."},
        {"quantity on a zero original quantity",
         "QUANTIDADE",
         "",
         {"4", 0, 5, 100, 20, 2},
         10,
         true,
         "Não é possível recalcular o item com esta quantidade: a quantidade original do item é "
         "zero."},
        {"zero quantity on a zero original quantity",
         "QUANTIDADE",
         "",
         {"4", 0, 5, 100, 20, 2},
         0,
         true,
         "Não é possível recalcular o item com esta quantidade: a quantidade original do item é "
         "zero."},
        {"a factor whose quantity overflows",
         "FATOR",
         "",
         {"4", 1e300, 5, 100, 20, 2},
         1e300,
         true,
         "Não é possível aplicar o fator: a quantidade ou o valor unitário do item ficariam fora "
         "dos limites."},
        {"a quantity whose unit price overflows",
         "QUANTIDADE",
         "",
         {"4", 2, 5, 1e300, 20, 2},
         1e-300,
         true,
         "Não é possível recalcular o item com esta quantidade: o valor unitário ou o fator do "
         "item ficariam fora dos limites."},
        // A return divides nothing: the zero still becomes one.
        {"return with a zero original quantity",
         "QUANTIDADE",
         "DE",
         {"4", 0, 5, 100, 20, 2},
         0,
         false,
         nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        const auto& vistos = Dialogos();
        NovoItem(c.item);
        dm->TipoNF = c.tipoNF;
        dm->Campo = c.campo;
        dm->cdsXMLItens.field(c.campo).setValue(c.digitado);
        for (const char* campo : {"QUANTIDADE", "VALORUNITARIO", "FATOR"})
            EXPECT_TRUE(std::isfinite(Valor(campo))) << campo;
        if (c.recusa) {
            ASSERT_EQ(vistos.size(), 1u);
            EXPECT_EQ(vistos[0].tipo, MSG_WAR);
            EXPECT_EQ(vistos[0].texto, c.aviso);
            EXPECT_EQ(vistos[0].detalhes, "Produto : 4 - REFRIGERANTE LATA 350ML");
            EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), c.item.quantidade);
            EXPECT_DOUBLE_EQ(Valor("VALORUNITARIO"), c.item.valorUnitario);
            EXPECT_DOUBLE_EQ(Valor("FATOR"), c.item.fator);
        } else {
            EXPECT_TRUE(vistos.empty());
            EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), 1);
        }
        dm->cdsXMLItens.cancel();
    }
    dm->TipoNF = "";

    // The item still takes a usable value afterwards.
    NovoItem({"4", 0, 5, 100, 20, 2});
    const auto& vistos = Dialogos();
    dm->Campo = "FATOR";
    dm->cdsXMLItens.field("FATOR").setValue(3.0);
    EXPECT_EQ(vistos.size(), 1u);
    dm->cdsXMLItens.field("QUANTIDADEORIGINAL").setValue(4.0);
    dm->cdsXMLItens.field("FATOR").setValue(3.0);
    EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), 12);
    EXPECT_DOUBLE_EQ(Valor("VALORUNITARIO"), 100.0 / 12);
}

// A product whose register has a factor of its own: the operator chooses where the factor
// stays.
TEST_F(DataSets, FactorInTwoPlacesAsksTheOperator) {
    m_conexao->StartTransaction();

    // Yes: the register's factor goes back to 1 with the main transaction's next commit.
    {
        const auto& vistos = Dialogos(Resposta::Sim);
        NovoItem({"50", 2, 2, 120, 60, 1});
        dm->Campo = "FATOR";
        dm->cdsXMLItens.field("FATOR").setValue(12.0);
        ASSERT_EQ(vistos.size(), 1u);
        EXPECT_EQ(vistos[0].tipo, MSG_CONF);
        EXPECT_EQ(vistos[0].texto,
                  "Não é possível utilizar fator em 2 lugares. Deseja remover o fator do "
                  "cadastro de produtos?");
        EXPECT_EQ(vistos[0].detalhes, "Produto : 50 - CAIXA DE PARAFUSOS");
        EXPECT_DOUBLE_EQ(Valor("FATOR"), 12);
        EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), 24);
        EXPECT_DOUBLE_EQ(Valor("VALORUNITARIO"), 5);
        EXPECT_EQ(LeDeFora("SELECT FATORCONVERSAO FROM PRODUTOS WHERE CODIGO = 50"),
                  Currency::fromInt(6))
            << "not before the commit";
        m_conexao->Commit();
        EXPECT_EQ(LeDeFora("SELECT FATORCONVERSAO FROM PRODUTOS WHERE CODIGO = 50"),
                  Currency::fromInt(1));
        dm->cdsXMLItens.cancel();
    }
    // No: the item's factor becomes 1 and the register keeps its own.
    for (const char* codigo : {"51", "53"}) {
        SCOPED_TRACE(codigo);
        const auto& vistos = Dialogos(Resposta::Nao);
        NovoItem({codigo, 2, 2, 120, 60, 1});
        dm->Campo = "FATOR";
        dm->cdsXMLItens.field("FATOR").setValue(12.0);
        EXPECT_EQ(vistos.size(), 1u);
        EXPECT_DOUBLE_EQ(Valor("FATOR"), 1);
        EXPECT_DOUBLE_EQ(Valor("QUANTIDADE"), 2);
        EXPECT_DOUBLE_EQ(Valor("VALORUNITARIO"), 60);
        dm->cdsXMLItens.cancel();
    }
    EXPECT_EQ(LeDeFora("SELECT FATORCONVERSAO FROM PRODUTOS WHERE CODIGO = 51"),
              Currency::fromInt(6));
    // A factor of 1 on the item does not ask.
    {
        const auto& vistos = Dialogos(Resposta::Sim);
        NovoItem({"51", 2, 2, 120, 60, 3});
        dm->Campo = "FATOR";
        dm->cdsXMLItens.field("FATOR").setValue(1.0);
        EXPECT_TRUE(vistos.empty());
        dm->cdsXMLItens.cancel();
    }
}

// ---- Returned quantity ----------------------------------------------------------------------

TEST_F(DataSets, ReturnedQuantityIsClampedToTheAvailableOne) {
    static const struct {
        double disponivel, devolvida;
        double quantidade, saldo;
    } kCases[] = {
        {3, 5, 3, 0},
        {3, -1, 3, 0},
        {3, 2, 2, 1},
        {3, 3, 3, 0},
        {3, 0, 0, 3},
        {2.5, 1.25, 1.25, 1.25},
        {3, NAN, 3, 0},
        // An available quantity below zero ends at itself rather than clamping forever.
        {-1, 2, -1, 0},
    };
    auto& dev = dm->cdsControleDev;
    dev.open();
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.disponivel) + " " + std::to_string(c.devolvida));
        dev.append();
        dev.field("QUANTIDADEANTERIOR").setValue(c.disponivel);
        dev.field("QUANTIDADE").setValue(c.devolvida);
        EXPECT_DOUBLE_EQ(dev.field("QUANTIDADE").asFloat(), c.quantidade);
        EXPECT_DOUBLE_EQ(dev.field("QUANTIDADESALDO").asFloat(), c.saldo);
        dev.post();
    }
}

// ---- Product lookup ------------------------------------------------------------------------

TEST_F(DataSets, ProductLookupFollowsTheSearchOrder) {
    static const struct {
        const char* caso;
        int ordem, multiplos;
        std::string codigo;
        int produto;
        const char* descricao;
    } kCases[] = {
        {"code", 1, 0, "4", 4, "REFRIGERANTE LATA 350ML"},
        {"bar code", 1, 0, "7894900011517", 4, "REFRIGERANTE LATA 350ML"},
        {"management code is not sought first at order 1", 1, 0, "BEB001", 0, kNaoVinculado},
        {"management code at order 2", 2, 0, "BEB001", 4, "REFRIGERANTE LATA 350ML"},
        {"bar code at order 2", 2, 0, "7894900011517", 4, "REFRIGERANTE LATA 350ML"},
        {"code at order 2 by the last query", 2, 0, "4", 4, "REFRIGERANTE LATA 350ML"},
        {"code at order 2 after the alternative codes", 2, 1, "4", 4, "REFRIGERANTE LATA 350ML"},
        {"alternative code", 1, 1, "COCA350", 4, "REFRIGERANTE LATA 350ML"},
        {"inactive product by alternative code", 1, 1, "SUCOLAR", 11, "SUCO NATURAL DE LARANJA"},
        {"alternative codes off", 1, 0, "SUCOLAR", 0, kNaoVinculado},
        {"inactive product by code", 1, 0, "11", 0, kNaoVinculado},
        {"a longer description is cut to 66", 2, 0, "PAR-M8", 52,
         "PARAFUSO SEXTAVADO ZINCADO M8 X 40 MM ROSCA TOTAL CLASSE 8.8 CAIXA"},
        {"empty code", 1, 1, "", 0, kNaoVinculado},
        {"code written as SQL", 1, 1, "4' OR '1'='1", 0, kNaoVinculado},
        {"a bar code of 25 characters", 1, 0, "7890123456789012345678901", 54, "CAIXA DE PINOS"},
        {"a bar code of 25 characters at order 2", 2, 1, "7890123456789012345678901", 54,
         "CAIXA DE PINOS"},
        {"an unknown code as long as the widest code column", 1, 1, std::string(30, '7'), 0,
         kNaoVinculado},
        {"a code longer than any code column", 1, 1, std::string(31, '7'), 0, kNaoVinculado},
        {"a code much longer than any code column", 2, 1, std::string(300, '7'), 0, kNaoVinculado},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        dm->cdsXMLItens.append();
        dm->cdsXMLItens.field("DESCRICAO").setValue("ANTES");
        TConfigProdutos config;
        config.PROD_ORDEM1 = c.ordem;
        config.PROD_UTILIZAMULTIPLOSCODIGO = c.multiplos;
        EXPECT_EQ(dm->BuscaIDProduto(c.codigo, config), c.produto);
        EXPECT_EQ(dm->cdsXMLItens.field("DESCRICAO").asString(), c.descricao);

        // The code typed on the item goes through the same lookup with the module's settings.
        dm->ConfigProdutos = config;
        dm->cdsXMLItens.field("CODIGOEMPRESA").setValue(c.codigo);
        EXPECT_EQ(dm->cdsXMLItens.field("IDPRODUTO").asInteger(), c.produto);
        EXPECT_EQ(dm->cdsXMLItens.field("DESCRICAO").asString(), c.descricao);
        dm->cdsXMLItens.cancel();
    }
}

// ---- Supplier link --------------------------------------------------------------------------

TEST_F(DataSets, PostingALinkedItemLearnsTheSuppliersCode) {
    struct Vinculo {
        std::string produto, descricao;
        int linhas;
    };
    auto vinculo = [](const std::string& fornecedor, const std::string& cnpj) {
        platform::db::Connection c(db->params());
        platform::db::Query q(c);
        q.setSQL(
            "SELECT CODIGOEMPRESA, DESCRICAOFORNECEDOR, FATOR FROM PRODUTOS_PESSOAS "
            "WHERE CODIGOFORNECEDOR = :F AND CNPJ = :C");
        q.param("F").setString(fornecedor);
        q.param("C").setString(cnpj);
        q.open();
        Vinculo v{"", "", 0};
        for (; !q.eof(); q.next(), ++v.linhas) {
            v.produto = q.field("CODIGOEMPRESA").asString();
            v.descricao = q.field("DESCRICAOFORNECEDOR").asStringOr("<null>");
        }
        return v;
    };
    auto posta = [&](const char* cnpj, const char* fornecedor, const char* codigo) {
        dm->cdsXML.edit();
        dm->cdsXML.field("CPFCNPJFORN").setValue(cnpj);
        dm->cdsXML.post();
        NovoItem({codigo, 1, 1, 10, 10, 12});
        dm->cdsXMLItens.field("CODIGOXML").setValue(fornecedor);
        dm->cdsXMLItens.field("CODIGOBARRAS").setValue("7890000000001");
        dm->cdsXMLItens.field("DESCRICAOORIGINAL").setValue("PARAF. 'M8' CX/100");
        dm->cdsXMLItens.post();
    };

    // The main transaction is open, as in the suite: the link is committed at once.
    m_conexao->StartTransaction();
    posta("11222333000181", "P-100", "52");
    EXPECT_EQ(m_conexao->commits, 1);
    EXPECT_TRUE(m_conexao->TransacaoAtiva());
    Vinculo v = vinculo("P-100", "11222333000181");
    EXPECT_EQ(v.linhas, 1);
    EXPECT_EQ(v.produto, "52");
    EXPECT_EQ(v.descricao, "PARAF. 'M8' CX/100") << "this supplier imports descriptions";

    // The same supplier code again: the link is updated, not repeated.
    posta("11222333000181", "P-100", "53");
    v = vinculo("P-100", "11222333000181");
    EXPECT_EQ(v.linhas, 1);
    EXPECT_EQ(v.produto, "53");

    // A supplier that does not import descriptions, and one the shop does not know.
    for (const char* cnpj : {"99888777000166", "00000000000000"}) {
        SCOPED_TRACE(cnpj);
        posta(cnpj, "P-200", "52");
        v = vinculo("P-200", cnpj);
        EXPECT_EQ(v.linhas, 1);
        EXPECT_EQ(v.descricao, "");
    }

    // Without a main transaction the link commits on its own.
    m_conexao->Commit();
    const int commits = m_conexao->commits;
    posta("11222333000181", "P-300", "4");
    EXPECT_EQ(m_conexao->commits, commits);
    EXPECT_EQ(vinculo("P-300", "11222333000181").linhas, 1);

    // An item linked to no product learns nothing.
    posta("11222333000181", "P-400", "XYZ");
    EXPECT_EQ(dm->cdsXMLItens.field("DESCRICAO").asString(), kNaoVinculado);
    EXPECT_EQ(vinculo("P-400", "11222333000181").linhas, 0);
}

// Database failures of the lookup and of the link reach the code that changed the field or
// posted the item: the post is aborted and the item keeps its values.
TEST_F(DataSets, DatabaseFailuresReachTheScreen) {
    testsupport::TempDir vazio;
    platform::db::ConnectionParams params = db->params();
    params.set("Database", vazio.file("nenhum.fdb"));
    testsupport::ConexaoTeste semBanco(params);
    TdmDataSets modulo(semBanco);
    modulo.cdsXML.open();
    modulo.cdsXML.appendRecord({"11222333000181"});
    auto& itens = modulo.cdsXMLItens;
    itens.open();
    itens.append();
    itens.field("IDPRODUTO").setValue(4);
    itens.field("DESCRICAO").setValue("ANTES");
    EXPECT_THROW(itens.post(), platform::db::Error);
    EXPECT_EQ(itens.state(), platform::dataset::DatasetState::Insert);
    EXPECT_THROW(itens.field("CODIGOEMPRESA").setValue("5"), platform::db::Error);
    EXPECT_EQ(itens.field("DESCRICAO").asString(), "ANTES");
    EXPECT_EQ(itens.field("IDPRODUTO").asInteger(), 4);
    itens.cancel();
}

// ---- Installments and date pickers ---------------------------------------------------------

class Tela : public TTelaParcelas {
public:
    explicit Tela(int32_t linha) : linha(linha) {}
    int32_t LinhaPicker() const override { return linha; }
    void EscondePicker() override { ++escondido; }
    int32_t linha;
    int escondido = 0;
};

TEST_F(DataSets, InstallmentsOfRealDocumentsAddUpAfterTheSpread) {
    // DAV 3: two installments of 62.80; the first becomes 25.60.
    auto& dav = dm->cdsFaturaDAV;
    dav.params().byName("CODIGO").setValue(3);
    dav.open();
    ASSERT_EQ(dav.recordCount(), 2u);
    dav.edit();
    dav.field("VALOR").setValue(Currency::fromRaw(256000));
    dm->ParcelaDAV(Currency::fromRaw(1256000), Currency(), 1);
    dav.last();
    EXPECT_EQ(dav.field("VALOR").asCurrency(), Currency::fromInt(100));

    // NF 1: three installments at three decimals. A total of 100 with the first at 0.001 makes
    // a quota of 49.9995, which the field keeps as 50.000 (half a thousandth, to even); the
    // last one takes 49.999, and the table adds up to the total.
    auto& nf = dm->cdsFaturaNF;
    nf.params().byName("CODIGO").setValue(1);
    nf.open();
    nf.edit();
    nf.field("VALOR").setValue(*Currency::parse("0.001"));
    dm->Parcela(Currency::fromInt(100), Currency(), 1);
    EXPECT_EQ(nf.applyUpdates(0), 0);
    EXPECT_EQ(LeDeFora("SELECT SUM(VALOR) FROM NF_FATURA WHERE IDNF = 1"), Currency::fromInt(100));
    EXPECT_EQ(LeDeFora("SELECT VALOR FROM NF_FATURA WHERE ID = 2"), Currency::fromInt(50));
    EXPECT_EQ(LeDeFora("SELECT VALOR FROM NF_FATURA WHERE ID = 3"), *Currency::parse("49.999"));
}

// A number that names no installment (0 among them) would give every later installment a
// quota of 0: the spread refuses it with a warning, and every installment keeps its value,
// the changed one still pending.
TEST_F(DataSets, AnInstallmentNumberOutsideTheDocumentIsRefused) {
    struct Caso {
        const char* nome;
        platform::dataset::ClientDataset& parcelas;
        int documento;
        int32_t parcela;
        bool dav;
    };
    const Caso kCasos[] = {
        {"NF, 0", dm->cdsFaturaNF, 1, 0, false},
        {"NF, -1", dm->cdsFaturaNF, 1, -1, false},
        {"NF, one past the last", dm->cdsFaturaNF, 1, 4, false},
        {"DAV, 0", dm->cdsFaturaDAV, 3, 0, true},
        {"DAV, one past the last", dm->cdsFaturaDAV, 3, 3, true},
        {"DAV, the largest number", dm->cdsFaturaDAV, 3, INT32_MAX, true},
    };
    for (const Caso& c : kCasos) {
        SCOPED_TRACE(c.nome);
        auto& parcelas = c.parcelas;
        parcelas.params().byName("CODIGO").setValue(c.documento);
        parcelas.open();
        std::vector<Currency> antes;
        for (parcelas.first(); !parcelas.eof(); parcelas.next())
            antes.push_back(parcelas.field("VALOR").asCurrency());
        ASSERT_GE(antes.size(), 2u);
        parcelas.first();
        parcelas.edit();
        parcelas.field("VALOR").setValue(Currency::fromInt(7));
        const auto& vistos = Dialogos();
        if (c.dav)
            dm->ParcelaDAV(Currency::fromInt(1000), Currency(), c.parcela);
        else
            dm->Parcela(Currency::fromInt(1000), Currency(), c.parcela);
        ASSERT_EQ(vistos.size(), 1u);
        EXPECT_EQ(vistos[0].tipo, MSG_WAR);
        EXPECT_THAT(vistos[0].texto,
                    ::testing::HasSubstr("Parcela " + std::to_string(c.parcela) + " inv"));
        EXPECT_EQ(parcelas.state(), platform::dataset::DatasetState::Edit);
        EXPECT_EQ(parcelas.field("VALOR").asCurrency(), Currency::fromInt(7));
        parcelas.cancel();
        std::vector<Currency> depois;
        for (parcelas.first(); !parcelas.eof(); parcelas.next())
            depois.push_back(parcelas.field("VALOR").asCurrency());
        EXPECT_EQ(depois, antes);
        parcelas.close();
    }
}

TEST_F(DataSets, DatePickerHidesWhenTheGridLeavesItsRow) {
    Tela telaNF(1), telaDAV(2);
    struct Caso {
        const char* nome;
        TTelaParcelas*& tela;
        Tela& minha;
        platform::dataset::ClientDataset& parcelas;
        int documento;
    };
    for (const Caso& c : {Caso{"NF", frmNF, telaNF, dm->cdsFaturaNF, 1},
                          Caso{"DAV", frmDAV, telaDAV, dm->cdsFaturaDAV, 3}}) {
        SCOPED_TRACE(c.nome);
        // No screen: nothing to hide.
        c.parcelas.params().byName("CODIGO").setValue(c.documento);
        c.parcelas.open();
        c.parcelas.next();
        c.parcelas.close();

        c.tela = &c.minha;
        c.parcelas.open();  // on row 1
        c.parcelas.setRecNo(static_cast<size_t>(c.minha.linha));
        const int antes = c.minha.escondido;
        c.parcelas.edit();
        c.parcelas.post();
        EXPECT_EQ(c.minha.escondido, antes) << "on the picker's row";
        c.parcelas.setRecNo(c.minha.linha == 1 ? 2 : 1);
        EXPECT_GT(c.minha.escondido, antes);
        c.parcelas.close();
        c.tela = nullptr;
    }
}

TEST_F(DataSets, WorkQueriesForgetTheirParametersWhenClosed) {
    for (auto* q : {&dm->fdqBusca, &dm->fdqBusca2, &dm->fdqBusca3, &dm->fdqBuscaXML}) {
        q->setSQL("SELECT DESCRICAO FROM PRODUTOS WHERE CODIGO = :P");
        q->params().at(0).setValue(4);
        q->open();
        EXPECT_EQ(q->field("DESCRICAO").asString(), "REFRIGERANTE LATA 350ML");
        q->close();
        EXPECT_TRUE(q->params().empty());
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
