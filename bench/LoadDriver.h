#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace detail {
//! Runs a program and answers what it wrote to its standard output and error. The child gets
//! none of this process's other descriptors: wrk sizes its event loop by its connection count
//! and cannot serve a socket whose number lies above it, as it would with the database files
//! and sockets of the server inherited.
inline std::string runCapturing(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        const long most = std::min(sysconf(_SC_OPEN_MAX), 65536L);
        for (int fd = 3; fd < most; ++fd) close(fd);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; pid > 0 && (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return out;
}
}  // namespace detail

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
    const std::string output = detail::runCapturing(
        {"wrk", "-t" + std::to_string(clients < 4 ? clients : 4), "-c" + std::to_string(clients),
         "-d" + std::to_string(std::max(1L, std::lround(seconds))) + "s",
         "http://127.0.0.1:" + std::to_string(port) + path});
    double rps = -1;
    size_t at = output.find("Requests/sec:");
    if (at != std::string::npos) std::sscanf(output.c_str() + at, "Requests/sec: %lf", &rps);
    return rps;
}

//! Calls per second with the spread of their times.
struct Measure {
    double perSecond = 0;
    long failed = 0;
    double p50ms = 0;
    double p99ms = 0;
};

namespace detail {
inline double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    size_t k = static_cast<size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    k = std::min(k, v.size() - 1);
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}
}  // namespace detail

//! As countedRate, also timing every call: the median and the 99th percentile in milliseconds.
template <typename W>
Measure measure(int threads, double seconds, const W& work) {
    using Clock = std::chrono::steady_clock;
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::vector<double>> times(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            auto ctx = work.makeContext(t);
            auto& mine = times[static_cast<size_t>(t)];
            mine.reserve(1 << 16);
            while (!stop.load(std::memory_order_relaxed)) {
                auto t0 = Clock::now();
                bool ok = work.run(ctx);
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                (ok ? done : failed).fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : pool) th.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
    Measure m;
    m.perSecond = static_cast<double>(done.load()) / elapsed;
    m.failed = failed.load();
    m.p50ms = detail::percentile(all, 0.50);
    m.p99ms = detail::percentile(all, 0.99);
    return m;
}

//! Keeps this process off the last `reserved` cores, for a load generator to run there, and
//! answers those cores as a taskset list ("6,7"); empty when the machine has too few cores.
//! Call it first thing: threads made before keep the cores they had.
inline std::string reserveCoresForLoad(int reserved) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return {};
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    if (reserved <= 0 || static_cast<int>(cpus.size()) < reserved + 4) return {};
    std::string list;
    cpu_set_t mine;
    CPU_ZERO(&mine);
    for (size_t i = 0; i < cpus.size(); ++i) {
        if (i + static_cast<size_t>(reserved) < cpus.size()) {
            CPU_SET(cpus[i], &mine);
        } else {
            list += (list.empty() ? "" : ",") + std::to_string(cpus[i]);
        }
    }
    if (sched_setaffinity(0, sizeof mine, &mine) != 0) return {};
    return list;
}

//! What wrk saw: good answers (status 200 with the expected body size) per second, the
//! latency of every answer, and the requests refused or failed.
struct HttpMeasure {
    double goodPerSecond = -1;  // negative: wrk is not installed
    double p50ms = 0;
    double p99ms = 0;
    long refused = 0;  // answers other than 200, and connections the server dropped
    long wrong = 0;    // 200 with another body size
};

namespace detail {
inline double wrkMillis(const char* text) {
    double v = 0;
    char unit[8] = {};
    if (std::sscanf(text, "%lf%7s", &v, unit) < 1) return 0;
    std::string u = unit;
    return u == "us" ? v / 1000 : u == "s" ? v * 1000 : u == "m" ? v * 60000 : v;
}
}  // namespace detail

//! GETs of `path` from `clients` keep-alive connections of wrk for whole seconds (at least one),
//! on the cores of `cpus` (a taskset list) when given, checking every answer's body size.
inline HttpMeasure wrkMeasure(int port, const std::string& path, int clients, double seconds,
                              size_t expectedBody, const std::string& cpus) {
    HttpMeasure m;
    if (std::system("command -v wrk >/dev/null 2>&1") != 0) return m;
    char script[] = "/tmp/zelk-wrk-XXXXXX";
    int fd = mkstemp(script);
    if (fd < 0) return m;
    static const char kLua[] =
        "local threads = {}\n"
        "function setup(thread) table.insert(threads, thread) end\n"
        "function init(args) bad = 0; good = 0; want = tonumber(args[1]) end\n"
        "function response(status, headers, body)\n"
        "  if status == 200 and #body == want then good = good + 1 else bad = bad + 1 end\n"
        "end\n"
        "function done(summary, latency, requests)\n"
        "  local g, b = 0, 0\n"
        "  for _, t in ipairs(threads) do g = g + t:get('good'); b = b + t:get('bad') end\n"
        "  io.write(string.format('zelk good %d bad %d\\n', g, b))\n"
        "end\n";
    if (write(fd, kLua, sizeof kLua - 1) != static_cast<ssize_t>(sizeof kLua - 1)) {
        close(fd);
        unlink(script);
        return m;
    }
    close(fd);
    const int secs = std::max(1, static_cast<int>(std::lround(seconds)));
    const int threads = std::min(clients, 4);
    std::vector<std::string> args;
    if (!cpus.empty()) args = {"taskset", "-c", cpus};
    for (std::string a :
         {std::string("wrk"), "-t" + std::to_string(threads), "-c" + std::to_string(clients),
          "-d" + std::to_string(secs) + "s", std::string("--timeout"), std::string("10s"),
          std::string("--latency"), std::string("-s"), std::string(script),
          "http://127.0.0.1:" + std::to_string(port) + path, std::string("--"),
          std::to_string(expectedBody)})
        args.push_back(a);
    const std::string output = detail::runCapturing(args);
    unlink(script);
    long good = 0, bad = 0, non2xx = 0, sockConnect = 0, sockRead = 0, sockWrite = 0,
         sockTimeout = 0;
    double duration = secs;
    long requests = 0;
    char when[32];
    size_t from = 0;
    while (from < output.size()) {
        size_t nl = output.find('\n', from);
        if (nl == std::string::npos) nl = output.size();
        const std::string text = output.substr(from, nl - from);
        from = nl + 1;
        const char* line = text.c_str();
        char value[32];
        if (std::sscanf(line, " 50%% %31s", value) == 1) m.p50ms = detail::wrkMillis(value);
        if (std::sscanf(line, " 99%% %31s", value) == 1) m.p99ms = detail::wrkMillis(value);
        if (std::sscanf(line, " %ld requests in %31[^,]", &requests, when) == 2)
            duration = detail::wrkMillis(when) / 1000;
        std::sscanf(line, " Non-2xx or 3xx responses: %ld", &non2xx);
        std::sscanf(line, " Socket errors: connect %ld, read %ld, write %ld, timeout %ld",
                    &sockConnect, &sockRead, &sockWrite, &sockTimeout);
        std::sscanf(line, "zelk good %ld bad %ld", &good, &bad);
    }
    if (duration <= 0) duration = secs;
    if (good == 0) {
        // Say why a cell is empty: most often the listener accepted no connection in time.
        size_t at = output.find("Socket errors");
        std::fprintf(stderr, "wrk, %d connections, no good answer: %s", clients,
                     at == std::string::npos
                         ? "\n"
                         : output.substr(at, output.find('\n', at) - at + 1).c_str());
    }
    m.goodPerSecond = static_cast<double>(good) / duration;
    m.refused = non2xx + sockConnect + sockRead + sockWrite + sockTimeout;
    m.wrong = std::max(0L, bad - non2xx);
    return m;
}

}  // namespace bench
