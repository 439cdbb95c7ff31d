// A database named by a plain path, beside the shop's Firebird server (the loopback server that
// the test command starts): the file is reached through the embedded engine when it is free and
// through the server when the server has it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "tests/support/Database.h"

using platform::db::Connection;
using platform::db::ConnectionParams;
using platform::db::Error;
using platform::db::Query;
using testsupport::TestDatabase;

namespace {

ConnectionParams parametros(const std::string& database, const char* user, const char* password) {
    ConnectionParams p;
    p.set("DriverID", "FB");
    p.set("User_Name", user);
    p.set("Password", password);
    p.set("CharacterSet", "ISO8859_1");
    p.set("Database", database);
    return p;
}

// "TCPv4" (or v6) through a server, empty through the embedded engine.
std::string protocolo(Connection& conn) {
    Query q(conn);
    q.setSQL("SELECT RDB$GET_CONTEXT('SYSTEM', 'NETWORK_PROTOCOL') AS P FROM RDB$DATABASE");
    q.open();
    return q.field("P").asStringOr("");
}

int linhas(Connection& conn) {
    Query q(conn);
    q.setSQL("SELECT COUNT(*) AS N FROM T");
    q.open();
    return q.field("N").asInteger();
}

class ProvidersTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testsupport::tcpServerAvailable())
            GTEST_SKIP() << "no Firebird server on loopback (scripts/firebird-test starts it)";
        // Made through the server, so that the server's user can open it.
        db = std::make_unique<TestDatabase>(TestDatabase::Content::Empty,
                                            "CREATE TABLE T (ID INTEGER);\n"
                                            "INSERT INTO T VALUES (1);\n",
                                            TestDatabase::Engine::Tcp);
        platform::db::clearPool();  // the file is free now
    }
    void TearDown() override { platform::db::clearPool(); }

    // The file as a plain path, with the user that the server knows.
    ConnectionParams caminhoSimples() const {
        return parametros(db->path(), "ZELKTEST", "zelktest");
    }
    // The file as a desktop program of the suite names it, through the server.
    ConnectionParams peloServidor() const {
        return parametros(db->location(), "ZELKTEST", "zelktest");
    }

    std::unique_ptr<TestDatabase> db;
};

TEST_F(ProvidersTest, APlainPathWorksWhileTheServerHasTheFile) {
    Connection desktop(peloServidor());
    ASSERT_EQ(linhas(desktop), 1);  // the server has the file open now

    Connection programa(caminhoSimples());
    EXPECT_EQ(linhas(programa), 1);
    EXPECT_NE(protocolo(programa), "");
}

TEST_F(ProvidersTest, AFreeFileOpensEmbeddedAndTheServersFormSharesIt) {
    {
        Connection programa(caminhoSimples());
        ASSERT_EQ(linhas(programa), 1);
        EXPECT_EQ(protocolo(programa), "");  // the file was free: the embedded engine has it
    }
    platform::db::clearPool();
    // A shop that runs the server names the file through it ("localhost:<file>"), and the
    // suite's desktop programs keep their access while this program holds it.
    Connection programa(peloServidor());
    ASSERT_EQ(linhas(programa), 1);
    Connection desktop(peloServidor());
    EXPECT_EQ(linhas(desktop), 1);
}

TEST_F(ProvidersTest, AFreeFileWhoseUserTheServerRefusesOpensEmbedded) {
    // The embedded engine takes the user's name as given; the server knows no such user.
    Connection programa(parametros(db->path(), "USUARIO_SEM_CONTA", "x"));
    Query q(programa);
    q.setSQL("SELECT COUNT(*) AS N FROM RDB$DATABASE");
    q.open();
    EXPECT_EQ(q.field("N").asInteger(), 1);
    EXPECT_EQ(protocolo(programa), "");
}

TEST_F(ProvidersTest, WhileTheServerHasTheFileItsOwnRefusalIsReported) {
    Connection desktop(peloServidor());
    ASSERT_EQ(linhas(desktop), 1);
    Connection programa(parametros(db->path(), "ZELKTEST", "senha errada"));
    try {
        programa.open();
        FAIL() << "a wrong password was accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("password"), std::string::npos) << e.what();
    }
}

TEST_F(ProvidersTest, AFileThatIsNoDatabaseOrIsMissingFailsAtOnce) {
    testsupport::writeFile(db->folder() + "/texto.fdb", std::string(20000, 'x'));
    static const struct {
        const char* arquivo;
        const char* mensagem;
    } kCasos[] = {
        {"/texto.fdb", "not a valid database"},
        {"/nao-existe.fdb", "I/O error"},
        {"", "Is a directory"},  // the folder itself
    };
    for (const auto& c : kCasos) {
        const auto inicio = std::chrono::steady_clock::now();
        Connection conn(parametros(db->folder() + c.arquivo, "ZELKTEST", "zelktest"));
        try {
            conn.open();
            ADD_FAILURE() << c.arquivo << " opened";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.mensagem), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(2)) << c.arquivo;
    }
}

}  // namespace
