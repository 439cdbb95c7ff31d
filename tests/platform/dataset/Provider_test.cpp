// The query -> provider -> client dataset chain against a real embedded database: opening a
// selection, the columns' types, editing and applying back with bound statements, failed
// applies, transactions, command text and the events the data modules bind.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Error.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/Database.h"

using platform::Currency;
using platform::encodeDate;
using platform::encodeTime;
using platform::dataset::ClientDataset;
using platform::dataset::Dataset;
using platform::dataset::Error;
using platform::dataset::FieldType;
using platform::dataset::Provider;
using platform::dataset::QueryDataset;
using platform::dataset::UpdateStatus;
using platform::dataset::Value;
using platform::db::Connection;
using platform::db::Transaction;
using testsupport::TestDatabase;

class ProviderTest : public testsupport::DatabaseSuite {
protected:
    static void SetUpTestSuite() {
        openDatabase(TestDatabase::Content::Empty, R"(
            CREATE TABLE PRODUTO (
              CODIGO INTEGER NOT NULL,
              DESCRICAO VARCHAR(66) NOT NULL,
              PRECO NUMERIC(18,4),
              CUSTO NUMERIC(15,2),
              PESO NUMERIC(18,6),
              FATOR DOUBLE PRECISION,
              ATIVO SMALLINT DEFAULT 1,
              VENDAVEL BOOLEAN,
              ESTOQUE BIGINT,
              CADASTRO DATE,
              ALTERADO TIMESTAMP,
              HORA TIME,
              CODIGOBARRAS CHAR(13),
              OBS BLOB SUB_TYPE TEXT,
              FOTO BLOB SUB_TYPE 0,
              CONSTRAINT PK_PRODUTO PRIMARY KEY (CODIGO),
              CONSTRAINT UQ_PRODUTO_BARRAS UNIQUE (CODIGOBARRAS)
            );
            CREATE TABLE GRUPO (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(20));
            CREATE TABLE ITEM (
              IDNF INTEGER NOT NULL,
              SEQ INTEGER NOT NULL,
              IDGRUPO INTEGER,
              QTD NUMERIC(18,3),
              CONSTRAINT PK_ITEM PRIMARY KEY (IDNF, SEQ)
            );
            CREATE TABLE SEMCHAVE (NOME VARCHAR(10), QTD INTEGER);
        )");
    }
    void SetUp() override {
        db->run(R"(
            DELETE FROM PRODUTO; DELETE FROM GRUPO; DELETE FROM ITEM; DELETE FROM SEMCHAVE;
            INSERT INTO PRODUTO (CODIGO, DESCRICAO, PRECO, CUSTO, PESO, FATOR, ATIVO, VENDAVEL,
              ESTOQUE, CADASTRO, ALTERADO, HORA, CODIGOBARRAS, OBS)
              VALUES (1, 'ÁGUA', 922337203685477.5807, 0.30, 123456789012.345678, 0.5, 1, TRUE,
              9000000000, '2024-02-29', '2024-02-29 13:01:02', '07:05:09', '789', 'gelada');
            INSERT INTO PRODUTO (CODIGO, DESCRICAO, PRECO) VALUES (2, 'SUCO', 4.5);
            INSERT INTO PRODUTO (CODIGO, DESCRICAO, PRECO) VALUES (3, 'PIZZA', 40);
            INSERT INTO GRUPO (ID, NOME) VALUES (5, 'COZINHA');
            INSERT INTO ITEM (IDNF, SEQ, IDGRUPO, QTD) VALUES (1, 1, 5, 2.5);
            INSERT INTO ITEM (IDNF, SEQ, IDGRUPO, QTD) VALUES (1, 2, 5, 1);
            INSERT INTO SEMCHAVE (NOME, QTD) VALUES ('A', 1);
            INSERT INTO SEMCHAVE (NOME, QTD) VALUES ('B', 1);
            INSERT INTO SEMCHAVE (NOME, QTD) VALUES ('B', 1);
        )");
    }

    // One value straight from the database, for checking what an apply wrote.
    Value read(const std::string& sql) {
        QueryDataset q(conn);
        q.setSQL(sql);
        q.open();
        return q.isEmpty() ? Value() : q.field(size_t{0}).value();
    }
    int64_t count(const std::string& table) {
        return read("SELECT COUNT(*) FROM " + table).asInt64();
    }

    Connection conn{db->params()};
};

TEST_F(ProviderTest, OpensASelectionWithTheColumnsTypes) {
    QueryDataset q(conn);
    q.setSQL("SELECT P.*, P.CUSTO * 2 AS DOBRO FROM PRODUTO P WHERE P.CODIGO = :CODIGO");
    ASSERT_EQ(q.params().size(), 1u);
    q.params().byName("codigo").setValue(1);
    q.open();
    ASSERT_EQ(q.recordCount(), 1u);

    static const struct {
        const char* field;
        FieldType type;
        int size;
        int scale;
        const char* origin;
        std::string text;
    } kCases[] = {
        {"CODIGO", FieldType::Integer, 0, 0, "PRODUTO", "1"},
        {"DESCRICAO", FieldType::Text, 66, 0, "PRODUTO", "ÁGUA"},
        {"PRECO", FieldType::Decimal, 0, 4, "PRODUTO", "922337203685477,5807"},
        {"CUSTO", FieldType::Decimal, 0, 2, "PRODUTO", "0,3"},
        {"PESO", FieldType::Decimal, 0, 6, "PRODUTO", "123456789012,345678"},
        {"FATOR", FieldType::Float, 0, 0, "PRODUTO", "0,5"},
        {"ATIVO", FieldType::Integer, 0, 0, "PRODUTO", "1"},
        {"VENDAVEL", FieldType::Boolean, 0, 0, "PRODUTO", "True"},
        {"ESTOQUE", FieldType::LargeInt, 0, 0, "PRODUTO", "9000000000"},
        {"CADASTRO", FieldType::Date, 0, 0, "PRODUTO", "29/02/2024"},
        {"ALTERADO", FieldType::DateTime, 0, 0, "PRODUTO", "29/02/2024 13:01:02"},
        {"HORA", FieldType::Time, 0, 0, "PRODUTO", "07:05:09"},
        {"CODIGOBARRAS", FieldType::Text, 13, 0, "PRODUTO", "789"},
        {"OBS", FieldType::Memo, 0, 0, "PRODUTO", "gelada"},
        {"FOTO", FieldType::Blob, 0, 0, "PRODUTO", ""},
        {"DOBRO", FieldType::Decimal, 0, 2, "", "0,6"},  // computed: written back nowhere
    };
    EXPECT_EQ(q.fieldCount(), std::size(kCases));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.field);
        const auto& f = q.field(c.field);
        EXPECT_EQ(f.type(), c.type);
        EXPECT_EQ(f.def().size, c.size);
        EXPECT_EQ(f.def().scale, c.scale);
        EXPECT_EQ(f.def().origin.table, c.origin);
        EXPECT_EQ(f.displayText(), c.text);
    }
    EXPECT_EQ(q.field("PRECO").asCurrency(), Currency::fromRaw(INT64_MAX));
    EXPECT_THROW(q.edit(), Error);  // the query itself is read only
}

TEST_F(ProviderTest, ParametersAreBoundNeverJoined) {
    QueryDataset q(conn);
    q.setSQL("SELECT CODIGO FROM PRODUTO WHERE DESCRICAO = :D OR CODIGOBARRAS = :D");
    q.params().at(0).setValue("x' OR '1'='1");
    q.open();
    EXPECT_TRUE(q.isEmpty());
    q.close();
    q.params().at(0).setValue("789");
    q.open();
    EXPECT_EQ(q.recordCount(), 1u);

    // A parameter left out of the list, or never given a value, is never bound as null: the
    // statement is refused, naming it. A null given on purpose goes.
    q.close();
    q.params().clear();
    try {
        q.open();
        ADD_FAILURE() << "opened without its parameter";
    } catch (const platform::db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("'D'"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(q.active());
    ASSERT_EQ(q.params().size(), 1u);
    q.params().at(0).setNull();
    q.open();
    EXPECT_TRUE(q.isEmpty());

    q.setSQL("UPDATE PRODUTO SET PRECO = :PRECO WHERE CODIGO = :CODIGO");
    EXPECT_THROW(q.open(), Error);  // nothing to open
    q.params().byName("PRECO").setValue(Currency::fromRaw(12345));
    q.params().byName("CODIGO").setValue(2);
    q.execute();
    EXPECT_EQ(q.rowsAffected(), 1);
    EXPECT_EQ(read("SELECT PRECO FROM PRODUTO WHERE CODIGO = 2").asCurrency(),
              Currency::fromRaw(12345));
}

TEST_F(ProviderTest, EditsInsertsAndDeletesAreAppliedThenMerged) {
    QueryDataset fdq(conn);
    fdq.setSQL("SELECT * FROM PRODUTO");
    Provider dsp(fdq);
    ClientDataset cds(dsp);
    cds.setIndexFieldNames("CODIGO");
    cds.open();
    ASSERT_EQ(cds.recordCount(), 3u);
    EXPECT_FALSE(fdq.active());  // the provider closes the query once the rows are handed over

    cds.locate("CODIGO", 2);
    cds.edit();
    cds.field("DESCRICAO").setValue("SUCO DE UVA");
    cds.field("CUSTO").setValue(Currency::fromRaw(33333));  // 3.3333 at two decimals
    cds.field("OBS").setValue("sem açúcar");
    cds.post();
    cds.locate("CODIGO", 3);
    cds.remove();
    cds.append();
    cds.field("CODIGO").setValue(4);
    cds.field("DESCRICAO").setValue("PÃO");
    cds.field("FATOR").setNull();  // assigned null: written as null
    cds.field("CADASTRO").setValue(Value::date(encodeDate(2025, 1, 2)));
    cds.field("HORA").setValue(Value::time(encodeTime(23, 59, 58)));
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    cds.field("FOTO").setValue(Value::blob(bytes));
    cds.post();
    EXPECT_EQ(cds.changeCount(), 3u);

    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(cds.lastApply().appliedCount, 3);
    EXPECT_EQ(cds.changeCount(), 0u);

    EXPECT_EQ(read("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = 2"), Value("SUCO DE UVA"));
    EXPECT_EQ(read("SELECT CUSTO FROM PRODUTO WHERE CODIGO = 2").asCurrency(),
              Currency::fromRaw(33300));
    EXPECT_EQ(read("SELECT OBS FROM PRODUTO WHERE CODIGO = 2"), Value("sem açúcar"));
    EXPECT_EQ(count("PRODUTO WHERE CODIGO = 3"), 0);
    // Never set: the column's default.
    EXPECT_EQ(read("SELECT ATIVO FROM PRODUTO WHERE CODIGO = 4"), Value(1));
    EXPECT_EQ(read("SELECT CADASTRO FROM PRODUTO WHERE CODIGO = 4").asString(), "02/01/2025");
    EXPECT_EQ(read("SELECT HORA FROM PRODUTO WHERE CODIGO = 4").asString(), "23:59:58");
    EXPECT_EQ(*read("SELECT FOTO FROM PRODUTO WHERE CODIGO = 4").textIf(), bytes);

    // After the merge the rows are plain data: a second apply writes nothing.
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(cds.lastApply().appliedCount, 0);
}

TEST_F(ProviderTest, BlobBytesGoAsTheyAreOnAUtf8Connection) {
    // Bytes that are no UTF-8 text: a connection that speaks UTF-8 must not take them for text.
    auto params = db->params();
    params.set("CharacterSet", "UTF8");
    Connection utf8(params);
    QueryDataset fdq(utf8);
    fdq.setSQL("SELECT CODIGO, DESCRICAO, FOTO FROM PRODUTO");
    Provider dsp(fdq);
    ClientDataset cds(dsp);
    cds.open();
    std::string bytes;
    for (int i = 255; i >= 0; --i) bytes += static_cast<char>(i);
    cds.appendRecord({20, "BYTES", Value::blob(bytes)});
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(*read("SELECT FOTO FROM PRODUTO WHERE CODIGO = 20").textIf(), bytes);
}

TEST_F(ProviderTest, AFailedApplyKeepsTheChangeLogAndReportsTheError) {
    QueryDataset fdq(conn);
    fdq.setSQL("SELECT CODIGO, DESCRICAO, CODIGOBARRAS FROM PRODUTO");
    Provider dsp(fdq);
    ClientDataset cds(dsp);
    cds.open();
    cds.appendRecord({10, "BOA"});
    cds.appendRecord({11, "REPETE O CÓDIGO DE BARRAS", "789"});  // unique key violation
    cds.appendRecord({12, "OUTRA BOA"});

    // maxErrors 0: the first error undoes everything, the log stays whole.
    EXPECT_EQ(cds.applyUpdates(0), 1);
    EXPECT_TRUE(cds.lastApply().rolledBack);
    ASSERT_EQ(cds.lastApply().errors.size(), 1u);
    EXPECT_EQ(cds.lastApply().errors[0].kind, UpdateStatus::Inserted);
    EXPECT_NE(cds.lastApply().errors[0].message.find("UQ_PRODUTO_BARRAS"), std::string::npos)
        << cds.lastApply().errors[0].message;
    EXPECT_EQ(cds.changeCount(), 3u);
    EXPECT_EQ(count("PRODUTO"), 3);

    // No limit: the good rows are written and leave the log, the bad one stays in it.
    EXPECT_EQ(cds.applyUpdates(-1), 1);
    EXPECT_FALSE(cds.lastApply().rolledBack);
    EXPECT_EQ(cds.lastApply().appliedCount, 2);
    EXPECT_EQ(count("PRODUTO"), 5);
    ASSERT_EQ(cds.changeCount(), 1u);
    const auto failed = cds.changedRecords()[0];
    EXPECT_EQ(cds.lastApply().errors[0].record, failed);
    EXPECT_EQ(cds.recordValue(failed, cds.field("CODIGO").index()), Value(11));

    // Mended, it goes through.
    cds.locate("CODIGO", 11);
    cds.edit();
    cds.field("CODIGOBARRAS").setValue("790");
    cds.post();
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(count("PRODUTO"), 6);
}

TEST_F(ProviderTest, AnUpdateOfARowThatIsGoneIsAnError) {
    QueryDataset fdq(conn);
    fdq.setSQL("SELECT * FROM PRODUTO WHERE CODIGO = :PARAM");
    Provider dsp(fdq);
    ClientDataset cds(dsp);
    cds.fetchParams();
    cds.params().at(0).setValue(2);
    cds.open();
    ASSERT_EQ(cds.recordCount(), 1u);
    db->run("DELETE FROM PRODUTO WHERE CODIGO = 2;");
    cds.edit();
    cds.field("PRECO").setValue(Currency::fromInt(5));
    cds.post();
    EXPECT_EQ(cds.applyUpdates(-1), 1);
    EXPECT_EQ(cds.lastApply().errors[0].message, "Record not found or changed by another user");
    EXPECT_EQ(cds.changeCount(), 1u);
}

TEST_F(ProviderTest, ApplyInsideTheCallersTransaction) {
    QueryDataset fdq(conn);
    fdq.setSQL("SELECT * FROM GRUPO");
    Provider dsp(fdq);
    ClientDataset cds(dsp);
    cds.open();

    Transaction tx(conn);
    tx.start();
    platform::db::Query before(conn, &tx);
    before.setSQL("INSERT INTO GRUPO (ID, NOME) VALUES (1, 'ANTES')");
    before.execute();

    cds.appendRecord({6, "BAR"});
    cds.appendRecord({5, "DE NOVO"});  // the key exists: the apply is undone...
    EXPECT_EQ(cds.applyUpdates(0, tx), 1);
    EXPECT_EQ(cds.changeCount(), 2u);
    cds.last();
    cds.remove();
    EXPECT_EQ(cds.applyUpdates(0, tx), 0);
    // ...back to its savepoint only: the caller's own work stands, and nothing is visible
    // outside until the caller commits.
    EXPECT_EQ(count("GRUPO"), 1);
    tx.commit();
    EXPECT_EQ(count("GRUPO"), 3);

    Transaction tx2(conn);
    tx2.start();
    cds.first();
    cds.remove();
    EXPECT_EQ(cds.applyUpdates(0, tx2), 0);
    tx2.rollback();
    EXPECT_EQ(count("GRUPO"), 3);
}

TEST_F(ProviderTest, KeysTablesAndTablesWithoutAKey) {
    // A join: the table to write must be named; only its columns are written.
    QueryDataset fdq(conn);
    fdq.setSQL("SELECT I.*, G.NOME FROM ITEM I JOIN GRUPO G ON G.ID = I.IDGRUPO");
    Provider dsp(fdq);
    ClientDataset cds(dsp);
    cds.open();
    cds.first();
    cds.edit();
    cds.field("QTD").setValue(Currency::fromRaw(12345));  // 1.2345 -> 1.234 (ties to even)
    cds.field("NOME").setValue("NÃO VAI");
    cds.post();
    EXPECT_THROW(cds.applyUpdates(0), Error);
    EXPECT_EQ(cds.changeCount(), 1u);
    dsp.setUpdateTable("item");
    EXPECT_EQ(cds.applyUpdates(0), 0);  // found by its two-column primary key
    EXPECT_EQ(read("SELECT QTD FROM ITEM WHERE IDNF = 1 AND SEQ = 1").asString(), "1,234");
    EXPECT_EQ(read("SELECT NOME FROM GRUPO WHERE ID = 5"), Value("COZINHA"));

    // Named key fields win over the primary key.
    dsp.setKeyFields("IDNF;SEQ");
    cds.last();
    cds.remove();
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(count("ITEM"), 1);

    // Without a key every comparable column finds the row; one that matches two rows is undone.
    QueryDataset fdq2(conn);
    fdq2.setSQL("SELECT NOME, QTD FROM SEMCHAVE");
    Provider dsp2(fdq2);
    ClientDataset semChave(dsp2);
    semChave.setIndexFieldNames("NOME");
    semChave.open();
    semChave.first();
    semChave.edit();
    semChave.field("QTD").setValue(2);
    semChave.post();
    semChave.last();
    semChave.edit();
    semChave.field("QTD").setValue(3);
    semChave.post();
    EXPECT_EQ(semChave.applyUpdates(-1), 1);
    EXPECT_NE(semChave.lastApply().errors[0].message.find("Too many records"), std::string::npos);
    EXPECT_EQ(read("SELECT QTD FROM SEMCHAVE WHERE NOME = 'A'"), Value(2));
    EXPECT_EQ(count("SEMCHAVE WHERE QTD = 3"), 0);

    // A null among the compared columns is matched as null.
    db->run("INSERT INTO SEMCHAVE (NOME, QTD) VALUES ('C', NULL);");
    semChave.cancelUpdates();
    semChave.close();
    semChave.open();
    ASSERT_TRUE(semChave.locate("NOME", "C"));
    semChave.remove();
    EXPECT_EQ(semChave.applyUpdates(0), 0);
    EXPECT_EQ(count("SEMCHAVE WHERE NOME = 'C'"), 0);

    // A field flagged as key finds the row when no key fields are named.
    semChave.locate("NOME", "A");
    semChave.field("NOME").providerFlags().inKey = true;
    semChave.edit();
    semChave.field("QTD").setValue(7);
    semChave.post();
    EXPECT_EQ(semChave.applyUpdates(0), 0);
    EXPECT_EQ(read("SELECT QTD FROM SEMCHAVE WHERE NOME = 'A'"), Value(7));
}

TEST_F(ProviderTest, ComputedAndRepeatedColumns) {
    QueryDataset fdq(conn);
    fdq.setSQL(
        "SELECT P.CODIGO, P.DESCRICAO, P.PRECO * 0 AS ZERO, G.ID AS CODIGO FROM PRODUTO P "
        "JOIN GRUPO G ON G.ID = 5 WHERE P.CODIGO = 2");
    Provider dsp(fdq);
    dsp.setUpdateTable("PRODUTO");
    ClientDataset cds(dsp);
    cds.open();
    ASSERT_EQ(cds.fieldCount(), 4u);
    EXPECT_EQ(cds.field(3).name(), "CODIGO_1");  // the second CODIGO
    EXPECT_EQ(cds.field("CODIGO_1").asInteger(), 5);
    // Changing only columns that belong to no column of the table writes nothing.
    cds.edit();
    cds.field("ZERO").setValue(1);
    cds.field("CODIGO_1").setValue(6);
    cds.post();
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(cds.changeCount(), 0u);
    EXPECT_EQ(read("SELECT ID FROM GRUPO"), Value(5));
}

TEST_F(ProviderTest, CommandTextAndCommands) {
    QueryDataset fdqBusca(conn);
    Provider dspBusca(fdqBusca);
    ClientDataset cdsBusca(dspBusca);
    cdsBusca.setCommandText("SELECT CODIGO FROM PRODUTO WHERE PRECO > :PARAM");
    EXPECT_THROW(cdsBusca.open(), Error);
    EXPECT_FALSE(cdsBusca.active());
    dspBusca.setAllowCommandText(true);
    cdsBusca.params().add("PARAM").setValue(Currency::fromInt(4));
    cdsBusca.open();
    EXPECT_EQ(cdsBusca.recordCount(), 3u);
    cdsBusca.close();

    // A command through the provider, as the digests write theirs.
    cdsBusca.setCommandText("UPDATE PRODUTO SET OBS = :PARAM WHERE CODIGO = :PARAM1");
    cdsBusca.params().clear();
    cdsBusca.params().add("PARAM").setValue("ABC");
    cdsBusca.params().add("PARAM1").setValue(3);
    EXPECT_EQ(cdsBusca.execute(), 1);
    EXPECT_EQ(read("SELECT OBS FROM PRODUTO WHERE CODIGO = 3"), Value("ABC"));
    // A parameter the client names but never gives a value is refused, naming it, and
    // nothing is written: the stored value is not blanked.
    cdsBusca.setCommandText("UPDATE PRODUTO SET OBS = :OBS WHERE CODIGO = :PARAM1");
    cdsBusca.params().clear();
    cdsBusca.params().add("PARAM1").setValue(3);
    cdsBusca.params().add("OBS");
    try {
        cdsBusca.execute();
        ADD_FAILURE() << "ran without OBS";
    } catch (const platform::db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("'OBS'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read("SELECT OBS FROM PRODUTO WHERE CODIGO = 3"), Value("ABC"));
    cdsBusca.params().byName("OBS").setNull();
    EXPECT_EQ(cdsBusca.execute(), 1);
    EXPECT_TRUE(read("SELECT OBS FROM PRODUTO WHERE CODIGO = 3").isNull());

    ClientDataset semProvider;
    EXPECT_THROW(semProvider.execute(), Error);
    EXPECT_THROW(semProvider.open(), Error);
}

// A parameter is bound with the value its client gives on this run or not at all: one listed
// without a value, or left out of a list that names others, is refused by name. Bound with the
// run before's value, a command wrote the first product's remark into the second, and a
// reopened selection gave the old key's row.
TEST_F(ProviderTest, AParameterWithoutAValueOnThisRunIsRefusedNeverTheLastRuns) {
    struct Valor {
        const char* nome;
        Value valor;
    };
    static const struct {
        const char* sql;
        Valor primeira[2];
        Valor segunda;      // the second run gives this one again...
        const char* falta;  // ...and not this one
    } kCases[] = {
        {"UPDATE PRODUTO SET OBS = :OBS WHERE CODIGO = :CODIGO",
         {{"OBS", Value("PRIMEIRO")}, {"CODIGO", Value(1)}},
         {"CODIGO", Value(2)},
         "OBS"},
        {"SELECT CODIGO FROM PRODUTO WHERE CODIGO = :CODIGO AND PRECO > :PRECO",
         {{"CODIGO", Value(1)}, {"PRECO", Value(0)}},
         {"PRECO", Value(0)},
         "CODIGO"},
    };
    for (const auto& c : kCases)
        for (const bool commandText : {true, false})
            for (const bool listada : {true, false}) {
                SCOPED_TRACE(std::string(c.sql) +
                             (commandText ? ", as command text" : ", the query's own") +
                             (listada ? ", listed without a value" : ", left out"));
                SetUp();
                const bool selecao = std::string(c.sql).rfind("SELECT", 0) == 0;
                QueryDataset fdqBusca(conn);
                Provider dspBusca(fdqBusca);
                dspBusca.setAllowCommandText(true);
                ClientDataset cdsBusca(dspBusca);
                if (commandText)
                    cdsBusca.setCommandText(c.sql);
                else
                    fdqBusca.setSQL(c.sql);
                auto roda = [&] {
                    if (!selecao) return cdsBusca.execute();
                    cdsBusca.close();
                    cdsBusca.open();
                    return static_cast<int64_t>(cdsBusca.recordCount());
                };

                for (const Valor& v : c.primeira) cdsBusca.params().add(v.nome).setValue(v.valor);
                ASSERT_EQ(roda(), 1);

                cdsBusca.params().clear();
                cdsBusca.params().add(c.segunda.nome).setValue(c.segunda.valor);
                if (listada) cdsBusca.params().add(c.falta);
                try {
                    roda();
                    ADD_FAILURE() << "ran without " << c.falta;
                } catch (const platform::db::Error& e) {
                    EXPECT_NE(std::string(e.what()).find("'" + std::string(c.falta) + "'"),
                              std::string::npos)
                        << e.what();
                }
                EXPECT_FALSE(cdsBusca.active());
                EXPECT_TRUE(read("SELECT OBS FROM PRODUTO WHERE CODIGO = 2").isNull());

                // Given again, it runs.
                cdsBusca.params().add(c.falta).setValue(c.primeira[0].valor);
                EXPECT_EQ(roda(), 1);
            }

    // A client that lists no parameter reopens the query's own statement with the values set
    // on the query itself, as the two-database copy reopens its work query.
    QueryDataset fdqEnvia(conn);
    Provider dspEnvia(fdqEnvia);
    ClientDataset cdsEnvia(dspEnvia);
    fdqEnvia.setSQL("SELECT DESCRICAO FROM PRODUTO WHERE CODIGO = :PARAM");
    fdqEnvia.params().at(0).setValue(3);
    cdsEnvia.open();
    ASSERT_EQ(cdsEnvia.recordCount(), 1u);
    EXPECT_EQ(cdsEnvia.field("DESCRICAO").asString(), "PIZZA");
}

// The work datasets of the connection data module: the query clears its index order before
// it opens and its parameters after it closes; closing the client dataset closes the query.
TEST_F(ProviderTest, EventsOfTheChain) {
    QueryDataset fdqBusca(conn);
    Provider dspBusca(fdqBusca);
    ClientDataset cdsBusca(dspBusca);
    std::vector<std::string> log;
    fdqBusca.events().beforeOpen = [&](Dataset& d) {
        log.push_back("fdq.beforeOpen");
        d.setIndexFieldNames("");
    };
    fdqBusca.events().afterClose = [&](Dataset& d) {
        log.push_back("fdq.afterClose");
        d.params().clear();
    };
    cdsBusca.events().beforeOpen = [&](Dataset&) { log.push_back("cds.beforeOpen"); };
    cdsBusca.events().afterOpen = [&](Dataset&) { log.push_back("cds.afterOpen"); };
    cdsBusca.events().afterClose = [&](Dataset&) {
        log.push_back("cds.afterClose");
        fdqBusca.close();
    };

    fdqBusca.setIndexFieldNames("NADA");  // left over from an earlier use
    fdqBusca.setSQL("SELECT * FROM PRODUTO WHERE CODIGO = :PARAM");
    cdsBusca.fetchParams();
    cdsBusca.params().at(0).setValue(1);
    cdsBusca.open();
    EXPECT_EQ(cdsBusca.field("DESCRICAO").asString(), "ÁGUA");
    cdsBusca.close();
    const std::vector<std::string> expected = {"cds.beforeOpen", "fdq.beforeOpen", "fdq.afterClose",
                                               "cds.afterOpen", "cds.afterClose"};
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(fdqBusca.params().empty());
    cdsBusca.fetchParams();  // the statement still names its parameter
    ASSERT_EQ(cdsBusca.params().size(), 1u);
    EXPECT_TRUE(cdsBusca.params().at(0).isNull());
}

// The copy of a row from one database's table into another's, as the two-database copy does
// it: insert when the key is missing, overwrite field by field when present.
TEST_F(ProviderTest, CopiesRowsFieldByField) {
    QueryDataset origem(conn);
    origem.setSQL("SELECT * FROM PRODUTO ORDER BY CODIGO");
    origem.open();

    db->run(
        "DELETE FROM PRODUTO WHERE CODIGO <> 2; UPDATE PRODUTO SET DESCRICAO = 'VELHA' WHERE "
        "CODIGO = 2;");
    QueryDataset fdqEnvia(conn);
    Provider dspEnvia(fdqEnvia);
    ClientDataset cdsEnvia(dspEnvia);
    for (origem.first(); !origem.eof(); origem.next()) {
        fdqEnvia.setSQL("SELECT * FROM PRODUTO WHERE CODIGO = :PARAM");
        fdqEnvia.params().at(0).setValue(origem.field("CODIGO").value());
        fdqEnvia.open();
        const bool existe = !fdqEnvia.isEmpty();
        fdqEnvia.close();
        cdsEnvia.close();
        cdsEnvia.fetchParams();
        cdsEnvia.params().at(0).setValue(origem.field("CODIGO").value());
        cdsEnvia.open();
        if (existe) {
            cdsEnvia.edit();
        } else {
            cdsEnvia.clear();
            cdsEnvia.append();
        }
        cdsEnvia.assignFieldsByName(origem);
        cdsEnvia.post();
        EXPECT_EQ(cdsEnvia.applyUpdates(0), 0) << cdsEnvia.lastApply().errors[0].message;
    }
    QueryDataset copia(conn);
    copia.setSQL("SELECT * FROM PRODUTO ORDER BY CODIGO");
    copia.open();
    ASSERT_EQ(copia.recordCount(), origem.recordCount());
    for (origem.first(), copia.first(); !origem.eof(); origem.next(), copia.next())
        EXPECT_EQ(copia.values(), origem.values());
}
