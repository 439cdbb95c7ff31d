// Whether new clients are answered while other addresses hold every place of the listener with
// connections that send nothing (or a POST head whose body never comes), and open them again as
// soon as they are closed. The listener runs in a child process under an open-file limit (its
// connection limit follows from it; the listener raises a soft limit to the hard one); the
// holders and the new clients are on loopback addresses of their own. Prints, per case, the new
// clients answered and their median and slowest answer time.
// Usage: bench_silent [new clients per case]
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rest/Listener.h"
#include "tests/support/RawHttp.h"

namespace {

using Clock = std::chrono::steady_clock;

// The listener in a child started with a soft limit of `files` open files and a hard one of
// `hard`; answers its pid and port.
std::pair<pid_t, int> serveInChild(rlim_t files, rlim_t hard) {
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(channel[0]);
        rlimit limit{files, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        platform::rest::Listener listener([](const platform::rest::HttpRequest&) {
            platform::rest::HttpResponse r;
            r.body = "ok";
            return r;
        });
        listener.setMaxConnectionsPerAddress(0);  // the places are anyone's
        if (!listener.start(0)) ::_exit(2);
        const int port = listener.port();
        [[maybe_unused]] auto n = ::write(channel[1], &port, sizeof port);
        ::pause();
        ::_exit(0);
    }
    ::close(channel[1]);
    int port = 0;
    if (::read(channel[0], &port, sizeof port) != sizeof port) std::exit(1);
    ::close(channel[0]);
    return {pid, port};
}

bool closedNow(testsupport::RawClient& c) {
    pollfd p{c.fd(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[64];
    return ::recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

// What a holder sends on each connection: nothing, or the head of a body that never comes.
enum class Hold { Silent, BodyHead };

void run(const char* name, rlim_t files, rlim_t hard, Hold hold,
         const std::vector<std::string>& holders, int each, int clients) {
    auto [pid, port] = serveInChild(files, hard);
    const auto open = [&, hold](const std::string& from) {
        auto c = std::make_unique<testsupport::RawClient>(port, from.c_str());
        if (hold == Hold::BodyHead) c->send("POST /b HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
        return c;
    };
    std::atomic<bool> holding{true};
    std::vector<std::thread> threads;
    for (const std::string& from : holders)
        threads.emplace_back([&, from] {
            std::vector<std::unique_ptr<testsupport::RawClient>> silent;
            while (holding) {
                for (auto& c : silent)
                    if (holding && closedNow(*c)) {
                        try {
                            c = open(from);
                        } catch (const std::exception&) {
                        }
                    }
                while (holding && static_cast<int>(silent.size()) < each) {
                    try {
                        silent.push_back(open(from));
                    } catch (const std::exception&) {
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every place taken
    int answered = 0;
    std::vector<double> millis;
    for (int i = 0; i < clients; ++i) {
        const auto t0 = Clock::now();
        try {
            testsupport::RawClient client(port, "127.0.0.2");
            client.send("GET /new HTTP/1.1\r\nHost: bench\r\n\r\n");
            auto a = client.read(std::chrono::seconds(10));
            if (a && a->status == 200) {
                ++answered;
                millis.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        } catch (const std::exception&) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    holding = false;
    for (auto& t : threads) t.join();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::sort(millis.begin(), millis.end());
    std::printf("%-52s %4d of %-4d %9.1f %9.1f\n", name, answered, clients,
                millis.empty() ? 0.0 : millis[millis.size() / 2],
                millis.empty() ? 0.0 : millis.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int clients = argc > 1 ? std::atoi(argv[1]) : 100;
    // The holders' own sockets: as many as this process may open.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    const rlim_t hard = own.rlim_max;
    const std::vector<std::string> four = {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    std::vector<std::string> many;
    for (int i = 0; i < 41; ++i) many.push_back("127.0.1." + std::to_string(i + 1));
    std::printf("%-60s %12s %9s %9s\n", "holders (opened again when closed)", "answered",
                "median ms", "max ms");
    run("open files 256: one address, 300 silent", 256, 256, Hold::Silent, {"127.0.0.1"}, 300,
        clients);
    run("open files 1,024: four addresses, 250 silent each", 1024, 1024, Hold::Silent, four, 250,
        clients);
    run("open files 1,024: four addresses, 250 bodies each", 1024, 1024, Hold::BodyHead, four, 250,
        clients);
    const std::string raised =
        "soft 1,024, hard " + std::to_string(hard) + " (raised): four addresses, 250 bodies each";
    run(raised.c_str(), 1024, hard, Hold::BodyHead, four, 250, clients);
    if (hard >= 11000) {
        const std::string beyond =
            "open files " + std::to_string(hard) + ": 41 addresses, 250 bodies each";
        run(beyond.c_str(), hard, hard, Hold::BodyHead, many, 250, clients);
    }
    return 0;
}
