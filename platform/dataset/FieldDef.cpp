/*
 * Builds and searches an ordered list of field definitions. The add overloads fill a FieldDef and
 * pass it to add(FieldDef), which checks the name and the Decimal settings before appending it.
 * addUnique renames a taken name before handing over to that same add. Every lookup goes through
 * indexOf's linear, case-insensitive scan, so find and the duplicate check agree on what counts as
 * the same name. splitFieldNames turns a separated list of names into a vector.
 */
#include "platform/dataset/FieldDef.h"

#include "platform/dataset/Error.h"
#include "platform/text/Text.h"

namespace platform::dataset {

const char* fieldTypeName(FieldType type) {
    // The enum value is used directly as the index, so these names must stay in the enumerators'
    // order; a new FieldType needs its name at the same position.
    static const char* const kNames[] = {"Integer", "LargeInt", "Float", "Currency",
                                         "Decimal", "Boolean",  "Text",  "Memo",
                                         "Blob",    "Date",     "Time",  "DateTime"};
    return kNames[static_cast<size_t>(type)];
}

FieldDef& FieldDefs::add(std::string name, FieldType type, int size, bool required) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    // A negative size is stored as 0, which for Text means no limit.
    def.size = size < 0 ? 0 : size;
    def.required = required;
    return add(std::move(def));
}

FieldDef& FieldDefs::addDecimal(std::string name, int precision, int scale, bool required) {
    FieldDef def;
    def.name = std::move(name);
    def.type = FieldType::Decimal;
    def.precision = precision;
    def.scale = scale;
    def.required = required;
    return add(std::move(def));
}

FieldDef& FieldDefs::add(FieldDef def) {
    // A name made only of blanks counts as empty; a name that passes is stored untrimmed.
    if (text::trim(def.name).empty()) throw Error("A field needs a name");
    if (find(def.name)) throw Error("Duplicate field name '" + def.name + "'");
    if (def.type == FieldType::Decimal) {
        if (def.scale < 0 || def.scale > 18)
            throw Error("Field '" + def.name + "' has an invalid scale");
        // A precision outside 1 to 18 becomes 18 before scale is compared with it, so precision 0
        // with scale 6 is accepted as 18,6 while precision 5 with scale 6 throws.
        if (def.precision <= 0 || def.precision > 18) def.precision = 18;
        if (def.scale > def.precision)
            throw Error("Field '" + def.name + "' has a scale above its precision");
    }
    m_defs.push_back(std::move(def));
    // The returned reference points into the vector, so a later add that makes it grow leaves the
    // reference dangling.
    return m_defs.back();
}

FieldDef& FieldDefs::addUnique(FieldDef def) {
    if (find(def.name)) {
        const std::string base = def.name;
        int k = 1;
        while (find(base + "_" + std::to_string(k))) ++k;
        def.name = base + "_" + std::to_string(k);
    }
    return add(std::move(def));
}

const FieldDef* FieldDefs::find(std::string_view name) const {
    int i = indexOf(name);
    return i < 0 ? nullptr : &m_defs[static_cast<size_t>(i)];
}

FieldDef* FieldDefs::find(std::string_view name) {
    int i = indexOf(name);
    return i < 0 ? nullptr : &m_defs[static_cast<size_t>(i)];
}

int FieldDefs::indexOf(std::string_view name) const {
    for (size_t i = 0; i < m_defs.size(); ++i)
        if (text::equalsIgnoreCase(m_defs[i].name, name)) return static_cast<int>(i);
    return -1;
}

std::vector<std::string> splitFieldNames(std::string_view list) {
    std::vector<std::string> names;
    size_t start = 0;
    // Letting i reach list.size() treats the end of the text as a last separator, so the final
    // name is flushed; "A; ,B" yields A and B, and the blank middle piece is dropped.
    for (size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == ';' || list[i] == ',') {
            std::string name = text::trim(list.substr(start, i - start));
            if (!name.empty()) names.push_back(std::move(name));
            start = i + 1;
        }
    }
    return names;
}

}  // namespace platform::dataset
