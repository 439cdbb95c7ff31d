// The database parameters that start-up fills from zelkconfig.ini, and the private connection
// built from them that draws the next document id, on a real embedded database.

#include "common/uFDConnectionZelk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "common/uDadosBanco.h"
#include "common/uTicket.h"
#include "common/uTicketGui.h"
#include "platform/db/Admission.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"
#include "platform/system/System.h"

using testsupport::TestDatabase;

namespace {

// Points the program folder at a fresh temporary folder for one case. When `ini` is given, it
// writes it there as zelkconfig.ini. A null `ini` leaves the folder empty, which gives the no-file
// case. The destructor resets the program folder to empty so that later tests do not read this
// folder.
struct PastaDoPrograma {
    testsupport::TempDir pasta;
    explicit PastaDoPrograma(const char* ini) {
        if (ini) testsupport::writeFile(pasta.file("zelkconfig.ini"), ini);
        platform::system::setProgramFolder(pasta.path());
    }
    ~PastaDoPrograma() { platform::system::setProgramFolder({}); }
};

}  // namespace

// Table of cases. No file gives empty strings and 0. Section and key names match in lower case too
// (user "u"). A non-numeric EMPRESA reads as 0. Section 3 reads BANCO_DADOS3 and ignores the main
// section's user. IP fills Server, CAMINHO fills DadosBanco.Database, and PATH goes only to the
// connection's Database parameter.
TEST(ConfiguraConexao, FillsTheParametersFromTheMainSection) {
    static const struct {
        const char* ini;  // nullptr: no file
        int secao;
        const char* server;
        const char* database;
        const char* user;
        const char* password;
        int empresa;
        const char* path;
    } kCasos[] = {
        {nullptr, 0, "", "", "", "", 0, ""},
        {"[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=chave\nPATH=srv:/dados/zelk.fdb\n"
         "CAMINHO=/dados/zelk.fdb\nIP=10.0.0.5\nEMPRESA=7\n",
         0, "10.0.0.5", "/dados/zelk.fdb", "SYSDBA", "chave", 7, "srv:/dados/zelk.fdb"},
        {"[banco_dados]\nuserbd=u\nEMPRESA=DOIS\n", 0, "", "", "u", "", 0, ""},
        {"[BANCO_DADOS]\nUSERBD=principal\n[BANCO_DADOS3]\nUSERBD=tres\nCAMINHO=/tres.fdb\n"
         "EMPRESA=3\n",
         3, "", "/tres.fdb", "tres", "", 3, ""},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.ini ? c.ini : "(no file)");
        PastaDoPrograma programa(c.ini);
        // Reset the global before each call so no value carries over from the previous case.
        DadosBanco = TDataBase{};
        platform::db::ConnectionParams principal;
        // Seeded so the test can show the call replaces the earlier entries: the expected list
        // below has no Server.
        principal.set("Server", "antigo");
        ConfiguraConexaoPrincipal(c.secao, principal);
        EXPECT_EQ(DadosBanco.Server, c.server);
        EXPECT_EQ(DadosBanco.Database, c.database);
        EXPECT_EQ(DadosBanco.User_Name, c.user);
        EXPECT_EQ(DadosBanco.Password, c.password);
        EXPECT_EQ(DadosBanco.IDEmpresa, c.empresa);
        EXPECT_EQ(DadosBanco.Protocolo, "TCPIP");
        EXPECT_EQ(DadosBanco.DriverID, "FB");
        EXPECT_EQ(DadosBanco.CharacterSet, "ISO8859_1");
        // Compared as an ordered vector, so both the order and the exact set of parameters matter.
        const std::vector<std::pair<std::string, std::string>> esperados = {
            {"DriverID", "FB"},
            {"User_Name", c.user},
            {"Password", c.password},
            {"CharacterSet", "ISO8859_1"},
            {"Database", c.path}};
        EXPECT_EQ(principal.items(), esperados);

        // ConfiguraConexao, without a parameter object, fills DadosBanco from the same section.
        DadosBanco = TDataBase{};
        ConfiguraConexao(c.secao);
        EXPECT_EQ(DadosBanco.Database, c.database);
    }
}

// One schema database serves the whole suite. SetUp points the global DadosBanco at it before each
// test, because ProximoIDNF connects with those values. The last test shows it fails when they
// point elsewhere.
class ProximoIDNFTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = new TestDatabase(TestDatabase::Content::Schema); }
    static void TearDownTestSuite() { delete db; }
    void SetUp() override {
        DadosBanco = TDataBase{};
        DadosBanco.DriverID = "FB";
        DadosBanco.Database = db->path();
        DadosBanco.User_Name = db->user();
        DadosBanco.Password = db->password();
        DadosBanco.CharacterSet = "ISO8859_1";
        DadosBanco.Protocolo = "TCPIP";
    }
    // Reads GEN_NF_ID with an increment of 0, which returns the current value without advancing
    // it. It uses its own connection, apart from the code under test.
    static int gerador() {
        platform::db::Connection conn(db->params());
        platform::db::Query q(conn);
        q.setSQL("SELECT GEN_ID(GEN_NF_ID, 0) FROM RDB$DATABASE");
        q.open();
        return q.field(0).asInteger();
    }
    static TestDatabase* db;
};
TestDatabase* ProximoIDNFTest::db = nullptr;

// 8 threads of 25 calls each give 200 values. With the earlier call at antes + 1, a set of 200
// distinct values running from antes + 2 to antes + 201 shows there are no duplicates and no gaps.
// The generator ending at antes + 201 shows nothing else consumed a value.
TEST_F(ProximoIDNFTest, EachCallTakesTheNextValue) {
    const int antes = gerador();
    EXPECT_EQ(ProximoIDNF(), antes + 1);
    EXPECT_EQ(gerador(), antes + 1);

    // Concurrent callers never share a value, and every value is consumed.
    constexpr int kThreads = 8, kChamadas = 25;
    std::vector<std::vector<int>> obtidos(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kChamadas; ++i) obtidos[t].push_back(ProximoIDNF());
        });
    for (auto& th : threads) th.join();
    std::set<int> todos;
    for (const auto& v : obtidos) todos.insert(v.begin(), v.end());
    EXPECT_EQ(todos.size(), static_cast<size_t>(kThreads * kChamadas));
    EXPECT_EQ(*todos.begin(), antes + 2);
    EXPECT_EQ(*todos.rbegin(), antes + 1 + kThreads * kChamadas);
    EXPECT_EQ(gerador(), antes + 1 + kThreads * kChamadas);
}

// Covers an empty path, a missing local file and a missing file on a server. SetUp restores
// DadosBanco for the next test.
TEST_F(ProximoIDNFTest, UnreachableDatabaseRaises) {
    static const struct {
        const char* server;
        const char* database;
    } kCasos[] = {{"", ""}, {"", "/nao/existe/zelk.fdb"}, {"127.0.0.1", "/nao/existe/zelk.fdb"}};
    for (const auto& c : kCasos) {
        DadosBanco.Server = c.server;
        DadosBanco.Database = c.database;
        EXPECT_THROW(ProximoIDNF(), std::runtime_error) << c.server << ":" << c.database;
    }
}

// The wrapper connects on construction. Commit or Rollback with no open transaction raises EAbort,
// and so does a second StartTransaction while one is open. Close disconnects.
TEST_F(ProximoIDNFTest, WrapperTransactionFailuresAreSilentAborts) {
    TFDConnectionZelk conexao;
    EXPECT_TRUE(conexao.FDConnection().connected());
    EXPECT_THROW(conexao.Commit(), EAbort);
    EXPECT_THROW(conexao.Rollback(), EAbort);
    conexao.StartTransaction();
    EXPECT_THROW(conexao.StartTransaction(), EAbort);
    conexao.Commit();
    conexao.Close();
    EXPECT_FALSE(conexao.FDConnection().connected());
}

// A writer that holds its own connection, one place of admission to the database, draws the
// document id on a second connection; with every place taken it must not wait for another.
TEST_F(ProximoIDNFTest, AWriterDrawsIdsWithoutWaitingForASecondPlace) {
    using namespace std::chrono_literals;
    // A limit of 1 with a 60 s wait means that a draw waiting for a second place would stall far
    // beyond the 30 s check below. The threads still queue for the single place among themselves
    // to open `escrita`.
    platform::db::setAdmissionLimit(1);
    platform::db::setAdmissionMaxWait(60s);
    const auto inicio = std::chrono::steady_clock::now();
    std::set<int> ids;
    std::mutex m;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                platform::db::Connection escrita(db->params());
                platform::db::Transaction tra(escrita);
                tra.start();
                const int id = ProximoIDNF();
                tra.commit();
                std::lock_guard lock(m);
                ids.insert(id);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 30s);
    EXPECT_EQ(ids.size(), 20u);
    // Restores the limits so later tests run under the usual admission. The EXPECTs above do not
    // stop the test, so this line is always reached.
    platform::db::setAdmissionLimit(platform::db::defaultAdmissionLimit());
    platform::db::setAdmissionMaxWait(1000ms);
}
