/*
 * Keeps idle attachments in one process-wide pool keyed by their parameter text. acquire() takes
 * the most recently returned attachment for the key and pings it only when it has been idle for
 * kPingAfter or longer; release() hands it back through give(). A single mutex guards the map and
 * the count. Attachments that leave the pool are destroyed outside that lock, so detaching never
 * blocks other threads.
 */
#include "platform/db/AttachmentPool.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/db/Connection.h"

namespace platform::db {

namespace {

// Idle attachments by parameter list. An idle attachment older than kIdleLimit is detached the
// next time the pool is used; one idle for more than kPingAfter is pinged before reuse, so a
// restarted server costs one failed ping and not a failed call.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool;  // never destroyed: attachments may outlive static order
        return *pool;
    }

    // Returns the newest idle attachment for the key, or null when there is none. Expired
    // attachments are purged first, so the caller never gets one idle beyond kIdleLimit, but only
    // if a purge is due.
    std::unique_ptr<Attachment> take(const std::string& key) {
        std::lock_guard lock(m_mutex);
        purgeLocked();
        auto it = m_idle.find(key);
        if (it == m_idle.end() || it->second.empty()) return nullptr;
        std::unique_ptr<Attachment> a = std::move(it->second.back());
        it->second.pop_back();
        --m_count;
        return a;
    }

    void give(std::unique_ptr<Attachment> a) {
        std::unique_ptr<Attachment> drop;
        {
            std::lock_guard lock(m_mutex);
            // Past kMaxIdle idle attachments in all, or with pooling off, the attachment is
            // dropped instead of kept.
            if (!m_enabled || m_count >= kMaxIdle) {
                drop = std::move(a);
            } else {
                // The idle clock starts here, and both the purge and the ping in acquire() read
                // it.
                a->touch();
                m_idle[a->key()].push_back(std::move(a));
                ++m_count;
            }
        }
        // drop detaches outside the lock
    }

    void setEnabled(bool enabled) {
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
    }

    // Swaps the map out under the lock so that the attachments detach when old goes out of scope,
    // after the lock is released.
    void clear() {
        std::map<std::string, std::vector<std::unique_ptr<Attachment>>> old;
        {
            std::lock_guard lock(m_mutex);
            old.swap(m_idle);
            m_count = 0;
        }
    }

private:
    static constexpr size_t kMaxIdle = 128;
    static constexpr auto kIdleLimit = std::chrono::minutes(10);

    void purgeLocked() {
        auto now = std::chrono::steady_clock::now();
        // The sweep runs at most once per 30 seconds, so a busy pool does not scan every key on
        // each take.
        if (now - m_lastPurge < std::chrono::seconds(30)) return;
        m_lastPurge = now;
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            auto& v = it->second;
            size_t before = v.size();
            std::erase_if(v, [&](const std::unique_ptr<Attachment>& a) {
                return now - a->lastUsed() > kIdleLimit;
            });
            // m_count must equal the total across all vectors, because give() compares it with
            // kMaxIdle.
            m_count -= before - v.size();
            // Empty keys are erased, so take() finds either no entry or a non-empty vector.
            it = v.empty() ? m_idle.erase(it) : std::next(it);
        }
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<std::unique_ptr<Attachment>>> m_idle;
    size_t m_count = 0;
    bool m_enabled = true;
    std::chrono::steady_clock::time_point m_lastPurge;
};

constexpr auto kPingAfter = std::chrono::seconds(5);

// Only a switch read on each use; relaxed order is enough because no other data is published with
// it.
std::atomic<bool> g_heldReads{true};

}  // namespace

std::unique_ptr<Attachment> acquire(const ConnectionParams& params) {
    std::string key = params.key();
    // Each dead attachment taken here is destroyed at the end of its iteration, and the loop tries
    // the next idle one for the key. When none is left, a fresh attach follows.
    while (auto a = Pool::instance().take(key)) {
        // The short-circuit skips the ping for an attachment used less than five seconds ago.
        if (std::chrono::steady_clock::now() - a->lastUsed() < kPingAfter || a->alive()) {
            a->touch();
            return a;
        }
    }
    return attach(params);
}

void release(std::unique_ptr<Attachment> attachment) {
    if (!attachment) return;
    // A suspect attachment goes back to the pool only after a ping proves the database still
    // answers.
    if (attachment->suspect()) {
        if (!attachment->alive()) return;  // detaches as it goes
        attachment->clearSuspect();
    }
    Pool::instance().give(std::move(attachment));
}

void setHeldReadTransactions(bool held) { g_heldReads.store(held, std::memory_order_relaxed); }

bool heldReadTransactions() { return g_heldReads.load(std::memory_order_relaxed); }

void setPoolingEnabled(bool enabled) {
    Pool::instance().setEnabled(enabled);
    // Disabling comes before clearing, so no give() can refill the pool between the two steps.
    if (!enabled) Pool::instance().clear();
}

void clearPool() { Pool::instance().clear(); }

}  // namespace platform::db
