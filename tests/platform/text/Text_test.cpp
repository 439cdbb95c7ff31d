#include <gtest/gtest.h>

#include <string>

#include "platform/text/Text.h"

TEST(Utf8, WellFormedOnly) {
    static const struct {
        const char* text;
        bool valid;
    } kCases[] = {
        {"", true},
        {"Jo\xC3\xA3o", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xE3", false},              // Latin-1 byte, not UTF-8
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xC3", false},              // cut short
    };
    for (const auto& c : kCases) EXPECT_EQ(platform::text::isValidUtf8(c.text), c.valid) << c.text;
}

TEST(Text, Latin1RoundTripAndCodeUnits) {
    static const struct {
        const char* utf8;
        const char* latin1;
        size_t units;
    } kCases[] = {
        {"", "", 0},
        {"S\xC3\xA3o Paulo", "S\xE3o Paulo", 9},
        {"\xE2\x82\xAC", "?", 1},      // the euro sign is not in ISO 8859-1
        {"\xF0\x9F\x98\x80", "?", 2},  // one character, two UTF-16 units
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(platform::text::utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
        EXPECT_EQ(platform::text::utf16Length(c.utf8), c.units) << c.utf8;
    }
    EXPECT_EQ(platform::text::latin1ToUtf8("S\xE3o"), "S\xC3\xA3o");
    EXPECT_EQ(platform::text::upperLatin("s\xC3\xA3o jos\xC3\xA9"), "S\xC3\x83O JOS\xC3\x89");
}

TEST(Text, Latin1ToUtf8CopiesAsciiAndEncodesTheRest) {
    // Plain ASCII is copied whole; the bytes from the first one above 0x7F on are encoded.
    static const struct {
        std::string latin1;
        std::string utf8;
    } kCases[] = {
        {"", ""},
        {"PRODUTO DE CARGA 1", "PRODUTO DE CARGA 1"},
        {"\xE3", "\xC3\xA3"},
        {"\xE3o", "\xC3\xA3o"},
        {"Jo\xE3o", "Jo\xC3\xA3o"},
        {"CAF\xC9", "CAF\xC3\x89"},
        {"\x7F\x80\xFF", "\x7F\xC2\x80\xC3\xBF"},
        {std::string("A\0B", 3), std::string("A\0B", 3)},
        {std::string("\xE9\0\xE9", 3), std::string("\xC3\xA9\0\xC3\xA9", 5)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.latin1);
        EXPECT_EQ(platform::text::latin1ToUtf8(c.latin1), c.utf8);
        EXPECT_EQ(platform::text::utf8ToLatin1(c.utf8), c.latin1);
    }
}

TEST(Text, Windows1252BothWays) {
    static const struct {
        const char* utf8;
        const char* cp1252;
    } kCases[] = {
        {"Padr\xC3\xA3o", "Padr\xE3o"},
        {"\xE2\x82\xAC 1,00", "\x80 1,00"},  // euro sign
        {"\xE2\x80\x9C"
         "aspas\xE2\x80\x9D",
         "\x93"
         "aspas\x94"},         // curly quotes
        {"\xC2\x81", "\x81"},  // undefined byte maps to itself
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(platform::text::utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
        EXPECT_EQ(platform::text::cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
    }
    EXPECT_EQ(platform::text::utf8ToCp1252("\xE4\xB8\xAD"), "?");  // not in the code page
    // Valid UTF-8 stays as it is; a stray Windows byte turns the whole text into Windows-1252.
    EXPECT_EQ(platform::text::utf8OrCp1252("Padr\xC3\xA3o"), "Padr\xC3\xA3o");
    EXPECT_EQ(platform::text::utf8OrCp1252("Padr\xE3o \x93"
                                           "x\x94"),
              "Padr\xC3\xA3o \xE2\x80\x9C"
              "x\xE2\x80\x9D");
}
