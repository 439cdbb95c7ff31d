#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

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
//! once: the table is split into shards by id, each with its own lock, and ids come from a
//! per-thread generator, so calls meet on a lock only when their ids share a shard.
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

    // Looks ids up as they arrive, without making a string of each.
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view id) const {
            return std::hash<std::string_view>{}(id);
        }
    };

    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::string, Clock::time_point, IdHash, std::equal_to<>> lastUse;
        Clock::time_point lastPurge{};
        std::size_t max = 0;  // the shards' limits add up to the table's
    };

    Shard& shardOf(std::string_view id);
    void purgeLocked(Shard& shard, Clock::time_point now);
    void evictLocked(Shard& shard);

    std::chrono::milliseconds m_lifetime;
    std::size_t m_shardCount;  // fewer than kShards only for a limit below kShards
    std::array<Shard, kShards> m_shards;
};

}  // namespace platform::rest
