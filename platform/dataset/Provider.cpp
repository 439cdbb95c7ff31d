#include "platform/dataset/Provider.h"

#include <memory>

#include "platform/dataset/Error.h"
#include "platform/dataset/ParamBinding.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"

namespace platform::dataset {

namespace {

const char* const kPrimaryKeySql =
    "SELECT S.RDB$FIELD_NAME FROM RDB$RELATION_CONSTRAINTS C "
    "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = C.RDB$INDEX_NAME "
    "WHERE C.RDB$RELATION_NAME = :TABLE_NAME AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' "
    "ORDER BY S.RDB$FIELD_POSITION";

// A name as a quoted identifier, so that no name can change what the statement does.
std::string quote(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A table name as a programmer writes it: unquoted names are upper case in the database.
std::string tableName(const std::string& written) {
    std::string t = text::trim(written);
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') return t.substr(1, t.size() - 2);
    return text::upperAscii(t);
}

void run(db::Connection& conn, db::Transaction& tx, const std::string& sql) {
    db::Query q(conn, &tx);
    q.setSQL(sql);
    q.execute();
}

// The one table the selection's fields come from.
std::string selectedTable(const Dataset& delta) {
    std::string selected;
    for (size_t f = 0; f < delta.fieldCount(); ++f) {
        const std::string& table = delta.field(f).def().origin.table;
        if (table.empty() || table == selected) continue;
        if (!selected.empty())
            throw Error("The selection reads the tables " + selected + " and " + table +
                        ": name the table to update");
        selected = table;
    }
    if (selected.empty()) throw Error("No table to update: the provider needs the table's name");
    return selected;
}

// The fields that can find a row by comparing every one of them: written columns flagged
// inWhere, neither blobs nor floating point.
std::vector<size_t> comparableFields(const Dataset& delta, const std::vector<std::string>& column) {
    std::vector<size_t> fields;
    for (size_t f = 0; f < delta.fieldCount(); ++f) {
        FieldType type = delta.field(f).type();
        if (!column[f].empty() && delta.field(f).providerFlags().inWhere &&
            type != FieldType::Blob && type != FieldType::Memo && type != FieldType::Float)
            fields.push_back(f);
    }
    return fields;
}

// Savepoints of applies that run one inside another get names of their own.
thread_local int t_applyDepth = 0;

}  // namespace

struct Provider::Target {
    std::string table;
    std::vector<std::string> column;  // per field: the column written, empty for none
    std::vector<bool> writable;       // per field: written by inserts and updates
    std::vector<size_t> key;          // fields that find a row
    bool wholeRow = false;            // the key is every comparable field
};

Provider::Provider(QueryDataset& dataset) : m_dataset(dataset) {}

Params Provider::params() const {
    // The statement's parameters, also when a handler has emptied the query's list.
    Params p = m_dataset.params();
    for (const std::string& name : db::parseParameters(m_dataset.sql()).names) p.add(name);
    return p;
}

void Provider::prepareSql(const std::string& commandText, const Params& params) {
    if (!commandText.empty()) {
        if (!m_allowCommandText)
            throw Error("The provider does not accept command text from its client");
        if (commandText != m_dataset.sql()) m_dataset.setSQL(commandText);
    }
    // The client's statement and list are this run's: a parameter it lists without a value or
    // leaves out has none, never the value of an earlier run. Only a client that names neither
    // keeps the values set on the query itself.
    Params& mine = m_dataset.params();
    if (!commandText.empty() || !params.empty())
        for (size_t i = 0; i < mine.size(); ++i) mine.at(i).clearValue();
    mine.assignValues(params);
}

void Provider::openDataset(const std::string& commandText, const Params& params) {
    m_dataset.close();
    prepareSql(commandText, params);
    m_dataset.open();
}

int64_t Provider::execute(const std::string& commandText, const Params& params) {
    m_dataset.close();
    prepareSql(commandText, params);
    m_dataset.execute();
    return m_dataset.rowsAffected();
}

std::vector<std::string> Provider::primaryKey(const std::string& table, db::Transaction& tx) {
    auto it = m_primaryKeys.find(table);
    if (it != m_primaryKeys.end()) return it->second;
    db::Query q(m_dataset.connection(), &tx);
    q.setSQL(kPrimaryKeySql);
    q.param("TABLE_NAME").setString(table);
    q.open();
    std::vector<std::string> columns;
    for (; !q.eof(); q.next()) columns.push_back(text::trim(q.field(size_t{0}).asString()));
    m_primaryKeys.emplace(table, columns);
    return columns;
}

Provider::Target Provider::resolve(const Dataset& delta, db::Transaction& tx) {
    Target t;
    const size_t n = delta.fieldCount();
    bool anyOrigin = false;
    for (size_t f = 0; f < n; ++f)
        anyOrigin = anyOrigin || !delta.field(f).def().origin.table.empty();
    t.table = m_updateTable.empty() ? selectedTable(delta) : tableName(m_updateTable);
    t.column.resize(n);
    t.writable.resize(n);
    for (size_t f = 0; f < n; ++f) {
        const Field& field = delta.field(f);
        const FieldDef& d = field.def();
        // A dataset defined in memory names its columns by its fields.
        if (!anyOrigin)
            t.column[f] = d.name;
        else if (d.origin.table == t.table && !d.origin.column.empty())
            t.column[f] = d.origin.column;
        t.writable[f] = !t.column[f].empty() && field.providerFlags().inUpdate;
    }

    for (const std::string& name : splitFieldNames(m_keyFields)) {
        size_t f = delta.field(name).index();
        if (t.column[f].empty())
            throw Error("Key field " + name + " is not a column of " + t.table);
        t.key.push_back(f);
    }
    if (t.key.empty())
        for (size_t f = 0; f < n; ++f)
            if (delta.field(f).providerFlags().inKey && !t.column[f].empty()) t.key.push_back(f);
    if (t.key.empty()) {
        std::vector<size_t> key;
        for (const std::string& column : primaryKey(t.table, tx)) {
            for (size_t f = 0; f < n; ++f)
                if (t.column[f] == column) {
                    key.push_back(f);
                    break;
                }
        }
        if (!key.empty() && key.size() == primaryKey(t.table, tx).size()) t.key = std::move(key);
    }
    if (t.key.empty()) {
        t.key = comparableFields(delta, t.column);
        t.wholeRow = true;
        if (t.key.empty()) throw Error("No field can find the rows of " + t.table);
    }
    return t;
}

// One run of applyUpdates: the transaction it writes in (the caller's, inside a savepoint, or
// one of its own), the target, and what came of each record.
class Provider::Apply {
public:
    Apply(Provider& provider, Dataset& delta, db::Transaction* transaction)
        : m_delta(delta),
          m_conn(provider.m_dataset.connection()),
          m_tx(writingTransaction(transaction ? transaction : provider.m_dataset.transaction())),
          m_target(provider.resolve(delta, *m_tx)) {
        m_depth.value = ++t_applyDepth;
        if (!m_own) run(m_conn, *m_tx, "SAVEPOINT " + savepoint());
    }
    Apply(const Apply&) = delete;
    Apply& operator=(const Apply&) = delete;

    //! Writes one record; false when its failure took the errors over maxErrors.
    bool record(RecordId id, int maxErrors) {
        const UpdateStatus kind = m_delta.recordStatus(id);
        try {
            Statement st = statementFor(id, kind);
            if (!st.sql.empty()) write(kind, st);
            m_applied.push_back(id);
        } catch (const std::exception& e) {
            const auto* db = dynamic_cast<const db::Error*>(&e);
            m_result.errors.push_back({id, kind, e.what(), db ? db->code() : 0});
            ++m_result.errorCount;
            return maxErrors < 0 || m_result.errorCount <= maxErrors;
        }
        return true;
    }

    //! Undoes every write of this run.
    ApplyResult rollBack() {
        if (m_own) {
            m_own->rollback();
        } else {
            run(m_conn, *m_tx, "ROLLBACK TO SAVEPOINT " + savepoint());
            run(m_conn, *m_tx, "RELEASE SAVEPOINT " + savepoint());
        }
        m_result.rolledBack = true;
        return m_result;
    }

    //! Keeps the writes and takes the written records out of the change log.
    ApplyResult finish() {
        if (m_own)
            m_own->commit();
        else
            run(m_conn, *m_tx, "RELEASE SAVEPOINT " + savepoint());
        m_delta.mergeChangeLog(m_applied);
        m_result.appliedCount = static_cast<int>(m_applied.size());
        return m_result;
    }

private:
    // A statement and the values of its parameters :P1, :P2...
    struct Statement {
        std::string sql;
        std::vector<Value> binds;
        std::string param(Value v) {
            binds.push_back(std::move(v));
            return ":P" + std::to_string(binds.size());
        }
    };

    std::string savepoint() const { return "DATASET_APPLY_" + std::to_string(m_depth.value); }

    // The caller's transaction, which must be active, or (without one) a new one of this run.
    db::Transaction* writingTransaction(db::Transaction* given) {
        if (given) {
            if (!given->active()) throw Error("Transaction is not active");
            return given;
        }
        m_own = std::make_unique<db::Transaction>(m_conn, db::Transaction::Mode::ReadWrite);
        m_own->start();
        return m_own.get();
    }

    // The statement that writes the record; empty for an update that changes no column.
    Statement statementFor(RecordId id, UpdateStatus kind) const {
        if (kind == UpdateStatus::Inserted) return insertOf(id);
        if (kind == UpdateStatus::Modified) return updateOf(id);
        Statement st;
        st.sql = "DELETE FROM " + quote(m_target.table) + where(id, st);
        return st;
    }

    Statement insertOf(RecordId id) const {
        const Target& t = m_target;
        Statement st;
        std::string columns, values;
        for (size_t f = 0; f < t.column.size(); ++f) {
            if (!t.writable[f]) continue;
            Value v = m_delta.recordValue(id, f);
            if (v.isNull() && !m_delta.recordAssigned(id, f)) continue;  // the column's default
            columns += (columns.empty() ? "" : ", ") + quote(t.column[f]);
            values += (values.empty() ? "" : ", ") + st.param(std::move(v));
        }
        st.sql = columns.empty() ? "INSERT INTO " + quote(t.table) + " DEFAULT VALUES"
                                 : "INSERT INTO " + quote(t.table) + " (" + columns + ") VALUES (" +
                                       values + ")";
        return st;
    }

    Statement updateOf(RecordId id) const {
        const Target& t = m_target;
        Statement st;
        std::string sets;
        for (size_t f = 0; f < t.column.size(); ++f) {
            if (!t.writable[f]) continue;
            Value v = m_delta.recordValue(id, f);
            if (v == m_delta.originalValue(id, f)) continue;
            sets +=
                (sets.empty() ? "" : ", ") + quote(t.column[f]) + " = " + st.param(std::move(v));
        }
        if (sets.empty()) return st;
        st.sql = "UPDATE " + quote(t.table) + " SET " + sets;
        st.sql += where(id, st);
        return st;
    }

    // The row by its original key values.
    std::string where(RecordId id, Statement& st) const {
        std::string w;
        for (size_t f : m_target.key) {
            Value old = m_delta.originalValue(id, f);
            w += w.empty() ? " WHERE " : " AND ";
            w += quote(m_target.column[f]) +
                 (old.isNull() ? " IS NULL" : " = " + st.param(std::move(old)));
        }
        return w;
    }

    // Runs the statement; an update or delete must reach exactly one row.
    void write(UpdateStatus kind, const Statement& st) {
        // Without a key a statement might reach several equal rows: undo it then.
        const bool guarded = m_target.wholeRow && kind != UpdateStatus::Inserted;
        if (guarded) run(m_conn, *m_tx, "SAVEPOINT DATASET_ROW");
        db::Query q(m_conn, m_tx);
        q.setSQL(st.sql);
        for (size_t i = 0; i < st.binds.size(); ++i)
            detail::bindValue(q.param("P" + std::to_string(i + 1)), st.binds[i]);
        q.executeRetryingConflicts();
        if (kind == UpdateStatus::Inserted) return;
        const int64_t n = q.rowsAffected();
        if (n > 1 && guarded) run(m_conn, *m_tx, "ROLLBACK TO SAVEPOINT DATASET_ROW");
        if (guarded) run(m_conn, *m_tx, "RELEASE SAVEPOINT DATASET_ROW");
        if (n == 0) throw Error("Record not found or changed by another user");
        if (n > 1) throw Error("Too many records changed: " + std::to_string(n) + " rows match");
    }

    Dataset& m_delta;
    db::Connection& m_conn;
    std::unique_ptr<db::Transaction> m_own;  // before m_tx, which may point at it
    db::Transaction* m_tx;
    const Target m_target;
    // This run's nesting, counted while the run lasts: nested applies name their savepoints
    // after it.
    struct Depth {
        int value = 0;
        ~Depth() {
            if (value) --t_applyDepth;
        }
    } m_depth;
    ApplyResult m_result;
    std::vector<RecordId> m_applied;
};

ApplyResult Provider::applyUpdates(Dataset& delta, int maxErrors, db::Transaction* transaction) {
    delta.checkBrowseMode();
    const std::vector<RecordId> changes = delta.changedRecords();
    if (changes.empty()) return {};
    Apply apply(*this, delta, transaction);
    for (RecordId id : changes)
        if (!apply.record(id, maxErrors)) return apply.rollBack();
    return apply.finish();
}

}  // namespace platform::dataset
