/*
 * Creates a Firebird database file with the embedded engine, then opens one connection to it. Each
 * script's whole text is run through executeScript on that connection, in the order given.
 */
#include "tools/MakeDatabase.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/db/Connection.h"

namespace tools {

platform::db::ConnectionParams embeddedParams(const std::string& file) {
    platform::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("User_Name", "SYSDBA");
    params.set("Password", "masterkey");
    params.set("CharacterSet", "ISO8859_1");
    params.set("Database", file);
    return params;
}

void makeDatabase(const std::string& file, const std::vector<std::string>& scripts) {
    const platform::db::ConnectionParams params = embeddedParams(file);
    platform::db::createDatabase(params);
    platform::db::Connection conn(params);
    for (const std::string& script : scripts) {
        std::ifstream in(script, std::ios::binary);
        // The open is checked before anything is read, so a missing script throws while the work
        // of the scripts before it stays in the file.
        if (!in) throw std::runtime_error("cannot read " + script);
        std::stringstream text;
        text << in.rdbuf();
        platform::db::executeScript(conn, text.str());
    }
}

}  // namespace tools
