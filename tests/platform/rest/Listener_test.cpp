#include "platform/rest/Listener.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>

#include "platform/rest/Json.h"
#include "tests/support/Processos.h"
#include "tests/support/RawHttp.h"

using namespace std::chrono_literals;
using platform::rest::HttpRequest;
using platform::rest::HttpResponse;
using platform::rest::Listener;
using testsupport::RawAnswer;
using testsupport::RawClient;

namespace {

using Clock = std::chrono::steady_clock;

// What the test handler shares with the test; held by the handler itself, so that a worker
// still inside it after stop() finds it alive.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> inside{0};

    void release() {
        {
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    void waitInside(int n) {
        const auto until = Clock::now() + 10s;
        while (inside < n && Clock::now() < until) std::this_thread::sleep_for(2ms);
    }
};

// "/hold" waits for the gate, "/parse" parses the body as JSON, "/sleep" sleeps 400 ms, "/big"
// answers as many bytes as its query says, "/count" the size of the body, anything else echoes
// the request.
Listener::Handler testHandler(std::shared_ptr<Gate> gate) {
    return [gate](const HttpRequest& r) {
        HttpResponse out;
        out.contentType = "text/plain";
        if (r.path == "/hold") {
            ++gate->inside;
            std::unique_lock lock(gate->m);
            gate->cv.wait(lock, [&] { return gate->open; });
            out.body = "held";
        } else if (r.path == "/parse") {
            // As the REST dispatcher does with a body.
            platform::rest::JsonDocument doc;
            auto parsed = platform::rest::parseJsonInPlace(r.body, doc, 64);
            if (parsed.status == platform::rest::JsonStatus::NoMemory)
                throw platform::rest::MemoryRefused();
            out.body = "parsed " + std::to_string(doc.IsArray() ? doc.Size() : 0);
        } else if (r.path == "/big") {
            out.body.assign(std::stoul(r.queryParam("bytes")), 'b');
        } else if (r.path == "/count") {
            out.body = std::to_string(r.body.size());
        } else if (r.path == "/sleep") {
            ++gate->inside;
            std::this_thread::sleep_for(400ms);
            out.body = "slept";
        } else {
            out.body = r.method + " " + r.path + " " + r.body;
        }
        return out;
    };
}

struct Server {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    Listener listener;

    explicit Server(int threads = 8) : listener(testHandler(gate), threads) {}
    ~Server() {
        gate->release();
        listener.stop();
    }
    void start() { ASSERT_TRUE(listener.start(0)); }
    int port() const { return listener.port(); }
};

std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

// Opens count keep-alive connections and has each served one GET of path; false as soon as
// one is not answered.
bool openServed(int port, int count, const std::string& path,
                std::vector<std::unique_ptr<RawClient>>& clients) {
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<RawClient>(port));
        clients.back()->send(get(path));
        if (!clients.back()->read()) return false;
    }
    return true;
}

double millisSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

TEST(ListenerFraming, AmbiguousOrMalformedRequestsAreRefusedAndClosed) {
    const std::string body31(31, 'x');
    std::string bigChunks;
    for (int i = 0; i < 4; ++i) bigChunks += "4B000\r\n" + std::string(0x4B000, 'c') + "\r\n";
    static const std::string kNul("X: a\0b\r\n", 8);
    static const std::string kNulBody("{\"_parameters\":[\"ADMIN\"]}\0junk", 29);
    const struct {
        const char* name;
        std::string request;
        int status;
    } kCases[] = {
        {"hexadecimal length", "POST /x HTTP/1.1\r\nContent-Length: 0x1f\r\n\r\n" + body31, 400},
        {"signed length", "POST /x HTTP/1.1\r\nContent-Length: +31\r\n\r\n" + body31, 400},
        {"negative length", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"length list", "POST /x HTTP/1.1\r\nContent-Length: 31, 31\r\n\r\n" + body31, 400},
        {"length beyond 64 bits",
         "POST /x HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"two lengths",
         "POST /x HTTP/1.1\r\nContent-Length: 31\r\nContent-Length: 31\r\n\r\n" + body31, 400},
        {"length and chunked",
         "POST /x HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"chunked and length",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n",
         400},
        {"two encodings",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0\r\n\r\n",
         400},
        {"unknown coding", "POST /x HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
         501},
        {"chunked in HTTP/1.0", "POST /x HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"blank before colon", "GET / HTTP/1.1\r\nHost : t\r\n\r\n", 400},
        {"folded header", "GET / HTTP/1.1\r\nX-A: a\r\n b\r\n\r\n", 400},
        {"NUL in a header", "GET / HTTP/1.1\r\n" + kNul + "\r\n", 400},
        {"bare CR", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n", 400},
        {"relative target", "GET x HTTP/1.1\r\n\r\n", 400},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 505},
        {"chunk size not hexadecimal",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"chunk size 0x",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n", 400},
        {"chunk longer than its size",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloX\r\n0\r\n\r\n", 400},
        {"announced body too large", "POST /x HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", 413},
        {"chunked body too large",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + bigChunks + "0\r\n\r\n", 413},
        {"head too large", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'h') + "\r\n\r\n", 431},
        {"NUL in a body", "POST /x HTTP/1.1\r\nContent-Length: 29\r\n\r\n" + kNulBody, 400},
        {"NUL in a chunk",
         "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1D\r\n" + kNulBody +
             "\r\n0\r\n\r\n",
         400},
    };
    Server server;
    platform::rest::HttpLimits limits;
    limits.maxBody = 1024 * 1024;
    server.listener.setLimits(limits);
    server.start();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.port());
        client.send(c.request);
        auto answer = client.read(5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(answer->header("Connection"), "close");
        EXPECT_TRUE(client.closedWithin(5s));
    }
    // The listener serves on after all of them.
    RawClient client(server.port());
    client.send(get("/ok"));
    auto answer = client.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /ok ");
}

TEST(ListenerFraming, BodiesArriveWhole) {
    const struct {
        const char* name;
        std::string request;
        std::string body;
    } kCases[] = {
        {"every other byte", "POST /b HTTP/1.1\r\nContent-Length: 6\r\n\r\n\x01\x7f\xff\r\n\t",
         "\x01\x7f\xff\r\n\t"},
        {"chunked, extensions and trailers",
         "POST /b HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
         "5;name=value\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\nX-Trailer: 1\r\n\r\n",
         "hello world"},
        {"bare line ends", "POST /b HTTP/1.1\nContent-Length: 3\n\nabc", "abc"},
        {"line ends before the request", "\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 1\r\n\r\nz",
         "z"},
        {"empty chunked", "POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", ""},
    };
    Server server;
    server.start();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Whole, then a byte at a time.
        for (bool byByte : {false, true}) {
            RawClient client(server.port());
            if (byByte) {
                for (char ch : c.request) client.send(std::string(1, ch));
            } else {
                client.send(c.request);
            }
            auto answer = client.read();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, 200);
            EXPECT_EQ(answer->body, "POST /b " + c.body);
        }
    }
}

TEST(ListenerProtocol, PipeliningHeadKeepAliveAndContinue) {
    Server server;
    server.start();
    {
        // Two requests in one write are answered in order on the same connection.
        RawClient client(server.port());
        client.send(get("/one") + "POST /two HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi" +
                    get("/three"));
        for (const char* expected : {"GET /one ", "POST /two hi", "GET /three "}) {
            auto answer = client.read();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->body, expected);
            EXPECT_EQ(answer->header("Connection"), "");
        }
    }
    {
        RawClient client(server.port());
        client.send("HEAD /h HTTP/1.1\r\n\r\n");
        client.expectHeadOnly(true);
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->header("Content-Length"), "8");  // "HEAD /h ", not sent
        client.expectHeadOnly(false);
        client.send(get("/after"));
        answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "GET /after ");
    }
    {
        // HTTP/1.0 closes unless asked to keep the connection.
        RawClient closing(server.port());
        closing.send("GET /a HTTP/1.0\r\n\r\n");
        auto answer = closing.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->header("Connection"), "close");
        EXPECT_TRUE(closing.closedWithin(5s));

        RawClient keeping(server.port());
        keeping.send("GET /a HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        answer = keeping.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->header("Connection"), "keep-alive");
        keeping.send("GET /b HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        answer = keeping.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "GET /b ");

        RawClient asked(server.port());
        asked.send(get("/c", "Connection: close\r\n"));
        answer = asked.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->header("Connection"), "close");
        EXPECT_TRUE(asked.closedWithin(5s));
    }
    {
        RawClient client(server.port());
        client.send("POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
        auto interim = client.read();
        ASSERT_TRUE(interim);
        EXPECT_EQ(interim->status, 100);
        client.send("body");
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "POST /c body");
    }
    {
        // An HTTP/1.0 client knows no interim answer: the first answer it reads is the final one.
        RawClient client(server.port());
        client.send("POST /c HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
        client.send("body");
        auto answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "POST /c body");
    }
}

TEST(ListenerFraming, HeadsGetTheSameAnswerWholeOrByteByByte) {
    // Heads near the limit: the blank line may end up to three bytes past it.
    constexpr size_t kLimit = 256;
    const auto head = [](const std::string& lines, size_t size,
                         const std::string& end = "\r\n\r\n") {
        const std::string start = lines + "X: ";
        return start + std::string(size - start.size() - end.size(), 'a') + end;
    };
    const std::string bad = "GET / HTTP/1.1\r\nBad Line\r\n";
    const std::string good = "GET /g HTTP/1.1\r\n";
    const struct {
        const char* name;
        std::string request;
        int status;
    } kCases[] = {
        {"malformed, ends at the limit", head(bad, kLimit), 400},
        {"malformed, ends 1 past", head(bad, kLimit + 1), 400},
        {"malformed, ends 2 past", head(bad, kLimit + 2), 400},
        {"malformed, ends 3 past", head(bad, kLimit + 3), 400},
        {"malformed, ends 4 past", head(bad, kLimit + 4), 431},
        {"malformed, bare line ends, 2 past", head(bad, kLimit + 2, "\n\n"), 400},
        {"well formed, ends 3 past", head(good, kLimit + 3), 200},
        {"well formed, bare line ends, 2 past", head(good, kLimit + 2, "\n\n"), 200},
        {"well formed, ends 4 past", head(good, kLimit + 4), 431},
        {"no blank line", good + "X: " + std::string(kLimit + 10, 'a'), 431},
        {"NUL in the request line", std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), 400},
        {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", 505},
    };
    Server server;
    platform::rest::HttpLimits limits;
    limits.maxHeaderBytes = kLimit;
    server.listener.setLimits(limits);
    server.start();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (bool byByte : {false, true}) {
            SCOPED_TRACE(byByte ? "byte by byte" : "whole");
            RawClient client(server.port());
            if (byByte) {
                for (char ch : c.request) client.send(std::string(1, ch));
            } else {
                client.send(c.request);
            }
            auto answer = client.read(5s);
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->status, c.status);
        }
    }
}

TEST(ListenerConnections, SlowAndIdleClientsHoldNoWorker) {
    // Two workers only: any connection that held one while idle or slow would lock out the
    // client at the end.
    Server server(2);
    server.listener.setHeaderTimeout(600ms);
    server.start();

    std::vector<std::unique_ptr<RawClient>> idle;
    ASSERT_TRUE(openServed(server.port(), 64, "/idle", idle));
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 70; ++i) slow.push_back(std::make_unique<RawClient>(server.port()));
    // One header byte each, every 100 ms: the head's deadline counts from its first byte.
    const std::string head = get("/slow");
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        for (size_t i = 0; i < head.size() - 2 && dripping; ++i) {
            for (auto& c : slow) c->send(std::string(1, head[i]));
            std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(150ms);

    const auto t0 = Clock::now();
    RawClient fresh(server.port());
    fresh.send(get("/fresh"));
    auto answer = fresh.read(3s);
    ASSERT_TRUE(answer) << "a new client waited behind idle or slow connections";
    EXPECT_EQ(answer->body, "GET /fresh ");
    // Long before the slow heads end (about 1.5 s), with room for a loaded machine.
    EXPECT_LT(millisSince(t0), 2500.0);

    // The slow ones get 408 at their deadline and are closed, long before their heads end.
    for (auto& c : slow) {
        auto timeout = c->read(3s);
        ASSERT_TRUE(timeout);
        EXPECT_EQ(timeout->status, 408);
        EXPECT_TRUE(c->closedWithin(3s));
    }
    dripping = false;
    drip.join();
    // The idle ones are still served.
    idle.front()->send(get("/again"));
    answer = idle.front()->read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /again ");
}

TEST(ListenerConnections, DeadlinesForSilentBodiesAndIdleConnections) {
    Server server;
    server.listener.setIoTimeout(300ms);
    server.listener.setIdleTimeout(300ms);
    server.listener.setHeaderTimeout(300ms);
    server.start();

    RawClient stalledBody(server.port());
    stalledBody.send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nhalf!");
    auto answer = stalledBody.read(3s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408);
    EXPECT_TRUE(stalledBody.closedWithin(3s));

    RawClient silent(server.port());  // connects and never speaks
    EXPECT_TRUE(silent.closedWithin(3s));

    RawClient idle(server.port());
    idle.send(get("/once"));
    ASSERT_TRUE(idle.read());
    EXPECT_TRUE(idle.closedWithin(3s));
}

TEST(ListenerConnections, BacklogIsThePlatformMaximum) {
    if (std::system("command -v ss > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ss";
    Server server;
    server.start();
    // The kernel caps the backlog at net.core.somaxconn; a listener asking for SOMAXCONN gets
    // that cap.
    int cap = SOMAXCONN;
    std::ifstream("/proc/sys/net/core/somaxconn") >> cap;
    const int expected = std::min(cap, SOMAXCONN);
    const std::string cmd =
        "ss -ltnH 'sport = :" + std::to_string(server.port()) + "' | awk '{print $3}' | head -1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    int backlog = 0;
    ASSERT_EQ(std::fscanf(p, "%d", &backlog), 1);
    pclose(p);
    EXPECT_EQ(backlog, expected);
}

TEST(ListenerAdmission, RequestsBeyondTheLimitGetTheRefusalAtOnce) {
    Server server;
    HttpResponse refusal;
    refusal.status = 500;
    refusal.contentType = "text/html";
    refusal.body = "busy.  later";
    server.listener.setAdmission(2, refusal);
    server.start();

    RawClient a(server.port()), b(server.port()), c(server.port());
    a.send(get("/hold"));
    b.send(get("/hold"));
    server.gate->waitInside(2);
    c.send(get("/third"));
    auto refused = c.read(2s);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_EQ(refused->header("Content-Type"), "text/html");
    EXPECT_EQ(refused->body, "busy.  later");
    EXPECT_EQ(refused->header("Connection"), "");  // the connection stays open

    server.gate->release();
    for (RawClient* held : {&a, &b}) {
        auto answer = held->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "held");
    }
    c.send(get("/third"));
    auto served = c.read();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, "GET /third ");
}

TEST(ListenerAdmission, ARefusedConnectionsNextRequestIsReadAfterItsPause) {
    Server server;
    HttpResponse refusal;
    refusal.status = 503;
    refusal.body = "busy";
    server.listener.setAdmission(1, refusal);
    server.start();

    RawClient holder(server.port()), c(server.port());
    holder.send(get("/hold"));
    server.gate->waitInside(1);
    // Two requests in one packet: the second is already received when the first is refused,
    // and no more bytes will come to announce it.
    c.send(get("/second") + get("/third"));
    for (int i = 0; i < 2; ++i) {
        auto refused = c.read(2s);
        ASSERT_TRUE(refused) << "request " << i;
        EXPECT_EQ(refused->status, 503);
    }
    server.gate->release();
    ASSERT_TRUE(holder.read());
    c.send(get("/fourth"));
    auto served = c.read();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->body, "GET /fourth ");
}

TEST(ListenerAdmission, TheLimitIsExactUnderManyClientsAtOnce) {
    // Counts the handlers running at once; each stays a moment so that they overlap.
    std::atomic<int> running{0}, most{0};
    Listener listener(
        [&](const HttpRequest&) {
            const int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(300us);
            --running;
            HttpResponse out;
            out.body = "ok";
            return out;
        },
        16);
    HttpResponse refusal;
    refusal.status = 503;
    refusal.body = "busy";
    listener.setAdmission(3, refusal);
    ASSERT_TRUE(listener.start(0));

    constexpr int kClients = 24, kRequests = 40;
    std::atomic<int> good{0}, refused{0}, other{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            RawClient client(listener.port());
            for (int r = 0; r < kRequests; ++r) {
                client.send(get("/x"));
                auto answer = client.read();
                if (answer && answer->status == 200 && answer->body == "ok")
                    ++good;
                else if (answer && answer->status == 503 && answer->body == "busy")
                    ++refused;
                else
                    ++other;
            }
        });
    for (auto& t : clients) t.join();
    listener.stop();
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(good + refused, kClients * kRequests);
    EXPECT_GT(good.load(), 0);
}

TEST(ListenerConnections, RequestsBeyondTheHandlersWaitWhileOthersAreStillServed) {
    // Two handlers, no admission limit: a third request waits for a handler to end, and while
    // both are busy the listener still answers malformed requests and keeps deadlines.
    Server server(2);
    server.listener.setHeaderTimeout(300ms);
    server.start();
    RawClient a(server.port()), b(server.port());
    a.send(get("/hold"));
    b.send(get("/hold"));
    server.gate->waitInside(2);

    RawClient waiting(server.port());
    waiting.send(get("/third"));
    RawClient malformed(server.port());
    malformed.send("GET / HTTP/1.1\r\nContent-Length: x\r\n\r\n");
    auto bad = malformed.read(2s);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    RawClient slow(server.port());
    slow.send("GET /sl");
    auto timeout = slow.read(3s);
    ASSERT_TRUE(timeout);
    EXPECT_EQ(timeout->status, 408);
    EXPECT_FALSE(waiting.read(100ms)) << "ran with both handlers busy";

    server.gate->release();
    for (RawClient* held : {&a, &b}) {
        auto answer = held->read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "held");
    }
    auto answer = waiting.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /third ");
}

TEST(ListenerStop, IdleConnectionsDoNotDelayStop) {
    Server server;
    server.start();
    std::vector<std::unique_ptr<RawClient>> tablets;
    ASSERT_TRUE(openServed(server.port(), 10, "/login", tablets));
    // One of them in the middle of its next request's head.
    tablets.back()->send("GET /next HTTP/1.1\r\nHo");

    const auto t0 = Clock::now();
    server.listener.stop();
    // The drain time is 3 s: nothing waited for it (room left for a loaded machine).
    EXPECT_LT(millisSince(t0), 2500.0);
    EXPECT_FALSE(server.listener.running());
    for (auto& t : tablets) EXPECT_TRUE(t->closedWithin(1s));
}

TEST(ListenerStop, RequestInProgressIsAnsweredBeforeStopReturns) {
    Server server;
    server.start();
    RawClient idle(server.port());
    idle.send(get("/x"));
    ASSERT_TRUE(idle.read());
    RawClient busy(server.port());
    busy.send(get("/sleep"));
    server.gate->waitInside(1);

    server.listener.stop();
    // The answer is already there: no waiting for it after stop() returned.
    auto answer = busy.read(50ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "slept");
    EXPECT_EQ(answer->header("Connection"), "close");
    EXPECT_TRUE(busy.closedWithin(1s));
    EXPECT_TRUE(idle.closedWithin(1s));

    // And the listener starts again.
    server.start();
    RawClient again(server.port());
    again.send(get("/back"));
    answer = again.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /back ");
}

TEST(ListenerStop, DrainIsBounded) {
    Server server;
    server.listener.setDrainTimeout(200ms);
    server.start();
    RawClient stuck(server.port());
    stuck.send(get("/hold"));
    server.gate->waitInside(1);

    const auto t0 = Clock::now();
    server.listener.stop();
    const double took = millisSince(t0);
    EXPECT_GE(took, 150.0);
    EXPECT_LT(took, 5000.0);  // the handler would hold it for ever
    EXPECT_TRUE(stuck.closedWithin(1s));
    // The handler, released late, finishes on its own thread without harm.
    server.gate->release();
    std::this_thread::sleep_for(50ms);
}

TEST(ListenerStop, StopsAndStartsAgainUnderLoad) {
    Server server;
    server.start();
    const int port = server.port();
    std::atomic<bool> loading{true};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i)
        clients.emplace_back([&, i] {
            while (loading) {
                std::unique_ptr<RawClient> connected;
                try {
                    connected = std::make_unique<RawClient>(port);
                } catch (const std::exception&) {  // stopped for a moment
                    std::this_thread::sleep_for(2ms);
                    continue;
                }
                RawClient& client = *connected;
                // Some ask without a break, some leave a request half sent.
                for (int r = 0; loading && r < 50; ++r) {
                    if (i % 4 == 0 && r == 10) {
                        client.send("GET /half HTTP/1.1\r\nHo");
                        break;
                    }
                    if (!client.send(get("/x"))) break;
                    auto answer = client.read(2s);
                    if (!answer) break;
                    if (answer->body == "GET /x ") ++answered;
                }
            }
        });
    for (int round = 0; round < 3; ++round) {
        const int before = answered;
        const auto until = Clock::now() + 5s;
        while (answered < before + 200 && Clock::now() < until) std::this_thread::sleep_for(5ms);
        ASSERT_GE(answered, before + 200) << "round " << round;
        const auto t0 = Clock::now();
        server.listener.stop();
        EXPECT_LT(millisSince(t0), 5000.0);
        // The same port again, so that the clients find it.
        ASSERT_TRUE(server.listener.start(port));
    }
    loading = false;
    for (auto& t : clients) t.join();
}

namespace {

std::string post(size_t length, const std::string& extra = "") {
    return "POST /b HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra +
           "\r\n";
}

// Sends a head that asks to continue and waits for the interim answer: once it has come, the
// listener holds the body's bytes. Answers the status of that first answer.
int startBody(RawClient& client, size_t length) {
    client.send(post(length, "Expect: 100-continue\r\n"));
    auto interim = client.read(5s);
    return interim ? interim->status : 0;
}

}  // namespace

// Sends a body whole and answers the status of its answer (0 for none).
int postWhole(RawClient& client, size_t length) {
    client.send(post(length) + std::string(length, 'p'));
    auto answer = client.read(10s);
    return answer ? answer->status : 0;
}

// Waits until the listener has read what the clients sent: the bodies hold that many bytes.
bool heldReaches(Listener& listener, size_t bytes) {
    const auto until = Clock::now() + 10s;
    while (listener.bodyMemoryHeld() != bytes && Clock::now() < until)
        std::this_thread::sleep_for(2ms);
    return listener.bodyMemoryHeld() == bytes;
}

// The listener may not have read a client's bytes (or seen it go) yet when the test moves on:
// asks again, a few times, until the answer is the one expected.
int postUntil(int port, const char* from, size_t length, int expected) {
    int status = 0;
    for (int attempt = 0; attempt < 100 && status != expected; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(20ms);
        RawClient client(port, from);
        status = postWhole(client, length);
    }
    return status;
}

TEST(ListenerLimits, BodiesShareOneBoundAndEachAddressAQuarterOfIt) {
    constexpr size_t kBound = 1000000;  // 250,000 for each address
    Server server;
    server.listener.setBodyMemory(kBound);
    server.listener.setIoTimeout(500ms);
    server.start();

    {
        // A body announced larger than an address's share is refused before it is read.
        RawClient refused(server.port(), "127.0.0.2");
        EXPECT_EQ(startBody(refused, 250001), 503);
        EXPECT_TRUE(refused.closedWithin(5s));
    }
    // Bodies that stall hold what they sent: 200,000 bytes from each of three addresses.
    std::vector<std::unique_ptr<RawClient>> stalled;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        stalled.push_back(std::make_unique<RawClient>(server.port(), from));
        ASSERT_EQ(startBody(*stalled.back(), 250000), 100);
        stalled.back()->send(std::string(200000, 's'));
    }
    ASSERT_TRUE(heldReaches(server.listener, 600000));
    // The first address cannot take more than its share, whatever is left of the bound.
    {
        RawClient beyond(server.port(), "127.0.0.2");
        EXPECT_EQ(postWhole(beyond, 60000), 503);
    }
    // Another address is served beside them.
    {
        RawClient fits(server.port(), "127.0.0.5");
        EXPECT_EQ(postWhole(fits, 240000), 200);
    }
    {
        // A fourth stalled body; then a body that does not fit what is left of the bound gets
        // 503 once its bytes pass it, and is closed; chunked, the same.
        stalled.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.5"));
        ASSERT_EQ(startBody(*stalled.back(), 250000), 100);
        stalled.back()->send(std::string(200000, 's'));
        ASSERT_TRUE(heldReaches(server.listener, 800000));
        RawClient over(server.port(), "127.0.0.6");
        EXPECT_EQ(postWhole(over, 240000), 503);
        RawClient chunked(server.port(), "127.0.0.7");
        const std::string chunk = "186A0\r\n" + std::string(100000, 'c') + "\r\n";
        chunked.send("POST /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk +
                     chunk);
        auto answer = chunked.read(5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 503);
        EXPECT_EQ(answer->header("Connection"), "close");
        EXPECT_TRUE(chunked.closedWithin(5s));
    }
    // The stalled bodies lose their bytes with their connections at the deadline.
    for (auto& c : stalled) {
        auto timeout = c->read(5s);
        ASSERT_TRUE(timeout);
        EXPECT_EQ(timeout->status, 408);
    }

    // Every road out of a body gives its bytes back: after each, the same address's body of
    // nearly its whole share fits again.
    enum class Road { Complete, Malformed, ClientGone, Deadline };
    static const struct {
        const char* name;
        Road road;
    } kRoads[] = {
        {"complete", Road::Complete},
        {"malformed", Road::Malformed},
        {"client gone", Road::ClientGone},
        {"deadline", Road::Deadline},
    };
    constexpr size_t kLarge = 240000;
    for (const auto& r : kRoads) {
        SCOPED_TRACE(r.name);
        {
            RawClient first(server.port(), "127.0.0.2");
            ASSERT_EQ(startBody(first, kLarge), 100);
            first.send(std::string(kLarge - 1, 'x'));
            switch (r.road) {
                case Road::Complete: {
                    first.send("x");
                    auto answer = first.read();
                    ASSERT_TRUE(answer);
                    EXPECT_EQ(answer->status, 200);
                    break;
                }
                case Road::Malformed: {
                    first.send(std::string(1, '\0'));
                    auto answer = first.read(5s);
                    ASSERT_TRUE(answer);
                    EXPECT_EQ(answer->status, 400);
                    break;
                }
                case Road::ClientGone:
                    break;  // closed here, the listener learns it on its own
                case Road::Deadline: {
                    auto answer = first.read(5s);
                    ASSERT_TRUE(answer);
                    EXPECT_EQ(answer->status, 408);
                    break;
                }
            }
        }
        EXPECT_EQ(postUntil(server.port(), "127.0.0.2", kLarge, 200), 200);
        // A client gone with bytes still unread in its socket may have let that body through
        // before the listener read the rest of them: every byte is given back once it has.
        ASSERT_TRUE(heldReaches(server.listener, 0));
    }
}

TEST(ListenerLimits, TricklingBodiesHoldOnlyWhatTheySentAndGoAtTheLeastRate) {
    Server server;
    server.listener.setBodyMemory(4 * 1024 * 1024);
    // At least 1,000 bytes a second after 300 ms; the I/O time alone would give them 30 s.
    server.listener.setMinBodyRate(1000, 300ms);
    server.start();

    // Four bodies announce a client's whole share and send a byte now and then.
    std::vector<std::unique_ptr<RawClient>> trickling;
    for (int i = 0; i < 4; ++i) {
        trickling.push_back(std::make_unique<RawClient>(server.port()));
        ASSERT_EQ(startBody(*trickling.back(), 1024 * 1024), 100);
    }
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            for (auto& c : trickling) c->send("t");
            std::this_thread::sleep_for(50ms);
        }
    });
    // Logins, from the same address and from another, are answered meanwhile.
    const std::string login = R"({"_parameters":["ADMIN","123"]})";
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        RawClient client(server.port(), i % 2 ? "127.0.0.2" : "127.0.0.1");
        client.send(post(login.size()) + login);
        auto answer = client.read(5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "POST /b " + login);
    }
    // Too slow for the least rate: closed long before the I/O time.
    for (auto& c : trickling) {
        auto timeout = c->read(10s);
        ASSERT_TRUE(timeout);
        EXPECT_EQ(timeout->status, 408);
        EXPECT_TRUE(c->closedWithin(5s));
    }
    dripping = false;
    drip.join();
}

TEST(ListenerLimits, ABodyAndWhatItIsParsedIntoCountUntilItsHandlerEnds) {
    Server server;
    server.listener.setBodyMemory(4000000);  // 1,000,000 for each address
    server.start();
    // 15,000 small numbers: 30 KB of text, 240 KB as a document and about as much again on
    // the parser's stack.
    std::string numbers = "[0";
    for (int i = 1; i < 15000; ++i) numbers += ",0";
    numbers += "]";
    const auto parse = [&](RawClient& client) {
        client.send("POST /parse HTTP/1.1\r\nContent-Length: " + std::to_string(numbers.size()) +
                    "\r\n\r\n" + numbers);
        return client.read(5s);
    };

    // A body of 800,000 bytes whose handler runs still holds them.
    RawClient holder(server.port(), "127.0.0.2");
    holder.send("POST /hold HTTP/1.1\r\nContent-Length: 800000\r\n\r\n" + std::string(800000, 'h'));
    server.gate->waitInside(1);
    // Its address's next body fits beside it; what that body is parsed into does not: the
    // request is refused as busy, and its connection stays open.
    RawClient sameAddress(server.port(), "127.0.0.2");
    auto refused = parse(sameAddress);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->header("Connection"), "");
    // From another address it is parsed and answered.
    RawClient other(server.port(), "127.0.0.3");
    auto answer = parse(other);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "parsed 15000");

    // Once the handler has ended, its bytes are back.
    server.gate->release();
    ASSERT_TRUE(holder.read());
    answer = parse(sameAddress);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "parsed 15000");
}

TEST(ListenerLimits, OneAddressCannotTakeEveryConnection) {
    Server server;
    server.listener.setMaxConnectionsPerAddress(4);
    server.start();
    std::vector<std::unique_ptr<RawClient>> held;
    ASSERT_TRUE(openServed(server.port(), 4, "/held", held));
    {
        RawClient beyond(server.port());
        auto refused = beyond.read(5s);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
        EXPECT_TRUE(beyond.closedWithin(5s));
    }
    // Other clients are served meanwhile, and so are the connections held.
    RawClient other(server.port(), "127.0.0.2");
    other.send(get("/other"));
    auto answer = other.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /other ");
    held.front()->send(get("/again"));
    answer = held.front()->read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /again ");

    // A connection that ends makes room for the next one from that address (once the listener
    // has seen it end).
    held.pop_back();
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        RawClient next(server.port());
        next.send(get("/next"));
        auto a = next.read(5s);
        ASSERT_TRUE(a);
        served = a->status == 200;
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

TEST(ListenerLimits, LongestIdleConnectionsMakeRoomForANewClient) {
    Server server;
    server.listener.setMaxConnections(12);
    server.start();
    // Ten idle keep-alive connections, oldest first, one in the middle of its head and one
    // whose request is in progress.
    std::vector<std::unique_ptr<RawClient>> idle;
    ASSERT_TRUE(openServed(server.port(), 10, "/idle", idle));
    RawClient reading(server.port());
    reading.send("GET /later HTTP/1.1\r\nHo");
    RawClient busy(server.port());
    busy.send(get("/hold"));
    server.gate->waitInside(1);

    // The listener is full: a new client is served all the same.
    RawClient fresh(server.port());
    fresh.send(get("/fresh"));
    auto answer = fresh.read(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /fresh ");

    // The oldest idle connections made the room; the newest idle ones and those in the middle
    // of a request are kept.
    EXPECT_TRUE(idle.front()->closedWithin(5s));
    idle.back()->send(get("/still"));
    answer = idle.back()->read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /still ");
    reading.send("st: t\r\n\r\n");
    answer = reading.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /later ");
    server.gate->release();
    answer = busy.read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "held");
}

// ---- Hostile clients -------------------------------------------------------------------------

namespace {

// Memory that runs out inside a parse, at each block the parse asks for in turn: that request
// gets the busy answer and its connection goes on serving.
void parseRunsOutOfMemory() {
    Server server;
    server.start();
    std::string nested = "[";
    for (int i = 0; i < 20000; ++i) nested += "[1,[2,[3]]],";
    nested += "0]";
    const std::string request =
        "POST /parse HTTP/1.1\r\nContent-Length: " + std::to_string(nested.size()) + "\r\n\r\n" +
        nested;
    RawClient client(server.port());
    int refused = 0;
    for (long after = 0;; ++after) {
        SCOPED_TRACE(after);
        ASSERT_LT(after, 2000);
        platform::rest::failJsonAllocationAfter(after);
        ASSERT_TRUE(client.send(request));
        auto answer = client.read();
        platform::rest::failJsonAllocationAfter(-1);
        ASSERT_TRUE(answer);
        if (answer->status == 200) {
            EXPECT_EQ(answer->body, "parsed 20001");
            break;
        }
        ++refused;
        EXPECT_EQ(answer->status, 503);
        EXPECT_EQ(answer->header("Connection"), "");
        client.send(get("/next"));
        answer = client.read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "GET /next ");
    }
    EXPECT_GT(refused, 3);
}

// An answer counts against the bound and its address's share until its client has taken the
// last byte: a large answer that does not fit is refused as busy, and an address that holds its
// share with answers it does not read gets no more work done; other addresses are served.
void unreadAnswersAreCounted() {
    constexpr size_t kShare = 24u << 20;
    Server server;
    server.listener.setBodyMemory(4 * kShare);
    server.start();
    // Two answers that fill the address's share exactly, head and all; their client does not
    // read them, and the sockets' buffers take only a few MiB.
    const auto headOf = [](size_t body) {
        HttpResponse r;
        r.contentType = "text/plain";
        r.body.resize(body);
        return platform::rest::responseHead(r, true, false).size();
    };
    const size_t first = kShare / 2 - headOf(kShare / 2);
    size_t second = kShare - first - headOf(first);
    second -= headOf(second);
    ASSERT_EQ(first + headOf(first) + second + headOf(second), kShare);
    std::vector<std::unique_ptr<RawClient>> deaf;
    size_t expected = 0;
    for (size_t bytes : {first, second}) {
        deaf.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
        deaf.back()->send(get("/big?bytes=" + std::to_string(bytes)));
        expected += bytes + headOf(bytes);
        ASSERT_TRUE(heldReaches(server.listener, expected));
    }
    const auto ask = [&](const char* from, const std::string& path) {
        RawClient client(server.port(), from);
        client.send(get(path));
        return client.read(30s);
    };
    auto answer = ask("127.0.0.2", "/small");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);
    answer = ask("127.0.0.3", "/other");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /other ");
    answer = ask("127.0.0.3", "/big?bytes=" + std::to_string(kShare));  // beyond a share
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 503);

    // Taken whole, the answers give their bytes back; the address is served again.
    for (size_t i = 0; i < deaf.size(); ++i) {
        answer = deaf[i]->read(30s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body.size(), i == 0 ? first : second);
    }
    ASSERT_TRUE(heldReaches(server.listener, 0));
    answer = ask("127.0.0.2", "/big?bytes=" + std::to_string(first));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body.size(), first);
}

// Bodies sent nearly whole at once, then a byte now and then, hold every place large bodies
// may take: they are cut by the least rate over the last seconds, not kept for what they sent
// before; meanwhile a small post from another address is answered.
void tricklingLargeBodies() {
    Server server;
    server.listener.setBodyMemory(8u << 20);  // 2 MiB an address, 6 MiB for large bodies
    server.listener.setMinBodyRate(64 * 1024, 3s);
    server.start();
    constexpr size_t kBody = 2u << 20;
    std::vector<std::unique_ptr<RawClient>> holders;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        holders.push_back(std::make_unique<RawClient>(server.port(), from));
        holders.back()->send(post(kBody) + std::string(kBody - 16, 'h'));
    }
    ASSERT_TRUE(heldReaches(server.listener, 3 * (kBody - 16)));
    std::atomic<bool> dripping{true};
    std::thread drip([&] {
        while (dripping) {
            for (auto& c : holders) c->send("t");
            std::this_thread::sleep_for(200ms);
        }
    });
    {
        // A large body finds no room; a tablet's post of 100 KiB does.
        RawClient large(server.port(), "127.0.0.5");
        EXPECT_EQ(postWhole(large, 1536 * 1024), 503);
        RawClient small(server.port(), "127.0.0.6");
        small.send("POST /count HTTP/1.1\r\nContent-Length: 102400\r\n\r\n" +
                   std::string(102400, 's'));
        auto answer = small.read(5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "102400");
        // And so does a page of 200 KB it reads.
        small.send(get("/big?bytes=200000"));
        answer = small.read(5s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body.size(), 200000u);
    }
    // What they sent first would have earned them 32 s more at the least rate.
    for (auto& c : holders) {
        auto timeout = c->read(8s);
        ASSERT_TRUE(timeout);
        EXPECT_EQ(timeout->status, 408);
    }
    dripping = false;
    drip.join();
    EXPECT_TRUE(heldReaches(server.listener, 0));
}

// Connections that announce a body and send none of it make room at the limit like silent
// heads; from three quarters of the limit on, a body has the head's short time for its first
// bytes.
void bodiesThatNeverComeMakeRoom() {
    Server server;
    server.listener.setMaxConnections(16);
    server.start();
    std::vector<std::unique_ptr<RawClient>> waiting;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
        for (int i = 0; i < 4; ++i) {
            waiting.push_back(std::make_unique<RawClient>(server.port(), from));
            waiting.back()->send(post(100));
            std::this_thread::sleep_for(5ms);
        }
    std::this_thread::sleep_for(300ms);  // every head read
    RawClient fresh(server.port(), "127.0.0.6");
    fresh.send(get("/fresh"));
    auto answer = fresh.read(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /fresh ");
    // The longest silent made the room; they had ten seconds for their bodies otherwise.
    EXPECT_TRUE(waiting.front()->closedWithin(1s));
    // The last came at more than three quarters of the limit: its body had two seconds.
    answer = waiting.back()->read(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 408);
}

}  // namespace

TEST(ListenerHostileClients, EachBoundHoldsAndTheOthersAreServed) {
    static const struct {
        const char* name;
        void (*run)();
    } kCases[] = {
        {"memory runs out inside a parse", parseRunsOutOfMemory},
        {"answers not read are counted", unreadAnswersAreCounted},
        {"large bodies trickle", tricklingLargeBodies},
        {"bodies never come", bodiesThatNeverComeMakeRoom},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// ---- A listener under the limits of a process of its own -----------------------------------

namespace {

// Limits that would hurt the test program itself (open files, address space) are set in a
// child: this program run again with LISTENER_CHILD, which serves a listener (echo handler,
// one address may hold every connection) until it is killed, and writes its port to
// descriptor 3.
//   nofile=<n>  the open-file limit, before the listener starts;
//   as=<MiB>    the address space: what the process holds once listening, and MiB more.
void serveAsChild(const std::string& mode) {
    Listener listener(
        [](const HttpRequest& r) {
            HttpResponse out;
            out.contentType = "text/plain";
            if (r.path == "/parse") {
                // As the REST dispatcher reads a body.
                platform::rest::JsonDocument doc;
                const auto parsed = platform::rest::parseJsonInPlace(r.body, doc, 64);
                if (parsed.status == platform::rest::JsonStatus::NoMemory)
                    throw platform::rest::MemoryRefused();
                out.body = "parsed " + std::to_string(doc.IsArray() ? doc.Size() : 0);
                return out;
            }
            out.body = r.method + " " + r.path + " " + std::to_string(r.body.size());
            return out;
        },
        4);
    listener.setMaxConnectionsPerAddress(0);
    const size_t eq = mode.find('=');
    const std::string kind = mode.substr(0, eq);
    const auto value = static_cast<rlim_t>(std::stoull(mode.substr(eq + 1)));
    if (kind == "nofile") {
        rlimit files{value, value};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(2);
    } else {
        listener.setBodyMemory(size_t{1} << 30);
        // One heap for every thread: the limit then bounds what the requests hold, not the
        // address space each thread's own heap would reserve when it first allocates.
        ::mallopt(M_ARENA_MAX, 1);
    }
    if (!listener.start(0)) ::_exit(3);
    if (kind == "as") {
        long kib = 0;
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmSize:", 0) == 0) kib = std::stol(line.substr(7));
        const rlim_t bytes = static_cast<rlim_t>(kib) * 1024 + (value << 20);
        rlimit space{bytes, bytes};
        if (::setrlimit(RLIMIT_AS, &space) != 0) ::_exit(4);
    }
    const std::string port = std::to_string(listener.port()) + "\n";
    [[maybe_unused]] auto n = ::write(3, port.data(), port.size());
    ::close(3);
    // Killed by the test; should it be left behind, it ends on its own.
    std::this_thread::sleep_for(300s);
    ::_exit(0);
}

[[maybe_unused]] const bool kChild = [] {
    if (const char* mode = std::getenv("LISTENER_CHILD")) serveAsChild(mode);
    return false;
}();

struct ChildListener {
    std::optional<testsupport::Processo> process;
    int port = 0;

    explicit ChildListener(const std::string& mode) {
        int channel[2];
        if (::pipe2(channel, O_CLOEXEC) != 0) return;
        process.emplace(
            std::vector<std::string>{"/proc/self/exe"},
            testsupport::Processo::Opcoes{{"LISTENER_CHILD=" + mode}, {}, {{channel[1], 3}}});
        ::close(channel[1]);
        std::string line;
        pollfd p{channel[0], POLLIN, 0};
        const auto until = Clock::now() + 30s;
        while (line.find('\n') == std::string::npos && Clock::now() < until) {
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[16];
            const ssize_t n = ::read(channel[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(channel[0]);
        if (line.find('\n') != std::string::npos) port = std::stoi(line);
    }
};

// Whether the server has closed the connection (without waiting).
bool closedNow(RawClient& c) {
    pollfd p{c.fd(), POLLIN | POLLRDHUP, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    char buf[256];
    return ::recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

}  // namespace

TEST(ListenerLimits, SilentConnectionsMakeRoomForANewClient) {
    // 256 open files: room for 192 connections.
    ChildListener child("nofile=256");
    ASSERT_NE(child.port, 0);
    // One address holds every place with connections that send nothing, and opens again
    // those that are closed, before each new client comes.
    std::vector<std::unique_ptr<RawClient>> silent;
    for (int i = 0; i < 300; ++i) silent.push_back(std::make_unique<RawClient>(child.port));
    int answered = 0;
    constexpr int kClients = 30;
    for (int i = 0; i < kClients; ++i) {
        for (auto& c : silent)
            if (closedNow(*c)) c = std::make_unique<RawClient>(child.port);
        RawClient client(child.port, "127.0.0.2");
        client.send(get("/new"));
        auto answer = client.read(10s);
        if (answer && answer->status == 200 && answer->body == "GET /new 0") ++answered;
    }
    EXPECT_EQ(answered, kClients);
    EXPECT_TRUE(child.process->vivo());
}

TEST(ListenerLimits, ChunkedBodiesGrowWithWhatArrivesAndRunningOutOfMemoryCostsOneRequest) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    // 128 MiB of address space beyond what the listening process holds.
    ChildListener child("as=128");
    ASSERT_NE(child.port, 0);
    // Fifty chunked bodies of 100 KiB each, all open at once: each holds about what it sent,
    // so all of them are read and answered whole.
    const std::string chunk = "19000\r\n" + std::string(0x19000, 'c') + "\r\n";
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 50; ++i) {
        held.push_back(std::make_unique<RawClient>(child.port));
        ASSERT_TRUE(
            held.back()->send("POST /held HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk));
    }
    for (auto& c : held) {
        ASSERT_TRUE(c->send("0\r\n\r\n"));
        auto answer = c->read(10s);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "POST /held 102400");
    }
    // Bodies that together want more than the address space, held open at once: the ones that
    // meet the failure get 503 and are closed; the process stays up.
    const std::string big = "100000\r\n" + std::string(0x100000, 'b') + "\r\n";
    std::vector<std::unique_ptr<RawClient>> greedy;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        greedy.push_back(std::make_unique<RawClient>(child.port, from));
        greedy.back()->send("POST /big HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (int mib = 0; mib < 60 && greedy.back()->send(big); ++mib) {
        }
    }
    int refused = 0;
    for (auto& c : greedy) {
        if (c->send("0\r\n\r\n")) {
            auto answer = c->read(30s);
            ASSERT_TRUE(answer);
            if (answer->status == 503)
                ++refused;
            else
                EXPECT_EQ(answer->body, "POST /big 62914560");
        } else {
            ++refused;  // closed: its 503 may have been lost under the bytes still sent
        }
    }
    EXPECT_GE(refused, 1);
    EXPECT_TRUE(child.process->vivo());
    // A new client is served.
    RawClient fresh(child.port);
    fresh.send(get("/after"));
    auto answer = fresh.read(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /after 0");
    EXPECT_TRUE(child.process->vivo());
}

TEST(ListenerLimits, MemoryThatRunsOutInsideAParseCostsThatRequestOnly) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
#endif
    // 192 MiB of address space beyond what the listening process holds; a body of 4 MiB of
    // small arrays becomes a document of about 50 MiB, and four are parsed at once.
    ChildListener child("as=192");
    ASSERT_NE(child.port, 0);
    std::string nested = "[";
    for (int i = 0; i < 1000000; ++i) nested += "[0],";
    nested += "0]";
    const std::string request =
        "POST /parse HTTP/1.1\r\nContent-Length: " + std::to_string(nested.size()) + "\r\n\r\n" +
        nested;
    int parsed = 0;
    int refused = 0;
    for (int wave = 0; wave < 3; ++wave) {
        SCOPED_TRACE(wave);
        std::vector<std::unique_ptr<RawClient>> posts;
        for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"})
            for (int i = 0; i < 4; ++i)
                posts.push_back(std::make_unique<RawClient>(child.port, from));
        std::vector<std::thread> senders;
        for (auto& p : posts) senders.emplace_back([&p, &request] { p->send(request); });
        for (auto& t : senders) t.join();
        for (auto& p : posts) {
            auto answer = p->read(60s);
            ASSERT_TRUE(answer) << "no answer: the process may have ended";
            if (answer->status == 200) {
                EXPECT_EQ(answer->body, "parsed 1000001");
                ++parsed;
            } else {
                EXPECT_EQ(answer->status, 503);
                ++refused;
            }
        }
        ASSERT_TRUE(child.process->vivo());
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(parsed, 0);
    RawClient fresh(child.port);
    fresh.send(get("/after"));
    auto answer = fresh.read(10s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "GET /after 0");
}
