/*
 * Keeps Firebird's transaction object in a holder that is empty while the transaction is inactive.
 * start() fills it from the attachment, commit() and rollback() empty it, and commitRetaining()
 * keeps it. The destructor rolls back whatever is still active and swallows the Error, so
 * destruction never throws. Each successful commit or commit-retaining is timed and counted in the
 * layer's statistics.
 */
#include "platform/db/Transaction.h"

#include <chrono>

#include "platform/db/Attachment.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Firebird.h"
#include "platform/db/Statistics.h"

namespace platform::db {

using namespace Firebird;

struct TransactionHandle {
    FbRef<ITransaction> native;
};

namespace {

// Times a commit for the layer's statistics.
template <typename F>
void timedCommit(Transaction::Mode mode, F&& commit) {
    // A commit that throws never reaches noteCommit, so only successful commits are counted and
    // timed.
    const auto start = std::chrono::steady_clock::now();
    commit();
    detail::noteCommit(mode == Transaction::Mode::ReadWrite,
                       static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 std::chrono::steady_clock::now() - start)
                                                 .count()));
}

}  // namespace

Transaction::Transaction(Connection& connection, Mode mode)
    : m_connection(connection), m_mode(mode), m_handle(std::make_unique<TransactionHandle>()) {}

Transaction::~Transaction() {
    if (!m_handle->native) return;
    try {
        rollback();
    } catch (const Error&) {
        // Nothing more can be done for a transaction whose connection is gone.
    }
}

void Transaction::start() {
    if (m_handle->native) throw Error("Transaction is already active");
    // Mode ReadOnly asks the attachment for a read-only transaction, and any other mode asks for a
    // read-write one.
    m_handle->native.reset(m_connection.attachment().startTransaction(m_mode == Mode::ReadOnly));
}

void Transaction::commit() {
    if (!m_handle->native) throw Error("Transaction is not active");
    timedCommit(m_mode,
                [&] { fbCall([&](ThrowStatusWrapper* s) { m_handle->native->commit(s); }); });
    // If commit throws, the holder keeps the object, the transaction stays active and the
    // destructor rolls it back.
    m_handle->native.disown();  // a committed transaction object is released by Firebird
}

void Transaction::commitRetaining() {
    if (!m_handle->native) throw Error("Transaction is not active");
    timedCommit(m_mode, [&] {
        fbCall([&](ThrowStatusWrapper* s) { m_handle->native->commitRetaining(s); });
    });
}

void Transaction::rollback() {
    if (!m_handle->native) throw Error("Transaction is not active");
    // Moving the object out first leaves the transaction inactive even when the rollback fails, so
    // the destructor does not try again.
    FbRef<ITransaction> t = std::move(m_handle->native);
    try {
        fbCall([&](ThrowStatusWrapper* s) { t->rollback(s); });
        t.disown();
    } catch (const Error&) {
        // The holder lets go of what is left of it.
        if (m_connection.connected()) m_connection.attachment().markSuspect();
        throw;
    }
}

bool Transaction::active() const { return static_cast<bool>(m_handle->native); }

void* Transaction::native() const { return m_handle->native.get(); }

}  // namespace platform::db
