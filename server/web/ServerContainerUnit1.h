#pragma once

#include <memory>
#include <string>

#include "platform/rest/Dispatcher.h"

//! Accepts every caller: the suite's client programs send no credentials.
class TDSAuthenticationManager {
public:
    bool UserAuthenticate(const std::string& Protocol, const std::string& Context,
                          const std::string& User, const std::string& Password) const;
    bool UserAuthorize() const;
};

//! The REST server container: the REST server with its one class, TServerMethods1, and its
//! authentication manager. It exists for the whole life of the process.
class TServerContainer1 {
public:
    TServerContainer1();
    ~TServerContainer1();

    platform::rest::Dispatcher DSServer1;
    TDSAuthenticationManager DSAuthenticationManager1;

    //! Run around every call of the server class: trim the process working set.
    void DSServerClass1CreateInstance();
    void DSServerClass1DestroyInstance();
};

extern TServerContainer1* ServerContainer1;

//! The container's REST server, or nullptr outside the container's life.
platform::rest::Dispatcher* ServidorDS();
//! The container's authentication manager, or nullptr outside the container's life.
TDSAuthenticationManager* GerenciadorAutenticacaoDS();

//! Creates the container (at program start, before any window) and frees it at shutdown.
void CriaServerContainer();
void LiberaServerContainer();
