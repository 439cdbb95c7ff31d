#pragma once

// A field's value outside its row, and the conversions between the kinds of value.
//
//   Value v = Value::currency(Currency::fromRaw(125000));
//   v.asString();            // "12,5" (the Brazilian regional form the suite's programs use)
//   Value(42).asCurrency();  // 42.0000
//   Value("7").asInt64();    // 7
//
// Conversions that cannot be made throw dataset::Error with the offending text; a null value
// converts to 0, 0.0, false or "" here: the field accessors decide which reads of a null are
// errors.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/datetime/DateTime.h"
#include "platform/money/Currency.h"

namespace platform::dataset {

//! A fixed-point number: `raw` counts units of 10^-scale (scale 0 to 18).
struct Decimal {
    int64_t raw = 0;
    int scale = 0;
};

enum class ValueType {
    Null,
    Boolean,
    Integer,
    Float,
    Currency,
    Decimal,
    Date,
    Time,
    DateTime,
    Text,
    Blob
};

class Value {
public:
    //! Null.
    Value() = default;
    Value(int v) : m_data(int64_t{v}) {}
    Value(long v) : m_data(int64_t{v}) {}
    Value(long long v) : m_data(int64_t{v}) {}
    //! Booleans only through Value::boolean, so that a flag never turns into a number.
    Value(bool) = delete;
    Value(double v) : m_data(v) {}
    Value(Currency v) : m_data(v) {}
    Value(const char* v) : m_data(std::string(v)) {}
    Value(std::string v) : m_data(std::move(v)) {}
    Value(std::string_view v) : m_data(std::string(v)) {}

    static Value null() { return {}; }
    static Value boolean(bool v) { return Value(Data(v)); }
    static Value integer(int64_t v) { return Value(Data(v)); }
    static Value number(double v) { return Value(Data(v)); }
    static Value currency(Currency v) { return Value(v); }
    //! A fixed-point number; the scale is clamped to 0..18.
    static Value decimal(int64_t raw, int scale);
    static Value date(DateTime v) { return Value(Data(Moment{v, ValueType::Date})); }
    static Value time(DateTime v) { return Value(Data(Moment{v, ValueType::Time})); }
    static Value dateTime(DateTime v) { return Value(Data(Moment{v, ValueType::DateTime})); }
    static Value text(std::string v) { return Value(std::move(v)); }
    //! Bytes kept as they are (no character set).
    static Value blob(std::string bytes) { return Value(Data(Bytes{std::move(bytes)})); }

    ValueType type() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(m_data); }

    //! Numbers other than 0; the texts "True", "T", "S", "Y", "1" (and "False", "F", "N", "0",
    //! empty) without regard to case.
    bool asBoolean() const;
    //! Whole numbers as they are; fractional numbers rounded to nearest, ties to even; dates
    //! as their day count; texts that are a decimal integer.
    int64_t asInt64() const;
    //! Texts accept "," or "." as the decimal mark.
    double asDouble() const;
    //! Exact from whole numbers, Currency and Decimal (ties to even past four decimals);
    //! nearest from floating point; texts as Currency::parse reads them.
    Currency asCurrency() const;
    //! The value at `scale` decimals, rounded ties to even; throws when it does not fit.
    Decimal asDecimal(int scale) const;
    //! Day count; texts in the forms "dd/mm/yyyy[ hh:nn[:ss[.zzz]]]", "yyyy-mm-dd[ hh:nn:ss]"
    //! or "hh:nn[:ss]".
    DateTime asDateTime() const;
    //! The platform's text form of a value under Brazilian regional settings: whole numbers in
    //! decimal; fractional numbers with "," as mark, no trailing zeros, up to 15 significant
    //! digits ("12,5"); dates "dd/mm/yyyy", times "hh:nn:ss", date-times both (the time left
    //! out at midnight); Booleans "True"/"False"; texts and blobs as stored; null "".
    std::string asString() const;

    //! The number of a Decimal value at its own scale; nullopt for other kinds.
    std::optional<Decimal> decimalIf() const;
    //! The stored text of a Text or Blob value without a copy; nullptr for other kinds.
    const std::string* textIf() const;
    std::string* textIf();

    //! Exact comparison: same kind and same value (two nulls are equal).
    bool operator==(const Value& other) const;

private:
    struct Moment {
        DateTime value;
        ValueType kind;
        bool operator==(const Moment&) const = default;
    };
    struct Bytes {
        std::string bytes;
        bool operator==(const Bytes&) const = default;
    };
    struct DecimalBox {
        Decimal d;
        bool operator==(const DecimalBox& o) const {
            return d.raw == o.d.raw && d.scale == o.d.scale;
        }
    };
    using Data = std::variant<std::monostate, bool, int64_t, double, Currency, DecimalBox, Moment,
                              std::string, Bytes>;
    explicit Value(Data d) : m_data(std::move(d)) {}

    Data m_data;
};

//! 10^n for n in 0..18.
int64_t pow10i(int n);
//! Changes the scale of a fixed-point number, rounding ties to even; nullopt on overflow.
std::optional<int64_t> rescale(int64_t raw, int fromScale, int toScale);
//! Exact decimal text ("-12.340", "1e3", "0,25") at `scale` decimals, ties to even; nullopt
//! when the text is no number or the value does not fit 64 bits.
std::optional<int64_t> parseDecimal(std::string_view text, int scale);
//! A double in the general form of the platform: 15 significant digits, "," as mark,
//! exponent form ("1,5E-7") below 0.00001 and from 10^15.
std::string formatFloat(double value);
//! A fixed-point number with "," as mark and no trailing zeros ("12,5", "-0,001", "3").
std::string formatDecimal(int64_t raw, int scale);

}  // namespace platform::dataset
