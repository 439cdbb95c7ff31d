/*
 * Tests how dataset values turn into text, convert between kinds, round to decimals of a fixed
 * scale, and are fitted to a field definition by coerce. Each test walks a static table of cases
 * and checks every entry the same way, then checks the inputs that must throw Error. The text
 * checks use the Brazilian forms: a comma as the decimal separator, dd/mm/yyyy dates and
 * True/False.
 */
#include <gtest/gtest.h>

#include "platform/dataset/Error.h"
#include "platform/dataset/RowStore.h"
#include "platform/dataset/Value.h"

using platform::Currency;
using platform::encodeDate;
using platform::encodeTime;
using platform::dataset::Error;
using platform::dataset::FieldDef;
using platform::dataset::FieldType;
using platform::dataset::Value;
using platform::dataset::detail::coerce;

// The text form is what digests of rows are made of: the forms of the suite's programs under
// Brazilian regional settings.
TEST(Value, TextForms) {
    // Doubles lose trailing zeros and show up to 15 significant digits (1/3 gives fifteen 3s).
    // They switch to E notation only for very small or very large magnitudes: 1.5e-7 and 1e20 do,
    // 0.00001 does not. Currency::fromRaw(125000) prints 12,5, so raw currency counts
    // ten-thousandths. decimal(12340, 3) is 12.340 and prints 12,34.
    static const struct {
        Value value;
        const char* text;
    } kCases[] = {
        {Value(), ""},
        {Value(42), "42"},
        {Value::integer(-7), "-7"},
        {Value(12.5), "12,5"},
        {Value(0.1), "0,1"},
        {Value(1.0 / 3), "0,333333333333333"},
        {Value(100.0), "100"},
        {Value(0.00001), "0,00001"},
        {Value(1.5e-7), "1,5E-7"},
        {Value(1e20), "1E20"},
        {Value(Currency::fromRaw(125000)), "12,5"},
        {Value(Currency::fromRaw(-1)), "-0,0001"},
        {Value(Currency::fromInt(3)), "3"},
        {Value::decimal(12340, 3), "12,34"},
        {Value::decimal(-5, 2), "-0,05"},
        {Value::boolean(true), "True"},
        {Value::boolean(false), "False"},
        {Value::date(encodeDate(2024, 2, 29)), "29/02/2024"},
        {Value::time(encodeTime(7, 5, 9)), "07:05:09"},
        {Value::dateTime(encodeDate(2024, 2, 29) + encodeTime(13, 1, 2)), "29/02/2024 13:01:02"},
        {Value::dateTime(encodeDate(2024, 2, 29)), "29/02/2024"},  // midnight shows the date only
        {Value("  texto  "), "  texto  "},
    };
    for (const auto& c : kCases) EXPECT_EQ(c.value.asString(), c.text);
}

TEST(Value, Conversions) {
    EXPECT_EQ(Value("  17 ").asInt64(), 17);
    // Currency raw 25000 is 2.5 and also rounds to 2.
    EXPECT_EQ(Value(2.5).asInt64(), 2);  // ties to even
    // 3.5 goes up to 4, its even neighbour, while 2.5 goes down to 2.
    EXPECT_EQ(Value(3.5).asInt64(), 4);
    EXPECT_EQ(Value(Currency::fromRaw(25000)).asInt64(), 2);
    // Text is parsed with either a comma or a dot as the decimal separator.
    EXPECT_EQ(Value("12,5").asDouble(), 12.5);
    EXPECT_EQ(Value("12.5").asCurrency(), Currency::fromRaw(125000));
    // 0.1 becomes exactly 1000 ten-thousandths, not a neighbour thrown off by the double's binary
    // error.
    EXPECT_EQ(Value(0.1).asCurrency(), Currency::fromRaw(1000));
    // 123.456789 rounded to four places is 123.4568, raw 1234568.
    EXPECT_EQ(Value::decimal(123456789, 6).asCurrency(), Currency::fromRaw(1234568));
    // Both the regional form with hours and minutes and the ISO date form are read.
    EXPECT_EQ(Value("29/02/2024 10:30").asDateTime(),
              encodeDate(2024, 2, 29) + encodeTime(10, 30, 0));
    EXPECT_EQ(Value("2024-02-29").asDateTime(), encodeDate(2024, 2, 29));
    // Single letters count for booleans, and a nonzero integer such as 2 is true.
    EXPECT_TRUE(Value("s").asBoolean());
    EXPECT_FALSE(Value("F").asBoolean());
    EXPECT_TRUE(Value(2).asBoolean());
    // Text with a fraction is refused as an integer, although a double such as 2.5 is rounded
    // instead.
    for (const char* bad : {"abc", "1.5", ""}) EXPECT_THROW(Value(bad).asInt64(), Error) << bad;
    EXPECT_THROW(Value("31/02/2024").asDateTime(), Error);
    EXPECT_THROW(Value("talvez").asBoolean(), Error);
    // 1e30 is outside the int64 range, so the conversion throws rather than wrapping.
    EXPECT_THROW(Value(1e30).asInt64(), Error);
}

TEST(Value, DecimalsRoundTiesToEven) {
    // raw is the value times ten to the scale: 7 at scale 2 is 700.
    static const struct {
        Value value;
        int scale;
        int64_t raw;
    } kCases[] = {
        {Value(Currency::fromRaw(333333)), 3, 33333},  // 33.3333 -> 33.333
        {Value(Currency::fromRaw(20005)), 3, 2000},    // 2.0005 -> 2.000 (even)
        {Value(Currency::fromRaw(20015)), 3, 2002},    // 2.0015 -> 2.002 (even)
        {Value(Currency::fromRaw(-20015)), 3, -2002},
        {Value(33.3335), 3, 33334},  // the double as written, not its binary
        {Value("0,125"), 2, 12},
        {Value("1e3"), 0, 1000},
        {Value(7), 2, 700},
        {Value("123456789012.345678"), 6, 123456789012345678},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.value.asDecimal(c.scale).raw, c.raw) << c.value.asString();
    // Twenty nines exceed int64, and 1e18 at scale 4 would need a raw of 1e22.
    EXPECT_THROW(Value("99999999999999999999").asDecimal(0), Error);
    EXPECT_THROW(Value(1e18).asDecimal(4), Error);
}

// What a field stores of a value given to it.
TEST(Value, CoercedToTheField) {
    // Builds a field definition named F, setting only type, size, precision and scale.
    auto def = [](FieldType type, int size = 0, int precision = 0, int scale = 0) {
        FieldDef d;
        d.name = "F";
        d.type = type;
        d.size = size;
        d.precision = precision;
        d.scale = scale;
        return d;
    };
    // Text is cut to size characters counted by code point, while Memo keeps all 5000. Date keeps
    // the whole day of 45000.75 and Time keeps its fraction 0.75. An empty value stays empty, even
    // for Integer.
    static const struct {
        FieldDef def;
        Value in;
        Value out;
    } kCases[] = {
        {def(FieldType::Text, 5), Value("ABCDEFG"), Value("ABCDE")},
        {def(FieldType::Text, 3), Value("ÁÇÃO"), Value("ÁÇÃ")},  // characters, not bytes
        {def(FieldType::Text, 2), Value("a😀b"), Value("a")},     // a pair is not split
        {def(FieldType::Memo), Value(std::string(5000, 'x')), Value(std::string(5000, 'x'))},
        {def(FieldType::Integer), Value("12"), Value(12)},
        {def(FieldType::Decimal, 0, 18, 3), Value(Currency::fromRaw(333333)),
         Value::decimal(33333, 3)},
        {def(FieldType::Currency), Value(10), Value(Currency::fromInt(10))},
        {def(FieldType::Date), Value::dateTime(45000.75), Value::date(45000)},
        {def(FieldType::Time), Value::dateTime(45000.75), Value::time(0.75)},
        {def(FieldType::Boolean), Value(1), Value::boolean(true)},
        {def(FieldType::Blob), Value("bytes"), Value::blob("bytes")},
        {def(FieldType::Integer), Value(), Value()},
    };
    for (const auto& c : kCases) EXPECT_EQ(coerce(c.def, c.in), c.out) << c.in.asString();
    // 2^40 is refused by an Integer field, although Value::integer holds it.
    EXPECT_THROW(coerce(def(FieldType::Integer), Value::integer(1LL << 40)), Error);
    // 100.00 needs five digits.
    EXPECT_THROW(coerce(def(FieldType::Decimal, 0, 4, 2), Value(100)), Error);
}
