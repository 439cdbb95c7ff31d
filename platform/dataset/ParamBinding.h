#pragma once

// Values of datasets and parameters bound to database statements, and column values read
// back into field values. Only the dataset layer uses this header.

#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Params.h"
#include "platform/dataset/Value.h"

namespace platform::db {
class Connection;
class Field;
class Param;
class Query;
}  // namespace platform::db

namespace platform::dataset::detail {

//! Whether the connection speaks UTF-8 (else ISO8859_1).
bool isUtf8(const db::Connection& connection);
//! Binds a value with its own type; the database converts it to the column's.
void bindValue(db::Param& target, const Value& value, bool utf8);
//! Binds every parameter of the statement from the list by name; a name missing there is null.
void bindParams(db::Query& query, const Params& params, bool utf8);
//! The value of a result column as a value of the field's type.
Value readColumn(const db::Field& column, const FieldDef& def);

}  // namespace platform::dataset::detail
