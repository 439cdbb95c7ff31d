/*
 * Checks the text helpers: which byte strings count as well-formed UTF-8, conversion between UTF-8
 * and ISO 8859-1, UTF-16 unit counts, and uppercasing that reaches accented letters. Each case
 * table is walked in a loop that streams the input into the failure message.
 */
#include <gtest/gtest.h>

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
    // The text goes in as a C string, so no case can hold an embedded NUL.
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
        {"\xE2\x82\xAC", "?", 1},            // the euro sign is not in ISO 8859-1
        {"\xF0\x9F\x98\x80", "?", 2},        // one character, two UTF-16 units
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(platform::text::utf8ToLatin1(c.utf8), c.latin1) << c.utf8;
        // A character outside the Basic Multilingual Plane counts as two units, while the euro
        // sign counts one.
        EXPECT_EQ(platform::text::utf16Length(c.utf8), c.units) << c.utf8;
    }
    EXPECT_EQ(platform::text::latin1ToUtf8("S\xE3o"), "S\xC3\xA3o");
    // Accented letters are uppercased too, and each stays a two-byte UTF-8 sequence.
    EXPECT_EQ(platform::text::upperLatin("s\xC3\xA3o jos\xC3\xA9"), "S\xC3\x83O JOS\xC3\x89");
}
