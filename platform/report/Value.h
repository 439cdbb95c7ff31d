#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/datetime/DateTime.h"
#include "platform/money/Currency.h"

namespace platform::dataset {
class Value;
}  // namespace platform::dataset

namespace platform::report {

//! An expression that cannot be parsed or evaluated, or a value that does not convert to the
//! type an operation needs (a number out of that type's range).
class ExpressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class ValueType { Null, Bool, Int, Float, Money, Date, String };

//! A value of a report expression, variable or field: what a script variant would hold.
class Value {
public:
    Value() = default;
    static Value boolean(bool b) { return Value(b); }
    static Value integer(int64_t i) { return Value(i); }
    static Value number(double d) { return Value(d); }
    static Value money(Currency c) { return Value(c); }
    static Value date(DateTime d) { return Value(DateBox{d}); }
    static Value text(std::string s) { return Value(std::move(s)); }

    ValueType type() const { return static_cast<ValueType>(m_data.index()); }
    bool isNull() const { return type() == ValueType::Null; }
    bool isNumeric() const;

    //! Truth of the value: numbers other than zero, "True"/"1" texts.
    bool toBool() const;
    //! Numeric value; texts are parsed with "," or "." as decimal mark (0 when not a number).
    double toDouble() const;
    //! Integer value, rounded to nearest (halves away from zero); a text of digits is read
    //! exactly. Throws ExpressionError when the value lies outside the 64-bit range.
    int64_t toInt() const;
    //! Money value (four decimals, more round to nearest with ties to even); a text that is no
    //! number gives 0. Throws ExpressionError when the value lies outside the range of money.
    Currency toMoney() const;
    //! Date value (day count).
    DateTime toDate() const;
    //! The value as the script would show it: "," as decimal mark, dates as dd/mm/yyyy.
    std::string toString() const;

    //! Raw stored text (only for String values; empty otherwise).
    const std::string& rawText() const;
    //! Appends to the text of a String value in place; a value of another type becomes the
    //! text of toString() first.
    void appendText(std::string_view more);

private:
    struct DateBox {
        DateTime d;
    };
    explicit Value(bool b) : m_data(b) {}
    explicit Value(int64_t i) : m_data(i) {}
    explicit Value(double d) : m_data(d) {}
    explicit Value(Currency c) : m_data(c) {}
    explicit Value(DateBox d) : m_data(d) {}
    explicit Value(std::string s) : m_data(std::move(s)) {}

    std::variant<std::monostate, bool, int64_t, double, Currency, DateBox, std::string> m_data;
};

//! A dataset field's value as the report reads it: Currency, and decimals of up to four places,
//! as money; other decimals and floats as numbers; dates, times and date-times as dates (the
//! whole day count); texts and blobs as text (blobs keep their bytes).
Value fromDataset(const dataset::Value& value);

//! Parses a decimal number written with "," or "." as decimal mark; false when it is none.
bool parseNumber(std::string_view text, double& out);
//! Parses a whole number written in decimal digits, with an optional sign and blanks around it;
//! false when it is none or lies outside the 64-bit range.
bool parseInteger(std::string_view text, int64_t& out);

}  // namespace platform::report
