// Dates as day counts from 30 December 1899: calendar dates in and out, leap years, times of
// day, days before the epoch, and the Brazilian regional text forms.

#include "platform/datetime/DateTime.h"

#include <gtest/gtest.h>

#include <stdexcept>

using platform::DateParts;
using platform::DateTime;

// Day 0 is 30 December 1899, so 1 January 1900 is 2 and 1 January 1970 is 25569. Each case is
// checked both ways: encoding gives the count and decoding gives back the date.
TEST(DateTime, CalendarDatesAreDayCountsFromTheEpoch) {
    static const struct {
        int year, month, day;
        double days;
    } kCases[] = {
        {1899, 12, 30, 0},     {1899, 12, 29, -1},   {1900, 1, 1, 2},
        {1970, 1, 1, 25569},   {2000, 2, 29, 36585}, {2000, 3, 1, 36586},
        {2024, 12, 31, 45657}, {1, 1, 1, -693593},   {9999, 12, 31, 2958465},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day));
        EXPECT_EQ(platform::encodeDate(c.year, c.month, c.day), c.days);
        const DateParts p = platform::decodeDateTime(c.days);
        EXPECT_EQ(p.year, c.year);
        EXPECT_EQ(p.month, c.month);
        EXPECT_EQ(p.day, c.day);
    }
}

// These cases must throw std::invalid_argument: 29 February in a non-leap year (including the
// centuries 1900 and 2100), 31 April, months 0 and 13, day 0, and years outside 1 to 9999.
TEST(DateTime, DatesThatDoNotExistAreRefused) {
    static const struct {
        int year, month, day;
    } kCases[] = {
        {2023, 2, 29}, {1900, 2, 29}, {2100, 2, 29}, {2024, 4, 31}, {2024, 13, 1},
        {2024, 0, 1},  {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1},
    };
    for (const auto& c : kCases)
        EXPECT_THROW(platform::encodeDate(c.year, c.month, c.day), std::invalid_argument)
            << c.year << "-" << c.month << "-" << c.day;
}

// Years divisible by 4 are leap, except centuries that 400 does not divide. So 1900 and 2100 are
// not leap, while 2000 and 2400 are. daysInMonth returns 0 for months outside 1 to 12 instead of
// throwing.
TEST(DateTime, LeapYearsAndMonthLengths) {
    static const struct {
        int year;
        bool leap;
    } kYears[] = {{1900, false}, {2000, true},  {2023, false},
                  {2024, true},  {2100, false}, {2400, true}};
    for (const auto& c : kYears) {
        EXPECT_EQ(platform::isLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(platform::daysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
    static const struct {
        int month, days;
    } kMonths[] = {{1, 31}, {3, 31},  {4, 30},  {6, 30}, {7, 31}, {8, 31},
                   {9, 30}, {11, 30}, {12, 31}, {0, 0},  {13, 0}};
    for (const auto& c : kMonths)
        EXPECT_EQ(platform::daysInMonth(2023, c.month), c.days) << c.month;
}

TEST(DateTime, EveryDayOfTwoCenturiesGoesOutAndBackTheSame) {
    const DateTime first = platform::encodeDate(1900, 1, 1);
    const DateTime last = platform::encodeDate(2100, 12, 31);
    // Starting from 31 December 1899 makes the first step a change of month, so 1 January 1900
    // must decode as day 1.
    DateParts previous = platform::decodeDateTime(first - 1);
    for (DateTime d = first; d <= last; d += 1) {
        const DateParts p = platform::decodeDateTime(d);
        ASSERT_EQ(platform::encodeDate(p.year, p.month, p.day), d);
        // The next day of the calendar, never a gap or a repeat.
        const bool sameMonth = p.month == previous.month && p.year == previous.year;
        // When the month or year changes the day restarts at 1; otherwise it is the previous day
        // plus one. Together with the round trip, this catches skipped or repeated dates.
        ASSERT_EQ(p.day, sameMonth ? previous.day + 1 : 1) << d;
        previous = p;
    }
}

TEST(DateTime, TimesOfDayAndDaysBeforeTheEpoch) {
    static const struct {
        double value;
        int year, month, day, hour, minute, second, msec;
    } kCases[] = {
        {45657.75, 2024, 12, 31, 18, 0, 0, 0},
        {0.5, 1899, 12, 30, 12, 0, 0, 0},
        // Before the epoch the fraction is the time of that day, counted forward.
        {-1.25, 1899, 12, 29, 6, 0, 0, 0},
        {-0.5, 1899, 12, 30, 12, 0, 0, 0},
        // Below the millisecond the time is cut: a day's last instants stay in that day.
        {0.99999999, 1899, 12, 30, 23, 59, 59, 999},
        {0.999999999, 1899, 12, 30, 23, 59, 59, 999},
        {-0.999999999, 1899, 12, 30, 23, 59, 59, 999},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        const DateParts p = platform::decodeDateTime(c.value);
        EXPECT_EQ(p.year, c.year);
        EXPECT_EQ(p.month, c.month);
        EXPECT_EQ(p.day, c.day);
        EXPECT_EQ(p.hour, c.hour);
        EXPECT_EQ(p.minute, c.minute);
        EXPECT_EQ(p.second, c.second);
        EXPECT_EQ(p.msec, c.msec);
    }
    // The fourth argument of encodeTime is milliseconds, and it comes back unchanged.
    const DateParts t = platform::decodeDateTime(platform::encodeTime(13, 45, 30, 250));
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);
    EXPECT_EQ(t.msec, 250);
}

TEST(DateTime, FractionsOfASecondAreCutNeverCarriedIntoTheNextSecondOrDay) {
    // Values as the database hands them over: a day plus a time in units of 1/10000 s.
    const auto instante = [](int year, int month, int day, long long unidades) {
        // A day holds 864000000 units, which is 86400 seconds times 10000.
        return platform::encodeDate(year, month, day) + unidades / 864000000.0;
    };
    constexpr long long kSegundo = 10000;
    // Minus one unit of the day is 23:59:59.9999, which must still print and decode as the same
    // day and second.
    constexpr long long kUltimoDoDia = 864000000 - 1;  // 23:59:59.9999
    static const struct {
        int year, month, day;
        long long unidades;
        const char* texto;
        int msec;
    } kCases[] = {
        {2024, 12, 31, kUltimoDoDia, "31/12/2024 23:59:59", 999},
        {2024, 12, 31, kUltimoDoDia - 4, "31/12/2024 23:59:59", 999},   // .9995
        {2024, 12, 31, kUltimoDoDia - 9, "31/12/2024 23:59:59", 999},   // .9990
        {2024, 12, 31, kUltimoDoDia - 10, "31/12/2024 23:59:59", 998},  // .9989
        {2024, 2, 28, kUltimoDoDia, "28/02/2024 23:59:59", 999},
        {9999, 12, 31, kUltimoDoDia, "31/12/9999 23:59:59", 999},
        {1900, 1, 1, kUltimoDoDia, "01/01/1900 23:59:59", 999},
        {2024, 6, 30, 12 * 3600 * kSegundo + 9999, "30/06/2024 12:00:00", 999},
        {2024, 6, 30, 12 * 3600 * kSegundo + 5, "30/06/2024 12:00:00", 0},
        // Whole units stay what they are, whatever the double lost in its last bits.
        {2024, 6, 30, (10 * 3600 + 20 * 60 + 30) * kSegundo, "30/06/2024 10:20:30", 0},
        {2024, 6, 30, (10 * 3600 + 20 * 60 + 30) * kSegundo + 10, "30/06/2024 10:20:30", 1},
        {9999, 12, 31, 7 * kSegundo + 30, "31/12/9999 00:00:07", 3},
    };
    // Each unit count is cut to whole milliseconds, never rounded. Thus .9989 s gives 998 and 5
    // units (0.5 ms) gives 0.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.texto) + " + " + std::to_string(c.unidades % kSegundo));
        const DateTime v = instante(c.year, c.month, c.day, c.unidades);
        // The date is the first ten characters and the time is everything after the space.
        EXPECT_EQ(platform::dateTimeToText(v), c.texto);
        EXPECT_EQ(platform::dateToText(v), std::string(c.texto).substr(0, 10));
        EXPECT_EQ(platform::timeToText(v), std::string(c.texto).substr(11));
        EXPECT_EQ(platform::decodeDateTime(v).msec, c.msec);
        // A time of day alone, as a TIME column gives it.
        EXPECT_EQ(platform::timeToText(c.unidades / 864000000.0), std::string(c.texto).substr(11));
    }

    // Every millisecond of a second, at a few days, goes out and back the same: cutting never
    // takes a whole millisecond for the one before it.
    for (const DateTime dia :
         {0.0, platform::encodeDate(2024, 12, 31), platform::encodeDate(9999, 12, 31)})
        for (int ms = 0; ms < 1000; ++ms) {
            // The days include 31 December 9999, where the double's bits are coarsest, and each of
            // the 1000 milliseconds must decode as itself.
            const DateParts p =
                platform::decodeDateTime(dia + platform::encodeTime(23, 59, 59, ms));
            ASSERT_EQ(p.second, 59) << dia << " " << ms;
            ASSERT_EQ(p.msec, ms) << dia;
        }
}

// Dates are dd/mm/yyyy and times hh:mm:ss with zero padding, and the combined form joins the two
// with a space.
TEST(DateTime, RegionalTextForms) {
    static const struct {
        double value;
        const char *date, *time, *both;
    } kCases[] = {
        {45657.5, "31/12/2024", "12:00:00", "31/12/2024 12:00:00"},
        {2, "01/01/1900", "00:00:00", "01/01/1900 00:00:00"},
        {36585 + 0.75, "29/02/2000", "18:00:00", "29/02/2000 18:00:00"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.both);
        EXPECT_EQ(platform::dateToText(c.value), c.date);
        EXPECT_EQ(platform::timeToText(c.value), c.time);
        EXPECT_EQ(platform::dateTimeToText(c.value), c.both);
    }
    // today() has no fraction, since it equals its own value truncated to a whole day.
    EXPECT_EQ(platform::today(), static_cast<double>(static_cast<long long>(platform::today())));
}
