#pragma once

// The definition of a dataset's fields: what createDataset builds and what a provider reports
// from a selection's columns.
//
//   FieldDefs defs;
//   defs.add("IDGRUPO", FieldType::Integer);
//   defs.add("DESCRICAO", FieldType::Text, 250);
//   defs.addDecimal("VALOR", 18, 3);
//   defs.find("descricao")->size;  // 250: names are found without regard to case

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::dataset {

enum class FieldType {
    Integer,   //!< 32-bit signed (the database's SMALLINT and INTEGER)
    LargeInt,  //!< 64-bit signed (BIGINT)
    Float,     //!< double precision
    Currency,  //!< platform::Currency: four decimals, exact
    Decimal,   //!< fixed point at the field's scale (NUMERIC, DECIMAL), exact
    Boolean,
    Text,      //!< text of at most `size` characters (UTF-16 code units); 0 = no limit
    Memo,      //!< text without a limit (a text blob)
    Blob,      //!< bytes
    Date,      //!< day count, no time of day
    Time,      //!< time of day only
    DateTime,  //!< day count and time of day
};

//! The type's name as messages show it ("Integer", "Text"...).
const char* fieldTypeName(FieldType type);

//! Where a column of a selection comes from: the table and column that a change of the field
//! is written back to. Empty for computed columns and for fields defined in memory.
struct FieldOrigin {
    std::string table;
    std::string column;
};

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    //! Text: the most characters the field holds (longer texts are cut); 0 = no limit.
    int size = 0;
    //! Decimal: the most digits (1 to 18; 0 means 18).
    int precision = 0;
    //! Decimal: the digits after the mark (0 to 18).
    int scale = 0;
    //! Posting a row with this field null fails.
    bool required = false;
    FieldOrigin origin;
};

//! An ordered list of field definitions with names unique without regard to case.
class FieldDefs {
public:
    //! Appends a definition; throws dataset::Error when the name is empty or already taken.
    FieldDef& add(std::string name, FieldType type, int size = 0, bool required = false);
    //! Appends a Decimal definition.
    FieldDef& addDecimal(std::string name, int precision, int scale, bool required = false);
    FieldDef& add(FieldDef def);
    //! Appends a definition, renaming it "NAME_1", "NAME_2"... when the name is taken (as two
    //! joined tables' ID columns become ID and ID_1).
    FieldDef& addUnique(FieldDef def);

    //! The definition of that name (without regard to case), or nullptr.
    const FieldDef* find(std::string_view name) const;
    FieldDef* find(std::string_view name);
    //! Its position, or -1.
    int indexOf(std::string_view name) const;

    size_t size() const { return m_defs.size(); }
    bool empty() const { return m_defs.empty(); }
    void clear() { m_defs.clear(); }
    const FieldDef& operator[](size_t i) const { return m_defs.at(i); }
    FieldDef& operator[](size_t i) { return m_defs.at(i); }
    auto begin() const { return m_defs.begin(); }
    auto end() const { return m_defs.end(); }

private:
    std::vector<FieldDef> m_defs;
};

//! Splits a field list written "A;B" (a "," also separates), trimming blanks and dropping
//! empty names.
std::vector<std::string> splitFieldNames(std::string_view list);

}  // namespace platform::dataset
