#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

//! Runs work.once(context) on `threads` threads for `seconds`, each thread with its own
//! work.makeContext(), and answers the calls completed per second.
template <typename W>
double rate(int threads, double seconds, const W& work) {
    using Clock = std::chrono::steady_clock;
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> pool;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            auto ctx = work.makeContext();
            while (!stop.load(std::memory_order_relaxed)) {
                work.once(ctx);
                done.fetch_add(1, std::memory_order_relaxed);
            }
        });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& th : pool) th.join();
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(done.load()) / elapsed;
}

}  // namespace bench
