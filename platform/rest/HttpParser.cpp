#include "platform/rest/HttpParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/text/Text.h"

namespace platform::rest {

namespace {

constexpr std::size_t kMaxChunkLine = 4096;
constexpr std::size_t kMinBodyStep = 64 * 1024;
constexpr std::size_t kLargeBodyStep = 1024 * 1024;
// Room left after a body for a parser that works in place (see Json.h).
constexpr std::size_t kBodyPadding = 8;

bool isTchar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool isToken(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!isTchar(c)) return false;
    return true;
}

// Control bytes have no place in a head (a tab only inside a header value).
bool hasControl(std::string_view s, bool tabAllowed) {
    for (unsigned char c : s)
        if ((c < 0x20 && !(tabAllowed && c == '\t')) || c == 0x7F) return true;
    return false;
}

std::string_view trimOws(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool isDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One line of the head, without its line end; a CR is allowed only right before the LF.
bool nextHeadLine(std::string_view head, std::size_t& pos, std::string_view& line) {
    const std::size_t lf = head.find('\n', pos);
    line = head.substr(pos, lf - pos);
    pos = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.find('\r') == std::string_view::npos;
}

// The tokens of a Connection header that the connection's life depends on.
void readConnectionTokens(std::string_view v, bool& close, bool& keepAlive) {
    for (std::size_t p = 0; p <= v.size();) {
        std::size_t comma = std::min(v.find(',', p), v.size());
        std::string_view token = trimOws(v.substr(p, comma - p));
        if (text::equalsIgnoreCase(token, "close")) close = true;
        if (text::equalsIgnoreCase(token, "keep-alive")) keepAlive = true;
        p = comma + 1;
    }
}

}  // namespace

bool RequestParser::takeContinueRequest() {
    const bool asked = m_continue;
    m_continue = false;
    return asked;
}

void RequestParser::fail(int status, std::string reason) {
    m_state = State::Failed;
    m_errorStatus = status;
    m_errorReason = std::move(reason);
    // The connection only lingers to close now: what it read is of no more use.
    dropBody();
}

void RequestParser::dropBody() {
    std::string().swap(m_request.body);
    releaseBody();
}

void RequestParser::releaseBody() { m_lease.reset(); }

std::size_t RequestParser::feed(const char* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size) {
        if (m_state == State::Idle || m_state == State::Head)
            used += feedHead(data + used, size - used);
        else if (m_state == State::Body)
            used += m_bodyMode == BodyMode::Chunked ? feedChunked(data + used, size - used)
                                                    : feedBody(data + used, size - used);
        else
            break;
    }
    return used;
}

std::size_t RequestParser::feedHead(const char* data, std::size_t size) {
    std::size_t used = 0;
    if (m_head.empty()) {
        // Line ends before a request line are left over from a client's previous body.
        while (used < size && (data[used] == '\r' || data[used] == '\n')) ++used;
        if (used == size) return used;
        m_state = State::Head;
    }
    const std::size_t old = m_head.size();
    // The blank line may take up to three bytes past the limit.
    const std::size_t room =
        m_limits.maxHeaderBytes + 3 > old ? m_limits.maxHeaderBytes + 3 - old : 0;
    const std::size_t take = std::min(size - used, room);
    m_head.append(data + used, take);
    // The head ends at an empty line: "\n\n" or "\n\r\n".
    std::size_t from = m_scanned >= 2 ? m_scanned - 2 : 0;
    std::size_t end = std::string::npos;
    for (std::size_t p = m_head.find('\n', from); p != std::string::npos;
         p = m_head.find('\n', p + 1)) {
        if (p + 1 < m_head.size() && m_head[p + 1] == '\n') {
            end = p + 2;
            break;
        }
        if (p + 2 < m_head.size() && m_head[p + 1] == '\r' && m_head[p + 2] == '\n') {
            end = p + 3;
            break;
        }
    }
    if (end == std::string::npos) {
        m_scanned = m_head.size();
        // Too large only once the blank line can no longer end within the limit: deciding at
        // the limit itself would refuse a head whose last line end arrives in a later piece
        // and read the same head whole (and find it malformed, say) another way.
        if (m_head.size() >= m_limits.maxHeaderBytes + 3)
            fail(431, "Request Header Fields Too Large");
        return used + take;
    }
    m_head.resize(end);
    used += end - old;
    if (parseHead()) {
        if (m_bodyMode == BodyMode::None)
            m_state = State::Complete;
        else
            m_state = State::Body;
    }
    return used;
}

bool RequestParser::parseHead() {
    std::string_view head(m_head);
    std::size_t pos = 0;
    std::string_view line;
    if (!nextHeadLine(head, pos, line) || hasControl(line, false)) {
        fail(400, "Bad Request");
        return false;
    }
    if (!parseRequestLine(line)) return false;
    HeadFields fields;
    if (!parseHeaderFields(head, pos, fields)) return false;
    return finishHead(fields);
}

bool RequestParser::parseRequestLine(std::string_view line) {
    // METHOD SP target SP HTTP/x.y
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        fail(400, "Bad Request");
        return false;
    }
    const std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::string_view version = line.substr(sp2 + 1);
    if (!isToken(method) || target.empty()) {
        fail(400, "Bad Request");
        return false;
    }
    if (!parseVersion(version)) return false;
    // Absolute form (through a proxy): keep the path and query.
    if (target.substr(0, 7) == "http://" || target.substr(0, 8) == "https://") {
        const std::size_t slash = target.find('/', target.find("//") + 2);
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    if (target.front() != '/' && !(target == "*" && method == "OPTIONS")) {
        fail(400, "Bad Request");
        return false;
    }
    m_request.method = std::string(method);
    m_request.target = std::string(target);
    const std::size_t q = target.find('?');
    m_request.path = std::string(target.substr(0, q));
    m_request.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));
    return true;
}

bool RequestParser::parseVersion(std::string_view version) {
    if (version == "HTTP/1.1") {
        m_http10 = false;
    } else if (version == "HTTP/1.0") {
        m_http10 = true;
    } else if (version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[5] >= '0' &&
               version[5] <= '9' && version[6] == '.' && version[7] >= '0' && version[7] <= '9') {
        fail(505, "HTTP Version Not Supported");
        return false;
    } else {
        fail(400, "Bad Request");
        return false;
    }
    return true;
}

bool RequestParser::parseHeaderFields(std::string_view head, std::size_t& pos, HeadFields& fields) {
    std::string_view line;
    while (pos < head.size()) {
        if (!nextHeadLine(head, pos, line)) {
            fail(400, "Bad Request");
            return false;
        }
        if (line.empty()) break;  // the blank line that ends the head
        if (m_request.headers.size() >= m_limits.maxHeaders) {
            fail(431, "Request Header Fields Too Large");
            return false;
        }
        if (!parseHeaderLine(line, fields)) return false;
        const auto& [name, value] = m_request.headers.back();
        if (text::equalsIgnoreCase(name, "Connection")) {
            readConnectionTokens(value, fields.close, fields.keepAlive);
        } else if (text::equalsIgnoreCase(name, "Expect")) {
            m_continue = text::equalsIgnoreCase(value, "100-continue");
        }
    }
    return true;
}

bool RequestParser::finishHead(const HeadFields& fields) {
    if (fields.sawLength && fields.sawEncoding) {
        fail(400, "Bad Request");
        return false;
    }
    if (fields.sawEncoding && m_http10) {
        fail(400, "Bad Request");
        return false;
    }
    m_keepAlive = !fields.close && (!m_http10 || fields.keepAlive);
    if (m_bodyMode == BodyMode::Length && m_remaining == 0) m_bodyMode = BodyMode::None;
    if (m_bodyMode == BodyMode::Length && m_remaining > m_limits.maxBody) {
        fail(413, "Payload Too Large");
        return false;
    }
    // The budget is taken as the bytes arrive; a body that could never fit its client's share
    // is refused before it is read.
    if (m_bodyMode == BodyMode::Length && m_budget && m_remaining > m_budget->share()) {
        fail(503, "Service Unavailable");
        return false;
    }
    // A body announced large takes the large bodies' room from its first byte; a small one
    // may use the room kept for small ones.
    if (m_bodyMode == BodyMode::Length && m_remaining > BodyBudget::kSmallBody)
        m_lease.makeLarge();  // holds nothing yet: always granted
    // An HTTP/1.0 client knows no interim answers: its expectation is ignored.
    if (m_bodyMode == BodyMode::None || m_http10) m_continue = false;
    return true;
}

bool RequestParser::parseHeaderLine(std::string_view line, HeadFields& fields) {
    // No folded lines, no blank between the name and its colon.
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !isToken(line.substr(0, colon)) ||
        hasControl(line.substr(colon + 1), true)) {
        fail(400, "Bad Request");
        return false;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimOws(line.substr(colon + 1));
    if (text::equalsIgnoreCase(name, "Content-Length")) {
        // Plain decimal digits only, and one such header: anything else a proxy might read
        // another way.
        std::uint64_t length = 0;
        auto res = std::from_chars(value.data(), value.data() + value.size(), length);
        if (fields.sawLength || !isDigits(value) || res.ec != std::errc() ||
            res.ptr != value.data() + value.size()) {
            fail(400, "Bad Request");
            return false;
        }
        fields.sawLength = true;
        m_bodyMode = BodyMode::Length;
        m_remaining = length;
    } else if (text::equalsIgnoreCase(name, "Transfer-Encoding")) {
        if (fields.sawEncoding) {
            fail(400, "Bad Request");
            return false;
        }
        fields.sawEncoding = true;
        if (!text::equalsIgnoreCase(value, "chunked")) {
            fail(501, "Not Implemented");
            return false;
        }
        m_bodyMode = BodyMode::Chunked;
        m_chunk = ChunkState::Size;
    }
    m_request.headers.emplace_back(std::string(name), std::string(value));
    return true;
}

void RequestParser::growBody(std::size_t more) {
    std::string& body = m_request.body;
    const std::size_t need = body.size() + more;
    if (need + kBodyPadding <= body.capacity()) return;
    // The buffer grows with what arrives, doubling, up to what the body can still become: bytes
    // announced (or chunks promised) but never sent cost neither memory nor address space.
    const std::size_t most = m_bodyMode == BodyMode::Length
                                 ? body.size() + static_cast<std::size_t>(m_remaining)
                                 : m_limits.maxBody;
    // A body announced large grows from a block of its own mapping (see the listener's start):
    // steps below it would come from the threads' heaps, which keep what is freed there. A
    // chunked body, whose size nobody knows, grows from the small step.
    const std::size_t first =
        m_bodyMode == BodyMode::Length && most > kLargeBodyStep ? kLargeBodyStep : kMinBodyStep;
    std::size_t cap = std::max(first, body.capacity() * 2);
    cap = std::max(need, std::min(cap, most));
    body.reserve(cap + kBodyPadding);
}

std::size_t RequestParser::appendBody(const char* data, std::size_t size) {
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_remaining));
    // A chunked body becomes large when it grows past a small one's size.
    if (!m_lease.large() && m_request.body.size() + take > BodyBudget::kSmallBody &&
        !m_lease.makeLarge()) {
        fail(503, "Service Unavailable");
        return 0;
    }
    // Only the bytes the budget grants are looked at, so that the outcome depends on the bytes
    // alone, never on how they were cut into pieces.
    const std::size_t granted = m_lease.growUpTo(take);
    if (std::memchr(data, 0, granted)) {
        fail(400, "Bad Request");
        return granted;
    }
    if (granted < take) {
        fail(503, "Service Unavailable");
        return granted;
    }
    growBody(take);
    m_request.body.append(data, take);
    m_remaining -= take;
    return take;
}

std::size_t RequestParser::feedBody(const char* data, std::size_t size) {
    const std::size_t used = appendBody(data, size);
    if (m_state == State::Body && m_remaining == 0) m_state = State::Complete;
    return used;
}

bool RequestParser::takeLine(const char* data, std::size_t size, std::size_t& used,
                             std::string& line) {
    const char* lf = static_cast<const char*>(std::memchr(data + used, '\n', size - used));
    const std::size_t end = lf ? static_cast<std::size_t>(lf - data) : size;
    const std::size_t limit =
        m_chunk == ChunkState::Trailers ? m_limits.maxHeaderBytes : kMaxChunkLine;
    if (line.size() + (end - used) > limit) {
        fail(m_chunk == ChunkState::Trailers ? 431 : 400,
             m_chunk == ChunkState::Trailers ? "Request Header Fields Too Large" : "Bad Request");
        used = size;
        return false;
    }
    line.append(data + used, end - used);
    if (!lf) {
        used = size;
        return false;
    }
    used = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\r') != std::string::npos) {
        fail(400, "Bad Request");
        return false;
    }
    return true;
}

std::size_t RequestParser::feedChunked(const char* data, std::size_t size) {
    std::size_t used = 0;
    while (used < size && m_state == State::Body) {
        switch (m_chunk) {
            case ChunkState::Size:
                if (takeLine(data, size, used, m_line)) chunkSizeLine();
                break;
            case ChunkState::Data:
                used += chunkData(data + used, size - used);
                break;
            case ChunkState::DataEnd:
                chunkDataEnd(data[used++]);
                break;
            case ChunkState::Trailers:
                if (takeLine(data, size, used, m_line)) chunkTrailerLine();
                break;
        }
    }
    return used;
}

void RequestParser::chunkSizeLine() {
    // 1*HEXDIG [ BWS ";" chunk-ext ]
    std::string_view line(m_line);
    std::size_t digits = 0;
    while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits])))
        ++digits;
    std::uint64_t chunk = 0;
    auto res = std::from_chars(line.data(), line.data() + digits, chunk, 16);
    std::string_view rest = trimOws(line.substr(digits));
    if (digits == 0 || digits > 15 || res.ec != std::errc() ||
        !(rest.empty() || rest.front() == ';') || hasControl(rest, true)) {
        fail(400, "Bad Request");
        return;
    }
    m_line.clear();
    if (chunk == 0) {
        m_chunk = ChunkState::Trailers;
        return;
    }
    if (chunk > m_limits.maxBody - std::min(m_limits.maxBody, m_request.body.size())) {
        fail(413, "Payload Too Large");
        return;
    }
    if (m_budget &&
        chunk > m_budget->share() - std::min(m_budget->share(), m_request.body.size())) {
        fail(503, "Service Unavailable");
        return;
    }
    m_remaining = chunk;
    m_chunk = ChunkState::Data;
}

std::size_t RequestParser::chunkData(const char* data, std::size_t size) {
    const std::size_t used = appendBody(data, size);
    if (m_remaining == 0) m_chunk = ChunkState::DataEnd;
    return used;
}

void RequestParser::chunkDataEnd(char c) {
    // Exactly a line end after the data.
    if (c == '\r' && m_line.empty()) {
        m_line.push_back('\r');
    } else if (c == '\n') {
        m_line.clear();
        m_chunk = ChunkState::Size;
    } else {
        fail(400, "Bad Request");
    }
}

void RequestParser::chunkTrailerLine() {
    if (m_line.empty()) {
        m_state = State::Complete;
        return;
    }
    m_trailerBytes += m_line.size() + 2;
    const std::size_t colon = m_line.find(':');
    if (colon == std::string::npos || !isToken(std::string_view(m_line).substr(0, colon)) ||
        hasControl(std::string_view(m_line).substr(colon + 1), true)) {
        fail(400, "Bad Request");
    } else if (m_head.size() + m_trailerBytes > m_limits.maxHeaderBytes) {
        fail(431, "Request Header Fields Too Large");
    }
    m_line.clear();  // trailers carry nothing this server reads
}

HttpRequest RequestParser::take(BodyLease* keep) {
    if (keep) {
        BodyLease next(m_budget, m_lease.client());
        *keep = std::move(m_lease);
        m_lease = std::move(next);
    } else {
        releaseBody();
    }
    HttpRequest out = std::move(m_request);
    m_request = HttpRequest{};
    m_state = State::Idle;
    m_head.clear();
    if (m_head.capacity() > 8192) m_head.shrink_to_fit();
    m_scanned = 0;
    m_bodyMode = BodyMode::None;
    m_remaining = 0;
    m_chunk = ChunkState::Size;
    m_line.clear();
    m_trailerBytes = 0;
    m_continue = false;
    return out;
}

}  // namespace platform::rest
