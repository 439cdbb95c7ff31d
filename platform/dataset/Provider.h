#pragma once

// The link between a query and a client dataset: it opens the query with the client's
// parameters (and command text, when allowed), hands the rows over, runs the client's
// commands, and writes the client's change log back to the table.
//
//   QueryDataset query(connection);
//   query.setSQL("SELECT * FROM PESSOAS WHERE CODIGO = :PARAM");
//   Provider provider(query);
//   ClientDataset client(provider);
//   client.fetchParams();
//   client.params().at(0).setValue(5);
//   client.open();
//   client.edit(); client.field("NOME").setValue("ANA"); client.post();
//   client.applyUpdates(0);   // UPDATE "PESSOAS" SET "NOME" = ? WHERE "CODIGO" = ?, bound
//
// Applying: each logged row becomes one bound statement on the table the selection reads
// (or the table named with setUpdateTable): an INSERT of the fields given a value, an UPDATE
// of the changed fields, a DELETE; updates and deletes find the row by its original key
// values. The key is, in this order: the fields named with setKeyFields, the fields flagged
// inKey, the table's primary key, or else every comparable field (inWhere, not blob or
// floating point), in which case a statement that touches other than one row is undone.
// An update or delete that finds no row is an error ("Record not found or changed by another
// user"). The statements run in the caller's transaction (inside a savepoint) or in one of the
// provider's own. When the errors exceed maxErrors (-1: no limit) everything is undone and the
// change log stays whole; otherwise what succeeded is kept and leaves the log, and the failed
// rows stay in it. No value is ever joined into the statement text.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Params.h"

namespace platform::db {
class Transaction;
}  // namespace platform::db

namespace platform::dataset {

class QueryDataset;

struct ApplyError {
    RecordId record;      //!< the row in the client dataset (still in its change log)
    UpdateStatus kind;    //!< what was being applied
    std::string message;  //!< the database's or the provider's text
    long code = 0;        //!< the database's error code (db::Error::code()); 0 for the provider's
};

struct ApplyResult {
    int errorCount = 0;
    //! Rows written and merged out of the change log.
    int appliedCount = 0;
    //! The errors exceeded the maximum: nothing was kept.
    bool rolledBack = false;
    std::vector<ApplyError> errors;
};

class Provider {
public:
    explicit Provider(QueryDataset& dataset);

    QueryDataset& dataset() { return m_dataset; }
    //! Whether a client may replace the query's statement with its own command text.
    bool allowCommandText() const { return m_allowCommandText; }
    void setAllowCommandText(bool allow) { m_allowCommandText = allow; }
    //! The table changes are written to; empty: the one table the selection's columns come from.
    void setUpdateTable(std::string table) { m_updateTable = std::move(table); }
    const std::string& updateTable() const { return m_updateTable; }
    //! The fields "A;B" that find a row; empty: see above.
    void setKeyFields(std::string fields) { m_keyFields = std::move(fields); }
    const std::string& keyFields() const { return m_keyFields; }

    //! Reopens the query with the command text (when not empty) and the parameters (by name).
    //! Throws dataset::Error when command text is given and not allowed.
    //! A parameter takes the value the client gives it on this run, never one of an earlier
    //! run: one the client lists without a value has none, and neither has one it leaves out
    //! of a list that is not empty or of a command text's, so the statement refuses to run,
    //! naming it (db::Error). Only when the client lists none does the query's own statement
    //! keep the values set on the query itself.
    void openDataset(const std::string& commandText, const Params& params);
    //! Runs the command text (or the query's statement) with the parameters, as above; rows
    //! affected.
    int64_t execute(const std::string& commandText, const Params& params);
    //! The query's parameters, with their types and values; every parameter of its statement is
    //! there (without a value when the query's list lacks it).
    Params params() const;
    //! Writes the change log of `delta` to the table; see above. Throws (and changes nothing)
    //! when it cannot tell the table or the key, or the transaction fails to commit.
    ApplyResult applyUpdates(Dataset& delta, int maxErrors, db::Transaction* transaction = nullptr);

private:
    struct Target;
    class Apply;
    Target resolve(const Dataset& delta, db::Transaction& tx);
    std::vector<std::string> primaryKey(const std::string& table, db::Transaction& tx);
    void prepareSql(const std::string& commandText, const Params& params);

    QueryDataset& m_dataset;
    bool m_allowCommandText = false;
    std::string m_updateTable;
    std::string m_keyFields;
    std::map<std::string, std::vector<std::string>> m_primaryKeys;  // by table
};

}  // namespace platform::dataset
