#include "platform/rest/Sessions.h"

#include <algorithm>
#include <random>
#include <vector>

namespace platform::rest {

std::string Sessions::create() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<uint32_t> big(1, 999999999), small(1, 999999);
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    purgeLocked(now);
    if (m_lastUse.size() >= m_max) evictLocked();
    for (;;) {
        std::string id =
            std::to_string(big(rng)) + "." + std::to_string(small(rng)) + "." + std::to_string(small(rng));
        if (m_lastUse.emplace(id, now).second) return id;
    }
}

bool Sessions::touch(const std::string& id) {
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    auto it = m_lastUse.find(id);
    if (it == m_lastUse.end()) return false;
    if (now - it->second > m_lifetime) {
        m_lastUse.erase(it);
        return false;
    }
    it->second = now;
    return true;
}

void Sessions::clear() {
    std::lock_guard lock(m_mutex);
    m_lastUse.clear();
}

size_t Sessions::count() {
    std::lock_guard lock(m_mutex);
    return m_lastUse.size();
}

void Sessions::evictLocked() {
    std::vector<std::chrono::steady_clock::time_point> times;
    times.reserve(m_lastUse.size());
    for (const auto& kv : m_lastUse) times.push_back(kv.second);
    // Drop the oldest tenth in one pass, so that eviction is rare.
    size_t drop = std::max<size_t>(1, times.size() / 10);
    std::nth_element(times.begin(), times.begin() + static_cast<long>(drop - 1), times.end());
    auto cutoff = times[drop - 1];
    std::erase_if(m_lastUse, [&](const auto& kv) { return kv.second <= cutoff; });
}

void Sessions::purgeLocked(std::chrono::steady_clock::time_point now) {
    if (now - m_lastPurge < std::chrono::seconds(60)) return;
    m_lastPurge = now;
    std::erase_if(m_lastUse, [&](const auto& kv) { return now - kv.second > m_lifetime; });
}

}  // namespace platform::rest
