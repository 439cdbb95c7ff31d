#include "platform/rest/Listener.h"

#include <arpa/inet.h>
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
// cost of the requests it admits. The refusal itself is answered at once.
constexpr std::chrono::milliseconds kRefusedPause{20};
// Descriptors left to the rest of the process (database, files, logs) when the connections
// are bounded by what the process may open.
constexpr std::size_t kSpareDescriptors = 64;
// Idle connections closed at once when there is no room for a new one: a few, so that the
// next clients do not each pay for a search.
constexpr std::size_t kEvictBatch = 8;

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

// ---- The listener's running state ----------------------------------------------------------

struct Listener::Core {
    enum class Deadline { None, Head, Io, Idle, Linger, Pause };

    // The bytes of an answer on their way out: made here (head and body) or shared.
    struct Output {
        std::shared_ptr<const std::string> fixed;
        std::string head;
        std::string body;
        std::size_t offset = 0;

        std::size_t size() const { return fixed ? fixed->size() : head.size() + body.size(); }
        bool empty() const { return size() == 0; }
        void clear() {
            fixed.reset();
            head.clear();
            std::string().swap(body);
            offset = 0;
        }
    };

    struct Conn {
        std::uint64_t id = 0;
        int fd = -1;
        std::string remote;
        RequestParser parser;
        std::string pending;  // bytes that came after the request in hand
        std::size_t pendingOffset = 0;
        Output out;
        bool busy = false;  // its request is with a worker
        bool closeAfterWrite = false;
        bool lingering = false;
        bool refused = false;    // the answer on its way out is a refusal
        bool armed = false;      // in the epoll set
        bool headTimed = false;  // the head's deadline runs
        Deadline kind = Deadline::None;
        Clock::time_point deadline{};

        Conn(const HttpLimits& limits, BodyBudget* budget) : parser(limits, budget) {}
    };

    struct Job {
        std::uint64_t conn;
        HttpRequest request;
        bool keepAlive;
        bool http10;
        bool head;
    };

    struct Done {
        std::uint64_t conn;
        std::string head;
        std::string body;
        bool keepAlive;
        bool busy;
    };

    Core(Handler h, const Settings& s) : handler(std::move(h)), settings(s), budget(s.bodyMemory) {}

    Handler handler;
    Settings settings;
    // The parsers of the connections hold it: it outlives them.
    BodyBudget budget;
    std::size_t connectionCap = 0;  // the setting, or fewer as the descriptors allow
    int listenFd = -1;
    int epollFd = -1;
    int wakeFd = -1;
    int port = 0;
    std::atomic<Phase> phase{Phase::Running};
    std::atomic<std::size_t> inProgress{0};
    std::shared_ptr<const std::string> refusalKeep, refusalClose, refusalKeep10;

    // Workers.
    std::mutex jobsMutex;
    std::condition_variable jobsCv;
    std::deque<Job> jobs;
    bool quit = false;
    std::vector<char> workerBusy;
    std::vector<std::thread> workers;

    // Answers from the workers to the I/O thread.
    std::mutex doneMutex;
    std::vector<Done> done;
    bool ioAlive = true;

    // stop() waits here for the requests in progress.
    std::mutex drainMutex;
    std::condition_variable drainCv;
    bool drained = false;

    // I/O thread only.
    std::thread io;
    std::unordered_map<std::uint64_t, std::unique_ptr<Conn>> conns;
    std::unordered_map<std::string, std::size_t> perAddress;  // open connections by client
    std::uint64_t nextId = 2;
    Clock::time_point nextSweep = Clock::time_point::max();
    bool draining = false;
    bool acceptPaused = false;
    Clock::time_point acceptResume{};
    std::vector<char> scratch = std::vector<char>(kScratch);

    void wake() {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    }

    // ---- workers ----

    void workerLoop(std::size_t index) {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(jobsMutex);
                jobsCv.wait(lock, [&] { return quit || !jobs.empty(); });
                if (quit) return;
                job = std::move(jobs.front());
                jobs.pop_front();
                workerBusy[index] = 1;
            }
            HttpResponse response;
            try {
                response = handler(job.request);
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
            // A request answered while the listener stops is its connection's last.
            const bool keep = job.keepAlive && phase.load() == Phase::Running;
            Done d{job.conn, responseHead(response, keep, job.http10),
                   job.head ? std::string() : std::move(response.body), keep, response.busy};
            job.request = HttpRequest{};  // its body may be large: free it before queueing
            // No longer in progress: the next request may be admitted while this answer waits
            // for the I/O thread.
            inProgress.fetch_sub(1);
            {
                std::lock_guard lock(doneMutex);
                if (ioAlive) {
                    const bool first = done.empty();
                    done.push_back(std::move(d));
                    if (first) wake();
                }
            }
            std::lock_guard lock(jobsMutex);
            workerBusy[index] = 0;
        }
    }

    // ---- I/O thread ----

    void setDeadline(Conn& c, Deadline kind, std::chrono::milliseconds after) {
        c.kind = kind;
        if (kind == Deadline::None) return;
        c.deadline = Clock::now() + after;
        if (c.deadline < nextSweep) nextSweep = c.deadline;
    }

    // One-shot interest: an event disarms the connection until it is armed again, so that a
    // connection whose request is with a worker reports nothing at all.
    void arm(Conn& c, std::uint32_t events) {
        epoll_event ev{};
        ev.events = events | EPOLLONESHOT;
        ev.data.u64 = c.id;
        if (::epoll_ctl(epollFd, c.armed ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev) == 0)
            c.armed = true;
    }

    void closeConn(std::uint64_t id) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        ::close(it->second->fd);  // also leaves the epoll set
        auto count = perAddress.find(it->second->remote);
        if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
        conns.erase(it);  // its parser gives its body's bytes back to the budget
    }

    // Closes up to count keep-alive connections that wait for a request, those idle the
    // longest first (their idle deadline is the nearest); answers how many it closed.
    std::size_t evictIdle(std::size_t count) {
        std::vector<std::pair<Clock::time_point, std::uint64_t>> idle;
        for (const auto& [id, c] : conns)
            if (c->kind == Deadline::Idle && !c->busy && !c->lingering && c->out.empty() &&
                !c->parser.started() && c->pendingOffset >= c->pending.size())
                idle.emplace_back(c->deadline, id);
        count = std::min(count, idle.size());
        std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count),
                          idle.end());
        for (std::size_t i = 0; i < count; ++i) closeConn(idle[i].second);
        return count;
    }

    // A connection beyond its address's share: told so in a few bytes, and closed.
    static void refuseConnection(int fd) {
        static const std::string kRefusal = [] {
            HttpResponse r;
            r.status = 503;
            r.contentType = "text/plain";
            r.body = "Too many connections from this address";
            return responseHead(r, false, false) + r.body;
        }();
        [[maybe_unused]] auto n = ::send(fd, kRefusal.data(), kRefusal.size(), MSG_NOSIGNAL);
        ::close(fd);
    }

    void acceptAll() {
        for (;;) {
            sockaddr_storage ss{};
            socklen_t len = sizeof ss;
            int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                // Out of descriptors: idle keep-alive connections make room for a new client.
                if ((errno == EMFILE || errno == ENFILE) && evictIdle(kEvictBatch) > 0) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: pause accepting instead of spinning on the backlog.
                    ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
                    acceptPaused = true;
                    acceptResume = Clock::now() + std::chrono::milliseconds(100);
                    if (acceptResume < nextSweep) nextSweep = acceptResume;
                }
                return;
            }
            std::string remote = addressText(ss);
            auto share = perAddress.find(remote);
            if (settings.maxPerAddress != 0 && share != perAddress.end() &&
                share->second >= settings.maxPerAddress) {
                refuseConnection(fd);
                continue;
            }
            if (conns.size() >= connectionCap && evictIdle(kEvictBatch) == 0) {
                ::close(fd);
                continue;
            }
            int yes = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
            auto conn = std::make_unique<Conn>(settings.limits, &budget);
            conn->id = nextId++;
            conn->fd = fd;
            conn->remote = std::move(remote);
            ++perAddress[conn->remote];
            Conn& c = *conn;
            conns.emplace(c.id, std::move(conn));
            // A new connection is there to send a request: the head's deadline runs at once.
            c.headTimed = true;
            setDeadline(c, Deadline::Head, settings.headerTimeout);
            arm(c, EPOLLIN);
        }
    }

    void failRequest(Conn& c) {
        HttpResponse r;
        r.status = c.parser.errorStatus();
        r.contentType = "text/plain";
        r.body = c.parser.errorReason();
        c.out.clear();
        c.out.head = responseHead(r, false, false);
        c.out.body = std::move(r.body);
        c.closeAfterWrite = true;
    }

    void dispatch(Conn& c) {
        const bool keep = c.parser.keepAlive() && !draining;
        const bool http10 = c.parser.http10();
        const bool head = c.parser.isHead();
        HttpRequest request = c.parser.take();
        c.headTimed = false;
        request.remoteAddress = c.remote;
        request.localPort = port;
        if (settings.maxInProgress != 0 && inProgress.load() >= settings.maxInProgress) {
            // Refused from bytes made at start: the answer costs a write, nothing more.
            c.out.clear();
            if (head) {
                HttpResponse r = settings.refusal;
                c.out.head = responseHead(r, keep, http10);
            } else {
                c.out.fixed = !keep ? refusalClose : http10 ? refusalKeep10 : refusalKeep;
            }
            c.closeAfterWrite = !keep;
            c.refused = true;
            return;
        }
        inProgress.fetch_add(1);
        c.busy = true;
        setDeadline(c, Deadline::None, {});
        {
            std::lock_guard lock(jobsMutex);
            jobs.push_back(Job{c.id, std::move(request), keep, http10, head});
        }
        jobsCv.notify_one();
    }

    // Feeds bytes to the connection's parser; a complete request goes to a worker (or is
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
                setDeadline(c, Deadline::Io, settings.ioTimeout);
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
        c.pending.clear();
        c.pendingOffset = 0;
        setDeadline(c, Deadline::Linger, kLinger);
        arm(c, EPOLLIN);
    }

    // Moves a connection on from wherever it stands: writes its answer, serves the requests
    // already received, or waits for more bytes. Not for a connection with a worker.
    void advance(std::uint64_t id) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        Conn& c = *it->second;
        for (;;) {
            if (!c.out.empty()) {
                if (!flush(c)) {
                    setDeadline(c, Deadline::Io, settings.ioTimeout);
                    arm(c, EPOLLOUT);
                    return;
                }
                c.out.clear();
                if (c.closeAfterWrite || draining) {
                    if (c.lingering || draining)
                        closeConn(id);
                    else
                        startLinger(c);
                    return;
                }
                if (c.refused) {
                    c.refused = false;
                    setDeadline(c, Deadline::Pause, kRefusedPause);
                    return;  // the sweep at the pause's end moves it on
                }
            }
            if (c.busy) return;
            if (c.pendingOffset < c.pending.size()) {
                c.pendingOffset += consume(c, c.pending.data() + c.pendingOffset,
                                           c.pending.size() - c.pendingOffset);
                if (c.pendingOffset >= c.pending.size()) {
                    c.pending.clear();
                    c.pendingOffset = 0;
                }
                if (c.busy || !c.out.empty()) continue;
            }
            if (!c.parser.started()) {
                c.headTimed = false;
                setDeadline(c, Deadline::Idle, settings.idleTimeout);
            }
            arm(c, EPOLLIN);
            return;
        }
    }

    void readConn(Conn& c) {
        std::size_t total = 0;
        const std::uint64_t id = c.id;
        for (;;) {
            ssize_t n = ::recv(c.fd, scratch.data(), scratch.size(), 0);
            if (n > 0) {
                total += static_cast<std::size_t>(n);
                if (c.lingering) {  // dropped
                    if (total >= kFairShare) break;
                    continue;
                }
                const std::size_t used = consume(c, scratch.data(), static_cast<std::size_t>(n));
                if (c.busy || !c.out.empty()) {
                    c.pending.append(scratch.data() + used, static_cast<std::size_t>(n) - used);
                    advance(id);
                    return;
                }
                if (total >= kFairShare) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            closeConn(id);  // closed by the peer, or failed: a partial request goes with it
            return;
        }
        if (c.lingering) {
            if (c.kind != Deadline::Linger) setDeadline(c, Deadline::Linger, kLinger);
        } else if (!c.parser.started() && c.kind != Deadline::Idle && c.kind != Deadline::Head) {
            setDeadline(c, Deadline::Idle, settings.idleTimeout);
        }
        arm(c, EPOLLIN);
    }

    void takeAnswers() {
        std::vector<Done> answers;
        {
            std::lock_guard lock(doneMutex);
            answers.swap(done);
        }
        for (Done& d : answers) {
            auto it = conns.find(d.conn);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            c.busy = false;
            c.out.clear();
            c.out.head = std::move(d.head);
            c.out.body = std::move(d.body);
            c.closeAfterWrite = !d.keepAlive;
            c.refused = d.busy;
            advance(d.conn);
        }
    }

    void sweep(Clock::time_point now) {
        nextSweep = Clock::time_point::max();
        std::vector<std::uint64_t> expired;
        std::vector<std::uint64_t> paused;
        for (auto& [id, conn] : conns) {
            if (conn->kind == Deadline::None) continue;
            if (conn->deadline > now) {
                if (conn->deadline < nextSweep) nextSweep = conn->deadline;
            } else if (conn->kind == Deadline::Pause) {
                paused.push_back(id);
            } else {
                expired.push_back(id);
            }
        }
        for (std::uint64_t id : paused) {
            auto it = conns.find(id);
            if (it == conns.end()) continue;
            it->second->kind = Deadline::None;
            advance(id);
        }
        for (std::uint64_t id : expired) {
            auto it = conns.find(id);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            if ((c.kind == Deadline::Head && c.parser.started()) ||
                (c.kind == Deadline::Io && c.parser.inBody())) {
                static const std::string kTimeout = [] {
                    HttpResponse r;
                    r.status = 408;
                    r.contentType = "text/plain";
                    r.body = "Request Timeout";
                    return responseHead(r, false, false) + r.body;
                }();
                // Best effort: a client that stalls gets no more of our time.
                [[maybe_unused]] auto n =
                    ::send(c.fd, kTimeout.data(), kTimeout.size(), MSG_NOSIGNAL);
            }
            closeConn(id);
        }
        if (acceptPaused) {
            if (now >= acceptResume) {
                epoll_event ev{};
                ev.events = EPOLLIN;
                ev.data.u64 = kListenTag;
                if (listenFd >= 0) ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
                acceptPaused = false;
            } else if (acceptResume < nextSweep) {
                nextSweep = acceptResume;
            }
        }
    }

    void beginDrain() {
        draining = true;
        if (listenFd >= 0) {
            ::close(listenFd);
            listenFd = -1;
        }
        std::vector<std::uint64_t> idle;
        for (auto& [id, c] : conns)
            if (!c->busy && c->out.empty()) idle.push_back(id);
        for (std::uint64_t id : idle) closeConn(id);
    }

    void ioLoop() {
        std::vector<epoll_event> events(256);
        for (;;) {
            int timeout = -1;
            if (nextSweep != Clock::time_point::max()) {
                auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextSweep - Clock::now());
                timeout = static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000));
            }
            int n = ::epoll_wait(epollFd, events.data(), static_cast<int>(events.size()), timeout);
            if (n < 0 && errno != EINTR) break;
            // Answers first: their connections wait for nothing else, and a request refused while
            // an answer waits here would have found a free place.
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 != kWakeTag) continue;
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
                takeAnswers();
            }
            for (int i = 0; i < n; ++i) {
                const std::uint64_t tag = events[i].data.u64;
                if (tag == kListenTag) {
                    if (!draining) acceptAll();
                } else if (tag == kWakeTag) {
                    continue;
                } else {
                    auto it = conns.find(tag);
                    if (it == conns.end()) continue;
                    Conn& c = *it->second;
                    if (!c.out.empty())
                        advance(tag);
                    else
                        readConn(c);
                }
            }
            const Phase p = phase.load();
            if (p == Phase::Closing) break;
            if (p == Phase::Draining && !draining) beginDrain();
            if (draining && conns.empty()) {
                std::lock_guard lock(drainMutex);
                if (!drained) {
                    drained = true;
                    drainCv.notify_all();
                }
            }
            const auto now = Clock::now();
            if (now >= nextSweep) sweep(now);
        }
        for (auto& [id, c] : conns) ::close(c->fd);
        conns.clear();
        perAddress.clear();
        if (listenFd >= 0) ::close(listenFd);
        listenFd = -1;
        {
            std::lock_guard lock(doneMutex);
            ioAlive = false;
            done.clear();
        }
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

namespace {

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
    auto core = std::make_shared<Core>(m_handler, m_settings);
    core->listenFd = fd;
    core->port = boundPort(fd);
    core->connectionCap = connectionCapFor(m_settings.maxConnections);
    core->epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->epollFd < 0 || core->wakeFd < 0) {
        if (core->epollFd >= 0) ::close(core->epollFd);
        if (core->wakeFd >= 0) ::close(core->wakeFd);
        ::close(fd);
        if (error) *error = "The listener on port " + std::to_string(port) + " could not be set up";
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kListenTag;
    ::epoll_ctl(core->epollFd, EPOLL_CTL_ADD, fd, &ev);
    ev.data.u64 = kWakeTag;
    ::epoll_ctl(core->epollFd, EPOLL_CTL_ADD, core->wakeFd, &ev);

    if (m_settings.maxInProgress != 0) {
        const HttpResponse& r = m_settings.refusal;
        core->refusalKeep =
            std::make_shared<const std::string>(responseHead(r, true, false) + r.body);
        core->refusalClose =
            std::make_shared<const std::string>(responseHead(r, false, false) + r.body);
        core->refusalKeep10 =
            std::make_shared<const std::string>(responseHead(r, true, true) + r.body);
    }

    core->workerBusy.assign(static_cast<std::size_t>(m_threads), 0);
    for (int i = 0; i < m_threads; ++i)
        core->workers.emplace_back([core, i] { core->workerLoop(static_cast<std::size_t>(i)); });
    Core* raw = core.get();
    core->io = std::thread([raw] { raw->ioLoop(); });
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
    core->wake();
    {
        std::unique_lock wait(core->drainMutex);
        core->drainCv.wait_for(wait, core->settings.drainTimeout, [&] { return core->drained; });
    }
    core->phase = Phase::Closing;
    core->wake();
    core->io.join();

    std::vector<char> busy;
    {
        std::lock_guard jobs(core->jobsMutex);
        core->quit = true;
        core->jobs.clear();
        busy = core->workerBusy;
    }
    core->jobsCv.notify_all();
    for (std::size_t i = 0; i < core->workers.size(); ++i) {
        // A worker still inside the handler after the drain time finishes on its own; it keeps
        // the core alive until then.
        if (busy[i])
            core->workers[i].detach();
        else
            core->workers[i].join();
    }
    ::close(core->epollFd);
    {
        std::lock_guard done(core->doneMutex);
        ::close(core->wakeFd);
        core->wakeFd = -1;
    }
}

bool Listener::running() const { return m_running.load(); }

int Listener::port() const { return m_port.load(); }

}  // namespace platform::rest
