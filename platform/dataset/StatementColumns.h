#pragma once

// The columns of a selection as field definitions, from the database's own description of
// the prepared statement.

#include <string_view>

#include "platform/dataset/FieldDef.h"

namespace platform::db {
class Connection;
class Transaction;
}  // namespace platform::db

namespace platform::dataset {

//! The field definitions of the columns that a statement (with ":NAME" parameters) returns:
//! name (the column's alias), type, text size in characters, decimal precision and scale, and
//! the table and column it comes from. Prepares the statement through the connection's cache
//! (so running it afterwards prepares nothing again), in the given transaction or a read-only
//! one of its own. A statement that returns nothing gives no definitions. Throws db::Error
//! when the statement does not prepare, dataset::Error for a column type no field can hold.
FieldDefs describeColumns(db::Connection& connection, db::Transaction* transaction,
                          std::string_view sql);

}  // namespace platform::dataset
