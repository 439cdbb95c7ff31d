#pragma once

// Values of datasets and parameters bound to database statements, and column values read
// back into field values. Only the dataset layer uses this header.

#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Params.h"
#include "platform/dataset/Value.h"

namespace platform::db {
class Field;
class Param;
class Query;
}  // namespace platform::db

namespace platform::dataset::detail {

//! Binds a value with its own type; the database converts it to the column's. Blob bytes go
//! as they are.
void bindValue(db::Param& target, const Value& value);
//! Binds the parameters of the statement from the list by name; one missing there or never given
//! a value stays unbound, so the statement refuses to run.
void bindParams(db::Query& query, const Params& params);
//! The value of a result column as a value of the field's type.
Value readColumn(const db::Field& column, const FieldDef& def);

}  // namespace platform::dataset::detail
