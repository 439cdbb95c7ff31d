/*
 * Wraps a platform database connection and passes its errors to OnError. The connection also holds
 * a default transaction and the queries bound through Vincula. The default transaction is the
 * first TFDTransaction made on the connection and is cleared when it is destroyed. The
 * connection's StartTransaction, Commit and Rollback act on that default transaction and throw
 * when there is none. After a start, commit or rollback, Segue gives every bound query the
 * platform transaction while it is active, and null otherwise. Transaction failures reach OnError
 * first and are then rethrown.
 */
#include "common/uFDComponentes.h"

#include "platform/dataset/QueryDataset.h"

TFDConnection::TFDConnection() {
    m_conexao.setErrorObserver([this](const platform::db::Error& e) {
        if (OnError) OnError(*this, e);
    });
}

TFDConnection::~TFDConnection() { Close(); }

void TFDConnection::Open() { m_conexao.open(); }

void TFDConnection::Close() {
    // Closing a connection that is not open does nothing, so the destructor is harmless after
    // Close.
    if (!m_conexao.connected()) return;
    // The transaction lives on the attachment that is given up: end it first.
    if (Transaction && Transaction->Active()) {
        try {
            Transaction->Rollback();
        } catch (const platform::db::Error&) {
            // A broken attachment is dropped all the same.
        }
    }
    m_conexao.close();
}

TFDTransaction& TFDConnection::Padrao() {
    if (!Transaction) throw platform::db::Error("Connection has no default transaction");
    return *Transaction;
}

void TFDConnection::StartTransaction() { Padrao().StartTransaction(); }

void TFDConnection::Commit() {
    Padrao().Commit();
    // AfterCommit runs only when the commit did not throw.
    if (AfterCommit) AfterCommit(*this);
}

void TFDConnection::CommitRetaining() {
    Padrao().CommitRetaining();
    if (AfterCommit) AfterCommit(*this);
}

void TFDConnection::Rollback() { Padrao().Rollback(); }

bool TFDConnection::InTransaction() const { return Transaction && Transaction->Active(); }

void TFDConnection::Vincula(platform::dataset::QueryDataset& Consulta) {
    m_consultas.push_back(&Consulta);
    if (Transaction) Transaction->Segue();
}

// ---------------------------------------------------------------------------------------------

TFDTransaction::TFDTransaction(TFDConnection& Connection)
    : m_connection(Connection), m_transacao(Connection.Conexao()) {
    // Only the first transaction becomes the default; later ones are never attached to the bound
    // queries.
    if (!m_connection.Transaction) m_connection.Transaction = this;
}

TFDTransaction::~TFDTransaction() {
    if (m_connection.Transaction == this) m_connection.Transaction = nullptr;
}

template <typename F>
void TFDTransaction::Relata(F&& operacao) {
    try {
        operacao();
    } catch (const platform::db::Error& e) {
        // The error observer set up in the connection's constructor forwards this to OnError
        // before the caller sees it.
        m_connection.Conexao().notifyError(e);
        throw;
    }
}

void TFDTransaction::Segue() {
    // Only the default transaction rebinds the queries, so another transaction on the same
    // connection cannot redirect them.
    if (m_connection.Transaction != this) return;
    platform::db::Transaction* t = m_transacao.active() ? &m_transacao : nullptr;
    for (platform::dataset::QueryDataset* q : m_connection.m_consultas) q->setTransaction(t);
}

void TFDTransaction::StartTransaction() {
    // Attaching reports its own failure; only the start itself is reported here.
    m_connection.Conexao().attachment();
    Relata([&] { m_transacao.start(); });
    Segue();
}

void TFDTransaction::Commit() {
    Relata([&] { m_transacao.commit(); });
    Segue();
    if (AfterCommit) AfterCommit(*this);
}

void TFDTransaction::CommitRetaining() {
    Relata([&] { m_transacao.commitRetaining(); });
    // There is no Segue here, so the bound queries keep the transaction they already had.
    if (AfterCommit) AfterCommit(*this);
}

void TFDTransaction::Rollback() {
    // A failed rollback also ends the transaction.
    try {
        Relata([&] { m_transacao.rollback(); });
    } catch (...) {
        Segue();
        throw;
    }
    Segue();
}
