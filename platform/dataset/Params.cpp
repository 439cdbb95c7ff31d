/*
 * Holds a parameter's value and declared type and keeps the two consistent. setValue converts
 * values through detail::coerce with a temporary FieldDef, and setDataType reconverts a value
 * already held. Params owns each Param through a unique_ptr, so references returned by add, byName
 * or at stay valid as more parameters are added, and copying clones every Param. add, find, byName
 * and assignValues all match names with one case-insensitive linear search.
 */
#include "platform/dataset/Params.h"

#include <limits>

#include "platform/dataset/Error.h"
#include "platform/dataset/RowStore.h"
#include "platform/text/Text.h"

namespace platform::dataset {

void Param::setDataType(FieldType type) {
    m_type = type;
    // Retyping reconverts the current value: setting Integer on a parameter holding the text "8"
    // stores the integer 8.
    if (!m_value.isNull()) setValue(m_value);
}

void Param::setValue(Value value) {
    // A decimal keeps its own scale; anything else becomes the declared type (a Decimal
    // parameter given another kind of number takes four decimals, as money does).
    if (m_type && !value.isNull() &&
        !(*m_type == FieldType::Decimal && value.type() == ValueType::Decimal)) {
        // This FieldDef exists only to drive coerce; precision 18 allows the full digit count, so
        // only the type and scale shape the value.
        FieldDef def;
        def.name = m_name;
        def.type = *m_type;
        def.precision = 18;
        def.scale = 4;
        value = detail::coerce(def, std::move(value));
    }
    m_value = std::move(value);
    // The value and the set flag are stored only after coerce succeeds, so a failed conversion
    // changes neither.
    m_set = true;
}

int32_t Param::asInteger() const {
    int64_t v = m_value.asInt64();
    // The range is checked on the 64-bit value, so 3000000000 throws instead of wrapping around.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        throw Error("Value of parameter " + m_name + " is out of the integer range");
    return static_cast<int32_t>(v);
}

Params::Params(const Params& other) { *this = other; }

Params& Params::operator=(const Params& other) {
    // Without this early return, clearing m_items first would also empty the source before it is
    // copied.
    if (this == &other) return *this;
    m_items.clear();
    // Each Param is copied into a new allocation, so the copy's parameters are independent of the
    // source's.
    for (const auto& p : other.m_items) m_items.push_back(std::make_unique<Param>(*p));
    return *this;
}

Param& Params::add(std::string name, std::optional<FieldType> type) {
    if (Param* p = find(name)) {
        // An existing name keeps its position and value; a given type replaces the old one and
        // reconverts the value, while nullopt leaves the type alone.
        if (type) p->setDataType(*type);
        return *p;
    }
    m_items.push_back(std::make_unique<Param>(std::move(name), type));
    return *m_items.back();
}

Param* Params::find(std::string_view name) {
    for (auto& p : m_items)
        if (text::equalsIgnoreCase(p->name(), name)) return p.get();
    return nullptr;
}

const Param* Params::find(std::string_view name) const {
    // The const overloads reuse the non-const search, which does not modify the list.
    return const_cast<Params*>(this)->find(name);
}

Param& Params::byName(std::string_view name) {
    if (Param* p = find(name)) return *p;
    throw Error("Parameter '" + std::string(name) + "' not found");
}

const Param& Params::byName(std::string_view name) const {
    return const_cast<Params*>(this)->byName(name);
}

Param& Params::at(size_t index) {
    if (index >= m_items.size())
        throw Error("Parameter index " + std::to_string(index) + " out of bounds");
    return *m_items[index];
}

const Param& Params::at(size_t index) const { return const_cast<Params*>(this)->at(index); }

void Params::assignValues(const Params& source) {
    for (const auto& p : source.m_items) {
        // add finds or creates the parameter and, when the source declares a type, applies that
        // type before the value is set, so the value converts to the source's type.
        Param& mine = add(p->name(), p->dataType());
        // A source parameter that was never given a value clears this one, instead of leaving an
        // older value in place.
        if (p->isSet())
            mine.setValue(p->value());
        else
            mine.clearValue();
    }
}

}  // namespace platform::dataset
