#pragma once

#include <string>
#include <vector>

#include "platform/rest/ServerClass.h"

//! Writes the JavaScript client of the REST classes: one client function per published method,
//! plus the class table that the server-function test page builds its forms from.
class TDSProxyGenerator {
public:
    //! Folder the proxy is written into.
    std::string TargetDirectory;
    //! File name of the proxy in that folder.
    std::string TargetUnitName;
    //! Classes left out of the proxy.
    std::vector<std::string> ExcludeClasses{"DSMetadata"};

    //! The proxy's text for these classes.
    std::string Proxy(const std::vector<platform::rest::ServerClass>& Classes) const;
    //! Writes the proxy, replacing the file as a whole so that a reader never sees half of it;
    //! throws std::runtime_error when the file cannot be written.
    void Write(const std::vector<platform::rest::ServerClass>& Classes) const;
};
