#pragma once

// A database file made by the embedded engine and filled from SQL scripts: what zelk-mkdb does
// for scripts/run's demo database.
//
//     makeDatabase("/tmp/zelk.fdb", {"db/schema.sql", "db/demo.sql"});

#include <string>
#include <vector>

#include "platform/db/ConnectionParams.h"

namespace tools {

//! A database file of the embedded engine, opened as SYSDBA with the suite's character set.
platform::db::ConnectionParams embeddedParams(const std::string& file);

//! Makes the database file and runs the scripts on it in their order (each statement committed
//! on its own). Refuses a file that exists already (platform::db::Error), leaving it as it was.
//! A script that cannot be read throws std::runtime_error "cannot read <path>"; what the scripts
//! before it did stays.
void makeDatabase(const std::string& file, const std::vector<std::string>& scripts);

}  // namespace tools
