#pragma once

// Named, typed parameters of a selection or command.
//
//   Params p;
//   p.add("PARAM", FieldType::Integer).setValue(7);
//   p.byName("param").asInteger();  // 7: names match without regard to case
//   p.at(0).setValue("8");          // the first parameter; converted to Integer 8

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

namespace platform::dataset {

class Param {
public:
    explicit Param(std::string name, std::optional<FieldType> type = std::nullopt)
        : m_name(std::move(name)), m_type(type) {}

    const std::string& name() const { return m_name; }
    //! The declared type, if any: values set later are converted to it.
    std::optional<FieldType> dataType() const { return m_type; }
    void setDataType(FieldType type);

    const Value& value() const { return m_value; }
    bool isNull() const { return m_value.isNull(); }
    //! Whether a value (null included) was given: a statement run with a parameter never given
    //! one fails, naming it, so a caller that means NULL says so with setNull().
    bool isSet() const { return m_set; }
    //! Sets the value, converted to the declared type when there is one; throws dataset::Error
    //! when it does not convert (the parameter keeps its value).
    void setValue(Value value);
    void setNull() {
        m_value = Value();
        m_set = true;
    }
    //! Takes the value away: the parameter has none, as before one was given.
    void clearValue() {
        m_value = Value();
        m_set = false;
    }
    void setBoolean(bool v) { setValue(Value::boolean(v)); }
    void setDate(DateTime v) { setValue(Value::date(v)); }
    void setDateTime(DateTime v) { setValue(Value::dateTime(v)); }

    //! A null reads as 0 or "" here: parameters have no field conventions.
    int32_t asInteger() const;
    int64_t asLargeInt() const { return m_value.asInt64(); }
    std::string asString() const { return m_value.asString(); }
    Currency asCurrency() const { return m_value.asCurrency(); }
    double asFloat() const { return m_value.asDouble(); }

private:
    std::string m_name;
    std::optional<FieldType> m_type;
    Value m_value;
    bool m_set = false;
};

//! Parameters in order, names unique without regard to case.
class Params {
public:
    Params() = default;
    Params(const Params& other);
    Params& operator=(const Params& other);
    Params(Params&&) noexcept = default;
    Params& operator=(Params&&) noexcept = default;

    //! Adds a parameter, or returns the one of that name (giving it the type when one is
    //! passed).
    Param& add(std::string name, std::optional<FieldType> type = std::nullopt);
    //! The parameter of that name; throws dataset::Error when there is none.
    Param& byName(std::string_view name);
    const Param& byName(std::string_view name) const;
    Param* find(std::string_view name);
    const Param* find(std::string_view name) const;
    //! The parameter at a position; throws dataset::Error past the end.
    Param& at(size_t index);
    const Param& at(size_t index) const;
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }
    //! Gives each parameter of `source` its value there to the parameter of the same name here,
    //! adding the ones missing; one that has no value there has none here either.
    void assignValues(const Params& source);

private:
    std::vector<std::unique_ptr<Param>> m_items;  // stable addresses for callers holding a Param&
};

}  // namespace platform::dataset
