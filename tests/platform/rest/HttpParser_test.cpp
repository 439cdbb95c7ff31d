#include "platform/rest/HttpParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using platform::rest::BodyBudget;
using platform::rest::BodyLease;
using platform::rest::HttpRequest;
using platform::rest::RequestParser;

namespace {

// Feeds the bytes in pieces cut at the given places and collects the requests; stops at a
// failure (its status then ends the list as a request with method "!<status>").
std::vector<HttpRequest> parseAll(const std::string& bytes, const std::vector<size_t>& cuts,
                                  const platform::rest::HttpLimits& limits = {}) {
    std::vector<HttpRequest> out;
    RequestParser parser(limits);
    std::string pending;
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t end : ends) {
        pending.append(bytes, from, end - from);
        from = end;
        size_t used;
        while (!pending.empty() && (used = parser.feed(pending.data(), pending.size()), true)) {
            pending.erase(0, used);
            if (parser.state() == RequestParser::State::Complete) {
                out.push_back(parser.take());
            } else if (parser.state() == RequestParser::State::Failed) {
                HttpRequest failed;
                failed.method = "!" + std::to_string(parser.errorStatus());
                out.push_back(failed);
                return out;
            } else {
                break;
            }
        }
    }
    return out;
}

}  // namespace

TEST(RequestParser, EveryCutGivesTheSameRequests) {
    const std::string bytes =
        "POST /a?x=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
        "3;e=1\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\nT: v\r\n\r\n"
        "GET /b HTTP/1.1\r\nContent-Length: 2\r\n\r\nzz"
        "GET /c HTTP/1.1\n\n";
    const auto whole = parseAll(bytes, {});
    ASSERT_EQ(whole.size(), 3u);
    EXPECT_EQ(whole[0].method, "POST");
    EXPECT_EQ(whole[0].path, "/a");
    EXPECT_EQ(whole[0].query, "x=1");
    EXPECT_EQ(whole[0].body, "abc0123456789abcdef");
    EXPECT_EQ(whole[0].header("host"), "h");
    EXPECT_EQ(whole[1].body, "zz");
    EXPECT_EQ(whole[2].path, "/c");
    for (size_t a = 1; a < bytes.size(); ++a) {
        for (size_t b : {a, a + 1, a + 7}) {
            if (b < a || b >= bytes.size()) continue;
            SCOPED_TRACE(std::to_string(a) + "," + std::to_string(b));
            const auto cut = parseAll(bytes, {a, b});
            ASSERT_EQ(cut.size(), whole.size());
            for (size_t i = 0; i < cut.size(); ++i) {
                EXPECT_EQ(cut[i].method, whole[i].method);
                EXPECT_EQ(cut[i].target, whole[i].target);
                EXPECT_EQ(cut[i].body, whole[i].body);
                EXPECT_EQ(cut[i].headers, whole[i].headers);
            }
        }
    }
}

TEST(RequestParser, LimitsAndKeepAlive) {
    static const struct {
        const char* bytes;
        const char* result;  // method, or "!status"
        bool keepAlive;
    } kCases[] = {
        {"GET / HTTP/1.1\r\n\r\n", "GET", true},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", "GET", false},
        {"GET / HTTP/1.0\r\n\r\n", "GET", false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET", true},
        {"GET / HTTP/1.1\r\nConnection: keep-alive, close\r\n\r\n", "GET", false},
        {"OPTIONS * HTTP/1.1\r\n\r\n", "OPTIONS", true},
        {"GET * HTTP/1.1\r\n\r\n", "!400", false},
        {"GET http://host:8080/p?q HTTP/1.1\r\n\r\n", "GET", true},
        {"G@T / HTTP/1.1\r\n\r\n", "!400", false},
        {"GET / HTTP/1.1\r\nContent-Length:  7 \r\n\r\n1234567", "GET", true},
        {"GET / HTTP/1.1\r\nContent-Length: 7 7\r\n\r\n", "!400", false},
        {"GET / HTTP/1.1\r\nContent-Length:\r\n\r\n", "!400", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bytes);
        RequestParser parser;
        const std::string bytes = c.bytes;
        parser.feed(bytes.data(), bytes.size());
        if (c.result[0] == '!') {
            ASSERT_EQ(parser.state(), RequestParser::State::Failed);
            EXPECT_EQ("!" + std::to_string(parser.errorStatus()), c.result);
            continue;
        }
        ASSERT_EQ(parser.state(), RequestParser::State::Complete);
        EXPECT_EQ(parser.keepAlive(), c.keepAlive);
        EXPECT_EQ(parser.take().method, c.result);
    }

    // Headers: their count and their bytes are bounded.
    platform::rest::HttpLimits limits;
    limits.maxHeaders = 3;
    RequestParser few(limits);
    const std::string four = "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n";
    few.feed(four.data(), four.size());
    EXPECT_EQ(few.errorStatus(), 431);

    // An announced length is not memory: a body grows with the bytes that really came.
    RequestParser big;
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 60000000\r\n\r\n0123456789";
    big.feed(head.data(), head.size());
    EXPECT_EQ(big.state(), RequestParser::State::Body);
}

TEST(RequestParser, HeadsNearTheLimitGetOneOutcomeWhateverTheCuts) {
    // The blank line may end up to three bytes past the limit; whether it does is known only
    // once those bytes are there.
    platform::rest::HttpLimits limits;
    limits.maxHeaderBytes = 64;
    const auto head = [](const std::string& lines, size_t size, const std::string& end) {
        return lines + std::string(size - lines.size() - end.size(), 'a') + end;
    };
    const std::string bad = "GET / HTTP/1.1\r\nBad Line\r\nX: ";
    const std::string good = "GET / HTTP/1.1\r\nX: ";
    static const struct {
        const char* lines;  // "bad" or "good"
        size_t size;
        const char* end;
        const char* result;
    } kCases[] = {
        {"bad", 64, "\r\n\r\n", "!400"},  {"bad", 65, "\r\n\r\n", "!400"},
        {"bad", 66, "\r\n\r\n", "!400"},  {"bad", 67, "\r\n\r\n", "!400"},
        {"bad", 68, "\r\n\r\n", "!431"},  {"bad", 66, "\n\n", "!400"},
        {"bad", 67, "\n\n", "!400"},      {"bad", 68, "\n\n", "!431"},
        {"good", 67, "\r\n\r\n", "GET"},  {"good", 67, "\n\r\n", "GET"},
        {"good", 68, "\r\n\r\n", "!431"}, {"good", 80, "", "!431"},
    };
    for (const auto& c : kCases) {
        const std::string bytes = head(std::string(c.lines) == "bad" ? bad : good, c.size, c.end);
        SCOPED_TRACE(bytes);
        auto whole = parseAll(bytes, {}, limits);
        ASSERT_FALSE(whole.empty());
        EXPECT_EQ(whole.back().method, c.result);
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < bytes.size(); ++i) everyByte.push_back(i);
        auto split = parseAll(bytes, everyByte, limits);
        ASSERT_FALSE(split.empty());
        EXPECT_EQ(split.back().method, c.result);
        for (size_t a = 1; a < bytes.size(); ++a) {
            auto cut = parseAll(bytes, {a}, limits);
            ASSERT_FALSE(cut.empty());
            EXPECT_EQ(cut.back().method, c.result) << "cut at " << a;
        }
    }
}

TEST(RequestParser, ExpectationsOfHttp10ClientsAreIgnored) {
    static const struct {
        const char* bytes;
        bool asked;
    } kCases[] = {
        {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", true},
        {"POST / HTTP/1.0\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n", false},
        {"POST / HTTP/1.0\r\nConnection: keep-alive\r\nExpect: 100-continue\r\n"
         "Content-Length: 4\r\n\r\n",
         false},
        {"GET / HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bytes);
        RequestParser parser;
        const std::string bytes = c.bytes;
        parser.feed(bytes.data(), bytes.size());
        ASSERT_NE(parser.state(), RequestParser::State::Failed);
        EXPECT_EQ(parser.takeContinueRequest(), c.asked);
    }
}

TEST(RequestParser, BodiesTakeTheirBytesFromTheBudgetAsTheyArriveAndGiveThemBack) {
    BodyBudget budget(1000);  // a quarter, 250 bytes, for each client
    const auto feed = [](RequestParser& p, const std::string& bytes) {
        p.feed(bytes.data(), bytes.size());
    };
    {
        // A body announced larger than a client's share is refused before it is read.
        RequestParser big({}, &budget, "10.0.0.1");
        feed(big, "POST / HTTP/1.1\r\nContent-Length: 251\r\n\r\n");
        EXPECT_EQ(big.errorStatus(), 503);
        EXPECT_EQ(budget.held(), 0u);

        // An announced length holds nothing until its bytes come.
        RequestParser a({}, &budget, "10.0.0.1");
        feed(a, "POST / HTTP/1.1\r\nContent-Length: 200\r\n\r\n");
        EXPECT_EQ(a.state(), RequestParser::State::Body);
        EXPECT_EQ(budget.held(), 0u);
        feed(a, std::string(150, 'a'));
        EXPECT_EQ(budget.held(), 150u);

        // The same client's next body fails once its bytes pass the client's share; another
        // client's body is read beside them.
        RequestParser b({}, &budget, "10.0.0.1");
        feed(b, "POST / HTTP/1.1\r\nContent-Length: 200\r\n\r\n" + std::string(150, 'b'));
        EXPECT_EQ(b.errorStatus(), 503);
        EXPECT_TRUE(b.take().body.empty());  // freed with the failure
        EXPECT_EQ(budget.held(), 150u);
        EXPECT_EQ(budget.heldBy("10.0.0.1"), 150u);

        // Chunked: what arrives of each chunk, and a chunk that could never fit the share is
        // refused when it is announced.
        RequestParser c({}, &budget, "10.0.0.2");
        feed(c, "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nC8\r\n");
        EXPECT_EQ(budget.held(), 150u);
        feed(c, std::string(200, 'c') + "\r\n");
        EXPECT_EQ(budget.held(), 350u);
        feed(c, "33\r\n");
        EXPECT_EQ(c.errorStatus(), 503);
        EXPECT_EQ(budget.held(), 150u);

        // Taken, a body gives its bytes back, or hands them to the one that goes on using it.
        feed(a, std::string(50, 'a'));
        ASSERT_EQ(a.state(), RequestParser::State::Complete);
        EXPECT_EQ(a.take().body.size(), 200u);
        EXPECT_EQ(budget.held(), 0u);
        BodyLease kept;
        feed(a, "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'k'));
        ASSERT_EQ(a.state(), RequestParser::State::Complete);
        EXPECT_EQ(a.take(&kept).body.size(), 100u);
        EXPECT_EQ(kept.held(), 100u);
        EXPECT_EQ(budget.held(), 100u);
        EXPECT_TRUE(kept.grow(150));  // what it is parsed into, say
        EXPECT_FALSE(kept.grow(1));   // beyond the client's share
        EXPECT_EQ(budget.held(), 250u);
        kept.reset();
        EXPECT_EQ(budget.held(), 0u);

        // A malformed body, and a parser that goes away in the middle of one.
        feed(a, "POST / HTTP/1.1\r\nContent-Length: 200\r\n\r\nab");
        EXPECT_EQ(budget.held(), 2u);
        feed(a, std::string(1, '\0'));
        EXPECT_EQ(a.errorStatus(), 400);
        EXPECT_EQ(budget.held(), 0u);
        RequestParser d({}, &budget, "10.0.0.3");
        feed(d, "POST / HTTP/1.1\r\nContent-Length: 250\r\n\r\nab");
        EXPECT_EQ(d.state(), RequestParser::State::Body);
        EXPECT_EQ(budget.held(), 2u);
    }
    EXPECT_EQ(budget.held(), 0u);
}
