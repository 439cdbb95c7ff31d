// Reading a column's value in the type the caller asks for: the database's own type, scale
// and character set decide how, and a null reads as the Field contract says.

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/QueryState.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;
using detail::Column;
using detail::kIscDateToDelphi;
using detail::kTimeUnitsPerDay;

namespace {

int64_t pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Formats a scaled integer with exactly -scale decimals, e.g. v=-12345, scale=-2 gives a=12345,
// p=100, frac "45" and "-123.45"; v=5, scale=-3 gives frac "5" padded to "005" and "0.005". A
// non-negative scale multiplies instead.
std::string scaledToString(int64_t v, int scale) {
    if (scale >= 0) return std::to_string(v * pow10(scale));
    bool neg = v < 0;
    // The magnitude is taken in unsigned arithmetic so that INT64_MIN, whose negation does not fit
    // in int64_t, still yields 2^63.
    unsigned long long a =
        neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    unsigned long long p = static_cast<unsigned long long>(pow10(-scale));
    std::string frac = std::to_string(a % p);
    // a % p is below 10^-scale, so frac never has more than -scale digits and the padding count
    // cannot go negative.
    frac.insert(0, static_cast<size_t>(-scale) - frac.size(), '0');
    return (neg ? "-" : "") + std::to_string(a / p) + "." + frac;
}

// Day first, then month and four-digit year, with an optional 24-hour time.
std::string formatDate(DateTime v, bool withTime) {
    DateParts p = decodeDateTime(v);
    char buf[32];
    if (withTime)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year,
                      p.hour, p.minute, p.second);
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.day, p.month, p.year);
    return buf;
}

}  // namespace

const std::string& Field::name() const { return m_state->column(m_index).name; }

bool Field::isNull() const { return m_state->isNull(m_index); }

// A null throws NullValueError. Scaled integers are multiplied up for a non-negative scale; for a
// negative scale they are divided through roundDivEven by 10^-scale.
int64_t Field::asInt64() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) throw NullValueError(c.name);
    switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = m_state->rawInteger(m_index);
            if (c.scale >= 0) return v * pow10(c.scale);
            return roundDivEven(v, pow10(-c.scale));
        }
        case SQL_FLOAT:
            return std::llround(m_state->raw<float>(m_index));
        case SQL_DOUBLE:
            return std::llround(m_state->raw<double>(m_index));
        case SQL_BOOLEAN:
            return m_state->raw<unsigned char>(m_index) ? 1 : 0;
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
            // A date or timestamp reads as its whole-day count: the DateTime's fraction is
            // truncated toward zero.
            return static_cast<int64_t>(std::trunc(asDateTime()));
        default: {
            std::string s = text::trim(asString());
            char* end = nullptr;
            // errno is cleared first so that an ERANGE from strtoll reports overflow and not a
            // leftover error. An empty string is rejected explicitly because strtoll reads it as 0
            // without failing, and a non-zero *end means trailing characters.
            errno = 0;
            long long v = std::strtoll(s.c_str(), &end, 10);
            if (s.empty() || *end || errno) throw Error("'" + s + "' is not a valid integer value");
            return v;
        }
    }
}

// Goes through asInt64, so it has the same null and conversion rules plus the 32-bit range check.
int32_t Field::asInteger() const {
    int64_t v = asInt64();
    if (v > INT32_MAX || v < INT32_MIN)
        throw Error("Value of field " + name() + " is out of the integer range");
    return static_cast<int32_t>(v);
}

// A null throws, as in asInt64.
std::string Field::asString() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) throw NullValueError(c.name);
    switch (c.type) {
        case SQL_TEXT: {
            const char* p = reinterpret_cast<const char*>(m_state->row().buffer.data() + c.offset);
            std::string_view v(p, c.length);
            // Fixed-width text comes padded with blanks; callers want the value.
            while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
            return m_state->decodeText(v);
        }
        case SQL_VARYING: {
            // A VARYING value starts with a two-byte length, and its characters begin two bytes
            // after the column offset.
            uint16_t len = m_state->raw<uint16_t>(m_index);
            const char* p =
                reinterpret_cast<const char*>(m_state->row().buffer.data() + c.offset + 2);
            return m_state->decodeText(std::string_view(p, len));
        }
        case SQL_BLOB: {
            // Blob contents were read into the row at fetch time and are found by the column's
            // blobSlot. Sub-type 1 is decoded as text, and any other sub-type is returned as raw
            // bytes.
            const std::string& b = m_state->row().blobs.at(static_cast<size_t>(c.blobSlot));
            return c.subType == 1 ? m_state->decodeText(b) : b;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = m_state->rawInteger(m_index);
            return scaledToString(v, c.scale);
        }
        case SQL_FLOAT:
        case SQL_DOUBLE: {
            char buf[40];
            // %.15g gives at most 15 significant digits and drops trailing zeros.
            std::snprintf(buf, sizeof buf, "%.15g", asDouble());
            return buf;
        }
        case SQL_BOOLEAN:
            return m_state->raw<unsigned char>(m_index) ? "True" : "False";
        case SQL_TYPE_DATE:
            return formatDate(asDateTime(), false);
        case SQL_TIMESTAMP:
            return formatDate(asDateTime(), true);
        case SQL_TYPE_TIME: {
            DateParts p = decodeDateTime(asDateTime());
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
            return buf;
        }
        default:
            throw Error("Field " + c.name + " has a type that cannot be read as text");
    }
}

// Unlike asInt64 and asString, a null reads as a default Currency and does not throw.
Currency Field::asCurrency() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return Currency();
    switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = m_state->rawInteger(m_index);
            // The raw Currency value carries four decimals, so the column scale is moved by 4. For
            // example, 12345 at scale -2 has shift 2 and gives raw 1234500; 1234567 at scale -6
            // has shift -2 and is divided through roundDivEven by 100.
            int shift = c.scale + 4;
            if (shift >= 0) return Currency::fromRaw(v * pow10(shift));
            return Currency::fromRaw(roundDivEven(v, pow10(-shift)));
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
            return Currency::fromDouble(asDouble());
        default: {
            auto parsed = Currency::parse(asString());
            if (!parsed) throw Error("'" + asString() + "' is not a valid currency value");
            return *parsed;
        }
    }
}

// A null reads as 0.0. A scaled integer is divided in floating point, e.g. 12345 at scale -2 gives
// 123.45.
double Field::asDouble() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return 0.0;
    switch (c.type) {
        case SQL_FLOAT:
            return m_state->raw<float>(m_index);
        case SQL_DOUBLE:
            return m_state->raw<double>(m_index);
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = m_state->rawInteger(m_index);
            return c.scale >= 0 ? static_cast<double>(v * pow10(c.scale))
                                : static_cast<double>(v) / static_cast<double>(pow10(-c.scale));
        }
        case SQL_BOOLEAN:
            return m_state->raw<unsigned char>(m_index) ? 1.0 : 0.0;
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME:
            return asDateTime();
        default: {
            std::string s = text::trim(asString());
            // A decimal comma is accepted by turning every comma into a dot before strtod.
            for (char& ch : s)
                if (ch == ',') ch = '.';
            char* end = nullptr;
            double v = std::strtod(s.c_str(), &end);
            if (s.empty() || *end) throw Error("'" + s + "' is not a valid floating point value");
            return v;
        }
    }
}

// A null reads as 0.0. DATE and TIMESTAMP days are shifted by kIscDateToDelphi, and TIME becomes a
// fraction of a day.
DateTime Field::asDateTime() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return 0.0;
    switch (c.type) {
        case SQL_TYPE_DATE:
            return m_state->raw<ISC_DATE>(m_index) - kIscDateToDelphi;
        case SQL_TYPE_TIME:
            return m_state->raw<ISC_TIME>(m_index) / kTimeUnitsPerDay;
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts = m_state->raw<ISC_TIMESTAMP>(m_index);
            double day = ts.timestamp_date - kIscDateToDelphi;
            double t = ts.timestamp_time / kTimeUnitsPerDay;
            // For a day before the epoch the time fraction is subtracted, so the value moves
            // further from zero. For example, day -2 at 06:00 (t = 0.25) gives -2.25.
            return day >= 0 ? day + t : day - t;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE:
            // A number is taken as a DateTime as it stands.
            return asDouble();
        default:
            throw Error("Field " + c.name + " cannot be read as a date");
    }
}

// A null reads as false. Text matches only the listed spellings after trimming and uppercasing,
// and an empty text is false. Any other text, and every non-boolean type, falls to asInt64, which
// throws on text that is not an integer.
bool Field::asBoolean() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return false;
    if (c.type == SQL_BOOLEAN) return m_state->raw<unsigned char>(m_index) != 0;
    if (c.type == SQL_TEXT || c.type == SQL_VARYING) {
        std::string s = text::upperAscii(text::trim(asString()));
        if (s == "TRUE" || s == "T" || s == "S" || s == "Y") return true;
        if (s == "FALSE" || s == "F" || s == "N" || s.empty()) return false;
    }
    return asInt64() != 0;
}

}  // namespace platform::db
