#pragma once

#include "platform/rest/Json.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::rest {

enum class ArgKind { Integer, Boolean, Text, Json };

//! One converted argument of a call. A JSON argument points into a document the dispatcher
//! owns for the length of the call; null when the caller passed null.
struct Arg {
    ArgKind kind = ArgKind::Text;
    bool null = false;
    int32_t integer = 0;
    bool boolean = false;
    std::string text;
    const JsonValue* json = nullptr;
};

//! The arguments of a call, in parameter order.
class Args {
public:
    explicit Args(std::vector<Arg> args) : m_args(std::move(args)) {}
    int32_t integer(size_t i) const { return m_args.at(i).integer; }
    bool boolean(size_t i) const { return m_args.at(i).boolean; }
    const std::string& text(size_t i) const { return m_args.at(i).text; }
    //! The JSON value, or nullptr for JSON null.
    const JsonValue* json(size_t i) const { return m_args.at(i).json; }
    bool isNull(size_t i) const { return m_args.at(i).null; }
    size_t size() const { return m_args.size(); }

private:
    std::vector<Arg> m_args;
};

//! A published method: its name, parameters and how to run it. The invoker answers the JSON
//! text of the result value ("12", "true", "null", an object).
struct Method {
    std::string name;
    std::vector<std::pair<std::string, ArgKind>> params;
    std::string resultType;  // for the proxy and the test page: "Integer", "Boolean", "JSON"
    std::function<std::string(const Args&)> invoke;
};

//! A class of published methods, served under its name.
struct ServerClass {
    std::string name;
    std::vector<Method> methods;
};

//! JSON texts of the plain result kinds. A text that is not UTF-8 is read as Windows-1252.
std::string jsonInteger(int64_t v);
std::string jsonBoolean(bool v);
std::string jsonString(const std::string& v);

}  // namespace platform::rest
