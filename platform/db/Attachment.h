#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/db/ConnectionParams.h"
#include "platform/db/Firebird.h"

namespace platform::db {

//! Puts the connection's user, password and character set into a parameter block.
void addConnectionParams(Firebird::ThrowStatusWrapper* s, Firebird::IXpbBuilder* dpb,
                         const ConnectionParams& params);

//! One attachment to a database with its prepared statements, owned by one user at a time.
class Attachment {
public:
    Attachment(Firebird::IAttachment* native, std::string key);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    Firebird::IAttachment* native() { return m_native.get(); }
    const std::string& key() const { return m_key; }

    //! The statement prepared for that text, prepared now when it is not cached yet.
    Firebird::IStatement* statement(Firebird::ITransaction* tra, const std::string& text);

    //! Starts a read-committed transaction of its own (record versions; read-write waits on
    //! locks, read-only does not); throws Error and marks the attachment suspect on failure.
    Firebird::ITransaction* startTransaction(bool readOnly);
    //! The read-only read-committed transaction that readers share on this attachment (see
    //! Reads::Held), started now when none is held or the one held is due for renewal.
    Firebird::ITransaction* readTransaction();
    //! Ends the held read transaction, after a failure in it; the next reader starts a new one.
    void endReadTransaction();

    //! Marks the attachment as possibly broken: the pool checks it before reuse.
    void markSuspect() { m_suspect = true; }
    bool suspect() const { return m_suspect; }
    void clearSuspect() { m_suspect = false; }
    //! Whether the database still answers on it.
    bool alive();
    std::chrono::steady_clock::time_point lastUsed() const { return m_lastUsed; }
    void touch() { m_lastUsed = std::chrono::steady_clock::now(); }

private:
    FbRef<Firebird::IAttachment> m_native;
    std::string m_key;
    std::unordered_map<std::string, FbRef<Firebird::IStatement>> m_statements;
    FbRef<Firebird::ITransaction> m_read;
    std::chrono::steady_clock::time_point m_readStarted;
    unsigned m_readUses = 0;
    bool m_suspect = false;
    std::chrono::steady_clock::time_point m_lastUsed;
};

//! Whether an attach target names a file on this machine rather than "host:path".
bool isLocalTarget(const std::string& target);

//! The host and TCP port of the server an attach target names: "host:path", "host/port:path",
//! "[v6 address]/port:path", "inet://host:port/path" (inet4 and inet6 too); the port is 3050
//! when none is given or it is the service name gds_db. None for a file on this machine and
//! for a target whose host or port cannot be read (another protocol, a service by name).
struct ServerAddress {
    std::string host;
    uint16_t port = 3050;
};
std::optional<ServerAddress> serverAddress(const std::string& target);
//! Attaches anew, bypassing the pool. A file on this machine (a path without a host) is
//! reached through the Firebird server of this machine when one runs and accepts the user, so
//! that the file stays shared with the server's other clients, and through the embedded engine
//! otherwise; a file that is missing or no database goes to the embedded engine alone, which
//! says so at once.
std::unique_ptr<Attachment> attach(const ConnectionParams& params);

}  // namespace platform::db
