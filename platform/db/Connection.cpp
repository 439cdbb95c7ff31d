/*
 * Connection pairs an admission place with a pooled attachment. open() takes both, close() and the
 * destructor give both back, and attachment() opens lazily. createDatabase makes a database file
 * through the dispatcher, independently of any pool.
 */
#include "platform/db/Connection.h"

#include "platform/db/Admission.h"
#include "platform/db/AttachmentPool.h"
#include "platform/db/Error.h"
#include "platform/db/Firebird.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;

Connection::Connection(ConnectionParams params, Reads reads)
    : m_params(std::move(params)), m_reads(reads) {}

Connection::~Connection() { close(); }

void Connection::open() {
    if (m_attachment) return;
    // The admission is taken before the attach, so the wait for a place happens first. Each
    // failure path resets it, leaving the connection fully closed.
    m_admission.emplace();
    try {
        m_attachment = acquire(m_params);
    } catch (const Error& e) {
        // Whatever the attach says (no such file, no server, a refused login), the caller
        // learns that the database could not be reached.
        const UnreachableError unreachable(e);
        notifyError(unreachable);
        m_admission.reset();
        throw unreachable;
    } catch (...) {
        m_admission.reset();
        throw;
    }
}

void Connection::notifyError(const Error& error) noexcept {
    if (!m_errorObserver) return;
    try {
        m_errorObserver(error);
    } catch (...) {
        // The caller is owed the database's error, not the observer's.
    }
}

void Connection::close() {
    // A closed connection has no attachment, so calling close() twice only resets an empty
    // admission.
    if (m_attachment) release(std::move(m_attachment));
    m_admission.reset();
}

Attachment& Connection::attachment() {
    open();
    return *m_attachment;
}

void createDatabase(const ConnectionParams& params) {
    // The target goes to Firebird as Latin-1 bytes, so a UTF-8 path with accented letters is
    // converted first.
    std::string target = text::utf8ToLatin1(params.attachTarget());
    fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IXpbBuilder> dpb(util()->getXpbBuilder(s, IXpbBuilder::DPB, nullptr, 0));
        addConnectionParams(s, dpb.get(), params);
        dpb->insertInt(s, isc_dpb_page_size, 8192);
        dpb->insertInt(s, isc_dpb_sql_dialect, 3);
        dpb->insertString(s, isc_dpb_set_db_charset, "ISO8859_1");
        FbRef<IProvider> provider(master()->getDispatcher());
        FbRef<IAttachment> att(provider->createDatabase(s, target.c_str(), dpb->getBufferLength(s),
                                                        dpb->getBuffer(s)));
        // A successful detach releases the interface itself, so the reference disowns it instead
        // of releasing it again.
        att->detach(s);
        att.disown();
    });
}

}  // namespace platform::db
