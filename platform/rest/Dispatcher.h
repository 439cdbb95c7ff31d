#pragma once

#include <string>
#include <vector>

#include "platform/rest/Http.h"
#include "platform/rest/ServerClass.h"
#include "platform/rest/Sessions.h"

namespace platform::rest {

//! Serves published classes under "/datasnap/rest/<Class>/<Method>/<arg>/...", following the
//! conventions the suite's clients speak: verb prefixes ("update", "accept", "cancel") unless
//! the method name is quoted, arguments from path segments and then from the body (a
//! "_parameters" array or the whole body), the "result" envelope, and "error" for failures of
//! the framework itself.
class Dispatcher {
public:
    //! Registers a class; its methods are served from now on.
    void addClass(ServerClass serverClass);
    const std::vector<ServerClass>& classes() const { return m_classes; }
    Sessions& sessions() { return m_sessions; }

    //! Whether a request path belongs to the dispatcher (it begins with "/datasnap").
    static bool handles(const std::string& path);
    //! Answers a request whose path the dispatcher handles.
    HttpResponse handle(const HttpRequest& request);

private:
    HttpResponse call(const HttpRequest& request, const std::vector<std::string>& segments);

    std::vector<ServerClass> m_classes;
    Sessions m_sessions;
};

//! The framework's failure envelope: {"error":"<message>"}.
std::string errorEnvelope(const std::string& message);

}  // namespace platform::rest
