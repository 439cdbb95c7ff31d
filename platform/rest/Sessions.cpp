#include "platform/rest/Sessions.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace platform::rest {

namespace {

void appendNumber(std::string& out, uint64_t n) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, res.ptr);
}

// Ids in the framework's "<a>.<b>.<c>" form, from one random 64-bit draw each part.
std::string newId() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string id;
    id.reserve(24);
    appendNumber(id, 1 + rng() % 999999999);
    id += '.';
    appendNumber(id, 1 + rng() % 999999);
    id += '.';
    appendNumber(id, 1 + rng() % 999999);
    return id;
}

}  // namespace

Sessions::Sessions(std::chrono::milliseconds lifetime, std::size_t maxSessions)
    : m_lifetime(lifetime), m_shardCount(std::clamp<std::size_t>(maxSessions, 1, kShards)) {
    for (std::size_t i = 0; i < m_shardCount; ++i)
        m_shards[i].max = std::max<std::size_t>(
            1, maxSessions / m_shardCount + (i < maxSessions % m_shardCount ? 1 : 0));
}

Sessions::Shard& Sessions::shardOf(std::string_view id) {
    // The table's own hash spreads ids over its buckets; the shard takes other bits of it.
    return m_shards[(IdHash{}(id) >> 20) % m_shardCount];
}

std::string Sessions::create() {
    const auto now = Clock::now();
    for (;;) {
        std::string id = newId();
        Shard& shard = shardOf(id);
        std::lock_guard lock(shard.mutex);
        purgeLocked(shard, now);
        if (shard.lastUse.size() >= shard.max) evictLocked(shard);
        if (shard.lastUse.emplace(id, now).second) return id;
    }
}

bool Sessions::touch(std::string_view id) {
    const auto now = Clock::now();
    Shard& shard = shardOf(id);
    std::lock_guard lock(shard.mutex);
    auto it = shard.lastUse.find(id);
    if (it == shard.lastUse.end()) return false;
    if (now - it->second > m_lifetime) {
        shard.lastUse.erase(it);
        return false;
    }
    it->second = now;
    return true;
}

void Sessions::clear() {
    for (std::size_t i = 0; i < m_shardCount; ++i) {
        std::lock_guard lock(m_shards[i].mutex);
        m_shards[i].lastUse.clear();
    }
}

std::size_t Sessions::count() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < m_shardCount; ++i) {
        std::lock_guard lock(m_shards[i].mutex);
        n += m_shards[i].lastUse.size();
    }
    return n;
}

void Sessions::evictLocked(Shard& shard) {
    std::vector<Clock::time_point> times;
    times.reserve(shard.lastUse.size());
    for (const auto& kv : shard.lastUse) times.push_back(kv.second);
    // Drop the oldest tenth in one pass, so that eviction is rare.
    const std::size_t drop = std::max<std::size_t>(1, times.size() / 10);
    std::nth_element(times.begin(), times.begin() + static_cast<long>(drop - 1), times.end());
    const auto cutoff = times[drop - 1];
    std::erase_if(shard.lastUse, [&](const auto& kv) { return kv.second <= cutoff; });
}

void Sessions::purgeLocked(Shard& shard, Clock::time_point now) {
    if (now - shard.lastPurge < std::chrono::seconds(60)) return;
    shard.lastPurge = now;
    std::erase_if(shard.lastUse, [&](const auto& kv) { return now - kv.second > m_lifetime; });
}

}  // namespace platform::rest
