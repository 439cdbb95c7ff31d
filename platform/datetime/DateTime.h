#pragma once

#include <string>

namespace platform {

//! Dates and times as day counts from 30 December 1899; the fraction is the time of day.
using DateTime = double;

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
};

//! Day count of a calendar date (proleptic Gregorian); throws std::invalid_argument when the
//! date does not exist.
DateTime encodeDate(int year, int month, int day);
//! Fraction of a day for a time of day.
DateTime encodeTime(int hour, int minute, int second, int msec = 0);
//! Splits a day count into date and time. The time is read to the nearest 1/10000 s (the
//! database's unit, what a double can hold of it) and cut to the millisecond below: the parts
//! never name a later millisecond, second or day than the value's.
DateParts decodeDateTime(DateTime value);
//! The local date and time now.
DateTime now();
//! Local date of today with no time part.
DateTime today();
//! "dd/mm/yyyy": the Brazilian regional short date.
std::string dateToText(DateTime value);
//! "hh:nn:ss": the Brazilian regional long time.
std::string timeToText(DateTime value);
//! The short date, a space and the long time ("13/12/2026 17:31:10").
std::string dateTimeToText(DateTime value);
//! Whether the year is a leap year.
bool isLeapYear(int year);
//! Days in the month of the year.
int daysInMonth(int year, int month);

}  // namespace platform
