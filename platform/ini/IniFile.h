#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform::ini {

//! A Windows INI file read once: section and key names match without regard to case, a value
//! is the text after the first "=" with surrounding blanks removed, and nothing is escaped.
//! The encoding is the Windows profile routines': UTF-16 (little or big endian) or UTF-8 after
//! a byte-order mark; without one UTF-8, or Windows-1252 when the bytes are not UTF-8. Values
//! come out as UTF-8. A missing or unreadable file reads as empty.
class IniFile {
public:
    explicit IniFile(const std::string& path);
    //! Parses INI bytes, in any of the encodings above.
    static IniFile fromText(std::string_view text);

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def = {}) const;
    //! The value as a decimal (or "$"/"0x" hexadecimal) 32-bit integer, else def.
    int readInteger(std::string_view section, std::string_view key, int def) const;
    bool sectionExists(std::string_view section) const;
    bool loaded() const { return m_loaded; }

private:
    IniFile() = default;
    void parse(std::string_view bytes);

    // Keys are stored upper-cased as "SECTION\nKEY".
    std::map<std::string, std::string> m_values;
    std::map<std::string, bool> m_sections;
    bool m_loaded = false;
};

//! Windows' rule for integers in INI files and StrToIntDef: optional sign, decimal digits or
//! "$"/"0x" hexadecimal, 32-bit range; otherwise def.
int strToIntDef(std::string_view text, int def);

}  // namespace platform::ini
