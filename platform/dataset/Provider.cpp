#include "platform/dataset/Provider.h"

#include <memory>

#include "platform/dataset/Error.h"
#include "platform/dataset/ParamBinding.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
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

void Provider::prepareSql(const std::string& commandText) {
    if (commandText.empty()) return;
    if (!m_allowCommandText)
        throw Error("The provider does not accept command text from its client");
    if (commandText != m_dataset.sql()) m_dataset.setSQL(commandText);
}

void Provider::openDataset(const std::string& commandText, const Params& params) {
    m_dataset.close();
    prepareSql(commandText);
    m_dataset.params().assignValues(params);
    m_dataset.open();
}

int64_t Provider::execute(const std::string& commandText, const Params& params) {
    m_dataset.close();
    prepareSql(commandText);
    m_dataset.params().assignValues(params);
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
    if (!m_updateTable.empty()) {
        t.table = tableName(m_updateTable);
    } else {
        for (size_t f = 0; f < n; ++f) {
            const std::string& table = delta.field(f).def().origin.table;
            if (table.empty() || table == t.table) continue;
            if (!t.table.empty())
                throw Error("The selection reads the tables " + t.table + " and " + table +
                            ": name the table to update");
            t.table = table;
        }
        if (t.table.empty()) throw Error("No table to update: the provider needs the table's name");
    }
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
        for (size_t f = 0; f < n; ++f) {
            FieldType type = delta.field(f).type();
            if (!t.column[f].empty() && delta.field(f).providerFlags().inWhere &&
                type != FieldType::Blob && type != FieldType::Memo && type != FieldType::Float)
                t.key.push_back(f);
        }
        t.wholeRow = true;
        if (t.key.empty()) throw Error("No field can find the rows of " + t.table);
    }
    return t;
}

ApplyResult Provider::applyUpdates(Dataset& delta, int maxErrors, db::Transaction* transaction) {
    ApplyResult result;
    delta.checkBrowseMode();
    const std::vector<RecordId> changes = delta.changedRecords();
    if (changes.empty()) return result;

    db::Connection& conn = m_dataset.connection();
    db::Transaction* tx = transaction ? transaction : m_dataset.transaction();
    std::unique_ptr<db::Transaction> own;
    if (!tx) {
        own = std::make_unique<db::Transaction>(conn, db::Transaction::Mode::ReadWrite);
        own->start();
        tx = own.get();
    } else if (!tx->active()) {
        throw Error("Transaction is not active");
    }
    const Target t = resolve(delta, *tx);

    struct Depth {
        Depth() { ++t_applyDepth; }
        ~Depth() { --t_applyDepth; }
    } depth;
    const std::string savepoint = "DATASET_APPLY_" + std::to_string(t_applyDepth);
    if (!own) run(conn, *tx, "SAVEPOINT " + savepoint);

    std::vector<RecordId> applied;
    for (RecordId id : changes) {
        const UpdateStatus kind = delta.recordStatus(id);
        try {
            std::string sql;
            std::vector<Value> binds;
            auto param = [&binds](Value v) {
                binds.push_back(std::move(v));
                return ":P" + std::to_string(binds.size());
            };
            auto where = [&] {
                std::string w;
                for (size_t f : t.key) {
                    Value old = delta.originalValue(id, f);
                    w += w.empty() ? " WHERE " : " AND ";
                    w += quote(t.column[f]) +
                         (old.isNull() ? " IS NULL" : " = " + param(std::move(old)));
                }
                return w;
            };
            if (kind == UpdateStatus::Inserted) {
                std::string columns, values;
                for (size_t f = 0; f < t.column.size(); ++f) {
                    if (!t.writable[f]) continue;
                    Value v = delta.recordValue(id, f);
                    if (v.isNull() && !delta.recordAssigned(id, f))
                        continue;  // the column's default
                    columns += (columns.empty() ? "" : ", ") + quote(t.column[f]);
                    values += (values.empty() ? "" : ", ") + param(std::move(v));
                }
                sql = columns.empty() ? "INSERT INTO " + quote(t.table) + " DEFAULT VALUES"
                                      : "INSERT INTO " + quote(t.table) + " (" + columns +
                                            ") VALUES (" + values + ")";
            } else if (kind == UpdateStatus::Modified) {
                std::string sets;
                for (size_t f = 0; f < t.column.size(); ++f) {
                    if (!t.writable[f]) continue;
                    Value v = delta.recordValue(id, f);
                    if (v == delta.originalValue(id, f)) continue;
                    sets += (sets.empty() ? "" : ", ") + quote(t.column[f]) + " = " +
                            param(std::move(v));
                }
                if (sets.empty()) {
                    applied.push_back(id);
                    continue;
                }
                sql = "UPDATE " + quote(t.table) + " SET " + sets;
                sql += where();
            } else {
                sql = "DELETE FROM " + quote(t.table) + where();
            }

            // Without a key a statement might reach several equal rows: undo it then.
            const bool guarded = t.wholeRow && kind != UpdateStatus::Inserted;
            if (guarded) run(conn, *tx, "SAVEPOINT DATASET_ROW");
            db::Query q(conn, tx);
            q.setSQL(sql);
            for (size_t i = 0; i < binds.size(); ++i)
                detail::bindValue(q.param("P" + std::to_string(i + 1)), binds[i]);
            q.executeRetryingConflicts();
            if (kind != UpdateStatus::Inserted) {
                const int64_t n = q.rowsAffected();
                if (n > 1 && guarded) run(conn, *tx, "ROLLBACK TO SAVEPOINT DATASET_ROW");
                if (guarded) run(conn, *tx, "RELEASE SAVEPOINT DATASET_ROW");
                if (n == 0) throw Error("Record not found or changed by another user");
                if (n > 1)
                    throw Error("Too many records changed: " + std::to_string(n) + " rows match");
            }
            applied.push_back(id);
        } catch (const std::exception& e) {
            result.errors.push_back({id, kind, e.what()});
            ++result.errorCount;
            if (maxErrors >= 0 && result.errorCount > maxErrors) {
                if (own) {
                    own->rollback();
                } else {
                    run(conn, *tx, "ROLLBACK TO SAVEPOINT " + savepoint);
                    run(conn, *tx, "RELEASE SAVEPOINT " + savepoint);
                }
                result.rolledBack = true;
                return result;
            }
        }
    }
    if (own)
        own->commit();
    else
        run(conn, *tx, "RELEASE SAVEPOINT " + savepoint);
    delta.mergeChangeLog(applied);
    result.appliedCount = static_cast<int>(applied.size());
    return result;
}

}  // namespace platform::dataset
