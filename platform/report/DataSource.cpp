/*
 * Looks up fields by name for any data source, and keeps an in-memory table whose rows always have
 * one value per column. A column added after rows exist gives every row a null value in it. A row
 * appended is padded or cut to the column count, and each value is converted to its column's type
 * on the way in.
 */
#include "platform/report/DataSource.h"

#include "platform/text/Text.h"

namespace platform::report {

// A linear scan where the first match wins, so of two names that differ only in letter case the
// earlier column is found.
int DataSource::fieldIndex(const std::string& name) const {
    for (int i = 0; i < fieldCount(); ++i)
        if (text::equalsIgnoreCase(fieldName(i), name)) return i;
    return -1;
}

void MemoryTable::addField(const std::string& name, FieldType type, int size) {
    m_fields.push_back({name, type, size});
    // Keeps every row as wide as the column list; value() indexes a row by field number and
    // depends on it.
    for (auto& row : m_rows) row.emplace_back();
}

namespace {

// Null passes through whatever the column type. Text values are kept as they are, and any other
// value headed for a String or Blob column is stored as its text.
Value convert(const Value& v, FieldType type) {
    if (v.isNull()) return v;
    switch (type) {
        case FieldType::Integer:
            return Value::integer(v.toInt());
        case FieldType::Float:
            return Value::number(v.toDouble());
        case FieldType::Money:
            return Value::money(v.toMoney());
        case FieldType::Date:
            return Value::date(v.toDate());
        case FieldType::Boolean:
            return Value::boolean(v.toBool());
        case FieldType::String:
        case FieldType::Blob:
            return v.type() == ValueType::String ? v : Value::text(v.toString());
    }
    return v;
}

}  // namespace

void MemoryTable::appendRow(std::vector<Value> values) {
    values.resize(m_fields.size());
    for (size_t i = 0; i < values.size(); ++i) values[i] = convert(values[i], m_fields[i].type);
    m_rows.push_back(std::move(values));
}

Value MemoryTable::value(int row, int field) const {
    // An index outside the table reads as null instead of throwing, as DataSource callers expect.
    if (row < 0 || row >= rowCount() || field < 0 || field >= fieldCount()) return {};
    return m_rows[row][field];
}

}  // namespace platform::report
