#pragma once

// The memory that request bodies may hold together, shared by the connections of one listener,
// from any of its threads: the bytes of bodies as they arrive, and, while a handler runs, the
// forms its request is parsed into (a JSON document, the objects read from it). Each client
// address may hold a quarter of it at most, so that no one client can hold it all.
//
//   BodyBudget budget(256 << 20);
//   BodyLease lease(&budget, "10.0.0.7");
//   std::size_t got = lease.growUpTo(n);     // what fits of n bytes
//   if (!lease.grow(m)) ...                  // all of m, or nothing
//   ...                                      // the bytes go back when the lease goes
//
//   // In a handler of the listener: what the request's body is parsed into counts too.
//   platform::rest::chargeRequestMemory(bytes);  // throws MemoryRefused when it does not fit

#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace platform::rest {

class BodyBudget {
public:
    //! limit: bytes over every client; each address may hold limit / kShareDivisor of them.
    explicit BodyBudget(std::size_t limit) : m_limit(limit), m_share(limit / kShareDivisor) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    static constexpr std::size_t kShareDivisor = 4;

    //! Takes up to bytes for the client; answers how many it took (what fits of both the total
    //! and the client's share).
    std::size_t reserveUpTo(const std::string& client, std::size_t bytes);
    //! Gives back bytes that reserveUpTo() took for the client.
    void release(const std::string& client, std::size_t bytes);

    std::size_t held() const;
    std::size_t heldBy(const std::string& client) const;
    std::size_t limit() const { return m_limit; }
    //! What one client address may hold at most.
    std::size_t share() const { return m_share; }

private:
    const std::size_t m_limit;
    const std::size_t m_share;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;
    std::unordered_map<std::string, std::size_t> m_perClient;
};

//! Bytes of the budget held for one client's request; given back when it goes. Without a
//! budget it grants everything and holds nothing.
class BodyLease {
public:
    BodyLease() = default;
    BodyLease(BodyBudget* budget, std::string client)
        : m_budget(budget), m_client(std::move(client)) {}
    ~BodyLease() { reset(); }
    BodyLease(BodyLease&& other) noexcept { *this = std::move(other); }
    BodyLease& operator=(BodyLease&& other) noexcept;
    BodyLease(const BodyLease&) = delete;
    BodyLease& operator=(const BodyLease&) = delete;

    //! Takes what fits of bytes more; answers how many.
    std::size_t growUpTo(std::size_t bytes);
    //! Takes all of bytes more, or nothing (false).
    bool grow(std::size_t bytes);
    //! Gives back everything it holds.
    void reset();
    std::size_t held() const { return m_held; }
    const std::string& client() const { return m_client; }

private:
    BodyBudget* m_budget = nullptr;
    std::string m_client;
    std::size_t m_held = 0;
};

//! A parsed form of a request's body that does not fit the budget: the request is refused for
//! want of memory (the listener's refusal), never answered as if its data were wrong.
struct MemoryRefused : std::runtime_error {
    MemoryRefused() : std::runtime_error("Not enough memory for the request now") {}
};

//! Counts bytes that the request handled on this thread holds beyond its body (what its body
//! is parsed into) against its lease until its handler ends; throws MemoryRefused when they do
//! not fit. Outside a handler of a listener it counts nothing.
void chargeRequestMemory(std::size_t bytes);

//! Whether this thread runs a listener's handler that counts what it parses.
bool requestMemoryCounted();

//! For the listener: while it lives, chargeRequestMemory() on this thread grows the lease.
class RequestMemoryScope {
public:
    explicit RequestMemoryScope(BodyLease* lease);
    ~RequestMemoryScope();
    RequestMemoryScope(const RequestMemoryScope&) = delete;
    RequestMemoryScope& operator=(const RequestMemoryScope&) = delete;

private:
    BodyLease* m_previous;
};

}  // namespace platform::rest
