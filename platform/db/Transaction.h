#pragma once

#include <memory>

namespace platform::db {

class Connection;
struct TransactionHandle;

//! A transaction on a connection: read committed, record versions, waiting on locks. It rolls
//! back what is left uncommitted when it goes away.
class Transaction {
public:
    enum class Mode { ReadWrite, ReadOnly };

    explicit Transaction(Connection& connection, Mode mode = Mode::ReadWrite);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void start();
    void commit();
    //! Commits the work so far and keeps the transaction (and its snapshot) open.
    void commitRetaining();
    void rollback();
    bool active() const;

    Connection& connection() { return m_connection; }
    //! Firebird's transaction object; null while inactive.
    void* native() const;

private:
    Connection& m_connection;
    Mode m_mode;
    std::unique_ptr<TransactionHandle> m_handle;
};

}  // namespace platform::db
