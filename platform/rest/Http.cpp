/*
 * Helpers for the HTTP layer: header lookup by name without regard to case, query-parameter lookup
 * that decodes each key and value, reason phrases for status codes, and percent decoding and
 * encoding. queryParam relies on urlDecode with plusAsSpace, so a "+" in a query key or value
 * reads as a space.
 */
#include "platform/rest/Http.h"

#include <cctype>

#include "platform/text/Text.h"

namespace platform::rest {

// Headers are searched in order, so with a repeated name the first one wins; names are compared
// without regard to case, and the value comes back as stored.
std::string HttpRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (text::equalsIgnoreCase(n, name)) return v;
    return {};
}

std::string HttpRequest::queryParam(const std::string& name) const {
    size_t pos = 0;
    // The `<=` lets the part after the last '&' be read too; an empty query yields one empty part,
    // which matches only an empty name.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string_view part(query.data() + pos, amp - pos);
        size_t eq = part.find('=');
        // With no '=', eq is npos and the whole part is the key, whose value is then the empty
        // text; keys are compared after decoding, with case.
        std::string key = urlDecode(part.substr(0, eq), true);
        if (key == name)
            return eq == std::string_view::npos ? "" : urlDecode(part.substr(eq + 1), true);
        pos = amp + 1;
    }
    return {};
}

const char* statusText(int status) {
    static const struct {
        int status;
        const char* text;
    } kTexts[] = {
        {100, "Continue"},
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {413, "Payload Too Large"},
        {431, "Request Header Fields Too Large"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {503, "Service Unavailable"},
        {505, "HTTP Version Not Supported"},
    };
    for (const auto& t : kTexts)
        if (t.status == status) return t.text;
    return "Unknown";
}

std::string urlDecode(std::string_view s, bool plusAsSpace) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A '%' needs two bytes after it; a trailing "%4", or "%zz", falls through and is kept as
        // written.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex(s[i + 1]);
            int lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                // For example, "%2F" gives hi 2 and lo 15, and 2*16+15 = 47, which is '/'.
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += plusAsSpace && s[i] == '+' ? ' ' : s[i];
    }
    return out;
}

std::string urlEncode(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // For example, a space (0x20) splits into high nibble 2 and low nibble 0, giving
            // "%20".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace platform::rest
