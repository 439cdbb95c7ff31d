// The listener's request parser, fed a connection's bytes whole and cut into pieces.
//
// Input: two bytes for the body budget (in units of 64 bytes), eight that choose where the
// bytes are cut, then the bytes of the connection (requests one after the other).
//
// Properties:
// - whatever the cuts, the same requests come out (method, target, headers, body, keep-alive,
//   version, whether the client asked to continue), and the same failure with the same status
//   ends them;
// - the bodies never hold more of the budget than it has, and every byte of it is given back
//   once the parser is gone;
// - a body never holds a NUL byte.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/rest/HttpParser.h"

using platform::rest::BodyBudget;
using platform::rest::HttpLimits;
using platform::rest::RequestParser;

namespace {

// Small limits, so that short inputs reach them.
HttpLimits limits() {
    HttpLimits l;
    l.maxHeaderBytes = 256;
    l.maxHeaders = 8;
    l.maxBody = 4096;
    return l;
}

// Everything the listener acts on, one line per request, the failure last.
std::string outcomes(const char* data, std::size_t size, const std::vector<std::size_t>& cuts,
                     std::size_t budgetBytes) {
    BodyBudget budget(budgetBytes);
    std::string out;
    {
        RequestParser parser(limits(), &budget);
        std::string pending;
        bool asked = false;  // whether the request in hand asked to continue
        std::size_t from = 0;
        std::vector<std::size_t> ends = cuts;
        ends.push_back(size);
        for (std::size_t end : ends) {
            pending.append(data + from, end - from);
            from = end;
            while (!pending.empty()) {
                const std::size_t used = parser.feed(pending.data(), pending.size());
                pending.erase(0, used);
                if (budget.held() > budget.limit()) std::abort();
                // Asked once per request, whether its body came with its head or after it.
                if (parser.inBody() || parser.state() == RequestParser::State::Complete)
                    asked = parser.takeContinueRequest() || asked;
                if (parser.state() == RequestParser::State::Complete) {
                    const bool keep = parser.keepAlive();
                    const bool http10 = parser.http10();
                    auto r = parser.take();
                    if (r.body.find('\0') != std::string::npos) std::abort();
                    out += r.method + ' ' + r.target + (keep ? " keep" : " close") +
                           (http10 ? " 1.0" : " 1.1") + (asked ? " continue" : "");
                    asked = false;
                    for (const auto& [name, value] : r.headers)
                        out += " [" + name + ':' + value + ']';
                    out += " {" + r.body + "}\n";
                } else if (parser.state() == RequestParser::State::Failed) {
                    return out + "failed " + std::to_string(parser.errorStatus()) + '\n';
                } else {
                    if (used == 0) break;  // waits for more bytes
                }
            }
        }
    }
    if (budget.held() != 0) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    const std::size_t budgetBytes = (static_cast<std::size_t>(data[0]) << 8 | data[1]) * 64;
    std::uint64_t seed = 0;
    for (int i = 0; i < 8; ++i) seed = seed << 8 | data[2 + i];
    const char* bytes = reinterpret_cast<const char*>(data + 10);
    const std::size_t n = size - 10;

    const std::string whole = outcomes(bytes, n, {}, budgetBytes);

    // Random cuts, then every byte on its own.
    std::mt19937_64 random(seed);
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; n > 1;) {
        at += 1 + random() % (seed % 3 == 0 ? 4 : 64);
        if (at >= n) break;
        cuts.push_back(at);
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < n; ++at) everyByte.push_back(at);
    for (const auto* c : {&cuts, &everyByte}) {
        const std::string split = outcomes(bytes, n, *c, budgetBytes);
        if (split != whole) {
            std::fprintf(stderr, "whole:\n%s\ncut into %zu pieces:\n%s\n", whole.c_str(),
                         c->size() + 1, split.c_str());
            std::abort();
        }
    }
    return 0;
}
