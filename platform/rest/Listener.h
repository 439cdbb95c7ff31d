#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/rest/Http.h"

namespace httplib {
class Server;
}

namespace platform::rest {

//! The HTTP listener: serves every request on a thread of its pool through one handler (which
//! decides how many requests it takes at once).
class Listener {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit Listener(Handler handler, int threads = 64);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    //! Listens on every interface (IPv4 and IPv6) on the port; 0 picks a free one. False with
    //! a message when the port is invalid or cannot be bound.
    bool start(int port, std::string* error = nullptr);
    //! Stops listening and waits for the listener thread.
    void stop();
    bool running() const;
    //! The port listened on, or 0.
    int port() const { return m_port; }

private:
    Handler m_handler;
    int m_threads;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

}  // namespace platform::rest
