#include "platform/db/Attachment.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/db/Statistics.h"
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
    throw Error(text::latin1ToUtf8(buf), std::move(codes));
}

Attachment::Attachment(IAttachment* native, std::string key)
    : m_native(native), m_key(std::move(key)), m_lastUsed(std::chrono::steady_clock::now()) {}

void freeStatement(IStatement* statement) {
    ThrowStatusWrapper status(master()->getStatus());
    try {
        statement->free(&status);
    } catch (const FbException&) {
        statement->release();
    }
    status.dispose();
}

void addConnectionParams(ThrowStatusWrapper* s, IXpbBuilder* dpb, const ConnectionParams& params) {
    std::string user = params.get("User_Name");
    std::string password = params.get("Password");
    std::string charset = params.get("CharacterSet");
    if (!user.empty()) dpb->insertString(s, isc_dpb_user_name, text::utf8ToLatin1(user).c_str());
    if (!password.empty())
        dpb->insertString(s, isc_dpb_password, text::utf8ToLatin1(password).c_str());
    dpb->insertString(s, isc_dpb_lc_ctype, charset.empty() ? "ISO8859_1" : charset.c_str());
}

Attachment::~Attachment() {
    for (auto& [text, stmt] : m_statements) freeStatement(stmt);
    // An attachment with a transaction open cannot detach.
    endReadTransaction();
    ThrowStatusWrapper status(master()->getStatus());
    try {
        m_native->detach(&status);
    } catch (const FbException&) {
        // A lost connection cannot be detached cleanly; release the handle all the same.
        m_native->release();
    }
    status.dispose();
}

IStatement* Attachment::statement(ITransaction* tra, const std::string& text) {
    auto it = m_statements.find(text);
    if (it != m_statements.end()) return it->second;
    IStatement* stmt = fbCall([&](ThrowStatusWrapper* s) {
        return m_native->prepare(s, tra, static_cast<unsigned>(text.size()), text.data(),
                                 SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
    });
    detail::notePrepare();
    // Keep the cache bounded: a statement text built from values would grow it without end.
    if (m_statements.size() >= 256) {
        for (auto& [t, st] : m_statements) freeStatement(st);
        m_statements.clear();
    }
    m_statements.emplace(text, stmt);
    return stmt;
}

ITransaction* Attachment::startTransaction(bool readOnly) {
    const unsigned char readWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_wait};
    const unsigned char readOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_nowait};
    const unsigned char* tpb = readOnly ? readOnlyTpb : readWrite;
    unsigned len = readOnly ? sizeof readOnlyTpb : sizeof readWrite;
    try {
        return fbCall([&](ThrowStatusWrapper* s) { return m_native->startTransaction(s, len, tpb); });
    } catch (const Error&) {
        markSuspect();
        throw;
    }
}

namespace {

// A held read transaction is renewed now and then all the same: whatever the engine keeps per
// transaction (blobs read, statistics) is given back, and a transaction never lives for days.
constexpr auto kReadRenewAfter = std::chrono::seconds(30);
constexpr unsigned kReadRenewUses = 10000;

}  // namespace

ITransaction* Attachment::readTransaction() {
    if (m_read && (++m_readUses > kReadRenewUses ||
                   std::chrono::steady_clock::now() - m_readStarted > kReadRenewAfter))
        endReadTransaction();
    if (!m_read) {
        m_read = startTransaction(true);
        m_readStarted = std::chrono::steady_clock::now();
        m_readUses = 0;
    }
    return m_read;
}

void Attachment::endReadTransaction() {
    if (!m_read) return;
    ITransaction* t = m_read;
    m_read = nullptr;
    ThrowStatusWrapper status(master()->getStatus());
    try {
        t->commit(&status);  // nothing was written: ending it is all a commit does here
    } catch (const FbException&) {
        t->release();
    }
    status.dispose();
}

bool isLocalTarget(const std::string& target) {
    if (target.empty() || target[0] == '/' || target[0] == '.') return true;
    size_t colon = target.find(':');
    if (colon == std::string::npos) return true;
    // "C:\..." or "C:/..." is a Windows drive, not a host.
    return colon == 1 && target.size() > 2 && (target[2] == '\\' || target[2] == '/');
}

namespace {

constexpr long kAlreadyOpened = 335545107;  // the file is open in another engine instance

// Through which engine an attach goes: "Providers=" of the attach's configuration.
constexpr const char* kEmbedded = "Providers=Engine12";
constexpr const char* kLocalServer = "Providers=Loopback";

std::unique_ptr<Attachment> attachThrough(const ConnectionParams& params,
                                          const std::string& target, const char* providers) {
    return fbCall([&](ThrowStatusWrapper* s) {
        IXpbBuilder* dpb = util()->getXpbBuilder(s, IXpbBuilder::DPB, nullptr, 0);
        struct Guard {
            IXpbBuilder* b;
            ~Guard() { b->dispose(); }
        } guard{dpb};
        addConnectionParams(s, dpb, params);
        if (providers) dpb->insertString(s, isc_dpb_config, providers);
        // A server that accepts the connection and then says nothing must not hold the call.
        if (providers != kEmbedded) dpb->insertInt(s, isc_dpb_connect_timeout, 10);
        IProvider* provider = master()->getDispatcher();
        IAttachment* native = nullptr;
        try {
            native = provider->attachDatabase(s, target.c_str(), dpb->getBufferLength(s),
                                              dpb->getBuffer(s));
        } catch (...) {
            provider->release();
            throw;
        }
        provider->release();
        return std::make_unique<Attachment>(native, params.key());
    });
}

}  // namespace

std::unique_ptr<Attachment> attach(const ConnectionParams& params) {
    std::string target = text::utf8ToLatin1(params.attachTarget());
    if (params.get("Database").empty()) throw Error("No database given to connect to");
    if (!isLocalTarget(target)) return attachThrough(params, target, nullptr);

    // A plain path opens through the embedded engine, which answers at once, also for a file
    // that is missing or no database (the whole provider chain would take seconds there). When
    // the shop's Firebird server already has the file, the embedded engine is refused: the
    // file is then reached through that server, as the suite's desktop programs reach it, and
    // the server's own answer (a refused user, say) is the one that tells what to mend.
    try {
        return attachThrough(params, target, kEmbedded);
    } catch (const Error& e) {
        if (!e.has(kAlreadyOpened)) throw;
    }
    return attachThrough(params, target, kLocalServer);
}

namespace {

// Idle attachments by parameter list. An idle attachment older than kIdleLimit is detached the
// next time the pool is used; one idle for more than kPingAfter is pinged before reuse, so a
// restarted server costs one failed ping and not a failed call.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool;  // never destroyed: attachments may outlive static order
        return *pool;
    }

    std::unique_ptr<Attachment> take(const std::string& key) {
        std::lock_guard lock(m_mutex);
        purgeLocked();
        auto it = m_idle.find(key);
        if (it == m_idle.end() || it->second.empty()) return nullptr;
        std::unique_ptr<Attachment> a = std::move(it->second.back());
        it->second.pop_back();
        --m_count;
        return a;
    }

    void give(std::unique_ptr<Attachment> a) {
        std::unique_ptr<Attachment> drop;
        {
            std::lock_guard lock(m_mutex);
            if (!m_enabled || m_count >= kMaxIdle) {
                drop = std::move(a);
            } else {
                a->touch();
                m_idle[a->key()].push_back(std::move(a));
                ++m_count;
            }
        }
        // drop detaches outside the lock
    }

    void setEnabled(bool enabled) {
        std::lock_guard lock(m_mutex);
        m_enabled = enabled;
    }
    bool enabled() {
        std::lock_guard lock(m_mutex);
        return m_enabled;
    }

    void clear() {
        std::map<std::string, std::vector<std::unique_ptr<Attachment>>> old;
        {
            std::lock_guard lock(m_mutex);
            old.swap(m_idle);
            m_count = 0;
        }
    }

private:
    static constexpr size_t kMaxIdle = 128;
    static constexpr auto kIdleLimit = std::chrono::minutes(10);

    void purgeLocked() {
        auto now = std::chrono::steady_clock::now();
        if (now - m_lastPurge < std::chrono::seconds(30)) return;
        m_lastPurge = now;
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            auto& v = it->second;
            size_t before = v.size();
            std::erase_if(v, [&](const std::unique_ptr<Attachment>& a) {
                return now - a->lastUsed() > kIdleLimit;
            });
            m_count -= before - v.size();
            it = v.empty() ? m_idle.erase(it) : std::next(it);
        }
    }

    std::mutex m_mutex;
    std::map<std::string, std::vector<std::unique_ptr<Attachment>>> m_idle;
    size_t m_count = 0;
    bool m_enabled = true;
    std::chrono::steady_clock::time_point m_lastPurge;
};

constexpr auto kPingAfter = std::chrono::seconds(5);

bool alive(Attachment& a) {
    try {
        fbCall([&](ThrowStatusWrapper* s) { a.native()->ping(s); });
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

std::unique_ptr<Attachment> acquire(const ConnectionParams& params) {
    std::string key = params.key();
    while (auto a = Pool::instance().take(key)) {
        if (std::chrono::steady_clock::now() - a->lastUsed() < kPingAfter || alive(*a)) {
            a->touch();
            return a;
        }
    }
    return attach(params);
}

void release(std::unique_ptr<Attachment> attachment) {
    if (!attachment) return;
    if (attachment->suspect()) {
        if (!alive(*attachment)) return;  // detaches as it goes
        attachment->clearSuspect();
    }
    Pool::instance().give(std::move(attachment));
}

namespace {
std::atomic<bool> g_heldReads{true};
}  // namespace

void setHeldReadTransactions(bool held) { g_heldReads.store(held, std::memory_order_relaxed); }

bool heldReadTransactions() { return g_heldReads.load(std::memory_order_relaxed); }

void setPoolingEnabled(bool enabled) {
    Pool::instance().setEnabled(enabled);
    if (!enabled) Pool::instance().clear();
}

void clearPool() { Pool::instance().clear(); }

}  // namespace platform::db
