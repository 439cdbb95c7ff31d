#pragma once

// What a query keeps between its run and the reading of its values: the result columns as the
// database described them and the rows read, each row one message buffer in the database's
// own layout. Only the files of platform/db include this header: Execution.cpp fills it,
// FieldValue.cpp reads values out of it, Query.cpp moves over it.

#include <firebird/Interface.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "platform/db/Error.h"
#include "platform/text/Text.h"

namespace platform::db::detail {

// Dates: Firebird counts days from 17 November 1858, this program from 30 December 1899;
// times of day come in units of 1/10000 s.
constexpr int kIscDateToDelphi = 15018;
constexpr double kTimeUnitsPerDay = 864000000.0;

inline ISC_DATE toIscDate(DateTime v) {
    return static_cast<ISC_DATE>(std::floor(v)) + kIscDateToDelphi;
}

inline ISC_TIME toIscTime(DateTime v) {
    double frac = std::fabs(v - std::trunc(v));
    auto t = static_cast<long long>(std::llround(frac * kTimeUnitsPerDay));
    if (t >= static_cast<long long>(kTimeUnitsPerDay))
        t = static_cast<long long>(kTimeUnitsPerDay) - 1;
    return static_cast<ISC_TIME>(t);
}

//! One result column as the database describes it.
struct Column {
    std::string name;    // the alias
    std::string table;   // the table it comes from; empty for an expression
    std::string origin;  // the table's column; empty for an expression
    unsigned type = 0;   // SQL_* without the null flag
    int subType = 0;
    int scale = 0;
    unsigned charset = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned length = 0;  // bytes in the message
    bool nullable = true;
    int blobSlot = -1;  // index into Row::blobs
};

//! One row: the message buffer and the contents of its blob columns.
struct Row {
    std::vector<unsigned char> buffer;
    std::vector<std::string> blobs;
};

struct QueryState {
    std::vector<Column> columns;
    std::vector<Row> rows;
    size_t current = 0;
    bool active = false;
    bool utf8 = false;

    const Column& column(size_t i) const { return columns.at(i); }
    const Row& row() const {
        if (current >= rows.size()) throw Error("No current record");
        return rows[current];
    }
    bool isNull(size_t i) const {
        const Row& r = row();
        const Column& c = columns[i];
        int16_t n;
        std::memcpy(&n, r.buffer.data() + c.nullOffset, sizeof n);
        return n != 0;
    }
    template <typename T>
    T raw(size_t i) const {
        T v;
        std::memcpy(&v, row().buffer.data() + columns[i].offset, sizeof v);
        return v;
    }
    //! The stored integer of a SMALLINT, INTEGER or BIGINT column (before its scale).
    int64_t rawInteger(size_t i) const {
        switch (columns[i].type) {
            case SQL_SHORT:
                return raw<int16_t>(i);
            case SQL_LONG:
                return raw<int32_t>(i);
            default:
                return raw<int64_t>(i);
        }
    }
    std::string decodeText(std::string_view bytes) const {
        return utf8 ? std::string(bytes) : text::latin1ToUtf8(bytes);
    }
};

}  // namespace platform::db::detail
