#pragma once

// Reads HTTP/1.1 requests from a connection's bytes, strictly: a request that a proxy in front
// of the server could frame differently is refused, not guessed at.
//
//   RequestParser parser(limits);
//   size_t used = parser.feed(bytes, n);      // as bytes arrive, in pieces of any size
//   if (parser.state() == RequestParser::State::Complete) {
//       HttpRequest r = parser.take();        // the parser is ready for the next request
//       ...                                   // bytes[used..n) begin the next request
//   } else if (parser.state() == RequestParser::State::Failed) {
//       answer parser.errorStatus(), then close the connection
//   }

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rest/Http.h"

namespace platform::rest {

//! What a request may hold.
struct HttpLimits {
    std::size_t maxHeaderBytes = 64 * 1024;  //!< request line, headers and trailers together
    std::size_t maxHeaders = 100;
    std::size_t maxBody = 64 * 1024 * 1024;  //!< also for chunked bodies, counted decoded
};

//! The bytes that the bodies being read may hold together, shared by the parsers of one
//! listener, from any of its threads. A parser reserves a body's announced length
//! before it reads a byte of it, a chunked body each chunk's size as it is announced, and gives
//! everything back when the request is taken, fails or the parser goes away.
class BodyBudget {
public:
    explicit BodyBudget(std::size_t limit) : m_limit(limit) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    //! Takes bytes from the budget; false (and nothing taken) when they do not fit.
    bool reserve(std::size_t bytes) {
        std::size_t held = m_held.load();
        do {
            if (bytes > m_limit - held) return false;
        } while (!m_held.compare_exchange_weak(held, held + bytes));
        return true;
    }
    //! Gives back bytes that reserve() took.
    void release(std::size_t bytes) { m_held.fetch_sub(bytes); }
    std::size_t held() const { return m_held.load(); }
    std::size_t limit() const { return m_limit; }

private:
    std::size_t m_limit;
    std::atomic<std::size_t> m_held{0};
};

//! One request at a time, fed in pieces. Refused (state Failed, with the status to answer):
//! - 400: a malformed request line or header line, folded header lines, a NUL or other control
//!   byte in the head, a Content-Length that is not plain decimal digits ("0x1f", "+31", "1,1"),
//!   two Content-Length headers, Content-Length together with Transfer-Encoding, a malformed
//!   chunk (size not hexadecimal, data not followed by its line end), a NUL byte in the body
//!   (no reader of this server takes one: the JSON reader would end the text there);
//! - 413: a body beyond maxBody, announced or chunked; 431: a head beyond its limits;
//! - 501: a transfer coding other than "chunked"; 505: a version other than HTTP/1.0 and 1.1;
//! - 503: a body, or its next chunk, that does not fit the budget (when one is given).
//! Lines may end in CRLF or a bare LF; a CR anywhere else is refused. The outcome depends only
//! on the bytes, never on how they were cut into pieces. A failed request's body is freed at
//! once.
class RequestParser {
public:
    enum class State { Idle, Head, Body, Complete, Failed };

    //! budget: shared by the parsers of one listener, and must outlive this one; none bounds
    //! each body by maxBody only.
    explicit RequestParser(HttpLimits limits = {}, BodyBudget* budget = nullptr)
        : m_limits(limits), m_budget(budget) {}
    ~RequestParser() { releaseBody(); }
    RequestParser(const RequestParser&) = delete;
    RequestParser& operator=(const RequestParser&) = delete;

    //! Consumes bytes of the current request and answers how many it used; it uses none once
    //! the request is complete or has failed.
    std::size_t feed(const char* data, std::size_t size);
    State state() const { return m_state; }
    //! True from the first byte of a request until it is taken.
    bool started() const { return m_state != State::Idle; }
    //! True once the head is read and the body is still to come.
    bool inBody() const { return m_state == State::Body; }
    //! The client asked for "100 Continue" before it sends its body (asked once per request).
    bool takeContinueRequest();

    //! The complete request; the parser starts over for the next one.
    HttpRequest take();
    //! Gives up the body being read, for a connection that closes: its bytes go back to the
    //! budget now, not when the parser goes away.
    void dropBody();
    //! Whether the connection stays open after this request's answer (HTTP/1.1 unless "close",
    //! HTTP/1.0 only with "keep-alive"). Valid once the head is read.
    bool keepAlive() const { return m_keepAlive; }
    //! HTTP/1.0 client (answers to it name keep-alive explicitly).
    bool http10() const { return m_http10; }
    bool isHead() const { return m_request.method == "HEAD"; }

    int errorStatus() const { return m_errorStatus; }
    const std::string& errorReason() const { return m_errorReason; }

private:
    enum class BodyMode { None, Length, Chunked };
    enum class ChunkState { Size, Data, DataEnd, Trailers };

    std::size_t feedHead(const char* data, std::size_t size);
    std::size_t feedBody(const char* data, std::size_t size);
    std::size_t feedChunked(const char* data, std::size_t size);
    // What the header fields said about the body and the connection.
    struct HeadFields {
        bool sawLength = false;
        bool sawEncoding = false;
        bool close = false;
        bool keepAlive = false;
    };

    bool parseHead();
    bool parseRequestLine(std::string_view line);
    bool parseVersion(std::string_view version);
    bool parseHeaderFields(std::string_view head, std::size_t& pos, HeadFields& fields);
    //! Checks the framing the fields chose as a whole and takes a sized body from the budget.
    bool finishHead(const HeadFields& fields);
    void chunkSizeLine();
    //! Appends what is still due of the body or chunk (a NUL byte fails the request); returns
    //! the bytes used.
    std::size_t appendBody(const char* data, std::size_t size);
    std::size_t chunkData(const char* data, std::size_t size);
    void chunkDataEnd(char c);
    void chunkTrailerLine();
    bool parseHeaderLine(std::string_view line, HeadFields& fields);
    //! Collects one line of the chunked framing (size line or trailer); true when it is whole.
    bool takeLine(const char* data, std::size_t size, std::size_t& used, std::string& line);
    void fail(int status, std::string reason);
    void growBody(std::size_t more);
    //! Takes bytes for the body from the budget; false (and failed with 503) when they do not fit.
    bool reserveBody(std::size_t bytes);
    void releaseBody();

    HttpLimits m_limits;
    BodyBudget* m_budget = nullptr;
    std::size_t m_reserved = 0;  // bytes of the budget this request holds
    State m_state = State::Idle;
    std::string m_head;         // bytes of the head until its blank line
    std::size_t m_scanned = 0;  // how far m_head was searched for the blank line
    HttpRequest m_request;
    BodyMode m_bodyMode = BodyMode::None;
    std::uint64_t m_remaining = 0;  // body bytes still to come (Length), or of this chunk
    ChunkState m_chunk = ChunkState::Size;
    std::string m_line;  // a chunk-size or trailer line being collected
    std::size_t m_trailerBytes = 0;
    bool m_keepAlive = true;
    bool m_http10 = false;
    bool m_continue = false;
    int m_errorStatus = 0;
    std::string m_errorReason;
};

}  // namespace platform::rest
