#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"

//! The silent abort of the suite's screens: a failure that carries its message but is not shown.
class EAbort : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! The suite's private database connection: one Firebird connection and one transaction of its
//! own, built from DadosBanco and connected when made. Take one for a single operation, on any
//! thread, and free it afterwards.
class TFDConnectionZelk {
public:
    //! Builds and connects; throws std::runtime_error with the failure's message.
    TFDConnectionZelk();
    //! Rolls back what the transaction left open and gives the connection up.
    ~TFDConnectionZelk();
    TFDConnectionZelk(const TFDConnectionZelk&) = delete;
    TFDConnectionZelk& operator=(const TFDConnectionZelk&) = delete;

    platform::db::Connection& FDConnection() { return *FFDConnection; }
    platform::db::Transaction& FDTransaction() { return *FFDTransaction; }

    //! Closes the connection.
    void Close();
    //! The three act on the wrapper's transaction; a failure is raised again as EAbort with its
    //! message.
    void StartTransaction();
    void Commit();
    void Rollback();

private:
    std::unique_ptr<platform::db::Connection> FFDConnection;
    std::unique_ptr<platform::db::Transaction> FFDTransaction;
};

//! The next value of the document generator GEN_NF_ID, drawn on a fresh private connection.
//! Throws on any failure. A value once drawn is never given back, even by a rollback.
int32_t ProximoIDNF();
