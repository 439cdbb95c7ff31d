/*
 * Drives the report engine end to end. Each test builds a template as XML text from small helpers
 * and loads it into an rp::Report that has a five-row dataset and a fixed clock. It then prepares
 * the report and checks the prepared page text, draw items, rendered pixels, warnings and errors.
 * Calls always go in the order load, prepare, then read pages, render or print, and datasets,
 * variables, script declarations and the user-function handler are set before loading. Later tests
 * check the bounds that refuse a template or stop a run with a named error, and the formatting
 * functions are checked on their own at the end.
 */
#include "platform/dataset/Dataset.h"
#include "platform/report/Format.h"
#include "platform/report/Report.h"
#include "platform/text/Text.h"
#include "tests/platform/report/TemplateXml.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ds = platform::dataset;
namespace rp = platform::report;

namespace {

using testsupport::escapeXml;

// A one-page template whose bands are given as XML.
std::string reportXml(const std::string& bands, const std::string& page =
                                                    "PaperWidth=\"80\" PaperHeight=\"297\" "
                                                    "LeftMargin=\"0\" RightMargin=\"0\" "
                                                    "TopMargin=\"0\" BottomMargin=\"0\"") {
    // The bands go verbatim inside the single page element. The default page attributes give an 80
    // by 297 page with zero margins, so objects start at the page origin. Passing page replaces
    // all of these, so any margin it omits is left to the engine.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"6.9\">"
           "<TfrxReportPage Name=\"Page1\" " +
           page + ">" + bands + "</TfrxReportPage></TfrxReport>";
}

std::string memo(const std::string& name, double top, const std::string& text,
                 const std::string& extra = "") {
    // Every memo is 900 wide and 18 high at Left 0. The text is XML-escaped so quotes and angle
    // brackets in expressions survive as attribute text, while extra is inserted raw as further
    // attributes. std::to_string writes top with six decimals, so 0 becomes "0.000000".
    return "<TfrxMemoView Name=\"" + name + "\" Left=\"0\" Top=\"" + std::to_string(top) +
           "\" Width=\"900\" Height=\"18\" " + extra + " Text=\"" + escapeXml(text) + "\"/>";
}

// The five rows have IDGRUPO 1, 1, 2, 2, 3 in that order, so rows of one group are adjacent, as
// the group header test needs. AGUA has quantity 0, which the filters use to drop a row. The
// quantities sum to 7.75.
std::shared_ptr<ds::Dataset> itens() {
    auto t = std::make_shared<ds::Dataset>();
    t->fieldDefs().add("IDPRODUTO", ds::FieldType::Integer);
    t->fieldDefs().add("DESCRICAO", ds::FieldType::Text, 250);
    t->fieldDefs().add("QUANTIDADE", ds::FieldType::Currency);
    t->fieldDefs().add("IDGRUPO", ds::FieldType::Integer);
    t->createDataset();
    // The parsed optional is dereferenced without a check, so only strings that parse may be
    // passed here.
    auto money = [](const char* s) { return *platform::Currency::parse(s); };
    t->appendRecord({1, "X-BURGER", money("2"), 1});
    t->appendRecord({2, "FRITAS", money("1.5"), 1});
    t->appendRecord({3, "CERVEJA", money("3"), 2});
    t->appendRecord({4, "AGUA", money("0"), 2});
    t->appendRecord({5, "SUCO", money("1.25"), 3});
    return t;
}

// Each test gets a fresh report with a fixed clock and the ITENS dataset. Tests that call run more
// than once reuse the same report, so variables, declarations and the handler set earlier still
// apply to later templates.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed moment makes Now, Date and Time print the same text on every run, as the
        // expected strings of the expression cases require.
        report.setNow(platform::encodeDate(2024, 3, 5) + platform::encodeTime(14, 7, 9));
        report.setDataset("ITENS", itens());
    }
    // Text of the first page after loading and preparing.
    std::string run(const std::string& xml) {
        // A failed load or a prepare that returns no page only marks the test as failed. Page 0 is
        // still read and compared, so one bad case does not stop the others.
        EXPECT_TRUE(report.loadFromText(xml));
        EXPECT_GE(report.prepare(), 1);
        return report.preparedPages().pageText(0);
    }
    rp::Report report;
};

TEST_F(EngineTest, ExpressionsFunctionsAndFormats) {
    // GRUPO is declared Integer but given the text "2". The case "[<GRUPO> + 1]" expects 3, not a
    // joined string, so arithmetic follows the declared type.
    report.script().addVariable("GRUPO", "Integer", rp::Value::text("2"));
    report.script().addVariable("OBSERVACAO", "String", rp::Value::text("sem cebola"));
    report.script().addVariable("VALOR", "Currency", rp::Value::number(3.14159));
    // REPVAR holds an expression rather than a value: "[<REPVAR>]" prints "abcd", the result of
    // evaluating 'abc' + 'd'.
    report.setVariable("REPVAR", "'abc' + 'd'");
    report.script().declareFunction("function SONUMEROS(s: String) : String", "ZELKMOOR");
    // The expected output uses a comma as the decimal mark and a dot for thousands, e.g. 10 / 4
    // prints "2,5". Operator precedence shows in "(1 + 2) * 3 - 10 div 3": 9 minus the integer
    // quotient 3 gives 6. Expressions that fail to parse, name an unknown function or divide by
    // zero print nothing in their place, and the surrounding text still prints.
    static const struct {
        const char* text;
        const char* expected;
    } kCases[] = {
        {"[1 + 2 * 3]", "7"},
        {"[(1 + 2) * 3 - 10 div 3]", "6"},
        {"[10 / 4]", "2,5"},
        {"['a' + 'b' + 'it''s']", "abit's"},
        {"[<GRUPO> + 1]", "3"},
        {"[GRUPO * 2]", "4"},
        {"Obs: [OBSERVACAO]!", "Obs: sem cebola!"},
        {"[IIF(<GRUPO> > 1, 'grande', 'pequeno')]", "grande"},
        {"[IIF(<GRUPO> = 1 or <GRUPO> = 3, 'sim', 'nao')]", "nao"},
        {"[not (1 = 2) and ('a' <> 'b')]", "True"},
        {"[FormatFloat('#,##0.00', 1234.5)]", "1.234,50"},
        {"[FormatFloat('0.###', 2)]", "2"},
        {"[FormatFloat('0.###', 1.25)]", "1,25"},
        {"[FormatFloat('000', 7)]", "007"},
        {"[FormatDateTime('dd/mm/yyyy hh:nn', Now)]", "05/03/2024 14:07"},
        {"[Date]", "05/03/2024"},
        {"[Time]", "14:07:09"},
        {"[Copy('abcdef', 2, 3)]", "bcd"},
        {"[Copy('ação', 2, 2)]", "çã"},
        {"[Trim('  x  ')]", "x"},
        {"[UpperCase('abc')]", "ABC"},
        {"[IntToStr(42) + '!']", "42!"},
        {"[FloatToStr(2.5)]", "2,5"},
        {"[<VALOR> #n%2,2f]", "3,14"},
        {"[1234567.891 #n%2.2n]", "1.234.567,89"},
        {"[<REPVAR>]", "abcd"},
        {"[SONUMEROS('a1b2')]x", "x"},  // declared without a body: empty value
        {"Pag. [Page#] de [TotalPages#]", "Pag. 1 de 1"},
        {"[<ITENS.\"DESCRICAO\">] [ITENS.\"QUANTIDADE\"]", "X-BURGER 2"},
        {"[FUNCAOQUENAOEXISTE(1)]ok", "ok"},
        {"[1 +]ok", "ok"},
        {"[1/0]ok", "ok"},
        {"no brackets [ here", "no brackets [ here"},
    };
    // Each case loads a new template into the same report, and c.text is streamed so a failure
    // names the case.
    for (const auto& c : kCases) {
        EXPECT_EQ(run(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
                                memo("M", 0, c.text) + "</TfrxReportTitle>")),
                  c.expected)
            << c.text;
    }
}

TEST_F(EngineTest, UserFunctionBodiesArePluggable) {
    // Declared here without a second argument, so the body comes only from setFunctionBody.
    report.script().declareFunction("function SONUMEROS(s: String) : String");
    // The body is registered under a lowercase name and the template calls SoNumeros, so the name
    // lookup ignores case. The lambda keeps only ASCII digits, so '12.345-6' becomes 123456.
    report.script().setFunctionBody("sonumeros", [](const std::vector<rp::Value>& a) {
        std::string d;
        for (char c : a.at(0).toString())
            if (c >= '0' && c <= '9') d += c;
        return rp::Value::text(d);
    });
    EXPECT_EQ(run(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
                            memo("M", 0, "[SoNumeros('12.345-6')]") + "</TfrxReportTitle>")),
              "123456");
    // Clearing the script drops both the declaration and its body. The call then prints nothing
    // before "x", and a warning is recorded.
    report.script().clear();
    EXPECT_EQ(run(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
                            memo("M", 0, "[SONUMEROS('1')]x") + "</TfrxReportTitle>")),
              "x");
    EXPECT_FALSE(report.warnings().empty());  // unknown after the script was cleared
}

// The report's user-function event answers declared functions wherever the template calls
// them: memo text, report variables, band filters, barcodes and picture links; script
// variables reach every one of those places too.
TEST_F(EngineTest, UserFunctionEventAnswersEveryExpression) {
    // The temporary directory holds an 8 by 8 red PNG whose path LOGO returns, so the picture view
    // loads an image from a link computed by a function.
    testsupport::TempDir tmp;
    QImage logo(8, 8, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QString::fromStdString(tmp.file("logo.png"))));
    std::vector<std::string> calls;
    // The handler records every name it is given. DOBRO doubles its first argument as an integer,
    // LOGO returns the PNG path, and any other name gets nullopt, which prints as empty.
    report.setUserFunctionHandler(
        [&](const std::string& name, const std::vector<rp::Value>& a) -> std::optional<rp::Value> {
            calls.push_back(name);
            if (platform::text::equalsIgnoreCase(name, "DOBRO"))
                return rp::Value::integer(2 * a.at(0).toInt());
            if (platform::text::equalsIgnoreCase(name, "LOGO"))
                return rp::Value::text(tmp.file("logo.png"));
            return std::nullopt;  // declared, but not answered: empty
        });
    report.script().declareFunction("function DOBRO(i: Integer) : Integer", "ZELKMOOR");
    report.script().declareFunction("function LOGO : String", "ZELKMOOR");
    // NADA is declared but not answered by the handler, so "n[NADA]!" prints "n!".
    report.script().declareFunction("function NADA : String", "ZELKMOOR");
    report.script().addVariable("LIMITE", "Integer", rp::Value::integer(4));
    // The report variable V is DOBRO(5), so it prints 10, and the memo reads "a42 v10 n! 8", where
    // 8 is LIMITE 4 doubled. The barcode encodes DOBRO(6), which is "12". The filter
    // DOBRO(IDPRODUTO) > 4 keeps products 3 to 5 (6, 8, 10) and drops 1 and 2 (2, 4). Numeric
    // character references encode the angle brackets and quotes inside the Filter attribute.
    const std::string xml =
        "<?xml version=\"1.0\"?><TfrxReport><Variables><item Name=\"V\" Value=\"DOBRO(5)\"/>"
        "</Variables><TfrxReportPage Name=\"P\" PaperWidth=\"80\" LeftMargin=\"0\" "
        "RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\">"
        "<TfrxReportTitle Name=\"T\" Height=\"80\" Top=\"0\">" +
        memo("M1", 0, "a[DOBRO(21)] v[V] n[NADA]! [Dobro(<LIMITE>)]") +
        "<TfrxBarCodeView Name=\"B\" Left=\"0\" Top=\"20\" Width=\"200\" Height=\"30\" "
        "BarType=\"bcCode128\" Expression=\"DOBRO(6)\"/>"
        "<TfrxPictureView Name=\"L\" Left=\"0\" Top=\"52\" Width=\"20\" Height=\"20\" "
        "FileLink=\"[LOGO]\"/></TfrxReportTitle>"
        "<TfrxMasterData Name=\"D\" Height=\"18\" Top=\"100\" DataSetName=\"ITENS\" "
        "Filter=\"DOBRO(&#60;ITENS.&#34;IDPRODUTO&#34;&#62;) &#62; &#60;LIMITE&#62;\">" +
        memo("M2", 0, "[ITENS.\"DESCRICAO\"]") + "</TfrxMasterData></TfrxReportPage></TfrxReport>";
    ASSERT_TRUE(report.loadFromText(xml));
    // The page count is not checked here. The run must end without errors, and the page text
    // proves the content.
    report.prepare();
    EXPECT_TRUE(report.errors().empty());
    const std::string text = report.preparedPages().pageText(0);
    for (const char* want : {"a42 v10 n! 8", "CERVEJA", "AGUA", "SUCO"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    for (const char* unwanted : {"X-BURGER", "FRITAS"})
        EXPECT_EQ(text.find(unwanted), std::string::npos) << unwanted << " in\n" << text;
    // Each flag holds the state of the last item of its kind. The barcode counts only if it has
    // positive bar units and the single text line "12".
    bool picture = false, barcode = false;
    for (const rp::DrawItem& it : report.preparedPages().pages[0].items) {
        if (it.kind == rp::DrawItem::Kind::Picture) picture = !it.image.isNull();
        if (it.kind == rp::DrawItem::Kind::Barcode)
            barcode = it.barUnits > 0 && it.lines == std::vector<QString>{"12"};
    }
    EXPECT_TRUE(picture) << "the picture link came from the function";
    EXPECT_TRUE(barcode) << "the barcode's data came from the function";
    // The template writes Dobro(<LIMITE>), and the handler must receive "Dobro" with that casing,
    // not a normalised name.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Dobro"), calls.end())
        << "the handler gets the name as the template wrote it";

    // The event belongs to the report: clearing the report or its script keeps it, and a
    // function that is no longer declared is not handed to it.
    calls.clear();
    // After the script is cleared only DOBRO is declared again. "[DOBRO(4)]/[LOGO]" prints "8/",
    // and calls holds only DOBRO, so the handler outlives the clear and an undeclared LOGO never
    // reaches it.
    report.script().clear();
    report.script().declareFunction("function DOBRO(i: Integer) : Integer");
    EXPECT_EQ(run(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
                            memo("M", 0, "[DOBRO(4)]/[LOGO]") + "</TfrxReportTitle>")),
              "8/");
    EXPECT_EQ(calls, std::vector<std::string>{"DOBRO"});
}

TEST_F(EngineTest, FailingUserFunctionsSpoilTheirExpressionOrStopTheRun) {
    report.script().declareFunction("function ARGS(i: Integer) : Integer");
    report.script().declareFunction("function BANCO : Currency");
    // ARGS called with no arguments throws ExpressionError, and BANCO always throws a
    // std::runtime_error. Every other call returns 1, so ARGS(1) prints "1".
    report.setUserFunctionHandler(
        [](const std::string& name, const std::vector<rp::Value>& a) -> std::optional<rp::Value> {
            if (platform::text::equalsIgnoreCase(name, "ARGS") && a.empty())
                throw rp::ExpressionError("ARGS needs 1 argument(s)");
            if (platform::text::equalsIgnoreCase(name, "BANCO"))
                throw std::runtime_error("connection lost");
            return rp::Value::integer(1);
        });
    // A wrong call spoils its own expression: the rest prints and a warning says why.
    EXPECT_EQ(run(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
                            memo("M", 0, "x[ARGS()]y[ARGS(1)]") + "</TfrxReportTitle>")),
              "xy1");
    // The ExpressionError blanks only the ARGS() expression: "x[ARGS()]y[ARGS(1)]" prints "xy1"
    // with a warning and no error.
    EXPECT_TRUE(report.errors().empty());
    EXPECT_FALSE(report.warnings().empty());
    // A function that failed leaves no value to print: the run stops and printing refuses.
    ASSERT_TRUE(
        report.loadFromText(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
                                      memo("M", 0, "juros [BANCO]") + "</TfrxReportTitle>")));
    // A std::runtime_error from BANCO ends the run instead. The last error names the function and
    // carries the exception's message.
    report.prepare();
    ASSERT_FALSE(report.errors().empty());
    EXPECT_NE(report.errors().back().find("BANCO failed: connection lost"), std::string::npos)
        << report.errors().back();
    EXPECT_THROW(report.exportPdf("/nonexistent/x.pdf"), rp::ReportError);
}

TEST_F(EngineTest, ValuesWithWindowsLineBreaksPrintOneLinePerLine) {
    // CRLF, a lone CR and a lone LF each end exactly one line. The four words come out as four
    // lines, with no empty line for the CRLF pair.
    report.script().addVariable("VAR_TEXTO", "String", rp::Value::text("UM\r\nDOIS\rTRES\nQUATRO"));
    EXPECT_EQ(
        run(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\" Stretched=\"True\">" +
                      memo("M", 0, "[VAR_TEXTO]", "StretchMode=\"smActualHeight\"") +
                      "</TfrxReportTitle>")),
        "UM\nDOIS\nTRES\nQUATRO");
}

// A filter of QUANTIDADE > 0 drops AGUA. Line# numbers the printed rows 1 to 4 across all groups.
// A SUM without a band name in the group footer totals one group: 2 + 1.5 = 3,5, then 3, then
// 1.25. The footer's COUNT(MasterData1) gives 4, and the summary's SUM over MasterData1 gives
// 7,75. The header prints once before the first group, and the footer once after the last.
TEST_F(EngineTest, BandsFilterGroupsAndAggregates) {
    // Bands are written out of order on purpose: the layout follows their Top.
    const std::string xml = reportXml(
        "<TfrxReportSummary Name=\"S\" Height=\"20\" Top=\"400\">" +
        memo("S1", 0, "Total geral [SUM(<ITENS.\"QUANTIDADE\">, MasterData1)]") +
        "</TfrxReportSummary>"
        "<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\">" +
        memo("T1", 0, "Titulo") +
        "</TfrxReportTitle>"
        "<TfrxHeader Name=\"H\" Height=\"20\" Top=\"40\">" +
        memo("H1", 0, "Cabecalho") +
        "</TfrxHeader>"
        "<TfrxGroupHeader Name=\"GH\" Height=\"20\" Top=\"80\" "
        "Condition=\"ITENS.&#34;IDGRUPO&#34;\">" +
        memo("G1", 0, "Grupo [ITENS.\"IDGRUPO\"]") +
        "</TfrxGroupHeader>"
        "<TfrxMasterData Name=\"MasterData1\" Height=\"20\" Top=\"120\" DataSetName=\"ITENS\" "
        "Filter=\"&#60;ITENS.&#34;QUANTIDADE&#34;&#62; &#62; 0\">" +
        memo("D1", 0, "[Line#]. [ITENS.\"DESCRICAO\"]") +
        "</TfrxMasterData>"
        "<TfrxGroupFooter Name=\"GF\" Height=\"20\" Top=\"160\">" +
        memo("F1", 0, "Soma [SUM(<ITENS.\"QUANTIDADE\">)] em [COUNT(MasterData1)]") +
        "</TfrxGroupFooter>"
        "<TfrxFooter Name=\"F\" Height=\"20\" Top=\"200\">" +
        memo("F2", 0, "Itens [COUNT(MasterData1)]") + "</TfrxFooter>");
    EXPECT_EQ(run(xml),
              "Titulo\nCabecalho\nGrupo 1\n1. X-BURGER\n2. FRITAS\nSoma 3,5 em 2\n"
              "Grupo 2\n3. CERVEJA\nSoma 3 em 1\nGrupo 3\n4. SUCO\nSoma 1,25 em 1\n"
              "Itens 4\nTotal geral 7,75");
}

// A RowCount with no dataset repeats the band three times with Line# 1 to 3. The band naming a
// dataset that is not registered prints nothing, yet the load succeeds and a page is still
// produced.
TEST_F(EngineTest, RowCountWithoutDatasetAndMissingDataset) {
    const std::string xml = reportXml(
        "<TfrxMasterData Name=\"M\" Height=\"20\" Top=\"10\" RowCount=\"3\">" +
        memo("A", 0, "linha [Line#]") +
        "</TfrxMasterData>"
        "<TfrxMasterData Name=\"M2\" Height=\"20\" Top=\"50\" DataSetName=\"NAOEXISTE\">" +
        memo("B", 0, "nunca") + "</TfrxMasterData>");
    EXPECT_EQ(run(xml), "linha 1\nlinha 2\nlinha 3");
}

TEST_F(EngineTest, PagesBreakWithHeadersFootersAndTotalPages) {
    const std::string bands =
        "<TfrxPageHeader Name=\"PH\" Height=\"20\" Top=\"0\">" + memo("P", 0, "Cabeca") +
        "</TfrxPageHeader>"
        "<TfrxMasterData Name=\"M\" Height=\"40\" Top=\"40\" RowCount=\"10\">" +
        memo("A", 0, "linha [Line#]") +
        "</TfrxMasterData>"
        "<TfrxPageFooter Name=\"PF\" Height=\"20\" Top=\"200\">" +
        memo("F", 0, "Pagina [Page#] de [TotalPages#]") + "</TfrxPageFooter>";
    // 50 mm pages: 189 px, room for 3 rows of 40 px between header and footer.
    ASSERT_TRUE(report.loadFromText(reportXml(bands,
                                              "PaperWidth=\"80\" PaperHeight=\"50\" "
                                              "LeftMargin=\"0\" RightMargin=\"0\" "
                                              "TopMargin=\"0\" BottomMargin=\"0\"")));
    // Ten rows at three per page need 4 pages. The first footer already reads "de 4", so
    // TotalPages# resolves to the final count even on pages laid out before the last one.
    ASSERT_EQ(report.prepare(), 4);
    EXPECT_EQ(report.preparedPages().pageText(0),
              "Cabeca\nlinha 1\nlinha 2\nlinha 3\nPagina 1 de 4");
    // The last page holds only row 10 between the repeated header and footer.
    EXPECT_EQ(report.preparedPages().pageText(3), "Cabeca\nlinha 10\nPagina 4 de 4");
    // A fixed page keeps its paper height of 50 whatever it holds.
    EXPECT_DOUBLE_EQ(report.preparedPages().pageSizeMm(0).height(), 50);

    // The same on a roll: one page as long as its content.
    ASSERT_TRUE(report.loadFromText(reportXml(bands,
                                              "PaperWidth=\"80\" PaperHeight=\"50\" "
                                              "TopMargin=\"0\" BottomMargin=\"5\" "
                                              "EndlessHeight=\"True\"")));
    // With EndlessHeight the same bands fit on one page that grows with its content.
    ASSERT_EQ(report.prepare(), 1);
    const double rollMm = report.preparedPages().pageSizeMm(0).height();
    // Header 20, ten rows of 40 and footer 20 make 440 px, converted to mm with kPixelsPerMm, plus
    // the 5 mm bottom margin. The top margin is 0, and the PaperHeight of 50 does not enter the
    // result.
    EXPECT_NEAR(rollMm, (20 + 10 * 40 + 20) / rp::kPixelsPerMm + 5, 0.01);
}

// Height "20,5" checks that a comma decimal mark is read. The filter keeps only IDPRODUTO 1, whose
// quantity 2 passes the %2.2f display format as "2,00" at the end of the page text.
TEST_F(EngineTest, PropertiesDefaultsOlderMemoTextAndDisplayFormat) {
    // "," decimal marks, the older Memo.Text property, a numeric display format, word wrap and
    // a stretching memo that pushes the object below it down.
    const std::string xml = reportXml(
        "<TfrxMasterData Name=\"M\" Height=\"20,5\" Top=\"10\" DataSetName=\"ITENS\" "
        "Stretched=\"True\" Filter=\"&#60;ITENS.&#34;IDPRODUTO&#34;&#62; = 1\">"
        "<TfrxMemoView Name=\"A\" Left=\"0\" Top=\"0\" Width=\"60\" Height=\"18\" "
        "StretchMode=\"smActualHeight\" Memo.Text=\"um dois tres quatro cinco seis\"/>"
        "<TfrxMemoView Name=\"B\" Left=\"0\" Top=\"18\" Width=\"300\" Height=\"18\" "
        "DisplayFormat.Kind=\"fkNumeric\" DisplayFormat.FormatStr=\"%2.2f\" "
        "Text=\"[ITENS.&#34;QUANTIDADE&#34;]\"/>"
        "</TfrxMasterData>");
    const std::string text = run(xml);
    EXPECT_EQ(text.substr(text.size() - 4), "2,00");
    const auto& items = report.preparedPages().pages.at(0).items;
    // Exactly two draw items, one for each memo, so the band itself adds none.
    ASSERT_EQ(items.size(), 2u);
    // Memo A is 60 wide, so its six words wrap into more than two lines. Stretching then grows A
    // and moves B down, so B's top is no more than 0.5 above A's bottom.
    EXPECT_GT(items[0].lines.size(), 2u);                          // wrapped
    EXPECT_GE(items[1].rect.top(), items[0].rect.bottom() - 0.5);  // pushed below
}

TEST_F(EngineTest, MalformedTemplatesNeverCrash) {
    std::string deep;
    // 5,000 nested start tags that are never closed test a deep, unterminated tree.
    for (int i = 0; i < 5000; ++i) deep += "<TfrxMasterData Name=\"x\">";
    // The loads flag is the expected result of loadFromText. Empty input, non-XML bytes and a
    // document without the report root are refused, while the truncated, oversized and nonsense
    // templates load whatever can be read.
    static const struct {
        const char* what;
        std::string xml;
        bool loads;
    } kCases[] = {
        {"empty", "", false},
        {"not xml", "\x01\x02garbage\xff\xfe", false},
        {"not a report", "<html><body/></html>", false},
        {"truncated", reportXml(memo("M", 0, "x")).substr(0, 90), true},
        {"deep nesting", "<TfrxReport><TfrxReportPage>" + deep, true},
        {"bad numbers and sets",
         reportXml(
             "<TfrxReportTitle Name=\"T\" Height=\"abc\" Top=\"-1e308\">"
             "<TfrxMemoView Name=\"M\" Left=\"nan\" Top=\"inf\" Width=\"-5\" Height=\"1e300\" "
             "Font.Height=\"999999\" Frame.Typ=\"[ftNothing]\" Font.Style=\"[fsBold,,]\" "
             "Text=\"x\"/></TfrxReportTitle>",
             "PaperWidth=\"-80\" PaperHeight=\"0\" LeftMargin=\"1e9\""),
         true},
        {"huge row count of empty bands",
         reportXml("<TfrxMasterData Name=\"M\" Height=\"0\" Top=\"1\" RowCount=\"999999999\">" +
                   memo("A", 0, "[Line#]") + "</TfrxMasterData>"),
         true},
        {"band taller than the page",
         reportXml("<TfrxMasterData Name=\"M\" Height=\"5000\" Top=\"1\" RowCount=\"3\">" +
                       memo("A", 0, "x") + "</TfrxMasterData>",
                   "PaperWidth=\"80\" PaperHeight=\"50\""),
         true},
        {"unknown objects and bands",
         reportXml("<TfrxChild Name=\"C\" Height=\"20\"/><TfrxReportTitle Name=\"T\" Height=\"20\">"
                   "<TfrxBarCodeView Name=\"B\"/><TfrxRichView Name=\"R\"/>" +
                   memo("M", 0, "ainda imprime") + "</TfrxReportTitle>"),
         true},
        {"broken expressions",
         reportXml("<TfrxMasterData Name=\"M\" Height=\"20\" Top=\"1\" DataSetName=\"ITENS\" "
                   "Filter=\"((((\" RowCount=\"0\">" +
                   memo("A", 0,
                        "[IIF(1)] [Copy('a', -5, 99999999999)] [<> ] [" + std::string(300, '(') +
                            "] [SUM()] [<ITENS.\"NADA\">]") +
                   "</TfrxMasterData>"),
         true},
        {"endless roll that never ends",
         reportXml("<TfrxMasterData Name=\"M\" Height=\"30\" Top=\"1\" RowCount=\"1000000\">" +
                       memo("A", 0, "[Line#]") + "</TfrxMasterData>",
                   "PaperWidth=\"80\" PaperHeight=\"100\" EndlessHeight=\"True\""),
         true},
        {"a page larger than any picture of it",
         reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\">" + memo("A", 0, "x") +
                       "</TfrxReportTitle>",
                   "PaperWidth=\"5e42\" PaperHeight=\"2e63\""),
         true},
    };
    for (const auto& c : kCases) {
        // Each case gets a fresh report whose variables A and B name each other, so any expression
        // that reaches them would recurse without end.
        rp::Report r;
        r.setDataset("ITENS", itens());
        r.setVariable("A", "<B>");
        r.setVariable("B", "<A>");
        EXPECT_EQ(r.loadFromText(c.xml), c.loads) << c.what;
        // prepare runs even when the load failed. The page count must stay at or below 5,000,
        // including the huge RowCount and the endless roll of a million rows.
        const int pages = r.prepare();
        EXPECT_LE(pages, 5000) << c.what;
        if (pages > 0) {
            // The rendered image must exist and stay within 100 million pixels, even for the 5e42
            // by 2e63 page. The product is computed in long long so the check itself cannot
            // overflow int.
            const QImage picture = r.renderPage(0, 24);
            EXPECT_FALSE(picture.isNull()) << c.what;
            EXPECT_LE(static_cast<long long>(picture.width()) * picture.height(), 100'000'000)
                << c.what;
        }
    }
    rp::Report cycle;
    // A refers to B plus text and B refers back to A, so evaluating A is a cycle. "[<A>]fim" must
    // print only "fim" instead of looping.
    cycle.setVariable("A", "<B> + 'x'");
    cycle.setVariable("B", "<A>");
    EXPECT_EQ(cycle.loadFromText(reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\">" +
                                           memo("M", 0, "[<A>]fim") + "</TfrxReportTitle>")),
              true);
    cycle.prepare();
    EXPECT_EQ(cycle.preparedPages().pageText(0), "fim");
    // A file that cannot be read loads nothing and returns false.
    EXPECT_FALSE(rp::Report().loadFromFile("/nao/existe.fr3"));
}

TEST_F(EngineTest, PicturesFromFileAndField) {
    testsupport::TempDir tmp;
    // The red image goes to a file reached through the LOGO variable. The blue one is encoded to
    // PNG bytes in memory and stored in a Blob field, so both picture sources are covered.
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString(tmp.file("logo.png"))));
    QByteArray png;
    {
        QImage blue(20, 20, QImage::Format_RGB32);
        blue.fill(Qt::blue);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        blue.save(&buffer, "PNG");
    }
    auto table = std::make_shared<ds::Dataset>();
    table->fieldDefs().add("FOTO", ds::FieldType::Blob);
    table->createDataset();
    table->appendRecord({ds::Value::blob(png.toStdString())});
    report.setDataset("FOTOS", table);
    report.script().addVariable("LOGO", "String", rp::Value::text(tmp.file("logo.png")));
    run(
        reportXml("<TfrxReportTitle Name=\"T\" Height=\"100\" Top=\"0\">"
                  "<TfrxPictureView Name=\"P1\" Left=\"0\" Top=\"0\" Width=\"40\" Height=\"40\" "
                  "FileLink=\"[LOGO]\"/>"
                  "<TfrxPictureView Name=\"P2\" Left=\"50\" Top=\"0\" Width=\"40\" Height=\"40\" "
                  "DataSetName=\"FOTOS\" DataField=\"FOTO\"/>"
                  "<TfrxShapeView Name=\"S\" Left=\"0\" Top=\"50\" Width=\"40\" Height=\"40\" "
                  "Color=\"65280\"/>"
                  "</TfrxReportTitle>"));
    // The streamed front() is evaluated only when the expectation fails, which means the vector is
    // not empty at that point.
    EXPECT_TRUE(report.warnings().empty()) << report.warnings().front();
    const QImage page = report.renderPage(0, 96);
    // The probe points lie inside each object as placed in the template: P1 spans 0 to 40, P2
    // spans 50 to 90, and the shape starts at Top 50. The shape's Color is expected to render as
    // pure green, and the point at 120 lies outside every object, so it stays white.
    EXPECT_EQ(page.pixelColor(20, 20), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(70, 20), QColor(Qt::blue));
    EXPECT_EQ(page.pixelColor(20, 70), QColor(0, 255, 0));
    EXPECT_EQ(page.pixelColor(120, 20), QColor(Qt::white));
}

// ---- bounds of a load and of a run ----

std::string repeated(const std::string& unit, int count) {
    std::string out;
    // Reserving the final size up front avoids regrowth while unit is appended count times.
    out.reserve(unit.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// A memo whose text is written as given (entity references stay references).
std::string rawMemo(const std::string& name, const std::string& text,
                    const std::string& extra = "") {
    // Without Left or Top the engine's defaults place the memo. The text is not escaped, so entity
    // references such as &e; reach the XML parser. extra is joined without a separator, so callers
    // must start it with a space.
    return "<TfrxMemoView Name=\"" + name + "\" Width=\"100\" Height=\"20\"" + extra + " Text=\"" +
           text + "\"/>";
}

std::string titled(const std::string& memos) {
    return reportXml("<TfrxReportTitle Name=\"T\" Height=\"20\">" + memos + "</TfrxReportTitle>");
}

// The template with a document type declaration after its XML declaration.
std::string withDoctype(std::string xml, const std::string& doctype) {
    // The document type goes right after the first newline, which follows the XML declaration that
    // reportXml writes. If there is no newline, npos + 1 wraps to 0 and it goes at the start.
    return xml.insert(xml.find('\n') + 1, doctype + "\n");
}

std::string attributes(int count) {
    std::string out;
    // Each attribute is empty-valued and named a0, a1 and so on. rawMemo already writes Name,
    // Width, Height and Text, so attributes(996) makes exactly 1,000 in the start tag.
    for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
    return out;
}

// Declarations of attributes with their defaults, as a document type writes them.
std::string attributeList(int count) {
    std::string out;
    // Each declaration is a CDATA attribute with default "1", named d0, d1 and so on, so each one
    // adds an attribute to every matching element.
    for (int i = 0; i < count; ++i) out += " d" + std::to_string(i) + " CDATA \"1\"";
    return out;
}

// What the template's memory bound says for a template of that size.
std::string memoryRefusal(const std::string& xml) {
    // The bound is the template size times kTemplateMemoryPerByte plus kTemplateMemoryFloor,
    // rounded up to whole MB with (bound + 1048575) >> 20. For example, one byte over 16 MB
    // reports 17. The message must match the engine's text exactly.
    const size_t bound = xml.size() * rp::kTemplateMemoryPerByte + rp::kTemplateMemoryFloor;
    return "template refused: it would hold more than " + std::to_string((bound + 1048575) >> 20) +
           " MB in memory (10 times its size and 16 MB, at most 192 MB)";
}

TEST(LoadBounds, EachBoundRefusesItsHostileTemplateAndNamesIt) {
    // 4,000 characters, written out and as twice an entity of 2,000.
    const std::string entities = "<!DOCTYPE TfrxReport [<!ENTITY e \"" + std::string(4000, 'x') +
                                 "\"><!ENTITY half \"" + std::string(2000, 'x') +
                                 "\"><!ENTITY twice \"&half;&half;\">]>";
    // Twelve memos of 10,000 expressions each: 360 KB of text that would hold 37 MB.
    std::string dense;
    // Each memo stays at the per-object cap of 10,000 expressions, so only the memory bound can
    // refuse denseXml.
    for (int m = 0; m < 12; ++m) dense += rawMemo("M" + std::to_string(m), repeated("[1]", 10000));
    const std::string denseXml = titled(dense);
    // Among the cases, the ATTLIST pair shows the 100-attribute bound counts declarations across
    // the whole document type, since the 101st sits in a second list. The unparsed pair, 5,001
    // plus 5,000, stays under the per-object cap but exceeds the total.
    static const struct {
        const char* what;
        std::string xml;
        std::string error;  // empty: the template loads
    } kCases[] = {
        {"1,000 attributes in a start tag", titled(rawMemo("M", "x", attributes(996))), ""},
        {"1,001 attributes in a start tag", titled(rawMemo("M", "x", attributes(997))),
         "template refused: element <TfrxMemoView> at line 2 has more than 1000 attributes"},
        {"entity references that add 1,048,000 characters",
         withDoctype(titled(rawMemo("M", repeated("&e;", 262))), entities), ""},
        {"entity references that add 1,052,000 characters",
         withDoctype(titled(rawMemo("M", repeated("&e;", 263))), entities),
         "template refused: its entity references expand to more than 1048576 characters"},
        {"entity references that add 1,052,000 characters through other entities",
         withDoctype(titled(rawMemo("M", repeated("&twice;", 263))), entities),
         "template refused: its entity references expand to more than 1048576 characters"},
        {"100 attributes declared by the document type",
         withDoctype(titled(rawMemo("M", "x")),
                     "<!DOCTYPE TfrxReport [<!ATTLIST TfrxMemoView" + attributeList(100) + ">]>"),
         ""},
        {"101 attributes declared by the document type",
         withDoctype(titled(rawMemo("M", "x")),
                     "<!DOCTYPE TfrxReport [<!ATTLIST TfrxMemoView" + attributeList(100) +
                         "><!ATTLIST TfrxReportTitle x CDATA #IMPLIED>]>"),
         "template refused: its document type declares more than 100 attributes"},
        {"10,000 expressions in one memo", titled(rawMemo("M", repeated("[1]", 10000))), ""},
        {"10,001 expressions in one memo", titled(rawMemo("M", repeated("[1]", 10001))),
         "template refused: object M holds more than 10000 expressions"},
        {"10,001 expressions that do not parse",
         titled(rawMemo("A", repeated("[+]", 5001)) + rawMemo("B", repeated("[+]", 5000))),
         "template refused: more than 10000 of its expressions do not parse"},
        {"expressions that would hold more than ten times the file", denseXml,
         memoryRefusal(denseXml)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        const bool loaded = r.loadFromText(c.xml);
        if (c.error.empty()) {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(r.errors().empty()) << r.errors().front();
            continue;
        }
        // A refused template leaves the report unloaded, records that one refusal as its only
        // error, and makes print throw.
        EXPECT_FALSE(loaded);
        EXPECT_FALSE(r.isLoaded());
        EXPECT_EQ(r.errors(), std::vector<std::string>{c.error});
        EXPECT_THROW(r.print(), rp::ReportError);
    }
}

TEST(LoadBounds, ElementCapAndQuotedExpressions) {
    // The root, its dataset list, the page, its band and memo, and the list's entries.
    auto elements = [](int entries) {
        // The five fixed elements are the root, the dataset list, the page, the title band and the
        // memo. So 199,995 entries make exactly 200,000 elements, and one more passes the cap.
        return "<TfrxReport><Datasets>" + repeated("<i/>", entries) +
               "</Datasets><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">" +
               rawMemo("M", "fim") + "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
    };
    // longSum is 2,000 copies of "1 + " followed by "1", 8,001 characters. Appending " +" makes it
    // end too early, and prefixing "1 div 0 +" makes it fail during evaluation.
    const std::string longSum = repeated("1 + ", 2000) + "1";
    static const struct {
        const char* what;
        std::string xml;
        std::vector<std::string> errors;
        // The expected warnings show that long expressions and names are cut and marked with
        // "...", and that failures found during evaluation carry the object name and the bracketed
        // expression.
        std::string warning;  // the first warning; empty: none
    } kCases[] = {
        {"exactly 200,000 elements", elements(199995), {}, ""},
        {"200,001 elements",
         elements(199996),
         {"template has more than 200000 elements; the rest was not read"},
         ""},
        {"a long expression that does not parse",
         titled(rawMemo("M", "[" + longSum + " +]")),
         {},
         "expression '" + longSum.substr(0, 200) + "...' ignored: expression ends too early"},
        {"a long filter that does not parse",
         reportXml("<TfrxMasterData Name=\"D\" Height=\"20\" RowCount=\"1\" Filter=\"" + longSum +
                   " +\">" + rawMemo("M", "x") + "</TfrxMasterData>"),
         {},
         "D: filter '" + longSum.substr(0, 200) + "...' ignored: expression ends too early"},
        {"a long name that is not known",
         titled(rawMemo("M", "[&#60;" + std::string(5000, 'n') + "&#62;]")),
         {},
         "M: [<" + std::string(199, 'n') + "...] unknown name " + std::string(187, 'n') + "..."},
        {"a long expression that fails as it is evaluated",
         titled(rawMemo("M", "[1 div 0 + " + longSum + "]")),
         {},
         "M: [1 div 0 + " + longSum.substr(0, 190) + "...] division by zero"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        // Even past the element cap the load returns true. The cap becomes an error, and the
        // elements already read remain.
        EXPECT_TRUE(r.loadFromText(c.xml));
        r.prepare();
        EXPECT_EQ(r.errors(), c.errors);
        if (c.warning.empty()) {
            EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
        } else {
            ASSERT_FALSE(r.warnings().empty());
            EXPECT_EQ(r.warnings().front(), c.warning);
        }
        // With no errors the one title page is produced. After the element error, print throws
        // ReportError.
        if (c.errors.empty()) {
            EXPECT_EQ(r.preparedPages().pageCount(), 1);
        } else {
            EXPECT_THROW(r.print(), rp::ReportError);
        }
    }
}

TEST(RunBounds, MemoryIsCheckedWhileABandIsBeingBuilt) {
    // 200 memos in one band, each showing 64 KB: the band alone would hold about 50 MB.
    std::string memos;
    for (int m = 0; m < 200; ++m)
        memos += rawMemo("M" + std::to_string(m), "[BIG]", " WordWrap=\"False\"");
    rp::Report r;
    rp::RunLimits limits;
    // The run bound is 8 MB: 8 shifted left by 20 bits. The error message states it in whole MB.
    limits.memoryBytes = size_t{8} << 20;
    r.setLimits(limits);
    r.script().declareFunction("function BIG : String");
    int shown = 0;
    // shown counts handler calls, one for each memo evaluated, so fewer than 100 proves the run
    // stopped partway through the band's 200 memos.
    r.setUserFunctionHandler([&shown](const std::string&, const std::vector<rp::Value>&) {
        ++shown;
        return rp::Value::text(std::string(65536, 'v'));
    });
    ASSERT_TRUE(r.loadFromText(titled(memos)));
    r.prepare();
    EXPECT_EQ(r.errors(),
              std::vector<std::string>{"report run stopped: its pages need more than 8 MB"});
    // Stopped at the memo that passed the bound, not once the whole band was built.
    EXPECT_LT(shown, 100);
    EXPECT_THROW(r.print(), rp::ReportError);
}

TEST(FormatTest, FormatFloatAndDirectives) {
    static const struct {
        const char* pattern;
        double value;
        const char* expected;
    } kFloat[] = {
        {"#,##0.00", -1234.567, "-1.234,57"},
        {"#,##0.00", 0, "0,00"},
        {"0.00;(0.00);zero", -2.5, "(2,50)"},
        {"0.00;(0.00);zero", 0, "zero"},
        {"R$ #,##0.00", 1000000, "R$ 1.000.000,00"},
        {"#.##", 0.5, ",5"},
        {"0", 2.5, "2"},  // ties to even, as the runtime rounds
    };
    for (const auto& c : kFloat)
        EXPECT_EQ(rp::formatFloat(c.pattern, c.value), c.expected) << c.pattern;
    // %2.2m adds the currency prefix "R$ " with two decimals, and %5d pads 42 to a width of 5.
    EXPECT_EQ(rp::formatDirective("%2.2m", rp::Value::number(1234.5)), "R$ 1.234,50");
    EXPECT_EQ(rp::formatDirective("%5d", rp::Value::integer(42)), "   42");
    // The day and month names come out in Portuguese, and quoted text such as 'de' is copied
    // literally.
    EXPECT_EQ(rp::formatDateTime("dddd, d 'de' mmmm 'de' yyyy", platform::encodeDate(2024, 3, 5)),
              "terça-feira, 5 de março de 2024");
}

}  // namespace

// main passes argc and argv to the shared runGuiTests entry and returns its result.
int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
