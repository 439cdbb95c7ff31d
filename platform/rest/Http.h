#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::rest {

//! An HTTP request as the handlers of this layer see it.
struct HttpRequest {
    std::string method;  // "GET", "POST", ...
    std::string target;  // the path with its query, still URL-encoded
    std::string path;    // the path, URL-encoded
    std::string query;   // the text after "?", URL-encoded
    std::vector<std::pair<std::string, std::string>> headers;
    //! Whole, whatever bytes it holds. The one handler that reads it may consume it in place
    //! (the REST dispatcher parses JSON where it lies, so a large body is never copied).
    mutable std::string body;
    std::string remoteAddress;
    int localPort = 0;

    //! The first header of that name (without regard to case), or the empty text.
    std::string header(const std::string& name) const;
    //! The decoded value of a query parameter, or the empty text.
    std::string queryParam(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    //! A refusal for lack of room: the listener reads the connection's next request only after
    //! a short pause, so that clients asking again at once cannot keep it busy refusing.
    bool busy = false;
};

//! The reason phrase of a status code ("OK", "Not Found"), or "Unknown".
const char* statusText(int status);

//! Decodes %XX escapes; "+" stays "+" unless plusAsSpace.
std::string urlDecode(std::string_view s, bool plusAsSpace = false);
//! Encodes every byte outside the unreserved set as %XX.
std::string urlEncode(std::string_view s);

}  // namespace platform::rest
