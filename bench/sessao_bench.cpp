// Login round trips per second over loopback HTTP against the raw rate of the same SELECT on a
// pooled attachment (prepared once, in the read transaction held on it), measured in one run.
// Usage: bench_sessao [seconds per measurement]
#include <httplib.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/LoadDriver.h"
#include "common/uMD5.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/Listener.h"
#include "platform/system/System.h"
#include "server/methods/Statements.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Database.h"

namespace {

using Clock = std::chrono::steady_clock;

// A unit of work for bench::rate over real HTTP. makeContext gives each worker its own keep-alive
// client with Nagle off, and once makes one GetSessao call. Any answer other than the exact body
// below ends the whole process, so a rate is only printed when every call succeeded.
struct HttpWork {
    int port;
    struct Context {
        std::unique_ptr<httplib::Client> client;
        httplib::Headers session;  // a client sends its session back, as the suite's do
    };
    Context makeContext() const {
        Context c{std::make_unique<httplib::Client>("127.0.0.1", port), {}};
        c.client->set_keep_alive(true);
        c.client->set_tcp_nodelay(true);
        return c;
    }
    void once(Context& c) const {
        auto res = c.client->Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123", c.session);
        if (!res || res->body != "{\"result\":[7]}") {
            std::fprintf(stderr, "unexpected answer\n");
            std::exit(1);
        }
        if (c.session.empty()) {
            std::string pragma = res->get_header_value("Pragma");
            c.session.emplace("Pragma", pragma.substr(0, pragma.find(',')));
        }
    }
};

// The same login SELECT without HTTP: each worker holds one connection in Reads::Held mode and
// runs the statement on it per call. The password read must equal MD5Duplo("123"), which main
// stores for ADMIN, or the process exits.
struct RawWork {
    platform::db::ConnectionParams params;
    std::unique_ptr<platform::db::Connection> makeContext() const {
        auto c = std::make_unique<platform::db::Connection>(params, platform::db::Reads::Held);
        c->open();
        return c;
    }
    void once(std::unique_ptr<platform::db::Connection>& c) const {
        platform::db::Query q(*c);
        q.setSQL(sentencas::kUsuarioPorLogin);
        q.param("PARAM").setString("ADMIN");
        q.open();
        if (q.field("SENHA").asString() != MD5Duplo("123")) std::exit(1);
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    // Both workloads read this one table, so the raw and HTTP rates measure the same row and the
    // same password check.
    testsupport::TestDatabase db(
        testsupport::TestDatabase::Content::Empty,
        "CREATE TABLE USUARIOS (CODIGO INTEGER NOT NULL PRIMARY KEY, USUARIO VARCHAR(30), "
        "SENHA VARCHAR(32), IDPESSOA INTEGER);\n"
        "INSERT INTO USUARIOS VALUES (1, 'ADMIN', '" +
            MD5Duplo("123") + "', 7);\n");
    // The server finds its database through zelkconfig.ini in the program folder, so the folder is
    // set and the file written before the container is created.
    testsupport::TempDir programDir;
    platform::system::setProgramFolder(programDir.path());
    testsupport::writeFile(
        programDir.file("zelkconfig.ini"),
        "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=" + db.path() + "\n");

    CriaServerContainer();
    TWebModule1 modulo;
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulo.Dispatch(r); });
    // Port 0 lets the listener bind a free port; every later request reads it back with
    // listener.port().
    if (!listener.start(0)) return 1;

    std::printf("GetSessao over loopback HTTP, embedded Firebird, %.1f s per measurement\n",
                seconds);
    std::printf("%-8s %14s %14s %14s %8s\n", "clients", "raw query/s", "pooled call/s",
                "no pool call/s", "ratio");
    for (int clients : {1, 32}) {
        platform::db::setPoolingEnabled(true);
        double raw = bench::rate(clients, seconds, RawWork{db.params()});
        double pooled =
            bench::wrkRate(listener.port(), "/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123",
                           clients, seconds);
        // A negative rate from wrkRate means wrk gave no measurement, and the in-process HTTP
        // client measures the same path instead.
        if (pooled < 0) pooled = bench::rate(clients, seconds, HttpWork{listener.port()});
        platform::db::setPoolingEnabled(false);
        double unpooled =
            bench::wrkRate(listener.port(), "/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123",
                           clients, seconds);
        if (unpooled < 0) unpooled = bench::rate(clients, seconds, HttpWork{listener.port()});
        // Pooling is switched back on so the next client count starts from the same state as this
        // one.
        platform::db::setPoolingEnabled(true);
        // The ratio is the pooled HTTP rate as a share of the raw rate; for example, raw 10000/s
        // and pooled 4000/s print 40%.
        std::printf("%-8d %14.0f %14.0f %14.0f %7.0f%%\n", clients, raw, pooled, unpooled,
                    100.0 * pooled / raw);
    }

    // What one trim of the heap costs; the server trims at most twice a second, because a trim
    // on every call serialises the request threads on the heap's locks.
    auto t0 = Clock::now();
    // The trims run back to back and the total is divided by their count; for example, 20 ms over
    // 2000 trims prints 10.0 us.
    const int kTrims = 2000;
    for (int i = 0; i < kTrims; ++i) malloc_trim(0);
    double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kTrims;
    std::printf("one heap trim: %.1f us\n", us);

    // The listener stops before the container is released, so no request is still running when the
    // container goes.
    listener.stop();
    LiberaServerContainer();
    return 0;
}
