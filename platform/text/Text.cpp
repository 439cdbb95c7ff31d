/*
 * Converts text among UTF-8, Latin-1, Windows-1252 and UTF-16, and offers ASCII and Latin case
 * folding, trimming and validation. There are two UTF-8 readers with different rules. decode is
 * lenient: it always advances and yields U+FFFD for a broken sequence, and every conversion that
 * reads UTF-8 uses it. utf8SequenceLength is strict and returns 0 for anything invalid, and it
 * backs isValidUtf8 and leadingCharacters. All output is built with appendUtf8.
 */
#include "platform/text/Text.h"

namespace platform::text {

namespace {

// Decodes one code point from UTF-8 at s[i]; advances i. Returns 0xFFFD on a broken sequence.
char32_t decode(std::string_view s, size_t& i) {
    // On a broken continuation, i stays on the offending byte, so the next call starts decoding
    // there.
    auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int extra;
    char32_t cp;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return 0xFFFD;
    }
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    // These are the smallest code points each length may encode. Overlong forms are rejected: C0
    // 80 decodes to 0, which is below 0x80, so the result is U+FFFD.
    static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

}  // namespace

// Expects cp to be at most 0x10FFFF. For example, U+00E9 becomes C3 A9, and U+20AC becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t utf8SequenceLength(std::string_view text, size_t i) {
    if (i >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    size_t len;
    char32_t cp;
    // C0 and C1 are left out because they can only start overlong forms, so the two-byte case
    // needs no minimum check. Leads above F4 would exceed U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as invalid, not as incomplete.
    if (i + len > text.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool isValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t len = utf8SequenceLength(text, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string_view leadingCharacters(std::string_view text, size_t characters) {
    size_t end = 0;
    for (size_t n = 0; end < text.size() && n < characters; ++n) {
        const size_t len = utf8SequenceLength(text, end);
        // An invalid byte counts as one character, so the scan always moves on. For "ação" and 2
        // characters, the result is "aç", which is 3 bytes.
        end += len == 0 ? 1 : len;
    }
    return text.substr(0, end);
}

std::string latin1ToUtf8(std::string_view latin1) {
    // Most database text is plain ASCII, which is the same bytes in both: copied whole, and
    // only from the first accented letter on encoded one by one.
    size_t ascii = 0;
    while (ascii < latin1.size() && static_cast<unsigned char>(latin1[ascii]) < 0x80) ++ascii;
    // Text that is all ASCII comes back unchanged, with no encoding work.
    if (ascii == latin1.size()) return std::string(latin1);
    std::string out;
    out.reserve(latin1.size() + latin1.size() / 8);
    out.append(latin1.data(), ascii);
    // Each Latin-1 byte value is its own code point.
    for (char c : latin1.substr(ascii)) appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        char32_t cp = decode(utf8, i);
        // Code points above U+00FF become '?', and so do broken sequences, since U+FFFD is above
        // that range.
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
    return out;
}

namespace {
// Windows-1252 0x80-0x9F; 0 marks the five undefined bytes, which map to themselves.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size() + cp1252.size() / 8);
    for (char c : cp1252) {
        auto b = static_cast<unsigned char>(c);
        char32_t cp = b;
        // The five undefined bytes pass through as the C1 controls of the same value.
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0) cp = kCp1252High[b - 0x80];
        appendUtf8(out, cp);
    }
    return out;
}

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            out += utf8[i++];
            continue;
        }
        char32_t cp = decode(utf8, i);
        char byte = '?';
        // U+00A0 to U+00FF keep their byte. U+0080 to U+009F map back only where the 1252 table
        // has no entry there, so 0x81 round-trips. Any other code point is looked up in the table,
        // so U+20AC becomes 0x80; anything not found becomes '?'.
        if (cp >= 0xA0 && cp <= 0xFF) {
            byte = static_cast<char>(cp);
        } else if (cp >= 0x80 && cp < 0xA0) {
            if (kCp1252High[cp - 0x80] == 0) byte = static_cast<char>(cp);
        } else {
            for (int k = 0; k < 32; ++k)
                if (kCp1252High[k] != 0 && kCp1252High[k] == cp) byte = static_cast<char>(0x80 + k);
        }
        out += byte;
    }
    return out;
}

std::string utf8OrCp1252(std::string_view bytes) {
    // Text that is valid UTF-8, plain ASCII included, is kept as is; anything else is read as
    // Windows-1252.
    return isValidUtf8(bytes) ? std::string(bytes) : cp1252ToUtf8(bytes);
}

std::u16string toUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decode(utf8, i);
        // Above the BMP, a code point becomes a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // which gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            // This inverts the pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
            // U+1F600. A lone surrogate becomes U+FFFD.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        appendUtf8(out, cp);
    }
    return out;
}

size_t utf16Length(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = decode(utf8, i);
        // Counts the same units toUtf16 would produce, with two for each code point above U+FFFF.
        n += cp >= 0x10000 ? 2 : 1;
    }
    return n;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string upperLatin(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = decode(s, i);
        // Uppercases a to z and Latin-1 à to þ by subtracting 32, but leaves ÷ (U+00F7) and ÿ as
        // they are. Bytes that do not decode come out as U+FFFD.
        if (cp >= 'a' && cp <= 'z')
            cp -= 32;
        else if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)
            cp -= 32;
        appendUtf8(out, cp);
    }
    return out;
}

// Every byte up to 32, control characters included, counts as blank. A UTF-8 no-break space is not
// trimmed.
std::string_view trimmed(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

std::string trim(std::string_view s) { return std::string(trimmed(s)); }

// Only ASCII letters are folded; bytes from 0x80 up must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace platform::text
