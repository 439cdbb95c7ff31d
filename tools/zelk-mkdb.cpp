// Makes a Firebird database file through the embedded engine and runs SQL scripts on it.
// Usage: zelk-mkdb <database file> <script.sql>...
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database file> <script.sql>...\n", argv[0]);
        return 2;
    }
    platform::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("User_Name", "SYSDBA");
    params.set("Password", "masterkey");
    params.set("CharacterSet", "ISO8859_1");
    params.set("Database", argv[1]);
    try {
        platform::db::createDatabase(params);
        platform::db::Connection conn(params);
        for (int i = 2; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "cannot read %s\n", argv[i]);
                return 1;
            }
            std::stringstream ss;
            ss << in.rdbuf();
            platform::db::executeScript(conn, ss.str());
        }
    } catch (const platform::db::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
