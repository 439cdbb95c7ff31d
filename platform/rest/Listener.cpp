#include "platform/rest/Listener.h"

#include <httplib.h>

namespace platform::rest {

namespace {

// IPv4 clients reach a dual-stack socket as "::ffff:a.b.c.d"; report them as plain IPv4.
std::string plainAddress(const std::string& addr) {
    if (addr.rfind("::ffff:", 0) == 0 && addr.find('.') != std::string::npos) return addr.substr(7);
    return addr;
}

}  // namespace

Listener::Listener(Handler handler, int threads)
    : m_handler(std::move(handler)), m_threads(threads) {}

Listener::~Listener() { stop(); }

bool Listener::start(int port, std::string* error) {
    if (running()) return true;
    if (port < 0 || port > 65535) {
        if (error) *error = "Invalid port " + std::to_string(port) + ": use a number from 1 to 65535";
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    int threads = m_threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    server->set_keep_alive_max_count(1000);
    server->set_tcp_nodelay(true);
    // cpp-httplib asks for SO_REUSEPORT, which lets a second listener share a port already in
    // use; only SO_REUSEADDR, so that a busy port is refused.
    server->set_socket_options([](socket_t s) {
        int yes = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server->set_payload_max_length(64 * 1024 * 1024);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        HttpRequest r;
        r.method = req.method;
        r.target = req.target;
        size_t q = req.target.find('?');
        r.path = req.target.substr(0, q);
        r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        r.remoteAddress = plainAddress(req.remote_addr);
        r.localPort = req.local_port;
        HttpResponse out;
        try {
            out = m_handler(r);
        } catch (const std::exception& e) {
            out.status = 500;
            out.contentType = "text/html";
            out.body = e.what();
        }
        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k.c_str(), v);
        res.set_content(std::move(out.body), out.contentType.c_str());
    };
    server->Get(".*", handler);
    server->Post(".*", handler);
    server->Put(".*", handler);
    server->Delete(".*", handler);
    server->Patch(".*", handler);
    server->Options(".*", handler);

    bool bound;
    if (port == 0) {
        int p = server->bind_to_any_port("::");
        if (p <= 0) p = server->bind_to_any_port("0.0.0.0");
        bound = p > 0;
        port = p;
    } else {
        bound = server->bind_to_port("::", port) || server->bind_to_port("0.0.0.0", port);
    }
    if (!bound) {
        if (error) *error = "Could not bind to port " + std::to_string(port) + ": it is in use or not allowed";
        return false;
    }
    m_port = port;
    m_server = std::move(server);
    httplib::Server* s = m_server.get();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_thread = std::thread([s, ended] {
        s->listen_after_bind();
        *ended = true;
    });
    // Wait until the accept loop runs, so that a caller may connect at once.
    while (!s->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!s->is_running()) {
        m_thread.join();
        m_server.reset();
        m_port = 0;
        if (error) *error = "The listener on port " + std::to_string(port) + " stopped at once";
        return false;
    }
    return true;
}

void Listener::stop() {
    if (!m_server) return;
    m_server->stop();
    if (m_thread.joinable()) m_thread.join();
    m_server.reset();
    m_port = 0;
}

bool Listener::running() const { return m_server && m_server->is_running(); }

}  // namespace platform::rest
