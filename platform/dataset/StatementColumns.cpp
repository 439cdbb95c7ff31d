/*
 * Turns a query's column description into dataset field definitions. describeColumns names each
 * column (COLUMNn when unnamed), maps its kind to a field type through fieldType, and copies size,
 * origin and, for decimals, precision and scale. The overload taking SQL prepares a Query on the
 * connection and describes it.
 */
#include "platform/dataset/StatementColumns.h"

#include <string>

#include "platform/dataset/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace platform::dataset {

namespace {

// The field type of a column kind; Integer and Scaled depend on the column's storage.
FieldType fieldType(const db::Query& q, size_t i) {
    using db::FieldKind;
    // Kinds whose field type does not depend on storage; Integer and Scaled are decided before
    // this table is searched, and a kind found nowhere throws.
    static const struct {
        FieldKind kind;
        FieldType type;
    } kTypes[] = {
        {FieldKind::Float, FieldType::Float},        {FieldKind::Text, FieldType::Text},
        {FieldKind::Memo, FieldType::Memo},          {FieldKind::Blob, FieldType::Blob},
        {FieldKind::Date, FieldType::Date},          {FieldKind::Time, FieldType::Time},
        {FieldKind::Timestamp, FieldType::DateTime}, {FieldKind::Boolean, FieldType::Boolean},
    };
    const FieldKind kind = q.fieldKind(i);
    if (kind == FieldKind::Integer)
        return q.fieldPrecision(i) == 18 ? FieldType::LargeInt : FieldType::Integer;
    if (kind == FieldKind::Scaled) return FieldType::Decimal;
    for (const auto& t : kTypes)
        if (t.kind == kind) return t.type;
    throw Error("Column " + q.fieldName(i) + " has a type that no dataset field can hold");
}

}  // namespace

FieldDefs describeColumns(const db::Query& q) {
    FieldDefs defs;
    for (size_t i = 0; i < q.fieldCount(); ++i) {
        FieldDef d;
        d.name = q.fieldName(i);
        // Unnamed columns are numbered from one: the third column with no name becomes COLUMN3.
        if (d.name.empty()) d.name = "COLUMN" + std::to_string(i + 1);
        const db::FieldOrigin origin = q.fieldOrigin(i);
        d.origin.table = origin.table;
        d.origin.column = origin.column;
        d.type = fieldType(q, i);
        if (d.type == FieldType::Decimal) {
            d.precision = q.fieldPrecision(i);
            d.scale = q.fieldScale(i);
        }
        d.size = q.fieldSize(i);
        defs.addUnique(std::move(d));
    }
    return defs;
}

FieldDefs describeColumns(db::Connection& connection, db::Transaction* transaction,
                          std::string_view sql) {
    // An inactive transaction is treated like none, so the Query gets null.
    db::Query q(connection, transaction && transaction->active() ? transaction : nullptr);
    q.setSQL(std::string(sql));
    q.prepare();
    return describeColumns(q);
}

}  // namespace platform::dataset
