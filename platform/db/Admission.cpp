#include "platform/db/Admission.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::db {

namespace {

using Clock = std::chrono::steady_clock;

// One waiting thread; it lives on that thread's stack while it waits.
struct Waiter {
    std::condition_variable cv;
    bool admitted = false;
};

// The places and the queue. A place that is given back goes straight to the oldest waiter, so
// a thread that just arrives cannot overtake the queue.
class Gate {
public:
    static Gate& instance() {
        static Gate* gate = new Gate;  // never destroyed: connections may close after exit starts
        return *gate;
    }

    void enter() {
        std::unique_lock lock(m_mutex);
        if (m_queue.empty() && fitsLocked()) {
            ++m_inside;
            return;
        }
        Waiter w;
        m_queue.push_back(&w);
        const auto deadline = Clock::now() + m_maxWait;
        while (!w.admitted) {
            if (w.cv.wait_until(lock, deadline) == std::cv_status::timeout && !w.admitted) {
                // Every place is held for longer than any call should take: go in above the
                // limit rather than wait on whatever holds them.
                m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &w));
                ++m_inside;
                return;
            }
        }
    }

    void leave() {
        std::lock_guard lock(m_mutex);
        --m_inside;
        admitLocked();
    }

    void setLimit(int limit) {
        std::lock_guard lock(m_mutex);
        m_limit = std::max(limit, 0);
        admitLocked();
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

    void admitLocked() {
        while (!m_queue.empty() && fitsLocked()) {
            Waiter* w = m_queue.front();
            m_queue.pop_front();
            w->admitted = true;
            ++m_inside;
            w->cv.notify_one();
        }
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
