/*
 * Tests the JSON transfer layer at three levels: the text forms of money and dates, the field
 * readers, and whole lists read from documents. Money is a Currency built from a raw int64 with
 * four implied decimals, so raw 12345678 is 1234.5678. Each field reader turns one JSON value into
 * an int, money, date, flag or text, and throws TransferError when it refuses the value. The
 * table-driven tests pair a JSON snippet with the expected text, or with nullptr for a refusal.
 * The last tests read whole documents through JSONToListaComanda and JSONToListaPessoa and check
 * duplicate members, rounding taken from the digits, and request memory accounting.
 */
#include "server/transfer/TransferJson.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "platform/datetime/DateTime.h"
#include "server/transfer/utComandas.h"
#include "server/transfer/utPessoas.h"

namespace {

using platform::Currency;

// Worked example: raw 1234567890123456 is 123456789012.3456, which has sixteen significant digits.
// The sixteenth digit, 6, rounds the fifteenth up, giving ...346. The int64 maximum is
// 922337203685477.5807, which rounds to 922337203685478 because nothing past fifteen digits is
// written.
TEST(MoneyText, FifteenSignificantDigitsNoTrailingZeros) {
    static const struct {
        int64_t raw;
        const char* expected;
    } kCases[] = {
        {0, "0"},
        {5000, "0.5"},
        {1000, "0.1"},
        {100000, "10"},
        {12345678, "1234.5678"},
        {1, "0.0001"},
        {-1, "-0.0001"},
        {-125000, "-12.5"},
        {1234000, "123.4"},
        // Fifteen significant digits are written as they are.
        {123456789012345, "12345678901.2345"},
        {-123456789012345, "-12345678901.2345"},
        // Sixteen and more are rounded to fifteen, half away from zero.
        {1234567890123456, "123456789012.346"},
        {1234567890123449, "123456789012.345"},
        {1234567890123445, "123456789012.345"},
        {-1234567890123455, "-123456789012.346"},
        {1000000000000001, "100000000000"},
        {9999999999999999, "1000000000000"},
        {std::numeric_limits<int64_t>::max(), "922337203685478"},
        {std::numeric_limits<int64_t>::min(), "-922337203685478"},
    };
    // Streaming c.raw into the expectation names the failing row in the test output.
    for (const auto& c : kCases)
        EXPECT_EQ(transfer::moneyText(Currency::fromRaw(c.raw)), c.expected) << c.raw;
}

// Dates are day counts held in doubles, and the fraction is the time of day. For example, 10:30:15
// is 37815 of 86400 seconds, which gives .4376736111. The cases show where exponent form starts:
// 0.00001 stays plain but 1e-7 does not, and 123456789012345 stays plain but 1e15 does not.
// Negative zero is written as "0".
TEST(DateText, DayCountsLikeMoney) {
    static const struct {
        double value;
        const char* expected;
    } kCases[] = {
        {45291, "45291"},
        {platform::encodeDate(2023, 12, 31), "45291"},
        {45291.5, "45291.5"},
        {45291 + platform::encodeTime(10, 30, 15), "45291.4376736111"},
        {45291 + platform::encodeTime(23, 59, 59, 999), "45291.9999999884"},
        {-1.25, "-1.25"},
        {0.0, "0"},
        {-0.0, "0"},
        {0.25, "0.25"},
        {0.00001, "0.00001"},
        {1e-7, "1e-7"},
        {1e15, "1e15"},
        {123456789012345, "123456789012345"},
    };
    for (const auto& c : kCases) EXPECT_EQ(transfer::dateText(c.value), c.expected) << c.value;
    // NaN and infinity have no day count, so dateText refuses both instead of writing them.
    EXPECT_THROW(transfer::dateText(std::nan("")), TransferError);
    EXPECT_THROW(transfer::dateText(std::numeric_limits<double>::infinity()), TransferError);
}

// kParseFullPrecisionFlag makes rapidjson parse doubles exactly, so the readers see the closest
// value to the literal. A parse error fails the test, but the document is still returned.
platform::rest::JsonDocument parse(const char* json) {
    platform::rest::JsonDocument d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(json);
    EXPECT_FALSE(d.HasParseError()) << json;
    return d;
}

// A case of a field conversion: the JSON value, and the expected result as text (nullptr when
// the value must be refused).
struct ConversionCase {
    const char* json;
    const char* expected;
};

// Checks each case against a reader that gives its result as text.
template <size_t N, class Read>
void expectConversions(const ConversionCase (&cases)[N], Read read) {
    for (const auto& c : cases) {
        // Each case gets its own freshly parsed document, so no case can affect another.
        auto v = parse(c.json);
        if (c.expected)
            EXPECT_EQ(read(v), c.expected) << c.json;
        else
            EXPECT_THROW(read(v), TransferError) << c.json;
    }
}

// Integers come from JSON integers or from strings of decimal digits inside the 32-bit range, and
// null reads as 0. A number written as 12.0 or 1e2 is refused even though its value is whole.
// Strings with a space, extra characters or no digits are also refused.
TEST(FieldConversion, Integer) {
    static const ConversionCase kCases[] = {
        {"42", "42"},
        {"-7", "-7"},
        {"2147483647", "2147483647"},
        {"-2147483648", "-2147483648"},
        {"\"42\"", "42"},
        {"\"-42\"", "-42"},
        {"\"007\"", "7"},
        {"null", "0"},
        {"2147483648", nullptr},
        {"\"2147483648\"", nullptr},
        {"12.0", nullptr},
        {"1e2", nullptr},
        {"\"1x\"", nullptr},
        {"\" 1\"", nullptr},
        {"\"\"", nullptr},
        {"true", nullptr},
        {"[]", nullptr},
        {"{}", nullptr},
    };
    expectConversions(kCases, [](const platform::rest::JsonValue& v) {
        return std::to_string(transfer::readInteger(v, "FID"));
    });
}

// Money is accepted as a number or as a string, and exponents are allowed. More than four decimals
// round ties to even: 0.00015 is 1.5 units and becomes 2, 0.00005 becomes 0, and 2.00025 becomes
// 20002 units. The string 922337203685477.5807 is exactly the int64 maximum and is accepted, while
// .5808 overflows and is refused.
TEST(FieldConversion, Money) {
    static const ConversionCase kCases[] = {
        {"1234.5678", "1234.5678"},
        {"\"1234.5678\"", "1234.5678"},
        {"0.1", "0.1"},
        {"10", "10"},
        {"-3", "-3"},
        {"-0.0001", "-0.0001"},
        {"12345678901.2345", "12345678901.2345"},
        {"\"922337203685477.5807\"", "922337203685478"},
        // More than four decimals round to four, ties to even.
        {"0.00005", "0"},
        {"0.00015", "0.0002"},
        {"\"2.00025\"", "2.0002"},
        {"1e2", "100"},
        {"\"1.5E1\"", "15"},
        {"null", "0"},
        {"922337203685478", nullptr},
        {"\"922337203685477.5808\"", nullptr},
        {"1e300", nullptr},
        {"18446744073709551615", nullptr},
        {"\"12,5\"", nullptr},
        {"\"abc\"", nullptr},
        {"\" 1\"", nullptr},
        {"\".5\"", nullptr},
        {"true", nullptr},
        {"[1]", nullptr},
    };
    expectConversions(kCases, [](const platform::rest::JsonValue& v) {
        return transfer::moneyText(transfer::readMoney(v, "FValor"));
    });
}

// Dates are read only as numbers or numeric strings, so a calendar string like "2023-12-31" is
// refused. The string "1e999" is refused because it overflows a double.
TEST(FieldConversion, Date) {
    static const ConversionCase kCases[] = {
        {"45291", "45291"}, {"45291.5", "45291.5"}, {"\"45291.25\"", "45291.25"}, {"-2", "-2"},
        {"null", "0"},      {"\"1e999\"", nullptr}, {"\"2023-12-31\"", nullptr},  {"true", nullptr},
        {"{}", nullptr},
    };
    expectConversions(kCases, [](const platform::rest::JsonValue& v) {
        return transfer::dateText(transfer::readDate(v, "FData"));
    });
}

TEST(FieldConversion, FlagAndText) {
    // Flags accept only JSON booleans or null. The number 1 and the string "true" are refused.
    static const ConversionCase kFlags[] = {
        {"true", "1"},  {"false", "0"},        {"null", "0"},
        {"1", nullptr}, {"\"true\"", nullptr}, {"[]", nullptr},
    };
    expectConversions(kFlags, [](const platform::rest::JsonValue& v) {
        return std::to_string(transfer::readFlag(v, "FAberta"));
    });
    // Text takes strings as they are and numbers as their own digits, so 18446744073709551615
    // keeps all twenty digits. Null reads as empty text. Booleans, objects and arrays are refused.
    static const ConversionCase kTexts[] = {
        {"\"Jo\\u00e3o\"", "Jo\xC3\xA3o"},
        {"\"\"", ""},
        {"12", "12"},
        {"-12", "-12"},
        {"1.5", "1.5"},
        {"18446744073709551615", "18446744073709551615"},
        {"null", ""},
        {"true", nullptr},
        {"{}", nullptr},
        {"[\"a\"]", nullptr},
    };
    expectConversions(
        kTexts, [](const platform::rest::JsonValue& v) { return transfer::readText(v, "FNome"); });
    // The expected string is built with an explicit length of 3 so that the embedded NUL and the
    // byte after it are compared too.
    EXPECT_EQ(transfer::readText(parse("\"a\\u0000b\""), "FNome"), std::string("a\0b", 3));
    // A value built in memory (not through the validating parser) with broken UTF-8.
    platform::rest::JsonValue broken("\xC3(", 2);
    EXPECT_THROW(transfer::readText(broken, "FNome"), TransferError);
}

TEST(ParseJson, RefusesWhatIsNotJson) {
    // These are empty input, an unclosed object, trailing text, single quotes, a bare NaN and
    // broken UTF-8 inside a string.
    static const char* const kBad[] = {
        "", "{", "{} x", "{'a':1}", "NaN", "\"\xC3(\"",
    };
    for (const char* text : kBad) EXPECT_THROW(transfer::parseJson(text), TransferError) << text;
    // Deep nesting must not exhaust the stack: the text parses, and the caller refuses it.
    std::string deep(200000, '[');
    deep += std::string(200000, ']');
    EXPECT_TRUE(transfer::parseJson(deep).IsArray());
}

}  // namespace

namespace {

// A comanda list whose first comanda, read once, stands again through "ref" after the JSON
// gives a member a second time.
std::string comandasWith(const std::string& fieldsTail) {
    // fieldsTail is spliced into the list's fields object just after the FListaComanda array and
    // before the closing braces. An empty tail gives a document with each member once.
    return R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[)"
           R"({"type":"utComandas.TComanda","id":2,"fields":{"FID":1,"FItens":[)"
           R"({"type":"utComandas.TComandaItens","id":3,"fields":{"FDescricao":"Suco"}}]}}])" +
           fieldsTail + "}}";
}

}  // namespace

// Member names match without regard to letter case, so "flistacomanda" and "FLISTACOMANDA" count
// as a second FListaComanda. Repeats are refused at every level: in fields, and among type, id and
// ref.
TEST(TransferReading, MembersGivenTwiceAreRefused) {
    // Refers to id 2, the comanda that the first FListaComanda array already read.
    const std::string ref = R"([{"type":"utComandas.TComanda","ref":2}])";
    const struct {
        const char* name;
        std::string json;
    } kCases[] = {
        {"the list twice, then a ref into the first", comandasWith(R"(,"FListaComanda":)" + ref)},
        {"the list twice in another letter case", comandasWith(R"(,"flistacomanda":)" + ref)},
        {"the list twice, the second empty", comandasWith(R"(,"FLISTACOMANDA":[])")},
        {"a comanda's items twice",
         R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[)"
         R"({"type":"utComandas.TComanda","id":2,"fields":{"FItens":[],"fitens":null}}]}})"},
        {"a plain field twice",
         R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[)"
         R"({"type":"utComandas.TComanda","id":2,"fields":{"FID":1,"fid":2}}]}})"},
        {"fields twice",
         R"({"type":"utComandas.TListaComanda","id":1,"fields":{},"Fields":{"FListaComanda":[]}})"},
        {"type twice",
         R"({"type":"utComandas.TListaComanda","TYPE":"utComandas.TListaComanda","id":1,"fields":{}})"},
        {"id twice", R"({"type":"utComandas.TListaComanda","id":1,"Id":1,"fields":{}})"},
        {"ref twice", R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[)"
                      R"({"type":"utComandas.TComanda","id":2,"fields":{}},)"
                      R"({"type":"utComandas.TComanda","ref":2,"REF":2}]}})"},
    };
    for (const auto& c : kCases) {
        // SCOPED_TRACE puts the case name into any failure raised inside this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_THROW(JSONToListaComanda(c.json), TransferError);
    }
    // Once each, the same members read fine.
    auto lista = JSONToListaComanda(comandasWith(""));
    ASSERT_NE(lista, nullptr);
    ASSERT_EQ(lista->ListaComanda().size(), 1u);
    EXPECT_EQ(lista->ListaComanda()[0]->Itens()[0]->Descricao(), "Suco");
}

// Money is rounded from the JSON digits rather than from a double. A double cannot hold
// 1234.56785000000000001, and would make it look like a true tie that goes to even. Read from the
// digits it lies past the tie, so it rounds up to 1234.5679. For 12345678901.23456789, the digits
// after the fourth decimal are 6789, so .2345 rounds up to .2346.
TEST(TransferReading, NumbersAreReadFromTheirOwnDigits) {
    auto limite = [](const std::string& number) {
        auto lista = JSONToListaPessoa(
            R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[)"
            R"({"type":"utPessoas.TPessoa","id":2,"fields":{"FLimite":)" +
            number + "}}]}}");
        return transfer::moneyText(lista->ListaPessoa()[0]->Limite());
    };
    // Past the tie by digits a double cannot hold: rounds up, as the text says.
    EXPECT_EQ(limite("1234.56785000000000001"), "1234.5679");
    EXPECT_EQ(limite("-1234.56785000000000001"), "-1234.5679");
    EXPECT_EQ(limite("1234.56785"), "1234.5678");  // a true tie goes to even
    // Hundreds of leading zeros do not disturb reading: both values sit far below half a unit and
    // become 0.
    EXPECT_EQ(limite("0." + std::string(360, '0')), "0");
    EXPECT_EQ(limite("0." + std::string(360, '0') + "1"), "0");
    EXPECT_EQ(limite("12345678901.23456789"), "12345678901.2346");
    EXPECT_THROW(limite("2230000000000371763717645577e301"), TransferError);
    EXPECT_THROW(limite("1e400"), TransferError);  // no JSON number the reader accepts
}

// Every TPessoa read counts against the lease of the current request, and this includes each copy
// made through "ref". The total here is objects = 2 × 2000 × sizeof(TPessoa).
TEST(TransferReading, ObjectsCountAgainstTheRequestsMemoryInAHandler) {
    // Persons with every field at its default: a few bytes of JSON each, a whole object each,
    // and as many again through "ref" copies.
    std::string json = R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[)";
    constexpr int kPessoas = 2000;
    for (int id = 2; id < kPessoas + 2; ++id) {
        json += (id > 2 ? "," : "");
        json += R"({"type":"utPessoas.TPessoa","id":)" + std::to_string(id) + R"(,"fields":{}})";
    }
    for (int i = 0; i < kPessoas; ++i) json += R"(,{"type":"utPessoas.TPessoa","ref":2})";
    json += "]}}";
    const size_t objects = 2 * kPessoas * sizeof(TPessoa);

    // Outside a handler nothing is counted.
    EXPECT_FALSE(platform::rest::requestMemoryCounted());
    // No scope is active here, so even the full list is read without any limit.
    ASSERT_NE(JSONToListaPessoa(json), nullptr);

    const struct {
        const char* name;
        size_t budget;  // each request may hold a quarter of it
        bool fits;
    } kCases[] = {
        {"room for the objects", 8 * objects, true},
        {"room for half of them", 2 * objects, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        platform::rest::BodyBudget budget(c.budget);
        {
            // The lease draws from the budget, and the scope makes reads on this thread count
            // against it. They are destroyed in reverse order, so counting stops before the lease
            // gives its memory back.
            platform::rest::BodyLease lease(&budget, "10.0.0.1");
            platform::rest::RequestMemoryScope scope(&lease);
            if (c.fits) {
                auto lista = JSONToListaPessoa(json);
                ASSERT_NE(lista, nullptr);
                EXPECT_EQ(lista->ListaPessoa().size(), 2u * kPessoas);
                // The list is still alive here, so the lease holds at least the bytes of every
                // object it counted.
                EXPECT_GE(lease.held(), objects);
            } else {
                EXPECT_THROW(JSONToListaPessoa(json), platform::rest::MemoryRefused);
            }
        }
        EXPECT_EQ(budget.held(), 0u);  // given back with the lease
    }
}
