#include "platform/db/Query.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;

namespace {

constexpr int kIscDateToDelphi = 15018;  // 1899-12-30 counted from 1858-11-17
constexpr double kTimeUnitsPerDay = 864000000.0;  // Firebird times are in 1/10000 s
constexpr long kReadOnlyTransaction = 335544361;  // attempted update during read-only transaction
constexpr unsigned kCharsetIso8859_1 = 21;

struct Column {
    std::string name;
    unsigned type = 0;
    int subType = 0;
    int scale = 0;
    unsigned charset = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned length = 0;
    int blobSlot = -1;
};

struct Row {
    std::vector<unsigned char> buffer;
    std::vector<std::string> blobs;  // contents of the row's blob columns
};

int64_t pow10(int n) {
    int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

ISC_DATE toIscDate(DateTime v) { return static_cast<ISC_DATE>(std::floor(v)) + kIscDateToDelphi; }

ISC_TIME toIscTime(DateTime v) {
    double frac = std::fabs(v - std::trunc(v));
    auto t = static_cast<long long>(std::llround(frac * kTimeUnitsPerDay));
    if (t >= static_cast<long long>(kTimeUnitsPerDay)) t = static_cast<long long>(kTimeUnitsPerDay) - 1;
    return static_cast<ISC_TIME>(t);
}

std::string scaledToString(int64_t v, int scale) {
    if (scale >= 0) return std::to_string(v * pow10(scale));
    bool neg = v < 0;
    unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    unsigned long long p = static_cast<unsigned long long>(pow10(-scale));
    std::string frac = std::to_string(a % p);
    frac.insert(0, static_cast<size_t>(-scale) - frac.size(), '0');
    return (neg ? "-" : "") + std::to_string(a / p) + "." + frac;
}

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
            case SQL_SHORT: return raw<int16_t>(i);
            case SQL_LONG: return raw<int32_t>(i);
            default: return raw<int64_t>(i);
        }
    }
    std::string decodeText(std::string_view bytes) const {
        return utf8 ? std::string(bytes) : text::latin1ToUtf8(bytes);
    }
};

// ---------------------------------------------------------------------------------------------
// Field

const std::string& Field::name() const { return m_state->column(m_index).name; }

bool Field::isNull() const { return m_state->isNull(m_index); }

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
        case SQL_FLOAT: return std::llround(m_state->raw<float>(m_index));
        case SQL_DOUBLE: return std::llround(m_state->raw<double>(m_index));
        case SQL_BOOLEAN: return m_state->raw<unsigned char>(m_index) ? 1 : 0;
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP: return static_cast<int64_t>(std::trunc(asDateTime()));
        default: {
            std::string s = text::trim(asString());
            char* end = nullptr;
            errno = 0;
            long long v = std::strtoll(s.c_str(), &end, 10);
            if (s.empty() || *end || errno) throw Error("'" + s + "' is not a valid integer value");
            return v;
        }
    }
}

int32_t Field::asInteger() const {
    int64_t v = asInt64();
    if (v > INT32_MAX || v < INT32_MIN)
        throw Error("Value of field " + name() + " is out of the integer range");
    return static_cast<int32_t>(v);
}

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
            uint16_t len = m_state->raw<uint16_t>(m_index);
            const char* p =
                reinterpret_cast<const char*>(m_state->row().buffer.data() + c.offset + 2);
            return m_state->decodeText(std::string_view(p, len));
        }
        case SQL_BLOB: {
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
            std::snprintf(buf, sizeof buf, "%.15g", asDouble());
            return buf;
        }
        case SQL_BOOLEAN: return m_state->raw<unsigned char>(m_index) ? "True" : "False";
        case SQL_TYPE_DATE: return formatDate(asDateTime(), false);
        case SQL_TIMESTAMP: return formatDate(asDateTime(), true);
        case SQL_TYPE_TIME: {
            DateParts p = decodeDateTime(asDateTime());
            char buf[16];
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", p.hour, p.minute, p.second);
            return buf;
        }
        default: throw Error("Field " + c.name + " has a type that cannot be read as text");
    }
}

Currency Field::asCurrency() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return Currency();
    switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = m_state->rawInteger(m_index);
            int shift = c.scale + 4;
            if (shift >= 0) return Currency::fromRaw(v * pow10(shift));
            return Currency::fromRaw(roundDivEven(v, pow10(-shift)));
        }
        case SQL_FLOAT:
        case SQL_DOUBLE: return Currency::fromDouble(asDouble());
        default: {
            auto parsed = Currency::parse(asString());
            if (!parsed) throw Error("'" + asString() + "' is not a valid currency value");
            return *parsed;
        }
    }
}

double Field::asDouble() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return 0.0;
    switch (c.type) {
        case SQL_FLOAT: return m_state->raw<float>(m_index);
        case SQL_DOUBLE: return m_state->raw<double>(m_index);
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t v = m_state->rawInteger(m_index);
            return c.scale >= 0 ? static_cast<double>(v * pow10(c.scale))
                                : static_cast<double>(v) / static_cast<double>(pow10(-c.scale));
        }
        case SQL_BOOLEAN: return m_state->raw<unsigned char>(m_index) ? 1.0 : 0.0;
        case SQL_TYPE_DATE:
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIME: return asDateTime();
        default: {
            std::string s = text::trim(asString());
            for (char& ch : s)
                if (ch == ',') ch = '.';
            char* end = nullptr;
            double v = std::strtod(s.c_str(), &end);
            if (s.empty() || *end) throw Error("'" + s + "' is not a valid floating point value");
            return v;
        }
    }
}

DateTime Field::asDateTime() const {
    const Column& c = m_state->column(m_index);
    if (isNull()) return 0.0;
    switch (c.type) {
        case SQL_TYPE_DATE: return m_state->raw<ISC_DATE>(m_index) - kIscDateToDelphi;
        case SQL_TYPE_TIME: return m_state->raw<ISC_TIME>(m_index) / kTimeUnitsPerDay;
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts = m_state->raw<ISC_TIMESTAMP>(m_index);
            double day = ts.timestamp_date - kIscDateToDelphi;
            double t = ts.timestamp_time / kTimeUnitsPerDay;
            return day >= 0 ? day + t : day - t;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
        case SQL_FLOAT:
        case SQL_DOUBLE: return asDouble();
        default: throw Error("Field " + c.name + " cannot be read as a date");
    }
}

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

// ---------------------------------------------------------------------------------------------
// Parameter parsing

ParsedSql parseParameters(std::string_view sql) {
    ParsedSql out;
    out.text.reserve(sql.size());
    auto isStart = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto isPart = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    };
    size_t i = 0;
    while (i < sql.size()) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < sql.size()) {
                if (sql[j] == c) {
                    if (j + 1 < sql.size() && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            size_t end = std::min(j + 1, sql.size());
            out.text.append(sql.substr(i, end - i));
            i = end;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            size_t j = sql.find('\n', i);
            if (j == std::string_view::npos) j = sql.size();
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? sql.size() : j + 2;
            out.text.append(sql.substr(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < sql.size() && isStart(sql[i + 1]) &&
                   (i == 0 || !isPart(sql[i - 1]))) {
            size_t j = i + 1;
            while (j < sql.size() && isPart(sql[j])) ++j;
            out.names.emplace_back(sql.substr(i + 1, j - i - 1));
            out.text += '?';
            i = j;
        } else {
            out.text += c;
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Query

Query::Query(Connection& connection, Transaction* transaction)
    : m_connection(connection), m_transaction(transaction), m_state(std::make_unique<QueryState>()) {}

Query::~Query() = default;

void Query::setSQL(std::string sql) {
    close();
    m_sql = std::move(sql);
    ParsedSql parsed = parseParameters(m_sql);
    m_translated = std::move(parsed.text);
    m_params.clear();
    m_slots.clear();
    for (const std::string& name : parsed.names) {
        size_t idx = m_params.size();
        for (size_t k = 0; k < m_params.size(); ++k)
            if (text::equalsIgnoreCase(m_params[k]->name(), name)) {
                idx = k;
                break;
            }
        if (idx == m_params.size()) m_params.push_back(std::unique_ptr<Param>(new Param(name)));
        m_slots.push_back(idx);
    }
}

Param& Query::param(std::string_view name) {
    for (auto& p : m_params)
        if (text::equalsIgnoreCase(p->name(), name)) return *p;
    throw Error("Parameter '" + std::string(name) + "' not found");
}

std::vector<std::string> Query::paramNames() const {
    std::vector<std::string> names;
    for (const auto& p : m_params) names.push_back(p->name());
    return names;
}

void Query::open() { run(true); }
void Query::execute() { run(false); }

void Query::executeRetryingConflicts(int maxAttempts) {
    for (int attempt = 1;; ++attempt) {
        try {
            run(false);
            return;
        } catch (const Error& e) {
            if (!e.isUpdateConflict() || attempt >= maxAttempts) throw;
        }
    }
}

void Query::close() {
    m_state->rows.clear();
    m_state->columns.clear();
    m_state->current = 0;
    m_state->active = false;
}

bool Query::active() const { return m_state->active; }
bool Query::eof() const { return m_state->current >= m_state->rows.size(); }
void Query::next() {
    if (m_state->current < m_state->rows.size()) ++m_state->current;
}
void Query::first() { m_state->current = 0; }
size_t Query::recordCount() const { return m_state->rows.size(); }
size_t Query::fieldCount() const { return m_state->columns.size(); }
std::string Query::fieldName(size_t index) const { return m_state->column(index).name; }

FieldKind Query::fieldKind(size_t index) const {
    const Column& c = m_state->column(index);
    switch (c.type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: return c.scale < 0 ? FieldKind::Scaled : FieldKind::Integer;
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return FieldKind::Float;
        case SQL_TEXT:
        case SQL_VARYING: return FieldKind::Text;
        case SQL_TYPE_DATE: return FieldKind::Date;
        case SQL_TYPE_TIME: return FieldKind::Time;
        case SQL_TIMESTAMP: return FieldKind::Timestamp;
        case SQL_BOOLEAN: return FieldKind::Boolean;
        case SQL_BLOB: return c.subType == 1 ? FieldKind::Text : FieldKind::Blob;
        default: return FieldKind::Other;
    }
}

int Query::fieldScale(size_t index) const {
    const Column& c = m_state->column(index);
    return c.scale < 0 ? -c.scale : 0;
}

Field Query::field(std::string_view name) const {
    for (size_t i = 0; i < m_state->columns.size(); ++i)
        if (text::equalsIgnoreCase(m_state->columns[i].name, name)) {
            m_state->row();  // throws when there is no current row
            return Field(m_state.get(), i);
        }
    throw Error("Field '" + std::string(name) + "' not found");
}

Field Query::field(size_t index) const {
    m_state->column(index);
    m_state->row();
    return Field(m_state.get(), index);
}

namespace {

// Everything one execution needs; releases Firebird objects on every path.
struct Execution {
    IMessageMetadata* inMeta = nullptr;
    IMessageMetadata* outMeta = nullptr;
    IResultSet* cursor = nullptr;
    ~Execution() {
        if (cursor) {
            ThrowStatusWrapper s(master()->getStatus());
            try {
                cursor->close(&s);
            } catch (const FbException&) {
                cursor->release();
            }
            s.dispose();
        }
        if (inMeta) inMeta->release();
        if (outMeta) outMeta->release();
    }
};

void writeBlob(Attachment& att, ITransaction* tra, const std::string& bytes, ISC_QUAD* id) {
    fbCall([&](ThrowStatusWrapper* s) {
        IBlob* blob = att.native()->createBlob(s, tra, id, 0, nullptr);
        try {
            for (size_t pos = 0; pos < bytes.size(); pos += 32768) {
                size_t n = std::min<size_t>(32768, bytes.size() - pos);
                blob->putSegment(s, static_cast<unsigned>(n), bytes.data() + pos);
            }
            blob->close(s);
        } catch (...) {
            blob->release();
            throw;
        }
    });
}

std::string readBlob(Attachment& att, ITransaction* tra, ISC_QUAD id) {
    return fbCall([&](ThrowStatusWrapper* s) {
        IBlob* blob = att.native()->openBlob(s, tra, &id, 0, nullptr);
        std::string out;
        try {
            char buf[32768];
            for (;;) {
                unsigned got = 0;
                int rc = blob->getSegment(s, sizeof buf, buf, &got);
                if (rc == IStatus::RESULT_NO_DATA) break;
                out.append(buf, got);
            }
            blob->close(s);
        } catch (...) {
            blob->release();
            throw;
        }
        return out;
    });
}

// The rows that the statement's last execution inserted, updated or deleted.
int64_t affectedRows(IStatement* stmt) {
    const unsigned char items[] = {isc_info_sql_records, isc_info_end};
    unsigned char buf[64] = {};
    fbCall([&](ThrowStatusWrapper* s) { stmt->getInfo(s, sizeof items, items, sizeof buf, buf); });
    auto le = [&](size_t pos, size_t len) {
        int64_t v = 0;
        for (size_t k = 0; k < len && pos + k < sizeof buf; ++k) v |= int64_t(buf[pos + k]) << (8 * k);
        return v;
    };
    if (buf[0] != isc_info_sql_records) return 0;
    size_t end = 3 + static_cast<size_t>(le(1, 2));
    int64_t total = 0;
    for (size_t pos = 3; pos + 3 <= end && pos + 3 <= sizeof buf && buf[pos] != isc_info_end;) {
        unsigned char item = buf[pos];
        size_t len = static_cast<size_t>(le(pos + 1, 2));
        int64_t value = le(pos + 3, len);
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count ||
            item == isc_info_req_delete_count)
            total += value;
        pos += 3 + len;
    }
    return total;
}

}  // namespace

void Query::run(bool wantRows) {
    close();
    m_rowsAffected = 0;
    Attachment& att = m_connection.attachment();
    const bool utf8 = text::equalsIgnoreCase(m_connection.params().get("CharacterSet"), "UTF8");
    m_state->utf8 = utf8;

    // Without a transaction of its own a selection runs in a read-only transaction (the one
    // held on the attachment for a connection of readers), anything else in a read-write
    // transaction committed when done.
    std::unique_ptr<Transaction> own;
    bool held = false;
    if (m_transaction && !m_transaction->active()) throw Error("Transaction is not active");

    auto attempt = [&](Transaction::Mode mode) {
        ITransaction* tra = nullptr;
        if (m_transaction) {
            tra = static_cast<ITransaction*>(m_transaction->native());
        } else if (mode == Transaction::Mode::ReadOnly && m_connection.reads() == Reads::Held &&
                   heldReadTransactions()) {
            held = true;
            tra = att.readTransaction();
        } else {
            own = std::make_unique<Transaction>(m_connection, mode);
            own->start();
            tra = static_cast<ITransaction*>(own->native());
        }
        IStatement* stmt = att.statement(tra, m_translated);
        Execution ex;
        unsigned stmtType = fbCall([&](ThrowStatusWrapper* s) { return stmt->getType(s); });
        bool isSelect = stmtType == isc_info_sql_stmt_select ||
                        stmtType == isc_info_sql_stmt_select_for_upd;
        if (!m_transaction && mode == Transaction::Mode::ReadOnly && !isSelect)
            return false;  // not a selection: run it again in a read-write transaction

        // Input message: the server's description, with each bound value's own type so that
        // the server converts it to the column's type.
        std::vector<unsigned char> inBuf;
        fbCall([&](ThrowStatusWrapper* s) {
            IMessageMetadata* described = stmt->getInputMetadata(s);
            struct R {
                IMessageMetadata* m;
                ~R() { m->release(); }
            } r{described};
            unsigned n = described->getCount(s);
            if (n != m_slots.size())
                throw Error("Statement expects " + std::to_string(n) + " parameters, got " +
                            std::to_string(m_slots.size()));
            if (n == 0) return;
            IMetadataBuilder* b = described->getBuilder(s);
            struct RB {
                IMetadataBuilder* b;
                ~RB() { b->release(); }
            } rb{b};
            for (unsigned i = 0; i < n; ++i) {
                const Param::Value& v = m_params[m_slots[i]]->value();
                unsigned serverType = described->getType(s, i);
                if (std::holds_alternative<int64_t>(v)) {
                    b->setType(s, i, SQL_INT64);
                    b->setLength(s, i, 8);
                    b->setScale(s, i, 0);
                } else if (std::holds_alternative<Currency>(v)) {
                    b->setType(s, i, SQL_INT64);
                    b->setLength(s, i, 8);
                    b->setScale(s, i, -4);
                } else if (std::holds_alternative<double>(v)) {
                    b->setType(s, i, SQL_DOUBLE);
                    b->setLength(s, i, 8);
                    b->setScale(s, i, 0);
                } else if (std::holds_alternative<bool>(v)) {
                    if (serverType == SQL_BOOLEAN) {
                        b->setType(s, i, SQL_BOOLEAN);
                        b->setLength(s, i, 1);
                    } else {
                        b->setType(s, i, SQL_SHORT);
                        b->setLength(s, i, 2);
                        b->setScale(s, i, 0);
                    }
                } else if (auto* str = std::get_if<std::string>(&v)) {
                    size_t bytes = utf8 ? str->size() : text::utf16Length(*str);
                    if (serverType == SQL_BLOB && bytes > 32000) {
                        b->setType(s, i, SQL_BLOB);
                        b->setLength(s, i, sizeof(ISC_QUAD));
                    } else {
                        b->setType(s, i, SQL_VARYING);
                        b->setLength(s, i, static_cast<unsigned>(std::max<size_t>(bytes, 1)));
                        b->setCharSet(s, i, utf8 ? 4 : kCharsetIso8859_1);
                    }
                } else if (std::holds_alternative<Param::DateOnly>(v)) {
                    b->setType(s, i, SQL_TYPE_DATE);
                    b->setLength(s, i, 4);
                } else if (std::holds_alternative<Param::Timestamp>(v)) {
                    b->setType(s, i, SQL_TIMESTAMP);
                    b->setLength(s, i, 8);
                }
            }
            ex.inMeta = b->getMetadata(s);
            inBuf.assign(ex.inMeta->getMessageLength(s), 0);
            for (unsigned i = 0; i < n; ++i) {
                const Param::Value& v = m_params[m_slots[i]]->value();
                unsigned char* field = inBuf.data() + ex.inMeta->getOffset(s, i);
                int16_t isNull = std::holds_alternative<std::monostate>(v) ? -1 : 0;
                std::memcpy(inBuf.data() + ex.inMeta->getNullOffset(s, i), &isNull, 2);
                if (isNull) continue;
                unsigned type = ex.inMeta->getType(s, i);
                if (auto* iv = std::get_if<int64_t>(&v)) {
                    std::memcpy(field, iv, 8);
                } else if (auto* cv = std::get_if<Currency>(&v)) {
                    int64_t raw = cv->raw();
                    std::memcpy(field, &raw, 8);
                } else if (auto* dv = std::get_if<double>(&v)) {
                    std::memcpy(field, dv, 8);
                } else if (auto* bv = std::get_if<bool>(&v)) {
                    if (type == SQL_BOOLEAN) {
                        *field = *bv ? 1 : 0;
                    } else {
                        int16_t x = *bv ? 1 : 0;
                        std::memcpy(field, &x, 2);
                    }
                } else if (auto* sv = std::get_if<std::string>(&v)) {
                    std::string bytes = utf8 ? *sv : text::utf8ToLatin1(*sv);
                    if (type == SQL_BLOB) {
                        ISC_QUAD id;
                        writeBlob(att, tra, bytes, &id);
                        std::memcpy(field, &id, sizeof id);
                    } else {
                        uint16_t len = static_cast<uint16_t>(
                            std::min<size_t>(bytes.size(), ex.inMeta->getLength(s, i)));
                        std::memcpy(field, &len, 2);
                        std::memcpy(field + 2, bytes.data(), len);
                    }
                } else if (auto* dv = std::get_if<Param::DateOnly>(&v)) {
                    ISC_DATE d = toIscDate(dv->value);
                    std::memcpy(field, &d, sizeof d);
                } else if (auto* tv = std::get_if<Param::Timestamp>(&v)) {
                    ISC_TIMESTAMP ts{toIscDate(tv->value), toIscTime(tv->value)};
                    std::memcpy(field, &ts, sizeof ts);
                }
            }
        });

        // Output description.
        fbCall([&](ThrowStatusWrapper* s) {
            ex.outMeta = stmt->getOutputMetadata(s);
            unsigned n = ex.outMeta->getCount(s);
            int blobs = 0;
            m_state->columns.clear();
            for (unsigned i = 0; i < n; ++i) {
                Column c;
                c.name = text::latin1ToUtf8(ex.outMeta->getAlias(s, i));
                c.type = ex.outMeta->getType(s, i);
                c.subType = ex.outMeta->getSubType(s, i);
                c.scale = ex.outMeta->getScale(s, i);
                c.charset = ex.outMeta->getCharSet(s, i);
                c.offset = ex.outMeta->getOffset(s, i);
                c.nullOffset = ex.outMeta->getNullOffset(s, i);
                c.length = ex.outMeta->getLength(s, i);
                if (c.type == SQL_BLOB) c.blobSlot = blobs++;
                m_state->columns.push_back(std::move(c));
            }
        });
        unsigned msgLen = fbCall([&](ThrowStatusWrapper* s) { return ex.outMeta->getMessageLength(s); });

        auto readBlobs = [&](Row& row) {
            for (const Column& c : m_state->columns) {
                if (c.blobSlot < 0) continue;
                row.blobs.resize(static_cast<size_t>(c.blobSlot) + 1);
                int16_t n;
                std::memcpy(&n, row.buffer.data() + c.nullOffset, 2);
                if (n) continue;
                ISC_QUAD id;
                std::memcpy(&id, row.buffer.data() + c.offset, sizeof id);
                row.blobs[static_cast<size_t>(c.blobSlot)] = readBlob(att, tra, id);
            }
        };

        if (isSelect) {
            fbCall([&](ThrowStatusWrapper* s) {
                ex.cursor = stmt->openCursor(s, tra, ex.inMeta, inBuf.empty() ? nullptr : inBuf.data(),
                                             ex.outMeta, 0);
                for (;;) {
                    Row row;
                    row.buffer.assign(msgLen, 0);
                    if (ex.cursor->fetchNext(s, row.buffer.data()) != IStatus::RESULT_OK) break;
                    m_state->rows.push_back(std::move(row));
                }
                ex.cursor->close(s);
                ex.cursor = nullptr;
            });
            for (Row& row : m_state->rows) readBlobs(row);
        } else {
            Row row;
            row.buffer.assign(msgLen, 0);
            bool hasOut = !m_state->columns.empty();
            fbCall([&](ThrowStatusWrapper* s) {
                stmt->execute(s, tra, ex.inMeta, inBuf.empty() ? nullptr : inBuf.data(),
                              hasOut ? ex.outMeta : nullptr, hasOut ? row.buffer.data() : nullptr);
            });
            if (hasOut) {
                readBlobs(row);
                m_state->rows.push_back(std::move(row));
            }
            m_rowsAffected = affectedRows(stmt);
        }
        if (own) own->commit();
        return true;
    };

    try {
        bool done = false;
        if (!m_transaction && wantRows) {
            try {
                done = attempt(Transaction::Mode::ReadOnly);
            } catch (const Error& e) {
                // A selection that writes (a procedure, a generator) needs a read-write one.
                if (e.code() != kReadOnlyTransaction) throw;
                close();
                own.reset();
                att.endReadTransaction();
                held = false;
            }
        }
        if (!done) {
            close();
            own.reset();
            attempt(Transaction::Mode::ReadWrite);
        }
    } catch (const Error& e) {
        close();
        own.reset();
        // Whatever failed, the next selection gets a fresh read transaction.
        if (held) att.endReadTransaction();
        att.markSuspect();
        m_connection.notifyError(e);
        throw;
    }
    m_state->current = 0;
    m_state->active = true;
}

}  // namespace platform::db
