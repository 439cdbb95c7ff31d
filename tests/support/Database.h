#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/db/ConnectionParams.h"
#include "tests/support/TempDir.h"

namespace testsupport {

//! A fresh embedded database in a temporary folder, made from the project's schema (and the
//! demo data when asked), removed with its folder. Making a database from the scripts takes a
//! second of synchronous writes, so each program makes one model per content and engine and
//! every database after it starts as a copy of that file.
class TestDatabase {
public:
    enum class Content { Empty, Schema, SchemaAndDemo };
    //! Through the embedded engine, or through the Firebird server on loopback (started by the
    //! test command, with the test user ZELKTEST).
    enum class Engine { Embedded, Tcp };

    explicit TestDatabase(Content content = Content::Schema, const std::string& extraSql = {},
                          Engine engine = Engine::Embedded);

    const std::string& path() const { return m_path; }
    //! The database location as the configuration file gives it ("localhost:/..." over TCP).
    std::string location() const;
    const char* user() const { return m_engine == Engine::Tcp ? "ZELKTEST" : "SYSDBA"; }
    const char* password() const { return m_engine == Engine::Tcp ? "zelktest" : "masterkey"; }
    const std::string& folder() const { return m_dir.path(); }
    //! The parameter list the server uses: DriverID, User_Name, Password, CharacterSet, Database.
    platform::db::ConnectionParams params() const;
    //! The database's section of a zelkconfig.ini: "[<section>]", then USERBD, PASSBD and PATH
    //! lines; keys of the caller's may follow.
    std::string iniSection(const std::string& section = "BANCO_DADOS") const;
    //! Runs a script (statements ending with ";", "SET TERM" allowed) against the database.
    void run(const std::string& sql) const;

private:
    struct FromScripts {};
    TestDatabase(FromScripts, Content content, Engine engine);
    //! The model of this content and engine, made on first use; its folder goes when the program
    //! ends. Nothing keeps it open: it is only copied.
    static const TestDatabase& model(Content content, Engine engine);

    TempDir m_dir;
    std::string m_path;
    Engine m_engine;
};

//! Whether the Firebird server answers on loopback.
bool tcpServerAvailable();

//! A suite whose tests share one fresh database, made before the suite's first test and removed
//! after its last:
//!
//!     class LojaTest : public testsupport::DatabaseSuite {
//!     protected:
//!         static void SetUpTestSuite() { openDatabase(TestDatabase::Content::Schema, kLoja); }
//!     };
//!     TEST_F(LojaTest, ...) { platform::db::Connection c(db->params()); ... }
class DatabaseSuite : public ::testing::Test {
public:
    static void TearDownTestSuite() { closeDatabase(); }

protected:
    static void openDatabase(TestDatabase::Content content, const std::string& extraSql = {});
    static void closeDatabase();
    inline static TestDatabase* db = nullptr;
};

//! The folder that holds schema.sql and demo.sql.
std::string dbScriptDir();

}  // namespace testsupport
