#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace bench {

//! Calls per second, and the calls that failed.
struct Rate {
    double perSecond;
    long failed;
};

//! Runs work.run(context) on `threads` threads for `seconds`, each thread t with its own
//! work.makeContext(t); a call that answers false counts as failed.
template <typename W>
Rate countedRate(int threads, double seconds, const W& work) {
    using Clock = std::chrono::steady_clock;
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto ctx = work.makeContext(t);
            while (!stop.load(std::memory_order_relaxed)) {
                if (work.run(ctx))
                    done.fetch_add(1, std::memory_order_relaxed);
                else
                    failed.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : pool) th.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return {static_cast<double>(done.load()) / elapsed, failed.load()};
}

namespace detail {
template <typename W>
struct EveryCallCounts {
    const W& work;
    auto makeContext(int) const { return work.makeContext(); }
    template <typename C>
    bool run(C& ctx) const {
        work.once(ctx);
        return true;
    }
};
}  // namespace detail

//! Runs work.once(context) on `threads` threads for `seconds`, each thread with its own
//! work.makeContext(), and answers the calls completed per second.
template <typename W>
double rate(int threads, double seconds, const W& work) {
    return countedRate(threads, seconds, detail::EveryCallCounts<W>{work}).perSecond;
}

//! GETs of `path` per second from wrk (a load generator far lighter than in-process clients)
//! against the server on the loopback port, or a negative number when wrk is not installed.
inline double wrkRate(int port, const char* path, int clients, double seconds) {
    if (std::system("command -v wrk >/dev/null 2>&1") != 0) return -1;
    char cmd[512];
    std::snprintf(cmd, sizeof cmd, "wrk -t%d -c%d -d%.0fs http://127.0.0.1:%d%s 2>&1",
                  clients < 4 ? clients : 4, clients, seconds < 1 ? 1 : seconds, port, path);
    FILE* p = popen(cmd, "r");
    if (!p) return -1;
    char line[512];
    double rps = -1;
    while (std::fgets(line, sizeof line, p))
        if (std::sscanf(line, "Requests/sec: %lf", &rps) == 1) break;
    pclose(p);
    return rps;
}

}  // namespace bench
