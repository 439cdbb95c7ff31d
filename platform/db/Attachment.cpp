#include "platform/db/Attachment.h"

#include <string_view>

#include "platform/db/Error.h"
#include "platform/db/Statistics.h"
#include "platform/text/Text.h"

namespace platform::db {

using namespace Firebird;

Attachment::Attachment(IAttachment* native, std::string key)
    : m_native(native), m_key(std::move(key)), m_lastUsed(std::chrono::steady_clock::now()) {}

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
    // Statements go first, and an attachment with a transaction open cannot detach.
    m_statements.clear();
    endReadTransaction();
    // A lost connection cannot be detached cleanly; the handle is released all the same.
    m_native.reset();
}

IStatement* Attachment::statement(ITransaction* tra, const std::string& text) {
    auto it = m_statements.find(text);
    if (it != m_statements.end()) return it->second.get();
    FbRef<IStatement> stmt(fbCall([&](ThrowStatusWrapper* s) {
        return m_native->prepare(s, tra, static_cast<unsigned>(text.size()), text.data(),
                                 SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
    }));
    detail::notePrepare();
    // Keep the cache bounded: a statement text built from values would grow it without end.
    if (m_statements.size() >= 256) m_statements.clear();
    return m_statements.emplace(text, std::move(stmt)).first->second.get();
}

ITransaction* Attachment::startTransaction(bool readOnly) {
    const unsigned char readWrite[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                       isc_tpb_rec_version, isc_tpb_wait};
    const unsigned char readOnlyTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                         isc_tpb_rec_version, isc_tpb_nowait};
    const unsigned char* tpb = readOnly ? readOnlyTpb : readWrite;
    unsigned len = readOnly ? sizeof readOnlyTpb : sizeof readWrite;
    try {
        return fbCall(
            [&](ThrowStatusWrapper* s) { return m_native->startTransaction(s, len, tpb); });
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
        m_read.reset(startTransaction(true));
        m_readStarted = std::chrono::steady_clock::now();
        m_readUses = 0;
    }
    return m_read.get();
}

void Attachment::endReadTransaction() {
    if (!m_read) return;
    FbRef<ITransaction> read = std::move(m_read);
    try {
        // Nothing was written: ending it is all a commit does here. When the commit fails the
        // holder rolls back, or releases what is left.
        fbCall([&](ThrowStatusWrapper* s) { read->commit(s); });
        read.disown();
    } catch (const Error&) {
    }
}

bool Attachment::alive() {
    try {
        fbCall([&](ThrowStatusWrapper* s) { m_native->ping(s); });
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool isLocalTarget(const std::string& target) {
    if (target.empty() || target[0] == '/' || target[0] == '.') return true;
    size_t colon = target.find(':');
    if (colon == std::string::npos) return true;
    // "C:\..." or "C:/..." is a Windows drive, not a host.
    return colon == 1 && target.size() > 2 && (target[2] == '\\' || target[2] == '/');
}

namespace {

std::optional<uint16_t> portNumber(std::string_view text) {
    if (text.empty() || text == "gds_db") return uint16_t{3050};
    if (text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<ServerAddress> serverAddress(const std::string& target) {
    if (isLocalTarget(target)) return std::nullopt;
    std::string_view rest = target;
    std::string host;
    std::string_view port;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        const std::string_view protocol = rest.substr(0, scheme);
        if (protocol != "inet" && protocol != "inet4" && protocol != "inet6") return std::nullopt;
        rest = rest.substr(scheme + 3);
        rest = rest.substr(0, rest.find('/'));
        if (!rest.empty() && rest.front() == '[') {
            const size_t close = rest.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = rest.substr(1, close - 1);
            rest = rest.substr(close + 1);
            if (!rest.empty() && rest.front() != ':') return std::nullopt;
            port = rest.empty() ? rest : rest.substr(1);
        } else {
            const size_t colon = rest.find(':');
            host = rest.substr(0, colon);
            if (colon != std::string_view::npos) port = rest.substr(colon + 1);
        }
    } else if (rest.front() == '[') {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        const size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, colon);
        if (!rest.empty() && rest.front() != '/') return std::nullopt;
        port = rest.empty() ? rest : rest.substr(1);
    } else {
        rest = rest.substr(0, rest.find(':'));
        const size_t slash = rest.find('/');
        host = rest.substr(0, slash);
        if (slash != std::string_view::npos) port = rest.substr(slash + 1);
    }
    const std::optional<uint16_t> number = portNumber(port);
    if (host.empty() || !number) return std::nullopt;
    return ServerAddress{host, *number};
}

namespace {

constexpr long kAlreadyOpened = 335545107;  // the file is open in another engine instance

// Through which engine an attach goes: "Providers=" of the attach's configuration.
constexpr const char* kEmbedded = "Providers=Engine12";
constexpr const char* kLocalServer = "Providers=Loopback";

std::unique_ptr<Attachment> attachThrough(const ConnectionParams& params, const std::string& target,
                                          const char* providers) {
    return fbCall([&](ThrowStatusWrapper* s) {
        FbRef<IXpbBuilder> dpb(util()->getXpbBuilder(s, IXpbBuilder::DPB, nullptr, 0));
        addConnectionParams(s, dpb.get(), params);
        if (providers) dpb->insertString(s, isc_dpb_config, providers);
        // A server that accepts the connection and then says nothing must not hold the call.
        if (providers != kEmbedded) dpb->insertInt(s, isc_dpb_connect_timeout, 10);
        FbRef<IProvider> provider(master()->getDispatcher());
        IAttachment* native =
            provider->attachDatabase(s, target.c_str(), dpb->getBufferLength(s), dpb->getBuffer(s));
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

}  // namespace platform::db
