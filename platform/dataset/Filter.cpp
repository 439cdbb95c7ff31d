/*
 * Turns a filter text into a predicate over a dataset's current row. Parser reads the text once
 * into a list of Terms, and compileFilter captures that list in the function it returns. Each call
 * evaluates the terms in order and stops at the first false one. A Term keeps the field's name
 * rather than the field, so names are resolved on every call. Text-like fields compare the literal
 * as written, while other fields first convert it to the field's type and compare through
 * compareAs.
 */
#include "platform/dataset/Filter.h"

#include <cctype>
#include <memory>
#include <vector>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Error.h"
#include "platform/dataset/RowStore.h"
#include "platform/text/Text.h"

namespace platform::dataset {

namespace {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

struct Term {
    std::string field;
    Op op = Op::Eq;
    Value literal;  // null for "= NULL" and "IS NULL"
    // Set when a quoted literal compared with = or <> ended in *; the star has then been removed
    // from literal.
    bool prefix = false;
};

// Orders two values already converted to one field's type.
int compareAs(FieldType type, int scale, const Value& a, const Value& b) {
    // Each type is ordered through its exact representation where it has one: Integer and LargeInt
    // as 64-bit integers, Currency and Decimal by raw scaled integers, and Float, dates and times
    // as doubles. The lambda yields -1, 0 or 1.
    auto cmp = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    switch (type) {
        case FieldType::Integer:
        case FieldType::LargeInt:
            return cmp(a.asInt64(), b.asInt64());
        case FieldType::Currency:
            return cmp(a.asCurrency().raw(), b.asCurrency().raw());
        case FieldType::Decimal:
            return cmp(a.asDecimal(scale).raw, b.asDecimal(scale).raw);
        case FieldType::Boolean:
            return cmp(a.asBoolean(), b.asBoolean());
        case FieldType::Float:
        case FieldType::Date:
        case FieldType::Time:
        case FieldType::DateTime:
            return cmp(a.asDouble(), b.asDouble());
        default:
            // Text, Memo and Blob land here and compare their string forms byte by byte.
            return cmp(a.asString(), b.asString());
    }
}

bool holds(Op op, int c) {
    switch (op) {
        case Op::Eq:
            return c == 0;
        case Op::Ne:
            return c != 0;
        case Op::Lt:
            return c < 0;
        case Op::Gt:
            return c > 0;
        case Op::Le:
            return c <= 0;
        case Op::Ge:
            return c >= 0;
    }
    return false;
}

bool evaluate(const Term& t, Dataset& ds) {
    const Field& f = ds.field(t.field);
    if (t.literal.isNull())
        return t.op == Op::Eq ? f.isNull() : t.op == Op::Ne ? !f.isNull() : false;
    // A null field fails every comparison with a non-null literal, <> included.
    if (f.isNull()) return false;
    const FieldDef& def = f.def();
    if (def.type == FieldType::Text || def.type == FieldType::Memo || def.type == FieldType::Blob) {
        // Text, memo and blob fields compare their string with the literal directly, with no
        // conversion to the field.
        std::string s = f.asString();
        const std::string& lit = *t.literal.textIf();
        if (t.prefix) {
            // compare(0, n, lit) is 0 only when s starts with lit: a field holding "PIZZA" matches
            // = 'PIZ*' and fails <> 'PIZ*'. An empty prefix ('*') matches every non-null value.
            bool starts = s.compare(0, lit.size(), lit) == 0;
            return t.op == Op::Eq ? starts : !starts;
        }
        return holds(t.op, s.compare(lit) < 0 ? -1 : s.compare(lit) > 0 ? 1 : 0);
    }
    Value lit = t.literal;
    {
        FieldDef wide = def;  // compare the literal as written, not cut to the field
        wide.precision = 18;
        // A literal that does not convert, such as 'abc' against an Integer field, raises the
        // error below when the predicate runs, not when the filter is compiled.
        try {
            lit = Value(detail::coerce(wide, std::move(lit)));
        } catch (const Error&) {
            throw Error("Filter value " + t.literal.asString() + " does not suit field " +
                        def.name);
        }
    }
    // Both values now have the field's type, and the field's scale is passed for the Decimal case.
    return holds(t.op, compareAs(def.type, def.scale, f.value(), lit));
}

class Parser {
public:
    explicit Parser(std::string_view s) : m_s(s) {}

    // Reads a term followed by any number of further terms, each preceded by AND, up to the end. A
    // blank text yields no terms, which compileFilter turns into an empty function.
    std::vector<Term> parse() {
        std::vector<Term> terms;
        skip();
        if (m_i >= m_s.size()) return terms;
        for (;;) {
            terms.push_back(term());
            skip();
            if (m_i >= m_s.size()) break;
            // There is no OR and no parentheses, so anything other than AND after a term fails
            // here.
            if (!keyword("AND")) fail("AND or the end");
        }
        return terms;
    }

private:
    [[noreturn]] void fail(const std::string& expected) const {
        // Positions are reported one-based, counting the character where reading stopped.
        throw Error("Invalid filter '" + std::string(m_s) + "': expected " + expected +
                    " at position " + std::to_string(m_i + 1));
    }
    void skip() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    }
    bool keyword(const char* word) {
        skip();
        size_t n = std::char_traits<char>::length(word);
        if (m_i + n > m_s.size() || !text::equalsIgnoreCase(m_s.substr(m_i, n), word)) return false;
        // A keyword must end at a character that cannot continue a name, so "ANDX" is not read as
        // AND followed by X.
        if (m_i + n < m_s.size() && isNamePart(m_s[m_i + n])) return false;
        m_i += n;
        return true;
    }
    static bool isNamePart(char c) {
        // Bytes from 0x80 up count as name characters, so multi-byte UTF-8 letters can appear in
        // unquoted names.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
               static_cast<unsigned char>(c) >= 0x80;
    }
    std::string name() {
        skip();
        // A name in double quotes or brackets is taken verbatim up to the first closing mark;
        // there is no escape for that mark inside it.
        if (m_i < m_s.size() && (m_s[m_i] == '"' || m_s[m_i] == '[')) {
            char close = m_s[m_i] == '"' ? '"' : ']';
            size_t end = m_s.find(close, m_i + 1);
            if (end == std::string_view::npos) fail("the end of a quoted name");
            std::string n(m_s.substr(m_i + 1, end - m_i - 1));
            m_i = end + 1;
            return n;
        }
        size_t start = m_i;
        while (m_i < m_s.size() && isNamePart(m_s[m_i])) ++m_i;
        if (m_i == start) fail("a field name");
        return std::string(m_s.substr(start, m_i - start));
    }
    Op op() {
        skip();
        // Two-character operators are listed before one-character ones, so "<=" is not read as "<"
        // followed by "=".
        static const struct {
            const char* text;
            Op op;
        } kOps[] = {{"<>", Op::Ne}, {"!=", Op::Ne}, {"<=", Op::Le}, {">=", Op::Ge},
                    {"=", Op::Eq},  {"<", Op::Lt},  {">", Op::Gt}};
        for (const auto& o : kOps) {
            size_t n = std::char_traits<char>::length(o.text);
            if (m_s.substr(m_i, n) == o.text) {
                m_i += n;
                return o.op;
            }
        }
        fail("a comparison");
    }
    Term term() {
        Term t;
        t.field = name();
        // IS [NOT] NULL is stored as Eq or Ne with a null literal, the same form that = NULL and
        // <> NULL produce.
        if (keyword("IS")) {
            bool negated = keyword("NOT");
            if (!keyword("NULL")) fail("NULL");
            t.op = negated ? Op::Ne : Op::Eq;
            return t;
        }
        t.op = op();
        skip();
        if (m_i >= m_s.size()) fail("a value");
        if (m_s[m_i] == '\'') {
            std::string lit;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size()) fail("the closing quote");
                if (m_s[m_i] == '\'') {
                    // A doubled quote inside the literal stands for one quote: 'O''BRIEN' reads as
                    // O'BRIEN.
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == '\'') {
                        lit += '\'';
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    break;
                }
                lit += m_s[m_i++];
            }
            // Only = and <> turn a trailing star into a prefix match; with < or > the star stays
            // part of the text.
            if ((t.op == Op::Eq || t.op == Op::Ne) && !lit.empty() && lit.back() == '*') {
                lit.pop_back();
                t.prefix = true;
            }
            t.literal = Value::text(std::move(lit));
        } else if (keyword("NULL")) {
            if (t.op != Op::Eq && t.op != Op::Ne) fail("= or <> before NULL");
        } else if (keyword("TRUE")) {
            t.literal = Value::boolean(true);
        } else if (keyword("FALSE")) {
            t.literal = Value::boolean(false);
        } else {
            // Collects an optional sign followed by digits and dots, stopping at the first other
            // character; if the collected run fails parseDecimal, the term fails.
            size_t start = m_i;
            if (m_s[m_i] == '-' || m_s[m_i] == '+') ++m_i;
            while (m_i < m_s.size() &&
                   (std::isdigit(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '.'))
                ++m_i;
            std::string number(m_s.substr(start, m_i - start));
            if (!parseDecimal(number, 0)) fail("a value");
            // Kept as text: each field converts it exactly to its own type.
            t.literal = Value::text(number);
        }
        return t;
    }

    std::string_view m_s;
    size_t m_i = 0;
};

}  // namespace

std::function<bool(Dataset&)> compileFilter(std::string_view filter) {
    // Parse errors throw here, at compile time. The parsed terms are shared and immutable, so
    // copies of the returned function all use one list.
    auto terms = std::make_shared<const std::vector<Term>>(Parser(filter).parse());
    if (terms->empty()) return {};
    return [terms](Dataset& ds) {
        // Terms are ANDed left to right, so a later term that would throw is never reached once an
        // earlier one is false.
        for (const Term& t : *terms)
            if (!evaluate(t, ds)) return false;
        return true;
    };
}

}  // namespace platform::dataset
