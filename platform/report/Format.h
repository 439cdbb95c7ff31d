#pragma once

#include <string>
#include <string_view>

#include "platform/datetime/DateTime.h"

namespace platform::report {

class Value;

// The suite runs with Brazilian settings: "," decimal mark, "." thousands, dd/mm/yyyy dates.
inline constexpr char kDecimalSeparator = ',';
inline constexpr char kThousandSeparator = '.';

//! Shortest text of a double with up to 15 significant digits and "," as decimal mark.
std::string floatToStr(double v, char decimalSeparator = kDecimalSeparator);

//! Date and time as the script shows them: "dd/mm/yyyy", "hh:nn:ss" or both.
std::string dateTimeToStr(DateTime v);

//! Number picture such as "#,##0.00" or "0.0;-0.0;zero": "." marks the decimal point and ","
//! asks for thousands separators; output uses the given separators. A double is rounded from
//! its binary value by the C runtime (ties to even where that value is exactly halfway).
std::string formatFloat(std::string_view pattern, double v,
                        char decimalSeparator = kDecimalSeparator,
                        char thousandSeparator = kThousandSeparator);
//! The same for any value: a Currency (and a text of a number with at most four decimals) or
//! an integer is rounded from its exact decimal value, half away from zero ("0.00" of 1.005
//! gives "1,01"), never through a double; other values as doubles.
std::string formatFloat(std::string_view pattern, const Value& v,
                        char decimalSeparator = kDecimalSeparator,
                        char thousandSeparator = kThousandSeparator);

//! Date picture with d, dd, ddd, dddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz,
//! "/" and ":" separators and quoted literals; "m" right after an hour means minutes.
std::string formatDateTime(std::string_view pattern, DateTime v);

//! One printf-like directive of the script's Format ("%2.2f", "%10.2n", "%d", "%m", "%s",
//! "%g", "%e", "%x") applied to a value, with literal text around it kept. Characters other
//! than "." between width and precision choose the decimal mark ("%2,2f"). Amounts round as
//! formatFloat's: a Currency exactly, half away from zero ("%2.2n" of 1.005 gives "1,01");
//! "%g" shows every decimal of a Currency.
std::string formatDirective(std::string_view spec, const Value& v,
                            char decimalSeparator = kDecimalSeparator,
                            char thousandSeparator = kThousandSeparator);

}  // namespace platform::report
