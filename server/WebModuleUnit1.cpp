/*
 * Routes each HTTP request to the REST server when the dispatcher claims its path.
 */
#include "server/WebModuleUnit1.h"

#include "rest/Dispatcher.h"
#include "server/ServerContainerUnit1.h"

platform::rest::HttpResponse TWebModule1::Dispatch(const platform::rest::HttpRequest& Request) {
    if (platform::rest::Dispatcher::handles(Request.path)) {
        if (auto* servidor = ServidorDS()) return servidor->handle(Request);
    }
    // Also reached for a claimed path when ServidorDS() gives no server.
    platform::rest::HttpResponse resp;
    resp.status = 404;
    resp.body = "Not found";
    return resp;
}
