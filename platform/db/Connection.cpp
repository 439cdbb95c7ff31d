#include "platform/db/Connection.h"

#include "platform/db/Admission.h"
#include "platform/db/Attachment.h"
#include "platform/db/Error.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;

Connection::Connection(ConnectionParams params, Reads reads)
    : m_params(std::move(params)), m_reads(reads) {}

Connection::~Connection() { close(); }

void Connection::open() {
    if (m_attachment) return;
    auto admitted = std::make_unique<Admission>();
    try {
        m_attachment = acquire(m_params);
    } catch (const Error& e) {
        notifyError(e);
        throw;
    }
    m_admission = std::move(admitted);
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
    if (m_attachment) release(std::move(m_attachment));
    m_admission.reset();
}

Attachment& Connection::attachment() {
    open();
    return *m_attachment;
}

void createDatabase(const ConnectionParams& params) {
    std::string target = text::utf8ToLatin1(params.attachTarget());
    fbCall([&](ThrowStatusWrapper* s) {
        IXpbBuilder* dpb = util()->getXpbBuilder(s, IXpbBuilder::DPB, nullptr, 0);
        struct Guard {
            IXpbBuilder* b;
            ~Guard() { b->dispose(); }
        } guard{dpb};
        addConnectionParams(s, dpb, params);
        dpb->insertInt(s, isc_dpb_page_size, 8192);
        dpb->insertInt(s, isc_dpb_sql_dialect, 3);
        dpb->insertString(s, isc_dpb_set_db_charset, "ISO8859_1");
        IProvider* provider = master()->getDispatcher();
        struct ProviderGuard {
            IProvider* p;
            ~ProviderGuard() { p->release(); }
        } pg{provider};
        IAttachment* att = provider->createDatabase(s, target.c_str(), dpb->getBufferLength(s),
                                                    dpb->getBuffer(s));
        att->detach(s);
    });
}

}  // namespace platform::db
