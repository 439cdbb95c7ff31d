#pragma once

// A selection of the database as a read-only dataset: the first link of the query ->
// provider -> client dataset chain, and the work query of the data modules.
//
//   QueryDataset q(connection);
//   q.setSQL("SELECT * FROM NF WHERE CODIGO = :PARAM");
//   q.params().byName("PARAM").setValue(7);
//   q.open();                                   // every row read; the statement is bound,
//   q.field("DOCUMENTO").asInteger();           // never joined with values
//   q.close();
//   q.setSQL("UPDATE NF SET MD5 = :M WHERE CODIGO = :C");
//   q.params().at(0).setValue("ABC"); q.params().at(1).setValue(7);
//   q.execute();

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dataset/Dataset.h"

namespace platform::db {
class Connection;
class Transaction;
}  // namespace platform::db

namespace platform::dataset {

class QueryDataset : public Dataset {
public:
    //! Without a transaction each open and execute runs in one of its own (read only for a
    //! selection), committed when done; with one, inside it.
    explicit QueryDataset(db::Connection& connection, db::Transaction* transaction = nullptr);

    db::Connection& connection() { return *m_connection; }
    db::Transaction* transaction() { return m_transaction; }
    void setTransaction(db::Transaction* transaction) { m_transaction = transaction; }

    //! Replaces the statement (closing the dataset first); the parameter list becomes the
    //! statement's ":NAME" parameters in order of first occurrence, none given a value yet.
    void setSQL(std::string sql);
    //! Adds a line to the statement (joined with a line break), as a data module adds the lines
    //! of its SQL one by one.
    void addSQL(std::string_view line);
    void clearSQL() { setSQL({}); }
    const std::string& sql() const { return m_sql; }

    //! Runs a statement that returns no rows, with the parameters bound; retries while it
    //! meets another transaction's update of the same row. The dataset stays as it is.
    void execute();
    //! Rows inserted, updated or deleted by the last execute().
    int64_t rowsAffected() const { return m_rowsAffected; }

protected:
    //! Runs the selection with the parameters bound and loads every row; a parameter of the
    //! statement missing from the list is added without a value, so the selection refuses to
    //! run, naming it.
    void openData() override;
    void closeData() override { dropRows(); }

private:
    void rebuildParams();

    db::Connection* m_connection;
    db::Transaction* m_transaction;
    std::string m_sql;
    int64_t m_rowsAffected = 0;
};

}  // namespace platform::dataset
