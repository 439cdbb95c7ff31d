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

#include "platform/rest/BodyBudget.h"
#include "platform/rest/Http.h"

namespace platform::rest {

//! What a request may hold.
struct HttpLimits {
    std::size_t maxHeaderBytes = 64 * 1024;  //!< request line, headers and trailers together
    std::size_t maxHeaders = 100;
    std::size_t maxBody = 64 * 1024 * 1024;  //!< also for chunked bodies, counted decoded
};

//! One request at a time, fed in pieces. Refused (state Failed, with the status to answer):
//! - 400: a malformed request line or header line, folded header lines, a NUL or other control
//!   byte in the head, a Content-Length that is not plain decimal digits ("0x1f", "+31", "1,1"),
//!   two Content-Length headers, Content-Length together with Transfer-Encoding, a malformed
//!   chunk (size not hexadecimal, data not followed by its line end), a NUL byte in the body
//!   (no reader of this server takes one: the JSON reader would end the text there);
//! - 413: a body beyond maxBody, announced or chunked; 431: a head beyond its limits;
//! - 501: a transfer coding other than "chunked"; 505: a version other than HTTP/1.0 and 1.1;
//! - 503: a body whose bytes, as they arrive, do not fit the budget or the client's share of it
//!   (when a budget is given), or, once it is larger than BodyBudget::kSmallBody (announced so,
//!   or chunked and grown so), the large bodies' room; at once, from its head, a body announced
//!   larger than the client's share.
//! Lines may end in CRLF or a bare LF; a CR anywhere else is refused. The outcome depends only
//! on the bytes, never on how they were cut into pieces. A failed request's body is freed at
//! once.
class RequestParser {
public:
    enum class State { Idle, Head, Body, Complete, Failed };

    //! budget: shared by the parsers of one listener, and must outlive this one; none bounds
    //! each body by maxBody only. client: whose share of the budget the bodies take.
    explicit RequestParser(HttpLimits limits = {}, BodyBudget* budget = nullptr,
                           std::string client = {})
        : m_limits(limits), m_budget(budget), m_lease(budget, std::move(client)) {}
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

    //! The complete request; the parser starts over for the next one. The body's bytes go back
    //! to the budget, or into keep, which then holds them until the request is done with.
    HttpRequest take(BodyLease* keep = nullptr);
    //! Gives up the body being read, for a connection that closes: its bytes go back to the
    //! budget now, not when the parser goes away.
    void dropBody();
    //! Whether the connection stays open after this request's answer (HTTP/1.1 unless "close",
    //! HTTP/1.0 only with "keep-alive"). Valid once the head is read.
    bool keepAlive() const { return m_keepAlive; }
    //! HTTP/1.0 client (answers to it name keep-alive explicitly).
    bool http10() const { return m_http10; }
    bool isHead() const { return m_request.method == "HEAD"; }
    //! Bytes of the body read so far.
    std::size_t bodyBytes() const { return m_request.body.size(); }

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
    void releaseBody();

    HttpLimits m_limits;
    BodyBudget* m_budget = nullptr;
    BodyLease m_lease;  // the bytes of the body read so far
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
