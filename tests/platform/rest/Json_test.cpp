/*
 * Checks the JSON layer's number handling, validity, depth bounds and writing. Each text is parsed
 * by both parseJson and parseJsonInPlace, and the two must agree. Integers come back as an integer
 * kind and every other number comes back as a string holding its source digits. The in-place
 * parser is always given its own copy of the text.
 */
#include "platform/rest/Json.h"

#include <gtest/gtest.h>

#include <string>

using platform::rest::JsonStatus;
using platform::rest::kMaxJsonDepth;
using platform::rest::parseJson;
using platform::rest::parseJsonInPlace;
using platform::rest::writeJson;

namespace {

// The kind a number became, and its value as the readers see it.
std::string describe(const platform::rest::JsonValue& v) {
    // The checks run from narrowest to widest and the first match wins. So 42 reports "int" even
    // if the wider checks would also accept it, and 2147483648 only reaches "uint" because it
    // fails IsInt.
    if (v.IsInt()) return "int " + std::to_string(v.GetInt());
    if (v.IsUint()) return "uint " + std::to_string(v.GetUint());
    if (v.IsInt64()) return "int64 " + std::to_string(v.GetInt64());
    if (v.IsUint64()) return "uint64 " + std::to_string(v.GetUint64());
    // Numbers kept as text land here, so the expected strings show the digits exactly as sent.
    if (v.IsString()) return "text " + std::string(v.GetString(), v.GetStringLength());
    if (v.IsDouble()) return "double";
    return "other";
}

}  // namespace

TEST(JsonNumbers, IntegersStayIntegersEverythingElseKeepsItsText) {
    const std::string longZeros = "0." + std::string(360, '0');
    const struct {
        std::string json;
        std::string expected;
    } kCases[] = {
        {"0", "int 0"},
        {"-0", "int 0"},
        {"42", "int 42"},
        {"-2147483648", "int -2147483648"},
        {"2147483648", "uint 2147483648"},
        {"4294967296", "int64 4294967296"},
        {"-2147483649", "int64 -2147483649"},
        {"-9223372036854775808", "int64 -9223372036854775808"},
        {"18446744073709551615", "uint64 18446744073709551615"},
        {"18446744073709551616", "text 18446744073709551616"},
        {"-9223372036854775809", "text -9223372036854775809"},
        {"1234.56785000000000001", "text 1234.56785000000000001"},
        {"1e2", "text 1e2"},
        {"-1.5E-3", "text -1.5E-3"},
        // Texts that crash or trip the library's full-precision conversion.
        {longZeros, "text " + longZeros},
        {"2230000000000371763717645577e301", "text 2230000000000371763717645577e301"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json);
        for (bool inPlace : {false, true}) {
            platform::rest::JsonDocument doc;
            // Wrapping in brackets lets a bare scalar such as "-0" be read back as doc[0] of an
            // array.
            std::string text = "[" + c.json + "]";
            // A depth of 0 sets no bound here, as the deep-text check below relies on. Numbers
            // must come out the same with and without a bound.
            auto r = inPlace ? parseJsonInPlace(text, doc, kMaxJsonDepth) : parseJson(text, doc, 0);
            ASSERT_EQ(r.status, JsonStatus::Ok) << r.message;
            EXPECT_EQ(describe(doc[0]), c.expected);
        }
    }
}

TEST(JsonText, WholeValidAndBounded) {
    const struct {
        std::string json;
        JsonStatus status;
    } kCases[] = {
        {R"({"a":"x\u0000y","b":[true,null]})", JsonStatus::Ok},
        {std::string("{\"a\":1}\0junk", 12),
         JsonStatus::Invalid},  // nothing after a NUL is ignored
        {std::string("{\"a\":\"\0\"}", 9), JsonStatus::Invalid},
        {"{} x", JsonStatus::Invalid},
        {"", JsonStatus::Invalid},
        {"NaN", JsonStatus::Invalid},
        {"\"\xC3(\"", JsonStatus::Invalid},
        {"1e400", JsonStatus::Invalid},
        {std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'), JsonStatus::Ok},
        {std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']'),
         JsonStatus::TooDeep},
        {std::string(100000, '[') + std::string(100000, ']'), JsonStatus::TooDeep},
        {[] {
             std::string objects;
             // The objects are never closed. The depth bound still reports TooDeep rather than
             // Invalid, so depth is refused before the missing end is reached.
             for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
             return objects;
         }(),
         JsonStatus::TooDeep},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.json.substr(0, 40));
        platform::rest::JsonDocument doc;
        // A fresh copy for the in-place parse keeps c.json intact for the parseJson call that
        // follows.
        std::string text = c.json;
        EXPECT_EQ(parseJsonInPlace(text, doc, kMaxJsonDepth).status, c.status);
        EXPECT_EQ(parseJson(c.json, doc, kMaxJsonDepth).status, c.status);
    }
    // Unbounded parsing of deep text costs no stack; writing it is bounded.
    platform::rest::JsonDocument deep;
    // Two hundred thousand levels parse with no bound and Ok. writeJson with the bound then yields
    // no value.
    ASSERT_EQ(parseJson(std::string(200000, '[') + std::string(200000, ']'), deep, 0).status,
              JsonStatus::Ok);
    EXPECT_FALSE(writeJson(deep, kMaxJsonDepth));
}

TEST(JsonText, InPlaceStringsAndWritingBack) {
    std::string text = R"({"nome":"Jo\u00e3o \"Z\"","valor":12.50,"itens":[1,-2,"3"]})";
    platform::rest::JsonDocument doc;
    ASSERT_EQ(parseJsonInPlace(text, doc, kMaxJsonDepth).status, JsonStatus::Ok);
    EXPECT_EQ(std::string(doc["nome"].GetString()), "Jo\xC3\xA3o \"Z\"");
    // A number written back keeps its digits (as text: readers take both forms).
    EXPECT_EQ(writeJson(doc, kMaxJsonDepth).value(),
              R"({"nome":"João \"Z\"","valor":"12.50","itens":[1,-2,"3"]})");
}
