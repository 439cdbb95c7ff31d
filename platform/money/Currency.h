#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

//! Fixed-point money: a signed 64-bit count of ten-thousandths. Products and quotients are
//! rounded back to four decimals, to nearest with ties to even.
class Currency {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;

    //! From a raw count of ten-thousandths.
    static constexpr Currency fromRaw(int64_t raw) {
        Currency c;
        c.m_raw = raw;
        return c;
    }
    static constexpr Currency fromInt(int64_t units) { return fromRaw(units * kScale); }
    //! Nearest value with four decimals (ties to even); throws std::out_of_range when it does
    //! not fit.
    static Currency fromDouble(double value);
    //! Parses decimal text such as "-12.5", "0,25" or "1e3"; nullopt for anything else or
    //! for a value out of range. More than four decimals round to four, ties to even.
    static std::optional<Currency> parse(std::string_view text);

    constexpr int64_t raw() const { return m_raw; }
    double toDouble() const { return static_cast<double>(m_raw) / kScale; }

    //! Exact decimal text with "." as mark and no trailing zeros ("12.5", "-0.0001", "3").
    std::string toString() const;

    constexpr Currency operator-() const { return fromRaw(-m_raw); }
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    //! Product rounded to four decimals, ties to even.
    Currency operator*(Currency o) const;
    //! Quotient rounded to four decimals, ties to even; throws std::domain_error on zero.
    Currency operator/(Currency o) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }

    constexpr auto operator<=>(const Currency&) const = default;

private:
    int64_t m_raw = 0;
};

//! Divides a 128-bit numerator by a denominator, rounding to nearest with ties to even.
int64_t roundDivEven(__int128 num, __int128 den);

}  // namespace platform
