/*
 * Counts request body bytes held in memory, in total, per client and for large leases, under a
 * mutex, and hands them out through BodyLease objects that give them back. reserveUpTo grants only
 * what fits under every limit that applies, charge counts bytes past all limits, and release
 * undoes both, forgetting clients that reach zero. A relaxed atomic copy of the total lets admits
 * answer without the lock while the total is low. RequestMemoryScope sets a thread-local lease so
 * chargeRequestMemory can count memory against the request running on that thread.
 */
#include "platform/rest/BodyBudget.h"

#include <algorithm>

namespace platform::rest {

namespace {

// Saturates instead of wrapping: bound 100 with 130 held gives 0.
std::size_t roomUnder(std::size_t bound, std::size_t held) { return bound - std::min(bound, held); }

}  // namespace

std::size_t BodyBudget::reserveUpTo(const std::string& client, std::size_t bytes, bool large) {
    if (bytes == 0) return 0;
    std::lock_guard lock(m_mutex);
    auto it = m_perClient.find(client);
    const std::size_t mine = it == m_perClient.end() ? 0 : it->second;
    // E.g. limit 1000 with 900 held leaves 100, share 300 with the client at 250 leaves 50; a
    // request for 80 bytes gets 50.
    std::size_t room = std::min(roomUnder(m_limit, m_held), roomUnder(m_share, mine));
    if (large) room = std::min(room, roomUnder(m_largeLimit, m_largeHeld));
    const std::size_t taken = std::min(bytes, room);
    if (taken == 0) return 0;
    m_held += taken;
    // Kept in step with m_held for the lock-free check in admits.
    m_heldNow.store(m_held, std::memory_order_relaxed);
    if (large) m_largeHeld += taken;
    if (it == m_perClient.end())
        m_perClient.emplace(client, taken);
    else
        it->second += taken;
    return taken;
}

void BodyBudget::charge(const std::string& client, std::size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard lock(m_mutex);
    // Inserted first: should it throw, nothing is counted.
    m_perClient[client] += bytes;
    m_held += bytes;
    m_heldNow.store(m_held, std::memory_order_relaxed);
}

void BodyBudget::release(const std::string& client, std::size_t bytes, bool large) {
    if (bytes == 0) return;
    std::lock_guard lock(m_mutex);
    // Each subtraction stops at zero, so giving back more than is counted cannot wrap.
    m_held -= std::min(m_held, bytes);
    m_heldNow.store(m_held, std::memory_order_relaxed);
    if (large) m_largeHeld -= std::min(m_largeHeld, bytes);
    auto it = m_perClient.find(client);
    if (it == m_perClient.end()) return;
    it->second -= std::min(it->second, bytes);
    if (it->second == 0) m_perClient.erase(it);
}

bool BodyBudget::enlarge(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    // Only the large limit is checked: the bytes are already in m_held and the client's count.
    if (bytes > roomUnder(m_largeLimit, m_largeHeld)) return false;
    m_largeHeld += bytes;
    return true;
}

bool BodyBudget::admits(const std::string& client, std::size_t own) const {
    // A client can hold its share only when everybody together holds that much.
    if (m_heldNow.load(std::memory_order_relaxed) < own + m_share) return true;
    std::lock_guard lock(m_mutex);
    // The caller's own bytes are left out of both the total and the client's count.
    if (m_held - std::min(m_held, own) >= m_limit) return false;
    auto it = m_perClient.find(client);
    const std::size_t mine = it == m_perClient.end() ? 0 : it->second;
    return mine - std::min(mine, own) < m_share;
}

std::size_t BodyBudget::held() const {
    std::lock_guard lock(m_mutex);
    return m_held;
}

std::size_t BodyBudget::heldBy(const std::string& client) const {
    std::lock_guard lock(m_mutex);
    auto it = m_perClient.find(client);
    return it == m_perClient.end() ? 0 : it->second;
}

BodyLease& BodyLease::operator=(BodyLease&& other) noexcept {
    if (this == &other) return *this;
    reset();
    m_budget = other.m_budget;
    m_client = std::move(other.m_client);
    m_held = other.m_held;
    m_large = other.m_large;
    other.m_held = 0;
    other.m_budget = nullptr;
    return *this;
}

std::size_t BodyLease::growUpTo(std::size_t bytes) {
    // Without a budget every request is granted in full.
    if (!m_budget) return bytes;
    const std::size_t taken = m_budget->reserveUpTo(m_client, bytes, m_large);
    m_held += taken;
    return taken;
}

bool BodyLease::grow(std::size_t bytes) {
    const std::size_t taken = growUpTo(bytes);
    // All or nothing: a partial grant is given back before failing.
    if (taken == bytes) return true;
    if (m_budget) {
        m_budget->release(m_client, taken, m_large);
        m_held -= taken;
    }
    return false;
}

void BodyLease::force(std::size_t bytes) {
    // Large leases are never charged past the limits.
    if (!m_budget || m_large) return;
    m_budget->charge(m_client, bytes);
    m_held += bytes;
}

void BodyLease::shrinkTo(std::size_t bytes) {
    if (m_held <= bytes) return;
    if (m_budget) m_budget->release(m_client, m_held - bytes, m_large);
    m_held = bytes;
}

bool BodyLease::makeLarge() {
    if (m_large) return true;
    // Counts the bytes already held against the large limit; when they do not fit, the lease stays
    // as it was.
    if (m_budget && m_held > 0 && !m_budget->enlarge(m_held)) return false;
    m_large = true;
    return true;
}

void BodyLease::reset() {
    if (m_budget) m_budget->release(m_client, m_held, m_large);
    m_held = 0;
    m_large = false;
}

namespace {

// The lease of the request whose handler runs on this thread.
thread_local BodyLease* tCurrent = nullptr;

}  // namespace

void chargeRequestMemory(std::size_t bytes) {
    // With no lease set on this thread nothing is counted.
    if (tCurrent && !tCurrent->grow(bytes)) throw MemoryRefused();
}

bool requestMemoryCounted() { return tCurrent != nullptr; }

// Keeps the previous lease, which the destructor puts back, so scopes can nest.
RequestMemoryScope::RequestMemoryScope(BodyLease* lease) : m_previous(tCurrent) {
    tCurrent = lease;
}

RequestMemoryScope::~RequestMemoryScope() { tCurrent = m_previous; }

}  // namespace platform::rest
