#include "platform/db/Attachment.h"

#include <algorithm>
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
    const intptr_t* errors = e.getStatus()->getErrors();
    long code = errors && errors[0] == isc_arg_gds ? static_cast<long>(errors[1]) : 0;
    throw Error(text::latin1ToUtf8(buf), code);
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

bool isLocalTarget(const std::string& target) {
    if (target.empty() || target[0] == '/' || target[0] == '.') return true;
    size_t colon = target.find(':');
    if (colon == std::string::npos) return true;
    // "C:\..." or "C:/..." is a Windows drive, not a host.
    return colon == 1 && target.size() > 2 && (target[2] == '\\' || target[2] == '/');
}

std::unique_ptr<Attachment> attach(const ConnectionParams& params) {
    std::string target = text::utf8ToLatin1(params.attachTarget());
    if (params.get("Database").empty()) throw Error("No database given to connect to");
    return fbCall([&](ThrowStatusWrapper* s) {
        IXpbBuilder* dpb = util()->getXpbBuilder(s, IXpbBuilder::DPB, nullptr, 0);
        struct Guard {
            IXpbBuilder* b;
            ~Guard() { b->dispose(); }
        } guard{dpb};
        addConnectionParams(s, dpb, params);
        // A file without a host goes to the embedded engine only: left to the whole provider
        // chain, a file that is no database is tried through the loopback server as well,
        // which takes seconds.
        if (isLocalTarget(target)) dpb->insertString(s, isc_dpb_config, "Providers=Engine12");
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

void setPoolingEnabled(bool enabled) {
    Pool::instance().setEnabled(enabled);
    if (!enabled) Pool::instance().clear();
}

void clearPool() { Pool::instance().clear(); }

}  // namespace platform::db
