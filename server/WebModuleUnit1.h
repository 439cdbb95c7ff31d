#pragma once

#include "rest/Http.h"

//! The web module: routes every HTTP request of the listener. Paths that begin with "datasnap"
//! go to the REST server.
class TWebModule1 {
public:
    platform::rest::HttpResponse Dispatch(const platform::rest::HttpRequest& Request);
};
