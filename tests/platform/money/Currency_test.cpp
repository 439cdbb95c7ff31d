// Money as a count of ten-thousandths: its text forms, and the rounding of products and
// quotients back to four decimals, to nearest with ties to even.

#include "platform/money/Currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

using platform::Currency;

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

}  // namespace

TEST(Currency, TextIsExactWithoutTrailingZeros) {
    static const struct {
        int64_t raw;
        const char* text;
    } kCases[] = {
        {0, "0"},
        {1, "0.0001"},
        {-1, "-0.0001"},
        {125000, "12.5"},
        {-125000, "-12.5"},
        {30000, "3"},
        {10, "0.001"},
        {kMax, "922337203685477.5807"},
        {kMin, "-922337203685477.5808"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Currency::fromRaw(c.raw).toString(), c.text);
        // What is written reads back to the same value.
        EXPECT_EQ(Currency::parse(c.text), Currency::fromRaw(c.raw));
    }
}

TEST(Currency, ParsesDecimalTextRoundingPastFourDecimalsToEven) {
    static const struct {
        const char* text;
        std::optional<int64_t> raw;  // nullopt: refused
    } kCases[] = {
        {"12.5", 125000},
        {"0,25", 2500},
        {" -3 ", -30000},
        {"+7", 70000},
        {"1e3", 10000000},
        {"1.5E-2", 150},
        {"0.00005", 0},  // half a unit: to the even 0
        {"0.00015", 2},  // one and a half: to 2
        {"0.00025", 2},  // two and a half: to 2
        {"0.00035", 4},
        {"-0.00015", -2},
        {"0.000051", 1},  // past the half: up
        // Small exponents: the divisor would pass 10^38 (what 128 bits hold) from e-43 on.
        {"999999999999999999999999999999999999e-39", 10},     // 0.000999...: to 0.001
        {"123456789012345678901234567890123456e-35", 12346},  // 1.23456789...: to 1.2346
        {"999999999999999999999999999999999999e-42", 0},      // divisor 10^38
        {"1e-50", 0},
        {"-7e-60", 0},
        {"922337203685477.5807", kMax},
        {"922337203685477.5808", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e", std::nullopt},
        {"12 reais", std::nullopt},
        {"--1", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        const std::optional<Currency> got = Currency::parse(c.text);
        ASSERT_EQ(got.has_value(), c.raw.has_value());
        if (got) {
            EXPECT_EQ(got->raw(), *c.raw);
        }
    }
}

TEST(Currency, ProductsAndQuotientsRoundToFourDecimalsTiesToEven) {
    static const struct {
        int64_t a, b;  // raw
        char op;
        int64_t raw;
    } kCases[] = {
        {15000, 15000, '*', 22500},  // 1.5 x 1.5 = 2.25
        {1, 5000, '*', 0},           // 0.0001 x 0.5 = half a unit: to 0
        {3, 5000, '*', 2},           // one and a half: to 2
        {5, 5000, '*', 2},           // two and a half: to 2
        {7, 5000, '*', 4},           // three and a half: to 4
        {-3, 5000, '*', -2},        {3, -5000, '*', -2},
        {10001, 10001, '*', 10002},  // 1.00020001: below the half, down
        {10000, 30000, '/', 3333},   // 1 / 3
        {20000, 30000, '/', 6667},   // 2 / 3
        {10000, 80000, '/', 1250},   // exact
        {1, 20000, '/', 0},          // half a unit
        {3, 20000, '/', 2},         {5, 20000, '/', 2},
        {-3, 20000, '/', -2},       {-10000, -30000, '/', 3333},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.a) + c.op + std::to_string(c.b));
        const Currency a = Currency::fromRaw(c.a), b = Currency::fromRaw(c.b);
        EXPECT_EQ((c.op == '*' ? a * b : a / b).raw(), c.raw);
    }
}

TEST(Currency, SumsAreExactAndOverflowThrows) {
    EXPECT_EQ((Currency::fromRaw(1) + Currency::fromRaw(2)).raw(), 3);
    EXPECT_EQ((Currency::fromInt(5) - Currency::fromRaw(1)).toString(), "4.9999");
    EXPECT_EQ((-Currency::fromInt(2)).raw(), -20000);
    EXPECT_THROW(Currency::fromRaw(kMax) + Currency::fromRaw(1), std::out_of_range);
    EXPECT_THROW(Currency::fromRaw(kMin) - Currency::fromRaw(1), std::out_of_range);
    EXPECT_THROW(Currency::fromRaw(kMax) * Currency::fromInt(2), std::out_of_range);
    EXPECT_THROW(Currency::fromInt(1) / Currency(), std::domain_error);
    EXPECT_LT(Currency::fromRaw(-1), Currency());
}

TEST(Currency, FromDoubleTakesTheNearestTiesToEven) {
    static const struct {
        double value;  // each exact in binary
        int64_t raw;
    } kCases[] = {
        {2.5, 25000},     {0.03125, 312},  // 312.5 units: to the even 312
        {0.09375, 938},                    // 937.5 units: to 938
        {-0.03125, -312}, {0.0, 0},       {1e-9, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Currency::fromDouble(c.value).raw(), c.raw);
    }
    EXPECT_THROW(Currency::fromDouble(std::nan("")), std::out_of_range);
    EXPECT_THROW(Currency::fromDouble(1e300), std::out_of_range);
    EXPECT_DOUBLE_EQ(Currency::fromRaw(125000).toDouble(), 12.5);
}
