/*
 * Keeps session ids as three numbers in open-addressed tables split over shards by hash, each
 * shard behind its own lock. create draws a random key, purges and if need be evicts in its shard,
 * inserts, and formats the key as "a.b.c"; touch parses an id back into the same key and renews
 * its last use. Expiry is lazy: touch refuses an old entry, and only a rebuild takes entries away,
 * from create's purge or an eviction.
 */
#include "platform/rest/Sessions.h"

#include <algorithm>
#include <charconv>
#include <random>

namespace platform::rest {

namespace {

constexpr std::uint64_t kMillion = 1000000;

// Spreads every input bit over the whole word, so that both the low bits that find probes with and
// the high bits that shardOf uses depend on all of the key.
std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

void appendNumber(std::string& out, std::uint64_t n) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, res.ptr);
}

// One part of an id: plain digits without a leading zero, below the bound.
bool parsePart(std::string_view part, std::uint64_t bound, std::uint64_t& value) {
    // A leading zero is refused so that each number has one spelling: "007" fails, while "0" alone
    // passes.
    if (part.empty() || (part.size() > 1 && part[0] == '0')) return false;
    auto res = std::from_chars(part.data(), part.data() + part.size(), value);
    return res.ec == std::errc() && res.ptr == part.data() + part.size() && value < bound;
}

}  // namespace

Sessions::Sessions(std::chrono::milliseconds lifetime, std::size_t maxSessions)
    : m_lifetime(lifetime),
      m_lifetimeTicks(std::chrono::duration_cast<Clock::duration>(lifetime).count()),
      m_shardCount(std::clamp<std::size_t>(maxSessions, 1, kShards)) {
    // With the defaults, 20000 / 64 is 312 rest 32: shards 0 to 31 get 313, the others 312, and 2
    // × 313 = 626 rounds up to 1024 slots. A limit of 0 still gives one shard holding one.
    for (std::size_t i = 0; i < m_shardCount; ++i) {
        Shard& s = m_shards[i];
        s.max = std::max<std::size_t>(
            1, maxSessions / m_shardCount + (i < maxSessions % m_shardCount ? 1 : 0));
        std::size_t capacity = 8;
        while (capacity < 2 * s.max) capacity *= 2;
        s.table.resize(capacity);
    }
}

bool Sessions::parse(std::string_view id, Key& key) {
    const std::size_t dot1 = id.find('.');
    const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : id.find('.', dot1 + 1);
    // The third part takes the rest of the id, so a third dot stops from_chars early and fails the
    // end check.
    if (dot2 == std::string_view::npos) return false;
    std::uint64_t a, b, c;
    if (!parsePart(id.substr(0, dot1), 1000 * kMillion, a) ||
        !parsePart(id.substr(dot1 + 1, dot2 - dot1 - 1), kMillion, b) ||
        !parsePart(id.substr(dot2 + 1), kMillion, c))
        return false;
    // a × 10^6 + b stays below 10^15: "123456789.123456.654321" gives ab 123456789123456 and c
    // 654321.
    key.ab = a * kMillion + b;
    key.c = static_cast<std::uint32_t>(c);
    return true;
}

std::size_t Sessions::hash(const Key& key) {
    return static_cast<std::size_t>(mix(key.ab * 0x9E3779B97F4A7C15ULL ^ key.c));
}

Sessions::Shard& Sessions::shardOf(const Key& key) {
    // Bits from 40 on choose the shard while find uses the low bits, so the keys of one shard
    // still spread over its table.
    return m_shards[(hash(key) >> 40) % m_shardCount];
}

Sessions::Slot* Sessions::find(Shard& shard, const Key& key) {
    const std::size_t mask = shard.table.size() - 1;
    for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
        Slot& s = shard.table[i];
        if (!s.used) return nullptr;  // at most half full: an empty slot ends every probe
        if (s.key == key) return &s;
    }
}

void Sessions::insert(Shard& shard, const Key& key, Clock::rep now) {
    const std::size_t mask = shard.table.size() - 1;
    std::size_t i = hash(key) & mask;
    while (shard.table[i].used) i = (i + 1) & mask;
    shard.table[i] = Slot{key, true, now};
    ++shard.used;
}

// Entries are reinserted rather than emptied in place, since a freed slot inside a probe run would
// end find's search before later keys.
void Sessions::rebuild(Shard& shard, Clock::rep keepFrom) {
    std::vector<Slot> kept;
    kept.reserve(shard.used);
    for (const Slot& s : shard.table)
        if (s.used && s.lastUse >= keepFrom) kept.push_back(s);
    std::fill(shard.table.begin(), shard.table.end(), Slot{});
    shard.used = 0;
    for (const Slot& s : kept) insert(shard, s.key, s.lastUse);
}

std::string Sessions::create() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    for (;;) {
        const std::uint64_t r = rng();
        Key key;
        // Every part starts at 1, so no part is 0 or has a leading zero and parse reads the id
        // back; b takes bits from 34 up of the same draw, c a second draw.
        key.ab = (1 + r % 999999999) * kMillion + 1 + (r >> 34) % 999999;
        key.c = static_cast<std::uint32_t>(1 + rng() % 999999);
        Shard& shard = shardOf(key);
        std::lock_guard lock(shard.mutex);
        purgeLocked(shard, now);
        // Purging first frees expired slots; eviction then keeps used below max, the half-full
        // bound find relies on.
        if (shard.used >= shard.max) evictLocked(shard);
        // A key already taken draws again; the lock is released each round, and the new key may
        // land in another shard.
        if (find(shard, key)) continue;
        insert(shard, key, now);
        std::string id;
        id.reserve(24);
        appendNumber(id, key.ab / kMillion);
        id += '.';
        appendNumber(id, key.ab % kMillion);
        id += '.';
        appendNumber(id, key.c);
        return id;
    }
}

bool Sessions::touch(std::string_view id) {
    Key key;
    if (!parse(id, key)) return false;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Shard& shard = shardOf(key);
    std::lock_guard lock(shard.mutex);
    Slot* s = find(shard, key);
    // An expired session stays refused until the next purge takes it away.
    if (!s || now - s->lastUse > m_lifetimeTicks) return false;
    s->lastUse = now;
    return true;
}

void Sessions::clear() {
    for (std::size_t i = 0; i < m_shardCount; ++i) {
        Shard& shard = m_shards[i];
        std::lock_guard lock(shard.mutex);
        std::fill(shard.table.begin(), shard.table.end(), Slot{});
        shard.used = 0;
    }
}

std::size_t Sessions::count() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < m_shardCount; ++i) {
        std::lock_guard lock(m_shards[i].mutex);
        n += m_shards[i].used;
    }
    return n;
}

void Sessions::evictLocked(Shard& shard) {
    std::vector<Clock::rep> times;
    times.reserve(shard.used);
    for (const Slot& s : shard.table)
        if (s.used) times.push_back(s.lastUse);
    // Drop the oldest tenth in one pass, so that eviction is rare.
    const std::size_t drop = std::max<std::size_t>(1, times.size() / 10);
    // times[drop - 1] is the drop-th smallest time; keeping only later times also drops every
    // entry tied with it. With 313 entries, 31 go.
    std::nth_element(times.begin(), times.begin() + static_cast<long>(drop - 1), times.end());
    rebuild(shard, times[drop - 1] + 1);
}

void Sessions::purgeLocked(Shard& shard, Clock::rep now) {
    constexpr Clock::rep kEvery =
        std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(60)).count();
    // Runs at most once a minute per shard and only from create, so a shard that is only touched
    // keeps its expired entries.
    if (now - shard.lastPurge < kEvery) return;
    shard.lastPurge = now;
    rebuild(shard, now - m_lifetimeTicks);
}

}  // namespace platform::rest
