/*
 * Converts dataset values between types and to and from text. The as* accessors visit the variant
 * and handle each alternative, throwing dataset::Error when text does not parse or a number does
 * not fit. Decimals are an int64 raw count of 10^-scale units, with the scale clamped to 0..18;
 * pow10i, rescale and parseDecimal share that form, round half to even and use 128-bit
 * intermediates to detect overflow. Text output writes a comma as the decimal mark, and the float
 * and decimal parsers accept a dot or a comma.
 */
#include "platform/dataset/Value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/dataset/Error.h"
#include "platform/text/Text.h"

namespace platform::dataset {

namespace {

// Largest scale kept: 10^18 is the largest power of ten an int64 holds, and pow10i, Value::decimal
// and asDecimal clamp scales into 0..18.
constexpr int kMaxScale = 18;

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads "d", "dd" ... up to `max` digits; false when there is none.
bool readNumber(std::string_view s, size_t& i, int max, int& out) {
    size_t start = i;
    out = 0;
    // Stops after `max` digits even when more follow, leaving i on the next digit: "12345" with
    // max 4 gives 1234 and i = 4.
    while (i < s.size() && isDigit(s[i]) && i - start < static_cast<size_t>(max))
        out = out * 10 + (s[i++] - '0');
    return i > start;
}

// Reads h:mm, h:mm:ss or h:mm:ss.fff from i and leaves i after the last part read; a fraction
// needs seconds before it and may follow a dot or a comma.
std::optional<DateTime> readTime(std::string_view s, size_t& i) {
    int h = 0, n = 0, sec = 0, ms = 0;
    if (!readNumber(s, i, 2, h) || i >= s.size() || s[i] != ':') return std::nullopt;
    ++i;
    if (!readNumber(s, i, 2, n)) return std::nullopt;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!readNumber(s, i, 2, sec)) return std::nullopt;
        if (i < s.size() && (s[i] == '.' || s[i] == ',')) {
            ++i;
            size_t start = i;
            if (!readNumber(s, i, 3, ms)) return std::nullopt;
            // Pads the fraction to milliseconds: ".5" reads 5 and becomes 500, ".05" reads 5 and
            // becomes 50.
            for (size_t k = i - start; k < 3; ++k) ms *= 10;
        }
    }
    if (h > 23 || n > 59 || sec > 59) return std::nullopt;
    return encodeTime(h, n, sec, ms);
}

// Accepts a time alone, d/m/y with one to four year digits, or yyyy-mm-dd, each date optionally
// followed by spaces or a T and a time; anything else, trailing text included, gives nullopt.
std::optional<DateTime> parseDateTime(std::string_view text) {
    std::string t = text::trim(text);
    std::string_view s = t;
    size_t i = 0;
    int a = 0, b = 0, c = 0;
    if (!readNumber(s, i, 4, a)) return std::nullopt;
    // A colon after the first number means the text is a time alone, so parsing restarts at 0,
    // where readTime allows only two hour digits: "123:45" fails.
    if (i < s.size() && s[i] == ':') {  // a time alone
        i = 0;
        auto tm = readTime(s, i);
        if (!tm || i != s.size()) return std::nullopt;
        return tm;
    }
    int day, month, year;
    // Slashes put the day first: "12/3/2024" is day 12 of month 3.
    if (i < s.size() && s[i] == '/') {
        ++i;
        if (!readNumber(s, i, 2, b) || i >= s.size() || s[i] != '/') return std::nullopt;
        ++i;
        if (!readNumber(s, i, 4, c)) return std::nullopt;
        day = a, month = b, year = c;
    } else if (i == 4 && i < s.size() && s[i] == '-') {
        ++i;
        if (!readNumber(s, i, 2, b) || i >= s.size() || s[i] != '-') return std::nullopt;
        ++i;
        if (!readNumber(s, i, 2, c)) return std::nullopt;
        year = a, month = b, day = c;
    } else {
        return std::nullopt;
    }
    DateTime date;
    try {
        date = encodeDate(year, month, day);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (i == s.size()) return date;
    // Any run of spaces and T characters may sit between date and time, so "2024-01-02 T 10:30" is
    // read too.
    if (s[i] != ' ' && s[i] != 'T') return std::nullopt;
    while (i < s.size() && (s[i] == ' ' || s[i] == 'T')) ++i;
    auto tm = readTime(s, i);
    if (!tm || i != s.size()) return std::nullopt;
    // Before day zero the date is negative and the time is subtracted, so the fraction still
    // measures time since midnight away from zero: date -2 with a time of 0.25 gives -2.25.
    return date >= 0 ? date + *tm : date - *tm;
}

int64_t integerFromText(std::string_view text) {
    std::string s = text::trim(text);
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Rejects empty text, any character strtoll did not consume, and through errno a value outside
    // long long, so "12a", "" and "99999999999999999999" all throw.
    if (s.empty() || *end || errno) throw Error(quoted(s) + " is not a valid integer value");
    return v;
}

double doubleFromText(std::string_view text) {
    std::string s = text::trim(text);
    // A comma is read as the decimal mark, so "1,5" gives 1.5.
    for (char& ch : s)
        if (ch == ',') ch = '.';
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end) throw Error(quoted(text) + " is not a valid floating point value");
    return v;
}

int64_t roundToInteger(double v) {
    double r = std::nearbyint(v);  // the default rounding mode rounds ties to even
    // The bounds are -2^63 and 2^63 as doubles; the test is written negated so that NaN, for which
    // every comparison is false, also throws.
    if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
        throw Error("Value " + formatFloat(v) + " is out of the integer range");
    return static_cast<int64_t>(r);
}

}  // namespace

int64_t pow10i(int n) {
    static const int64_t kPowers[] = {1,
                                      10,
                                      100,
                                      1000,
                                      10000,
                                      100000,
                                      1000000,
                                      10000000,
                                      100000000,
                                      1000000000,
                                      10000000000,
                                      100000000000,
                                      1000000000000,
                                      10000000000000,
                                      100000000000000,
                                      1000000000000000,
                                      10000000000000000,
                                      100000000000000000,
                                      1000000000000000000};
    // An n outside 0..18 is clamped rather than indexing past the table: pow10i(20) returns 10^18
    // and pow10i(-1) returns 1.
    return kPowers[n < 0 ? 0 : n > kMaxScale ? kMaxScale : n];
}

// Lowering the scale divides with rounding and cannot overflow (12345 at scale 4 to scale 2 gives
// 123); raising it multiplies in 128 bits and gives nullopt past int64 (5 at scale 0 to scale 4
// gives 50000).
std::optional<int64_t> rescale(int64_t raw, int fromScale, int toScale) {
    if (toScale == fromScale) return raw;
    if (toScale < fromScale) return roundDivEven(raw, pow10i(fromScale - toScale));
    __int128 v = static_cast<__int128>(raw) * pow10i(toScale - fromScale);
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return static_cast<int64_t>(v);
}

namespace {

// A decimal text taken apart: value = digits * 10^(exponent - fraction), leading zeros left out.
struct DecimalParts {
    bool negative = false;
    // Has no leading zeros, so its length counts significant digits; empty when the mantissa is
    // all zeros.
    std::string digits;
    int fraction = 0;  // digits after the mark
    int exponent = 0;
};

// Sign, digits and one mark ("." or ","); false when there is no digit at all.
bool readMantissa(std::string_view s, size_t& i, DecimalParts& d) {
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
    bool any = false, mark = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (isDigit(c)) {
            any = true;
            // Leading zeros are dropped from digits but still counted in fraction after the mark:
            // "0.05" gives digits "5" and fraction 2.
            if (d.digits.empty() && c == '0') {
                if (mark) ++d.fraction;
                continue;
            }
            d.digits += c;
            if (mark) ++d.fraction;
        } else if ((c == '.' || c == ',') && !mark) {
            mark = true;
        } else {
            break;
        }
    }
    // Zeros count as digits here, so "0" and "-0,00" succeed with empty digits, while "." or "-"
    // alone fail.
    return any;
}

// An optional "e[sign]digits" (at most four digits); false when the "e" has no digit.
bool readExponent(std::string_view s, size_t& i, int& exponent) {
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool expNeg = false;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) expNeg = s[i++] == '-';
        size_t start = i;
        // At most four exponent digits are read; a fifth stays unread and makes parseDecimal fail
        // on the leftover text.
        while (i < s.size() && isDigit(s[i]) && i - start < 4)
            exponent = exponent * 10 + (s[i++] - '0');
        if (i == start) return false;
        if (expNeg) exponent = -exponent;
    }
    return true;
}

// digits * 10^shift, rounded half to even; nullopt outside 64 bits.
std::optional<int64_t> scaleDigits(std::string digits, int shift, bool negative) {
    // With no leading zeros, digits.size() + shift is the number of integer digits; more than 19
    // always exceeds int64, so "12e18" (2 + 18 = 20) gives nullopt.
    if (static_cast<int>(digits.size()) + shift > 19) return std::nullopt;  // far too large
    // Here the value is below a hundredth of a unit, which always rounds to 0: digits "999" with
    // shift -5 is 0.00999.
    if (shift < -static_cast<int>(digits.size()) - 1) return 0;             // far below half a unit
    // After cutting, digits.size() + shift is still at most 19, so the shift is -17 or less and
    // the cut digits sit far below the rounding point; 36 digits fit in 128 bits.
    if (digits.size() > 36) {
        // Only the leading digits can matter once the shift cuts the rest off.
        int drop = static_cast<int>(digits.size()) - 36;
        bool tail = digits.find_first_not_of('0', 36) != std::string::npos;
        digits.resize(36);
        // Since at least 17 kept digits are divided away, the last one acts only as a sticky mark:
        // a 0 becomes 1 when any cut digit was nonzero, so a value just above a tie is not read as
        // an exact tie.
        if (tail) digits.back() = digits.back() == '0' ? '1' : digits.back();  // keeps "above half"
        shift += drop;
    }
    __int128 v = 0;
    for (char c : digits) v = v * 10 + (c - '0');
    // A positive shift multiplies; the first check keeps the result within 19 digits, so 128 bits
    // cannot overflow.
    if (shift >= 0) {
        for (int k = 0; k < shift; ++k) v *= 10;
    } else {
        __int128 den = 1;
        for (int k = 0; k < -shift; ++k) den *= 10;
        // A negative shift divides rounding half to even: digits "25" with shift -1 give 2, digits
        // "35" give 4.
        v = roundDivEven(v, den);
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min())
        return std::nullopt;
    return static_cast<int64_t>(v);
}

}  // namespace

// Reads a trimmed decimal text into a raw count at `scale`: "-1,25e1" at scale 2 has digits "125",
// fraction 2 and exponent 1, so shift 1 and raw -1250, that is -12.50.
std::optional<int64_t> parseDecimal(std::string_view text, int scale) {
    std::string t = text::trim(text);
    std::string_view s = t;
    size_t i = 0;
    DecimalParts d;
    if (!readMantissa(s, i, d)) return std::nullopt;
    if (!readExponent(s, i, d.exponent)) return std::nullopt;
    if (i != s.size()) return std::nullopt;
    // A mantissa of zeros gives 0 whatever its sign or exponent.
    if (d.digits.empty()) return 0;
    // value = digits * 10^(exponent - fraction); wanted = value * 10^scale
    return scaleDigits(std::move(d.digits), d.exponent - d.fraction + scale, d.negative);
}

// Writes up to 15 significant digits with a comma mark, in exponent form when the decimal exponent
// is 15 or more or below -5: 1234.5 gives "1234,5", 0.001 gives "0,001" and 1e20 gives "1E20".
std::string formatFloat(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14e", value);
    // buf: "-d.dddddddddddddde+XX"
    std::string s = buf;
    bool negative = s[0] == '-';
    if (negative) s.erase(0, 1);
    size_t e = s.find('e');
    int exponent = std::atoi(s.c_str() + e + 1);
    // Joins the lead digit with the 14 after the point, skipping the point at index 1, then drops
    // trailing zeros, so 1234.5 keeps "12345".
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = negative ? "-" : "";
    if (exponent >= 15 || exponent < -5) {
        out += digits[0];
        if (digits.size() > 1) out += "," + digits.substr(1);
        out += "E" + std::to_string(exponent);
        return out;
    }
    if (exponent < 0) {
        out += "0," + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        return out;
    }
    size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits + std::string(intDigits - digits.size(), '0');
    } else {
        out += digits.substr(0, intDigits) + "," + digits.substr(intDigits);
    }
    return out;
}

// Writes raw/10^scale with a comma mark and no trailing fraction zeros: raw 105 at scale 2 gives
// "1,05", raw -50000 at scale 4 gives "-5".
std::string formatDecimal(int64_t raw, int scale) {
    bool negative = raw < 0;
    unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(raw)
                                    : static_cast<unsigned long long>(raw);
    unsigned long long p = static_cast<unsigned long long>(pow10i(scale));
    std::string out = (negative ? "-" : "") + std::to_string(a / p);
    if (scale > 0 && a % p != 0) {
        std::string frac = std::to_string(a % p);
        // Left-pads the remainder to scale digits, then drops trailing zeros: remainder 50 at
        // scale 2 stays "50", then becomes "5".
        frac.insert(0, static_cast<size_t>(scale) - frac.size(), '0');
        while (frac.back() == '0') frac.pop_back();
        out += "," + frac;
    }
    return out;
}

// Only the scale is clamped to 0..18 and raw is kept: decimal(1, 20) holds raw 1 at scale 18.
Value Value::decimal(int64_t raw, int scale) {
    return Value(Data(DecimalBox{Decimal{raw, scale < 0           ? 0
                                              : scale > kMaxScale ? kMaxScale
                                                                  : scale}}));
}

// Maps by the variant's index, so the cases follow the order of Data's alternatives; index 6 holds
// a Moment, whose kind field gives its type.
ValueType Value::type() const {
    switch (m_data.index()) {
        case 0:
            return ValueType::Null;
        case 1:
            return ValueType::Boolean;
        case 2:
            return ValueType::Integer;
        case 3:
            return ValueType::Float;
        case 4:
            return ValueType::Currency;
        case 5:
            return ValueType::Decimal;
        case 6:
            return std::get<Moment>(m_data).kind;
        case 7:
            return ValueType::Text;
        default:
            return ValueType::Blob;
    }
}

std::optional<Decimal> Value::decimalIf() const {
    if (auto* d = std::get_if<DecimalBox>(&m_data)) return d->d;
    return std::nullopt;
}

const std::string* Value::textIf() const {
    if (auto* s = std::get_if<std::string>(&m_data)) return s;
    // A blob's bytes are returned too, so callers get a string for both text and blob values.
    if (auto* b = std::get_if<Bytes>(&m_data)) return &b->bytes;
    return nullptr;
}

std::string* Value::textIf() {
    return const_cast<std::string*>(static_cast<const Value&>(*this).textIf());
}

// Compares the variants, so values of different alternatives are never equal: Integer 1 and Float
// 1.0 differ.
bool Value::operator==(const Value& other) const { return m_data == other.m_data; }

// Null is false and numbers are true when nonzero; text is matched trimmed and upper-cased against
// the word table, so " yes " throws while " y " gives true and blank text false.
bool Value::asBoolean() const {
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return false;
            else if constexpr (std::is_same_v<T, bool>)
                return v;
            else if constexpr (std::is_same_v<T, int64_t>)
                return v != 0;
            else if constexpr (std::is_same_v<T, double>)
                return v != 0;
            else if constexpr (std::is_same_v<T, Currency>)
                return v.raw() != 0;
            else if constexpr (std::is_same_v<T, DecimalBox>)
                return v.d.raw != 0;
            else if constexpr (std::is_same_v<T, Moment>)
                return v.value != 0;
            else if constexpr (std::is_same_v<T, std::string>) {
                static const struct {
                    const char* text;
                    bool value;
                } kWords[] = {{"TRUE", true}, {"T", true},      {"S", true},  {"Y", true},
                              {"1", true},    {"FALSE", false}, {"F", false}, {"N", false},
                              {"0", false},   {"", false}};
                std::string up = text::upperAscii(text::trim(v));
                for (const auto& w : kWords)
                    if (up == w.text) return w.value;
                throw Error(quoted(v) + " is not a valid boolean value");
            } else {
                throw Error("A blob cannot be read as a boolean value");
            }
        },
        m_data);
}

// Floats, currency and decimals are rounded half to even, while date-times are truncated toward
// zero: Float 2.5 gives 2, decimal raw 35 at scale 1 gives 4, date-time 3.9 gives 3.
int64_t Value::asInt64() const {
    return std::visit(
        [](const auto& v) -> int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? 1 : 0;
            else if constexpr (std::is_same_v<T, int64_t>)
                return v;
            else if constexpr (std::is_same_v<T, double>)
                return roundToInteger(v);
            else if constexpr (std::is_same_v<T, Currency>)
                return roundDivEven(v.raw(), Currency::kScale);
            else if constexpr (std::is_same_v<T, DecimalBox>)
                return roundDivEven(v.d.raw, pow10i(v.d.scale));
            else if constexpr (std::is_same_v<T, Moment>)
                return static_cast<int64_t>(std::trunc(v.value));
            else if constexpr (std::is_same_v<T, std::string>)
                return integerFromText(v);
            else
                throw Error("A blob cannot be read as an integer value");
        },
        m_data);
}

// A decimal divides raw by 10^scale in floating point: raw 125 at scale 2 gives 1.25.
double Value::asDouble() const {
    return std::visit(
        [](const auto& v) -> double {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0.0;
            else if constexpr (std::is_same_v<T, bool>)
                return v ? 1.0 : 0.0;
            else if constexpr (std::is_same_v<T, int64_t>)
                return static_cast<double>(v);
            else if constexpr (std::is_same_v<T, double>)
                return v;
            else if constexpr (std::is_same_v<T, Currency>)
                return v.toDouble();
            else if constexpr (std::is_same_v<T, DecimalBox>)
                return static_cast<double>(v.d.raw) / static_cast<double>(pow10i(v.d.scale));
            else if constexpr (std::is_same_v<T, Moment>)
                return v.value;
            else if constexpr (std::is_same_v<T, std::string>)
                return doubleFromText(v);
            else
                throw Error("A blob cannot be read as a floating point value");
        },
        m_data);
}

// Integers and decimals go through rescale to four places and throw when the result leaves int64:
// Integer 7 becomes raw 70000.
Currency Value::asCurrency() const {
    return std::visit(
        [](const auto& v) -> Currency {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return Currency();
            else if constexpr (std::is_same_v<T, bool>)
                return Currency::fromInt(v ? 1 : 0);
            else if constexpr (std::is_same_v<T, int64_t>) {
                auto raw = rescale(v, 0, 4);
                if (!raw)
                    throw Error("Value " + std::to_string(v) + " is out of the currency range");
                return Currency::fromRaw(*raw);
            } else if constexpr (std::is_same_v<T, double>) {
                try {
                    return Currency::fromDouble(v);
                } catch (const std::out_of_range&) {
                    throw Error("Value " + formatFloat(v) + " is out of the currency range");
                }
            } else if constexpr (std::is_same_v<T, Currency>) {
                return v;
            } else if constexpr (std::is_same_v<T, DecimalBox>) {
                auto raw = rescale(v.d.raw, v.d.scale, 4);
                if (!raw)
                    throw Error("Value " + formatDecimal(v.d.raw, v.d.scale) +
                                " is out of the currency range");
                return Currency::fromRaw(*raw);
            } else if constexpr (std::is_same_v<T, Moment>) {
                return Currency::fromDouble(v.value);
            } else if constexpr (std::is_same_v<T, std::string>) {
                auto parsed = Currency::parse(text::trim(v));
                if (!parsed) throw Error(quoted(v) + " is not a valid currency value");
                return *parsed;
            } else {
                throw Error("A blob cannot be read as a currency value");
            }
        },
        m_data);
}

// The scale is clamped to 0..18 first; a null reads as 0 at that scale.
Decimal Value::asDecimal(int scale) const {
    scale = scale < 0 ? 0 : scale > kMaxScale ? kMaxScale : scale;
    std::optional<int64_t> raw = std::visit(
        [scale](const auto& v) -> std::optional<int64_t> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0;
            else if constexpr (std::is_same_v<T, bool>)
                return rescale(v ? 1 : 0, 0, scale);
            else if constexpr (std::is_same_v<T, int64_t>)
                return rescale(v, 0, scale);
            else if constexpr (std::is_same_v<T, Currency>)
                return rescale(v.raw(), 4, scale);
            else if constexpr (std::is_same_v<T, DecimalBox>)
                return rescale(v.d.raw, v.d.scale, scale);
            else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, Moment>) {
                double d;
                if constexpr (std::is_same_v<T, double>)
                    d = v;
                else
                    d = v.value;
                // NaN and infinities give nullopt, which the check after the visit turns into an
                // Error.
                if (!std::isfinite(d)) return std::nullopt;
                // Through its shortest faithful text, so that 33.3335 stays a tie as written.
                char buf[40];
                // %.15g prints 33.3335 as "33.3335", so at scale 3 parseDecimal sees an exact tie
                // and gives raw 33334 by half-to-even rounding.
                std::snprintf(buf, sizeof buf, "%.15g", d);
                return parseDecimal(buf, scale);
            } else if constexpr (std::is_same_v<T, std::string>) {
                auto r = parseDecimal(v, scale);
                if (!r) throw Error(quoted(v) + " is not a valid decimal value");
                return r;
            } else {
                throw Error("A blob cannot be read as a decimal value");
            }
        },
        m_data);
    if (!raw)
        throw Error("Value " + asString() + " does not fit a decimal of scale " +
                    std::to_string(scale));
    return Decimal{*raw, scale};
}

// Numbers become a day count through asDouble: Integer 2 gives 2.0; booleans and blobs throw,
// although asDouble accepts a boolean.
DateTime Value::asDateTime() const {
    return std::visit(
        [](const auto& v) -> DateTime {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return 0.0;
            else if constexpr (std::is_same_v<T, Moment>)
                return v.value;
            else if constexpr (std::is_same_v<T, std::string>) {
                auto d = parseDateTime(v);
                if (!d) throw Error(quoted(v) + " is not a valid date and time");
                return *d;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                throw Error("A blob cannot be read as a date");
            } else if constexpr (std::is_same_v<T, bool>) {
                throw Error("A boolean cannot be read as a date");
            } else {
                return Value(Data(v)).asDouble();
            }
        },
        m_data);
}

// Null gives empty text and booleans "True" or "False"; currency is written as a four-place
// decimal without trailing zeros, so raw 15000 gives "1,5".
std::string Value::asString() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return "";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "True" : "False";
            else if constexpr (std::is_same_v<T, int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return formatFloat(v);
            else if constexpr (std::is_same_v<T, Currency>)
                return formatDecimal(v.raw(), 4);
            else if constexpr (std::is_same_v<T, DecimalBox>)
                return formatDecimal(v.d.raw, v.d.scale);
            else if constexpr (std::is_same_v<T, Moment>) {
                switch (v.kind) {
                    case ValueType::Date:
                        return dateToText(v.value);
                    case ValueType::Time:
                        return timeToText(v.value);
                    default: {
                        DateParts p = decodeDateTime(v.value);
                        // A date-time whose time is exactly midnight prints as a date alone.
                        if (p.hour == 0 && p.minute == 0 && p.second == 0 && p.msec == 0)
                            return dateToText(v.value);
                        return dateTimeToText(v.value);
                    }
                }
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else {
                return v.bytes;
            }
        },
        m_data);
}

}  // namespace platform::dataset
