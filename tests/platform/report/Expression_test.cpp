// Expressions at their limits, through the real engine: operator chains as long as a template
// may write them, money formatted on every road, and variables that use variables.

#include "platform/dataset/Dataset.h"
#include "platform/report/Expression.h"
#include "platform/report/Report.h"
#include "tests/platform/report/TemplateXml.h"
#include "tests/support/GuiTestMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace ds = platform::dataset;
namespace rp = platform::report;

namespace {

using testsupport::escapeXml;

// Builds one memo at the given left, at the top of its band, 220 wide and 18 high with word wrap
// off. The text is XML-escaped, but extra goes in verbatim before Text, so it must already be
// valid attributes, such as a display format. Lefts in steps of 220 place memos side by side
// without overlap.
std::string memo(const std::string& name, int left, const std::string& text,
                 const std::string& extra = "") {
    return "<TfrxMemoView Name=\"" + name + "\" Left=\"" + std::to_string(left) +
           "\" Top=\"0\" Width=\"220\" Height=\"18\" WordWrap=\"False\" " + extra + " Text=\"" +
           escapeXml(text) + "\"/>";
}

// A wide one-page template holding the given bands.
std::string reportXml(const std::string& bands) {
    // One page, 500 wide and 2000 high, with every margin zero; the bands text goes in unescaped.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\">"
           "<TfrxReportPage Name=\"P\" PaperWidth=\"500\" PaperHeight=\"2000\" LeftMargin=\"0\" "
           "RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\">" +
           bands + "</TfrxReportPage></TfrxReport>";
}

// A report title band 20 high, so the page text is just what its memos print.
std::string title(const std::string& memos) {
    return "<TfrxReportTitle Name=\"T\" Height=\"20\">" + memos + "</TfrxReportTitle>";
}

// True when any warning contains part as a substring, so a test can match the stable part of a
// message whose rest, such as a quoted excerpt, varies.
bool hasWarning(const rp::Report& r, const std::string& part) {
    return std::any_of(r.warnings().begin(), r.warnings().end(),
                       [&](const std::string& w) { return w.find(part) != std::string::npos; });
}

// Repeats term count times with op between them: joined("1", "+", 3) is "1+1+1". With an empty op
// the terms simply abut, as in "-1-1". A count of 1 or less gives term alone.
std::string joined(const std::string& term, const std::string& op, int count) {
    std::string s = term;
    // Reserving up front avoids repeated reallocation while texts of hundreds of thousands of
    // characters are built; the size is a slight overestimate.
    s.reserve((term.size() + op.size()) * count);
    for (int i = 1; i < count; ++i) s += op + term;
    return s;
}

TEST(ExpressionLimits, LongOperatorChainsEvaluateOnEveryLevel) {
    // Worked results: 100000 less 30,000 ones is 70000. 1000000 div 1 stays 1000000, and 1000000
    // mod 7 is 1 (7 × 142857 = 999999), after which every further mod 7 keeps 1. 10,000 twos make
    // 20000, doubled to 40000, and Copy takes the first three of 10,000 b's.
    static const struct {
        const char* what;
        // The whole memo text, brackets included; the value of the bracketed part replaces it on
        // the page.
        std::string text;
        std::string expected;
    } kCases[] = {
        {"sum of 30,000 ones", "[" + joined("1", "+", 30000) + "]", "30000"},
        {"30,000 subtractions", "[100000" + joined("-1", "", 30000) + "]", "70000"},
        {"40,000 joined texts", "[" + joined("'a'", "+", 40000) + "]", std::string(40000, 'a')},
        {"30,000 products", "[" + joined("1", "*", 30000) + " * 7]", "7"},
        {"30,000 quotients", "[" + joined("1", "/", 30000) + "]", "1"},
        {"div and mod",
         "[1000000" + joined(" div 1", "", 15000) + joined(" mod 7", "", 15000) + "]", "1"},
        {"30,000 ands", "[" + joined("(1 = 1)", " and ", 30000) + "]", "True"},
        {"an and chain stops at its first false",
         "[(1 = 2)" + joined(" and (1 = 1)", "", 30000) + "]", "False"},
        {"30,000 ors", "[" + joined("(1 = 2)", " or ", 30000) + " or (2 = 2)]", "True"},
        {"30,000 comparisons", "[0" + joined(" <> 1", "", 30000) + "]", "True"},
        {"chains inside brackets and calls",
         "[IntToStr((" + joined("2", "+", 10000) + ") * 2) + Copy(" + joined("'b'", "+", 10000) +
             ", 1, 3)]",
         "40000bbb"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        // A fresh Report for each case, so no warnings or state carry over from an earlier case.
        ASSERT_TRUE(r.loadFromText(reportXml(title(memo("M", 0, c.text)))));
        ASSERT_EQ(r.prepare(), 1);
        // Google Test builds the message after << only when the expectation fails, that is, when a
        // warning exists, so front() always has one to read.
        EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
        EXPECT_EQ(r.preparedPages().pageText(0), c.expected);
    }
}

TEST(ExpressionLimits, ExpressionsPastTheirBoundsAreRefusedWithAClearError) {
    // Node counts: 100,001 ones and their chain make 100,002 nodes, and 100,000 ones with the
    // chain make 100,001, one past the limit. 33,334 products of two ones make 66,668 operands,
    // 33,334 product chains and one sum, 100,003 nodes in all. 100,000 ones joined by 99,999
    // pluses are 199,999 characters, the figure the message reports, and the message quotes only
    // the first 200 of them.
    static const struct {
        const char* what;
        std::string text;
        std::string error;
    } kCases[] = {
        {"too many terms", "[" + joined("1", "+", 100001) + "]",
         "expression too long: more than 100000 nodes (operands, calls, signs and chains of "
         "operators of one precedence count one each)"},
        // 100,000 operands and the chain that joins them.
        {"a chain of exactly 100,000 terms", "[" + joined("1", "+", 100000) + "]",
         "expression '" + joined("1", "+", 100000).substr(0, 200) +
             "...' ignored: expression too long: more than 100000 nodes (operands, calls, signs "
             "and chains of operators of one precedence count one each), passed after 199999 "
             "characters"},
        // 66,668 operands, 33,334 products and the sum that joins them.
        {"a mixed chain of 66,668 terms", "[" + joined("1*1", "+", 33334) + "]",
         "expression too long: more than 100000 nodes (operands, calls, signs and chains of "
         "operators of one precedence count one each), passed after"},
        {"brackets too deep", "[" + std::string(5000, '(') + "1" + std::string(5000, ')') + "]",
         "expression nested too deeply"},
        {"unary operators too deep", "[" + joined("-", " ", 5000) + "1]",
         "expression nested too deeply"},
        {"a text past its bound", "[" + joined("'" + std::string(100, 'x') + "'", "+", 20000) + "]",
         "text too long"},
    };
    // 5,000 brackets or 5,000 signs trip the nesting bound, and 20,000 texts of 100 letters,
    // 2,000,000 characters, trip the text bound.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        // Appending ok shows that a refused expression prints nothing, while the memo text after
        // it still prints.
        ASSERT_TRUE(r.loadFromText(reportXml(title(memo("M", 0, c.text + "ok")))));
        ASSERT_EQ(r.prepare(), 1);
        EXPECT_EQ(r.preparedPages().pageText(0), "ok");
        // Matched as a substring, since some messages carry more, such as the quoted start of the
        // expression.
        EXPECT_TRUE(hasWarning(r, c.error));
    }
}

// Building the chain is itself a loop, so only forEachNode and the destructor are exercised at
// that depth.
TEST(ExpressionLimits, DeepTreesAreFreedAndWalkedWithoutRecursion) {
    // A tree a million nodes deep (no parser builds one; code may): freeing it and visiting
    // every node must not use a stack frame per node.
    auto root = std::make_unique<rp::ExprNode>();
    rp::ExprNode* leaf = root.get();
    for (int i = 0; i < 1000000; ++i) {
        leaf->kind = rp::ExprNode::Kind::Unary;
        leaf->name = "-";
        leaf->args.push_back(std::make_unique<rp::ExprNode>());
        // leaf stays valid after push_back: the vector may move its unique_ptrs, but the nodes
        // they own stay where they are.
        leaf = leaf->args.back().get();
    }
    // The last node keeps its default kind and holds the literal 1.
    leaf->literal = rp::Value::integer(1);
    size_t visited = 0;
    rp::forEachNode(*root, [&](rp::ExprNode&) { ++visited; });
    // A million unary nodes plus the leaf make 1,000,001.
    EXPECT_EQ(visited, 1000001u);
    // Destroying the chain here, inside the test, exercises the non-recursive freeing that the
    // comment above requires.
    root.reset();
}

// Makes one Currency column, VALOR, with one record per text in order. Each text must be one that
// Currency::parse accepts, since its result is dereferenced unchecked.
std::shared_ptr<ds::Dataset> amounts(const std::vector<const char*>& values) {
    auto t = std::make_shared<ds::Dataset>();
    t->fieldDefs().add("VALOR", ds::FieldType::Currency);
    // Field definitions are completed before createDataset, and records are appended only after
    // it.
    t->createDataset();
    for (const char* v : values) t->appendRecord({*platform::Currency::parse(v)});
    return t;
}

// The memos sit side by side at lefts 0 to 1540, so each record prints one line holding the eight
// results in the order A, B, C, E, F, G, H, I, as the expected line at the end assumes.
TEST(ExpressionMoney, EveryFormattingRoadRoundsTheExactAmountHalfAwayFromZero) {
    // Each row prints one amount on every road: FormatFloat with several masks, Format's %n
    // and %f, a memo's own format, and the numeric display format of a memo.
    const std::string field = "<T.\"VALOR\">";
    const std::string numeric = "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=";
    // A master data band over dataset T, which prints once per record.
    const std::string band = "<TfrxMasterData Name=\"D\" Height=\"20\" DataSetName=\"T\">" +
                             memo("A", 0, "[FormatFloat('#,##0.00', " + field + ")]") +
                             memo("B", 220, "[FormatFloat('0.00;(0.00)', " + field + ")]") +
                             memo("C", 440, "[FormatFloat('#,##0.0', " + field + ")]") +
                             memo("E", 660, "[Format('%2.2n', [" + field + "])]") +
                             memo("F", 880, "[Format('%2.2f', [" + field + "])]") +
                             memo("G", 1100, "[" + field + " #n%2.2n]") +
                             memo("H", 1320, "[T.\"VALOR\"]", numeric + "\"%2.2n\"") +
                             memo("I", 1540, "[T.\"VALOR\"]", numeric + "\"#,##0.00\"") +
                             "</TfrxMasterData>";
    // Worked rounding: 2.675, held exactly as money, rounds half away to 2,68, and 35.125 rounds
    // to 35,13. -0.005 goes to -0,01 with two decimals but to 0,0 with one, shown without a sign.
    // -0.95 to one decimal becomes -1,0. Output uses a decimal comma and dot grouping.
    static const struct {
        const char* amount;
        // Four of the eight roads are expected to give this same text.
        const char* grouped;     // #,##0.00, %2.2n and both display formats
        const char* plain;       // %2.2f
        // Negatives take the mask's second section: in brackets, with no minus sign.
        const char* brackets;    // 0.00;(0.00)
        const char* oneDecimal;  // #,##0.0
    } kCases[] = {
        {"0.005", "0,01", "0,01", "0,01", "0,0"},
        {"0.015", "0,02", "0,02", "0,02", "0,0"},
        {"0.025", "0,03", "0,03", "0,03", "0,0"},
        {"0.05", "0,05", "0,05", "0,05", "0,1"},
        {"0.0049", "0,00", "0,00", "0,00", "0,0"},
        {"1.005", "1,01", "1,01", "1,01", "1,0"},
        {"1.015", "1,02", "1,02", "1,02", "1,0"},
        {"2.675", "2,68", "2,68", "2,68", "2,7"},
        {"35.175", "35,18", "35,18", "35,18", "35,2"},
        {"35.125", "35,13", "35,13", "35,13", "35,1"},
        {"1234.565", "1.234,57", "1234,57", "1234,57", "1.234,6"},
        {"1234.5649", "1.234,56", "1234,56", "1234,56", "1.234,6"},
        {"-0.005", "-0,01", "-0,01", "(0,01)", "0,0"},
        {"-1.005", "-1,01", "-1,01", "(1,01)", "-1,0"},
        {"-35.175", "-35,18", "-35,18", "(35,18)", "-35,2"},
        {"-0.95", "-0,95", "-0,95", "(0,95)", "-1,0"},
        {"922337203685477.5807", "922.337.203.685.477,58", "922337203685477,58",
         "922337203685477,58", "922.337.203.685.477,6"},
        {"-922337203685477.5807", "-922.337.203.685.477,58", "-922337203685477,58",
         "(922337203685477,58)", "-922.337.203.685.477,6"},
    };
    std::vector<const char*> values;
    // Amounts go in table order, so record i belongs to case i.
    for (const auto& c : kCases) values.push_back(c.amount);
    rp::Report r;
    r.setDataset("T", amounts(values));
    ASSERT_TRUE(r.loadFromText(reportXml(band)));
    ASSERT_EQ(r.prepare(), 1);
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    const std::string text = r.preparedPages().pageText(0);
    std::vector<std::string> lines;
    // Splits on newlines and keeps the piece after the last one: "a\nb" gives "a" and "b", while
    // "a\n" gives "a" and an empty piece, which the count check below would reject.
    for (size_t from = 0; from <= text.size();) {
        // When no newline is left, find returns npos, which min turns into the text's end.
        const size_t end = std::min(text.find('\n', from), text.size());
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    // One line per record; the whole text is printed on failure to show how it broke.
    ASSERT_EQ(lines.size(), std::size(kCases)) << text;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& c = kCases[i];
        SCOPED_TRACE(c.amount);
        const std::string g = c.grouped;
        EXPECT_EQ(lines[i], g + " " + c.brackets + " " + c.oneDecimal + " " + g + " " + c.plain +
                                " " + g + " " + g + " " + g);
    }
}

TEST(ExpressionMoney, MoneyTextsAndConversionsKeepEveryDigit) {
    // Worked values: CUSTO 35.175 rounds to 35,18, and doubled it is exactly 70.35. '1,005' as
    // text is read as money and rounds to 1,01. '1,2345678' has more decimals than money holds, so
    // it stays a double and prints as 1,234568 to six places.
    static const struct {
        const char* text;
        const char* expected;
    } kCases[] = {
        {"[FormatFloat('#,##0.00', StrToCurr('922337203685477,5807'))]", "922.337.203.685.477,58"},
        {"[FormatFloat('0.00', '1,005')]", "1,01"},
        {"[FormatFloat('0.00', <CUSTO>)]", "35,18"},
        {"[FormatFloat('0.00', <CUSTO> * 2)]", "70,35"},
        {"[CurrToStr(StrToCurr('1,0005'))]", "1,0005"},
        {"[Format('%g', [StrToCurr('-922337203685477,5807')])]", "-922337203685477,5807"},
        // More decimals than money holds: the text is read as the double it is.
        {"[FormatFloat('0.000000', '1,2345678')]", "1,234568"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        rp::Report r;
        // Declared as Currency with the text 35.175 as its value; the expected 35,18 shows it is
        // read as that exact amount.
        r.script().addVariable("CUSTO", "Currency", rp::Value::text("35.175"));
        ASSERT_TRUE(r.loadFromText(reportXml(title(memo("M", 0, c.text)))));
        ASSERT_EQ(r.prepare(), 1);
        EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
        EXPECT_EQ(r.preparedPages().pageText(0), c.expected);
    }
}

// One row of the values the aggregates below add up.
struct SaleRow {
    const char* valor;  // money; null: an empty field
    const char* nome;
    // LargeInt, so quantities past a double's exact range, such as kBig, stay exact.
    int64_t quantidade;
};

// Three fields in the order VALOR, NOME (text of 40) and QUANTIDADE; each row's values follow that
// order, and a null valor becomes a default Value, the empty field.
std::shared_ptr<ds::Dataset> sales(const std::vector<SaleRow>& rows) {
    auto t = std::make_shared<ds::Dataset>();
    t->fieldDefs().add("VALOR", ds::FieldType::Currency);
    t->fieldDefs().add("NOME", ds::FieldType::Text, 40);
    t->fieldDefs().add("QUANTIDADE", ds::FieldType::LargeInt);
    // createDataset comes after the field definitions and before any record.
    t->createDataset();
    for (const SaleRow& r : rows)
        t->appendRecord({r.valor ? ds::Value(*platform::Currency::parse(r.valor)) : ds::Value(),
                         r.nome, ds::Value::integer(r.quantidade)});
    return t;
}

TEST(ExpressionMoney, ValuesAreExactOrAClearError) {
    // Cases with rows print their text in the summary, below a data band over those rows.
    constexpr int64_t kBig = 9007199254740993;  // 2^53 + 1: no double holds it
    static const struct {
        const char* what;
        // An empty rows list means no dataset: the memo goes in a title band and evaluates only
        // literals and built-ins.
        std::vector<SaleRow> rows;
        // Worked cases: 10.00 and 10.01 average 10.005, which rounds to 10,01. 0.0001 and 0.0002
        // average 0.00015, which rounds away from zero to 0.0002, with the empty row left out of
        // both the sum and the count. The integers 1 and 2 average 1,5.
        const char* text;
        // More worked cases: 922337203685477 plus 0.5808 passes the money maximum of
        // 922337203685477.5807. IIF takes QUANTIDADE, 10^15, for row a and VALOR, -9 × 10^14, for
        // row b, which sum to 10^14. -922337203685477.5807 less 0.0001 is the lowest amount, and
        // negating it leaves the range.
        const char* expected;
        // Also: 10^15 less 100000000000000.5 is 899999999999999.5, 10^15 × 0.001 is 10^12, and
        // 10^15 / 4 is 2.5 × 10^14, all within money although 10^15 is not.
        const char* warning;  // empty: none
    } kCases[] = {
        {"average of money, each row 2,68",
         {{"2.675", "a", 1}, {"2.675", "b", 1}},
         "[AVG(<T.\"VALOR\">, D) #n%2.2n]",
         "2,68",
         ""},
        {"average of money halfway, 10,005",
         {{"10.00", "a", 1}, {"10.01", "b", 1}},
         "[AVG(<T.\"VALOR\">, D) #n%2.2n]",
         "10,01",
         ""},
        {"average rounded to four decimals half away from zero, an empty value left out",
         {{"0.0001", "a", 1}, {"0.0002", "b", 1}, {nullptr, "c", 1}},
         "[AVG(<T.\"VALOR\">, D)]",
         "0,0002",
         ""},
        {"a negative average rounds away from zero too",
         {{"-0.0001", "a", 1}, {"-0.0002", "b", 1}},
         "[AVG(<T.\"VALOR\">, D)]",
         "-0,0002",
         ""},
        {"average of integers stays a number",
         {{"1", "a", 1}, {"1", "b", 2}},
         "[AVG(<T.\"QUANTIDADE\">, D)]",
         "1,5",
         ""},
        {"min and max of money beyond a double's digits",
         {{"100000000000000.03", "a", 1},
          {"100000000000000.02", "b", 1},
          {"100000000000000.04", "c", 1}},
         "[MIN(<T.\"VALOR\">, D) #n%2.2n] [MAX(<T.\"VALOR\">, D) #n%2.2n]",
         "100.000.000.000.000,02 100.000.000.000.000,04",
         ""},
        {"min and max of text",
         {{"1", "feijao", 1}, {"1", "arroz", 1}, {"1", "tomate", 1}},
         "[MIN(<T.\"NOME\">, D)] [MAX(<T.\"NOME\">, D)]",
         "arroz tomate",
         ""},
        {"sum of money up to the last ten-thousandth",
         {{"922337203685477", "a", 1}, {"0.5807", "b", 1}},
         "[SUM(<T.\"VALOR\">, D)]",
         "922337203685477,5807",
         ""},
        {"sum of money past its range",
         {{"922337203685477", "a", 1}, {"0.5808", "b", 1}},
         "[SUM(<T.\"VALOR\">, D)]fim",
         "fim",
         "SUM is out of the money range"},
        {"sum of integers past a double's digits",
         {{"1", "a", kBig}, {"1", "b", 0}},
         "[SUM(<T.\"QUANTIDADE\">, D)]",
         "9007199254740993",
         ""},
        {"sum of money and an integer beyond the range of money",
         {{"0", "a", 1000000000000000}, {"-900000000000000", "b", 0}},
         "[SUM(IIF(<T.\"NOME\"> = 'a', <T.\"QUANTIDADE\">, <T.\"VALOR\">), D)]",
         "100000000000000",
         ""},
        {"text that is no integer",
         {},
         "[StrToInt('1e300')]fim",
         "fim",
         "'1e300' is out of the integer range"},
        {"largest integer as text",
         {},
         "[StrToInt(' 9223372036854775807 ')]",
         "9223372036854775807",
         ""},
        {"lowest integer as text",
         {},
         "[StrToInt('-9223372036854775808')]",
         "-9223372036854775808",
         ""},
        {"one past the largest integer",
         {},
         "[StrToInt('9223372036854775808')]fim",
         "fim",
         "is out of the integer range"},
        {"decimals still truncate", {}, "[StrToInt('12,7')] [StrToInt('-12,7')]", "12 -12", ""},
        {"a double out of the integer range",
         {},
         "[1e300 div 1]fim",
         "fim",
         "is out of the integer range"},
        {"Format %d of such a double",
         {},
         "[Format('%d', [1e19])]fim",
         "fim",
         "is out of the integer range"},
        {"largest integer literal", {}, "[9223372036854775807 div 1]", "9223372036854775807", ""},
        {"eighteen nines", {}, "[999999999999999999]", "999999999999999999", ""},
        {"integer joined with money",
         {},
         "[900000000000000 + StrToCurr('1')]",
         "900000000000001",
         ""},
        {"integer beyond money compared with money",
         {},
         "[1000000000000000 > StrToCurr('5')]",
         "True",
         ""},
        {"money compared with an integer beyond money",
         {},
         "[StrToCurr('922337203685477,5807') < 922337203685478]",
         "True",
         ""},
        {"integer beyond money, result within it",
         {},
         "[1000000000000000 - StrToCurr('100000000000000,5')]",
         "899999999999999,5",
         ""},
        {"integer beyond money times money",
         {},
         "[1000000000000000 * StrToCurr('0,001')]",
         "1000000000000",
         ""},
        {"integer beyond money over money",
         {},
         "[1000000000000000 / StrToCurr('4')]",
         "250000000000000",
         ""},
        {"money to the last ten-thousandth",
         {},
         "[922337203685477 + StrToCurr('0,5807')]",
         "922337203685477,5807",
         ""},
        {"money past its range",
         {},
         "[922337203685477 + StrToCurr('0,5808')]fim",
         "fim",
         "922337203685477 + 0,5808 is out of the money range"},
        {"a product past the range of money",
         {},
         "[StrToCurr('922337203685477') * 10]fim",
         "fim",
         "922337203685477 * 10 is out of the money range"},
        {"the lowest amount negated",
         {},
         "[-(StrToCurr('-922337203685477,5807') - StrToCurr('0,0001'))]fim",
         "fim",
         "-922337203685477,5808 is out of the money range"},
        {"money in div is exact",
         {},
         "[StrToCurr('922337203685477,4999') div 1]",
         "922337203685477",
         ""},
        {"a double past the range of money",
         {},
         "[StrToCurr('1e300')]fim",
         "fim",
         "is out of the money range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        std::string bands = title(memo("M", 0, c.text));
        // With rows, data band D runs over T with no memos of its own, and the memo moves into a
        // summary band, so the aggregates see every row of D.
        if (!c.rows.empty()) {
            r.setDataset("T", sales(c.rows));
            bands =
                "<TfrxMasterData Name=\"D\" Height=\"20\" DataSetName=\"T\"/>"
                "<TfrxReportSummary Name=\"S\" Height=\"20\" Top=\"100\">" +
                memo("M", 0, c.text) + "</TfrxReportSummary>";
        }
        ASSERT_TRUE(r.loadFromText(reportXml(bands)));
        ASSERT_EQ(r.prepare(), 1);
        EXPECT_EQ(r.preparedPages().pageText(0), c.expected);
        // A warning case must raise exactly one warning, and that warning must contain the
        // expected text.
        if (*c.warning) {
            EXPECT_EQ(r.warnings().size(), 1u);
            EXPECT_TRUE(hasWarning(r, c.warning));
        } else {
            // front() runs only when this expectation fails, so a warning is there to read.
            EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
        }
    }
}

// V0 = 0 and each Vi = <V(i-1)> + 1, as report variables; with calls, each adds one inside
// that many calls of IIF.
void chain(rp::Report& r, int count, int calls = 0) {
    // V0 is set even for a count of 0, and a count of 0 or 1 adds nothing more. For example,
    // chain(r, 3, 1) gives V1 = IIF(1 = 1, <V0> + 1, 0) and V2 = IIF(1 = 1, <V1> + 1, 0).
    r.setVariable("V0", "0");
    for (int i = 1; i < count; ++i) {
        std::string expr = "<V" + std::to_string(i - 1) + "> + 1";
        // Each pass wraps the whole expression, so the added one ends up innermost, under calls
        // levels of IIF.
        for (int k = 0; k < calls; ++k) expr = "IIF(1 = 1, " + expr + ", 0)";
        r.setVariable("V" + std::to_string(i), expr);
    }
}

TEST(ExpressionVariables, LongChainsEvaluateAndCyclesAreNamed) {
    // Worked bounds: V1999 reaches down through 2,000 variables, V1999 to V0, and still evaluates,
    // while V2499 goes past the bound of 2000. In the cycle case V0 becomes <W> and W is <V500>,
    // so V500 down to V0 is 501 variables, and W makes 502.
    static const struct {
        const char* what;
        // Variables run from V0 up to one below this number; 0 still sets V0.
        int chain;
        // IIF wrappers per variable: 1000 variables under 30 each pass the 8000-level bound on
        // nested evaluation, while 100 under 30 stay within it.
        int calls;
        std::vector<std::pair<const char*, const char*>> variables;
        const char* text;
        // Worked: with C = 3, B = <C> * <C> is 9 and A = <B> + <B> is 18, since reading B twice is
        // no cycle. IIF(1 = 2, <A>, 7) never evaluates <A>, so A is 7 with no warning.
        const char* expected;
        const char* warning;  // empty: none
    } kCases[] = {
        {"sixteen", 17, 0, {}, "[V16]", "16", ""},
        {"a thousand", 1001, 0, {}, "[V10] [V1000]", "10 1000", ""},
        {"two thousand", 2000, 0, {}, "[V1999]", "1999", ""},
        {"past the bound",
         2500,
         0,
         {},
         "[V2499]fim",
         "fim",
         "not evaluated: variables nested more than 2000 deep"},
        {"itself",
         0,
         0,
         {{"A", "<A> + 1"}},
         "[A]fim",
         "fim",
         "variable A refers to itself: A -> A"},
        {"through others",
         0,
         0,
         {{"A", "<B> + 1"}, {"B", "IIF(1 = 1, <C>, 0)"}, {"C", "'x' + <A>"}},
         "[A]fim",
         "fim",
         "variable A refers to itself: A -> B -> C -> A"},
        {"a cycle further down the chain",
         1001,
         0,
         {{"V0", "<W>"}, {"W", "<V500>"}},
         "[V1000]fim",
         "fim",
         "variable V500 refers to itself: V500 -> V499 -> V498 -> ... -> V1 -> V0 -> W -> V500 "
         "(502 variables)"},
        {"nested calls past the bound of nested evaluations",
         1000,
         30,
         {},
         "[V999]fim",
         "fim",
         "expression nested too deeply: more than 8000 levels"},
        {"nested calls within it", 100, 30, {}, "[V99]", "99", ""},
        {"a branch not taken is no cycle", 0, 0, {{"A", "IIF(1 = 2, <A>, 7)"}}, "[A]", "7", ""},
        {"the same variable twice is no cycle",
         0,
         0,
         {{"A", "<B> + <B>"}, {"B", "<C> * <C>"}, {"C", "3"}},
         "[A]",
         "18",
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        chain(r, c.chain, c.calls);
        // These are set after the chain, so a name here replaces the chain's own, as V0 does in
        // the cycle case.
        for (const auto& [name, expr] : c.variables) r.setVariable(name, expr);
        ASSERT_TRUE(r.loadFromText(reportXml(title(memo("M", 0, c.text)))));
        ASSERT_EQ(r.prepare(), 1);
        EXPECT_EQ(r.preparedPages().pageText(0), c.expected);
        // Warnings are matched as substrings; the failure message shows the first warning, or
        // nothing when there is none.
        if (*c.warning)
            EXPECT_TRUE(hasWarning(r, c.warning)) << (r.warnings().empty() ? "" : r.warnings()[0]);
        else
            EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    }
}

// What an expression sees besides the built-ins: each road answers with its own mark, so that
// a test tells which one a call took.
class MarkingScope : public rp::Scope {
public:
    // Unknown names come here and answer as "name X"; the cases show that Now, Date and Time
    // called with no arguments arrive here too.
    rp::Value name(const std::string& name) override { return rp::Value::text("name " + name); }
    // Fields always throw, so no expression in these tests may read a field.
    rp::Value field(const std::string& ds, const std::string& f) override {
        throw rp::ExpressionError("no field " + ds + "." + f);
    }
    // Unknown functions answer with their name and argument count, for example "call Dobro/2".
    rp::Value call(const std::string& name, const std::vector<rp::Value>& args) override {
        return rp::Value::text("call " + name + "/" + std::to_string(args.size()));
    }
    // Aggregates answer with a fixed mark.
    rp::Value aggregate(const rp::ExprNode&) override { return rp::Value::text("aggregate"); }
};

// The value's type and text, so that an integer 3 and a text '3' differ.
std::string shown(const rp::Value& v) {
    // The type's enum number comes before the text, so Value::integer(3) shows differently from
    // Value::text("3").
    return std::to_string(static_cast<int>(v.type())) + ":" + v.toString();
}

std::string evaluated(const std::string& text) {
    MarkingScope scope;
    try {
        // Parses, then evaluates against MarkingScope. An ExpressionError thrown in the try comes
        // back as "error: " followed by its message, so failures also compare as text.
        return shown(rp::evaluate(*rp::parseExpression(text), scope));
    } catch (const rp::ExpressionError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(ExpressionBuiltins, EveryBuiltInAnswersUnderAnyLetterCase) {
    // Each built-in as templates write it and in another letter case, with its expected value;
    // a name that is not built in goes to the Scope.
    static const struct {
        // The spelling that templates use.
        const char* text;
        // The same call in another letter case, which must give the same value.
        const char* otherCase;
        rp::Value expected;
    } kCases[] = {
        {"IIF(1 < 2, 'a', 'b')", "iif(1 > 2, 'b', 'a')", rp::Value::text("a")},
        {"IIF(True, 7, 1 div 0)", "Iif(False, 1 div 0, 7)", rp::Value::integer(7)},
        {"FormatFloat('#,##0.00', 1234.5)", "formatfloat('#,##0.00', 1234.5)",
         rp::Value::text("1.234,50")},
        {"FormatDateTime('dd/mm/yyyy', 36526)", "FORMATDATETIME('dd/mm/yyyy', 36526)",
         rp::Value::text("01/01/2000")},
        {"Format('%5d|', 42)", "format('%5d|', 42)", rp::Value::text("   42|")},
        {"Copy('abcdef', 2, 3)", "copy('abcdef', 2, 3)", rp::Value::text("bcd")},
        {"Copy('abcdef', 4)", "COPY('abcdef', 4)", rp::Value::text("def")},
        {"Copy('abc', 0, 2)", "cOpY('abc', 9, 2)", rp::Value::text("")},
        {"Trim('  a b  ')", "trim('  a b  ')", rp::Value::text("a b")},
        {"TrimLeft('  a  ')", "trimleft('  a  ')", rp::Value::text("a  ")},
        {"TrimRight('  a  ')", "TRIMRIGHT('  a  ')", rp::Value::text("  a")},
        {"UpperCase('ação')", "uppercase('ação')", rp::Value::text("AçãO")},
        {"AnsiUpperCase('ação')", "ansiuppercase('ação')", rp::Value::text("AÇÃO")},
        {"LowerCase('AÇÃO')", "lowercase('AÇÃO')", rp::Value::text("ação")},
        {"AnsiLowerCase('AÇÃO')", "ANSILOWERCASE('AÇÃO')", rp::Value::text("ação")},
        {"Length('ação')", "length('ação')", rp::Value::integer(4)},
        {"Pos('c', 'abcabc')", "POS('c', 'abcabc')", rp::Value::integer(3)},
        {"IntToStr(2.6)", "inttostr(2.6)", rp::Value::text("3")},
        {"FloatToStr(2.5)", "floattostr(2.5)", rp::Value::text("2,5")},
        {"CurrToStr(StrToCurr('1,2345'))", "currtostr(strtocurr('1,2345'))",
         rp::Value::text("1,2345")},
        {"StrToInt(' 12 ')", "strtoint(' 12 ')", rp::Value::integer(12)},
        {"StrToFloat('1,5')", "STRTOFLOAT('1,5')", rp::Value::number(1.5)},
        {"StrToCurr('0,1')", "strtocurr('0,1')",
         rp::Value::money(*platform::Currency::parse("0.1"))},
        {"DateToStr(36526.5)", "datetostr(36526.5)", rp::Value::text("01/01/2000")},
        {"TimeToStr(36526.5)", "timetostr(36526.5)", rp::Value::text("12:00:00")},
        {"DateTimeToStr(36526.5)", "datetimetostr(36526.5)",
         rp::Value::text("01/01/2000 12:00:00")},
        {"Round(2.5)", "round(2.5)", rp::Value::integer(2)},  // to the even neighbour
        {"Round(3.5)", "ROUND(3.5)", rp::Value::integer(4)},
        {"Trunc(-2.7)", "TRUNC(-2.7)", rp::Value::integer(-2)},
        {"Int(-2.7)", "int(-2.7)", rp::Value::number(-2)},
        {"Frac(2.75)", "frac(2.75)", rp::Value::number(0.75)},
        {"Abs(-3)", "abs(-3)", rp::Value::integer(3)},
        {"Abs(StrToCurr('-1,5'))", "abs(strtocurr('-1,5'))",
         rp::Value::money(*platform::Currency::parse("1.5"))},
        {"Abs(-2.5)", "ABS(-2.5)", rp::Value::number(2.5)},
        {"Chr(65)", "chr(65)", rp::Value::text("A")},
        {"Now()", "Now()", rp::Value::text("name Now")},
        {"Date()", "Date()", rp::Value::text("name Date")},
        {"Time()", "Time()", rp::Value::text("name Time")},
        {"Dobro(1, 2)", "Dobro(1, 2)", rp::Value::text("call Dobro/2")},
    };
    // IIF(True, 7, 1 div 0) gives 7 because the branch not taken is never evaluated. Copy from 0
    // or from past the end gives empty text. Length counts 'ação' as 4 characters. UpperCase
    // leaves ç and ã alone while AnsiUpperCase raises them. IntToStr(2.6) rounds to 3, while
    // Round(2.5) goes to the even 2.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(evaluated(c.text), shown(c.expected));
        EXPECT_EQ(evaluated(c.otherCase), shown(c.expected));
    }
}

TEST(ExpressionBuiltins, BadCallsAreRefusedWithTheirOwnMessage) {
    // Messages repeat the function name as written, lower-case iif and copy included, and
    // StrToCurr refuses an empty text rather than reading it as zero.
    static const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"IIF(True, 1)", "wrong number of arguments for IIF"},
        {"iif(True, 1, 2, 3)", "wrong number of arguments for iif"},
        // IIF counts before it evaluates; the others evaluate their arguments first.
        {"IIF(1 div 0, 1)", "wrong number of arguments for IIF"},
        {"Copy(1 div 0)", "division by zero"},
        {"Copy('a')", "wrong number of arguments for Copy"},
        {"copy('a', 1, 1, 1)", "wrong number of arguments for copy"},
        {"FormatFloat('0')", "wrong number of arguments for FormatFloat"},
        {"Trim()", "wrong number of arguments for Trim"},
        {"Now(1)", "wrong number of arguments for Now"},
        {"StrToInt('1x')", "'1x' is not a valid number"},
        {"StrToCurr('')", "'' is not a valid number"},
        {"Round(1e19)", "number out of range"},
        {"Trunc(-1e19)", "number out of range"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // Each error must match exactly after the "error: " prefix that evaluated adds.
        EXPECT_EQ(evaluated(c.text), std::string("error: ") + c.error);
    }
}

TEST(ExpressionBuiltins, MasksDatePatternsAndDirectivesFormatPartByPart) {
    // 01/01/2000 (a Saturday) at 13:05:07.
    const std::string when = "(36526 + (13 * 3600 + 5 * 60 + 7) / 86400)";
    // Not static, since the rows are built from when, a local.
    const struct {
        std::string text;
        const char* expected;
    } kCases[] = {
        {"FormatFloat('0.00;(0.00);zero', -1.5)", "(1,50)"},
        {"FormatFloat('0.00;(0.00);zero', 0)", "zero"},
        {"FormatFloat('0.00;(0.00);zero', 1.5)", "1,50"},
        {"FormatFloat('0;', -2)", "-2"},
        {"FormatFloat('#,##0', 1234567)", "1.234.567"},
        {"FormatFloat('\"R$ \"0.00'' ;''', 2)", "R$ 2,00 ;"},
        {"FormatFloat('abc', 5)", "abc"},
        {"FormatFloat('000', 7)", "007"},
        {"FormatFloat('0.##', 1.5)", "1,5"},
        {"FormatFloat('.00', 0.5)", ",50"},
        {"FormatDateTime('d/m/yy', " + when + ")", "1/1/00"},
        {"FormatDateTime('ddd dddd', " + when + ")", "sáb sábado"},
        {"FormatDateTime('mmm mmmm yyyy-mm', " + when + ")", "jan janeiro 2000-01"},
        {"FormatDateTime('hh:mm h:m:s hh mm', " + when + ")", "13:05 13:5:7 13 05"},
        {"FormatDateTime('hh \"h\" nn am/pm', " + when + ")", "13 h 05 PM"},
        {"FormatDateTime('z zzz', " + when + ")", "0 000"},
        {"FormatDateTime('c', " + when + ")", "01/01/2000 13:05:07"},
        {"FormatDateTime('yyyy ''open', " + when + ")", "2000 open"},
        {"Format('%-5d|', 42)", "42   |"},
        {"Format('%.4d', -7)", "-0007"},
        {"Format('%10.2n', 1234.567)", "  1.234,57"},
        {"Format('%m', -5)", "-R$ 5,00"},
        {"Format('%.1f', -0.04)", "0,0"},
        {"Format('%;2f', 1.5)", "1;50"},
        {"Format('%e', 1234.5)", "1,234500000000000E+03"},
        {"Format('%.2e', 1234.5)", "1,23E+03"},
        {"Format('%x', 255)", "FF"},
        {"Format('%.3s', 'abcdef')", "abc"},
        {"Format('%g', 2.5)", "2,5"},
        {"Format('a%sb', 'X')", "aXb"},
        {"Format('no directive', 1)", "no directive"},
        {"Format('%5', 1)", "%5"},
    };
    // '0.00;(0.00);zero' picks a section by sign and for zero. '0;' has an empty negative section,
    // so -2 prints with a minus. 'abc' has no digit placeholders and prints as it is.
    // Format('%.1f', -0.04) rounds to 0,0 with no sign. '%5' lacks a type and prints unchanged.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        // Every result must be text, checked through shown, so both type and text count.
        EXPECT_EQ(evaluated(c.text), shown(rp::Value::text(c.expected)));
    }
}

}  // namespace

// The tests run through the shared GUI test runner.
int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
