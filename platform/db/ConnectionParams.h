#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::db {

//! An ordered name=value parameter list of a connection ("DriverID", "User_Name", "Password",
//! "CharacterSet", "Database", "Server", "Protocol", "Port"). Names match without regard to case.
class ConnectionParams {
public:
    //! Sets a parameter, replacing one of the same name or appending it.
    void set(std::string_view name, std::string_view value);
    //! The value of a parameter, or the empty text.
    std::string get(std::string_view name) const;
    bool has(std::string_view name) const;
    void clear() { m_items.clear(); }
    bool empty() const { return m_items.empty(); }
    const std::vector<std::pair<std::string, std::string>>& items() const { return m_items; }

    //! The text Firebird attaches to: "Database" alone for a local file (the embedded engine),
    //! or "Server[/Port]:Database" when a server is given.
    std::string attachTarget() const;
    //! A text that identifies the whole list, for pooling.
    std::string key() const;

    bool operator==(const ConnectionParams&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

}  // namespace platform::db
