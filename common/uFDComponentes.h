#pragma once

// The connection and transaction components of the suite's data modules, over platform/db: a
// parameter list that is cleared, filled and copied whole, a connection that attaches on first
// use, a default transaction, and the events a data module binds to them.
//
//     TFDConnection FDConnection1;
//     TFDTransaction FDTransaction1(FDConnection1);         // becomes its default transaction
//     FDConnection1.OnError = [](TFDConnection&, const platform::db::Error& e) { ... };
//     FDConnection1.Close();
//     FDConnection1.Params().clear();
//     FDConnection1.Params().set("DriverID", "FB");  ...
//     platform::db::Query q(FDConnection1.Conexao());      // attaches at q.open()
//     QueryDataset fdqBusca(FDConnection1.Conexao());
//     FDConnection1.Vincula(fdqBusca);                     // follows the default transaction
//
// Main thread of the data module that owns them; request threads use connections of their own.

#include <functional>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/ConnectionParams.h"
#include "platform/db/Error.h"
#include "platform/db/Transaction.h"

namespace platform::dataset {
class QueryDataset;
}

class TFDTransaction;

//! A database connection component. It attaches when first used (a query's open, Open(),
//! StartTransaction) and every database error on it passes OnError before it reaches the code
//! whose operation failed.
class TFDConnection {
public:
    TFDConnection();
    ~TFDConnection();
    TFDConnection(const TFDConnection&) = delete;
    TFDConnection& operator=(const TFDConnection&) = delete;

    //! The name=value parameter list ("DriverID", "User_Name", "Password", "CharacterSet",
    //! "Database"...); replace it whole by assignment. Change it while disconnected: an open
    //! attachment keeps the list it was made with until Close().
    platform::db::ConnectionParams& Params() { return m_conexao.params(); }
    const platform::db::ConnectionParams& Params() const { return m_conexao.params(); }

    bool Connected() const { return m_conexao.connected(); }
    //! Attaches now; a failure passes OnError and is thrown as platform::db::Error.
    void Open();
    //! Rolls back what the default transaction left open and gives the attachment up. Never
    //! throws; a no-op when disconnected.
    void Close();

    //! The platform connection with the current Params, for queries and datasets: it attaches
    //! when they first run, and reports their errors to OnError.
    platform::db::Connection& Conexao() { return m_conexao; }

    //! The default transaction (null: none); set by the transaction made on this connection.
    TFDTransaction* Transaction = nullptr;
    //! The default transaction's operations; each throws platform::db::Error when there is no
    //! default transaction.
    void StartTransaction();
    void Commit();
    void CommitRetaining();
    void Rollback();
    bool InTransaction() const;

    //! Makes a query of this connection follow the default transaction: its statements run in
    //! it while it is active, each in one of its own (committed when done) otherwise. The query
    //! must live as long as the connection, or until the connection is closed for good.
    void Vincula(platform::dataset::QueryDataset& Consulta);

    //! Every database error on the connection, before it goes on to the caller; the handler
    //! cannot stop it. Called on the failing (main) thread; what the handler throws is dropped.
    std::function<void(TFDConnection& Sender, const platform::db::Error& E)> OnError;
    //! After Commit and CommitRetaining through the connection.
    std::function<void(TFDConnection& Sender)> AfterCommit;

private:
    friend class TFDTransaction;
    TFDTransaction& Padrao();

    platform::db::Connection m_conexao;
    std::vector<platform::dataset::QueryDataset*> m_consultas;
};

//! A transaction component on a connection: read committed, read-write. A transaction left
//! active is rolled back when the component goes away. Failures pass the connection's OnError.
class TFDTransaction {
public:
    //! Becomes the connection's default transaction when it has none.
    explicit TFDTransaction(TFDConnection& Connection);
    ~TFDTransaction();
    TFDTransaction(const TFDTransaction&) = delete;
    TFDTransaction& operator=(const TFDTransaction&) = delete;

    TFDConnection& Connection() { return m_connection; }

    //! Attaches the connection when needed.
    void StartTransaction();
    //! Commits and ends the transaction, then AfterCommit.
    void Commit();
    //! Commits and keeps the transaction open, then AfterCommit (Active() still true).
    void CommitRetaining();
    void Rollback();
    bool Active() const { return m_transacao.active(); }

    //! The platform transaction, for queries that run inside this one (it must be active).
    platform::db::Transaction& Transacao() { return m_transacao; }

    std::function<void(TFDTransaction& Sender)> AfterCommit;

private:
    friend class TFDConnection;
    template <typename F>
    void Relata(F&& operacao);
    //! Points the connection's queries at this transaction while it is the active default one.
    void Segue();

    TFDConnection& m_connection;
    platform::db::Transaction m_transacao;
};
