/*
 * Moves values between the dataset layer and database statements. bindValue sets a db::Param
 * according to the Value's own type, and bindParams does this for each parameter name the query
 * declares. readColumn turns a result column into a Value of the FieldDef's type. Decimals and
 * times of day need special handling: a decimal is sent as Currency when it fits in four places
 * and as text otherwise, and a time is always sent as text.
 */
#include "platform/dataset/ParamBinding.h"

#include <cstdio>

#include "platform/dataset/Error.h"
#include "platform/db/Query.h"

namespace platform::dataset::detail {

void bindValue(db::Param& target, const Value& value) {
    switch (value.type()) {
        case ValueType::Null:
            target.setNull();
            break;
        case ValueType::Boolean:
            target.setBoolean(value.asBoolean());
            break;
        case ValueType::Integer:
            target.setInteger(value.asInt64());
            break;
        case ValueType::Float:
            target.setDouble(value.asDouble());
            break;
        case ValueType::Currency:
            target.setCurrency(value.asCurrency());
            break;
        case ValueType::Decimal: {
            // Up to four decimals a decimal is exactly a Currency; past that, its exact text.
            Decimal d = *value.decimalIf();
            // Currency is used when rescaling to four places succeeds: 12.5 at scale 1 (raw 125)
            // fits, while a scale above 4, such as 1.23456, goes as text.
            if (d.scale <= 4 && rescale(d.raw, d.scale, 4)) {
                target.setCurrency(value.asCurrency());
            } else {
                std::string s = formatDecimal(d.raw, d.scale);
                // Any comma in the formatted text becomes a dot, so the database always receives a
                // dot as the decimal mark.
                for (char& c : s)
                    if (c == ',') c = '.';
                target.setString(s);
            }
            break;
        }
        case ValueType::Date:
            target.setDate(value.asDateTime());
            break;
        case ValueType::DateTime:
            target.setDateTime(value.asDateTime());
            break;
        case ValueType::Time: {
            // The database reads a time of day from its text.
            DateParts p = decodeDateTime(value.asDateTime());
            char buf[16];
            // The text has the form HH:MM:SS.mmm, such as 13:05:09.250; the 16-byte buffer holds
            // its 12 characters and the terminator.
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second,
                          p.msec);
            target.setString(buf);
            break;
        }
        case ValueType::Text:
            target.setString(*value.textIf());
            break;
        case ValueType::Blob:
            target.setBlob(*value.textIf());
            break;
    }
}

void bindParams(db::Query& query, const Params& params) {
    // A parameter never given a value stays unbound: the statement then refuses to run, naming
    // it, instead of writing NULL where a caller forgot it.
    for (const std::string& name : query.paramNames()) {
        // Only names the statement declares are looked up, so list entries it does not use are
        // ignored. A found parameter that was never set is skipped just like a missing one.
        const Param* p = params.find(name);
        if (p && p->isSet()) bindValue(query.param(name), p->value());
    }
}

Value readColumn(const db::Field& column, const FieldDef& def) {
    // A null column gives a null value whatever the field's type.
    if (column.isNull()) return Value();
    switch (def.type) {
        case FieldType::Integer:
        case FieldType::LargeInt:
            return Value::integer(column.asInt64());
        case FieldType::Decimal:
            if (def.scale <= 4) {
                // For a scale up to 4, the column is read as Currency and rescaled from four
                // places to the field's scale. When rescale gives nothing, or when the scale is
                // above 4, the column's text is parsed at that scale instead.
                auto raw = rescale(column.asCurrency().raw(), 4, def.scale);
                if (raw) return Value::decimal(*raw, def.scale);
            }
            return Value::decimal(Value::text(column.asString()).asDecimal(def.scale).raw,
                                  def.scale);
        case FieldType::Currency:
            return Value::currency(column.asCurrency());
        case FieldType::Float:
            return Value::number(column.asDouble());
        case FieldType::Boolean:
            return Value::boolean(column.asBoolean());
        case FieldType::Text:
        case FieldType::Memo:
            return Value::text(column.asString());
        case FieldType::Blob:
            return Value::blob(column.asString());
        case FieldType::Date:
            return Value::date(column.asDateTime());
        case FieldType::Time:
            return Value::time(column.asDateTime());
        case FieldType::DateTime:
            return Value::dateTime(column.asDateTime());
    }
    // Reached only for a type value outside the enumerators listed above.
    return Value();
}

}  // namespace platform::dataset::detail
