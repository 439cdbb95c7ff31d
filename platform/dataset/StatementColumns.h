#pragma once

// The columns of a selection as field definitions, from the database's own description of
// the statement.

#include <string_view>

#include "platform/dataset/FieldDef.h"

namespace platform::db {
class Connection;
class Query;
class Transaction;
}  // namespace platform::db

namespace platform::dataset {

//! The field definitions of a prepared or opened query's columns: name (the column's alias;
//! "COLUMNn" when it has none, names made unique as "NAME_1"), type, text size in characters,
//! decimal precision and scale, and the table and column it comes from. Throws dataset::Error
//! for a column type no field can hold.
FieldDefs describeColumns(const db::Query& query);

//! The field definitions of the columns that a statement (with ":NAME" parameters) returns,
//! without running it. Prepares the statement through the connection's cache (so running it
//! afterwards prepares nothing again), in the given transaction or a read-only one. A statement
//! that returns nothing gives no definitions. Throws db::Error when the statement does not
//! prepare.
FieldDefs describeColumns(db::Connection& connection, db::Transaction* transaction,
                          std::string_view sql);

}  // namespace platform::dataset
