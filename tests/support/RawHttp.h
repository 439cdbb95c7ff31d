#pragma once

// A client that writes exactly the bytes a test gives it and reads answers as they come: for
// framing faults, slow clients and connections held open, which an ordinary client library
// would mend or refuse to send.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct RawAnswer {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    //! The first header of that name (letter case as the server writes it), or empty.
    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers)
            if (n == name) return v;
        return {};
    }
};

class RawClient {
public:
    //! from: the client's own address, one of this machine's (any of 127.0.0.0/8 is loopback
    //! on Linux, so that a test may stand for several clients); the kernel's choice when null.
    explicit RawClient(int port, const char* from = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd >= 0 && from) {
            sockaddr_in own{};
            own.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &own.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&own), sizeof own) != 0)
                throw std::runtime_error(std::string("cannot bind to ") + from);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        int yes = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    }
    ~RawClient() {
        if (m_fd >= 0) ::close(m_fd);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    //! False when the server has closed the connection (or reset it).
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    //! The next answer (its body by Content-Length), or nothing when the connection ends or no
    //! whole answer comes within the time.
    std::optional<RawAnswer> read(std::chrono::milliseconds within = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + within;
        size_t end;
        while ((end = m_in.find("\r\n\r\n")) == std::string::npos)
            if (!fill(until)) return std::nullopt;
        RawAnswer a;
        std::string_view head(m_in.data(), end);
        size_t lineEnd = head.find("\r\n");
        std::string_view statusLine = head.substr(0, lineEnd);
        if (statusLine.size() < 12 || statusLine.substr(0, 9) != "HTTP/1.1 ") return std::nullopt;
        a.status = std::stoi(std::string(statusLine.substr(9, 3)));
        size_t length = 0;
        for (size_t pos = lineEnd + 2; lineEnd != std::string_view::npos && pos < head.size();) {
            size_t next = head.find("\r\n", pos);
            if (next == std::string_view::npos) next = head.size();
            std::string_view line = head.substr(pos, next - pos);
            size_t colon = line.find(':');
            std::string name(line.substr(0, colon));
            std::string value(line.substr(colon + 2));
            if (name == "Content-Length") length = std::stoul(value);
            a.headers.emplace_back(std::move(name), std::move(value));
            pos = next + 2;
        }
        const size_t bodyStart = end + 4;
        // 1xx answers and HEAD answers carry no body; the caller asks for those itself.
        if (a.status >= 200 && !m_headOnly)
            while (m_in.size() < bodyStart + length)
                if (!fill(until)) return std::nullopt;
        const size_t taken = a.status >= 200 && !m_headOnly ? length : 0;
        a.body = m_in.substr(bodyStart, taken);
        m_in.erase(0, bodyStart + taken);
        return a;
    }

    //! Reads answers without bodies (after a HEAD).
    void expectHeadOnly(bool on) { m_headOnly = on; }

    //! True when the server closes the connection within the time (bytes before the end are
    //! dropped).
    bool closedWithin(std::chrono::milliseconds within) {
        const auto until = std::chrono::steady_clock::now() + within;
        while (fill(until)) m_in.clear();
        return m_closed;
    }

    int fd() const { return m_fd; }

private:
    // Reads more; false at the end of the connection or of the time.
    bool fill(std::chrono::steady_clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buf[65536];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        m_in.append(buf, static_cast<size_t>(n));
        return true;
    }

    int m_fd = -1;
    std::string m_in;
    bool m_closed = false;
    bool m_headOnly = false;
};

}  // namespace testsupport
