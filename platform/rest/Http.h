#pragma once

#include <string>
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
    std::string body;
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
};

//! Decodes %XX escapes; "+" stays "+" unless plusAsSpace.
std::string urlDecode(std::string_view s, bool plusAsSpace = false);
//! Encodes every byte outside the unreserved set as %XX.
std::string urlEncode(std::string_view s);

}  // namespace platform::rest
