#include "platform/dataset/Field.h"

#include <limits>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Error.h"

namespace platform::dataset {

bool Field::bound() const { return m_index != kUnbound; }

const FieldDef& Field::def() const {
    if (!bound()) throw Error("Field '" + m_name + "' is not part of the dataset's columns");
    return m_dataset->layout().defs()[m_index];
}

size_t Field::index() const {
    def();
    return m_index;
}

const std::byte* Field::row() const {
    def();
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
    if (d.state() == DatasetState::Insert) return Value();
    if (d.state() == DatasetState::Filter || d.isEmpty()) return value();
    return d.originalValue(d.currentRecord(), m_index);
}

int32_t Field::asInteger() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) throw NullValueError(m_name);
    if (l.defs()[m_index].type == FieldType::Integer) return l.slot<int32_t>(r, m_index);
    int64_t v = l.get(r, m_index).asInt64();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw Error("Value of field " + m_name + " is out of the integer range");
    return static_cast<int32_t>(v);
}

int64_t Field::asLargeInt() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) throw NullValueError(m_name);
    return l.get(r, m_index).asInt64();
}

std::string Field::asString() const {
    const std::byte* r = row();
    const auto& l = m_dataset->layout();
    if (!r || l.isNull(r, m_index)) throw NullValueError(m_name);
    if (l.kind(m_index) == detail::SlotKind::String) return l.slot<std::string>(r, m_index);
    return l.get(r, m_index).asString();
}

std::string Field::displayText() const { return value().asString(); }

double Field::asFloat() const { return value().asDouble(); }
Currency Field::asCurrency() const { return value().asCurrency(); }
DateTime Field::asDateTime() const { return value().asDateTime(); }
bool Field::asBoolean() const { return value().asBoolean(); }

void Field::setValue(Value v) {
    const FieldDef& d = def();
    m_dataset->requireEditing();
    if (m_readOnly) throw Error("Field '" + m_name + "' cannot be modified");
    m_dataset->storeField(m_index, detail::coerce(d, std::move(v)));
}

}  // namespace platform::dataset
