/*
 * Stores connection parameters as an ordered list with case-insensitive lookup. It also derives
 * from them the Firebird attach text and the pool key.
 */
#include "platform/db/ConnectionParams.h"

#include "platform/text/Text.h"

namespace platform::db {

// Linear search keeps the first spelling of a name, so setting "user_name" after "User_Name"
// changes the value but keeps the name "User_Name".
void ConnectionParams::set(std::string_view name, std::string_view value) {
    for (auto& [n, v] : m_items)
        if (text::equalsIgnoreCase(n, name)) {
            v = value;
            return;
        }
    m_items.emplace_back(std::string(name), std::string(value));
}

std::string ConnectionParams::get(std::string_view name) const {
    for (const auto& [n, v] : m_items)
        if (text::equalsIgnoreCase(n, name)) return v;
    return {};
}

bool ConnectionParams::has(std::string_view name) const {
    for (const auto& item : m_items)
        if (text::equalsIgnoreCase(item.first, name)) return true;
    return false;
}

std::string ConnectionParams::attachTarget() const {
    std::string database = get("Database");
    std::string server = get("Server");
    if (server.empty()) return database;
    std::string port = get("Port");
    // With Server=db1, Port=3051 and Database=/data/a.fdb this yields "db1/3051:/data/a.fdb".
    // Without a port it yields "db1:/data/a.fdb".
    return server + (port.empty() ? "" : "/" + port) + ":" + database;
}

// Names are upper-cased but values and order are kept. The same items in another order therefore
// give a different key and a separate pool entry.
std::string ConnectionParams::key() const {
    std::string k;
    for (const auto& [n, v] : m_items) {
        k += text::upperAscii(n);
        k += '=';
        k += v;
        k += '\n';
    }
    return k;
}

}  // namespace platform::db
