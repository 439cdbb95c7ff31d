#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/db/Admission.h"
#include "platform/db/ConnectionParams.h"

namespace platform::db {

class Attachment;
class AttachmentPool;
class Error;

//! Where the selections of a connection that run without a transaction of their own run.
enum class Reads {
    //! Each in a read-only read-committed transaction started and committed around it.
    PerStatement,
    //! In the read-only read-committed transaction held on the pooled attachment for all its
    //! readers: no transaction is started or committed per statement. Firebird counts such a
    //! transaction as committed from its start, so each statement sees every commit made before
    //! it and holding it keeps no garbage back; but what Firebird fixes per transaction stays
    //! fixed while it is held (the monitoring tables' snapshot, CURRENT_TRANSACTION), so it is
    //! for readers of the suite's tables.
    Held,
};

//! A database connection made from a parameter list. It takes an attachment from the process
//! pool when it opens and gives it back when it closes, so opening costs nothing after the
//! first time for the same parameters. While open it holds its thread's admission to the
//! database (see Admission.h): opening may wait for a place.
class Connection {
public:
    explicit Connection(ConnectionParams params = {}, Reads reads = Reads::PerStatement);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams& params() { return m_params; }
    const ConnectionParams& params() const { return m_params; }
    Reads reads() const { return m_reads; }

    //! Waits for admission, then attaches (or takes a pooled attachment); throws Error when the
    //! database is unreachable.
    void open();
    //! Gives the attachment back and the admission up; a no-op when closed.
    void close();
    bool connected() const { return m_attachment != nullptr; }

    //! The open attachment, opening the connection first when needed.
    Attachment& attachment();

    //! Sees every Error that opening this connection or running a statement on it throws, just
    //! before the error goes on to the caller (it cannot stop it). One observer; empty removes
    //! it. Called on the thread that failed; what the observer throws is dropped.
    using ErrorObserver = std::function<void(const Error&)>;
    void setErrorObserver(ErrorObserver observer) { m_errorObserver = std::move(observer); }
    //! Hands an error to the observer, if any; never throws.
    void notifyError(const Error& error) noexcept;

private:
    ConnectionParams m_params;
    Reads m_reads;
    // Held in place: a connection opens once per call, and the place needs no heap.
    std::optional<Admission> m_admission;
    std::unique_ptr<Attachment> m_attachment;
    ErrorObserver m_errorObserver;
};

//! Makes a new database file with the given parameters ("Database", "User_Name", "Password",
//! optionally "Server"), dialect 3, default character set ISO8859_1 and pages of 8 KiB.
void createDatabase(const ConnectionParams& params);
//! Runs a SQL script on an open connection: statements end with ";" (or the terminator that
//! "SET TERM" names), "--" and "/* */" comments are skipped, and every statement is committed
//! on its own. Text is UTF-8 and is sent as ISO8859_1.
void executeScript(Connection& connection, const std::string& script);

//! Whether pooled attachments are reused; benchmarks switch it off to compare.
void setPoolingEnabled(bool enabled);
//! Whether connections made with Reads::Held use the held read transaction (the default) or
//! read as Reads::PerStatement does; benchmarks switch it to compare.
void setHeldReadTransactions(bool held);
bool heldReadTransactions();
//! Detaches every idle pooled attachment.
void clearPool();

}  // namespace platform::db
