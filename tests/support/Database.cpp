/*
 * Builds Firebird databases for tests. A private constructor creates a new file and runs the
 * project's scripts into it. model() keeps one such file per content and engine behind a mutex.
 * The public constructor copies that model into its own temporary folder, opens it to all users
 * and runs any extra SQL. params() and location() take their values from the engine. DatabaseSuite
 * holds one database per suite and clears the connection pool before deleting it.
 */
#include "tests/support/Database.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/db/Connection.h"
#include "tests/support/Ports.h"

namespace testsupport {

std::string dbScriptDir() {
    const char* env = std::getenv("ZELK_DB_DIR");
    // An empty variable counts as unset, so the build's default folder is used.
    return env && *env ? env : ZELK_DB_DIR_DEFAULT;
}

TestDatabase::TestDatabase(FromScripts, Content content, Engine engine)
    : m_path(m_dir.file("zelk.fdb")), m_engine(engine) {
    platform::db::createDatabase(params());
    platform::db::Connection conn(params());
    // Empty runs no script, Schema runs schema.sql, and SchemaAndDemo runs schema.sql and then
    // demo.sql.
    if (content != Content::Empty)
        platform::db::executeScript(conn, readFile(dbScriptDir() + "/schema.sql"));
    if (content == Content::SchemaAndDemo)
        platform::db::executeScript(conn, readFile(dbScriptDir() + "/demo.sql"));
}

const TestDatabase& TestDatabase::model(Content content, Engine engine) {
    static std::mutex mutex;
    static std::map<std::pair<Content, Engine>, std::unique_ptr<TestDatabase>> models;
    std::lock_guard lock(mutex);
    // operator[] inserts a null pointer for a new key, which the check below fills while the lock
    // is held, so each key's scripts run once.
    auto& m = models[{content, engine}];
    if (!m) {
        m.reset(new TestDatabase(FromScripts{}, content, engine));
        // Its pooled attachments go, so that the file is whole on disk and never open again.
        platform::db::clearPool();
    }
    return *m;
}

TestDatabase::TestDatabase(Content content, const std::string& extraSql, Engine engine)
    : m_path(m_dir.file("zelk.fdb")), m_engine(engine) {
    // The first copy of a given content and engine also builds its model.
    std::filesystem::copy_file(model(content, engine).path(), m_path);
    // The Firebird server opens it as its own user.
    std::filesystem::permissions(
        m_path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                    std::filesystem::perms::group_read | std::filesystem::perms::group_write |
                    std::filesystem::perms::others_read | std::filesystem::perms::others_write);
    if (!extraSql.empty()) run(extraSql);
}

platform::db::ConnectionParams TestDatabase::params() const {
    platform::db::ConnectionParams p;
    p.set("DriverID", "FB");
    p.set("User_Name", user());
    p.set("Password", password());
    p.set("CharacterSet", "ISO8859_1");
    p.set("Database", location());
    return p;
}

std::string TestDatabase::location() const {
    // For example, Tcp with m_path "/tmp/a/zelk.fdb" gives "localhost:/tmp/a/zelk.fdb", while
    // Embedded gives the bare path.
    return m_engine == Engine::Tcp ? "localhost:" + m_path : m_path;
}

bool tcpServerAvailable() { return answersOnLoopback(3050); }

void DatabaseSuite::openDatabase(TestDatabase::Content content, const std::string& extraSql) {
    // The engine is left to the constructor's default, which is Embedded.
    db = new TestDatabase(content, extraSql);
}

void DatabaseSuite::closeDatabase() {
    // The file goes with its folder: no pooled attachment may keep it open.
    platform::db::clearPool();
    delete db;
    db = nullptr;
}

std::string TestDatabase::iniSection(const std::string& section) const {
    return "[" + section + "]\nUSERBD=" + user() + "\nPASSBD=" + password() +
           "\nPATH=" + location() + "\n";
}

void TestDatabase::run(const std::string& sql) const {
    // Each call opens its own connection built from params().
    platform::db::Connection conn(params());
    platform::db::executeScript(conn, sql);
}

}  // namespace testsupport
