#pragma once

#include <stdexcept>
#include <string>

namespace platform::dataset {

//! A failure of a dataset operation: a wrong state, an unknown field, a value that does not
//! convert, a handler that nests too deeply. Database failures keep their own type
//! (platform::db::Error) when they pass through.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

//! A null value read as an integer or a text.
class NullValueError : public Error {
public:
    explicit NullValueError(const std::string& field)
        : Error("Could not convert variant of type (Null) into type for field " + field) {}
};

}  // namespace platform::dataset
