/*
 * Answers whether a host can be reached, either by an ICMP echo or by a TCP connection to a port.
 * Both public calls first resolve the name: a numeric address is parsed at once, and any other
 * name is looked up on a detached thread whose answer is waited for at most kResolveBudget. The
 * echo tries a raw socket and falls back to an ICMP datagram socket. It sends one request carrying
 * a random identifier and token, then reads until a reply from the same address matches them or
 * the caller's timeout passes. Any exception ends as false.
 */
#include "platform/system/Ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "platform/system/Fd.h"

namespace platform::system {

namespace {

using Clock = std::chrono::steady_clock;

// A resolver that waits for an unreachable name server holds start-up for many seconds; the
// check gives names this long and treats a later answer as none.
constexpr std::chrono::milliseconds kResolveBudget{2000};

// Standard ICMP and ICMPv6 type numbers. kHeader is the 8-byte ICMP header, and kToken is the
// number of random bytes sent after it.
constexpr uint8_t kEchoRequest4 = 8, kEchoReply4 = 0;
constexpr uint8_t kEchoRequest6 = 128, kEchoReply6 = 129;
constexpr size_t kHeader = 8, kToken = 8;

// storage is large enough for either family; length is the byte count copied from the resolver,
// which sendto and connect need.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family() const { return storage.ss_family; }
};

// flags go straight to getaddrinfo, so AI_NUMERICHOST parses a literal without asking any name
// server. The answer is the first IPv4 entry, else the first IPv6 entry, else nothing.
std::optional<Address> lookup(const std::string& host, int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr) return {};
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(list, freeaddrinfo);
    // IPv4 first, as the suite's hosts are named in its configuration.
    const addrinfo* chosen = nullptr;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET) {
            chosen = a;
            break;
        }
    // The condition !chosen stops this loop at the first IPv6 entry, and it skips the loop
    // entirely when an IPv4 entry was already taken.
    for (const addrinfo* a = list; a && !chosen; a = a->ai_next)
        if (a->ai_family == AF_INET6) chosen = a;
    // This keeps the memcpy below inside storage.
    if (!chosen || chosen->ai_addrlen > sizeof(sockaddr_storage)) return {};
    Address out;
    std::memcpy(&out.storage, chosen->ai_addr, chosen->ai_addrlen);
    out.length = chosen->ai_addrlen;
    return out;
}

std::optional<Address> resolve(const std::string& host) {
    // c_str() would cut a name at an embedded NUL, so such a name is refused rather than looked up
    // as a shorter one.
    if (host.empty() || host.find('\0') != std::string::npos) return {};
    if (auto numeric = lookup(host, AI_NUMERICHOST)) return numeric;
    // The lookup runs on a thread of its own so that the wait can be bounded; a lookup that
    // outlives the wait finishes alone and its answer is dropped with the shared state.
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<Address> result;
    };
    // The thread and this call share ownership, and host is copied into the lambda, so the state
    // stays valid whichever side finishes last.
    auto pending = std::make_shared<Pending>();
    // Starting a thread can throw; that is answered as no address.
    try {
        std::thread([pending, host] {
            auto result = lookup(host, 0);
            std::lock_guard lock(pending->mutex);
            pending->result = result;
            pending->finished = true;
            pending->done.notify_all();
        }).detach();
    } catch (...) {
        return {};
    }
    std::unique_lock lock(pending->mutex);
    // The predicate covers a notify that came before the wait and any spurious wake-up. A
    // timed-out wait returns nothing even if the lookup later succeeds.
    if (!pending->done.wait_for(lock, kResolveBudget, [&] { return pending->finished; })) return {};
    return pending->result;
}

// Internet checksum: it sums big-endian 16-bit words, pads an odd last byte as a high byte, folds
// the carries and complements. Example: bytes 08 00 00 00 sum to 0x0800, giving 0xF7FF; a sum of
// 0x1FFFE folds to 0xFFFF.
uint16_t checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2) sum += static_cast<uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Only the address is compared. Ports, flow labels and IPv6 scope ids are ignored.
bool sameHost(const Address& target, const sockaddr_storage& from) {
    if (from.ss_family != target.family()) return false;
    if (from.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(target.storage).sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(from).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(target.storage).sin6_addr,
                       sizeof(in6_addr)) == 0;
}

using Token = std::array<uint8_t, kToken>;

// Layout: type, code 0, checksum at bytes 2–3, identifier at 4–5, sequence at 6–7, token at 8–15.
// The array starts zeroed, so the checksum is computed over a zero checksum field, as the format
// requires.
bool sendRequest(int fd, const Address& target, uint16_t id, const Token& token) {
    const bool v4 = target.family() == AF_INET;
    std::array<uint8_t, kHeader + kToken> request{};
    request[0] = v4 ? kEchoRequest4 : kEchoRequest6;
    request[4] = static_cast<uint8_t>(id >> 8);
    request[5] = static_cast<uint8_t>(id);
    // Sequence number 0 (bytes 6 and 7); the token tells this echo from any other on the wire.
    std::memcpy(request.data() + kHeader, token.data(), kToken);
    if (v4) {  // the kernel sums ICMPv6 itself
        const uint16_t sum = checksum(request.data(), request.size());
        request[2] = static_cast<uint8_t>(sum >> 8);
        request[3] = static_cast<uint8_t>(sum);
    }
    return ::sendto(fd, request.data(), request.size(), 0,
                    reinterpret_cast<const sockaddr*>(&target.storage), target.length) >= 0;
}

// Whether the n bytes received are the reply to this echo (the sender is checked apart).
bool isOurReply(const uint8_t* reply, size_t n, bool raw, bool v4, uint16_t id,
                const Token& token) {
    size_t offset = 0;
    // A raw IPv4 socket delivers the IP header first. Its length is the low nibble times four; for
    // example, 0x45 gives 20 bytes. Raw ICMPv6 sockets deliver no IP header.
    if (raw && v4) offset = static_cast<size_t>(reply[0] & 0x0f) * 4;  // IPv4 header
    if (n < offset + kHeader + kToken) return false;
    const uint8_t* icmp = reply + offset;
    if (icmp[0] != (v4 ? kEchoReply4 : kEchoReply6) || icmp[1] != 0) return false;
    // A datagram socket gets only its own replies, with an identifier the kernel chose.
    if (raw && (icmp[4] != static_cast<uint8_t>(id >> 8) || icmp[5] != static_cast<uint8_t>(id)))
        return false;
    // Replies must echo the sequence number 0 that was sent.
    if (icmp[6] != 0 || icmp[7] != 0) return false;
    return std::memcmp(icmp + kHeader, token.data(), kToken) == 0;
}

bool echo(const Address& target, std::chrono::milliseconds timeout) {
    const bool v4 = target.family() == AF_INET;
    const int protocol = v4 ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6};
    bool raw = true;
    // A raw socket usually needs privilege. The datagram ICMP socket is the unprivileged fallback,
    // and the system may refuse it too.
    int fd = ::socket(target.family(), SOCK_RAW | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        raw = false;
        fd = ::socket(target.family(), SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    }
    if (fd < 0) return false;
    Fd socket(fd);

    // A random identifier and token keep concurrent pings, in this process or others, from taking
    // each other's replies.
    std::random_device random;
    const uint16_t id = static_cast<uint16_t>(random());
    Token token;
    for (auto& b : token) b = static_cast<uint8_t>(random());
    if (!sendRequest(fd, target, id, token)) return false;

    const auto deadline = Clock::now() + timeout;
    std::array<uint8_t, 2048> reply;
    // Replies that fail the checks, such as other echoes seen on a raw socket, are skipped. The
    // time left is recomputed on each pass, so the whole wait stays within timeout.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, reply.data(), reply.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;  // an ICMP error queued on a datagram socket: no echo will come
        }
        if (!isOurReply(reply.data(), static_cast<size_t>(n), raw, v4, id, token)) continue;
        if (!sameHost(target, from)) continue;
        return true;
    }
}

// target is taken by value so that the port is set on a copy. The loop repeats only after EINTR;
// the first real poll result decides.
bool connectWithin(Address target, uint16_t port, std::chrono::milliseconds timeout) {
    if (target.family() == AF_INET)
        reinterpret_cast<sockaddr_in&>(target.storage).sin_port = htons(port);
    else
        reinterpret_cast<sockaddr_in6&>(target.storage).sin6_port = htons(port);
    const int fd = ::socket(target.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    Fd socket(fd);
    // A connect that completes at once, as it may on the loopback interface, needs no wait.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.storage), target.length) == 0)
        return true;
    if (errno != EINPROGRESS) return false;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        int error = 0;
        socklen_t length = sizeof error;
        // Writability alone does not mean success: SO_ERROR holds the outcome of the pending
        // connect, such as a refused connection.
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

}  // namespace

// The resolution wait is bounded apart from timeout, so a call can take up to about kResolveBudget
// plus timeout. It returns false for an unknown name, a failed connection or any exception.
bool connects(const std::string& host, uint16_t port, std::chrono::milliseconds timeout) {
    try {
        const auto target = resolve(host);
        return target && connectWithin(*target, port, timeout);
    } catch (...) {
        return false;
    }
}

// It returns true only when a matching echo reply arrives in time. It returns false when no socket
// can be opened, when the name cannot be resolved, or on any exception.
bool ping(const std::string& host, std::chrono::milliseconds timeout) {
    try {
        const auto target = resolve(host);
        return target && echo(*target, timeout);
    } catch (...) {
        return false;
    }
}

}  // namespace platform::system
