// What bodies cost the server in memory, with the listener set up as the program sets it
// (zelkconfig.ini without listener settings: 256 MiB for bodies and what they are parsed into,
// 8 MiB the largest body).
// 1. The largest posts the suite's clients make (a DAV of 1,000 items, 500 persons, every
//    field filled): their size, and what the server counts for each while its handler runs
//    (body, JSON document, objects), as a multiple of the body.
// 2. One post of the largest accepted body: the peak resident size the process gains.
// 3. Four such posts at once, from four addresses; four arrays of bare numbers of that size
//    (their document is 16 bytes a number, as much again on the parser's stack); then a mix:
//    three rounds of both, four bodies that stall just short of their end, and 200 posts of
//    2 MiB from eight clients. Goal: the peak stays below the idle size plus twice the budget,
//    whatever the mix.
// 4. 256 clients from eight addresses that never read: each posts 8 MiB of text where a number
//    is due (its error answer quotes a short prefix of it), then asks for a static file of
//    16 MiB again and again. The same goal, and the kernel's socket memory beside it.
// 5. Four addresses hold large bodies: 32 connections each announce 8 MiB, send all but a few
//    bytes at once, then a byte every 20 s, and start again when they are cut. Meanwhile
//    another address posts a comanda item (72 bytes), 1 KiB and 100 KiB, and reads a page:
//    the share of them answered (the small posts keep a share of the budget), and how long the
//    holders' bodies lived.
// Usage: bench_body
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessMemory.h"
#include "platform/ini/IniFile.h"
#include "platform/rest/BodyBudget.h"
#include "platform/rest/Json.h"
#include "platform/rest/Listener.h"
#include "platform/system/System.h"
#include "server/app/uMaster.h"
#include "server/transfer/utDavs.h"
#include "server/transfer/utPessoas.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempDir.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// Fills every field of an object with a value as long as the suite's columns take.
struct Preenche {
    int n = 0;
    void operator()(const char*, int32_t& v) { v = 1000000 + ++n; }
    void operator()(const char*, std::string& v) {
        v = "JOÃO DA CONCEIÇÃO PEREIRA — AV. DAS ACÁCIAS, 1234, APTO 56 " + std::to_string(++n);
    }
    void operator()(const char*, platform::Currency& v) {
        v = platform::Currency::fromDouble(123456.78);
    }
    void operator()(const char*, bool& v) { v = true; }
    void operator()(const char*, double& v) { v = 45321.5; }
    template <class T>
    void operator()(const char*, std::vector<std::unique_ptr<T>>&) {}
};

template <class T>
std::unique_ptr<T> preenchido() {
    auto o = std::make_unique<T>();
    Preenche p;
    T::Campos(p, *o);
    return o;
}

std::string davDeMilItens() {
    TListaDav lista;
    auto dav = preenchido<TDav>();
    for (int i = 0; i < 1000; ++i) dav->Itens().push_back(preenchido<TDavItens>());
    for (int i = 0; i < 3; ++i) dav->Operacoes().push_back(preenchido<TDavOperacao>());
    lista.ListaDav().push_back(std::move(dav));
    return ListaDavToJSON(&lista);
}

std::string pessoas(size_t quantas) {
    TListaPessoa lista;
    for (size_t i = 0; i < quantas; ++i) lista.ListaPessoa().push_back(preenchido<TPessoa>());
    return ListaPessoaToJSON(&lista);
}

// The longest person list within `bytes` bytes of JSON.
std::string pessoasDe(size_t bytes) {
    const size_t vazia = pessoas(0).size();
    const size_t cada = pessoas(1).size() - vazia + 1;  // and its comma
    size_t quantas = (bytes - vazia) / cada;
    std::string out = pessoas(quantas);
    while (out.size() > bytes) out = pessoas(quantas -= 1 + (out.size() - bytes) / cada);
    return out;
}

// Bare numbers: the body whose document is the largest multiple of its text.
std::string numeros(size_t bytes) {
    std::string out = "[0";
    while (out.size() + 3 <= bytes) out += ",0";
    return out + "]";
}

// What the server counts for a body while its handler runs: the body, its document and the
// objects read from it.
template <class Lista>
size_t contado(std::string body, Lista (*converte)(const platform::rest::JsonValue&)) {
    platform::rest::BodyBudget budget(size_t{1} << 40);
    platform::rest::BodyLease lease(&budget, "bench");
    lease.grow(body.size());
    platform::rest::RequestMemoryScope scope(&lease);
    platform::rest::JsonDocument doc;
    platform::rest::parseJsonInPlace(body, doc, platform::rest::kMaxJsonDepth);
    auto lista = converte(doc);
    return lease.held();
}

const std::string kPost = "/datasnap/rest/TServerMethods1/%22PostJSONPessoas%22";

std::string request(const std::string& body) {
    return "POST " + kPost +
           " HTTP/1.1\r\nHost: bench\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Resets the peak; answers the resident size now, in KiB.
long startPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return bench::statusKiB("VmRSS:");
}

struct Tally {
    std::atomic<int> good{0}, busy{0}, other{0};
    void count(const std::optional<testsupport::RawAnswer>& a) {
        if (a && a->status == 200)
            ++good;
        else if (a && (a->status == 503 ||
                       (a->status == 500 && a->body.find("Maximum") != std::string::npos)))
            ++busy;
        else if (++other == 1) {
            std::lock_guard lock(mutex);
            firstOther = a ? std::to_string(a->status) + " " + a->body.substr(0, 60) : "none";
        }
    }
    std::mutex mutex;
    std::string firstOther;
};

void posts(int port, const std::vector<std::string>& from, const std::string& body, int each,
           Tally& tally) {
    std::vector<std::thread> clients;
    const std::string bytes = request(body);
    for (const std::string& address : from)
        clients.emplace_back([&, address] {
            testsupport::RawClient client(port, address.c_str());
            for (int i = 0; i < each; ++i) {
                client.send(bytes);
                auto a = client.read(std::chrono::seconds(120));
                tally.count(a);
                if (!a) return;
                if (a->status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    for (auto& t : clients) t.join();
}

// The kernel's memory for TCP sockets (pages of /proc/net/sockstat), in MiB.
double tcpKernelMiB() {
    std::ifstream in("/proc/net/sockstat");
    std::string word;
    while (in >> word)
        if (word == "mem") {
            long pages = 0;
            in >> pages;
            return pages * 4096.0 / kMiB;
        }
    return 0;
}

// A connection that sends what it is given, as the server takes it, and never reads.
// The bytes it sends are shared: the benchmark measures the server's memory in its own process.
struct Deaf {
    int fd = -1;
    const std::string& out;
    std::size_t sent = 0;

    Deaf(int port, const std::string& from, const std::string& bytes) : out(bytes) {
        testsupport::RawClient c(port, from.c_str());
        fd = ::dup(c.fd());
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    ~Deaf() { ::close(fd); }
    // False once the server has closed it.
    bool push() {
        while (sent < out.size()) {
            const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }
};

void neverRead(int port, double goal) {
    const std::string echo =
        "POST /datasnap/rest/TServerMethods1/%22GetJSONProdutos%22 "
        "HTTP/1.1\r\nHost: bench\r\nContent-Length: ";
    const std::string text((8 << 20) - 64, 'x');  // the body within the largest one
    const std::string body = R"({"_parameters":[")" + text + R"(","0"]})";
    std::string requests = echo + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (int i = 0; i < 20; ++i) requests += "GET /grande.js HTTP/1.1\r\nHost: bench\r\n\r\n";
    const double tcpBefore = tcpKernelMiB();
    const long before = startPeak();
    std::atomic<bool> going{true};
    std::atomic<int> closed{0};
    std::atomic<std::size_t> sentByClosed{0}, sentByOpen{0};
    std::atomic<double> tcpMost{0};
    std::vector<std::thread> addresses;
    for (int a = 0; a < 8; ++a)
        addresses.emplace_back([&, a] {
            const std::string from = "127.0.0." + std::to_string(40 + a);
            std::vector<std::unique_ptr<Deaf>> deaf;
            for (int i = 0; i < 32; ++i)
                deaf.push_back(std::make_unique<Deaf>(port, from, requests));
            while (going) {
                for (auto& d : deaf)
                    if (!d->push()) {
                        sentByClosed += d->sent;
                        ++closed;
                        d = std::make_unique<Deaf>(port, from, requests);
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            for (auto& d : deaf) sentByOpen += d->sent;
        });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const double tcp = tcpKernelMiB();
        if (tcp > tcpMost) tcpMost = tcp;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double grown = (bench::statusKiB("VmHWM:") - before) / 1024.0;
    going = false;
    for (auto& t : addresses) t.join();
    std::printf(
        "%-44s %10.1f %9.0f  kernel TCP memory up to %.0f MiB (%.0f before); %.0f MiB "
        "sent; connections closed by the server %d%s\n",
        "256 clients that never read, 20 s", grown, goal, tcpMost.load(), tcpBefore,
        (sentByOpen + sentByClosed) / kMiB, closed.load(), grown < goal ? "" : "  OVER");
}

void fourAddressHold(int port) {
    constexpr std::size_t kAnnounced = 8 << 20;
    const std::string head = "POST " + kPost + " HTTP/1.1\r\nHost: bench\r\nContent-Length: " +
                             std::to_string(kAnnounced) + "\r\n\r\n";
    const std::string most(kAnnounced - 16, 'h');
    std::atomic<bool> going{true};
    std::atomic<int> refused{0};
    std::mutex livedMutex;
    std::vector<double> lived;
    std::vector<std::thread> holders;
    for (int a = 0; a < 4; ++a)
        for (int i = 0; i < 32; ++i)
            holders.emplace_back([&, a] {
                const std::string from = "127.0.0." + std::to_string(2 + a);
                while (going) {
                    try {
                        testsupport::RawClient c(port, from.c_str());
                        // All but a few bytes in about 5 s.
                        bool open = c.send(head);
                        for (std::size_t at = 0; open && going && at < most.size(); at += 65536) {
                            open = c.send(std::string_view(most).substr(at, 65536));
                            std::this_thread::sleep_for(std::chrono::milliseconds(40));
                        }
                        const auto sent = std::chrono::steady_clock::now();
                        // Refused before its bytes were in (no room): answered 503 at once.
                        if (!open || c.read(std::chrono::milliseconds(200))) {
                            ++refused;
                        } else {
                            // Then a byte every 20 s, the connection watched meanwhile.
                            while (open && going && !c.closedWithin(std::chrono::seconds(20)))
                                open = c.send("h");
                            if (going) {
                                std::lock_guard lock(livedMutex);
                                lived.push_back(std::chrono::duration<double>(
                                                    std::chrono::steady_clock::now() - sent)
                                                    .count());
                            }
                        }
                    } catch (const std::exception&) {
                    }
                    // And again, once the server has let it go.
                    for (int t = 0; t < 50 && going; ++t)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
    std::this_thread::sleep_for(std::chrono::seconds(6));  // the bodies are in
    const std::string item =
        R"({"_parameters":[{"type":"utComandas.TListaComanda","id":1,"fields":{}}]})";
    const struct {
        const char* name;
        std::string request;
    } kPosts[] = {
        {"comanda item, 72 bytes",
         "POST /datasnap/rest/TServerMethods1/%22PostJSONComandasItens%22 HTTP/1.1\r\nHost: "
         "b\r\nContent-Length: " +
             std::to_string(item.size()) + "\r\n\r\n" + item},
        {"post of 1 KiB", request(pessoasDe(1024))},
        {"post of 100 KiB", request(pessoasDe(100 * 1024))},
        {"page read",
         "GET /datasnap/rest/TServerMethods1/GetJSONProdutos/1/0 HTTP/1.1\r\nHost: b\r\n\r\n"},
    };
    int answered[4] = {}, asked[4] = {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < until) {
        for (int k = 0; k < 4; ++k) {
            ++asked[k];
            try {
                testsupport::RawClient c(port, "127.0.0.30");
                c.send(kPosts[k].request);
                auto a = c.read(std::chrono::seconds(10));
                if (a && a->status == 200) ++answered[k];
            } catch (const std::exception&) {
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    going = false;
    for (auto& t : holders) t.join();
    std::sort(lived.begin(), lived.end());
    std::printf(
        "\nfour addresses hold 128 bodies of 8 MiB, 40 s: %d refused before their bytes "
        "were in; %zu held, cut a median %.1f s after their bytes came, the longest "
        "%.1f s\n",
        refused.load(), lived.size(), lived.empty() ? 0.0 : lived[lived.size() / 2],
        lived.empty() ? 0.0 : lived.back());
    for (int k = 0; k < 4; ++k)
        std::printf("  %-30s answered %3d of %3d\n", kPosts[k].name, answered[k], asked[k]);
}

}  // namespace

int main() {
    // 1. The largest realistic posts.
    const std::string dav = davDeMilItens();
    const std::string quinhentas = pessoas(500);
    std::printf("%-34s %10s %10s %7s\n", "largest realistic post", "MiB", "counted", "ratio");
    const size_t contadoDav = contado(dav, &JSONToListaDav);
    const size_t contadoPessoas = contado(quinhentas, &JSONToListaPessoa);
    std::printf("%-34s %10.2f %10.2f %6.1fx\n", "DAV of 1,000 items", dav.size() / kMiB,
                contadoDav / kMiB, static_cast<double>(contadoDav) / dav.size());
    std::printf("%-34s %10.2f %10.2f %6.1fx\n", "500 persons", quinhentas.size() / kMiB,
                contadoPessoas / kMiB, static_cast<double>(contadoPessoas) / quinhentas.size());

    testsupport::TempDir programDir;
    platform::system::setProgramFolder(programDir.path());
    // A large static file: the largest read answer there is without a database.
    std::ofstream(programDir.path() + "/grande.js") << std::string(16 << 20, 'j');
    // No database: the posts fail when they reach it, after the framework has done its part.
    CriaServerContainer();
    TWebRequestHandler modulos;
    modulos.SetWebModuleClass(WebModuleClass);
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulos.HandleRequest(r); });
    listener.setAdmission(TWebRequestHandler::MaxConnections, TWebRequestHandler::Recusa());
    ConfiguraServidor(listener, platform::ini::IniFile::fromText(""));
    if (!listener.start(0)) return 1;
    const int port = listener.port();
    const size_t budget = size_t{kMemoriaCorposMB} << 20;
    const size_t largest = size_t{kCorpoMaximoMB} << 20;
    const std::string big = pessoasDe(largest);
    const std::string hostile = numeros(largest);
    const std::string twoMiB = pessoasDe(2 << 20);
    {
        // Warm: the web module, the sessions, the pages of the heap.
        Tally warm;
        posts(port, {"127.0.0.1"}, twoMiB, 2, warm);
    }
    const long idle = startPeak();
    std::printf("\nidle %.1f MiB; budget %.0f MiB; largest body %.2f MiB (%.1fx counted)\n",
                idle / 1024.0, budget / kMiB, big.size() / kMiB,
                static_cast<double>(contado(big, &JSONToListaPessoa)) / big.size());

    // 2. One post of the largest body.
    std::printf("%-44s %10s %9s  answers (good/busy/other)\n", "", "peak+MiB", "goal");
    std::printf(
        "(answers good/busy/other; an other of none: closed before its answer was read, a body "
        "refused for want of room)\n");
    const double goal = 2 * budget / kMiB;
    const auto report = [&](const char* name, long before, const Tally& t) {
        const double grown = (bench::statusKiB("VmHWM:") - before) / 1024.0;
        std::printf("%-44s %10.1f %9.0f  %d/%d/%d %s%s\n", name, grown, goal, t.good.load(),
                    t.busy.load(), t.other.load(), grown < goal ? "" : "  OVER",
                    t.firstOther.empty() ? "" : ("  first other: " + t.firstOther).c_str());
    };
    {
        Tally t;
        const long before = startPeak();
        posts(port, {"127.0.0.2"}, big, 1, t);
        report("one post of the largest body", before, t);
    }
    // 3. Four at once, then the mix.
    {
        Tally t;
        const long before = startPeak();
        posts(port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, big, 1, t);
        report("four posts of the largest body at once", before, t);
    }
    {
        Tally t;
        const long before = startPeak();
        posts(port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, hostile, 1, t);
        report("four of the largest bare-number arrays", before, t);
    }
    {
        Tally t;
        const long before = startPeak();
        // Four bodies that stall 100 bytes short of their end.
        std::vector<std::unique_ptr<testsupport::RawClient>> stalled;
        for (const char* from : {"127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"}) {
            stalled.push_back(std::make_unique<testsupport::RawClient>(port, from));
            const std::string r = request(big);
            stalled.back()->send(std::string_view(r).substr(0, r.size() - 100));
        }
        std::thread large([&] {
            posts(port, {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, big, 3, t);
        });
        std::thread numbers([&] {
            posts(port, {"127.0.0.20", "127.0.0.21", "127.0.0.22", "127.0.0.23"}, hostile, 3, t);
        });
        std::vector<std::string> eight;
        for (int i = 10; i < 18; ++i) eight.push_back("127.0.0." + std::to_string(i));
        posts(port, eight, twoMiB, 25, t);
        large.join();
        numbers.join();
        report("mix: 12+12 largest, 4 stalled, 200 of 2 MiB", before, t);
    }
    // 4. Clients that never read.
    neverRead(port, goal);
    // 5. Large bodies held from four addresses.
    fourAddressHold(port);
    listener.stop();
    LiberaServerContainer();
    return 0;
}
