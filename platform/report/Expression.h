#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/report/Value.h"

namespace platform::report {

//! A binary operator. Operators of one level of precedence chain into one node.
enum class BinaryOp : unsigned char {
    Add,
    Sub,
    Mul,
    Divide,
    IntDiv,
    Mod,
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    And,
    Or,
    Xor
};

struct ExprNode {
    enum class Kind : uint8_t { Literal, Name, Field, Unary, Binary, Call };
    ExprNode() = default;
    ExprNode(const ExprNode&) = delete;
    ExprNode& operator=(const ExprNode&) = delete;
    //! Frees the subtree without one level of recursion per node, however deep it is.
    ~ExprNode();

    // A template holds a node or more for every memo it has (200,000 memos in a large one), so
    // the node is kept small: the kind and the aggregate's number share one word, and a Field
    // keeps its field's name in `literal`, which only a Literal uses otherwise.
    Kind kind = Kind::Literal;
    int32_t aggregateId = -1;  // SUM/COUNT/MIN/MAX/AVG calls, numbered by the template loader
    Value literal;             // Literal: the value; Field: the field's name (see fieldName())
    std::string name;          // variable, function or dataset name; operator of a Unary
    //! Operands. A Binary node is a chain a0 op0 a1 op1 a2 ... of one precedence level, as
    //! long as its source wrote it, evaluated from the left: ops[i] joins the result so far
    //! with args[i + 1] (so a chain of 30,000 terms is one node, not a tree 30,000 deep).
    std::vector<std::unique_ptr<ExprNode>> args;
    std::vector<BinaryOp> ops;  // Binary only: args.size() - 1 operators

    //! The field's name of a Field node.
    const std::string& fieldName() const { return literal.rawText(); }
};
using ExprPtr = std::unique_ptr<ExprNode>;

//! Most nodes one expression may have; a longer one is refused with an ExpressionError.
inline constexpr size_t kMaxExpressionNodes = 100000;
//! Deepest nesting of evaluations (brackets, calls, variables that use variables) on one
//! thread; deeper, evaluation ends with an ExpressionError rather than exhaust the stack.
inline constexpr int kMaxEvaluationDepth = 8000;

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
//! comparisons, and/or/not/xor, function calls. Throws ExpressionError, also for brackets or
//! unary operators nested more than 100 deep and for more than kMaxExpressionNodes nodes.
ExprPtr parseExpression(std::string_view text);

//! Evaluates an expression; throws ExpressionError, also past kMaxEvaluationDepth nested
//! evaluations (the Scope's own evaluations included).
Value evaluate(const ExprNode& node, Scope& scope);

//! True for the aggregate functions that the layout accumulates over a data band.
bool isAggregateName(const std::string& name);

//! The running value of one aggregate over the rows it counts. SUM and AVG add integers and
//! money exactly: integers alone sum to an integer (to a number past the 64-bit range), with
//! money among them to money, and their average is money rounded half away from zero to four
//! decimals (of integers alone, a number). Any other value makes both numbers. MIN and MAX keep
//! the value that compares lowest or highest as the expressions' "<" and ">" do: texts as texts,
//! money and integers exactly. Empty values are left out.
class AggregateTotal {
public:
    //! Counts a row's value and adds it.
    void add(const Value& v);
    //! Counts a row that gives no value (COUNT of a band's rows).
    void addRow() { ++m_count; }
    void reset() { *this = AggregateTotal(); }
    //! The value of the function (SUM, COUNT, MIN, MAX or AVG, in upper case) so far; throws
    //! ExpressionError when a sum or average of money lies outside the range of money.
    Value result(std::string_view function) const;

private:
    int64_t m_count = 0;
    __int128 m_exact = 0;  // the integers and money, in ten-thousandths
    double m_sum = 0;      // every value, as the doubles they are
    bool m_allInt = true;
    bool m_allMoney = true;   // money and integers only
    bool m_overflow = false;  // m_exact stopped being added to before it could overflow
    Value m_min, m_max;
};

//! Calls the function on each node of the tree, parents before their operands.
template <class F>
void forEachNode(ExprNode& node, F&& f) {
    std::vector<ExprNode*> pending{&node};
    while (!pending.empty()) {
        ExprNode* n = pending.back();
        pending.pop_back();
        f(*n);
        for (auto a = n->args.rbegin(); a != n->args.rend(); ++a) pending.push_back(a->get());
    }
}

}  // namespace platform::report
