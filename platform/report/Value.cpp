/*
 * Converts dataset fields and script text into the report's Value, and converts a Value back out
 * on demand. Value is a variant over null, bool, 64-bit integer, double, Currency, date and
 * string, and type() reads its index as a ValueType, so both lists must keep the same order. Texts
 * are read through parseNumber and parseInteger. toInt and toMoney throw ExpressionError through
 * outOfRange when the result cannot be held. appendText turns a non-text value into its toString
 * text before appending.
 */
#include "platform/report/Value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/dataset/Value.h"
#include "platform/report/Format.h"
#include "platform/text/Text.h"

namespace platform::report {

Value fromDataset(const dataset::Value& v) {
    using dataset::ValueType;
    switch (v.type()) {
        case ValueType::Null:
            return {};
        case ValueType::Boolean:
            return Value::boolean(v.asBoolean());
        case ValueType::Integer:
            return Value::integer(v.asInt64());
        case ValueType::Float:
            return Value::number(v.asDouble());
        case ValueType::Currency:
            return Value::money(v.asCurrency());
        case ValueType::Decimal:
            // A decimal of up to four places fits money's places and keeps its exact amount; one
            // with six places, say, would lose digits there, so it becomes a double.
            return v.decimalIf()->scale <= 4 ? Value::money(v.asCurrency())
                                             : Value::number(v.asDouble());
        case ValueType::Date:
        case ValueType::Time:
        case ValueType::DateTime:
            return Value::date(v.asDateTime());
        case ValueType::Text:
        case ValueType::Blob:
            return Value::text(*v.textIf());
    }
    return {};
}

// Trims the text, turns every comma into a point, and requires strtod to consume all of it with a
// finite result. " 1,5 " gives 1.5, while "1,234.5" becomes "1.234.5" and fails at the second
// point. Empty texts and texts over 64 characters are refused before parsing.
bool parseNumber(std::string_view text, double& out) {
    std::string s = text::trim(text);
    if (s.empty() || s.size() > 64) return false;
    for (char& c : s)
        if (c == ',') c = '.';
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end && *end == '\0' && std::isfinite(out);
}

// "+42" gives 42 and "-7" gives -7, but "+-7" is refused: once the plus is skipped, from_chars
// would accept the minus. A number past the 64-bit range makes from_chars report an error, and
// trailing characters leave end short of last; both give false.
bool parseInteger(std::string_view text, int64_t& out) {
    std::string s = text::trim(text);
    // from_chars takes a minus but not a plus.
    const char* first = s.data();
    const char* last = s.data() + s.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return false;
    }
    const auto [end, error] = std::from_chars(first, last, out);
    return error == std::errc() && end == last;
}

namespace {

// The value's text for a message: a double as the script shows it.
[[noreturn]] void outOfRange(const Value& v, const char* range) {
    throw ExpressionError(v.toString() + " is out of the " + range + " range");
}

}  // namespace

bool Value::isNumeric() const {
    switch (type()) {
        case ValueType::Int:
        case ValueType::Float:
        case ValueType::Money:
            return true;
        default:
            return false;
    }
}

bool Value::toBool() const {
    switch (type()) {
        case ValueType::Null:
            return false;
        case ValueType::Bool:
            return std::get<bool>(m_data);
        case ValueType::String: {
            const std::string& s = std::get<std::string>(m_data);
            if (text::equalsIgnoreCase(s, "true")) return true;
            double d;
            return parseNumber(s, d) && d != 0;
        }
        default:
            return toDouble() != 0;
    }
}

double Value::toDouble() const {
    switch (type()) {
        case ValueType::Null:
            return 0;
        case ValueType::Bool:
            return std::get<bool>(m_data) ? -1 : 0;  // script booleans are -1 as numbers
        case ValueType::Int:
            return static_cast<double>(std::get<int64_t>(m_data));
        case ValueType::Float:
            return std::get<double>(m_data);
        case ValueType::Money:
            return std::get<Currency>(m_data).toDouble();
        case ValueType::Date:
            return std::get<DateBox>(m_data).d;
        case ValueType::String: {
            double d = 0;
            return parseNumber(std::get<std::string>(m_data), d) ? d : 0;
        }
    }
    return 0;
}

int64_t Value::toInt() const {
    switch (type()) {
        case ValueType::Int:
            return std::get<int64_t>(m_data);
        case ValueType::Money: {
            // Halves away from zero, on the exact amount: the whole part of any amount fits.
            const int64_t raw = std::get<Currency>(m_data).raw();
            // Division truncates toward zero, so rest has raw's sign: for -2.5, whole is -2 and
            // 2*rest equals -kScale, giving -3.
            const int64_t whole = raw / Currency::kScale, rest = raw % Currency::kScale;
            if (2 * rest >= Currency::kScale) return whole + 1;
            if (2 * rest <= -Currency::kScale) return whole - 1;
            return whole;
        }
        case ValueType::String: {
            int64_t i;
            if (parseInteger(std::get<std::string>(m_data), i)) return i;
            break;
        }
        default:
            break;
    }
    const double d = std::round(toDouble());
    // 2^63 is the first double past the range; the lowest integer is a double itself. A NaN
    // fails both comparisons.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) outOfRange(*this, "integer");
    return static_cast<int64_t>(d);
}

// A text that Currency::parse rejects but parseNumber accepts goes through the double, and one
// that is no number gives a zero Currency. fromDouble's out_of_range becomes an ExpressionError.
Currency Value::toMoney() const {
    switch (type()) {
        case ValueType::Money:
            return std::get<Currency>(m_data);
        case ValueType::Int: {
            const int64_t i = std::get<int64_t>(m_data);
            // Largest whole amount whose scaled value still fits int64_t.
            constexpr int64_t kMost = std::numeric_limits<int64_t>::max() / Currency::kScale;
            if (i < -kMost || i > kMost) outOfRange(*this, "money");
            return Currency::fromInt(i);
        }
        case ValueType::String: {
            // A text is read digit by digit, so that it keeps what a double would lose.
            const std::string& s = std::get<std::string>(m_data);
            if (auto c = Currency::parse(text::trim(s))) return *c;
            double d;
            if (!parseNumber(s, d)) return Currency();
            break;
        }
        default:
            break;
    }
    try {
        return Currency::fromDouble(toDouble());
    } catch (const std::out_of_range&) {
        outOfRange(*this, "money");
    }
}

DateTime Value::toDate() const { return toDouble(); }

std::string Value::toString() const {
    switch (type()) {
        case ValueType::Null:
            return {};
        case ValueType::Bool:
            return std::get<bool>(m_data) ? "True" : "False";
        case ValueType::Int:
            return std::to_string(std::get<int64_t>(m_data));
        case ValueType::Float:
            return floatToStr(std::get<double>(m_data));
        case ValueType::Money: {
            std::string s = std::get<Currency>(m_data).toString();
            for (char& c : s)
                if (c == '.') c = kDecimalSeparator;
            return s;
        }
        case ValueType::Date:
            return dateTimeToStr(std::get<DateBox>(m_data).d);
        case ValueType::String:
            return std::get<std::string>(m_data);
    }
    return {};
}

const std::string& Value::rawText() const {
    // Static, so the returned reference stays valid after the call when the value is not a text.
    static const std::string empty;
    return type() == ValueType::String ? std::get<std::string>(m_data) : empty;
}

void Value::appendText(std::string_view more) {
    // Null becomes the empty text, so after the append the value holds only the appended part.
    if (type() != ValueType::String) m_data = toString();
    std::get<std::string>(m_data).append(more);
}

}  // namespace platform::report
