#include "platform/db/Admission.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::db {

namespace {

using Clock = std::chrono::steady_clock;

// One waiting thread; it lives on that thread's stack while it waits. It is woken through its
// own lock, after the gate's lock is given up: a woken thread then goes on without taking the
// gate's lock again, which under load every leaving and arriving thread is contending for.
struct Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool admitted = false;  // under mutex

    // Called by the thread that handed the place over, after the waiter left the queue. The
    // waiter cannot return (and free this) before it took `mutex` after this call released it.
    void wake() {
        std::lock_guard lock(mutex);
        admitted = true;
        cv.notify_one();
    }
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
        {
            std::unique_lock own(w.mutex);
            if (w.cv.wait_until(own, deadline, [&] { return w.admitted; })) return;
        }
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
        std::unique_lock own(w.mutex);
        w.cv.wait(own, [&] { return w.admitted; });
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
