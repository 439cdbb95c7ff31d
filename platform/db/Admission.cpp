#include "platform/db/Admission.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::db {

namespace {

using Clock = std::chrono::steady_clock;

// One waiting thread; it lives on that thread's stack while it waits. The place is handed
// over through a futex word of its own, after the gate's lock is given up: a woken thread goes
// on without taking the gate's lock again, which under load every leaving and arriving thread
// is contending for, and without a lock of the waiter's own, which the woken thread would
// otherwise find still held by its waker and sleep on a second time.
struct Waiter {
    std::atomic<uint32_t> admitted{0};

    // Called by the thread that handed the place over, after the waiter left the queue. The
    // waiter may return (and free this) as soon as it sees the flag, before the wake below
    // reaches the kernel: a wake of a word that is gone wakes nobody, or some futex that
    // reuses the address, and every futex user takes a wake as a hint and checks its own word
    // (glibc's mutexes are unlocked the same way).
    void wake() {
        admitted.store(1, std::memory_order_release);
        syscall(SYS_futex, &admitted, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }

    // Sleeps until admitted or the deadline passes; whether it was admitted.
    bool waitUntil(Clock::time_point deadline) {
        const int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch())
                .count();
        // An absolute time on CLOCK_MONOTONIC, the clock of steady_clock.
        const timespec at{static_cast<time_t>(ns / 1'000'000'000),
                          static_cast<long>(ns % 1'000'000'000)};
        while (admitted.load(std::memory_order_acquire) == 0) {
            const long r = syscall(SYS_futex, &admitted, FUTEX_WAIT_BITSET_PRIVATE, 0, &at, nullptr,
                                   FUTEX_BITSET_MATCH_ANY);
            if (r != 0 && errno == ETIMEDOUT) return admitted.load(std::memory_order_acquire);
        }
        return true;
    }

    // Sleeps until admitted.
    void wait() {
        while (admitted.load(std::memory_order_acquire) == 0)
            syscall(SYS_futex, &admitted, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    }
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the futex word is the atomic's own storage");

// The places and the queue. A place that is given back goes straight to the oldest waiter, so
// a thread that just arrives cannot overtake the queue.
class Gate {
public:
    static Gate& instance() {
        static Gate* gate = new Gate;  // never destroyed: connections may close after exit starts
        return *gate;
    }

    void enter() {
        Waiter w;
        Clock::time_point deadline;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty() && fitsLocked()) {
                ++m_inside;
                return;
            }
            m_queue.push_back(&w);
            deadline = Clock::now() + m_maxWait;
        }
        if (w.waitUntil(deadline)) return;
        {
            std::lock_guard lock(m_mutex);
            auto it = std::find(m_queue.begin(), m_queue.end(), &w);
            if (it != m_queue.end()) {
                // Every place is held for longer than any call should take: go in above the
                // limit rather than wait on whatever holds them.
                m_queue.erase(it);
                ++m_inside;
                return;
            }
        }
        // A place was handed over as the wait ran out; its wake is on the way.
        w.wait();
    }

    void leave() {
        Waiter* next = nullptr;
        {
            std::lock_guard lock(m_mutex);
            --m_inside;
            // One place came free: at most one waiter goes in.
            if (!m_queue.empty() && fitsLocked()) next = admitOneLocked();
        }
        if (next) next->wake();
    }

    void setLimit(int limit) {
        std::vector<Waiter*> admitted;
        {
            std::lock_guard lock(m_mutex);
            m_limit = std::max(limit, 0);
            while (!m_queue.empty() && fitsLocked()) admitted.push_back(admitOneLocked());
        }
        for (Waiter* w : admitted) w->wake();
    }

    int limit() {
        std::lock_guard lock(m_mutex);
        return m_limit;
    }

    void setMaxWait(std::chrono::milliseconds wait) {
        std::lock_guard lock(m_mutex);
        m_maxWait = wait;
    }

    AdmissionState state() {
        std::lock_guard lock(m_mutex);
        return {m_inside, static_cast<int>(m_queue.size())};
    }

private:
    Gate() : m_limit(defaultAdmissionLimit()) {}

    bool fitsLocked() const { return m_limit == 0 || m_inside < m_limit; }

    // Takes the oldest waiter out of the queue with its place; the caller wakes it once the
    // gate's lock is given up.
    Waiter* admitOneLocked() {
        Waiter* w = m_queue.front();
        m_queue.pop_front();
        ++m_inside;
        return w;
    }

    std::mutex m_mutex;
    int m_limit;
    int m_inside = 0;
    std::deque<Waiter*> m_queue;
    std::chrono::milliseconds m_maxWait{1000};
};

// Places held by this thread: only its first one takes a place of the gate.
thread_local std::shared_ptr<int> t_depth = std::make_shared<int>(0);

}  // namespace

Admission::Admission() : m_depth(t_depth) {
    if ((*m_depth)++ == 0) Gate::instance().enter();
}

Admission::~Admission() {
    if (--(*m_depth) == 0) Gate::instance().leave();
}

void setAdmissionLimit(int limit) { Gate::instance().setLimit(limit); }

int admissionLimit() { return Gate::instance().limit(); }

int defaultAdmissionLimit() {
    cpu_set_t set;
    int cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = CPU_COUNT(&set);
    if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(cores, 2);
}

void setAdmissionMaxWait(std::chrono::milliseconds wait) { Gate::instance().setMaxWait(wait); }

AdmissionState admissionState() { return Gate::instance().state(); }

}  // namespace platform::db
