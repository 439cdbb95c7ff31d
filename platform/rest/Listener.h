#pragma once

// The HTTP listener: a pool of threads serves every connection without blocking, within
// deadlines and bounds. Memory that runs out while a request is read costs that request (503,
// its connection closed), never the process. The thread that reads a complete request runs the
// handler and writes the answer itself, so a request never waits for another thread to wake. An
// idle keep-alive connection, a slow client or a client that stops sending costs a socket and a
// little memory, never a thread; a timer thread closes those past their deadlines.
//
//   Listener listener([](const HttpRequest& r) { return answer(r); });
//   listener.setAdmission(32, busyAnswer);   // the 33rd request in progress gets busyAnswer
//   if (!listener.start(8080, &error)) ...
//   ...
//   listener.stop();   // idle connections close at once; requests in progress get up to the
//                      // drain time to be answered

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/rest/Http.h"
#include "platform/rest/HttpParser.h"

namespace platform::rest {

class Listener {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    //! threads: the handlers that may run at once (requests beyond wait for one to end); a
    //! couple more threads keep reading, writing and refusing while they all run.
    explicit Listener(Handler handler, int threads = 64);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    //! Listens on every interface (IPv4 and IPv6) on the port; 0 picks a free one. False with
    //! a message when the port is invalid or cannot be bound. The first start in a process
    //! raises its soft limit of open files to the hard one.
    bool start(int port, std::string* error = nullptr);
    //! Stops accepting, closes idle connections at once, waits for the requests in progress up
    //! to the drain time (their answers are written, then their connections closed), then
    //! closes everything and returns. A handler still running after the drain time finishes on
    //! its own thread and its answer is dropped: it must not rely on the caller's objects
    //! outliving stop(). Safe to call from any thread, and more than once.
    void stop();
    bool running() const;
    //! The port listened on, or 0.
    int port() const;
    //! Bytes of the body memory held now: bodies being read, and requests in their handlers
    //! with what they were parsed into. 0 while stopped.
    std::size_t bodyMemoryHeld();

    // Settings: each takes effect at the next start(); the defaults suit a shop's network.

    //! A request complete while maxInProgress others are in progress is answered at once with
    //! refusal, from bytes made here, without reaching a worker; 0 (the default) admits all.
    //! Either way (or when the handler answers busy) the connection's next request is read
    //! after a short pause.
    void setAdmission(std::size_t maxInProgress, const HttpResponse& refusal);
    //! How long stop() waits for requests in progress (3 s).
    void setDrainTimeout(std::chrono::milliseconds timeout);
    //! From the first byte of a request (or from the connection's opening) to the end of its
    //! head (10 s); then 408 and the connection closes.
    void setHeaderTimeout(std::chrono::milliseconds timeout);
    //! Without a byte of the body arriving, or of the answer leaving (30 s).
    void setIoTimeout(std::chrono::milliseconds timeout);
    //! After its first seconds (grace, 10 s), a body must go on arriving at least at
    //! bytesPerSecond (4 KiB/s) over the last grace seconds, whatever it sent before: each byte
    //! earns 1/bytesPerSecond s, and no body holds more than grace earned ahead of now. Else
    //! 408 and the connection closes. 0 leaves only the I/O time.
    void setMinBodyRate(std::size_t bytesPerSecond, std::chrono::milliseconds grace);
    //! A keep-alive connection without a request (60 s).
    void setIdleTimeout(std::chrono::milliseconds timeout);
    //! Sizes a request may have (64 KiB head, 64 MiB body; the program sets its own body size).
    void setLimits(const HttpLimits& limits);
    //! Connections open at once (10,000; fewer when the process may open fewer descriptors).
    //! At the limit, or when accepting finds no descriptor left, connections without a request
    //! are closed to make room, so that a new client gets its answer: keep-alive connections
    //! idle the longest first; then those that have sent nothing of their head, and those
    //! waiting for a body that has sent none of it or nothing for a second, the longest silent
    //! first;
    //! then those that have sent part of their head. With none of them the new connection is
    //! closed at once. From three quarters of the limit on, a new connection has 2 s (or the
    //! head time, if shorter) to send its head, and a body 2 s (or its grace) for its first
    //! bytes.
    void setMaxConnections(std::size_t connections);
    //! Connections open at once from one client address (256; 0 for no limit); a connection
    //! beyond it gets a short 503 and is closed.
    void setMaxConnectionsPerAddress(std::size_t connections);
    //! Bytes that requests may hold together, over every connection (256 MiB): a body takes its
    //! bytes as they arrive and keeps them until its handler has ended, what the handler parses
    //! it into counts too, and so does an answer its client has not taken yet (see
    //! BodyBudget.h). One client address holds a quarter at most, and bodies larger than
    //! BodyBudget::kSmallBody three quarters together: the last quarter is kept for small ones.
    //! A body whose bytes do not fit is answered 503 and its connection closed; one announced
    //! larger than a client's quarter, before it is read. A request whose parsed form does not
    //! fit, whose memory runs out, or whose address holds its quarter already (or everybody the
    //! whole bound) gets the admission's refusal (or 503), and the connection's next request is
    //! read after the refusal's pause.
    void setBodyMemory(std::size_t bytes);

private:
    struct Settings {
        std::size_t maxInProgress = 0;
        HttpResponse refusal;
        std::chrono::milliseconds drainTimeout{3000};
        std::chrono::milliseconds headerTimeout{10000};
        std::chrono::milliseconds ioTimeout{30000};
        std::chrono::milliseconds idleTimeout{60000};
        HttpLimits limits;
        std::size_t maxConnections = 10000;
        std::size_t maxPerAddress = 256;
        std::size_t bodyMemory = std::size_t{256} * 1024 * 1024;
        std::size_t minBodyRate = 4096;
        std::chrono::milliseconds bodyGrace{10000};
    };

    struct Core;

    Handler m_handler;
    int m_threads;
    Settings m_settings;
    std::mutex m_mutex;  // start, stop and the settings, from any thread
    std::shared_ptr<Core> m_core;
    // Read without the lock, so that asking never waits for a stop that drains.
    std::atomic<bool> m_running{false};
    std::atomic<int> m_port{0};
};

//! The bytes of an answer: status line, Content-Type, the response's headers, Content-Length
//! (of the body, also for a HEAD), Connection when it closes or for an HTTP/1.0 keep-alive
//! client. Header lines with a line end or NUL in them are left out.
std::string responseHead(const HttpResponse& response, bool keepAlive, bool http10);

}  // namespace platform::rest
