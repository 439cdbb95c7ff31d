#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::db {

//! A failure reported by Firebird or by this layer; what() carries Firebird's status text.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, long code = 0)
        : std::runtime_error(message), m_code(code), m_codes(code ? 1 : 0, code) {}
    //! A failure with every error code of Firebird's status vector, the first one foremost.
    Error(const std::string& message, std::vector<long> codes)
        : std::runtime_error(message),
          m_code(codes.empty() ? 0 : codes.front()),
          m_codes(std::move(codes)) {}
    //! The first Firebird error code of the status vector, or 0.
    long code() const { return m_code; }
    //! Whether the status vector holds that code anywhere, as the reason behind a general one.
    bool has(long code) const {
        return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
    }
    //! Whether another transaction changed or locked the row this one wanted to change: the
    //! statement may succeed when run again.
    bool isUpdateConflict() const {
        return m_code == 335544336 /* deadlock */ || m_code == 335544451 /* update conflict */ ||
               m_code == 335544345 /* lock conflict */;
    }
    //! Whether the database could not read or write its file (a full disk, a file that cannot
    //! grow): every later write would fail the same way.
    bool isIoError() const { return has(335544344 /* I/O error */); }
    //! Whether the connection to the database went away under the statement: the network, the
    //! server or the database shut down.
    bool isConnectionLost() const {
        static const long kLost[] = {
            335544721 /* network error */,
            335544726 /* network read error */,
            335544727 /* network write error */,
            335544648 /* connection lost */,
            335544741 /* lost connection to database */,
            335544528 /* database shut down */,
            335544856 /* connection shut down */,
        };
        for (long code : kLost)
            if (has(code)) return true;
        return false;
    }

private:
    long m_code;
    std::vector<long> m_codes;
};

//! The database could not be reached: attaching failed (a missing file, a server that does not
//! answer, a login it refuses) or the connection was lost under a statement. Carries the
//! failure's own message and codes.
class UnreachableError : public Error {
public:
    explicit UnreachableError(const Error& cause) : Error(cause) {}
};

//! A null value read as an integer or a text.
class NullValueError : public Error {
public:
    explicit NullValueError(const std::string& field)
        : Error("Could not convert variant of type (Null) into type for field " + field) {}
};

}  // namespace platform::db
