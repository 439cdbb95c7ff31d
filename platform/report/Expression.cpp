#include "platform/report/Expression.h"

#include <QString>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>

#include "platform/report/Format.h"
#include "platform/text/Text.h"

namespace platform::report {

namespace {

constexpr int kMaxDepth = 100;
constexpr size_t kMaxText = 1 << 20;  // longest text an expression may build

bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '#' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string upper(std::string_view s) { return text::upperAscii(s); }
char upperByte(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The text of one UTF-16 code unit, as #13 in a literal or Chr(13) writes it.
std::string charText(int64_t code) {
    return QString(QChar(static_cast<char16_t>(code & 0xFFFF))).toStdString();
}

// -1, 0 or 1 as x is below, equal to or above y.
template <class T>
int order(const T& x, const T& y) {
    return x < y ? -1 : (x == y ? 0 : 1);
}

class Parser {
public:
    explicit Parser(std::string_view t) : m_t(t) {}

    ExprPtr parseAll() {
        ExprPtr e = parseOr();
        skip();
        if (m_p != m_t.size())
            throw ExpressionError("unexpected text at " + std::to_string(m_p + 1) + ": " +
                                  std::string(m_t.substr(m_p, 20)));
        return e;
    }

private:
    struct DepthGuard {
        explicit DepthGuard(int& d) : d(d) {
            if (++d > kMaxDepth) throw ExpressionError("expression nested too deeply");
        }
        ~DepthGuard() { --d; }
        int& d;
    };

    void skip() {
        while (m_p < m_t.size() && std::isspace(static_cast<unsigned char>(m_t[m_p]))) ++m_p;
    }
    bool peekChar(char c) {
        skip();
        return m_p < m_t.size() && m_t[m_p] == c;
    }
    bool eat(std::string_view op) {
        skip();
        if (m_t.substr(m_p, op.size()) != op) return false;
        m_p += op.size();
        return true;
    }
    // A keyword operator such as "and": whole word, any letter case.
    bool eatWord(std::string_view w) {
        skip();
        if (m_p + w.size() > m_t.size()) return false;
        if (!text::equalsIgnoreCase(m_t.substr(m_p, w.size()), w)) return false;
        if (m_p + w.size() < m_t.size() && identChar(m_t[m_p + w.size()])) return false;
        m_p += w.size();
        return true;
    }

    ExprPtr node() {
        // A chain of one precedence level is one node besides its operands, so a chain of
        // n terms counts n + 1 and "1+2*3" counts 5.
        if (++m_nodes > kMaxExpressionNodes)
            throw ExpressionError("expression too long: more than " +
                                  std::to_string(kMaxExpressionNodes) +
                                  " nodes (operands, calls, signs and chains of operators of "
                                  "one precedence count one each), passed after " +
                                  std::to_string(m_p) + " characters");
        return std::make_unique<ExprNode>();
    }
    // Joins b to the chain `a` this level is building (a becomes one when it is not yet).
    void chain(ExprPtr& a, bool& open, BinaryOp op, ExprPtr b) {
        if (!open) {
            auto n = node();
            n->kind = ExprNode::Kind::Binary;
            n->args.push_back(std::move(a));
            a = std::move(n);
            open = true;
        }
        a->ops.push_back(op);
        a->args.push_back(std::move(b));
    }
    ExprPtr unary(std::string op, ExprPtr a) {
        auto n = node();
        n->kind = ExprNode::Kind::Unary;
        n->name = std::move(op);
        n->args.push_back(std::move(a));
        return n;
    }

    // Each level reads its operators in a loop, so that a long chain costs no recursion.
    ExprPtr parseOr() {
        DepthGuard g(m_depth);
        ExprPtr a = parseAnd();
        bool open = false;
        for (;;) {
            if (eatWord("or"))
                chain(a, open, BinaryOp::Or, parseAnd());
            else if (eatWord("xor"))
                chain(a, open, BinaryOp::Xor, parseAnd());
            else
                return a;
        }
    }
    ExprPtr parseAnd() {
        ExprPtr a = parseNot();
        bool open = false;
        while (eatWord("and")) chain(a, open, BinaryOp::And, parseNot());
        return a;
    }
    ExprPtr parseNot() {
        if (eatWord("not")) {
            DepthGuard g(m_depth);
            return unary("not", parseNot());
        }
        return parseCompare();
    }
    ExprPtr parseCompare() {
        ExprPtr a = parseAdd();
        bool open = false;
        for (;;) {
            BinaryOp op;
            if (eat("<>"))
                op = BinaryOp::NotEqual;
            else if (eat("<="))
                op = BinaryOp::LessEqual;
            else if (eat(">="))
                op = BinaryOp::GreaterEqual;
            else if (eat("="))
                op = BinaryOp::Equal;
            else if (eat("<"))
                op = BinaryOp::Less;
            else if (eat(">"))
                op = BinaryOp::Greater;
            else
                return a;
            chain(a, open, op, parseAdd());
        }
    }
    ExprPtr parseAdd() {
        ExprPtr a = parseMul();
        bool open = false;
        for (;;) {
            if (eat("+"))
                chain(a, open, BinaryOp::Add, parseMul());
            else if (eat("-"))
                chain(a, open, BinaryOp::Sub, parseMul());
            else
                return a;
        }
    }
    ExprPtr parseMul() {
        ExprPtr a = parseUnary();
        bool open = false;
        for (;;) {
            if (eat("*"))
                chain(a, open, BinaryOp::Mul, parseUnary());
            else if (eat("/"))
                chain(a, open, BinaryOp::Divide, parseUnary());
            else if (eatWord("div"))
                chain(a, open, BinaryOp::IntDiv, parseUnary());
            else if (eatWord("mod"))
                chain(a, open, BinaryOp::Mod, parseUnary());
            else
                return a;
        }
    }
    ExprPtr parseUnary() {
        DepthGuard g(m_depth);
        if (eat("-")) return unary("-", parseUnary());
        if (eat("+")) return parseUnary();
        if (eatWord("not")) return unary("not", parseUnary());
        return parsePrimary();
    }

    ExprPtr literal(Value v) {
        auto n = node();
        n->literal = std::move(v);
        return n;
    }
    ExprPtr fieldNode(std::string ds, std::string field) {
        auto n = node();
        n->kind = ExprNode::Kind::Field;
        n->name = std::move(ds);
        n->literal = Value::text(std::move(field));
        return n;
    }
    ExprPtr nameNode(std::string name) {
        auto n = node();
        n->kind = ExprNode::Kind::Name;
        n->name = std::move(name);
        return n;
    }

    // Pascal strings: 'it''s', with #13-style character codes joined to them.
    std::string parseStringLiteral() {
        std::string out;
        for (;;) {
            if (m_p < m_t.size() && m_t[m_p] == '\'') {
                ++m_p;
                for (;;) {
                    if (m_p >= m_t.size()) throw ExpressionError("unterminated text");
                    if (m_t[m_p] == '\'') {
                        if (m_p + 1 < m_t.size() && m_t[m_p + 1] == '\'') {
                            out += '\'';
                            m_p += 2;
                            continue;
                        }
                        ++m_p;
                        break;
                    }
                    out += m_t[m_p++];
                }
            } else if (m_p + 1 < m_t.size() && m_t[m_p] == '#' &&
                       std::isdigit(static_cast<unsigned char>(m_t[m_p + 1]))) {
                ++m_p;
                int code = 0;
                while (m_p < m_t.size() && std::isdigit(static_cast<unsigned char>(m_t[m_p])) &&
                       code < 0x10FFFF)
                    code = code * 10 + (m_t[m_p++] - '0');
                out += charText(code);
            } else {
                return out;
            }
        }
    }

    ExprPtr parseAngle() {
        // After "<": a variable name or DS."FIELD", up to the closing ">".
        const size_t close = m_t.find('>', m_p);
        if (close == std::string_view::npos) throw ExpressionError("missing '>'");
        std::string inner = text::trim(m_t.substr(m_p, close - m_p));
        m_p = close + 1;
        if (inner.empty()) throw ExpressionError("empty <>");
        const size_t q = inner.find(".\"");
        if (q != std::string::npos) {
            std::string field = inner.substr(q + 2);
            if (!field.empty() && field.back() == '"') field.pop_back();
            return fieldNode(text::trim(inner.substr(0, q)), field);
        }
        const size_t dot = inner.find('.');
        if (dot != std::string::npos && dot > 0 && identStart(inner[0]) && dot + 1 < inner.size() &&
            identStart(inner[dot + 1]))
            return fieldNode(inner.substr(0, dot), inner.substr(dot + 1));
        return nameNode(inner);
    }

    ExprPtr parsePrimary() {
        skip();
        if (m_p >= m_t.size()) throw ExpressionError("expression ends too early");
        const char c = m_t[m_p];
        if (c == '(' || c == '[') {
            ++m_p;
            ExprPtr e = parseOr();
            if (!eat(c == '(' ? ")" : "]")) throw ExpressionError("missing closing bracket");
            return e;
        }
        if (c == '<') {
            ++m_p;
            return parseAngle();
        }
        if (c == '\'' || (c == '#' && m_p + 1 < m_t.size() &&
                          std::isdigit(static_cast<unsigned char>(m_t[m_p + 1]))))
            return literal(Value::text(parseStringLiteral()));
        if (c == '"') {
            const size_t close = m_t.find('"', m_p + 1);
            if (close == std::string_view::npos) throw ExpressionError("unterminated text");
            std::string s(m_t.substr(m_p + 1, close - m_p - 1));
            m_p = close + 1;
            return literal(Value::text(std::move(s)));
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && m_p + 1 < m_t.size() &&
             std::isdigit(static_cast<unsigned char>(m_t[m_p + 1]))))
            return parseNumberLiteral();
        if (c == '$') return parseHexLiteral();
        if (identStart(c) || static_cast<unsigned char>(c) >= 0x80) return parseIdentifier();
        throw ExpressionError(std::string("unexpected character '") + c + "'");
    }

    // 12, 1.5, .5, 1e3: an integer when it has no point nor exponent and fits.
    ExprPtr parseNumberLiteral() {
        const size_t start = m_p;
        bool isFloat = false;
        while (m_p < m_t.size() &&
               (std::isdigit(static_cast<unsigned char>(m_t[m_p])) || m_t[m_p] == '.')) {
            if (m_t[m_p] == '.') {
                if (isFloat) break;
                isFloat = true;
            }
            ++m_p;
        }
        if (m_p < m_t.size() && (m_t[m_p] == 'e' || m_t[m_p] == 'E')) {
            isFloat = true;
            ++m_p;
            if (m_p < m_t.size() && (m_t[m_p] == '+' || m_t[m_p] == '-')) ++m_p;
            while (m_p < m_t.size() && std::isdigit(static_cast<unsigned char>(m_t[m_p]))) ++m_p;
        }
        const std::string num(m_t.substr(start, m_p - start));
        double d = 0;
        if (!parseNumber(num, d)) throw ExpressionError("bad number " + num);
        // Digits beyond the 64-bit range read as the double they are nearest to.
        int64_t i;
        if (!isFloat && parseInteger(num, i)) return literal(Value::integer(i));
        return literal(Value::number(d));
    }

    // $FF: a hexadecimal integer.
    ExprPtr parseHexLiteral() {
        const size_t start = ++m_p;
        while (m_p < m_t.size() && std::isxdigit(static_cast<unsigned char>(m_t[m_p]))) ++m_p;
        if (m_p == start || m_p - start > 15) throw ExpressionError("bad hexadecimal number");
        return literal(
            Value::integer(std::stoll(std::string(m_t.substr(start, m_p - start)), nullptr, 16)));
    }

    // A constant, a call, a dataset field or a variable name.
    ExprPtr parseIdentifier() {
        const size_t start = m_p;
        while (m_p < m_t.size() && identChar(m_t[m_p])) ++m_p;
        std::string id(m_t.substr(start, m_p - start));
        const std::string up = upper(id);
        if (up == "TRUE") return literal(Value::boolean(true));
        if (up == "FALSE") return literal(Value::boolean(false));
        if (up == "NIL" || up == "NULL") return literal(Value());
        if (peekChar('(')) {
            ++m_p;
            return parseCall(std::move(id));
        }
        if (ExprPtr field = parseDottedField(id)) return field;
        return nameNode(id);
    }

    // The arguments of a call, after its "(".
    ExprPtr parseCall(std::string id) {
        auto n = node();
        n->kind = ExprNode::Kind::Call;
        n->name = id;
        if (!eat(")")) {
            do {
                n->args.push_back(parseOr());
            } while (eat(","));
            if (!eat(")")) throw ExpressionError("missing ')' after arguments of " + id);
        }
        return n;
    }

    // DS."FIELD" or DS.FIELD after the dataset's name; null when no field follows.
    ExprPtr parseDottedField(const std::string& id) {
        if (m_p >= m_t.size() || m_t[m_p] != '.') return nullptr;
        if (m_p + 1 < m_t.size() && m_t[m_p + 1] == '"') {
            const size_t close = m_t.find('"', m_p + 2);
            if (close == std::string_view::npos) throw ExpressionError("unterminated field");
            std::string field(m_t.substr(m_p + 2, close - m_p - 2));
            m_p = close + 1;
            return fieldNode(id, field);
        }
        if (m_p + 1 < m_t.size() && identStart(m_t[m_p + 1])) {
            const size_t fs = ++m_p;
            while (m_p < m_t.size() && identChar(m_t[m_p])) ++m_p;
            return fieldNode(id, std::string(m_t.substr(fs, m_p - fs)));
        }
        return nullptr;
    }

    std::string_view m_t;
    size_t m_p = 0;
    int m_depth = 0;
    size_t m_nodes = 0;
};

// ---- evaluation ----

bool isMoneyOrInt(const Value& v) {
    return v.type() == ValueType::Money || v.type() == ValueType::Int ||
           v.type() == ValueType::Bool;
}

// A money, integer or boolean value (or an empty one) in ten-thousandths, exactly: every
// integer has one, also those beyond the range of money.
__int128 tenThousandths(const Value& v) {
    switch (v.type()) {
        case ValueType::Money:
            return v.toMoney().raw();
        case ValueType::Int:
            return __int128(v.toInt()) * Currency::kScale;
        case ValueType::Bool:
            return v.toBool() ? -Currency::kScale : 0;  // script booleans are -1 as numbers
        default:
            return 0;
    }
}

const char* symbol(BinaryOp op) {
    switch (op) {
        case BinaryOp::Add:
            return "+";
        case BinaryOp::Sub:
            return "-";
        case BinaryOp::Mul:
            return "*";
        default:
            return "/";
    }
}

// Money joined with money, an integer or a boolean: computed exactly on ten-thousandths, and
// money when the result fits, an error when it does not (a double would drop its last digits).
Value moneyArithmetic(BinaryOp op, const Value& a, const Value& b) {
    const __int128 x = tenThousandths(a), y = tenThousandths(b);
    constexpr __int128 kScale = Currency::kScale;
    __int128 r = 0;
    bool fits = true;
    try {
        switch (op) {
            case BinaryOp::Add:
                r = x + y;
                break;
            case BinaryOp::Sub:
                r = x - y;
                break;
            case BinaryOp::Mul:
                // A whole factor multiplies exactly; two amounts round back to four decimals.
                // Each product stays below 2^126.
                if (a.type() != ValueType::Money)
                    r = y * (x / kScale);
                else if (b.type() != ValueType::Money)
                    r = x * (y / kScale);
                else
                    r = roundDivEven(x * y, kScale);
                break;
            default:
                if (y == 0) throw ExpressionError("division by zero");
                r = roundDivEven(x * kScale, y);
                break;
        }
    } catch (const std::out_of_range&) {  // a rounded quotient or product past 64 bits
        fits = false;
    }
    if (!fits || r > std::numeric_limits<int64_t>::max() || r < std::numeric_limits<int64_t>::min())
        throw ExpressionError(a.toString() + " " + symbol(op) + " " + b.toString() +
                              " is out of the money range");
    return Value::money(Currency::fromRaw(static_cast<int64_t>(r)));
}

Value arithmetic(BinaryOp op, const Value& a, const Value& b) {
    if (a.type() == ValueType::String || b.type() == ValueType::String) {
        if (op == BinaryOp::Add) {
            double da, db;
            const bool na = a.type() != ValueType::String || parseNumber(a.rawText(), da);
            const bool nb = b.type() != ValueType::String || parseNumber(b.rawText(), db);
            if (!(na && nb) || (a.type() == ValueType::String && b.type() == ValueType::String) ||
                a.isNull() || b.isNull()) {
                std::string s = a.toString() + b.toString();
                if (s.size() > kMaxText) throw ExpressionError("text too long");
                return Value::text(std::move(s));
            }
        }
    }
    const bool ints = (a.type() == ValueType::Int || a.type() == ValueType::Null) &&
                      (b.type() == ValueType::Int || b.type() == ValueType::Null);
    if (op == BinaryOp::IntDiv || op == BinaryOp::Mod) {
        const int64_t x = a.toInt(), y = b.toInt();
        if (y == 0) throw ExpressionError("division by zero");
        // The lowest integer divided by -1 has no integer quotient (the processor traps).
        if (y == -1) {
            if (op == BinaryOp::Mod) return Value::integer(0);
            if (x == std::numeric_limits<int64_t>::min())
                throw ExpressionError("integer overflow in div");
            return Value::integer(-x);
        }
        return Value::integer(op == BinaryOp::IntDiv ? x / y : x % y);
    }
    if (ints && op != BinaryOp::Divide) {
        const int64_t x = a.toInt(), y = b.toInt();
        int64_t r;
        bool overflow = op == BinaryOp::Add   ? __builtin_add_overflow(x, y, &r)
                        : op == BinaryOp::Sub ? __builtin_sub_overflow(x, y, &r)
                                              : __builtin_mul_overflow(x, y, &r);
        if (!overflow) return Value::integer(r);
    }
    if ((a.type() == ValueType::Money || b.type() == ValueType::Money) &&
        (isMoneyOrInt(a) || a.isNull()) && (isMoneyOrInt(b) || b.isNull()))
        return moneyArithmetic(op, a, b);
    const double x = a.toDouble(), y = b.toDouble();
    if (op == BinaryOp::Add) return Value::number(x + y);
    if (op == BinaryOp::Sub) return Value::number(x - y);
    if (op == BinaryOp::Mul) return Value::number(x * y);
    if (y == 0) throw ExpressionError("division by zero");
    return Value::number(x / y);
}

int compareValues(const Value& a, const Value& b) {
    const bool sa = a.type() == ValueType::String, sb = b.type() == ValueType::String;
    if (sa && sb) return order(a.rawText(), b.rawText());
    if (a.isNull() && b.isNull()) return 0;
    if (sa || sb) {
        double d;
        const Value& s = sa ? a : b;
        const Value& o = sa ? b : a;
        if (o.isNull() || !parseNumber(s.rawText(), d)) return order(a.toString(), b.toString());
    }
    // Exactly, whatever their sizes: an integer beyond the range of money still compares.
    if (isMoneyOrInt(a) && isMoneyOrInt(b)) return order(tenThousandths(a), tenThousandths(b));
    return order(a.toDouble(), b.toDouble());
}

void needArgs(const ExprNode& n, size_t min, size_t max) {
    if (n.args.size() < min || n.args.size() > max)
        throw ExpressionError("wrong number of arguments for " + n.name);
}

// One call of a built-in function, its arguments evaluated.
struct BuiltinCall {
    const ExprNode& node;
    const std::vector<Value>& args;
    Scope& scope;
};

// A built-in function: its name in upper case, how many arguments it takes, and what does its
// work: `eager` on the evaluated arguments, or `lazy` on the call's node for a function that
// evaluates only the arguments it needs.
struct Builtin {
    std::string_view name;
    size_t minArgs;
    size_t maxArgs;
    Value (*eager)(const BuiltinCall&);
    Value (*lazy)(const ExprNode&, Scope&) = nullptr;
};

// The built-in function of that name, in any letter case; null when there is none.
const Builtin* findBuiltin(std::string_view name);

}  // namespace

bool isAggregateName(const std::string& name) {
    const std::string up = upper(name);
    return up == "SUM" || up == "COUNT" || up == "MIN" || up == "MAX" || up == "AVG";
}

ExprPtr parseExpression(std::string_view text) { return Parser(text).parseAll(); }

void AggregateTotal::add(const Value& v) {
    if (v.isNull()) return;
    ++m_count;
    m_sum += v.toDouble();
    if (v.type() != ValueType::Int) m_allInt = false;
    if (v.type() != ValueType::Money && v.type() != ValueType::Int) m_allMoney = false;
    if (m_allMoney && !m_overflow) {
        // Each value is below 2^77 ten-thousandths: far from the 2^127 that 128 bits hold.
        constexpr __int128 kBound = __int128(1) << 120;
        m_exact += tenThousandths(v);
        if (m_exact > kBound || m_exact < -kBound) m_overflow = true;
    }
    if (m_min.isNull() || compareValues(v, m_min) < 0) m_min = v;
    if (m_max.isNull() || compareValues(v, m_max) > 0) m_max = v;
}

Value AggregateTotal::result(std::string_view function) const {
    if (function == "COUNT") return Value::integer(m_count);
    if (function == "MIN") return m_min;
    if (function == "MAX") return m_max;
    const bool average = function == "AVG";
    if (average && m_count == 0) return Value::number(0);
    if (!m_allMoney) return Value::number(average ? m_sum / m_count : m_sum);
    __int128 total = m_exact;
    if (m_allInt && m_count) {
        const __int128 whole = total / Currency::kScale;
        if (average)
            return Value::number(m_overflow ? m_sum / m_count
                                            : static_cast<double>(whole) / m_count);
        if (!m_overflow && whole >= std::numeric_limits<int64_t>::min() &&
            whole <= std::numeric_limits<int64_t>::max())
            return Value::integer(static_cast<int64_t>(whole));
        return Value::number(m_sum);  // as integer arithmetic does past its range
    }
    if (average) {  // halves away from zero
        const __int128 rest = total % m_count;
        total /= m_count;
        if (2 * (rest < 0 ? -rest : rest) >= m_count) total += rest < 0 ? -1 : 1;
    }
    if (m_overflow || total > std::numeric_limits<int64_t>::max() ||
        total < std::numeric_limits<int64_t>::min())
        throw ExpressionError(std::string(function) + " is out of the money range");
    return Value::money(Currency::fromRaw(static_cast<int64_t>(total)));
}

ExprNode::~ExprNode() {
    // Operands are taken over into a list and freed one by one, each with no operands left, so
    // that freeing never recurses.
    if (args.empty()) return;
    std::vector<ExprPtr> pending = std::move(args);
    while (!pending.empty()) {
        ExprPtr n = std::move(pending.back());
        pending.pop_back();
        for (auto& a : n->args) pending.push_back(std::move(a));
        n->args.clear();
    }
}

namespace {

// Nested evaluations on this thread: brackets and calls of one expression, and the variables
// and functions a Scope evaluates on its behalf.
thread_local int t_evaluationDepth = 0;

// Stack that evaluation leaves to whatever runs below it (text layout, a Scope's own work).
constexpr uintptr_t kStackReserve = 256 * 1024;

// Lowest address of this thread's stack, 0 when it cannot be told.
uintptr_t stackLow() {
#if defined(__GLIBC__)
    thread_local const uintptr_t low = [] {
        uintptr_t address = 0;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* base = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &base, &size) == 0)
                address = reinterpret_cast<uintptr_t>(base);
            pthread_attr_destroy(&attr);
        }
        return address;
    }();
    return low;
#else
    return 0;
#endif
}

[[noreturn, gnu::noinline]] void nestedTooDeeply(bool stack) {
    --t_evaluationDepth;
    throw ExpressionError("expression nested too deeply: " +
                          (stack ? std::string("the stack is used up")
                                 : "more than " + std::to_string(kMaxEvaluationDepth) + " levels"));
}

// The depth bound is what templates meet; the stack check keeps a thread with a small stack
// (or frames made larger by instrumentation) from overflowing before it.
struct EvaluationDepth {
    EvaluationDepth() {
        if (++t_evaluationDepth > kMaxEvaluationDepth) nestedTooDeeply(false);
        const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        const uintptr_t low = stackLow();
        if (low != 0 && here < low + kStackReserve) nestedTooDeeply(true);
    }
    ~EvaluationDepth() { --t_evaluationDepth; }
    EvaluationDepth(const EvaluationDepth&) = delete;
    EvaluationDepth& operator=(const EvaluationDepth&) = delete;
};

// One step of a chain: the result so far joined by op with the next operand. "and" and "or"
// evaluate their operand only when the result so far does not already decide (a boolean);
// on integers they work bit by bit.
[[gnu::noinline]] Value applyBinary(BinaryOp op, Value a, const ExprNode& operand, Scope& scope) {
    if (op == BinaryOp::And || op == BinaryOp::Or) {
        const bool isAnd = op == BinaryOp::And;
        if (a.type() == ValueType::Int) {
            Value b = evaluate(operand, scope);
            if (b.type() == ValueType::Int)
                return Value::integer(isAnd ? a.toInt() & b.toInt() : a.toInt() | b.toInt());
            return Value::boolean(isAnd ? a.toBool() && b.toBool() : a.toBool() || b.toBool());
        }
        if (a.toBool() != isAnd) return Value::boolean(!isAnd);
        return Value::boolean(evaluate(operand, scope).toBool());
    }
    Value b = evaluate(operand, scope);
    // Texts joined one after another grow in place rather than being copied at every step.
    if (op == BinaryOp::Add && a.type() == ValueType::String && b.type() == ValueType::String) {
        if (a.rawText().size() + b.rawText().size() > kMaxText)
            throw ExpressionError("text too long");
        a.appendText(b.rawText());
        return a;
    }
    switch (op) {
        case BinaryOp::Xor:
            return Value::boolean(a.toBool() != b.toBool());
        case BinaryOp::Add:
        case BinaryOp::Sub:
        case BinaryOp::Mul:
        case BinaryOp::Divide:
        case BinaryOp::IntDiv:
        case BinaryOp::Mod:
            return arithmetic(op, a, b);
        default:
            break;
    }
    const int c = compareValues(a, b);
    switch (op) {
        case BinaryOp::Equal:
            return Value::boolean(c == 0);
        case BinaryOp::NotEqual:
            return Value::boolean(c != 0);
        case BinaryOp::Less:
            return Value::boolean(c < 0);
        case BinaryOp::Greater:
            return Value::boolean(c > 0);
        case BinaryOp::LessEqual:
            return Value::boolean(c <= 0);
        default:
            return Value::boolean(c >= 0);
    }
}

[[gnu::noinline]] Value unaryOperator(const ExprNode& n, Scope& scope) {
    Value v = evaluate(*n.args[0], scope);
    if (n.name == "not") {
        if (v.type() == ValueType::Int) return Value::integer(~v.toInt());
        return Value::boolean(!v.toBool());
    }
    if (v.type() == ValueType::Int && v.toInt() != std::numeric_limits<int64_t>::min())
        return Value::integer(-v.toInt());
    if (v.type() == ValueType::Money) {
        if (v.toMoney().raw() == std::numeric_limits<int64_t>::min())
            throw ExpressionError("-" + v.toString() + " is out of the money range");
        return Value::money(-v.toMoney());
    }
    return Value::number(-v.toDouble());
}

// Calls are a step of nested evaluation, so this frame is kept small: a built-in's own work
// happens in its function, on the evaluated arguments, with no evaluation below it (but for a
// lazy one, which evaluates as it goes). Any other name is the Scope's.
[[gnu::noinline]] Value callFunction(const ExprNode& n, Scope& scope) {
    if (n.aggregateId >= 0) return scope.aggregate(n);
    const Builtin* builtin = findBuiltin(n.name);
    if (builtin && builtin->lazy) {  // counts its arguments before it evaluates any
        needArgs(n, builtin->minArgs, builtin->maxArgs);
        return builtin->lazy(n, scope);
    }
    std::vector<Value> args;
    args.reserve(n.args.size());
    for (const auto& a : n.args) args.push_back(evaluate(*a, scope));
    if (!builtin) return scope.call(n.name, args);
    needArgs(n, builtin->minArgs, builtin->maxArgs);
    return builtin->eager(BuiltinCall{n, args, scope});
}

// A chain is folded from the left in a loop: its length costs no stack.
[[gnu::noinline]] Value foldChain(const ExprNode& n, Scope& scope) {
    Value acc = evaluate(*n.args[0], scope);
    for (size_t i = 1; i < n.args.size(); ++i)
        acc = applyBinary(n.ops[i - 1], std::move(acc), *n.args[i], scope);
    return acc;
}

}  // namespace

// Each kind of node has its own function, so that this frame, one per nesting level, stays small.
Value evaluate(const ExprNode& n, Scope& scope) {
    EvaluationDepth depth;
    switch (n.kind) {
        case ExprNode::Kind::Literal:
            return n.literal;
        case ExprNode::Kind::Name:
            return scope.name(n.name);
        case ExprNode::Kind::Field:
            return scope.field(n.name, n.fieldName());
        case ExprNode::Kind::Unary:
            return unaryOperator(n, scope);
        case ExprNode::Kind::Binary:
            return foldChain(n, scope);
        case ExprNode::Kind::Call:
            return callFunction(n, scope);
    }
    return {};
}

namespace {

QString q(const Value& v) { return QString::fromStdString(v.toString()); }

const Value& arg(const BuiltinCall& c, size_t i) { return c.args[i]; }

Value iif(const ExprNode& n, Scope& scope) {  // evaluates only the branch it returns
    return evaluate(*n.args[evaluate(*n.args[0], scope).toBool() ? 1 : 2], scope);
}

Value formatFloatCall(const BuiltinCall& c) {
    // The value itself, not its double: money formats from its exact decimal value.
    return Value::text(formatFloat(arg(c, 0).toString(), arg(c, 1)));
}
Value formatDateTimeCall(const BuiltinCall& c) {
    return Value::text(formatDateTime(arg(c, 0).toString(), arg(c, 1).toDate()));
}
Value formatCall(const BuiltinCall& c) {
    return Value::text(formatDirective(arg(c, 0).toString(), arg(c, 1)));
}

Value copy(const BuiltinCall& c) {
    const QString s = q(arg(c, 0));
    const int64_t from = arg(c, 1).toInt();
    int64_t count = c.args.size() > 2 ? arg(c, 2).toInt() : s.size();
    if (from < 1 || from > s.size() || count <= 0) return Value::text("");
    count = std::min<int64_t>(count, s.size() - (from - 1));
    return Value::text(
        s.mid(static_cast<qsizetype>(from - 1), static_cast<qsizetype>(count)).toStdString());
}

Value trim(const BuiltinCall& c) { return Value::text(text::trim(arg(c, 0).toString())); }
Value trimLeft(const BuiltinCall& c) {
    const QString s = q(arg(c, 0));
    qsizetype a = 0;
    while (a < s.size() && s[a].unicode() <= 32) ++a;
    return Value::text(s.mid(a).toStdString());
}
Value trimRight(const BuiltinCall& c) {
    const QString s = q(arg(c, 0));
    qsizetype b = s.size();
    while (b > 0 && s[b - 1].unicode() <= 32) --b;
    return Value::text(s.left(b).toStdString());
}

Value upperCase(const BuiltinCall& c) {
    return Value::text(text::upperAscii(arg(c, 0).toString()));
}
Value ansiUpperCase(const BuiltinCall& c) {
    return Value::text(text::upperLatin(arg(c, 0).toString()));
}
Value lowerCase(const BuiltinCall& c) { return Value::text(q(arg(c, 0)).toLower().toStdString()); }

Value length(const BuiltinCall& c) {
    return Value::integer(static_cast<int64_t>(text::utf16Length(arg(c, 0).toString())));
}
Value pos(const BuiltinCall& c) { return Value::integer(q(arg(c, 1)).indexOf(q(arg(c, 0))) + 1); }
Value chr(const BuiltinCall& c) { return Value::text(charText(arg(c, 0).toInt())); }

Value intToStr(const BuiltinCall& c) { return Value::text(std::to_string(arg(c, 0).toInt())); }
Value floatToStrCall(const BuiltinCall& c) {
    const Value& v = arg(c, 0);
    if (v.type() == ValueType::Money) return Value::text(v.toString());
    return Value::text(floatToStr(v.toDouble()));
}

// The argument's text, which must read as a number.
std::string numberText(const BuiltinCall& c, double& d) {
    std::string s = arg(c, 0).toString();
    if (!parseNumber(s, d)) throw ExpressionError("'" + s + "' is not a valid number");
    return s;
}
Value strToInt(const BuiltinCall& c) {
    double d;
    const std::string s = numberText(c, d);
    int64_t i;
    if (parseInteger(s, i)) return Value::integer(i);
    // A number with decimals or an exponent: its whole part, which must be an integer too.
    d = std::trunc(d);
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0))
        throw ExpressionError("'" + s + "' is out of the integer range");
    return Value::integer(static_cast<int64_t>(d));
}
Value strToFloat(const BuiltinCall& c) {
    double d;
    numberText(c, d);
    return Value::number(d);
}
Value strToCurr(const BuiltinCall& c) {
    double d;
    return Value::money(Value::text(numberText(c, d)).toMoney());
}

Value dateToStr(const BuiltinCall& c) {
    return Value::text(formatDateTime("dd/mm/yyyy", arg(c, 0).toDate()));
}
Value timeToStr(const BuiltinCall& c) {
    return Value::text(formatDateTime("hh:nn:ss", arg(c, 0).toDate()));
}
Value dateTimeToStr(const BuiltinCall& c) {
    return Value::text(formatDateTime("dd/mm/yyyy hh:nn:ss", arg(c, 0).toDate()));
}

Value wholeNumber(double r) {
    if (!(std::fabs(r) < 9e18)) throw ExpressionError("number out of range");
    return Value::integer(static_cast<int64_t>(r));
}
// Banker's rounding: halves go to the even neighbour.
Value roundCall(const BuiltinCall& c) { return wholeNumber(std::nearbyint(arg(c, 0).toDouble())); }
Value truncCall(const BuiltinCall& c) { return wholeNumber(std::trunc(arg(c, 0).toDouble())); }
Value intPart(const BuiltinCall& c) { return Value::number(std::trunc(arg(c, 0).toDouble())); }
Value frac(const BuiltinCall& c) {
    const double d = arg(c, 0).toDouble();
    return Value::number(d - std::trunc(d));
}
Value absolute(const BuiltinCall& c) {
    const Value& v = arg(c, 0);
    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    if (v.type() == ValueType::Int && v.toInt() != kLowest)
        return Value::integer(std::llabs(v.toInt()));
    if (v.type() == ValueType::Money) {
        if (v.toMoney().raw() == kLowest)
            throw ExpressionError("Abs(" + v.toString() + ") is out of the money range");
        return Value::money(v.toMoney() < Currency() ? -v.toMoney() : v.toMoney());
    }
    return Value::number(std::fabs(v.toDouble()));
}

// Now(), Date() and Time() read the system variables of the same names.
Value systemName(const BuiltinCall& c) { return c.scope.name(c.node.name); }

// Sorted by name, which is in upper case: calls are looked up by binary search.
constexpr Builtin kBuiltins[] = {
    {"ABS", 1, 1, absolute},
    {"ANSILOWERCASE", 1, 1, lowerCase},
    {"ANSIUPPERCASE", 1, 1, ansiUpperCase},
    {"CHR", 1, 1, chr},
    {"COPY", 2, 3, copy},
    {"CURRTOSTR", 1, 1, floatToStrCall},
    {"DATE", 0, 0, systemName},
    {"DATETIMETOSTR", 1, 1, dateTimeToStr},
    {"DATETOSTR", 1, 1, dateToStr},
    {"FLOATTOSTR", 1, 1, floatToStrCall},
    {"FORMAT", 2, 2, formatCall},
    {"FORMATDATETIME", 2, 2, formatDateTimeCall},
    {"FORMATFLOAT", 2, 2, formatFloatCall},
    {"FRAC", 1, 1, frac},
    {"IIF", 3, 3, nullptr, iif},
    {"INT", 1, 1, intPart},
    {"INTTOSTR", 1, 1, intToStr},
    {"LENGTH", 1, 1, length},
    {"LOWERCASE", 1, 1, lowerCase},
    {"NOW", 0, 0, systemName},
    {"POS", 2, 2, pos},
    {"ROUND", 1, 1, roundCall},
    {"STRTOCURR", 1, 1, strToCurr},
    {"STRTOFLOAT", 1, 1, strToFloat},
    {"STRTOINT", 1, 1, strToInt},
    {"TIME", 0, 0, systemName},
    {"TIMETOSTR", 1, 1, timeToStr},
    {"TRIM", 1, 1, trim},
    {"TRIMLEFT", 1, 1, trimLeft},
    {"TRIMRIGHT", 1, 1, trimRight},
    {"TRUNC", 1, 1, truncCall},
    {"UPPERCASE", 1, 1, upperCase},
};

constexpr bool sortedByName() {
    for (size_t i = 1; i < std::size(kBuiltins); ++i)
        if (!(kBuiltins[i - 1].name < kBuiltins[i].name)) return false;
    return true;
}
static_assert(sortedByName(), "kBuiltins must stay sorted by name");

const Builtin* findBuiltin(std::string_view name) {
    // Names compare as their upper case, byte by byte, without building the upper-case text.
    const auto less = [](std::string_view a, std::string_view b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(upperByte(x)) <
                                                       static_cast<unsigned char>(upperByte(y));
                                            });
    };
    const auto* end = std::end(kBuiltins);
    const auto* it =
        std::lower_bound(std::begin(kBuiltins), end, name,
                         [&](const Builtin& b, std::string_view n) { return less(b.name, n); });
    if (it == end || less(name, it->name)) return nullptr;
    return it;
}

}  // namespace

}  // namespace platform::report
