/*
 * Presents a dataset as a report data source, asking the dataset on every call and caching
 * nothing, so a dataset reopened between runs shows its new fields and rows. While the dataset is
 * closed both counts are 0. Every bounds check then fails, so names come back empty, types as
 * String and values as null. fieldType and value() map the dataset's types the same way, so a
 * column's declared type matches what its values read as.
 */
#include "platform/report/DatasetSource.h"

#include <climits>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"

namespace platform::report {

namespace {

namespace ds = platform::dataset;

// Static, so fieldName can return a reference even for an index that has no field.
const std::string kNoName;

}  // namespace

int DatasetSource::fieldCount() const {
    if (!m_dataset.active()) return 0;
    // The interface counts in int, so a larger count is clamped to INT_MAX.
    return static_cast<int>(std::min<size_t>(m_dataset.fieldCount(), INT_MAX));
}

const std::string& DatasetSource::fieldName(int field) const {
    if (field < 0 || field >= fieldCount()) return kNoName;
    return m_dataset.field(static_cast<size_t>(field)).name();
}

FieldType DatasetSource::fieldType(int field) const {
    if (field < 0 || field >= fieldCount()) return FieldType::String;
    const ds::FieldDef& def = m_dataset.field(static_cast<size_t>(field)).def();
    switch (def.type) {
        case ds::FieldType::Integer:
        case ds::FieldType::LargeInt:
            return FieldType::Integer;
        case ds::FieldType::Float:
            return FieldType::Float;
        case ds::FieldType::Currency:
            return FieldType::Money;
        case ds::FieldType::Decimal:
            // Same bound as value(): a scale of 2 reports Money, a scale of 6 reports Float.
            return def.scale <= 4 ? FieldType::Money : FieldType::Float;
        case ds::FieldType::Boolean:
            return FieldType::Boolean;
        case ds::FieldType::Date:
        case ds::FieldType::Time:
        case ds::FieldType::DateTime:
            return FieldType::Date;
        case ds::FieldType::Blob:
            return FieldType::Blob;
        // Every dataset type not listed above reports as String.
        default:
            return FieldType::String;
    }
}

int DatasetSource::rowCount() const {
    if (!m_dataset.active()) return 0;
    return static_cast<int>(std::min<size_t>(m_dataset.recordCount(), INT_MAX));
}

Value DatasetSource::value(int row, int field) const {
    // Negative indexes are rejected before the counts are asked for. A closed dataset has counts
    // of 0, which rejects every index.
    if (row < 0 || field < 0 || row >= rowCount() || field >= fieldCount()) return {};
    const ds::Value v = m_dataset.valueAt(static_cast<size_t>(row), static_cast<size_t>(field));
    switch (v.type()) {
        case ds::ValueType::Null:
            return {};
        case ds::ValueType::Boolean:
            return Value::boolean(v.asBoolean());
        case ds::ValueType::Integer:
            return Value::integer(v.asInt64());
        case ds::ValueType::Float:
            return Value::number(v.asDouble());
        case ds::ValueType::Currency:
            return Value::money(v.asCurrency());
        case ds::ValueType::Decimal:
            // Up to four decimals fit money's ten-thousandths, as fieldType reports. A wider
            // decimal goes through a double.
            if (v.decimalIf()->scale <= 4) return Value::money(v.asCurrency());
            return Value::number(v.asDouble());
        case ds::ValueType::Date:
        case ds::ValueType::Time:
        case ds::ValueType::DateTime:
            return Value::date(v.asDateTime());
        case ds::ValueType::Text:
            return Value::text(*v.textIf());
        case ds::ValueType::Blob:
            return Value::text(*v.textIf());
    }
    // Any value type the switch does not list reads as null.
    return {};
}

}  // namespace platform::report
