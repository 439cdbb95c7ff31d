/*
 * Reads and writes one column of the dataset's current row through the dataset's row layout.
 * Readers take the row from readRow and treat a missing row like a null. For a null, integer and
 * text reads throw, while the others return a default. When the stored type fits they read the
 * slot directly; otherwise they convert through Value. Writers first ask directRow for the edit
 * row. It is handed out only in Edit or Insert state, for a bound, writable field of exactly the
 * setter's type with no validate or change handler. Writers then store into the slot and mark it
 * with stored(). Otherwise they go through setValue, which checks editing and read-only, converts
 * with coerce and passes the value to Dataset::storeField.
 */
#include "platform/dataset/Field.h"

#include <cmath>
#include <limits>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Error.h"

namespace platform::dataset {

// kUnbound is the largest size_t, which no real column index reaches.
bool Field::bound() const { return m_index != kUnbound; }

const FieldDef& Field::def() const {
    if (!bound()) throw Error("Field '" + m_name + "' is not part of the dataset's columns");
    return m_dataset->layout().defs()[m_index];
}

size_t Field::index() const {
    // def() is called only for its throw on an unbound field.
    def();
    return m_index;
}

const std::byte* Field::row() const {
    // readRow may give null when there is no row to read; every reader below treats that like a
    // null field.
    if (m_index == kUnbound) def();  // throws
    return m_dataset->readRow();
}

bool Field::isNull() const {
    const std::byte* r = row();
    return !r || m_dataset->layout().isNull(r, m_index);
}

Value Field::value() const {
    const std::byte* r = row();
    return r ? m_dataset->layout().get(r, m_index) : Value();
}

Value Field::oldValue() const {
    def();
    const Dataset& d = *m_dataset;
    // Inserting: there is no earlier value, so the result is null. Filtering or empty: the current
    // value. Otherwise: the record's original value from the dataset.
    if (d.state() == DatasetState::Insert) return Value();
    if (d.state() == DatasetState::Filter || d.isEmpty()) return value();
    return d.originalValue(d.currentRecord(), m_index);
}

int32_t Field::asInteger() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) throw NullValueError(m_name);
    // Integer fields are read directly. Any other type converts to 64 bits and is range-checked: a
    // LargeInt of 3000000000 exceeds 2147483647 and throws.
    if (l.type(m_index) == FieldType::Integer) return l.slot<int32_t>(r, m_index);
    int64_t v = l.get(r, m_index).asInt64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw Error("Value of field " + m_name + " is out of the integer range");
    return static_cast<int32_t>(v);
}

int64_t Field::asLargeInt() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) throw NullValueError(m_name);
    switch (l.type(m_index)) {
        case FieldType::Integer:
            return l.slot<int32_t>(r, m_index);
        case FieldType::LargeInt:
            return l.slot<int64_t>(r, m_index);
        default:
            return l.get(r, m_index).asInt64();
    }
}

std::string Field::asString() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) throw NullValueError(m_name);
    // A field stored in a string slot is returned as is; any other field is returned as Value's
    // text form.
    if (l.kind(m_index) == detail::SlotKind::String) return l.slot<std::string>(r, m_index);
    return l.get(r, m_index).asString();
}

std::string Field::displayText() const { return value().asString(); }

// The readers below take a field of their own type straight from the row.

double Field::asFloat() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) return 0.0;
    // Any double slot is read as a number, dates included.
    if (l.kind(m_index) == detail::SlotKind::Double) return l.slot<double>(r, m_index);
    return l.get(r, m_index).asDouble();
}

Currency Field::asCurrency() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) return Currency();
    // Currency is kept as its raw 64-bit units, and fromRaw rebuilds it without conversion.
    if (l.type(m_index) == FieldType::Currency)
        return Currency::fromRaw(l.slot<int64_t>(r, m_index));
    return l.get(r, m_index).asCurrency();
}

DateTime Field::asDateTime() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) return 0.0;
    // A double slot that is not Float is a date kind and is read directly; Float fields convert
    // through Value.
    if (l.kind(m_index) == detail::SlotKind::Double && l.type(m_index) != FieldType::Float)
        return l.slot<double>(r, m_index);
    return l.get(r, m_index).asDateTime();
}

bool Field::asBoolean() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) return false;
    if (l.kind(m_index) == detail::SlotKind::Bool) return l.slot<bool>(r, m_index);
    return l.get(r, m_index).asBoolean();
}

inline std::byte* Field::directRow(FieldType type) {
    Dataset& d = *m_dataset;
    // A null result sends the caller to setValue, which checks state and read-only, converts, and
    // reaches the events. Setting any handler therefore turns the direct path off.
    if (m_index == kUnbound ||
        (d.m_state != DatasetState::Edit && d.m_state != DatasetState::Insert) || m_readOnly ||
        m_events.onValidate || m_events.onChange || d.layout().type(m_index) != type)
        return nullptr;
    return d.editRow();
}

inline void Field::stored() {
    // Clears the null flag, marks the field assigned and marks the dataset modified. No events run
    // here; this path is reached only when there are none.
    std::byte* r = m_dataset->editRow();
    m_dataset->layout().setNull(r, m_index, false);
    m_dataset->layout().setAssigned(r, m_index);
    m_dataset->m_modified = true;
}

void Field::setInteger(int32_t v) {
    if (std::byte* r = directRow(FieldType::Integer)) {
        m_dataset->layout().slot<int32_t>(r, m_index) = v;
        stored();
    } else {
        setValue(Value(v));
    }
}

void Field::setLargeInt(int64_t v) {
    if (std::byte* r = directRow(FieldType::LargeInt)) {
        m_dataset->layout().slot<int64_t>(r, m_index) = v;
        stored();
    } else {
        setValue(Value::integer(v));
    }
}

void Field::setFloat(double v) {
    if (std::byte* r = directRow(FieldType::Float)) {
        m_dataset->layout().slot<double>(r, m_index) = v;
        stored();
    } else {
        setValue(Value::number(v));
    }
}

void Field::setCurrency(Currency v) {
    if (std::byte* r = directRow(FieldType::Currency)) {
        m_dataset->layout().slot<int64_t>(r, m_index) = v.raw();
        stored();
    } else {
        setValue(Value::currency(v));
    }
}

inline std::byte* Field::directTextRow(size_t bytes) {
    // A text no longer in bytes than the field's size has no more characters than that.
    if (std::byte* r = directRow(FieldType::Text)) {
        // A size of 0 or less sets no limit. With size 10, 12 bytes give null, so setValue cuts
        // the text.
        const int size = m_dataset->layout().size(m_index);
        return size > 0 && bytes > static_cast<size_t>(size) ? nullptr : r;
    }
    // A Text field that is too long has already returned null above; this line covers Memo fields,
    // which take any length.
    return directRow(FieldType::Memo);
}

void Field::setString(std::string&& v) {
    if (std::byte* r = directTextRow(v.size())) {
        m_dataset->layout().slot<std::string>(r, m_index) = std::move(v);
        stored();
    } else {
        setValue(Value::text(std::move(v)));
    }
}

void Field::setString(std::string_view v) {
    if (std::byte* r = directTextRow(v.size())) {
        m_dataset->layout().slot<std::string>(r, m_index).assign(v.data(), v.size());
        stored();
    } else {
        setValue(Value::text(std::string(v)));
    }
}

void Field::setBoolean(bool v) {
    if (std::byte* r = directRow(FieldType::Boolean)) {
        m_dataset->layout().slot<bool>(r, m_index) = v;
        stored();
    } else {
        setValue(Value::boolean(v));
    }
}

void Field::setDate(DateTime v) {
    if (std::byte* r = directRow(FieldType::Date)) {
        // Only whole days are stored: std::trunc rounds toward zero, so 45000.75 becomes 45000.
        m_dataset->layout().slot<double>(r, m_index) = std::trunc(v);
        stored();
    } else {
        setValue(Value::date(v));
    }
}

void Field::setDateTime(DateTime v) {
    if (std::byte* r = directRow(FieldType::DateTime)) {
        m_dataset->layout().slot<double>(r, m_index) = v;
        stored();
    } else {
        setValue(Value::dateTime(v));
    }
}

void Field::setValue(Value v) {
    // A value of the field's own kind goes the typed setters' quick way, when they can take it
    // (else they come back here).
    if (m_index != kUnbound && directRow(m_dataset->layout().type(m_index))) {
        const FieldType t = m_dataset->layout().type(m_index);
        const ValueType have = v.type();
        static const struct {
            FieldType field;
            ValueType value;
        } kOwnKinds[] = {
            {FieldType::Integer, ValueType::Integer}, {FieldType::LargeInt, ValueType::Integer},
            {FieldType::Float, ValueType::Float},     {FieldType::Currency, ValueType::Currency},
            {FieldType::Boolean, ValueType::Boolean}, {FieldType::Text, ValueType::Text},
            {FieldType::Memo, ValueType::Text},       {FieldType::DateTime, ValueType::DateTime},
        };
        for (const auto& k : kOwnKinds) {
            if (k.field != t || k.value != have) continue;
            switch (t) {
                case FieldType::Integer: {
                    const int64_t x = v.asInt64();
                    if (x < std::numeric_limits<int32_t>::min() ||
                        x > std::numeric_limits<int32_t>::max())
                        break;
                    // A value out of the 32-bit range leaves the quick path, and coerce decides
                    // what happens to it.
                    return setInteger(static_cast<int32_t>(x));
                }
                case FieldType::LargeInt:
                    return setLargeInt(v.asInt64());
                case FieldType::Float:
                    return setFloat(v.asDouble());
                case FieldType::Currency:
                    return setCurrency(v.asCurrency());
                case FieldType::Boolean:
                    return setBoolean(v.asBoolean());
                case FieldType::Text:
                case FieldType::Memo:
                    // A text longer than the field's size is left for coerce to cut. Otherwise the
                    // text is moved out of v.
                    if (!directTextRow(v.textIf()->size())) break;  // to be cut: the long way
                    return setString(std::move(*v.textIf()));
                case FieldType::DateTime:
                    return setDateTime(v.asDateTime());
                default:
                    break;
            }
            // Only the first matching pair is tried.
            break;
        }
    }
    const FieldDef& d = def();
    // These checks are needed only on the long way, since directRow already refused the quick path
    // for other states or read-only fields.
    m_dataset->requireEditing();
    if (m_readOnly) throw Error("Field '" + m_name + "' cannot be modified");
    // coerce converts the value against the field's definition before the dataset stores it at
    // m_index.
    m_dataset->storeField(m_index, detail::coerce(d, std::move(v)));
}

}  // namespace platform::dataset
