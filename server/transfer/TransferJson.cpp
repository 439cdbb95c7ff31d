#include "server/transfer/TransferJson.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/rest/Json.h"
#include "server/transfer/TransferClasses.h"

namespace transfer {

namespace {

constexpr size_t kSignificantDigits = 15;

// Client text quoted in a message is cut short: the message is for a log, not an echo.
std::string quoted(std::string_view text) {
    constexpr size_t kMax = 80;
    std::string s = "\"";
    s += text.substr(0, kMax);
    if (text.size() > kMax) s += "...";
    s += "\"";
    return s;
}

[[noreturn]] void refuse(std::string_view field, std::string_view why) {
    throw TransferError(std::string(field) + ": " + std::string(why));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal number text: optional minus, digits, optional fraction and exponent. Leading zeros
// are allowed, as the platform's own number conversion allows them.
bool isNumberText(std::string_view s) {
    size_t i = 0;
    auto digits = [&] {
        size_t start = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        return i > start;
    };
    if (i < s.size() && s[i] == '-') ++i;
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == s.size();
}

// The shortest text that reads back as the same double; locale-independent.
std::string shortestText(double value) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string_view stringOf(const platform::rest::JsonValue& v) {
    return std::string_view(v.GetString(), v.GetStringLength());
}

}  // namespace

std::string moneyText(platform::Currency value) {
    // Built in a buffer on the stack: a page of rows writes a few amounts per row.
    const int64_t raw = value.raw();
    const bool negative = raw < 0;
    const uint64_t magnitude =
        negative ? uint64_t{0} - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    // The digits in ten-thousandths, with room for a carry and the leading zeros below.
    char digits[32];
    size_t n = static_cast<size_t>(std::to_chars(digits, digits + 24, magnitude).ptr - digits);
    if (n > kSignificantDigits) {
        const size_t dropped = n - kSignificantDigits;
        const bool roundUp = digits[kSignificantDigits] >= '5';
        n = kSignificantDigits;
        if (roundUp) {
            size_t i = n;
            while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
            if (i == 0) {
                std::memmove(digits + 1, digits, n);
                digits[0] = '1';
                ++n;
            } else {
                ++digits[i - 1];
            }
        }
        std::memset(digits + n, '0', dropped);
        n += dropped;
    }
    if (n < 5) {
        std::memmove(digits + (5 - n), digits, n);
        std::memset(digits, '0', 5 - n);
        n = 5;
    }
    const size_t point = n - 4;
    size_t fractionEnd = n;
    while (fractionEnd > point && digits[fractionEnd - 1] == '0') --fractionEnd;
    char text[40];
    size_t t = 0;
    if (negative) text[t++] = '-';
    std::memcpy(text + t, digits, point);
    t += point;
    if (fractionEnd > point) {
        text[t++] = '.';
        std::memcpy(text + t, digits + point, fractionEnd - point);
        t += fractionEnd - point;
    }
    return std::string(text, t);
}

std::string dateText(platform::DateTime value) {
    if (!std::isfinite(value)) throw TransferError("a date that is not a finite number");
    if (value == 0) return "0";  // also keeps -0 from reading "-0"
    // d.dddddddddddddde±x: fifteen significant digits, correctly rounded.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific,
                             static_cast<int>(kSignificantDigits) - 1);
    std::string_view sci(buf, res.ptr - buf);
    std::string text;
    if (sci.front() == '-') {
        text = "-";
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view expText = sci.substr(e + 1);
    if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
    std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    if (exponent >= 15 || exponent < -5) {
        text += digits.substr(0, 1);
        if (digits.size() > 1) text += "." + digits.substr(1);
        text += "e" + std::to_string(exponent);
        return text;
    }
    if (exponent < 0) {
        text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        return text;
    }
    const size_t wholeDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= wholeDigits) {
        text += digits + std::string(wholeDigits - digits.size(), '0');
    } else {
        text += digits.substr(0, wholeDigits) + "." + digits.substr(wholeDigits);
    }
    return text;
}

bool isTransferClass(std::string_view type) {
    for (auto name : kTransferClasses)
        if (name == type) return true;
    return false;
}

int32_t readInteger(const platform::rest::JsonValue& value, std::string_view field) {
    if (value.IsNull()) return 0;
    if (value.IsInt()) return value.GetInt();
    if (value.IsString()) {
        std::string_view s = stringOf(value);
        int32_t n = 0;
        auto res = std::from_chars(s.data(), s.data() + s.size(), n);
        if (!s.empty() && res.ec == std::errc() && res.ptr == s.data() + s.size()) return n;
        refuse(field, "not a whole number in range: " + quoted(s));
    }
    if (value.IsNumber()) refuse(field, "not a whole number in range");
    refuse(field, "not a number");
}

platform::Currency readMoney(const platform::rest::JsonValue& value, std::string_view field) {
    constexpr int64_t kMaxUnits = std::numeric_limits<int64_t>::max() / platform::Currency::kScale;
    if (value.IsNull()) return {};
    if (value.IsInt64()) {
        const int64_t units = value.GetInt64();
        if (units > kMaxUnits || units < -kMaxUnits) refuse(field, "money out of range");
        return platform::Currency::fromInt(units);
    }
    std::string text;
    if (value.IsDouble()) {
        // The double's shortest text is the client's own digits for any amount of up to 15
        // significant digits, so rounding it as decimal text is exact where it matters.
        text = shortestText(value.GetDouble());
    } else if (value.IsString()) {
        text = stringOf(value);
        if (!isNumberText(text)) refuse(field, "not a number: " + quoted(text));
    } else if (value.IsNumber()) {
        refuse(field, "money out of range");
    } else {
        refuse(field, "not a number");
    }
    auto money = platform::Currency::parse(text);
    if (!money) refuse(field, "money out of range: " + quoted(text));
    return *money;
}

platform::DateTime readDate(const platform::rest::JsonValue& value, std::string_view field) {
    if (value.IsNull()) return 0;
    double d = 0;
    if (value.IsNumber()) {
        d = value.GetDouble();
    } else if (value.IsString()) {
        std::string_view s = stringOf(value);
        if (!isNumberText(s)) refuse(field, "not a number: " + quoted(s));
        auto res = std::from_chars(s.data(), s.data() + s.size(), d);
        if (res.ec != std::errc() || res.ptr != s.data() + s.size())
            refuse(field, "date out of range: " + quoted(s));
    } else {
        refuse(field, "not a number");
    }
    // The day counts of the years 1 to 9999, the range of the database's dates: beyond it a
    // day count only stands for a fault, and its 15-digit text might not read back.
    constexpr double kFirstDay = -693594;      // 1 January of the year 1, with its hours
    constexpr double kAfterLastDay = 2958466;  // 1 January 10000
    if (!(d >= kFirstDay && d < kAfterLastDay)) refuse(field, "date out of range");
    return d;
}

bool readFlag(const platform::rest::JsonValue& value, std::string_view field) {
    if (value.IsNull()) return false;
    if (value.IsBool()) return value.GetBool();
    refuse(field, "not true or false");
}

std::string readText(const platform::rest::JsonValue& value, std::string_view field) {
    if (value.IsNull()) return {};
    if (value.IsString()) {
        std::string_view s = stringOf(value);
        if (!isValidUtf8(s)) refuse(field, "text that is not UTF-8");
        return std::string(s);
    }
    if (value.IsInt64()) return std::to_string(value.GetInt64());
    if (value.IsUint64()) return std::to_string(value.GetUint64());
    if (value.IsDouble()) return shortestText(value.GetDouble());
    refuse(field, "not a text");
}

platform::rest::JsonDocument parseJson(std::string_view text) {
    platform::rest::JsonDocument document;
    // Numbers keep their text, so money reads the client's own digits; parsing is iterative,
    // so nesting in client text never grows the call stack (the reader's own depth is bounded
    // by the classes' shape).
    const platform::rest::JsonResult parsed = platform::rest::parseJson(text, document, 0);
    if (parsed.status == platform::rest::JsonStatus::NoMemory)
        throw platform::rest::MemoryRefused();
    if (parsed.status != platform::rest::JsonStatus::Ok)
        throw TransferError("not JSON: " + parsed.message + " at " + std::to_string(parsed.offset));
    return document;
}

void ObjectWriter::key(const char* name) {
    if (!m_first) m_out += ',';
    m_first = false;
    string(name);
    m_out += ':';
}

namespace {

// The bytes that a JSON text cannot hold as they are.
constexpr std::array<bool, 256> kEscapa = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

}  // namespace

void ObjectWriter::string(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    m_out += '"';
    // Runs of characters that need no escape are appended whole.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kEscapa[c]) continue;
        m_out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                m_out += "\\\"";
                break;
            case '\\':
                m_out += "\\\\";
                break;
            case '\b':
                m_out += "\\b";
                break;
            case '\t':
                m_out += "\\t";
                break;
            case '\n':
                m_out += "\\n";
                break;
            case '\f':
                m_out += "\\f";
                break;
            case '\r':
                m_out += "\\r";
                break;
            default: {
                const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                m_out.append(u, sizeof u);
            }
        }
    }
    m_out.append(text.data() + run, text.size() - run);
    m_out += '"';
}

void ObjectWriter::integer(int32_t value) {
    char buf[16];
    m_out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

void ObjectWriter::operator()(const char* name, int32_t value) {
    key(name);
    integer(value);
}

void ObjectWriter::operator()(const char* name, const std::string& value) {
    if (!isValidUtf8(value)) throw TransferError(std::string(name) + ": text that is not UTF-8");
    key(name);
    string(value);
}

void ObjectWriter::operator()(const char* name, platform::Currency value) {
    key(name);
    m_out += moneyText(value);
}

void ObjectWriter::operator()(const char* name, bool value) {
    key(name);
    m_out += value ? "true" : "false";
}

void ObjectWriter::operator()(const char* name, platform::DateTime value) {
    const std::string text = dateText(value);
    key(name);
    m_out += text;
}

void ObjectReader::checkMembers(const platform::rest::JsonValue& value, std::string_view type) {
    // The members the form gives a meaning: one of each, in any letter case. A second
    // "fields" (or "type", "id", "ref") would make the reader's choice silent.
    static constexpr std::string_view kMembers[] = {"type", "id", "fields", "ref"};
    bool seen[std::size(kMembers)] = {};
    for (auto m = value.MemberBegin(); m != value.MemberEnd(); ++m) {
        const std::string_view name = stringOf(m->name);
        for (std::size_t i = 0; i < std::size(kMembers); ++i) {
            if (!platform::text::equalsIgnoreCase(name, kMembers[i])) continue;
            if (seen[i])
                throw TransferError(std::string(type) + ": member \"" + std::string(kMembers[i]) +
                                    "\" given twice");
            seen[i] = true;
        }
    }
}

void ObjectReader::checkType(const platform::rest::JsonValue& value, std::string_view expected) {
    auto type = value.FindMember("type");
    if (type == value.MemberEnd() || !type->value.IsString())
        throw TransferError(std::string(expected) + ": object without a \"type\" text");
    std::string_view name = stringOf(type->value);
    if (name == expected) return;
    if (isTransferClass(name))
        throw TransferError(std::string(name) + " where " + std::string(expected) +
                            " was expected");
    throw TransferError(quoted(name) + " names no transfer class");
}

int64_t ObjectReader::readId(const platform::rest::JsonValue& value, const char* member) {
    if (!value.IsInt64())
        throw TransferError(std::string("\"") + member + "\" is not a whole number");
    return value.GetInt64();
}

const void* ObjectReader::referenced(const platform::rest::JsonValue& value,
                                     std::string_view expected) {
    auto ref = value.FindMember("ref");
    if (ref == value.MemberEnd())
        throw TransferError(std::string(expected) + ": object with neither \"id\" nor \"ref\"");
    const int64_t serial = readId(ref->value, "ref");
    auto known = m_read.find(serial);
    if (known == m_read.end())
        throw TransferError("\"ref\" " + std::to_string(serial) + " to an object not read yet");
    if (known->second.type != expected)
        throw TransferError("\"ref\" " + std::to_string(serial) + " stands for " +
                            std::string(known->second.type) + ", not " + std::string(expected));
    // A few bytes of "ref" copy a whole object with its lists; without a bound, a small body
    // that refers to a large object many times would make an unbounded number of objects.
    m_copied += known->second.objects;
    if (m_copied > m_built)
        throw TransferError("\"ref\" members copy more objects than the value holds itself");
    charge(known->second.bytes);
    return known->second.object;
}

}  // namespace transfer
