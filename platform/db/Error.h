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

private:
    long m_code;
    std::vector<long> m_codes;
};

//! A null value read as an integer or a text.
class NullValueError : public Error {
public:
    explicit NullValueError(const std::string& field)
        : Error("Could not convert variant of type (Null) into type for field " + field) {}
};

}  // namespace platform::db
