#include "platform/datetime/DateTime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace platform {

namespace {

// Days from 1 January of year 1 to the civil date, after Howard Hinnant's algorithm.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;  // days since 1970-01-01
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kEpochShift = 25569;  // days from 1899-12-30 to 1970-01-01
// Times of day in the database's unit, 1/10000 s.
constexpr long long kUnitsPerMillisecond = 10;
constexpr long long kUnitsPerDay = 86400000 * kUnitsPerMillisecond;

}  // namespace

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

DateTime encodeDate(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month))
        throw std::invalid_argument("invalid date");
    return static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
        kEpochShift);
}

DateTime encodeTime(int hour, int minute, int second, int msec) {
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / 86400000.0;
}

DateParts decodeDateTime(DateTime value) {
    DateParts p;
    double days = std::floor(value);
    // Delphi keeps the time as the absolute fraction for negative day counts.
    double frac = std::fabs(value - std::trunc(value));
    if (value < 0) days = std::trunc(value);
    // The fraction is first taken to the database's unit (1/10000 s), to the nearest one: a
    // time written as a whole number of units comes back as that number, whatever the double
    // lost in its last bits (10:20:30 is not 10:20:29.9999...). Below a unit the parts are
    // cut, never rounded up: 23:59:59.9999 is the last millisecond of its day, not the next
    // day. A fraction that only rounds to a whole day is still the day's last unit.
    long long units = std::llround(frac * kUnitsPerDay);
    if (units >= kUnitsPerDay) units = kUnitsPerDay - 1;
    const long long ms = units / kUnitsPerMillisecond;
    civilFromDays(static_cast<long long>(days) - kEpochShift, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    return p;
}

DateTime now() {
    auto tp = std::chrono::system_clock::now();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return encodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
           encodeTime(local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ms % 1000));
}

DateTime today() { return std::floor(now()); }

std::string dateToText(DateTime value) {
    DateParts p = decodeDateTime(value);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", p.day, p.month, p.year);
    return buf;
}

std::string timeToText(DateTime value) {
    DateParts p = decodeDateTime(value);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
    return buf;
}

std::string dateTimeToText(DateTime value) { return dateToText(value) + " " + timeToText(value); }

}  // namespace platform
