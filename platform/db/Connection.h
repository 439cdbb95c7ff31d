#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/db/ConnectionParams.h"

namespace platform::db {

class Attachment;
class AttachmentPool;
class Error;

//! A database connection made from a parameter list. It takes an attachment from the process
//! pool when it opens and gives it back when it closes, so opening costs nothing after the
//! first time for the same parameters.
class Connection {
public:
    explicit Connection(ConnectionParams params = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams& params() { return m_params; }
    const ConnectionParams& params() const { return m_params; }

    //! Attaches (or takes a pooled attachment); throws Error when the database is unreachable.
    void open();
    //! Gives the attachment back; a no-op when closed.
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
//! Detaches every idle pooled attachment.
void clearPool();

}  // namespace platform::db
