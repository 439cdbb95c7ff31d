/*
 * Reads INI text into two maps. parse() turns the bytes into UTF-8, splits them into lines and
 * stores each value under its section and key, both trimmed and upper-cased, so lookups ignore
 * case and surrounding spaces. The readers only look values up and fall back to the caller's
 * default when the key is absent. readInteger converts through strToIntDef, which takes decimal or
 * hexadecimal.
 */
#include "platform/ini/IniFile.h"

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/text/Text.h"

namespace platform::ini {

namespace {

// Since parse() splits lines at '\n', no parsed section or key contains it, so two different pairs
// never share a map key.
std::string keyOf(std::string_view section, std::string_view key) {
    return text::upperAscii(text::trim(section)) + '\n' + text::upperAscii(text::trim(key));
}

// UTF-16 code units of the bytes after a byte-order mark; an odd last byte is dropped.
std::u16string utf16Of(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a));
    }
    return units;
}

// The file's text as UTF-8, told apart as the Windows profile routines do: a byte-order mark
// of UTF-16 (either order, Notepad's "Unicode") or of UTF-8; without one, UTF-8 when the bytes
// are, else the Windows code page of the shops, 1252.
std::string textOf(std::string_view bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") return text::fromUtf16(utf16Of(bytes.substr(2), false));
    if (bytes.substr(0, 2) == "\xFE\xFF") return text::fromUtf16(utf16Of(bytes.substr(2), true));
    // A UTF-8 mark is only skipped; the rest is judged like unmarked text.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return text::utf8OrCp1252(bytes);
}

}  // namespace

IniFile::IniFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the object empty with m_loaded false, so every read
    // returns its default.
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    parse(ss.str());
    m_loaded = true;
}

IniFile IniFile::fromText(std::string_view text) {
    IniFile f;
    f.parse(text);
    f.m_loaded = true;
    return f;
}

void IniFile::parse(std::string_view bytes) {
    const std::string converted = textOf(bytes);
    std::string_view raw = converted;
    std::string section;
    bool inSection = false;
    size_t pos = 0;
    // The <= reads a last line that has no '\n'. Text ending in '\n' yields one extra empty line,
    // which is skipped.
    while (pos <= raw.size()) {
        size_t nl = raw.find('\n', pos);
        if (nl == std::string_view::npos) nl = raw.size();
        std::string line = text::trim(raw.substr(pos, nl - pos));
        pos = nl + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            section = text::upperAscii(text::trim(
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            m_sections[section] = true;
            inSection = true;
            continue;
        }
        // Lines before the first section header are ignored.
        if (!inSection) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = keyOf(section, line.substr(0, eq));
        // The first occurrence of a key wins, as with the Windows profile routines.
        m_values.emplace(k, text::trim(line.substr(eq + 1)));
    }
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto it = m_values.find(keyOf(section, key));
    // The default is returned only for an absent key; a key present with an empty value gives the
    // empty string.
    return it == m_values.end() ? std::string(def) : it->second;
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const {
    auto it = m_values.find(keyOf(section, key));
    if (it == m_values.end()) return def;
    // A value that is present but not numeric also gives the default.
    return strToIntDef(it->second, def);
}

bool IniFile::sectionExists(std::string_view section) const {
    return m_sections.count(text::upperAscii(text::trim(section))) > 0;
}

int strToIntDef(std::string_view s, int def) {
    std::string t = text::trim(s);
    if (t.empty()) return def;
    size_t i = 0;
    bool neg = false;
    // An optional sign comes first, then "$" or "0x" marks hexadecimal. "-", "$" or "0x" alone
    // give the default.
    if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
    int base = 10;
    if (i < t.size() && (t[i] == '$')) {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= t.size()) return def;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return def;
        v = v * base + d;
        // Checked after every digit so the 64-bit value cannot overflow. Hexadecimal stops above
        // 0xFFFFFFFF; decimal stops above 2147483648, the magnitude of the lowest int.
        if (v > (base == 16 ? 0xFFFFFFFFLL : 2147483648LL)) return def;
    }
    // Hexadecimal keeps the low 32 bits as an int: "$FFFFFFFF" gives -1, and so does "-$1".
    if (base == 16) return static_cast<int>(static_cast<uint32_t>(neg ? -v : v));
    if (neg) v = -v;
    // Decimal must fit an int: "-2147483648" passes, but "2147483648" gives the default.
    if (v > 2147483647LL || v < -2147483648LL) return def;
    return static_cast<int>(v);
}

}  // namespace platform::ini
