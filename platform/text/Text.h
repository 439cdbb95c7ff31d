#pragma once

#include <string>
#include <string_view>

namespace platform::text {

//! Appends a code point (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t cp);
//! Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
//! U+10FFFF).
bool isValidUtf8(std::string_view text);
//! The length of the well-formed UTF-8 sequence that begins at text[i]; 0 when none does.
size_t utf8SequenceLength(std::string_view text, size_t i);
//! The beginning of a text up to `characters` characters, for a message that quotes it: a
//! well-formed UTF-8 sequence is one character, any other byte one too.
std::string_view leadingCharacters(std::string_view text, size_t characters);
//! ISO 8859-1 bytes to UTF-8.
std::string latin1ToUtf8(std::string_view latin1);
//! UTF-8 to ISO 8859-1; a character outside the charset (or a broken sequence) becomes "?".
std::string utf8ToLatin1(std::string_view utf8);
//! UTF-8 to UTF-16 code units; a broken sequence becomes U+FFFD.
std::u16string toUtf16(std::string_view utf8);
//! Windows-1252 bytes to UTF-8; the five bytes that code page leaves undefined (0x81, 0x8D,
//! 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
std::string cp1252ToUtf8(std::string_view cp1252);
//! UTF-8 to Windows-1252; a character outside the code page (or a broken sequence) becomes "?".
std::string utf8ToCp1252(std::string_view utf8);
//! The text as UTF-8: unchanged when it is valid UTF-8, else read as Windows-1252 (files that
//! shops edit on Windows mix the two).
std::string utf8OrCp1252(std::string_view bytes);
//! UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string fromUtf16(std::u16string_view utf16);
//! Number of UTF-16 code units of a UTF-8 text: how the system counts characters.
size_t utf16Length(std::string_view utf8);
//! Upper-cases the ASCII letters a-z only.
std::string upperAscii(std::string_view s);
//! Upper-cases letters of the Latin-1 range too (á becomes Á), as the suite's locale-aware
//! upper-casing does for Portuguese text.
std::string upperLatin(std::string_view s);
//! Removes leading and trailing characters whose code is 32 or below.
std::string trim(std::string_view s);
//! The same, as a view of the text.
std::string_view trimmed(std::string_view s);
//! Case-insensitive comparison of ASCII letters.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform::text
