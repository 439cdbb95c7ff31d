#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace platform::rest {

//! The REST sessions handed to clients: an id per client, renewed by every call and dropped
//! after a time without calls. No method depends on them. Clients that never send their id back
//! get a new session on every call, so the table is bounded: past its limit the sessions used
//! least recently go first.
//!
//!   Sessions s;                        // 20 minutes, at most 20,000 sessions
//!   std::string id = s.create();       // "123456789.123456.654321"
//!   bool live = s.touch(id);           // true, and renewed
//!
//! Creating a session is on the path of every call that brings none, from many threads at
//! once: the table is split into shards by id, each with its own lock and a fixed table of its
//! own (an id is kept as its three numbers, so a session costs no allocation), and ids come
//! from a per-thread generator.
class Sessions {
public:
    explicit Sessions(std::chrono::milliseconds lifetime = std::chrono::minutes(20),
                      std::size_t maxSessions = 20000);

    //! A new session's id.
    std::string create();
    //! Renews a known, live session; false for an unknown or expired id.
    bool touch(std::string_view id);
    //! Ends every session.
    void clear();
    //! Live and not yet purged sessions; never more than the limit.
    std::size_t count();
    std::chrono::milliseconds lifetime() const { return m_lifetime; }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kShards = 64;

    // "<a>.<b>.<c>" as numbers: a below 10^9, b and c below 10^6.
    struct Key {
        std::uint64_t ab = 0;  // a * 10^6 + b
        std::uint32_t c = 0;
        bool operator==(const Key&) const = default;
    };
    struct Slot {
        Key key;
        bool used = false;
        Clock::rep lastUse = 0;
    };
    // Open addressing with linear probing; removals rebuild the table, which purges and
    // evictions do in one pass anyway.
    struct Shard {
        std::mutex mutex;
        std::vector<Slot> table;  // a power of two, at least twice max
        std::size_t used = 0;
        std::size_t max = 0;  // the shards' limits add up to the table's
        Clock::rep lastPurge = 0;
    };

    static bool parse(std::string_view id, Key& key);
    static std::size_t hash(const Key& key);
    Shard& shardOf(const Key& key);
    Slot* find(Shard& shard, const Key& key);
    void insert(Shard& shard, const Key& key, Clock::rep now);
    //! Keeps the sessions used after cutoff (and live at now), dropping the rest.
    void rebuild(Shard& shard, Clock::rep cutoff);
    void purgeLocked(Shard& shard, Clock::rep now);
    void evictLocked(Shard& shard);

    std::chrono::milliseconds m_lifetime;
    Clock::rep m_lifetimeTicks;
    std::size_t m_shardCount;  // fewer than kShards only for a limit below kShards
    std::array<Shard, kShards> m_shards;
};

}  // namespace platform::rest
