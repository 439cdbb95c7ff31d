#include "support/Database.h"

#include <cstdlib>

#include "db/Connection.h"

namespace testsupport {

std::string dbScriptDir() {
    const char* env = std::getenv("ZELK_DB_DIR");
    return env && *env ? env : ZELK_DB_DIR_DEFAULT;
}

TestDatabase::TestDatabase(Content content, const std::string& extraSql)
    : m_path(m_dir.file("zelk.fdb")) {
    platform::db::createDatabase(params());
    platform::db::Connection conn(params());
    if (content != Content::Empty) platform::db::executeScript(conn, readFile(dbScriptDir() + "/schema.sql"));
    if (content == Content::SchemaAndDemo)
        platform::db::executeScript(conn, readFile(dbScriptDir() + "/demo.sql"));
    if (!extraSql.empty()) platform::db::executeScript(conn, extraSql);
}

platform::db::ConnectionParams TestDatabase::params() const {
    platform::db::ConnectionParams p;
    p.set("DriverID", "FB");
    p.set("User_Name", "SYSDBA");
    p.set("Password", "masterkey");
    p.set("CharacterSet", "ISO8859_1");
    p.set("Database", m_path);
    return p;
}

void TestDatabase::run(const std::string& sql) const {
    platform::db::Connection conn(params());
    platform::db::executeScript(conn, sql);
}

}  // namespace testsupport
