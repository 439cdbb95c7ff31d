#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "platform/db/Transaction.h"
#include "platform/money/Currency.h"

namespace platform::db {

class Connection;
namespace detail {
struct QueryState;
}  // namespace detail

//! The kind of a result column, as the database describes it: Integer (SMALLINT, INTEGER,
//! BIGINT), Scaled (NUMERIC, DECIMAL: decimals in fieldScale), Text (CHAR, VARCHAR), Memo (a
//! text blob), Blob (a binary blob).
enum class FieldKind {
    Integer,
    Scaled,
    Float,
    Text,
    Memo,
    Date,
    Time,
    Timestamp,
    Boolean,
    Blob,
    Other
};

//! Where a result column comes from; both empty for an expression.
struct FieldOrigin {
    std::string table;
    std::string column;
};

//! A value bound to a named parameter. A parameter holds no value until one is set, null
//! included: running a statement with a parameter never set is an error, so a caller that
//! means NULL says so with setNull().
class Param {
public:
    const std::string& name() const { return m_name; }
    void setNull() { assign(std::monostate{}); }
    void setInteger(int64_t v) { assign(v); }
    void setString(std::string v) { assign(std::move(v)); }
    void setCurrency(Currency v) { assign(v); }
    void setDouble(double v) { assign(v); }
    void setBoolean(bool v) { assign(v); }
    //! A date with no time of day (the fraction is dropped).
    void setDate(DateTime v) { assign(DateOnly{v}); }
    void setDateTime(DateTime v) { assign(Timestamp{v}); }
    //! Bytes stored as they are, with no character set: into a blob column, or any column as
    //! OCTETS.
    void setBlob(std::string bytes) { assign(Bytes{std::move(bytes)}); }
    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    //! Whether a value (null included) was set since the statement was (setSQL).
    bool isSet() const { return m_set; }

    struct DateOnly {
        DateTime value;
    };
    struct Timestamp {
        DateTime value;
    };
    struct Bytes {
        std::string bytes;
    };
    using Value = std::variant<std::monostate, int64_t, std::string, Currency, double, bool,
                               DateOnly, Timestamp, Bytes>;
    const Value& value() const { return m_value; }

private:
    friend class Query;
    explicit Param(std::string name) : m_name(std::move(name)) {}
    template <class V>
    void assign(V&& v) {
        m_value = std::forward<V>(v);
        m_set = true;
    }
    std::string m_name;
    Value m_value;
    bool m_set = false;
};

//! The value of one column in the current row. Reading a null as an integer or a text throws
//! NullValueError; the *Or readers give their default instead. Money, numbers and dates read a
//! null as zero, Booleans as false.
class Field {
public:
    const std::string& name() const;
    bool isNull() const;
    int32_t asInteger() const;
    int64_t asInt64() const;
    std::string asString() const;
    Currency asCurrency() const;
    double asDouble() const;
    DateTime asDateTime() const;
    bool asBoolean() const;
    int32_t asIntegerOr(int32_t def) const { return isNull() ? def : asInteger(); }
    std::string asStringOr(std::string def) const { return isNull() ? def : asString(); }

private:
    friend class Query;
    Field(const detail::QueryState* state, size_t index) : m_state(state), m_index(index) {}
    const detail::QueryState* m_state;
    size_t m_index;
};

//! A SQL statement with ":NAME" parameters on a connection. Without a transaction a selection
//! runs read-only as the connection's Reads says (a failure in the held read transaction renews
//! it), and any other statement in a read-write transaction of its own, committed when done. A
//! name may occur more than once; names inside string literals, quoted names and comments are
//! text.
class Query {
public:
    explicit Query(Connection& connection, Transaction* transaction = nullptr);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    //! Replaces the statement; parameters are cleared.
    void setSQL(std::string sql);
    const std::string& sql() const { return m_sql; }
    //! The parameter of that name (without regard to case); throws Error for an unknown name.
    Param& param(std::string_view name);
    //! The parameter names in order of first occurrence.
    std::vector<std::string> paramNames() const;

    //! Prepares the statement and describes its columns without running it: the field
    //! descriptions below can then be read, and there is no row. Prepares through the
    //! connection's statement cache, in the query's transaction or a read-only one of its own,
    //! so running it afterwards prepares nothing again.
    void prepare();
    //! Runs the statement and reads every row it returns; positions on the first row. Running
    //! (open, execute) throws Error, naming the statement and the parameter, when a parameter
    //! was never set since setSQL; a value set stays for the next runs.
    void open();
    //! Runs a statement that returns no rows (or one row, as EXECUTE PROCEDURE does).
    void execute();
    //! execute(), run again while it meets another transaction's update of the same row (in a
    //! read-committed transaction each conflict means the other update was committed, so the
    //! next run sees it); at most maxAttempts runs, then the conflict is thrown.
    void executeRetryingConflicts(int maxAttempts = 100);
    void close();
    bool active() const;
    //! Rows inserted, updated or deleted by the last execute().
    int64_t rowsAffected() const { return m_rowsAffected; }

    bool eof() const;
    void next();
    void first();
    size_t recordCount() const;
    //! The column of that name in the current row (without regard to case); throws Error for
    //! an unknown name or when there is no current row.
    Field field(std::string_view name) const;
    Field field(size_t index) const;
    size_t fieldCount() const;
    std::string fieldName(size_t index) const;
    //! The column's kind; a scaled number (NUMERIC, DECIMAL) has its decimals in fieldScale.
    FieldKind fieldKind(size_t index) const;
    //! Digits after the decimal mark of a scaled column, else 0.
    int fieldScale(size_t index) const;
    //! The digits an Integer or Scaled column holds by its storage (4, 9 or 18: SMALLINT,
    //! INTEGER, BIGINT); 0 for other kinds.
    int fieldPrecision(size_t index) const;
    //! The most characters a Text column holds; 0 for other kinds.
    int fieldSize(size_t index) const;
    //! The table and column the result column comes from.
    FieldOrigin fieldOrigin(size_t index) const;
    //! Whether the column may hold null (an expression may).
    bool fieldIsNullable(size_t index) const;

private:
    void run(bool wantRows);
    //! One run in a transaction of the given mode (the query's own when it has one); false when
    //! a read-only run finds no selection, which must then run again read-write.
    bool attempt(Transaction::Mode mode, const std::vector<const Param*>& values,
                 std::unique_ptr<Transaction>& own, bool& held);

    Connection& m_connection;
    Transaction* m_transaction;
    std::string m_sql;
    std::string m_translated;     // the text with "?" for every parameter
    std::vector<size_t> m_slots;  // for each "?", the index into m_params
    std::vector<std::unique_ptr<Param>> m_params;
    std::unique_ptr<detail::QueryState> m_state;
    int64_t m_rowsAffected = 0;
};

//! Splits ":NAME" parameters out of a statement: the text with "?" in their places, and the
//! names in the order they stand (a name repeats where it occurs again).
struct ParsedSql {
    std::string text;
    std::vector<std::string> names;
};
ParsedSql parseParameters(std::string_view sql);

}  // namespace platform::db
