#include "platform/rest/Listener.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/text/Text.h"

namespace platform::rest {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kWakeTag = 1;
constexpr std::size_t kScratch = 64 * 1024;
// Bytes read from one connection before the others get their turn.
constexpr std::size_t kFairShare = 1024 * 1024;
// After an answer that closes the connection, what the client still sends is read and dropped
// for a while, so that closing does not reset the connection under the answer.
constexpr std::chrono::milliseconds kLinger{2000};
// A connection whose request was refused is read again after this pause: a client that asks
// again at once, and again, would otherwise make refusals the listener's main work, at the
// cost of the requests it admits. The refusal itself is answered at once. 256 clients asking
// without a break keep 89% of the good answers of 32 with 20 ms, all of them with 50 ms.
constexpr std::chrono::milliseconds kRefusedPause{50};
// Descriptors left to the rest of the process (database, files, logs) when the connections
// are bounded by what the process may open.
constexpr std::size_t kSpareDescriptors = 64;
// Connections closed at once when there is no room for a new one: a few, so that the next
// clients do not each pay for a search.
constexpr std::size_t kEvictBatch = 8;
// From this share of the connection limit on, a new connection gets a shorter time to send its
// head, and a body its first bytes: a client with a request sends it at once, one that holds a
// place silently goes sooner.
constexpr std::size_t kPressurePercent = 75;
constexpr std::chrono::milliseconds kPressedHeadTimeout{2000};
// A connection waiting for its body may be closed to make room like one that has sent nothing
// of its head: at once while it has received no byte of the body, after this long without a
// byte once it has.
constexpr std::chrono::milliseconds kQuietBody{1000};
// Threads beyond the handlers' own, so that reading, writing and refusing go on while every
// handler is busy.
constexpr int kIoThreads = 2;
// A connection whose deadline passed while a thread held it is looked at again after this.
constexpr std::chrono::milliseconds kRetake{5};
// Connections accepted at a time before the listening socket is handed on.
constexpr std::size_t kAcceptBatch = 64;
// An answer larger than this must fit the budget from the moment it is made (else its request
// is refused as busy); a smaller one counts only should its client not take it at once.
constexpr std::size_t kSmallAnswer = 64 * 1024;
// The kernel's buffer for a connection's answers: room for a shop network's round trip at full
// speed. Left to grow on its own (up to tcp_wmem, 4 MiB), it lets a client that does not read
// keep megabytes of answers in the kernel, outside every bound of the listener's.
constexpr int kSendBuffer = 256 * 1024;
// Blocks from this size on get mappings of their own (see start()).
constexpr std::size_t kOwnMapping = 1024 * 1024;
// The timer's next look after it ran out of memory.
constexpr std::chrono::milliseconds kRetryAfterNoMemory{100};
// Pauses that end this close together end in one round of the timer.
constexpr std::chrono::milliseconds kTimerSlack{1};

enum class Phase { Running, Draining, Closing };

// IPv4 clients reach a dual-stack socket as "::ffff:a.b.c.d"; report them as plain IPv4.
std::string plainAddress(const std::string& addr) {
    if (addr.rfind("::ffff:", 0) == 0 && addr.find('.') != std::string::npos) return addr.substr(7);
    return addr;
}

std::string addressText(const sockaddr_storage& ss) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(ss).sin6_addr, buf, sizeof buf);
    else if (ss.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(ss).sin_addr, buf, sizeof buf);
    return plainAddress(buf);
}

bool headerSafe(const std::string& s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Headers the listener writes itself, from the body and the connection's state.
bool ownHeader(const std::string& name) {
    return text::equalsIgnoreCase(name, "Content-Length") ||
           text::equalsIgnoreCase(name, "Transfer-Encoding") ||
           text::equalsIgnoreCase(name, "Connection");
}

// Binds and listens; -1 with errno set when it cannot.
int listenOn(int family, int port) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // SO_REUSEADDR only: SO_REUSEPORT would let a second listener share a port in use.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int rc;
    if (family == AF_INET6) {
        int no = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(static_cast<uint16_t>(port));
        rc = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (rc != 0 || ::listen(fd, SOMAXCONN) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return 0;
    if (ss.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6&>(ss).sin6_port);
    return ntohs(reinterpret_cast<sockaddr_in&>(ss).sin_port);
}

}  // namespace

std::string responseHead(const HttpResponse& response, bool keepAlive, bool http10) {
    std::string h;
    h.reserve(160);
    h += "HTTP/1.1 ";
    h += std::to_string(response.status);
    h += ' ';
    h += statusText(response.status);
    h += "\r\n";
    if (!response.contentType.empty() && headerSafe(response.contentType)) {
        h += "Content-Type: ";
        h += response.contentType;
        h += "\r\n";
    }
    for (const auto& [name, value] : response.headers) {
        if (name.empty() || !headerSafe(name) || !headerSafe(value) || ownHeader(name)) continue;
        h += name;
        h += ": ";
        h += value;
        h += "\r\n";
    }
    h += "Content-Length: ";
    h += std::to_string(response.body.size());
    h += "\r\n";
    if (!keepAlive)
        h += "Connection: close\r\n";
    else if (http10)
        h += "Connection: keep-alive\r\n";
    h += "\r\n";
    return h;
}

namespace {

// A short plain-text answer, whole, after which the connection closes.
std::string closingAnswer(int status, std::string text) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/plain";
    r.body = std::move(text);
    return responseHead(r, false, false) + r.body;
}

}  // namespace

// ---- The listener's running state ----------------------------------------------------------
//
// Every service thread waits on one epoll set in which each connection is registered one-shot:
// an event hands the connection to exactly one thread, which reads the request, runs the
// handler, writes the answer and registers the connection again. No request changes threads,
// so no thread wakes another to serve it. A connection that waits (for bytes, for room to
// write, or for the end of a pause) is held by no thread; the timer thread closes those whose
// deadline has passed.
//
// Who may touch a connection: the thread that holds it (state Active). It becomes Parked when
// that thread registers it again or leaves it to its deadline, and is taken again under its
// own lock, by the thread that gets its event, by the timer or by stop(): only one of them
// wins. Its deadline is readable by all (the timer scans them, accepting looks for idle ones).

struct Listener::Core {
    enum class Deadline { None, Head, Io, Idle, Linger, Pause };
    enum class Hold { Active, Parked, Closed };

    // The bytes of an answer on their way out: made here (head and body) or shared. Until its
    // client has taken the last of them, it counts against the budget (see runJob and
    // countUnsent).
    struct Output {
        std::shared_ptr<const std::string> fixed;
        std::string head;
        std::string body;
        std::size_t offset = 0;
        BodyLease unsent;

        std::size_t size() const { return fixed ? fixed->size() : head.size() + body.size(); }
        bool empty() const { return size() == 0; }
        void clear() {
            fixed.reset();
            head.clear();
            std::string().swap(body);
            offset = 0;
            unsent.reset();
        }
        // An answer its client does not take at once holds memory for as long as it waits:
        // counted, a client that does not read finds its share taken and gets no more work done
        // for it. Bytes made at start (the refusals) cost nothing more.
        void countUnsent() {
            if (!fixed && unsent.held() < size()) unsent.force(size() - unsent.held());
        }
    };

    // A complete request admitted for the handler; its body's bytes stay counted until the
    // handler has finished with it.
    struct Job {
        HttpRequest request;
        BodyLease lease;
        bool keepAlive = false;
        bool http10 = false;
        bool head = false;
    };

    struct Conn {
        std::uint64_t id = 0;
        int fd = -1;
        std::string remote;
        RequestParser parser;
        std::string pending;  // bytes that came after the request in hand
        std::size_t pendingOffset = 0;
        Output out;
        std::optional<Job> job;
        bool closeAfterWrite = false;
        bool lingering = false;
        bool refused = false;    // the answer on its way out is a refusal
        bool armed = false;      // in the epoll set
        bool headTimed = false;  // the head's deadline runs
        bool bodyTimed = false;  // the body's deadlines run
        // The body's least rate: the time its bytes have earned so far (see setBodyDeadline).
        Clock::time_point bodyEarned;
        std::size_t bodyCounted = 0;           // body bytes already earned for
        Clock::time_point opened;              // set once, before any other thread sees it
        std::atomic<bool> spoke{false};        // any byte received yet
        std::atomic<Clock::rep> heard{0};      // when the last bytes of a body came
        std::atomic<std::size_t> bodyRead{0};  // bytes of the body being read
        std::uint32_t events = 0;  // what it waits for while parked; 0: its deadline only

        std::mutex hold;  // the state's changes
        Hold state = Hold::Active;
        std::atomic<Deadline> kind{Deadline::None};
        std::atomic<Clock::rep> deadline{0};

        Conn(const HttpLimits& limits, BodyBudget* budget, std::string client)
            : remote(client), parser(limits, budget, client) {
            out.unsent = BodyLease(budget, std::move(client));
        }
        bool hasPending() const { return pendingOffset < pending.size(); }
    };
    using ConnPtr = std::shared_ptr<Conn>;

    // What each service thread keeps for itself, made by start(): a thread that began short of
    // memory would have nowhere to say so.
    struct Local {
        std::size_t index = 0;
        // Not cleared: its pages cost memory only once a read has used them, and most threads
        // of a quiet shop never read.
        std::unique_ptr<char[]> scratch;
    };

    Core(Handler h, const Settings& s, int handlers)
        : handler(std::move(h)),
          settings(s),
          budget(s.bodyMemory),
          maxHandlers(static_cast<std::size_t>(handlers)) {}

    ~Core() {
        for (auto& [id, c] : conns) ::close(c->fd);
        if (listenFd >= 0) ::close(listenFd);
        if (epollFd >= 0) ::close(epollFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }

    Handler handler;
    Settings settings;
    // The parsers of the connections hold it: it outlives them.
    BodyBudget budget;
    std::size_t connectionCap = 0;  // the setting, or fewer as the descriptors allow
    int epollFd = -1;
    int wakeFd = -1;
    int port = 0;
    std::atomic<Phase> phase{Phase::Running};
    std::atomic<std::size_t> inProgress{0};
    // The busy refusal (the admission's, or 503 without one), made at start: refusing costs a
    // write, and needs no memory when memory is what ran out.
    std::shared_ptr<const std::string> refusalKeep, refusalClose, refusalKeep10;
    // Made before anything can run short of memory.
    const std::string noMemoryAnswer = closingAnswer(503, "Service Unavailable");

    // Accepting: one thread at a time (the listening socket is one-shot too).
    std::mutex acceptMutex;
    int listenFd = -1;
    // Set while accepting pauses for want of descriptors.
    std::optional<Clock::time_point> acceptResume;

    // The connections and their count per client address.
    std::mutex connsMutex;
    std::unordered_map<std::uint64_t, ConnPtr> conns;
    std::unordered_map<std::string, std::size_t> perAddress;
    std::uint64_t nextId = 2;
    // conns.size(), readable without the lock.
    std::atomic<std::size_t> open{0};

    // Handlers: at most maxHandlers at once; requests beyond wait here, and the thread that
    // ends a handler serves them.
    const std::size_t maxHandlers;
    std::mutex jobsMutex;
    std::size_t handlersRunning = 0;
    std::deque<ConnPtr> waiting;
    bool quit = false;
    std::vector<char> inHandler;  // per service thread
    std::vector<std::thread> threads;

    // The timer: sleeps until the nearest deadline.
    std::mutex timerMutex;
    std::condition_variable timerCv;
    // The nearest deadline: changed under timerMutex, read without it on every request.
    std::atomic<Clock::rep> nextSweep{kNever};
    // Connections paused after a refusal, in the order their pauses end (all last as long).
    std::deque<std::pair<Clock::time_point, ConnPtr>> paused;
    bool timerQuit = false;
    std::thread timer;

    // stop() waits here for the requests in progress.
    std::mutex drainMutex;
    std::condition_variable drainCv;
    bool drained = false;

    static constexpr Clock::rep kNever = Clock::time_point::max().time_since_epoch().count();

    static Clock::time_point at(Clock::rep ticks) {
        return Clock::time_point(Clock::duration(ticks));
    }

    // ---- holding connections ----

    ConnPtr find(std::uint64_t id) {
        std::lock_guard lock(connsMutex);
        auto it = conns.find(id);
        return it == conns.end() ? nullptr : it->second;
    }

    // Takes a parked connection; false when another holds it or it is closed.
    static bool take(Conn& c) {
        std::lock_guard lock(c.hold);
        if (c.state != Hold::Parked) return false;
        c.state = Hold::Active;
        return true;
    }

    // Lets the connection go: registered for events (one-shot), or left to its deadline when
    // events is 0. Once the listener stops, a connection with nothing on its way out is closed
    // instead.
    void park(Conn& c, std::uint32_t events) {
        if (phase.load() != Phase::Running && c.out.empty()) {
            closeConn(c);
            return;
        }
        std::lock_guard lock(c.hold);
        c.events = events;
        c.state = Hold::Parked;
        if (events == 0) return;
        epoll_event ev{};
        ev.events = events | EPOLLONESHOT;
        ev.data.u64 = c.id;
        if (::epoll_ctl(epollFd, c.armed ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev) == 0)
            c.armed = true;
    }

    // By the connection's holder.
    void closeConn(Conn& c) {
        // Another body may take its bytes as soon as its client can learn that it closed.
        c.parser.dropBody();
        bool last = false;
        {
            std::lock_guard lock(connsMutex);
            if (conns.erase(c.id) == 0) return;
            open.store(conns.size(), std::memory_order_relaxed);
            auto count = perAddress.find(c.remote);
            if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
            last = conns.empty();
        }
        c.out.clear();  // and its answer's bytes, should its client have left them
        {
            std::lock_guard lock(c.hold);
            c.state = Hold::Closed;
            ::close(c.fd);  // also leaves the epoll set
        }
        if (last && phase.load() != Phase::Running) {
            std::lock_guard lock(drainMutex);
            drained = true;
            drainCv.notify_all();
        }
    }

    // ---- deadlines ----

    void wakeTimerBy(Clock::time_point when) {
        std::lock_guard lock(timerMutex);
        if (when.time_since_epoch().count() < nextSweep) {
            nextSweep = when.time_since_epoch().count();
            timerCv.notify_one();
        }
    }

    void setDeadline(Conn& c, Deadline kind, std::chrono::milliseconds after) {
        if (kind == Deadline::None) {
            c.kind = kind;
            return;
        }
        const Clock::time_point when = Clock::now() + after;
        c.deadline = when.time_since_epoch().count();
        c.kind = kind;
        // Most deadlines lie beyond the timer's next round: it finds them then.
        if (when.time_since_epoch().count() < nextSweep) wakeTimerBy(when);
    }

    // A refused connection waits out its pause held by no thread, and without a round of the
    // timer over every connection: the pauses end in the order they began.
    void pause(const ConnPtr& c) {
        const Clock::time_point until = Clock::now() + kRefusedPause;
        c->kind = Deadline::Pause;
        park(*c, 0);
        std::lock_guard lock(timerMutex);
        try {
            paused.emplace_back(until, c);
        } catch (const std::bad_alloc&) {
            // No room to wait in line: the timer closes it instead.
            c->deadline = until.time_since_epoch().count();
            c->kind = Deadline::Idle;
            if (until.time_since_epoch().count() < nextSweep) {
                nextSweep = until.time_since_epoch().count();
                timerCv.notify_one();
            }
            return;
        }
        if (paused.size() == 1) timerCv.notify_one();
    }

    // Moves on the connections whose pause has ended (or ends within the timer's slack).
    void resumePaused(std::unique_lock<std::mutex>& lock, Clock::time_point now) {
        std::vector<ConnPtr> ended;
        while (!paused.empty() && paused.front().first <= now + kTimerSlack) {
            ended.push_back(std::move(paused.front().second));
            paused.pop_front();
        }
        if (ended.empty()) return;
        lock.unlock();
        for (const ConnPtr& c : ended) {
            if (!take(*c)) continue;  // closed meanwhile
            if (c->kind.load() != Deadline::Pause) {
                park(*c, c->events);
                continue;
            }
            c->kind = Deadline::None;
            // Bytes already received wait for no event: being ready to write brings a thread.
            park(*c, c->hasPending() ? EPOLLIN | EPOLLOUT : EPOLLIN);
        }
        lock.lock();
    }

    void timerLoop() {
        std::unique_lock lock(timerMutex);
        while (!timerQuit) {
            const Clock::time_point wakeAt =
                paused.empty() ? at(nextSweep) : std::min(at(nextSweep), paused.front().first);
            if (wakeAt == Clock::time_point::max())
                timerCv.wait(lock);
            else
                timerCv.wait_until(lock, wakeAt);
            if (timerQuit) break;
            const auto now = Clock::now();
            try {
                resumePaused(lock, now);
                if (timerQuit) break;
                if (now < at(nextSweep)) continue;
                // Deadlines set from here on wake the timer again; those already set are
                // scanned.
                nextSweep = kNever;
                lock.unlock();
                const Clock::rep next = sweep(now).time_since_epoch().count();
                lock.lock();
                if (next < nextSweep) nextSweep = next;
            } catch (const std::bad_alloc&) {
                // Out of memory for a moment: the deadlines are kept a little later.
                if (!lock.owns_lock()) lock.lock();
                const Clock::rep retry = (now + kRetryAfterNoMemory).time_since_epoch().count();
                if (retry < nextSweep) nextSweep = retry;
            }
        }
    }

    // Acts on the deadlines passed; answers the nearest one still to come.
    Clock::time_point sweep(Clock::time_point now) {
        Clock::time_point next = Clock::time_point::max();
        std::vector<ConnPtr> expired;
        {
            std::lock_guard lock(connsMutex);
            for (auto& [id, c] : conns) {
                const Deadline kind = c->kind.load();
                if (kind == Deadline::None || kind == Deadline::Pause) continue;
                const Clock::time_point when = at(c->deadline.load());
                if (when > now)
                    next = std::min(next, when);
                else
                    expired.push_back(c);
            }
        }
        for (const ConnPtr& c : expired) {
            if (!take(*c)) {
                // Held for a moment: looked at again shortly, should its holder leave the
                // deadline as it is.
                next = std::min(next, now + kRetake);
                continue;
            }
            const Deadline kind = c->kind.load();
            if (kind == Deadline::None || kind == Deadline::Pause || at(c->deadline.load()) > now) {
                if (kind != Deadline::None && kind != Deadline::Pause)
                    next = std::min(next, at(c->deadline.load()));
                park(*c, c->events);
                continue;
            }
            if ((kind == Deadline::Head && c->parser.started()) ||
                (kind == Deadline::Io && c->parser.inBody())) {
                static const std::string kTimeout = closingAnswer(408, "Request Timeout");
                c->parser.dropBody();
                // Best effort: a client that stalls gets no more of our time.
                [[maybe_unused]] auto n =
                    ::send(c->fd, kTimeout.data(), kTimeout.size(), MSG_NOSIGNAL);
            }
            closeConn(*c);
        }
        {
            std::lock_guard lock(acceptMutex);
            if (acceptResume && now >= *acceptResume) {
                acceptResume.reset();
                armListener();
            } else if (acceptResume) {
                next = std::min(next, *acceptResume);
            }
        }
        return next;
    }

    // ---- accepting ----

    // From three quarters of the connection limit on, silent clients get shorter times.
    bool isPressed(std::size_t connections) const {
        return connections * 100 >= connectionCap * kPressurePercent;
    }

    // With acceptMutex held.
    void armListener() {
        if (listenFd < 0) return;
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLONESHOT;
        ev.data.u64 = kListenTag;
        ::epoll_ctl(epollFd, EPOLL_CTL_MOD, listenFd, &ev);
    }

    // Closes up to count connections that hold a place without a request in progress, to make
    // room for a new client: keep-alive connections idle the longest first (their idle deadline
    // is the nearest); then those that have sent nothing of their head, and those waiting for a
    // body that have sent none of it or nothing for a while (kQuietBody), the longest silent
    // first; then those that have sent part of their head. Answers how many it closed.
    std::size_t evictForRoom(std::size_t count) {
        // Lower ranks go first.
        struct Candidate {
            int rank;
            Clock::rep order;
            ConnPtr conn;
        };
        std::vector<Candidate> found;
        const Clock::rep quietSince = (Clock::now() - kQuietBody).time_since_epoch().count();
        {
            std::lock_guard lock(connsMutex);
            for (const auto& [id, c] : conns) {
                const Deadline kind = c->kind.load();
                if (kind == Deadline::Idle) {
                    found.push_back({0, c->deadline.load(), c});
                } else if (kind == Deadline::Head) {
                    found.push_back(
                        {c->spoke.load() ? 2 : 1, c->opened.time_since_epoch().count(), c});
                } else if (kind == Deadline::Io) {
                    // Waiting for its body, or for its client to take an answer: which, is
                    // known once it is held.
                    const Clock::rep heard = c->heard.load(std::memory_order_relaxed);
                    if (heard <= quietSince || c->bodyRead.load(std::memory_order_relaxed) == 0)
                        found.push_back({1, heard, c});
                }
            }
        }
        std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
        });
        std::size_t closed = 0;
        for (const Candidate& f : found) {
            if (closed == count) break;
            Conn& c = *f.conn;
            if (!take(c)) continue;
            const Deadline kind = c.kind.load();
            const bool quietBody = kind == Deadline::Io && c.parser.inBody() && !c.job &&
                                   c.out.empty() &&
                                   (c.parser.bodyBytes() == 0 ||
                                    c.heard.load(std::memory_order_relaxed) <= quietSince);
            const bool stillWaiting =
                (kind == Deadline::Idle && !c.parser.started()) ||
                (kind == Deadline::Head && !c.parser.inBody() &&
                 c.parser.state() != RequestParser::State::Complete && !c.job && c.out.empty()) ||
                quietBody;
            if (!stillWaiting || c.hasPending()) {
                park(c, c.events);
                continue;
            }
            closeConn(c);
            ++closed;
        }
        return closed;
    }

    // A connection beyond its address's share: told so in a few bytes, and closed.
    static void refuseConnection(int fd) {
        static const std::string kRefusal =
            closingAnswer(503, "Too many connections from this address");
        [[maybe_unused]] auto n = ::send(fd, kRefusal.data(), kRefusal.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    // Accepts what waits, a batch at a time: under a flood of connections the thread goes back
    // to its other work, and stop() gets the listening socket, between batches.
    void acceptAll() {
        std::lock_guard lock(acceptMutex);
        if (listenFd < 0) return;
        for (std::size_t accepted = 0;; ++accepted) {
            if (accepted == kAcceptBatch || phase.load() != Phase::Running) {
                armListener();
                return;
            }
            sockaddr_storage ss{};
            socklen_t len = sizeof ss;
            int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                const int failure = errno;
                if (failure == EINTR || failure == ECONNABORTED) continue;
                const bool noDescriptor = failure == EMFILE || failure == ENFILE;
                // Out of descriptors: connections without a request make room for a new client.
                if (noDescriptor && evictForRoom(kEvictBatch) > 0) continue;
                if (noDescriptor || failure == ENOBUFS || failure == ENOMEM) {
                    // Still none: accepting pauses instead of spinning on the backlog.
                    acceptResume = Clock::now() + std::chrono::milliseconds(100);
                    wakeTimerBy(*acceptResume);
                    return;
                }
                armListener();
                return;
            }
            try {
                acceptOne(fd, ss);
            } catch (const std::bad_alloc&) {
                ::close(fd);  // no memory for one more: the client may try again
            }
        }
    }

    // Registers a connection just accepted, or closes it when it has no place.
    void acceptOne(int fd, const sockaddr_storage& ss) {
        std::string remote = addressText(ss);
        bool full = false;
        bool pressed = false;
        {
            std::lock_guard connsLock(connsMutex);
            auto share = perAddress.find(remote);
            if (settings.maxPerAddress != 0 && share != perAddress.end() &&
                share->second >= settings.maxPerAddress) {
                refuseConnection(fd);
                return;
            }
            full = conns.size() >= connectionCap;
            pressed = isPressed(conns.size());
        }
        if (full && evictForRoom(kEvictBatch) == 0) {
            ::close(fd);
            return;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        auto conn = std::make_shared<Conn>(settings.limits, &budget, std::move(remote));
        conn->fd = fd;
        conn->opened = Clock::now();
        {
            std::lock_guard connsLock(connsMutex);
            conn->id = nextId++;
            conns.emplace(conn->id, conn);
            try {
                ++perAddress[conn->remote];
            } catch (const std::bad_alloc&) {
                conns.erase(conn->id);
                throw;
            }
            open.store(conns.size(), std::memory_order_relaxed);
        }
        // A new connection is there to send a request: the head's deadline runs at once.
        conn->headTimed = true;
        setDeadline(*conn, Deadline::Head,
                    pressed ? std::min(settings.headerTimeout, kPressedHeadTimeout)
                            : settings.headerTimeout);
        park(*conn, EPOLLIN);
    }

    // ---- serving a connection ----

    void failRequest(Conn& c) {
        c.bodyTimed = false;
        c.out.clear();
        c.out.head = closingAnswer(c.parser.errorStatus(), c.parser.errorReason());
        c.closeAfterWrite = true;
    }

    // One more request in progress, unless the limit is reached: exact under any number of
    // threads.
    bool admit() {
        if (settings.maxInProgress == 0) {
            inProgress.fetch_add(1);
            return true;
        }
        std::size_t now = inProgress.load();
        do {
            if (now >= settings.maxInProgress) return false;
        } while (!inProgress.compare_exchange_weak(now, now + 1));
        return true;
    }

    // The busy refusal on its way out: from bytes made at start, so that it costs a write and
    // no memory.
    void refuse(Conn& c, bool keep, bool http10, bool head) {
        c.out.clear();
        if (head) {
            c.out.head = responseHead(memoryRefusal(), keep, http10);
        } else {
            c.out.fixed = !keep ? refusalClose : http10 ? refusalKeep10 : refusalKeep;
        }
        c.closeAfterWrite = !keep;
        c.refused = true;
    }

    void dispatch(Conn& c) {
        const bool keep = c.parser.keepAlive() && phase.load() == Phase::Running;
        const bool http10 = c.parser.http10();
        const bool head = c.parser.isHead();
        BodyLease lease;
        HttpRequest request = c.parser.take(&lease);
        c.headTimed = false;
        c.bodyTimed = false;
        request.remoteAddress = c.remote;
        request.localPort = port;
        // A client whose address holds its share (answers it has not taken, bodies on other
        // connections), or a budget held whole, gets no more work done until they go.
        if (!budget.admits(c.remote, lease.held()) || !admit()) {
            refuse(c, keep, http10, head);
            return;
        }
        setDeadline(c, Deadline::None, {});
        c.job = Job{std::move(request), std::move(lease), keep, http10, head};
    }

    // Feeds bytes to the connection's parser; a complete request becomes its job (or is
    // refused), a malformed one gets its error answer. Answers how many bytes it used.
    std::size_t consume(Conn& c, const char* data, std::size_t size) {
        const std::size_t used = c.parser.feed(data, size);
        if (c.parser.inBody() && c.parser.takeContinueRequest()) {
            // Nothing else is on its way out while a request is read. Should this not fit the
            // socket's buffer, the client sends its body after its own wait anyway.
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] auto n = ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
        }
        switch (c.parser.state()) {
            case RequestParser::State::Complete:
                dispatch(c);
                break;
            case RequestParser::State::Failed:
                failRequest(c);
                break;
            case RequestParser::State::Body:
                setBodyDeadline(c);
                break;
            case RequestParser::State::Head:
                if (!c.headTimed) {
                    c.headTimed = true;
                    setDeadline(c, Deadline::Head, settings.headerTimeout);
                }
                break;
            case RequestParser::State::Idle:
                break;
        }
        return used;
    }

    // A body must go on arriving: within the I/O time after its last bytes, and at a least
    // rate over the recent past, so that a client cannot keep a body (and its connection, and
    // its share of the budget) for long by sending a byte now and then, whatever it sent
    // before. The body starts with its grace; each byte earns the time the least rate gives it,
    // but never more than the grace ahead of now: a body that stops, or slows below the rate,
    // runs out of earned time within the grace.
    void setBodyDeadline(Conn& c) {
        const Clock::time_point now = Clock::now();
        // What making room looks at, without holding the connection.
        c.heard.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        c.bodyRead.store(c.parser.bodyBytes(), std::memory_order_relaxed);
        if (!c.bodyTimed) {
            c.bodyTimed = true;
            c.bodyCounted = 0;
            // With the listener nearly full, a body's first bytes have the head's short time.
            const auto grace = isPressed(open.load(std::memory_order_relaxed))
                                   ? std::min(settings.bodyGrace, kPressedHeadTimeout)
                                   : settings.bodyGrace;
            c.bodyEarned = now + grace;
        }
        std::chrono::milliseconds after = settings.ioTimeout;
        if (settings.minBodyRate != 0) {
            const std::size_t arrived = c.parser.bodyBytes() - c.bodyCounted;
            c.bodyCounted = c.parser.bodyBytes();
            const auto earned = std::chrono::microseconds(
                static_cast<std::int64_t>(arrived * 1000000 / settings.minBodyRate));
            c.bodyEarned = std::min(now + settings.bodyGrace, c.bodyEarned + earned);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.bodyEarned - now);
            after = std::max(std::chrono::milliseconds(0), std::min(after, left));
        }
        setDeadline(c, Deadline::Io, after);
    }

    // The answer to a request whose parsed forms do not fit the budget now: the listener's
    // refusal, so that its client tries again later as it would when every place is taken.
    HttpResponse memoryRefusal() const {
        HttpResponse r;
        if (settings.maxInProgress != 0) {
            r = settings.refusal;
        } else {
            r.status = 503;
            r.contentType = "text/plain";
            r.body = "Service Unavailable";
        }
        r.busy = true;
        return r;
    }

    // A handler's place and its request's place in progress, given back on every way out of
    // the handler, a failure to allocate included.
    struct HandlerPlace {
        Core& core;
        std::size_t index;
        ~HandlerPlace() {
            // No longer in progress: the next request may be admitted while this answer is
            // written.
            core.inProgress.fetch_sub(1);
            std::lock_guard lock(core.jobsMutex);
            --core.handlersRunning;
            core.inHandler[index] = 0;
        }
    };

    // Runs the connection's job on this thread, or leaves the connection waiting for a thread
    // when maxHandlers run already; false when this thread no longer holds the connection.
    bool runJob(const ConnPtr& conn, Local& local) {
        Conn& c = *conn;
        {
            std::unique_lock lock(jobsMutex);
            if (quit) {  // past the drain time: nothing more runs
                lock.unlock();
                inProgress.fetch_sub(1);
                closeConn(c);
                return false;
            }
            if (handlersRunning >= maxHandlers) {
                waiting.push_back(conn);
                return false;
            }
            ++handlersRunning;
            inHandler[local.index] = 1;
        }
        Job job = std::move(*c.job);
        c.job.reset();
        HttpResponse response;
        bool noMemory = false;
        {
            HandlerPlace place{*this, local.index};
            try {
                // What the handler parses the body into counts with the body's own bytes.
                RequestMemoryScope counted(&job.lease);
                response = handler(job.request);
            } catch (const std::bad_alloc&) {
                // Memory ran out for this request, not for the program, or its parsed form does
                // not fit the budget (MemoryRefused): it is refused as busy.
                noMemory = true;
            } catch (const std::exception& e) {
                response = HttpResponse{};
                response.status = 500;
                response.contentType = "text/html";
                response.body = e.what();
            } catch (...) {
                response = HttpResponse{};
                response.status = 500;
                response.contentType = "text/html";
                response.body = "Internal Server Error";
            }
            job.request = HttpRequest{};  // its body may be large: free it now
        }
        // Past the drain time the answer is dropped; its client has seen the connection close.
        if (phase.load() == Phase::Closing) {
            closeConn(c);
            return false;
        }
        // A request answered while the listener stops is its connection's last.
        const bool keep = job.keepAlive && phase.load() == Phase::Running;
        // The head of a HEAD answer names the length of the body it leaves out.
        std::string head = noMemory ? std::string() : responseHead(response, keep, job.http10);
        if (job.head || noMemory) std::string().swap(response.body);
        // What the body and its parsed forms held goes back. A large answer takes their place
        // in the budget instead (what its handler counted for it while making it stays) until
        // its last byte is sent, and must fit it; it may use the room kept for small bodies: a
        // tablet reads pages while others hold large bodies.
        const bool large = response.body.size() > kSmallAnswer;
        if (large) {
            const std::size_t answer = head.size() + response.body.size();
            job.lease.shrinkTo(answer);
            noMemory = !job.lease.grow(answer - job.lease.held());
        }
        if (!large || noMemory) job.lease.reset();
        if (noMemory) {
            refuse(c, keep, job.http10, job.head);
            return true;
        }
        c.out.clear();
        c.out.head = std::move(head);
        c.out.body = std::move(response.body);
        if (large) c.out.unsent = std::move(job.lease);
        c.closeAfterWrite = !keep;
        c.refused = response.busy;
        return true;
    }

    // A connection waiting for a thread to run its job, when one is free.
    ConnPtr nextWaiting() {
        std::lock_guard lock(jobsMutex);
        if (waiting.empty() || handlersRunning >= maxHandlers) return nullptr;
        ConnPtr c = std::move(waiting.front());
        waiting.pop_front();
        return c;
    }

    // Writes what it can; true once everything is written.
    bool flush(Conn& c) {
        while (c.out.offset < c.out.size()) {
            iovec iov[2];
            int n = 0;
            std::size_t off = c.out.offset;
            if (c.out.fixed) {
                iov[n++] = {const_cast<char*>(c.out.fixed->data()) + off,
                            c.out.fixed->size() - off};
            } else {
                if (off < c.out.head.size()) {
                    iov[n++] = {c.out.head.data() + off, c.out.head.size() - off};
                    off = 0;
                } else {
                    off -= c.out.head.size();
                }
                if (off < c.out.body.size())
                    iov[n++] = {c.out.body.data() + off, c.out.body.size() - off};
            }
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = static_cast<std::size_t>(n);
            ssize_t sent = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
            if (sent > 0) {
                c.out.offset += static_cast<std::size_t>(sent);
                continue;
            }
            if (sent < 0 && errno == EINTR) continue;
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
            c.closeAfterWrite = true;  // the peer is gone
            c.out.clear();
            c.lingering = true;
            return true;
        }
        return true;
    }

    void startLinger(Conn& c) {
        ::shutdown(c.fd, SHUT_WR);
        c.lingering = true;
        std::string().swap(c.pending);
        c.pendingOffset = 0;
        setDeadline(c, Deadline::Linger, kLinger);
        park(c, EPOLLIN);
    }

    // Moves a held connection on from wherever it stands: runs its job, writes its answer,
    // serves the requests already received, or waits for more bytes; lets it go at the end.
    void advance(const ConnPtr& conn, Local& local) {
        Conn& c = *conn;
        for (;;) {
            if (c.job && !runJob(conn, local)) return;
            if (!c.out.empty()) {
                if (!flush(c)) {
                    c.out.countUnsent();
                    setDeadline(c, Deadline::Io, settings.ioTimeout);
                    park(c, EPOLLOUT);
                    return;
                }
                c.out.clear();
                const bool stopping = phase.load() != Phase::Running;
                if (c.closeAfterWrite || stopping) {
                    if (c.lingering || stopping)
                        closeConn(c);
                    else
                        startLinger(c);
                    return;
                }
                if (c.refused) {
                    c.refused = false;
                    pause(conn);  // the timer moves it on at the pause's end
                    return;
                }
            }
            if (c.hasPending()) {
                c.pendingOffset += consume(c, c.pending.data() + c.pendingOffset,
                                           c.pending.size() - c.pendingOffset);
                if (!c.hasPending()) {
                    // Freed, not kept: what a client sent ahead is counted nowhere, so a
                    // connection keeps none of it longer than it needs.
                    std::string().swap(c.pending);
                    c.pendingOffset = 0;
                }
                if (c.job || !c.out.empty()) continue;
            }
            if (!c.parser.started()) {
                c.headTimed = false;
                setDeadline(c, Deadline::Idle, settings.idleTimeout);
            }
            park(c, EPOLLIN);
            return;
        }
    }

    void readConn(const ConnPtr& conn, Local& local) {
        Conn& c = *conn;
        std::size_t total = 0;
        char* const scratch = local.scratch.get();
        for (;;) {
            ssize_t n = ::recv(c.fd, scratch, kScratch, 0);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
                c.spoke.store(true, std::memory_order_relaxed);
                if (c.lingering) {  // dropped
                    if (total >= kFairShare) break;
                    continue;
                }
                const std::size_t used = consume(c, scratch, static_cast<std::size_t>(n));
                if (c.job || !c.out.empty()) {
                    c.pending.append(scratch + used, static_cast<std::size_t>(n) - used);
                    advance(conn, local);
                    return;
                }
                if (total >= kFairShare) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            closeConn(c);  // closed by the peer, or failed: a partial request goes with it
            return;
        }
        if (c.lingering) {
            if (c.kind.load() != Deadline::Linger) setDeadline(c, Deadline::Linger, kLinger);
        } else if (!c.parser.started()) {
            const Deadline kind = c.kind.load();
            if (kind != Deadline::Idle && kind != Deadline::Head)
                setDeadline(c, Deadline::Idle, settings.idleTimeout);
        }
        park(c, EPOLLIN);
    }

    void serviceLoop(Local local) {
        for (;;) {
            epoll_event ev{};
            const int n = ::epoll_wait(epollFd, &ev, 1, -1);
            if (phase.load() == Phase::Closing) return;
            if (n < 0 && errno != EINTR) return;
            if (n <= 0) continue;
            const std::uint64_t tag = ev.data.u64;
            if (tag == kWakeTag) continue;
            if (tag == kListenTag) {
                try {
                    acceptAll();
                } catch (const std::bad_alloc&) {
                    // Accepting goes on with the next connection that comes.
                    std::lock_guard lock(acceptMutex);
                    armListener();
                }
                continue;
            }
            ConnPtr conn = find(tag);
            if (!conn || !take(*conn)) continue;
            guarded(*conn, [&] {
                if (!conn->out.empty() || conn->hasPending())
                    advance(conn, local);
                else
                    readConn(conn, local);
            });
            // Requests that waited for a free handler: this thread may be the one freed.
            while (ConnPtr next = nextWaiting()) guarded(*next, [&] { advance(next, local); });
        }
    }

    // Serves a connection this thread holds. Memory runs out for one request, not for the
    // process: every allocation on the way happens while the connection is held, so the
    // connection that met the failure gets 503 and closes, and the thread serves on.
    template <class Work>
    void guarded(Conn& c, Work&& work) {
        try {
            work();
        } catch (const std::bad_alloc&) {
            outOfMemory(c);
        }
    }

    void outOfMemory(Conn& c) {
        if (c.job) {
            c.job.reset();
            inProgress.fetch_sub(1);
        }
        c.parser.dropBody();
        c.out.clear();
        std::string().swap(c.pending);
        c.pendingOffset = 0;
        // Best effort, from bytes made at start.
        [[maybe_unused]] auto n =
            ::send(c.fd, noMemoryAnswer.data(), noMemoryAnswer.size(), MSG_NOSIGNAL);
        closeConn(c);
    }

    // ---- stopping ----

    // Stops accepting and closes the connections that wait for a request (or for its bytes);
    // those with an answer in progress or on its way out finish it, then close.
    void beginDrain() {
        {
            std::lock_guard lock(acceptMutex);
            if (listenFd >= 0) {
                ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                ::close(listenFd);
                listenFd = -1;
            }
            acceptResume.reset();
        }
        std::vector<ConnPtr> all;
        {
            std::lock_guard lock(connsMutex);
            for (auto& [id, c] : conns) all.push_back(c);
        }
        for (const ConnPtr& c : all)
            if (take(*c)) park(*c, c->events);  // closed there unless an answer is on its way
        std::lock_guard lock(connsMutex);
        if (conns.empty()) {
            std::lock_guard drain(drainMutex);
            drained = true;
        }
    }

    // After the drain time: every connection closes. One whose handler still runs is shut down
    // now (its client sees the end) and closed by its thread when the handler returns.
    void closeAll() {
        std::vector<ConnPtr> all;
        {
            std::lock_guard lock(connsMutex);
            for (auto& [id, c] : conns) all.push_back(c);
        }
        for (const ConnPtr& c : all) {
            if (take(*c)) {
                closeConn(*c);
                continue;
            }
            std::lock_guard lock(c->hold);
            if (c->state != Hold::Closed) ::shutdown(c->fd, SHUT_RDWR);
        }
    }

    void wakeAll() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }
};

// ---- Listener --------------------------------------------------------------------------------

Listener::Listener(Handler handler, int threads)
    : m_handler(std::move(handler)), m_threads(threads < 1 ? 1 : threads) {}

Listener::~Listener() { stop(); }

void Listener::setAdmission(std::size_t maxInProgress, const HttpResponse& refusal) {
    std::lock_guard lock(m_mutex);
    m_settings.maxInProgress = maxInProgress;
    m_settings.refusal = refusal;
}

void Listener::setDrainTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_settings.drainTimeout = timeout;
}

void Listener::setHeaderTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_settings.headerTimeout = timeout;
}

void Listener::setIoTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_settings.ioTimeout = timeout;
}

void Listener::setIdleTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard lock(m_mutex);
    m_settings.idleTimeout = timeout;
}

void Listener::setLimits(const HttpLimits& limits) {
    std::lock_guard lock(m_mutex);
    m_settings.limits = limits;
}

void Listener::setMaxConnections(std::size_t connections) {
    std::lock_guard lock(m_mutex);
    m_settings.maxConnections = connections;
}

void Listener::setMaxConnectionsPerAddress(std::size_t connections) {
    std::lock_guard lock(m_mutex);
    m_settings.maxPerAddress = connections;
}

void Listener::setBodyMemory(std::size_t bytes) {
    std::lock_guard lock(m_mutex);
    m_settings.bodyMemory = bytes;
}

void Listener::setMinBodyRate(std::size_t bytesPerSecond, std::chrono::milliseconds grace) {
    std::lock_guard lock(m_mutex);
    m_settings.minBodyRate = bytesPerSecond;
    m_settings.bodyGrace = grace;
}

namespace {

// A desktop session starts programs with a soft limit of 1,024 open files: too few for a
// listener that must keep serving while clients hold connections open. As servers commonly do,
// the soft limit rises to the hard one; every part of the program waits with poll or epoll,
// which know no limit of descriptors.
void raiseDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
}

// The connections the listener may hold: the setting, but never so many that the process runs
// out of descriptors for the rest of its work.
std::size_t connectionCapFor(std::size_t wanted) {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return wanted;
    const auto open = static_cast<std::size_t>(files.rlim_cur);
    return std::min(wanted, open > 2 * kSpareDescriptors ? open - kSpareDescriptors : open / 2);
}

}  // namespace

bool Listener::start(int port, std::string* error) {
    std::lock_guard lock(m_mutex);
    if (m_core) return true;
    static std::once_flag processWide;
    std::call_once(processWide, [] {
        // Bodies, the documents parsed from them and their answers are large and short-lived,
        // and are made on many threads. Given mappings of their own, they go back to the system
        // as soon as they are freed; by default the threshold rises with each such block freed,
        // and blocks of up to 32 MiB would stay in each thread's heap (measured: the peak of a
        // mix of large posts one and a half times as high).
        ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMapping));
        raiseDescriptorLimit();
    });
    if (port < 0 || port > 65535) {
        if (error)
            *error = "Invalid port " + std::to_string(port) + ": use a number from 1 to 65535";
        return false;
    }
    int fd = listenOn(AF_INET6, port);
    if (fd < 0) fd = listenOn(AF_INET, port);
    if (fd < 0) {
        if (error)
            *error =
                "Could not bind to port " + std::to_string(port) + ": it is in use or not allowed";
        return false;
    }
    // Closes what it holds should it go before it starts.
    auto core = std::make_shared<Core>(m_handler, m_settings, m_threads);
    core->listenFd = fd;
    core->port = boundPort(fd);
    core->connectionCap = connectionCapFor(m_settings.maxConnections);
    core->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.u64 = kListenTag;
    bool ready = core->epollFd >= 0 && core->wakeFd >= 0 &&
                 ::epoll_ctl(core->epollFd, EPOLL_CTL_ADD, fd, &ev) == 0;
    // Level-triggered and never read: once written, it wakes every thread.
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeTag;
    ready = ready && ::epoll_ctl(core->epollFd, EPOLL_CTL_ADD, core->wakeFd, &ev) == 0;
    if (!ready) {
        if (error) *error = "The listener on port " + std::to_string(port) + " could not be set up";
        return false;
    }

    {
        const HttpResponse r = core->memoryRefusal();
        core->refusalKeep =
            std::make_shared<const std::string>(responseHead(r, true, false) + r.body);
        core->refusalClose =
            std::make_shared<const std::string>(responseHead(r, false, false) + r.body);
        core->refusalKeep10 =
            std::make_shared<const std::string>(responseHead(r, true, true) + r.body);
    }

    const int threads = m_threads + kIoThreads;
    core->inHandler.assign(static_cast<std::size_t>(threads), 0);
    // Each thread keeps the core alive: one still in a handler after stop() ends on its own.
    for (int i = 0; i < threads; ++i) {
        Core::Local local{static_cast<std::size_t>(i), std::unique_ptr<char[]>(new char[kScratch])};
        core->threads.emplace_back(
            [core, local = std::move(local)]() mutable { core->serviceLoop(std::move(local)); });
    }
    core->timer = std::thread([core] { core->timerLoop(); });
    m_port = core->port;
    m_core = std::move(core);
    m_running = true;
    return true;
}

void Listener::stop() {
    std::lock_guard lock(m_mutex);
    if (!m_core) return;
    std::shared_ptr<Core> core = std::move(m_core);
    m_running = false;
    m_port = 0;

    core->phase = Phase::Draining;
    core->beginDrain();
    {
        std::unique_lock wait(core->drainMutex);
        core->drainCv.wait_for(wait, core->settings.drainTimeout, [&] { return core->drained; });
    }
    core->phase = Phase::Closing;
    std::vector<char> busy;
    std::deque<Core::ConnPtr> waiting;
    {
        std::lock_guard jobs(core->jobsMutex);
        core->quit = true;
        waiting.swap(core->waiting);
        busy = core->inHandler;
    }
    for (const auto& c : waiting) {
        core->inProgress.fetch_sub(1);
        core->closeConn(*c);
    }
    core->wakeAll();
    {
        std::lock_guard timer(core->timerMutex);
        core->timerQuit = true;
        core->timerCv.notify_all();
    }
    core->timer.join();
    for (std::size_t i = 0; i < core->threads.size(); ++i) {
        // A thread still inside the handler after the drain time finishes on its own.
        if (busy[i])
            core->threads[i].detach();
        else
            core->threads[i].join();
    }
    core->closeAll();
}

bool Listener::running() const { return m_running.load(); }

int Listener::port() const { return m_port.load(); }

std::size_t Listener::bodyMemoryHeld() {
    std::lock_guard lock(m_mutex);
    return m_core ? m_core->budget.held() : 0;
}

}  // namespace platform::rest
