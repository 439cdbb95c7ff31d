#include "platform/money/Currency.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace platform {

namespace {

int64_t checked(__int128 v) {
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        throw std::out_of_range("currency overflow");
    return static_cast<int64_t>(v);
}

std::string_view trimBlanks(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t end = text.size();
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(i, end - i);
}

// The digits of a number, read up to the first byte that is neither a digit nor the one mark.
struct Mantissa {
    __int128 digits = 0;
    int scale = 0;  // number of digits after the mark
    bool any = false;
    int dropped = 0;  // significant digits beyond what 128 bits can hold (never in practice)
};

Mantissa readMantissa(std::string_view text, size_t& p) {
    Mantissa m;
    bool mark = false;
    for (; p < text.size(); ++p) {
        char c = text[p];
        if (c >= '0' && c <= '9') {
            m.any = true;
            if (m.digits < (__int128(1) << 120) / 10) {
                m.digits = m.digits * 10 + (c - '0');
                if (mark) ++m.scale;
            } else if (!mark) {
                ++m.dropped;
            }
        } else if ((c == '.' || c == ',') && !mark) {
            mark = true;
        } else {
            break;
        }
    }
    return m;
}

// The rest of the text is empty or "e[sign]digits"; false for anything else.
bool readExponent(std::string_view text, size_t p, int& exp) {
    if (p < text.size()) {
        if (text[p] != 'e' && text[p] != 'E') return false;
        ++p;
        bool eneg = false;
        if (p < text.size() && (text[p] == '+' || text[p] == '-')) eneg = text[p++] == '-';
        if (p >= text.size()) return false;
        for (; p < text.size(); ++p) {
            if (text[p] < '0' || text[p] > '9') return false;
            exp = exp * 10 + (text[p] - '0');
            if (exp > 400) return false;
        }
        if (eneg) exp = -exp;
    }
    return true;
}

// digits * 10^shift in ten-thousandths, rounded half to even; nullopt when out of range.
std::optional<int64_t> scaledRaw(__int128 digits, bool neg, int shift) {
    try {
        if (shift >= 0) {
            for (int k = 0; k < shift; ++k) {
                digits *= 10;
                if (digits > (__int128(1) << 100)) return std::nullopt;
            }
            // Signed before the range check, so that the most negative value reads too.
            return checked(neg ? -digits : digits);
        }
        // Below 10^-38 of the digits (which stay under 2^120, about 1.3 x 10^36) the value is
        // under a hundredth of a unit: zero. 10^38 is the largest power of ten 128 bits hold.
        if (shift < -38) return 0;
        __int128 den = 1;
        for (int k = 0; k < -shift; ++k) den *= 10;
        return roundDivEven(neg ? -digits : digits, den);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

int64_t roundDivEven(__int128 num, __int128 den) {
    if (den == 0) throw std::domain_error("division by zero");
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    __int128 r = num % den;
    if (r != 0) {
        __int128 twice = (r < 0 ? -r : r) * 2;
        if (twice > den || (twice == den && (q % 2 != 0))) q += (num < 0 ? -1 : 1);
    }
    return checked(q);
}

Currency Currency::fromDouble(double value) {
    if (!std::isfinite(value)) throw std::out_of_range("currency from a non-finite number");
    double scaled = value * kScale;
    // The product of a double and 10000 is exact enough that nearbyint (ties to even under the
    // default rounding mode) gives the nearest count of ten-thousandths.
    double r = std::nearbyint(scaled);
    if (r >= 9.2233720368547758e18 || r < -9.2233720368547758e18)
        throw std::out_of_range("currency overflow");
    return fromRaw(static_cast<int64_t>(r));
}

std::optional<Currency> Currency::parse(std::string_view text) {
    text = trimBlanks(text);
    if (text.empty()) return std::nullopt;
    bool neg = false;
    size_t p = 0;
    if (text[p] == '+' || text[p] == '-') neg = text[p++] == '-';
    const Mantissa m = readMantissa(text, p);
    if (!m.any) return std::nullopt;
    int exp = 0;
    if (!readExponent(text, p, exp)) return std::nullopt;
    if (m.dropped) return std::nullopt;
    // value = digits * 10^(exp - scale); we want value * 10^4.
    const std::optional<int64_t> raw = scaledRaw(m.digits, neg, exp - m.scale + 4);
    if (!raw) return std::nullopt;
    return fromRaw(*raw);
}

std::string Currency::toString() const {
    __int128 v = m_raw;
    bool neg = v < 0;
    if (neg) v = -v;
    auto whole = static_cast<unsigned long long>(v / kScale);
    auto frac = static_cast<unsigned>(v % kScale);
    std::string s = neg ? "-" : "";
    s += std::to_string(whole);
    if (frac) {
        char buf[6];
        buf[0] = '.';
        for (int k = 4; k >= 1; --k) {
            buf[k] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        buf[5] = 0;
        std::string f(buf);
        while (f.back() == '0') f.pop_back();
        s += f;
    }
    return s;
}

Currency Currency::operator+(Currency o) const {
    return fromRaw(checked(__int128(m_raw) + o.m_raw));
}
Currency Currency::operator-(Currency o) const {
    return fromRaw(checked(__int128(m_raw) - o.m_raw));
}
Currency Currency::operator*(Currency o) const {
    return fromRaw(roundDivEven(__int128(m_raw) * o.m_raw, kScale));
}
Currency Currency::operator/(Currency o) const {
    return fromRaw(roundDivEven(__int128(m_raw) * kScale, o.m_raw));
}

}  // namespace platform
