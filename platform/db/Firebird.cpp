#include "platform/db/Firebird.h"

#include <cstdint>
#include <vector>

#include "platform/db/Error.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;

IMaster* master() {
    static IMaster* m = fb_get_master_interface();
    return m;
}

IUtil* util() {
    static IUtil* u = master()->getUtilInterface();
    return u;
}

void rethrow(const FbException& e) {
    char buf[2048];
    util()->formatStatus(buf, sizeof buf, e.getStatus());
    // Every error code of the vector: a general code ("I/O error") often has the telling one
    // behind it. Arguments come as (kind, value) pairs, a counted string as three entries.
    std::vector<long> codes;
    const intptr_t* v = e.getStatus()->getErrors();
    for (size_t i = 0; v && v[i] != isc_arg_end && i < 64;) {
        if (v[i] == isc_arg_gds) codes.push_back(static_cast<long>(v[i + 1]));
        i += v[i] == isc_arg_cstring ? 3 : 2;
    }
    Error error(text::latin1ToUtf8(buf), std::move(codes));
    if (error.isConnectionLost()) throw UnreachableError(error);
    throw error;
}

namespace {

// Runs the call that ends an interface; when it fails, the reference is released instead.
template <class T, class End>
void endOrRelease(T* ref, End&& end) noexcept {
    Status status;
    try {
        end(&status);
    } catch (...) {
        ref->release();
    }
}

}  // namespace

void endRef(IAttachment* a) noexcept {
    endOrRelease(a, [a](ThrowStatusWrapper* s) { a->detach(s); });
}
void endRef(ITransaction* t) noexcept {
    endOrRelease(t, [t](ThrowStatusWrapper* s) { t->rollback(s); });
}
void endRef(IStatement* st) noexcept {
    endOrRelease(st, [st](ThrowStatusWrapper* s) { st->free(s); });
}
void endRef(IResultSet* rs) noexcept {
    endOrRelease(rs, [rs](ThrowStatusWrapper* s) { rs->close(s); });
}
void endRef(IBlob* b) noexcept {
    endOrRelease(b, [b](ThrowStatusWrapper* s) { b->cancel(s); });
}
void endRef(IMessageMetadata* m) noexcept { m->release(); }
void endRef(IMetadataBuilder* b) noexcept { b->release(); }
void endRef(IProvider* p) noexcept { p->release(); }
void endRef(IXpbBuilder* b) noexcept { b->dispose(); }

}  // namespace platform::db
