#pragma once

#include <rapidjson/document.h>

#include <string>

#include "db/Connection.h"
#include "rest/ServerClass.h"

//! The server class of the REST service: one instance serves one call. Its two connections are
//! never opened; they hold the parameters that every reader and writer copies into a private
//! connection of its own.
class TServerMethods1 {
public:
    TServerMethods1();
    ~TServerMethods1();
    TServerMethods1(const TServerMethods1&) = delete;
    TServerMethods1& operator=(const TServerMethods1&) = delete;

    //! The login check: the user's person id, or -1.
    int GetSessao(const std::string& Login, const std::string& Senha);

    // Read methods: the JSON text of the list, or "null".

    // Write methods: the JSON argument is nullptr for JSON null.

    //! The published methods in the order of the class's method table, each run on a new
    //! instance created and freed around the call.
    static platform::rest::ServerClass Classe();

    platform::db::Connection FDConnection1;
    platform::db::Connection SQLConnection1;

private:
    void DataModuleCreate();
    void DataModuleDestroy();
    void CarregaParametrosBanco();

    // Readers

    // Writers
};
