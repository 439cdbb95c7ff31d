#pragma once

#include <string>
#include <vector>

#include "platform/report/Value.h"

namespace platform::report {

enum class FieldType { Integer, Float, Money, Date, String, Blob, Boolean };

//! Rows that a report reads under a dataset name. The report reads it from one thread at a
//! time; it keeps no cursor of its own in the source.
class DataSource {
public:
    virtual ~DataSource() = default;
    virtual int fieldCount() const = 0;
    virtual const std::string& fieldName(int field) const = 0;
    virtual FieldType fieldType(int field) const = 0;
    virtual int rowCount() const = 0;
    virtual Value value(int row, int field) const = 0;
    //! Index of a field by name, without regard to letter case; -1 when there is none.
    int fieldIndex(const std::string& name) const;
};

//! An in-memory table of named, typed columns and rows.
class MemoryTable : public DataSource {
public:
    //! Adds a column; `size` is the text width, kept for callers that want it.
    void addField(const std::string& name, FieldType type, int size = 0);
    //! Appends a row; missing trailing values are null, extra ones are dropped. Values are
    //! converted to the column's type.
    void appendRow(std::vector<Value> values);
    //! Removes every row; the columns stay.
    void clearRows() { m_rows.clear(); }

    int fieldCount() const override { return static_cast<int>(m_fields.size()); }
    const std::string& fieldName(int field) const override { return m_fields.at(field).name; }
    FieldType fieldType(int field) const override { return m_fields.at(field).type; }
    int fieldSize(int field) const { return m_fields.at(field).size; }
    int rowCount() const override { return static_cast<int>(m_rows.size()); }
    Value value(int row, int field) const override;

private:
    struct Field {
        std::string name;
        FieldType type;
        int size;
    };
    std::vector<Field> m_fields;
    std::vector<std::vector<Value>> m_rows;
};

}  // namespace platform::report
