// What refusing costs: GetSessao over loopback HTTP through the program's web module pool (at
// most 32 requests in progress; the listener refuses the rest from bytes made at start) at 32
// and 256 connections. Prints good answers per second, refusals per second and the latency of
// the good answers; at 256 connections the good answers should keep at least 80% of their rate
// at 32. Also what a new session costs.
// Usage: bench_refusal [seconds per measurement] [pool]
//   pool: the listener is not told the limit, so the pool refuses inside the handler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/HttpLoad.h"
#include "common/uMD5.h"
#include "platform/rest/Listener.h"
#include "platform/rest/Sessions.h"
#include "platform/system/System.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kRefusal = TWebRequestHandler::Recusa().body;

bench::HttpLoadResult run(int port, int connections, double seconds) {
    const std::string request =
        "GET /datasnap/rest/TServerMethods1/GetSessao/ADMIN/123 HTTP/1.1\r\nHost: bench\r\n\r\n";
    return bench::httpLoad(
        port, connections, seconds, [&](int) { return request; },
        [](int status, const std::string& body) {
            if (status == 200 && body == "{\"result\":[7]}") return bench::Answer::Good;
            if (status == 500 && body == kRefusal) return bench::Answer::Refused;
            return bench::Answer::Other;
        },
        // Each client sends its session back, as the suite's do.
        [](const std::string& head, std::string& next) {
            if (next.find("Pragma:") != std::string::npos) return;
            const size_t p = head.find("Pragma: dssession=");
            if (p == std::string::npos) return;
            const size_t end = head.find_first_of(",\r", p);
            next.insert(next.size() - 2, head.substr(p, end - p) + "\r\n");
        });
}

// New sessions per second from this many threads at once.
double sessionRate(int threads, double seconds) {
    platform::rest::Sessions sessions;
    std::atomic<bool> stop{false};
    std::atomic<long> made{0};
    std::vector<std::thread> pool;
    const auto t0 = Clock::now();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            long mine = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                sessions.create();
                ++mine;
            }
            made += mine;
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& t : pool) t.join();
    return made / std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    testsupport::TestDatabase db(
        testsupport::TestDatabase::Content::Empty,
        "CREATE TABLE USUARIOS (CODIGO INTEGER NOT NULL PRIMARY KEY, USUARIO VARCHAR(30), "
        "SENHA VARCHAR(32), IDPESSOA INTEGER);\n"
        "INSERT INTO USUARIOS VALUES (1, 'ADMIN', '" +
            MD5Duplo("123") + "', 7);\n");
    testsupport::TempDir programDir;
    platform::system::setProgramFolder(programDir.path());
    testsupport::writeFile(programDir.file("zelkconfig.ini"), db.iniSection());
    CriaServerContainer();
    TWebRequestHandler modulos;
    modulos.SetWebModuleClass(WebModuleClass);
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulos.HandleRequest(r); });
    const bool poolOnly = argc > 2 && std::string(argv[2]) == "pool";
    if (!poolOnly)
        listener.setAdmission(TWebRequestHandler::MaxConnections, TWebRequestHandler::Recusa());
    if (!listener.start(0)) return 1;

    std::printf(
        "GetSessao over loopback HTTP, embedded Firebird, pool of %zu, %.0f s per run, "
        "refused by the %s\n",
        TWebRequestHandler::MaxConnections, seconds, poolOnly ? "pool" : "listener");
    std::printf("%-12s %12s %12s %10s %10s %8s\n", "connections", "good/s", "refused/s", "p50 ms",
                "p99 ms", "other");
    run(listener.port(), 32, 1.0);  // warm the attachment pool
    // Rounds of both, one after the other, so that the machine's other work weighs on both
    // alike; the ratio is the median of the rounds'.
    std::vector<double> ratios;
    for (int round = 0; round < 3; ++round) {
        double goodAt32 = 0;
        for (int connections : {32, 256}) {
            // The last run's requests in progress finish before the next run counts.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const bench::HttpLoadResult r = run(listener.port(), connections, seconds);
            if (connections == 32)
                goodAt32 = r.goodPerSecond();
            else
                ratios.push_back(r.goodPerSecond() / goodAt32);
            std::printf("%-12d %12.0f %12.0f %10.2f %10.2f %8ld\n", connections, r.goodPerSecond(),
                        r.refusedPerSecond(), r.percentile(0.50), r.percentile(0.99),
                        r.other + r.failedConnections);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf(
        "good answers at 256 connections: %.0f%% of the rate at 32, median of %zu rounds "
        "(goal: 80%% or more)\n",
        100.0 * ratios[ratios.size() / 2], ratios.size());
    listener.stop();

    std::printf("\nnew sessions per second (table of 20,000):\n");
    for (int threads : {1, 8, 32})
        std::printf("  %2d threads: %10.0f\n", threads, sessionRate(threads, 1.0));
    LiberaServerContainer();
    return 0;
}
