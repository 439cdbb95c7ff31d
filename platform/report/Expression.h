#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Value.h"

namespace platform::report {

//! An expression that cannot be parsed or evaluated.
class ExpressionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ExprNode {
    enum class Kind { Literal, Name, Field, Unary, Binary, Call };
    Kind kind = Kind::Literal;
    Value literal;
    std::string name;   // variable, function or dataset name; operator for Unary/Binary
    std::string field;  // field name of a Field
    std::vector<std::unique_ptr<ExprNode>> args;
    int aggregateId = -1;  // SUM/COUNT/MIN/MAX/AVG calls, numbered by the template loader
};
using ExprPtr = std::unique_ptr<ExprNode>;

//! What an expression can see: names, dataset fields, user functions and aggregates.
class Scope {
public:
    virtual ~Scope() = default;
    //! A variable or system variable; throws ExpressionError when unknown.
    virtual Value name(const std::string& name) = 0;
    //! A field of the current row of a dataset; throws ExpressionError when unknown.
    virtual Value field(const std::string& dataset, const std::string& field) = 0;
    //! A function that is not built in; throws ExpressionError when unknown.
    virtual Value call(const std::string& name, const std::vector<Value>& args) = 0;
    //! The running value of an aggregate call (node with aggregateId >= 0).
    virtual Value aggregate(const ExprNode& node) = 0;
};

//! Parses an expression: <Variable>, <DS."F">, DS."F", 'text', numbers, + - * / div mod,
//! comparisons, and/or/not/xor, function calls. Throws ExpressionError.
ExprPtr parseExpression(std::string_view text);

//! Evaluates an expression; throws ExpressionError.
Value evaluate(const ExprNode& node, Scope& scope);

//! True for the aggregate functions that the layout accumulates over a data band.
bool isAggregateName(const std::string& name);

//! Calls every function on each node of the tree.
template <class F>
void forEachNode(ExprNode& node, F&& f) {
    f(node);
    for (auto& a : node.args) forEachNode(*a, f);
}

}  // namespace platform::report
