#include "platform/rest/BodyBudget.h"

#include <algorithm>

namespace platform::rest {

std::size_t BodyBudget::reserveUpTo(const std::string& client, std::size_t bytes) {
    if (bytes == 0) return 0;
    std::lock_guard lock(m_mutex);
    auto it = m_perClient.find(client);
    const std::size_t mine = it == m_perClient.end() ? 0 : it->second;
    const std::size_t room = std::min(m_limit - m_held, m_share - std::min(m_share, mine));
    const std::size_t taken = std::min(bytes, room);
    if (taken == 0) return 0;
    m_held += taken;
    if (it == m_perClient.end())
        m_perClient.emplace(client, taken);
    else
        it->second += taken;
    return taken;
}

void BodyBudget::release(const std::string& client, std::size_t bytes) {
    if (bytes == 0) return;
    std::lock_guard lock(m_mutex);
    m_held -= bytes;
    auto it = m_perClient.find(client);
    if (it == m_perClient.end()) return;
    it->second -= std::min(it->second, bytes);
    if (it->second == 0) m_perClient.erase(it);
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
    other.m_held = 0;
    other.m_budget = nullptr;
    return *this;
}

std::size_t BodyLease::growUpTo(std::size_t bytes) {
    if (!m_budget) return bytes;
    const std::size_t taken = m_budget->reserveUpTo(m_client, bytes);
    m_held += taken;
    return taken;
}

bool BodyLease::grow(std::size_t bytes) {
    const std::size_t taken = growUpTo(bytes);
    if (taken == bytes) return true;
    if (m_budget) {
        m_budget->release(m_client, taken);
        m_held -= taken;
    }
    return false;
}

void BodyLease::reset() {
    if (m_budget) m_budget->release(m_client, m_held);
    m_held = 0;
}

namespace {

// The lease of the request whose handler runs on this thread.
thread_local BodyLease* tCurrent = nullptr;

}  // namespace

void chargeRequestMemory(std::size_t bytes) {
    if (tCurrent && !tCurrent->grow(bytes)) throw MemoryRefused();
}

bool requestMemoryCounted() { return tCurrent != nullptr; }

RequestMemoryScope::RequestMemoryScope(BodyLease* lease) : m_previous(tCurrent) {
    tCurrent = lease;
}

RequestMemoryScope::~RequestMemoryScope() { tCurrent = m_previous; }

}  // namespace platform::rest
