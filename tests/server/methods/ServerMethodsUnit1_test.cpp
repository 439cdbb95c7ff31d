/*
 * Exercises the GetSessao login method and the HTTP layer in front of it, both through a running
 * server harness and by calling the server classes directly. The RestTest suite opens one database
 * seeded by usuarios() and rewrites the server's configuration from it before every test, so a
 * test that installs a broken configuration cannot leak it into the next one. Separate tests build
 * their own databases for the TCP engine and the demo schema. Expected replies are built with
 * result(), and the concurrency tests register blocking methods to fill the module pool before
 * probing it.
 */
#include <gtest/gtest.h>

#include "common/uMD5.h"
#include "platform/rest/Http.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "tests/support/RawHttp.h"
#include "tests/support/ServerHarness.h"

using testsupport::ServerHarness;
using testsupport::TestDatabase;

namespace {

// Seed script: passwords are stored as MD5Duplo digests of the plain texts, and a successful login
// is expected to answer with the IDPESSOA column. Rows 3 and 4 give a NULL password and a NULL
// person id, and row 5 has non-ASCII text in both login and password.
std::string usuarios() {
    return "CREATE TABLE USUARIOS (CODIGO INTEGER NOT NULL PRIMARY KEY, USUARIO VARCHAR(30), "
           "SENHA VARCHAR(32), IDPESSOA INTEGER);\n"
           "INSERT INTO USUARIOS VALUES (1, 'ADMIN', '" +
           MD5Duplo("123") +
           "', 7);\n"
           "INSERT INTO USUARIOS VALUES (2, 'maria', '" +
           MD5Duplo("Segredo") +
           "', 12);\n"
           "INSERT INTO USUARIOS VALUES (3, 'SEMSENHA', NULL, 13);\n"
           "INSERT INTO USUARIOS VALUES (4, 'SEMPESSOA', '" +
           MD5Duplo("1") +
           "', NULL);\n"
           "INSERT INTO USUARIOS VALUES (5, 'JOÃO', '" +
           MD5Duplo("ação") + "', 14);\n";
}

// Wraps one value in the reply envelope, e.g. result("7") gives {"result":[7]} and result("-1")
// gives {"result":[-1]}.
std::string result(const std::string& value) { return "{\"result\":[" + value + "]}"; }

}  // namespace

class RestTest : public testsupport::ServerSuite {
protected:
    // Opened once for the whole suite: every test shares the same seeded rows.
    static void SetUpTestSuite() { openServer(TestDatabase::Content::Empty, usuarios()); }
    // Rewrites the configuration before each test because several tests overwrite it with
    // unreachable or empty settings.
    void SetUp() override { server->configure(*db); }
};

// Every failure, whatever its cause, is expected as -1 and never as an error reply; success gives
// the row's IDPESSOA. The percent-encoded case carries UTF-8 login and password, which must decode
// before digesting to match row 5.
TEST_F(RestTest, LoginCheck) {
    static const struct {
        const char* path;
        const char* expected;
    } kCases[] = {
        {"GetSessao/ADMIN/123", "7"},
        {"GetSessao/admin/123", "-1"},  // the login is compared as it is
        {"GetSessao/maria/Segredo", "12"},
        {"GetSessao/maria/segredo", "-1"},  // another letter case digests differently
        {"GetSessao/NINGUEM/123", "-1"},
        {"GetSessao/SEMSENHA/", "-1"},    // a null password never matches
        {"GetSessao/SEMPESSOA/1", "-1"},  // a null person id fails the check
        {"GetSessao/null/null", "-1"},
        {"GetSessao/ADMIN", "-1"},  // a missing argument passes an empty text
        {"GetSessao/JO%C3%83O/a%C3%A7%C3%A3o", "14"},
        {"GetSessao/ADMIN'%20OR%20'1'='1/123", "-1"},
        {"getsessao/ADMIN/123", "7"},  // method names match without regard to case
    };
    // Streaming the path into the assertion names the failing case.
    for (const auto& c : kCases) EXPECT_EQ(server->get(c.path), result(c.expected)) << c.path;
}

// Covers a PATH that cannot be opened, a section without PATH and an empty file; each must still
// yield -1.
TEST_F(RestTest, DatabaseUnreachableOrUnconfigured) {
    static const char* kConfigs[] = {
        "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=/nonexistent/zelk.fdb\n",
        "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\n",  // no PATH
        "",                                                  // empty file
    };
    for (const char* ini : kConfigs) {
        server->configureText(ini);
        // Streaming ini shows which configuration failed.
        EXPECT_EQ(server->get("GetSessao/ADMIN/123"), result("-1")) << ini;
    }
    // The file is read on every call: mending it mends the next call.
    server->configure(*db);
    EXPECT_EQ(server->get("GetSessao/ADMIN/123"), result("7"));
}

TEST_F(RestTest, EachInstanceOnOneThreadTakesTheFileAsItStands) {
    // Instances made one after another on the same thread, as a request thread makes them: each
    // one connects as the file says when it is made, whatever the instance before it saw.
    const std::string semBanco =
        "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=/nonexistent/zelk.fdb\n";
    static const struct {
        bool banco;
        int expected;
    } kCases[] = {{true, 7}, {false, -1}, {false, -1}, {true, 7}, {true, 7}, {false, -1}};
    // The sequence true, false, false, true, true, false passes through every transition between
    // the two states at least once, so any state carried from one instance to the next would show
    // up.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.banco ? "configured" : "unreachable");
        if (c.banco)
            server->configure(*db);
        else
            server->configureText(semBanco);
        // Constructed directly, without HTTP, after the file has been written for this iteration.
        TServerMethods1 s;
        EXPECT_EQ(s.GetSessao("ADMIN", "123"), c.expected);
        // FalhaBanco is expected to be empty exactly when the database was reachable.
        EXPECT_EQ(s.FalhaBanco().empty(), c.banco);
    }
}

// Unquoted method names under POST, PUT and DELETE get the update, accept and cancel prefixes and
// so are not found; quoting the name with %22 or %27 calls it as is. A POST body can carry
// _parameters or one JSON value that fills the next argument, and a successful PUT answers 201.
TEST_F(RestTest, FrameworkConventions) {
    auto c = server->client();
    const std::string base = "/datasnap/rest/TServerMethods1/";
    static const struct {
        const char* verb;
        std::string path;
        std::string body;
        int status;
        std::string expected;
    } kCases[] = {
        {"POST", base + "GetSessao/ADMIN/123", "", 500,
         R"({"error":"TServerMethods1.updateGetSessao method not found in the server method list"})"},
        {"PUT", base + "GetSessao", "", 500,
         R"({"error":"TServerMethods1.acceptGetSessao method not found in the server method list"})"},
        {"DELETE", base + "GetSessao", "", 500,
         R"({"error":"TServerMethods1.cancelGetSessao method not found in the server method list"})"},
        {"POST", base + "%22GetSessao%22/ADMIN/123", "", 200, result("7")},
        {"POST", base + "%27GetSessao%27", R"({"_parameters":["ADMIN","123"]})", 200, result("7")},
        {"PUT", base + "%22GetSessao%22/ADMIN", R"("123")", 201, result("7")},
        {"POST", base + "%22GetSessao%22/ADMIN", "not json", 500,
         R"({"error":"Message content is not a valid JSON value."})"},
        {"GET", base + "GetSessao/a/b/c", "", 500,
         R"({"error":"Server method GetSessao consumed only 2 input parameters out of 3. Either call with more parameters or change method definition."})"},
        {"GET", base + "Nada/1", "", 500,
         R"({"error":"TServerMethods1.Nada method not found in the server method list"})"},
        {"GET", "/datasnap/rest/TOutraClasse/GetSessao/a/b", "", 500,
         R"({"error":"TOutraClasse.GetSessao method not found in the server method list"})"},
    };
    for (const auto& k : kCases) {
        std::string verb = k.verb;
        // Only POST and PUT send the body; GET and DELETE ignore k.body.
        auto res = verb == "GET"    ? c->Get(k.path.c_str())
                   : verb == "POST" ? c->Post(k.path.c_str(), k.body, "text/plain;charset=UTF-8")
                   : verb == "PUT"  ? c->Put(k.path.c_str(), k.body, "text/plain;charset=UTF-8")
                                    : c->Delete(k.path.c_str());
        ASSERT_TRUE(res) << k.path;
        EXPECT_EQ(res->status, k.status) << verb << " " << k.path;
        EXPECT_EQ(res->body, k.expected) << verb << " " << k.path;
        // The JSON content type is checked only on successful replies.
        if (res->status < 300) {
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        }
    }

    // A verb outside the four accepted ones gets 501 instead of the 500 used for routing errors.
    auto res = c->Patch((base + "GetSessao").c_str(), "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 501);
    EXPECT_EQ(
        res->body,
        R"({"error":"Command PATCH in request is not supported. Accepted commands are: GET, POST, PUT and DELETE"})");
}

TEST_F(RestTest, SessionsAreIssuedRenewedAndRefused) {
    auto c = server->client();
    auto first = c->Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123");
    ASSERT_TRUE(first);
    std::string pragma = first->get_header_value("Pragma");
    // rfind with position 0 only matches at the start, so this is a prefix test.
    ASSERT_EQ(pragma.rfind("dssession=", 0), 0u) << pragma;
    EXPECT_NE(pragma.find(",dssessionexpires=1200000"), std::string::npos) << pragma;
    // The id lies between the 10-character "dssession=" and the first comma, e.g.
    // "dssession=ABC,dssessionexpires=1200000" gives "ABC".
    std::string sid = pragma.substr(10, pragma.find(',') - 10);

    httplib::Headers again{{"Pragma", "dssession=" + sid}};
    auto second = c->Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123", again);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // A renewed session keeps the same id at the start of the header; what follows it is not
    // compared.
    EXPECT_EQ(second->get_header_value("Pragma").substr(0, 10 + sid.size()), "dssession=" + sid);

    // The id can also be passed as the sid query parameter.
    auto bySid = c->Get(("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123?sid=" + sid).c_str());
    ASSERT_TRUE(bySid);
    EXPECT_EQ(bySid->body, result("7"));

    // An id the server never issued is refused with 403 before the method runs.
    httplib::Headers unknown{{"Pragma", "dssession=1.2.3"}};
    auto refused = c->Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123", unknown);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(
        refused->body,
        R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})");
}

TEST_F(RestTest, RequestsBeyondTheLimitAreRefused) {
    // A method that holds every call until released, served through the program's module pool.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> inside{0};
    platform::rest::ServerClass espera;
    espera.name = "TEspera";
    // Each call counts itself in and then blocks until release is set, so it holds a pool slot for
    // as long as the test wants.
    espera.methods.push_back({"Segura", {}, "Boolean", [&](const platform::rest::Args&) {
                                  ++inside;
                                  std::unique_lock lock(m);
                                  cv.wait(lock, [&] { return release; });
                                  return std::string("true");
                              }});
    ServidorDS()->addClass(espera);
    TWebRequestHandler handler;
    // Drives the handler directly, without a listener, so only the pool's own limit is tested.
    handler.SetWebModuleClass(WebModuleClass);
    platform::rest::HttpRequest r;
    r.method = "GET";
    r.target = r.path = "/datasnap/rest/TEspera/Segura";

    std::vector<std::thread> held;
    // Fills the pool exactly to MaxConnections with calls that stay inside.
    for (size_t i = 0; i < TWebRequestHandler::MaxConnections; ++i)
        held.emplace_back([&] { handler.HandleRequest(r); });
    // Waits until every held call has entered the method; without this the extra request could
    // race a held one for the last slot.
    while (inside < static_cast<int>(TWebRequestHandler::MaxConnections))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // One request beyond the limit, made while every slot is held.
    auto refused = handler.HandleRequest(r);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body,
              "Maximum number of concurrent connections exceeded.  Please try again later");
    {
        // Setting the flag under the mutex keeps a waiter from missing it between its check and
        // its wait.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    for (auto& t : held) t.join();
    // After the held calls finish, their slots are free again and a new call succeeds.
    EXPECT_EQ(handler.HandleRequest(r).body, result("true"));
}

TEST(RestTcp, LoginThroughTheFirebirdServer) {
    // Skipped, not failed, when no server listens on loopback.
    if (!testsupport::tcpServerAvailable())
        GTEST_SKIP() << "no Firebird server on loopback (scripts/firebird-test starts it)";
    // Same seed as the suite, but served through the TCP engine.
    TestDatabase db(TestDatabase::Content::Empty, usuarios(), TestDatabase::Engine::Tcp);
    ServerHarness server;
    server.configure(db);
    EXPECT_EQ(server.get("GetSessao/ADMIN/123"), result("7"));
    EXPECT_EQ(server.get("GetSessao/ADMIN/1234"), result("-1"));
}

TEST(RestDemo, DemoLoginsOnTheSuiteSchema) {
    // The demo data has its own person ids, 1 to 3, and GARCOM with ADMIN's password must fail.
    TestDatabase db(TestDatabase::Content::SchemaAndDemo);
    ServerHarness server;
    server.configure(db);
    static const struct {
        const char* path;
        const char* expected;
    } kCases[] = {
        {"GetSessao/ADMIN/123", "1"},
        {"GetSessao/GARCOM/456", "2"},
        {"GetSessao/GERENTE/789", "3"},
        {"GetSessao/GARCOM/123", "-1"},
    };
    for (const auto& c : kCases) EXPECT_EQ(server.get(c.path), result(c.expected)) << c.path;
}

// Requests that once took the process down, or read more or less than the client sent.
TEST_F(RestTest, HostileBodiesGetAnAnswer) {
    const std::string base = "/datasnap/rest/TServerMethods1/";
    // "0." followed by 360 zeros is 362 bytes, the size quoted in the integer case; that message
    // quotes only the first 100 characters.
    const std::string zeros = "0." + std::string(360, '0');
    // 100,000 levels of nesting, far beyond the 64-level limit the server enforces.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string tooDeep =
        R"({"error":"Message content is nested deeper than 64 levels of arrays and objects."})";
    const struct {
        const char* name;
        std::string path;
        std::string body;
        int status;
        std::string expected;
    } kCases[] = {
        // A NUL byte in a body is refused by the listener, as a framing error.
        {"the rest after a NUL is not ignored", base + "%27GetSessao%27",
         std::string(R"({"_parameters":["ADMIN","123"]})") + '\0' + "junk", 400, "Bad Request"},
        {"a NUL alone", base + "%22GetSessao%22/ADMIN", std::string("\"123\"\0", 6), 400,
         "Bad Request"},
        {"zeros that crash full-precision parsing, as a text", base + "%27GetSessao%27",
         R"({"_parameters":[)" + zeros + R"(,"123"]})", 200, result("-1")},
        // The message quotes the first 100 characters of what the client sent, and its size.
        {"the same as an integer", base + "%27GetJSONProdutos%27",
         R"({"_parameters":[)" + zeros + ",1]}", 500,
         R"({"error":"')" + zeros.substr(0, 100) +
             R"(... (362 bytes)' is not a valid integer value"})"},
        {"a number that trips an assertion", base + "%27GetSessao%27/ADMIN",
         "2230000000000371763717645577e301", 200, result("-1")},
        {"nested 100,000 levels where a text is next", base + "%22GetSessao%22/ADMIN", deep, 500,
         tooDeep},
        {"nested 100,000 levels where an integer is next", base + "%22GetJSONProdutos%22/1", deep,
         500, tooDeep},
        {"nested inside the parameters", base + "%27GetSessao%27",
         R"({"_parameters":[)" + deep + R"(,"1"]})", 500, tooDeep},
        {"a decimal where a text is next keeps its digits", base + "%22GetSessao%22/ADMIN", "123.0",
         200, result("-1")},
        {"still a login after all that", base + "%27GetSessao%27",
         R"({"_parameters":["ADMIN","123"]})", 200, result("7")},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        // A fresh client per case, so a connection closed by one case cannot affect the next.
        auto res = server->client()->Post(k.path.c_str(), k.body, "text/plain;charset=UTF-8");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, k.status);
        EXPECT_EQ(res->body, k.expected);
    }
}

TEST_F(RestTest, ChunkedBodiesAndTheirLimit) {
    testsupport::RawClient client(server->port());
    const std::string body = R"({"_parameters":["ADMIN","123"]})";
    char size[16];
    // The body is 31 bytes, so the first chunk holds 21 bytes, announced as "15" in hex, and the
    // second chunk holds the last 10, announced as "a".
    std::snprintf(size, sizeof size, "%zx", body.size() - 10);
    client.send(
        "POST /datasnap/rest/TServerMethods1/%27GetSessao%27 HTTP/1.1\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        std::string(size) + "\r\n" + body.substr(0, body.size() - 10) + "\r\na\r\n" +
        body.substr(body.size() - 10) + "\r\n0\r\n\r\n");
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, result("7"));

    // 64 MiB and one byte in chunks: refused when the chunk is announced.
    client.send(
        "POST /datasnap/rest/TServerMethods1/%27GetSessao%27 HTTP/1.1\r\n"
        "Transfer-Encoding: chunked\r\n\r\n3ffffff\r\n");
    answer = client.read(std::chrono::seconds(1));
    EXPECT_FALSE(answer);  // 64 MiB - 1 is within the limit: the server waits for it
    // A second connection, since the first is still waiting for its announced chunk.
    testsupport::RawClient over(server->port());
    over.send(
        "POST /datasnap/rest/TServerMethods1/%27GetSessao%27 HTTP/1.1\r\n"
        "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n3ffffff\r\n");
    // A 2-byte chunk plus the announced one adds up to one byte over 64 MiB, so the refusal comes
    // from the announcement alone, before any of that chunk's data arrives.
    answer = over.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413);
    // After the 413 the server also closes the connection instead of reading the rest.
    EXPECT_TRUE(over.closedWithin(std::chrono::seconds(5)));
}

// The blocking method is registered under a name of its own, TEsperaHttp.
TEST_F(RestTest, RequestsBeyondTheLimitAreRefusedOverHttp) {
    // The program's pool behind the listener: the 33rd request in progress gets the pool's
    // own refusal, byte for byte.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> inside{0};
    platform::rest::ServerClass espera;
    espera.name = "TEsperaHttp";
    espera.methods.push_back({"Segura", {}, "Boolean", [&](const platform::rest::Args&) {
                                  ++inside;
                                  std::unique_lock lock(m);
                                  cv.wait(lock, [&] { return release; });
                                  return std::string("true");
                              }});
    ServidorDS()->addClass(espera);

    // The clients stay alive so their connections, and the pool slots behind them, stay open.
    std::vector<std::unique_ptr<testsupport::RawClient>> held;
    const std::string request = "GET /datasnap/rest/TEsperaHttp/Segura HTTP/1.1\r\n\r\n";
    for (size_t i = 0; i < TWebRequestHandler::MaxConnections; ++i) {
        held.push_back(std::make_unique<testsupport::RawClient>(server->port()));
        held.back()->send(request);
    }
    while (inside < static_cast<int>(TWebRequestHandler::MaxConnections))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The refused request targets GetSessao, not the blocked method: a full pool refuses any
    // method.
    auto refused = server->client()->Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    // The refusal comes as plain HTML text, not in the JSON envelope.
    EXPECT_EQ(refused->get_header_value("Content-Type"), "text/html");
    EXPECT_EQ(refused->body,
              "Maximum number of concurrent connections exceeded.  Please try again later");
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // Every held request still gets its own full answer after release.
    for (auto& c : held) {
        auto answer = c->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, result("true"));
    }
    // Once the held requests have finished, ordinary logins work again.
    EXPECT_EQ(server->get("GetSessao/ADMIN/123"), result("7"));
}
