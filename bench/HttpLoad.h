#pragma once

// A light HTTP load driver: many keep-alive connections driven by a few threads with epoll, one
// request in flight per connection, each answer timed and sorted by the caller's judge. Far
// lighter than a thread per client, so that at 256 connections the machine's time goes to the
// server, not to the clients.
//
//   auto judge = [](int status, const std::string&) {
//       return status == 200 ? bench::Answer::Good : bench::Answer::Refused;
//   };
//   bench::HttpLoadResult r = bench::httpLoad(port, 256, 5.0, request, judge);
//   r.goodPerSecond(); r.percentile(0.99);

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

enum class Answer { Good, Refused, Other };

struct HttpLoadResult {
    double seconds = 0;
    long good = 0;
    long refused = 0;
    long other = 0;
    long failedConnections = 0;
    std::vector<double> goodLatencyMs;  // sorted

    double goodPerSecond() const { return seconds > 0 ? good / seconds : 0; }
    double refusedPerSecond() const { return seconds > 0 ? refused / seconds : 0; }
    double percentile(double p) const {
        if (goodLatencyMs.empty()) return 0;
        const size_t i =
            std::min(goodLatencyMs.size() - 1,
                     static_cast<size_t>(p * static_cast<double>(goodLatencyMs.size())));
        return goodLatencyMs[i];
    }
};

namespace detail {

struct LoadConn {
    int fd = -1;
    std::string in;
    std::chrono::steady_clock::time_point sent;
    std::string request;
};

// One whole answer at the front of in: its length, or 0 when not yet whole.
inline size_t answerLength(const std::string& in, int& status, size_t& bodyStart,
                           size_t& bodyLength) {
    const size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    status = in.size() > 12 ? std::atoi(in.c_str() + 9) : 0;
    bodyLength = 0;
    size_t cl = in.find("Content-Length: ");
    if (cl != std::string::npos && cl < end)
        bodyLength = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
    bodyStart = end + 4;
    if (in.size() < bodyStart + bodyLength) return 0;
    return bodyStart + bodyLength;
}

}  // namespace detail

//! Runs `connections` keep-alive connections to 127.0.0.1:port for `seconds`, each sending
//! makeRequest(i) again as soon as its previous answer is whole; judge sorts each answer.
//! `adopt(head, request)` may change a connection's next request from its answer's head (to
//! send a session back, as the suite's clients do).
inline HttpLoadResult httpLoad(
    int port, int connections, double seconds, const std::function<std::string(int)>& makeRequest,
    const std::function<Answer(int, const std::string&)>& judge,
    const std::function<void(const std::string&, std::string&)>& adopt = {}, int threads = 4) {
    using Clock = std::chrono::steady_clock;
    HttpLoadResult total;
    std::mutex totalMutex;
    std::atomic<bool> stop{false};
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    threads = std::max(1, std::min(threads, connections));
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            HttpLoadResult mine;
            int ep = epoll_create1(EPOLL_CLOEXEC);
            std::vector<detail::LoadConn> conns;
            for (int i = t; i < connections; i += threads) {
                detail::LoadConn c;
                c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(static_cast<uint16_t>(port));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                    close(c.fd);
                    ++mine.failedConnections;
                    continue;
                }
                int yes = 1;
                setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                c.request = makeRequest(i);
                conns.push_back(std::move(c));
            }
            for (size_t k = 0; k < conns.size(); ++k) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = k;
                epoll_ctl(ep, EPOLL_CTL_ADD, conns[k].fd, &ev);
                conns[k].sent = Clock::now();
                send(conns[k].fd, conns[k].request.data(), conns[k].request.size(), MSG_NOSIGNAL);
            }
            epoll_event events[64];
            char buf[65536];
            while (!stop.load(std::memory_order_relaxed)) {
                int n = epoll_wait(ep, events, 64, 50);
                for (int e = 0; e < n; ++e) {
                    detail::LoadConn& c = conns[events[e].data.u64];
                    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
                    if (got <= 0) {
                        epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
                        ++mine.other;
                        continue;
                    }
                    c.in.append(buf, static_cast<size_t>(got));
                    int status;
                    size_t bodyStart, bodyLength, whole;
                    while ((whole = detail::answerLength(c.in, status, bodyStart, bodyLength)) !=
                           0) {
                        const double ms =
                            std::chrono::duration<double, std::milli>(Clock::now() - c.sent)
                                .count();
                        const std::string body = c.in.substr(bodyStart, bodyLength);
                        if (adopt) adopt(c.in.substr(0, bodyStart), c.request);
                        switch (judge(status, body)) {
                            case Answer::Good:
                                ++mine.good;
                                mine.goodLatencyMs.push_back(ms);
                                break;
                            case Answer::Refused:
                                ++mine.refused;
                                break;
                            case Answer::Other:
                                ++mine.other;
                                break;
                        }
                        c.in.erase(0, whole);
                        c.sent = Clock::now();
                        send(c.fd, c.request.data(), c.request.size(), MSG_NOSIGNAL);
                    }
                }
            }
            for (auto& c : conns) close(c.fd);
            close(ep);
            std::lock_guard lock(totalMutex);
            total.good += mine.good;
            total.refused += mine.refused;
            total.other += mine.other;
            total.failedConnections += mine.failedConnections;
            total.goodLatencyMs.insert(total.goodLatencyMs.end(), mine.goodLatencyMs.begin(),
                                       mine.goodLatencyMs.end());
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    total.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (auto& th : pool) th.join();
    std::sort(total.goodLatencyMs.begin(), total.goodLatencyMs.end());
    return total;
}

}  // namespace bench
