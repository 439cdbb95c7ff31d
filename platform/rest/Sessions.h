#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::rest {

//! The REST sessions handed to clients: an id per client, renewed by every call and dropped
//! after a time without calls. No method depends on them. Clients that never send their id back
//! get a new session on every call, so the table is bounded: past its limit the sessions used
//! least recently go first.
class Sessions {
public:
    explicit Sessions(std::chrono::milliseconds lifetime = std::chrono::minutes(20),
                      size_t maxSessions = 20000)
        : m_lifetime(lifetime), m_max(maxSessions) {}

    //! A new session's id.
    std::string create();
    //! Renews a known, live session; false for an unknown or expired id.
    bool touch(const std::string& id);
    //! Ends every session.
    void clear();
    size_t count();
    std::chrono::milliseconds lifetime() const { return m_lifetime; }

private:
    void purgeLocked(std::chrono::steady_clock::time_point now);

    void evictLocked();

    std::chrono::milliseconds m_lifetime;
    size_t m_max;
    std::mutex m_mutex;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> m_lastUse;
    std::chrono::steady_clock::time_point m_lastPurge;
};

}  // namespace platform::rest
