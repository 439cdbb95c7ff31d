// Templates edited in place: every byte the editor does not change stays as it was read.

#include "platform/report/TemplateDocument.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/report/Report.h"
#include "platform/report/Template.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TempDir.h"

namespace rp = platform::report;

namespace {

// Every template the project ships or tests with.
std::vector<std::string> allTemplates() {
    std::vector<std::string> out;
    // Looks in two folders, the shipped templates and the test fixtures, and takes only their
    // top-level .fr3 files.
    for (const char* folder : {"/relatorios", "/tests/platform/report/fixtures"}) {
        const QDir dir(QString::fromStdString(testsupport::sourceDir() + folder));
        for (const QString& f : dir.entryList({"*.fr3"}, QDir::Files))
            out.push_back(dir.filePath(f).toStdString());
    }
    return out;
}

QByteArray read(const std::string& path) {
    QFile f(QString::fromStdString(path));
    // EXPECT rather than ASSERT: a file that fails to open is reported, and readAll then gives
    // empty bytes, which the later checks fail on.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll();
}

rp::TemplateSpec parse(const QByteArray& bytes) {
    rp::TemplateSpec spec;
    std::vector<std::string> warnings;
    // Warnings from the reader are ignored; a template counts as read only if parsing succeeds and
    // nothing is marked broken.
    EXPECT_TRUE(rp::parseTemplate(bytes, spec, warnings));
    EXPECT_TRUE(spec.broken.empty()) << spec.broken;
    return spec;
}

// A small template with what a designer must never lose: a comment, an object kind and
// properties it does not know, odd spacing, single quotes, entities, CR LF line breaks.
const char* const kOdd =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!-- feito à mão -->\r\n"
    "<TfrxReport Version=\"6.9\"  Unknown.Prop = 'x&amp;y' "
    "ScriptText.Text=\"begin&#13;&#10;end.\">\r\n"
    "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"80\">\r\n"
    "    <TfrxReportTitle Name=\"T1\" Height=\"40\" Top=\"18.9\">\r\n"
    "      <TfrxMemoView Name=\"M1\" Left=\"4\"   Top=\"2\" Width=\"100\" Height=\"18\" "
    "Text=\"Olá &#60;mundo&#62;\" Custom.Thing=\"keep\"/>\r\n"
    "      <TfrxChartView Name=\"C1\" Left=\"0\" Top=\"20\" Width=\"10\" Height=\"10\">"
    "<Series><item A=\"1\"/></Series></TfrxChartView>\r\n"
    "    </TfrxReportTitle>\r\n"
    "    <TfrxPageFooter Name=\"F1\" Height=\"20\" Top=\"100\"/>\r\n"
    "  </TfrxReportPage>\r\n"
    "</TfrxReport>\r\n";

}  // namespace

// Loads every template and checks that the element numbers the reader gives pages, bands and
// objects point, in the document, to elements with the same Name, so both number elements the same
// way.
TEST(TemplateDocument, ReadsEveryTemplateAndNumbersElementsAsTheReaderDoes) {
    const auto paths = allTemplates();
    // At least five templates must be found, so that an empty or moved folder cannot pass with
    // nothing checked.
    ASSERT_GE(paths.size(), 5u);
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const QByteArray bytes = read(path);
        rp::TemplateDocument doc;
        ASSERT_TRUE(doc.load(bytes)) << doc.error();
        // Loading alone must give back the very bytes read and leave the document unmodified.
        EXPECT_EQ(doc.bytes(), bytes);
        EXPECT_FALSE(doc.modified());
        const rp::TemplateSpec spec = parse(bytes);
        // Checks that the reader's element index is set, then that the document finds the same
        // Name there.
        auto check = [&](int element, const std::string& name) {
            ASSERT_GE(element, 0) << name;
            EXPECT_EQ(doc.attribute(element, "Name"), name);
        };
        for (const rp::PageSpec& page : spec.pages) {
            check(page.element, page.name);
            for (const rp::Band& band : page.bands) {
                check(band.element, band.name);
                for (const rp::ReportObject& o : band.objects) check(o.element, o.name);
            }
            for (const rp::ReportObject& o : page.objects) check(o.element, o.name);
        }
    }
}

TEST(TemplateDocument, ChangesTouchOnlyTheirOwnBytes) {
    const QByteArray original(kOdd);
    rp::TemplateDocument doc;
    ASSERT_TRUE(doc.load(original)) << doc.error();
    const int memo = doc.findByName("M1");
    ASSERT_GE(memo, 0);
    EXPECT_EQ(doc.attribute(memo, "Text"), "Olá <mundo>");
    // Element 0 is the root TfrxReport; its unknown property reads with the entity decoded,
    // "x&amp;y" giving "x&y".
    EXPECT_EQ(doc.attribute(0, "Unknown.Prop"), "x&y");

    doc.setAttribute(memo, "Left", "12.5");
    QByteArray expected = original;
    // Only the value changes: the odd spacing around Left and every other byte stay as loaded.
    expected.replace("Left=\"4\"", "Left=\"12.5\"");
    EXPECT_EQ(doc.bytes(), expected);
    EXPECT_TRUE(doc.modified());

    // A new property goes after the last one; a text with markup characters and line breaks
    // is escaped and reads back the same.
    doc.setAttribute(memo, "HAlign", "haCenter");
    // The expected bytes show the escaping: each of '<', '&' and '"' becomes a decimal character
    // reference, and CR LF becomes "&#13;&#10;".
    doc.setAttribute(memo, "Text", "a<b & \"c\"\r\nç");
    expected.replace("Custom.Thing=\"keep\"/>", "Custom.Thing=\"keep\" HAlign=\"haCenter\"/>");
    expected.replace("Text=\"Olá &#60;mundo&#62;\"",
                     "Text=\"a&#60;b &#38; &#34;c&#34;&#13;&#10;ç\"");
    EXPECT_EQ(doc.bytes(), expected);
    const rp::TemplateSpec spec = parse(doc.bytes());
    ASSERT_EQ(spec.pages.at(0).bands.at(0).objects.size(), 1u);  // the chart is not drawn
    const rp::ReportObject& o = spec.pages[0].bands[0].objects[0];
    // The CR LF written above reads back as a single "\n", so the reader folds the file's line
    // break in a text.
    EXPECT_EQ(o.sourceText, "a<b & \"c\"\nç");
    EXPECT_EQ(o.hAlign, Qt::AlignHCenter);
    EXPECT_EQ(o.rect.left(), 12.5);

    // Setting a value to what it is changes nothing; removing takes the blanks before it.
    doc.setAttribute(memo, "Top", "2");
    EXPECT_EQ(doc.bytes(), expected);
    doc.removeAttribute(memo, "Custom.Thing");
    expected.replace(" Custom.Thing=\"keep\"", "");
    EXPECT_EQ(doc.bytes(), expected);
    // A name with a space is not a valid attribute name, so setAttribute throws instead of writing
    // it.
    EXPECT_THROW(doc.setAttribute(memo, "bad name", "x"), std::invalid_argument);
}

TEST(TemplateDocument, AddsAndRemovesElementsOnLinesOfTheirOwn) {
    rp::TemplateDocument doc;
    ASSERT_TRUE(doc.load(QByteArray(kOdd)));
    // Into a band with children: after the last, indented as its siblings, CR LF as the file.
    const int band = doc.findByName("T1");
    // appendElement returns the new element's number and writes the attributes in the order given,
    // Name then Text.
    const int added =
        doc.appendElement(band, "TfrxMemoView", {{"Name", "Memo1"}, {"Text", "[Date]"}});
    EXPECT_EQ(doc.attribute(added, "Name"), "Memo1");
    EXPECT_EQ(doc.parent(added), band);
    std::string text = doc.bytes().toStdString();
    // The new memo follows the chart's end tag, indented six blanks like its siblings, and the
    // band's end tag stays on its own line.
    EXPECT_NE(
        text.find("</TfrxChartView>\r\n      <TfrxMemoView Name=\"Memo1\" Text=\"[Date]\"/>\r\n"
                  "    </TfrxReportTitle>"),
        std::string::npos)
        << text;
    // Into a band written as "<X/>": it opens, and closes on a line of its own.
    const int footer = doc.findByName("F1");
    // F1 was self-closed; adding a child turns it into a start tag and an end tag, each on its own
    // line.
    const int line = doc.appendElement(footer, "TfrxLineView", {{"Name", "Line1"}});
    text = doc.bytes().toStdString();
    EXPECT_NE(text.find("<TfrxPageFooter Name=\"F1\" Height=\"20\" Top=\"100\">\r\n"
                        "      <TfrxLineView Name=\"Line1\"/>\r\n    </TfrxPageFooter>\r\n"),
              std::string::npos)
        << text;
    // The reader numbers the new elements as the document does.
    const rp::TemplateSpec spec = parse(doc.bytes());
    EXPECT_EQ(spec.pages[0].bands[0].objects.back().element, added);
    EXPECT_EQ(spec.pages[0].bands[1].objects.back().element, line);

    // Removing both gives back the original lines (the footer stays opened).
    doc.removeElement(doc.findByName("Memo1"));
    doc.removeElement(doc.findByName("Line1"));
    std::string expected = kOdd;
    const std::string selfClosed = "<TfrxPageFooter Name=\"F1\" Height=\"20\" Top=\"100\"/>";
    // The expected text is the original with only the footer rewritten from "<X/>" to an open and
    // close pair, since removing its child does not self-close it again.
    expected.replace(
        expected.find(selfClosed), selfClosed.size(),
        "<TfrxPageFooter Name=\"F1\" Height=\"20\" Top=\"100\">\r\n    </TfrxPageFooter>");
    EXPECT_EQ(doc.bytes().toStdString(), expected);
    // An object the engine does not know goes whole, with everything inside it.
    doc.removeElement(doc.findByName("C1"));
    // Removing the chart also removes its Series and item children, so "Series" no longer appears
    // anywhere.
    EXPECT_EQ(doc.bytes().toStdString().find("Series"), std::string::npos);
    // The root cannot be removed: removeElement(0) throws.
    EXPECT_THROW(doc.removeElement(0), std::invalid_argument);
}

TEST(TemplateDocument, TextInOtherEncodingsStaysAsItWas) {
    // Windows-1252 bytes: kept as they are; new text outside ASCII goes as references, so the
    // file reads the same in any encoding.
    const QByteArray cp1252(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport>"
        "<TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
        "<TfrxMemoView Name=\"M\" Text=\"Bon\xE9\"/><TfrxMemoView Name=\"N\" "
        "Text=\"x\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>");
    rp::TemplateDocument doc;
    ASSERT_TRUE(doc.load(cp1252));
    // The byte outside UTF-8 is decoded for reading, yet left as it was in the bytes.
    EXPECT_EQ(doc.attribute(doc.findByName("M"), "Text"), "Boné");
    doc.setAttribute(doc.findByName("N"), "Text", "Ação");
    QByteArray expected = cp1252;
    // Each non-ASCII character of the new text is written as a decimal reference, so the file
    // stays pure ASCII where it was edited.
    expected.replace("Text=\"x\"", "Text=\"A&#231;&#227;o\"");
    EXPECT_EQ(doc.bytes(), expected);
    EXPECT_EQ(parse(doc.bytes()).pages[0].bands[0].objects[1].sourceText, "Ação");

    // UTF-16 with its byte order mark: edited as text, written back in UTF-16.
    const QString utf16Text = QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"utf-16\"?><TfrxReport><TfrxReportPage Name=\"P\">"
        "<TfrxReportTitle Name=\"T\" Height=\"20\"><TfrxMemoView Name=\"M\" Text=\"Ol\xC3\xA1\"/>"
        "</TfrxReportTitle></TfrxReportPage></TfrxReport>");
    // Builds UTF-16 little-endian by hand: the byte order mark FF FE, then each code unit with its
    // low byte first.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : utf16Text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    ASSERT_TRUE(doc.load(utf16)) << doc.error();
    // An unedited UTF-16 load gives back identical bytes, byte order mark included.
    EXPECT_EQ(doc.bytes(), utf16);
    EXPECT_EQ(doc.attribute(doc.findByName("M"), "Text"), "Olá");
    doc.setAttribute(doc.findByName("M"), "Text", "Até");
    // After an edit the output still starts with the same byte order mark, and the reader finds
    // the new text in it.
    EXPECT_TRUE(doc.bytes().startsWith("\xFF\xFE"));
    EXPECT_EQ(parse(doc.bytes()).pages[0].bands[0].objects[0].sourceText, "Até");
}

static std::string attributes(int count) {
    std::string out;
    // For example count 2 gives ` a0="" a1=""`: distinct names, each with an empty value.
    for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"\"";
    return out;
}

TEST(TemplateDocument, RefusesWhatItCannotEditSafely) {
    static const struct {
        const char* why;
        std::string text;
    } kCases[] = {
        {"empty", ""},
        {"no element", "<?xml version=\"1.0\"?>"},
        {"never closed", "<TfrxReport><TfrxReportPage>"},
        {"end tag mismatch", "<TfrxReport><A></B></TfrxReport>"},
        {"two roots", "<TfrxReport/><TfrxReport/>"},
        {"text outside", "junk<TfrxReport/>"},
        {"unquoted attribute", "<TfrxReport Name=x/>"},
        {"attribute twice", "<TfrxReport A=\"1\" A=\"2\"/>"},
        {"unterminated attribute", "<TfrxReport A=\"1/>"},
        {"'<' in a value", "<TfrxReport A=\"<\"/>"},
        {"unterminated comment", "<TfrxReport><!-- x</TfrxReport>"},
        {"too deep", std::string(300 * 3, ' ').replace(0, 0, "")},
        {"more attributes in a start tag than its bound", "<TfrxReport" + attributes(1001) + "/>"},
        {"an attribute twice among many",
         "<TfrxReport" + attributes(600) + " a17=\"x\"" + attributes(3) + "/>"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::string text = c.text;
        // For this case the text is rebuilt as 300 nested <a> elements followed by their 300 end
        // tags, which load must refuse for its depth.
        if (std::string(c.why) == "too deep") {
            text.clear();
            for (int i = 0; i < 300; ++i) text += "<a>";
            for (int i = 0; i < 300; ++i) text += "</a>";
        }
        rp::TemplateDocument doc;
        // Every refused load must leave an error message and report the document as not loaded.
        EXPECT_FALSE(doc.load(QByteArray::fromStdString(text)));
        EXPECT_FALSE(doc.error().empty());
        EXPECT_FALSE(doc.loaded());
    }
    // 1000 attributes load and 1001 do not, so the bound includes exactly 1000.
    rp::TemplateDocument bound;
    EXPECT_TRUE(bound.load(QByteArray::fromStdString("<TfrxReport" + attributes(1000) + "/>")))
        << bound.error();
    rp::TemplateDocument many;
    EXPECT_FALSE(many.load(QByteArray::fromStdString("<TfrxReport" + attributes(1001) + "/>")));
    EXPECT_EQ(
        many.error(),
        "template XML cannot be edited: <TfrxReport> has more than 1000 attributes at line 1");
    rp::TemplateDocument twice;
    // A repeated name is still found when it comes after 600 others, and the error names the
    // attribute and its line.
    EXPECT_FALSE(
        twice.load(QByteArray::fromStdString("<TfrxReport" + attributes(600) + " a17=\"x\"/>")));
    EXPECT_EQ(twice.error(), "template XML cannot be edited: attribute a17 twice at line 1");
}

int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
