#include "platform/dataset/QueryDataset.h"

#include <memory>

#include "platform/dataset/Error.h"
#include "platform/dataset/ParamBinding.h"
#include "platform/dataset/StatementColumns.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"

namespace platform::dataset {

namespace {

constexpr long kReadOnlyTransaction = 335544361;  // attempted update during read-only transaction

}  // namespace

QueryDataset::QueryDataset(db::Connection& connection, db::Transaction* transaction)
    : m_connection(&connection), m_transaction(transaction) {
    setReadOnly(true);
}

void QueryDataset::rebuildParams() {
    params().clear();
    for (const std::string& name : db::parseParameters(m_sql).names) params().add(name);
}

void QueryDataset::setSQL(std::string sql) {
    close();
    m_sql = std::move(sql);
    rebuildParams();
}

void QueryDataset::addSQL(std::string_view line) {
    close();
    if (!m_sql.empty()) m_sql += '\n';
    m_sql += line;
    // Keeps the values already given to parameters that the new line does not change.
    Params old = params();
    rebuildParams();
    for (size_t i = 0; i < params().size(); ++i)
        if (const Param* p = old.find(params().at(i).name())) params().at(i) = *p;
}

void QueryDataset::execute() {
    if (m_sql.empty()) throw Error("No SQL statement to execute");
    db::Query q(*m_connection, m_transaction);
    q.setSQL(m_sql);
    detail::bindParams(q, params());
    q.executeRetryingConflicts();
    m_rowsAffected = q.rowsAffected();
}

void QueryDataset::openData() {
    if (m_sql.empty()) throw Error("No SQL statement to open");
    for (const std::string& name : db::parseParameters(m_sql).names) params().add(name);

    // The description and the rows come from one transaction: the caller's, or a read-only one
    // of ours (a selection that writes, such as a procedure that takes a generator value, is
    // run again in a transaction of the statement layer's own).
    std::unique_ptr<db::Transaction> own;
    db::Transaction* tx = m_transaction;
    if (!tx) {
        own = std::make_unique<db::Transaction>(*m_connection, db::Transaction::Mode::ReadOnly);
        own->start();
        tx = own.get();
    }
    FieldDefs defs = describeColumns(*m_connection, tx, m_sql);
    if (defs.empty()) throw Error("The statement returns no rows to open; execute it instead");
    auto run = [&](db::Transaction* in) {
        auto q = std::make_unique<db::Query>(*m_connection, in);
        q->setSQL(m_sql);
        detail::bindParams(*q, params());
        q->open();
        return q;
    };
    std::unique_ptr<db::Query> query;
    try {
        query = run(tx);
    } catch (const db::Error& e) {
        if (!own || e.code() != kReadOnlyTransaction) throw;
        own.reset();
        query = run(nullptr);
    }
    if (own) own->commit();
    db::Query& q = *query;
    if (q.fieldCount() != defs.size()) throw Error("The statement's columns changed while it ran");

    setStructure(std::move(defs));
    try {
        const FieldDefs& d = fieldDefs();
        std::vector<Value> values(d.size());
        for (q.first(); !q.eof(); q.next()) {
            for (size_t i = 0; i < d.size(); ++i) values[i] = detail::readColumn(q.field(i), d[i]);
            loadRow(values);
        }
    } catch (...) {
        dropRows();
        throw;
    }
}

}  // namespace platform::dataset
