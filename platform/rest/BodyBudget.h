#pragma once

// The memory that requests may hold together, shared by the connections of one listener, from
// any of its threads: the bytes of bodies as they arrive; while a handler runs, the forms its
// request is parsed into (a JSON document, the objects read from it); and the bytes of answers
// that their clients have not taken yet. Each client address may hold a quarter of it at most,
// so that no one client can hold it all, and a quarter is kept for small bodies (a tablet's
// ordinary post), which large ones cannot take.
//
//   BodyBudget budget(256 << 20);
//   BodyLease lease(&budget, "10.0.0.7");
//   std::size_t got = lease.growUpTo(n);     // what fits of n bytes
//   if (!lease.grow(m)) ...                  // all of m, or nothing
//   if (!lease.makeLarge()) ...              // the body passed kSmallBody: the large ones' room
//   ...                                      // the bytes go back when the lease goes
//
//   // In a handler of the listener: what the request's body is parsed into counts too.
//   platform::rest::chargeRequestMemory(bytes);  // throws MemoryRefused when it does not fit
//
//   // An answer already made, on its way to a client that does not read it: counted, never
//   // refused, so that the client's next requests find its share taken.
//   BodyLease unsent(&budget, "10.0.0.7");
//   unsent.force(bytes);

#include <atomic>
#include <cstddef>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

namespace platform::rest {

class BodyBudget {
public:
    //! limit: bytes over every client; each address may hold limit / kShareDivisor of them, and
    //! large bodies together limit - limit / kReserveDivisor.
    explicit BodyBudget(std::size_t limit)
        : m_limit(limit),
          m_share(limit / kShareDivisor),
          m_largeLimit(limit - limit / kReserveDivisor) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    static constexpr std::size_t kShareDivisor = 4;
    static constexpr std::size_t kReserveDivisor = 4;
    //! A body of up to this many bytes is small: the suite's largest post (a DAV of 1,000 items
    //! with every field filled) is under it.
    static constexpr std::size_t kSmallBody = 1024 * 1024;

    //! Takes up to bytes for the client; answers how many it took (what fits of the total, the
    //! client's share and, for large bytes, the large ones' room).
    std::size_t reserveUpTo(const std::string& client, std::size_t bytes, bool large = false);
    //! Gives back bytes that reserveUpTo() or charge() took for the client.
    void release(const std::string& client, std::size_t bytes, bool large = false);
    //! Counts bytes that exist already and cannot be refused (an answer not yet sent): they may
    //! pass the bound, and keep new bytes out until they go.
    void charge(const std::string& client, std::size_t bytes);
    //! Counts small bytes the client holds as large from now on, when they fit the large ones'
    //! room; false, with nothing changed, when they do not.
    bool enlarge(std::size_t bytes);

    //! Whether the client may have more work done now: false when, besides `own` bytes of the
    //! request in hand, the client holds its share or everybody the whole bound.
    bool admits(const std::string& client, std::size_t own) const;

    std::size_t held() const;
    std::size_t heldBy(const std::string& client) const;
    std::size_t limit() const { return m_limit; }
    //! What one client address may hold at most.
    std::size_t share() const { return m_share; }

private:
    const std::size_t m_limit;
    const std::size_t m_share;
    const std::size_t m_largeLimit;
    mutable std::mutex m_mutex;
    std::size_t m_held = 0;
    std::size_t m_largeHeld = 0;
    // m_held, readable without the lock: most requests find the budget nearly empty.
    std::atomic<std::size_t> m_heldNow{0};
    std::unordered_map<std::string, std::size_t> m_perClient;
};

//! Bytes of the budget held for one client's request or answer; given back when it goes.
//! Without a budget it grants everything and holds nothing.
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
    //! Holds bytes more whether they fit or not (see BodyBudget::charge); a small lease only.
    void force(std::size_t bytes);
    //! Gives back what it holds beyond bytes.
    void shrinkTo(std::size_t bytes);
    //! From now on its bytes are large ones; false, and still small, when what it holds does
    //! not fit their room.
    bool makeLarge();
    bool large() const { return m_large; }
    //! Gives back everything it holds; small again.
    void reset();
    std::size_t held() const { return m_held; }
    const std::string& client() const { return m_client; }

private:
    BodyBudget* m_budget = nullptr;
    std::string m_client;
    std::size_t m_held = 0;
    bool m_large = false;
};

//! A parsed form of a request's body that does not fit the budget: the request is refused for
//! want of memory (the listener's refusal), never answered as if its data were wrong. It is the
//! budget's running out of memory, so whatever lets std::bad_alloc pass lets it pass too.
struct MemoryRefused : std::bad_alloc {
    const char* what() const noexcept override { return "Not enough memory for the request now"; }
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
