#pragma once

#include <memory>
#include <string>

#include "db/ConnectionParams.h"
#include "support/TempDir.h"

namespace testsupport {

//! A fresh embedded database in a temporary folder, made from the project's schema (and the
//! demo data when asked), removed with its folder.
class TestDatabase {
public:
    enum class Content { Empty, Schema, SchemaAndDemo };

    explicit TestDatabase(Content content = Content::Schema, const std::string& extraSql = {});

    const std::string& path() const { return m_path; }
    const std::string& folder() const { return m_dir.path(); }
    //! The parameter list the server uses: DriverID, User_Name, Password, CharacterSet, Database.
    platform::db::ConnectionParams params() const;
    //! Runs a script (statements ending with ";", "SET TERM" allowed) against the database.
    void run(const std::string& sql) const;

private:
    TempDir m_dir;
    std::string m_path;
};

//! The folder that holds schema.sql and demo.sql.
std::string dbScriptDir();

}  // namespace testsupport
