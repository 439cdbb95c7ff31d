#pragma once

// A field of a dataset: reads and writes the value of its column in the dataset's current
// row, and carries the field's change events.
//
//   Field& qtd = ds.field("QUANTIDADE");
//   qtd.events().onChange = [&](const FieldChange& c) {
//       if (c.newValue.asDouble() == 0) c.field.setValue(1.0);  // sets off onChange again, once
//   };
//   ds.edit();
//   qtd.setValue(0.0);
//
// A Field object lives as long as its dataset: reopening the dataset with other columns keeps
// the objects (and their events) of the names that come back and detaches the others, so a
// reference never dangles.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dataset/FieldDef.h"
#include "platform/dataset/Value.h"

namespace platform::dataset {

class Dataset;
class Field;

//! What a field's validate and change events receive.
struct FieldChange {
    Field& field;
    const Value& oldValue;
    const Value& newValue;
};

struct FieldEvents {
    //! Before a new value is stored; throwing refuses it and the field keeps its old value.
    std::function<void(const FieldChange&)> onValidate;
    //! After a new value is stored. A handler may set fields again, this one too: the events
    //! of a dataset nest at most Dataset::kMaxEventDepth deep, then the setter throws.
    std::function<void(const FieldChange&)> onChange;
};

//! How a provider writes the field back to its table.
struct ProviderFlags {
    bool inUpdate = true;  //!< written by inserts and updates
    bool inWhere = true;   //!< compared when the table has no key to find the row by
    bool inKey = false;    //!< finds the row (when the provider is given no key fields)
};

class Field {
public:
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    const std::string& name() const { return m_name; }
    //! Whether the field is part of the dataset's current structure.
    bool bound() const;
    //! Throws dataset::Error when the field is not bound.
    const FieldDef& def() const;
    FieldType type() const { return def().type; }
    size_t index() const;
    Dataset& dataset() const { return *m_dataset; }

    bool isNull() const;
    Value value() const;
    //! The value the row had before its unapplied changes (the current value when it has none).
    Value oldValue() const;

    //! Reading a null as an integer or a text throws NullValueError; money, numbers and dates
    //! read a null as 0, Booleans as false.
    int32_t asInteger() const;
    int64_t asLargeInt() const;
    std::string asString() const;
    double asFloat() const;
    Currency asCurrency() const;
    DateTime asDateTime() const;
    bool asBoolean() const;
    int32_t asIntegerOr(int32_t otherwise) const { return isNull() ? otherwise : asInteger(); }
    std::string asStringOr(std::string otherwise) const {
        return isNull() ? otherwise : asString();
    }
    //! The text a screen shows: the text form of the value, "" for a null.
    std::string displayText() const;

    //! Stores a value in the row being edited, converted to the field's type (texts cut to the
    //! field's size, decimals rounded to its scale, ties to even), then runs onValidate/onChange.
    //! Throws dataset::Error when the dataset is not in edit or insert mode, the field is read
    //! only, or the value does not convert.
    void setValue(Value value);
    void setNull() { setValue(Value()); }
    //! The typed setters do what setValue does; given a field of their own type with no
    //! events, they store straight into the row (the way to load many rows quickly).
    void setInteger(int32_t v);
    void setLargeInt(int64_t v);
    void setFloat(double v);
    void setCurrency(Currency v);
    void setString(std::string&& v);
    void setString(std::string_view v);
    void setString(const char* v) { setString(std::string_view(v)); }
    void setBoolean(bool v);
    void setDate(DateTime v);
    void setDateTime(DateTime v);

    FieldEvents& events() { return m_events; }
    ProviderFlags& providerFlags() { return m_flags; }
    const ProviderFlags& providerFlags() const { return m_flags; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

private:
    friend class Dataset;
    Field(Dataset& dataset, std::string name) : m_dataset(&dataset), m_name(std::move(name)) {}
    const std::byte* row() const;
    //! The row being edited when a value of `type` may be stored there directly; else null.
    std::byte* directRow(FieldType type);
    std::byte* directTextRow(size_t bytes);
    void stored();

    static constexpr size_t kUnbound = static_cast<size_t>(-1);
    Dataset* m_dataset;
    std::string m_name;
    size_t m_index = kUnbound;
    FieldEvents m_events;
    ProviderFlags m_flags;
    bool m_readOnly = false;
};

}  // namespace platform::dataset
