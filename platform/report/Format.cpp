/*
 * Turns report values into text under Brazilian conventions: number pictures with positive,
 * negative and zero sections, printf-like directives, date pictures, and plain float and date
 * text. Numbers go through numberOf, which keeps money, integers and short numeric texts as exact
 * ten-thousandths and everything else as doubles. fixedDigits then rounds either kind into integer
 * and fraction digit strings, and formatFloat and fixedBody assemble those with separators, signs
 * and literal text. formatDirective reads one directive with readDirective, builds its text with
 * directiveBody, then pads it. formatDateTime decodes the serial date once and walks the picture
 * one run of equal letters at a time, remembering whether the last token was an hour.
 */
#include "platform/report/Format.h"

#include <algorithm>
#include <cctype>
#include <vector>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/money/Currency.h"
#include "platform/report/Value.h"
#include "platform/text/Text.h"

namespace platform::report {

namespace {

// Indexed by month - 1 in monthText, so the month must be 1 to 12.
const char* const kShortMonths[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                    "jul", "ago", "set", "out", "nov", "dez"};
const char* const kLongMonths[] = {"janeiro",  "fevereiro", "março",    "abril",
                                   "maio",     "junho",     "julho",    "agosto",
                                   "setembro", "outubro",   "novembro", "dezembro"};
// Indexed by weekday from 0 for Sunday to 6 for Saturday, as formatDateTime computes it.
const char* const kShortDays[] = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
const char* const kLongDays[] = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                                 "quinta-feira", "sexta-feira",   "sábado"};

// Zero-pads to at least two digits: 7 gives "07", while 123 stays "123".
std::string pad2(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

// d, dd, ddd, dddd: the day's number, with two digits, the weekday's short and long name.
std::string dayText(size_t n, int day, int weekday) {
    if (n == 1) return std::to_string(day);
    if (n == 2) return pad2(day);
    // A run of three letters gives the short name and any longer run the long one.
    return n == 3 ? kShortDays[weekday] : kLongDays[weekday];
}

// m, mm, mmm, mmmm: the month's number, with two digits, its short and long name.
std::string monthText(size_t n, int month) {
    if (n == 1) return std::to_string(month);
    if (n == 2) return pad2(month);
    // Three letters give the short name and four or more the long one.
    return n == 3 ? kShortMonths[month - 1] : kLongMonths[month - 1];
}

// Zero-pads milliseconds to three digits, as "zzz" asks: 7 gives "007".
std::string pad3(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%03d", v);
    return b;
}

// Text in quotes, which starts at i, as it is; returns where the text after it starts.
size_t appendQuoted(std::string& out, std::string_view pattern, size_t i) {
    // The closing quote must be the same character that opened it, so each quote kind can hold the
    // other literally. With no closing quote the rest of the pattern is literal, and the returned
    // index is one past its end, which ends the caller's loop.
    const size_t end = pattern.find(pattern[i], i + 1);
    const size_t stop = end == std::string_view::npos ? pattern.size() : end;
    out.append(pattern.substr(i + 1, stop - i - 1));
    return stop + 1;
}

// h, hh and the like: the number as it is for one letter, with two digits for more.
std::string number(size_t n, int v) { return n == 1 ? std::to_string(v) : pad2(v); }

// Digits of |v| rounded to `decimals` places, split into integer and fraction digits.
void fixedDigits(double v, int decimals, std::string& intPart, std::string& fracPart) {
    // Precision is held to 0..18, so the buffer fits even the largest double's 309 integer digits
    // plus its decimals.
    decimals = std::clamp(decimals, 0, 18);
    char buf[400];
    // The sign is dropped here; callers add it from the value's own sign.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
    std::string s = buf;
    auto dot = s.find('.');
    intPart = dot == std::string::npos ? s : s.substr(0, dot);
    // With zero decimals %f prints no point, so fracPart is empty.
    fracPart = dot == std::string::npos ? "" : s.substr(dot + 1);
}

// A value as a number to format: exact (an integer count of ten-thousandths) for money,
// integers and texts that read as money, a double otherwise.
struct Number {
    // exact selects magnitude; otherwise d holds the value.
    bool exact = false;
    unsigned __int128 magnitude = 0;  // |value| in ten-thousandths, when exact
    bool negative = false;
    double d = 0;
};

// True when a number's text has no more than four decimals (trailing zeros aside) and no
// exponent: money holds it exactly. Longer ones are formatted as the doubles they read as.
bool exactInMoney(std::string_view text) {
    // Either "." or "," counts as the decimal mark.
    const size_t mark = text.find_first_of(".,");
    // Any exponent or hex marker sends the text to the double path.
    if (text.find_first_of("eExX") != std::string_view::npos) return false;
    if (mark == std::string_view::npos) return true;
    // Trailing blanks and zeros after the mark are skipped before counting. "1,50000" has one
    // decimal that counts and is exact; "1,00005" has five and is not.
    size_t end = text.find_last_not_of(" \t");
    while (end > mark && text[end] == '0') --end;
    return end - mark <= 4;
}

Number numberOf(const Value& v) {
    Number n;
    std::optional<Currency> money;
    if (v.type() == ValueType::Money) {
        money = v.toMoney();
    } else if (v.type() == ValueType::String) {
        double ignored;
        // A text counts only when it parses as a number and fits in four decimals. Currency::parse
        // then gets the trimmed text; if it yields nothing, the text falls through to the double
        // path.
        if (parseNumber(v.rawText(), ignored) && exactInMoney(v.rawText()))
            money = Currency::parse(text::trim(v.rawText()));
    }
    if (money) {
        n.exact = true;
        n.negative = money->raw() < 0;
        // Negation is done in 128 bits.
        const __int128 raw = money->raw();
        n.magnitude = static_cast<unsigned __int128>(raw < 0 ? -raw : raw);
    } else if (v.type() == ValueType::Int) {
        n.exact = true;
        const __int128 i = v.toInt();
        n.negative = i < 0;
        // Integers are scaled by Currency::kScale into the same unit that magnitude holds money
        // in.
        n.magnitude = static_cast<unsigned __int128>(i < 0 ? -i : i) * Currency::kScale;
    } else {
        n.d = v.toDouble();
        n.negative = n.d < 0;
    }
    return n;
}

// Decimal digits of a 128-bit value, which the standard library cannot print. Zero gives "0"
// because the loop body runs once.
std::string digitsOf(unsigned __int128 v) {
    std::string s;
    do {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v > 0);
    return s;
}

// Exact values round half away from zero; doubles as the C runtime rounds their binary value.
void fixedDigits(const Number& n, int decimals, std::string& intPart, std::string& fracPart) {
    if (!n.exact) return fixedDigits(n.d, decimals, intPart, fracPart);
    decimals = std::clamp(decimals, 0, 18);
    unsigned __int128 scaled = n.magnitude;  // in units of 10^-decimals once adjusted
    // Fewer than four decimals drop digits. For example, 1.005 is magnitude 10050; at 2 decimals
    // div is 100 and rest is 50, so scaled is 100, and since 50 * 2 >= 100 it becomes 101, giving
    // "1" and "01".
    if (decimals < 4) {
        unsigned __int128 div = 1;
        for (int i = decimals; i < 4; ++i) div *= 10;
        const unsigned __int128 rest = scaled % div;
        scaled /= div;
        // A remainder of exactly half rounds up, which is away from zero because magnitude carries
        // no sign.
        if (rest * 2 >= div) ++scaled;
    }
    unsigned __int128 unit = 1;
    // unit is 10 to the power min(decimals, 4), where scaled splits into integer and fraction.
    for (int i = 0; i < std::min(decimals, 4); ++i) unit *= 10;
    intPart = digitsOf(scaled / unit);
    fracPart = decimals == 0 ? std::string() : digitsOf(scaled % unit);
    while (static_cast<int>(fracPart.size()) < std::min(decimals, 4))
        fracPart.insert(fracPart.begin(), '0');
    // Money has no digits beyond the fourth decimal, so zeros fill the rest: 6 decimals of 1.005
    // give "1" and "005000".
    fracPart.append(static_cast<size_t>(std::max(0, decimals - 4)), '0');
}

// Inserts sep wherever a multiple of three digits remains to the right: "1234567" with '.' gives
// "1.234.567".
std::string groupThousands(const std::string& digits, char sep) {
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        const int left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += sep;
    }
    return out;
}

// Used to drop the minus from values that round to zero and to choose a zero section.
bool isZeroText(const std::string& intPart, const std::string& fracPart) {
    return std::all_of(intPart.begin(), intPart.end(), [](char c) { return c == '0'; }) &&
           std::all_of(fracPart.begin(), fracPart.end(), [](char c) { return c == '0'; });
}

// A mask's sections: positive;negative;zero. A ';' within quotes is text.
std::vector<std::string> maskSections(std::string_view pattern) {
    // Starts with one empty section, so an empty pattern yields one empty section. Quote
    // characters stay in the section text for placeholdersOf and unquoted.
    std::vector<std::string> sections(1);
    char quote = 0;
    for (char c : pattern) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ';') {
            sections.emplace_back();
            continue;
        }
        sections.back() += c;
    }
    return sections;
}

// Where a section's placeholders are and what they ask for.
struct Placeholders {
    int first = -1, last = -1;  // positions of the first and last, -1 when there is none
    // minInt counts the '0's before the point, and maxDec counts every placeholder after it.
    // minDec is the position of the last '0' after the point, so "0.0#" gives minDec 1 and maxDec
    // 2.
    int minInt = 0, minDec = 0, maxDec = 0;
    bool thousands = false;
};

// "#,##0.00" gives first 0, last 7, minInt 1, minDec 2, maxDec 2 and thousands set; quoted text is
// skipped.
Placeholders placeholdersOf(const std::string& section) {
    Placeholders ph;
    bool inDecimals = false;
    char quote = 0;
    for (int i = 0; i < static_cast<int>(section.size()); ++i) {
        const char c = section[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (ph.first < 0) ph.first = i;
            ph.last = i;
            if (inDecimals) {
                ++ph.maxDec;
                if (c == '0') ph.minDec = ph.maxDec;
            } else if (c == '0') {
                ++ph.minInt;
            }
        } else if (c == '.' && !inDecimals && ph.first >= 0) {
            inDecimals = true;
            ph.last = i;
        } else if (c == '.' && !inDecimals && ph.first < 0) {
            inDecimals = true;
            ph.first = ph.last = i;
        } else if (c == ',' && !inDecimals && ph.first >= 0) {
            ph.thousands = true;
        }
    }
    return ph;
}

// What a Format directive (%-8.2n) asks for besides its kind.
struct Directive {
    bool leftAlign = false;
    int width = 0;
    int precision = -1;  // none given
    char decimalSeparator = kDecimalSeparator;
    char thousandSeparator = kThousandSeparator;
};

// Reads the flag, width and precision that start at i; returns where the kind letter is.
size_t readDirective(std::string_view spec, size_t i, Directive& d) {
    // "%-8.2n" read from after the '%' sets left alignment, width 8 and precision 2, and returns
    // the position of 'n'.
    if (i < spec.size() && spec[i] == '-') {
        d.leftAlign = true;
        ++i;
    }
    // Digits stop being read once the width reaches 1000, and the width is then capped at 200, so
    // a huge width cannot blow up the padding.
    while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i])) && d.width < 1000)
        d.width = d.width * 10 + (spec[i++] - '0');
    // Any non-letter after the width starts the precision part. A character other than '.' becomes
    // the decimal mark, and a mark with no digits after it gives precision 0.
    if (i < spec.size() && !std::isalpha(static_cast<unsigned char>(spec[i]))) {
        if (spec[i] != '.') d.decimalSeparator = spec[i];
        ++i;
        d.precision = 0;
        while (i < spec.size() && std::isdigit(static_cast<unsigned char>(spec[i])) &&
               d.precision < 100)
            d.precision = d.precision * 10 + (spec[i++] - '0');
    }
    d.width = std::min(d.width, 200);
    // min keeps -1 when no precision part was given.
    d.precision = std::min(d.precision, 18);
    return i;
}

// %d: the integer, with at least `precision` digits.
std::string integerBody(const Value& v, int precision) {
    const int64_t i = v.toInt();
    // The magnitude as unsigned, so that the lowest integer has one too.
    const uint64_t magnitude = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    std::string digits = std::to_string(magnitude);
    // Zeros pad after the sign: -5 at precision 3 gives "-005".
    while (precision > 0 && static_cast<int>(digits.size()) < precision)
        digits.insert(digits.begin(), '0');
    return (i < 0 ? "-" : "") + digits;
}

// %f, %n (thousands grouped) and %m (money): fixed decimals, two unless given.
std::string fixedBody(char kind, const Value& v, const Directive& d) {
    const Number num = numberOf(v);
    // Infinities and NaN on the double path skip rounding and print as floatToStr text.
    if (!num.exact && !std::isfinite(num.d)) return floatToStr(num.d, d.decimalSeparator);
    std::string intPart, fracPart;
    fixedDigits(num, d.precision < 0 ? 2 : d.precision, intPart, fracPart);
    std::string number = kind == 'f' ? intPart : groupThousands(intPart, d.thousandSeparator);
    if (!fracPart.empty()) number += d.decimalSeparator + fracPart;
    // A negative value that rounds to zero prints without a sign: -0.004 at two decimals gives
    // "0,00".
    const bool negative = num.negative && !isZeroText(intPart, fracPart);
    // %m puts the sign before the "R$ " prefix.
    if (kind == 'm') return negative ? "-R$ " + number : "R$ " + number;
    return (negative ? "-" : "") + number;
}

// The directive's text before it is padded to its width.
std::string directiveBody(char kind, const Value& v, const Directive& d) {
    switch (kind) {
        case 'd':
            return integerBody(v, d.precision);
        case 'f':
        case 'n':
        case 'm':
            return fixedBody(kind, v, d);
        case 'g':
            if (v.type() == ValueType::Money) {  // every digit it has, as FloatToStr shows money
                std::string body = v.toMoney().toString();
                std::replace(body.begin(), body.end(), '.', d.decimalSeparator);
                return body;
            }
            return floatToStr(v.toDouble(), d.decimalSeparator);
        case 'e': {
            char b[64];
            // %e defaults to 15 digits after the point, and the C runtime writes an upper-case E.
            std::snprintf(b, sizeof b, "%.*E", d.precision < 0 ? 15 : d.precision, v.toDouble());
            std::string body = b;
            std::replace(body.begin(), body.end(), '.', d.decimalSeparator);
            return body;
        }
        case 'x': {
            char b[32];
            // Negative integers print as their 64-bit two's complement, so -1 gives
            // FFFFFFFFFFFFFFFF.
            std::snprintf(b, sizeof b, "%llX", static_cast<unsigned long long>(v.toInt()));
            return b;
        }
        case 's':
        default: {
            std::string body = v.toString();
            // For %s, the precision truncates the text to that many bytes.
            if (d.precision >= 0 && static_cast<int>(body.size()) > d.precision)
                body.resize(d.precision);
            return body;
        }
    }
}

// A part of a mask as it prints: quoted text without its quotes.
std::string unquoted(std::string_view part) {
    // Quote characters are dropped and what lies between them is kept; the other quote kind inside
    // a quoted run is literal.
    std::string out;
    char q = 0;
    for (char c : part) {
        if (q) {
            if (c == q)
                q = 0;
            else
                out += c;
        } else if (c == '"' || c == '\'') {
            q = c;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string floatToStr(double v, char decimalSeparator) {
    // NaN, infinity and minus infinity print as fixed upper-case words.
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
    char buf[64];
    // %.15g gives at most 15 significant digits with no trailing zeros; negative zero is then
    // shown as "0".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    std::string s = buf;
    if (s == "-0") s = "0";
    for (char& c : s)
        if (c == '.') c = decimalSeparator;
    return s;
}

std::string dateTimeToStr(DateTime v) {
    // Values past three million days, or not finite, print as plain numbers.
    if (!std::isfinite(v) || std::fabs(v) > 3e6) return floatToStr(v);
    const double whole = std::trunc(v);
    // A whole value such as 45000.0 prints only the date; 0.5 has no whole part and prints
    // "12:00:00".
    if (v - whole == 0) return formatDateTime("dd/mm/yyyy", v);
    if (whole == 0) return formatDateTime("hh:nn:ss", v);
    return formatDateTime("dd/mm/yyyy hh:nn:ss", v);
}

std::string formatFloat(std::string_view pattern, double v, char decimalSeparator,
                        char thousandSeparator) {
    // Wraps the double as a Value so it goes through the general overload.
    return formatFloat(pattern, Value::number(v), decimalSeparator, thousandSeparator);
}

std::string formatFloat(std::string_view pattern, const Value& value, char decimalSeparator,
                        char thousandSeparator) {
    const Number num = numberOf(value);
    // Infinities and NaN print as floatToStr text and ignore the pattern.
    if (!num.exact && !std::isfinite(num.d)) return floatToStr(num.d, decimalSeparator);
    const bool below = num.negative;
    const std::vector<std::string> sections = maskSections(pattern);
    std::string section = sections[0];
    bool signInSection = false;
    // A negative value uses the second section when that section has text. That section writes its
    // own sign, so no minus is added.
    if (below && sections.size() > 1 && !sections[1].empty()) {
        section = sections[1];
        signInSection = true;
    }
    const Placeholders ph = placeholdersOf(section);
    // A section with no placeholder prints as its literal text alone.
    if (ph.first < 0) return unquoted(section);

    std::string intPart, fracPart;
    // Rounds to the most decimals the section allows; optional ones are trimmed below.
    fixedDigits(num, ph.maxDec, intPart, fracPart);
    // The zero section is chosen from the rounded digits, so 0.004 under "0.00;-0.00;zero" prints
    // "zero".
    if (sections.size() > 2 && !sections[2].empty() && isZeroText(intPart, fracPart))
        return unquoted(sections[2]);
    // Trailing zeros of the optional '#' decimals go, down to the count of '0' decimals: "0.0#" of
    // 1.5 gives "1,5".
    while (static_cast<int>(fracPart.size()) > ph.minDec && !fracPart.empty() &&
           fracPart.back() == '0')
        fracPart.pop_back();
    // Leading zeros are removed, then padded back to the '0' count. So "#.##" of 0.5 gives ",5",
    // and "0.00" of 0.5 gives "0,50".
    intPart.erase(0, std::min(intPart.find_first_not_of('0'), intPart.size()));
    while (static_cast<int>(intPart.size()) < ph.minInt) intPart.insert(intPart.begin(), '0');

    std::string number = ph.thousands ? groupThousands(intPart, thousandSeparator) : intPart;
    if (!fracPart.empty()) number += decimalSeparator + fracPart;
    const bool negative = below && !signInSection && !isZeroText(intPart, fracPart);
    // Only the literal text before the first placeholder and after the last one is kept around the
    // number.
    return unquoted(section.substr(0, ph.first)) + (negative ? "-" : "") + number +
           unquoted(section.substr(ph.last + 1));
}

std::string formatDateTime(std::string_view pattern, DateTime v) {
    if (!std::isfinite(v) || std::fabs(v) > 3e6) return floatToStr(v);
    const DateParts p = decodeDateTime(v);
    // 30/12/1899 was a Saturday.
    const int weekday = static_cast<int>(((static_cast<int64_t>(std::floor(v)) % 7) + 13) % 7);
    std::string out;
    bool lastWasHour = false;
    size_t i = 0;
    while (i < pattern.size()) {
        const char raw = pattern[i];
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(raw)));
        // Quoted text is copied as it is, without its quotes.
        if (raw == '"' || raw == '\'') {
            i = appendQuoted(out, pattern, i);
            continue;
        }
        // am/pm must be written all lower-case or all upper-case to be recognized.
        if (pattern.substr(i, 5) == "am/pm" || pattern.substr(i, 5) == "AM/PM") {
            out += p.hour < 12 ? "AM" : "PM";
            i += 5;
            continue;
        }
        size_t n = 0;
        while (i + n < pattern.size() && std::tolower(pattern[i + n]) == c) ++n;
        switch (c) {
            case 'd':
                out += dayText(n, p.day, weekday);
                break;
            case 'm':  // the minute right after an hour, the month elsewhere
                // A run of three or more m's is always the month.
                out += lastWasHour && n <= 2 ? number(n, p.minute) : monthText(n, p.month);
                break;
            case 'y':
                // yy gives the last two digits, zero-padded; any longer run gives the full year.
                out += n <= 2 ? pad2(p.year % 100) : std::to_string(p.year);
                break;
            case 'h':
                out += number(n, p.hour);
                break;
            case 'n':
                out += number(n, p.minute);
                break;
            case 's':
                out += number(n, p.second);
                break;
            case 'z':
                // z prints milliseconds unpadded; zzz and longer runs pad to three digits.
                out += n >= 3 ? pad3(p.msec) : std::to_string(p.msec);
                break;
            case 'c':
                out += formatDateTime("dd/mm/yyyy hh:nn:ss", v);
                break;
            default:
                // Any other character is copied alone, even inside a run of equal ones.
                n = 1;
                out += raw;
                break;
        }
        // Separators between an hour and its minutes keep "m" a minute.
        lastWasHour = c == 'h' || (lastWasHour && (c == ':' || c == ' '));
        i += n;
    }
    return out;
}

std::string formatDirective(std::string_view spec, const Value& v, char decimalSeparator,
                            char thousandSeparator) {
    // Only the first '%' is formatted; the text before it and after the kind letter is kept.
    const size_t pct = spec.find('%');
    if (pct == std::string_view::npos) return std::string(spec);
    Directive d;
    d.decimalSeparator = decimalSeparator;
    d.thousandSeparator = thousandSeparator;
    const size_t i = readDirective(spec, pct + 1, d);
    // With no kind letter after the flag, width and precision, the spec is returned unchanged.
    if (i >= spec.size()) return std::string(spec);
    const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(spec[i])));
    std::string body = directiveBody(kind, v, d);
    // Spaces pad to the width, after the text with the '-' flag and before it otherwise; longer
    // text is never cut.
    while (static_cast<int>(body.size()) < d.width) {
        if (d.leftAlign)
            body += ' ';
        else
            body.insert(body.begin(), ' ');
    }
    return std::string(spec.substr(0, pct)) + body + std::string(spec.substr(i + 1));
}

}  // namespace platform::report
