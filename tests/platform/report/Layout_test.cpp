// Our own fixture templates, one per layout a designer draws (tests/platform/report/fixtures),
// laid out, rendered to PNG (written under the build folder for people to look at) and checked
// on where each text lands; barcodes are read back from the PNG by a barcode reader. Then the
// engine's safety: money formatting, integer edge cases, bounds of a run, broken templates.

#include "platform/dataset/Dataset.h"
#include "platform/report/Barcode.h"
#include "platform/report/Format.h"
#include "platform/report/Report.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/RecordingDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/cups/CaptureQueue.h"

#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace ds = platform::dataset;
namespace rp = platform::report;
namespace cups = testsupport::cups;

namespace {

// Reads the named template from the fixtures folder under the source tree; the name is given
// without its .fr3 extension.
std::string fixture(const std::string& name) {
    return testsupport::readFile(testsupport::sourceDir() + "/tests/platform/report/fixtures/" +
                                 name + ".fr3");
}

// Folder for the rendered PNGs: report-fixtures under ZELK_BUILD_DIR, or under the current
// directory when that variable is unset or empty. The folder is created on each call, so callers
// can save into it directly.
std::string previewDir() {
    const char* build = std::getenv("ZELK_BUILD_DIR");
    const std::string dir = std::string(build && *build ? build : ".") + "/report-fixtures";
    QDir().mkpath(QString::fromStdString(dir));
    return dir;
}

// Parses a decimal string, with a point before the decimals as in "1.005", and wraps the Currency
// as a money Value; the parse result is dereferenced as it stands.
rp::Value money(const char* s) { return rp::Value::money(*platform::Currency::parse(s)); }
// The same parse, but keeps the bare Currency for a Currency field of a Dataset record.
platform::Currency dinheiro(const char* s) { return *platform::Currency::parse(s); }

// One text line as laid out: its text and the top-left corner it was given, in pixels at 96 per
// inch.
struct Placed {
    std::string text;
    double x, y;
};

// Reading order: lines more than half a pixel apart in y are ordered top to bottom, otherwise left
// to right. For example, (x 0, y 20.0) comes before (x 10, y 20.3), because 0.3 is within the half
// pixel and x decides.
bool above(const Placed& a, const Placed& b) {
    return std::fabs(a.y - b.y) > 0.5 ? a.y < b.y : a.x < b.x;
}

// Each drawn text line of a page with the top-left corner of its object, in pixels at 96 per
// inch from the page's corner, top to bottom.
std::vector<Placed> placed(const rp::Report& r, int page) {
    // Collects the lines of the chosen page in draw order first, so the stable sort below keeps
    // that order for lines at the same place.
    std::vector<Placed> out;
    for (const auto& it : r.preparedPages().pages.at(page).items) {
        // Only text items are listed; check boxes and any other kind are skipped.
        if (it.kind != rp::DrawItem::Kind::Text) continue;
        // Lines stack down from the object's top edge, one lineHeight apart. A memo at top 40 with
        // lineHeight 19 puts its second line at 59.
        double y = it.rect.top();
        for (const QString& line : it.lines) {
            // An empty line still takes its height but is not listed, so a blank first line moves
            // the next one down.
            if (!line.isEmpty()) out.push_back({line.toStdString(), it.rect.left(), y});
            y += it.lineHeight;
        }
    }
    std::stable_sort(out.begin(), out.end(), above);
    return out;
}

// Renders the page to PNG, checks that each expected text sits at its place (and that the
// image has ink there), and that nothing else was drawn.
void expectPlaces(const rp::Report& r, int page, const std::string& png,
                  std::vector<Placed> expected) {
    SCOPED_TRACE(png);
    // Expected places get the same ordering as the laid-out ones, so the two lists can be compared
    // index by index.
    std::stable_sort(expected.begin(), expected.end(), above);
    // Rendered at 96 per inch, so image pixels line up with the layout's pixel coordinates used
    // below.
    const QImage img = r.renderPage(page, 96);
    ASSERT_FALSE(img.isNull());
    // A failed save is only an EXPECT, so the placement checks still run.
    EXPECT_TRUE(img.save(QString::fromStdString(previewDir() + "/" + png + ".png")));
    const auto got = placed(r, page);
    // A listing of every laid-out line with its corner, attached to each failure message.
    std::string all;
    for (const auto& p : got)
        all += p.text + " @" + std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
    // ASSERT rather than EXPECT, because the loop below indexes both lists by the same position.
    ASSERT_EQ(got.size(), expected.size()) << all;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << all;
        EXPECT_NEAR(got[i].x, expected[i].x, 0.5) << expected[i].text << "\n" << all;
        EXPECT_NEAR(got[i].y, expected[i].y, 0.5) << expected[i].text << "\n" << all;
        // Ink check: counts pixels darker than gray 128 in a patch starting one pixel in from the
        // expected corner. The patch is 15 rows by 59 columns; for a corner at (10, 20) it spans x
        // 11..69 and y 21..35. Pixels past the image's edge are skipped. More than 10 dark pixels
        // are needed.
        int ink = 0;
        for (int y = static_cast<int>(expected[i].y) + 1; y < expected[i].y + 16; ++y)
            for (int x = static_cast<int>(expected[i].x) + 1; x < expected[i].x + 60; ++x)
                if (x < img.width() && y < img.height() && qGray(img.pixel(x, y)) < 128) ++ink;
        EXPECT_GT(ink, 10) << "no ink where " << expected[i].text << " should be";
    }
}

// Splits on spaces and drops empty parts, so two texts compare equal as word lists however they
// were broken into lines or joined.
QStringList words(const QString& text) { return text.split(' ', Qt::SkipEmptyParts); }

TEST(LayoutFixtures, WrappedTextIsLaidOutForItsDeviceAndNeverCutOnAnother) {
    // A receipt's line in Arial 16 in a 733-pixel memo: at 96 per inch "de" just fits on the
    // first line; with Liberation Sans the same line is wider than the box at 100 and 203 per
    // inch (a receipt printer), and at 150 and 300. Laid out for such a device, "de" goes to
    // the second line; laid out at 96 and drawn there, the line is narrowed to its box rather
    // than cut by the clip.
    const QString text = QString::fromUtf8(
        "Recebi do cliente Maria da Silva a quantia de R$ 1.250,00 referente \xC3\xA1 sinal de "
        "compra do produto");
    // One 733-pixel memo, 10 pixels in, on a page with no margins, holding the whole text.
    const std::string xml =
        "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"210\" PaperHeight=\"100\" "
        "LeftMargin=\"0\" TopMargin=\"0\"><TfrxReportTitle Name=\"T\" Height=\"60\">"
        "<TfrxMemoView Name=\"mTexto\" Left=\"10\" Width=\"733\" Height=\"60\" "
        "Font.Name=\"Arial\" Font.Size=\"16\" Text=\"" +
        text.toStdString() + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
    rp::Report r;
    ASSERT_TRUE(r.loadFromText(xml));
    // Each drawing resolution, with whether the first line as broken at 96 per inch is wider than
    // the memo there.
    static const struct {
        int dpi;
        bool layoutLineTooWide;  // the 96-per-inch first line does not fit on this device
    } kCases[] = {{96, false}, {100, true}, {150, true}, {203, true}, {300, true}};
    for (const auto& c : kCases) {
        // Each device is checked twice: with a layout made at 96 per inch and with one made at its
        // own resolution. For 96 both passes are the same.
        for (const int layoutDpi : {96, c.dpi}) {
            SCOPED_TRACE("laid out at " + std::to_string(layoutDpi) + ", drawn at " +
                         std::to_string(c.dpi));
            // prepare returns the number of pages laid out; the memo must fit on one.
            ASSERT_EQ(r.prepare(layoutDpi), 1);
            EXPECT_EQ(r.preparedPages().dpi, layoutDpi);
            const rp::DrawItem& memo = r.preparedPages().pages[0].items.at(0);
            // In every case the text breaks into exactly two lines.
            ASSERT_EQ(memo.lines.size(), 2u);
            // The memo's rect stays in 96-per-inch units whatever resolution it was laid out for,
            // so k scales it to device pixels. At 300 per inch, k is 3.125.
            const double k = c.dpi / 96.0;
            testsupport::RecordingDevice device(c.dpi, 210, 100);
            // Inner edges of the memo, inside its horizontal gap on each side, in device pixels.
            const double left = (memo.rect.left() + memo.gapX) * k;
            const double right = (memo.rect.right() - memo.gapX) * k;
            // Metrics made for the recording device measure text at that device's resolution,
            // which is what the drawn boxes are compared against.
            const QFontMetricsF metrics(rp::makeFont(memo.font, &device), &device);
            if (layoutDpi == 96) {
                // Laid out at 96 per inch, the break falls after "de" on every device.
                ASSERT_TRUE(memo.lines[0].endsWith(" de")) << memo.lines[0].toStdString();
                if (c.layoutLineTooWide) {
                    // On these devices that same first line measures wider than the box, so
                    // drawing it unchanged would overflow. The checks below show it is narrowed
                    // instead.
                    EXPECT_GT(metrics.horizontalAdvance(memo.lines[0]), right - left);
                }
            } else {
                // Broken with the device's own metrics: every line fits its box there.
                for (const QString& line : memo.lines)
                    EXPECT_LE(metrics.horizontalAdvance(line), right - left + 0.5)
                        << line.toStdString();
            }
            // Paints the prepared page at the device's resolution. The painter is ended before
            // drawn() is read, so every piece has been recorded.
            QPainter painter(&device);
            r.preparedPages().paintPage(0, painter, c.dpi);
            painter.end();
            QString all;
            std::string seen;
            // seen lists each drawn piece with its box's left edge and width for failure messages;
            // all joins the drawn texts with spaces for the word check.
            for (const auto& d : device.drawn()) {
                seen += d.text.toStdString() + " @" + std::to_string(d.box.left()) + "+" +
                        std::to_string(d.box.width()) + "\n";
                all += d.text + " ";
            }
            // Every word drawn, once, in order, and inside the box.
            EXPECT_EQ(words(all), words(text)) << seen;
            for (const auto& d : device.drawn()) {
                // Each drawn piece must be marked shown, and its box must lie within half a pixel
                // of the memo's inner edges.
                EXPECT_TRUE(d.shown) << seen;
                EXPECT_GE(d.box.left(), left - 0.5) << seen;
                EXPECT_LE(d.box.right(), right + 0.5) << seen;
            }
        }
    }
}

TEST(LayoutFixtures, TextThatDoesNotWrapIsCutAtItsBoxNotNarrowed) {
    // A column the designer made too narrow for a name on purpose: the name is cut at the
    // box's edge on every device, at its own width.
    const std::string xml =
        "<TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"100\" PaperHeight=\"50\" "
        "LeftMargin=\"0\" TopMargin=\"0\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
        "<TfrxMemoView Name=\"mNome\" Left=\"0\" Width=\"100\" Height=\"20\" "
        "WordWrap=\"False\" Font.Name=\"Arial\" Font.Size=\"10\" "
        "Text=\"MARIA DA SILVA SOUZA PEREIRA\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
    rp::Report r;
    ASSERT_TRUE(r.loadFromText(xml));
    // The same layout is checked at screen and printer resolution.
    for (const int dpi : {96, 300}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(r.prepare(dpi), 1);
        testsupport::RecordingDevice device(dpi, 100, 50);
        QPainter painter(&device);
        r.preparedPages().paintPage(0, painter, dpi);
        painter.end();
        // With WordWrap off, the name is drawn as one piece.
        ASSERT_EQ(device.drawn().size(), 1u);
        const auto& d = device.drawn()[0];
        const QFontMetricsF metrics(rp::makeFont(r.preparedPages().pages[0].items[0].font, &device),
                                    &device);
        // The box keeps the text's natural width on this device; it is not narrowed to fit the
        // memo.
        EXPECT_NEAR(d.box.width(), metrics.horizontalAdvance(d.text), 0.5);
        // The box runs more than 10 pixels past the clip's right edge, so the clip is what cuts
        // the name.
        EXPECT_GT(d.box.right(), d.clip.right() + 10);
    }
}

TEST(LayoutFixtures, HeaderAndFooterOfADetailPrintForEachMasterRow) {
    auto pedidos = std::make_shared<ds::Dataset>();
    pedidos->fieldDefs().add("ID", ds::FieldType::Integer);
    pedidos->createDataset();
    // Orders are appended as 1, 3, 2; order 3 gets no items below.
    for (int id : {1, 3, 2}) pedidos->appendRecord({id});
    auto itens = std::make_shared<ds::Dataset>();
    itens->fieldDefs().add("PEDIDO", ds::FieldType::Integer);
    itens->fieldDefs().add("NOME", ds::FieldType::Text);
    itens->fieldDefs().add("VALOR", ds::FieldType::Currency);
    itens->createDataset();
    // Item amounts keep their decimals exactly: 1.005 and 35.175 test rounding in the footers.
    itens->appendRecord({1, "A", dinheiro("1.005")});
    itens->appendRecord({1, "B", dinheiro("2")});
    itens->appendRecord({2, "C", dinheiro("35.175")});
    rp::Report r;
    // Datasets are registered under the names the fixture refers to, before the template is
    // loaded.
    r.setDataset("PEDIDOS", pedidos);
    r.setDataset("ITENS", itens);
    ASSERT_TRUE(r.loadFromText(fixture("master_detail")));
    ASSERT_EQ(r.prepare(), 1);
    // The streamed message is only built when the check fails, so front() is read only when a
    // warning exists.
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    // Order 3 has no items and is left out entirely. Each order's footer sums its items: 1.005 + 2
    // = 3.005 shows as 3,01 and 35.175 as 35,18, while each item row shows its own amount. Rows
    // are 20 pixels apart; the detail's header and footer are indented 10 pixels and its rows 20.
    // The closing count is 2.
    expectPlaces(r, 0, "master_detail",
                 {{"Pedido 1", 0, 0},
                  {"Itens do pedido", 10, 20},
                  {"A 1,005", 20, 40},
                  {"B 2", 20, 60},
                  {"Itens: 2 soma 3,01", 10, 80},
                  {"Pedido 2", 0, 100},
                  {"Itens do pedido", 10, 120},
                  {"C 35,175", 20, 140},
                  {"Itens: 1 soma 35,18", 10, 160},
                  {"Pedidos: 2", 0, 180}});

    // With PrintIfDetailEmpty the order without items prints, with its items' header and
    // footer left out (they belong to rows that do not exist).
    std::string xml = fixture("master_detail");
    // Inserts the attribute right before DataSetName="PEDIDOS"; a length of 0 makes replace an
    // insertion. If the attribute were absent, find would return npos and replace would throw
    // std::out_of_range.
    xml.replace(xml.find("DataSetName=\"PEDIDOS\""), 0, "PrintIfDetailEmpty=\"True\" ");
    ASSERT_TRUE(r.loadFromText(xml));
    ASSERT_EQ(r.prepare(), 1);
    const std::string text = r.preparedPages().pageText(0);
    // "Pedido 3" follows order 1's footer, and "Pedido 2" follows it directly, so the empty order
    // has no item header or footer.
    EXPECT_NE(text.find("Itens: 2 soma 3,01\nPedido 3\nPedido 2\n"), std::string::npos) << text;
    // The count now includes the empty order.
    EXPECT_NE(text.find("Pedidos: 3"), std::string::npos) << text;

    // Details over a dataset the caller did not give cannot tell whether an order is empty:
    // every order prints.
    r.clearDatasets();
    r.setDataset("PEDIDOS", pedidos);
    ASSERT_TRUE(r.loadFromText(fixture("master_detail")));
    r.prepare();
    // No item header, row or footer prints at all, and all three orders are counted.
    EXPECT_EQ(r.preparedPages().pageText(0), "Pedido 1\nPedido 3\nPedido 2\nPedidos: 3");
}

// Each case inserts its page attribute, if any, and gives the places it expects: by default the
// title is at 0 and the header below it, and with TitleBeforeHeader off the two swap.
TEST(LayoutFixtures, TitleOpensThePageAboveTheHeaderUnlessAskedOtherwise) {
    static const struct {
        const char* page;
        std::vector<Placed> expected;
    } kCases[] = {
        {"", {{"TITULO", 0, 0}, {"CABECALHO", 0, 30}, {"DADOS", 0, 50}}},
        {"TitleBeforeHeader=\"False\" ",
         {{"CABECALHO", 0, 0}, {"TITULO", 0, 20}, {"DADOS", 0, 50}}},
    };
    for (const auto& c : kCases) {
        std::string xml = fixture("title_and_header");
        // Inserted before the PaperWidth attribute; the empty string of the first case leaves the
        // fixture unchanged.
        xml.replace(xml.find("PaperWidth"), 0, c.page);
        rp::Report r;
        ASSERT_TRUE(r.loadFromText(xml));
        ASSERT_EQ(r.prepare(), 1);
        // The image name follows from whether an attribute was inserted.
        expectPlaces(r, 0, *c.page ? "title_after_header" : "title_before_header", c.expected);
    }
}

TEST(LayoutFixtures, ObjectsOnThePagePrintOnEveryPageAtTheirPlace) {
    rp::Report r;
    ASSERT_TRUE(r.loadFromText(fixture("page_objects")));
    // Twelve rows need two pages.
    ASSERT_EQ(r.prepare(), 2);
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    std::vector<Placed> first{{"Linhas", 0, 0}};
    // On the first page rows are 20 pixels apart under the 20-pixel header, so row i+1 lands at 20
    // × (i+1); row 8 is at 160.
    for (int i = 0; i < 8; ++i)
        first.push_back({"linha " + std::to_string(i + 1), 0, 20.0 * (i + 1)});
    // The page's own objects keep the same place on both pages, and the first page already shows
    // the total page count.
    first.push_back({"COPIA", 200, 60});
    first.push_back({"RASCUNHO", 150, 100});
    first.push_back({"Folha 1 de 2", 150, 150});
    expectPlaces(r, 0, "page_objects-1", first);
    expectPlaces(r, 1, "page_objects-2",
                 {{"Linhas", 0, 0},
                  {"linha 9", 0, 20},
                  {"linha 10", 0, 40},
                  {"linha 11", 0, 60},
                  {"linha 12", 0, 80},
                  {"COPIA", 200, 60},
                  {"RASCUNHO", 150, 100},
                  {"Folha 2 de 2", 150, 150}});
}

TEST(LayoutFixtures, FilteredRowsChildBandsColumnBandsAndParentFonts) {
    rp::Report r;
    // The variable is added before loading, so the template's expressions can use it.
    r.script().addVariable("LIMITE", "Integer", rp::Value::integer(2));
    ASSERT_TRUE(r.loadFromText(fixture("rows_child_columns_fonts")));
    ASSERT_EQ(r.prepare(), 1);
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    // The column footer sits so that its 20-pixel height ends 50 mm down the page.
    const double columnFooter = 50 * rp::kPixelsPerMm - 20;
    // Two rows, each with a memo of its own at x 150 and a child band, indented 20 pixels,
    // directly below it.
    expectPlaces(r, 0, "rows_child_columns_fonts",
                 {{"Coluna", 0, 0},
                  {"linha 1", 0, 20},
                  {"propria", 150, 20},
                  {"filho 1", 20, 40},
                  {"linha 2", 0, 60},
                  {"propria", 150, 60},
                  {"filho 2", 20, 80},
                  {"fim da coluna", 0, columnFooter}});
    // Fonts: the page's family and size, the band's bold; a memo with a font of its own keeps
    // the engine's default. The check box is checked on the second row only.
    std::vector<const rp::DrawItem*> boxes;
    // Check boxes are collected in draw order; the font checks apply to text items that have at
    // least one line.
    for (const auto& it : r.preparedPages().pages[0].items) {
        if (it.kind == rp::DrawItem::Kind::CheckBox) boxes.push_back(&it);
        if (it.kind != rp::DrawItem::Kind::Text || it.lines.empty()) continue;
        const std::string text = it.lines[0].toStdString();
        SCOPED_TRACE(text);
        // "propria" keeps its own font, Arial at 9.75 points; every other memo gets Courier New at
        // 12 points.
        const bool own = text == "propria";
        EXPECT_EQ(it.font.family.toStdString(), own ? "Arial" : "Courier New");
        EXPECT_DOUBLE_EQ(it.font.pointSize, own ? 9.75 : 12);
        // Only lines starting with "linha" are bold; rfind with position 0 tests for a prefix.
        EXPECT_EQ(it.font.bold, text.rfind("linha", 0) == 0);
    }
    ASSERT_EQ(boxes.size(), 2u);
    // The first row's box is drawn unchecked and the second row's checked.
    EXPECT_FALSE(boxes[0]->checked);
    EXPECT_TRUE(boxes[1]->checked);
}

TEST(LayoutFixtures, StretchedBandShrinksToAnEmptyMemoAndGrowsWithALongOne) {
    static const struct {
        const char* obs;
        const char* png;
        double below;  // where "abaixo" lands
    } kCases[] = {
        {"", "shrink-empty", 0},
        {"curta", "shrink-one-line", 19},
    };
    for (const auto& c : kCases) {
        rp::Report r;
        r.script().addVariable("OBS", "String", rp::Value::text(c.obs));
        ASSERT_TRUE(r.loadFromText(fixture("shrink")));
        ASSERT_EQ(r.prepare(), 1);
        std::vector<Placed> expected;
        // An empty remark draws no line, so only the two memos below it are expected.
        if (*c.obs) expected.push_back({c.obs, 0, 0});
        // The memo's line height (font height plus spacing) and its two gaps decide.
        const auto& items = r.preparedPages().pages[0].items;
        // Where "abaixo" lands: the remark's lines times their line height, plus its top and
        // bottom gaps. One line of about 15 pixels with two 2-pixel gaps gives about 19. With an
        // empty remark the memo shrinks to nothing and the value is 0.
        const double below =
            *c.obs ? items[0].lines.size() * items[0].lineHeight + 2 * items[0].gapY : 0;
        EXPECT_NEAR(below, c.below, 2) << c.obs;
        expected.push_back({"abaixo", 0, below});
        // "depois" is the 20-pixel "abaixo" plus the 4 pixels the band keeps below it.
        expected.push_back({"depois", 0, below + 20 + 4});  // the band keeps its 4 px below
        expectPlaces(r, 0, c.png, expected);
    }
    // A long remark grows the band instead.
    rp::Report r;
    r.script().addVariable(
        "OBS", "String",
        rp::Value::text("uma observacao longa que ocupa varias linhas do papel estreito"));
    ASSERT_TRUE(r.loadFromText(fixture("shrink")));
    r.prepare();
    // The long remark breaks into several lines, so at least four lines are placed in all.
    const auto got = placed(r, 0);
    ASSERT_GE(got.size(), 4u);
    EXPECT_GT(got[got.size() - 2].y, 40);  // "abaixo" pushed below its designed place
}

TEST(LayoutFixtures, BarcodesAndThePixQrCodeReadBack) {
    // runCommand's output is empty when the barcode reader is not on the path; the test is then
    // skipped, not failed.
    if (!cups::runCommand("command -v zbarimg")->size())
        GTEST_SKIP() << "zbarimg missing (scripts/setup installs zbar-tools)";
    const std::string pix =
        "00020126580014BR.GOV.BCB.PIX0136123e4567-e12b-12d1-a456-4266554400005204000053039865802"
        "BR5913Fulano de Tal6008BRASILIA62070503***63041D3D";
    rp::Report r;
    // The script variables supply the data for the Code 128 object and the QR code.
    r.script().addVariable("CODIGO", "String", rp::Value::text("ZELK-2024-000123"));
    r.script().addVariable("PIX", "String", rp::Value::text(pix));
    ASSERT_TRUE(r.loadFromText(fixture("barcodes")));
    ASSERT_EQ(r.prepare(), 1);
    // The symbology that is not drawn is named once; the data that does not fit, per object.
    std::string warnings;
    for (const auto& w : r.warnings()) warnings += w + "\n";
    // The unsupported symbology produces a warning naming the object, and the EAN-13 object given
    // data of the wrong length is reported by name.
    EXPECT_NE(warnings.find("barcode bcCodePDF417 not supported, skipped: bPdf"), std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("bRuim: barcode not printed: EAN-13 holds 12 or 13 digits"),
              std::string::npos)
        << warnings;
    const std::string png = previewDir() + "/barcodes.png";
    // Rendered at 300 per inch so the reader gets sharp bars.
    ASSERT_TRUE(r.renderPage(0, 300).save(QString::fromStdString(png)));
    // Standard error is merged into the output; each symbol read comes back as a line of the form
    // type:data.
    const auto read = cups::runCommand("zbarimg --quiet '" + png + "' 2>&1");
    ASSERT_TRUE(read.has_value());
    std::set<std::string> symbols;
    size_t at = 0;
    // Splits the output into lines; only lines ending in a newline are kept, and repeated lines
    // collapse in the set.
    for (size_t nl; (nl = read->find('\n', at)) != std::string::npos; at = nl + 1)
        symbols.insert(read->substr(at, nl - at));
    std::string seen;
    for (const auto& s : symbols) seen += s + "\n";
    // Each drawn symbology must be read back with its data.
    for (const std::string& want : std::vector<std::string>{
             "CODE-128:ZELK-2024-000123", "CODE-39:ZELK-39", "EAN-13:7891000315507",
             "EAN-8:96385074", "I2/5:1234567890", "QR-Code:" + pix})
        EXPECT_EQ(symbols.count(want), 1u) << want << " not read; read:\n" << seen;
    // Readers report UPC-A as such or as the EAN-13 with a leading 0.
    EXPECT_TRUE(symbols.count("UPC-A:036000291452") || symbols.count("EAN-13:0036000291452"))
        << seen;
}

// The warnings of a run that name an object lying off the page.
std::vector<std::string> offPageWarnings(const rp::Report& r) {
    // Keeps the warnings whose text contains "the page", which the off-page warnings below all do.
    std::vector<std::string> out;
    for (const auto& w : r.warnings())
        if (w.find("the page") != std::string::npos) out.push_back(w);
    return out;
}

TEST(LayoutFixtures, DotMatrixPageLaysItsMemosOutOnTheCharacterGrid) {
    // The designer's grid stays at columns of 9.6 pixels whatever the pitch: column 10 is 96
    // pixels in at 10, 12 or 17 characters an inch, and wide. The pitch sets how wide each
    // character is. Lines are 17 pixels at every pitch.
    static const struct {
        const char* fixture;
        const char* fontStyle;  // null: the fixture's own
        double pitch;           // pixels per character at 96 per inch
        const char* png;
    } kCases[] = {
        {"dot_matrix", "0", 9.6, "dot_matrix-10cpi"},
        {"dot_matrix", "[fsx12cpi]", 8, "dot_matrix-12cpi"},
        {"dot_matrix", "32", 5.6, "dot_matrix-condensed"},
        {"dot_matrix_wide", nullptr, 19.2, "dot_matrix-wide"},
    };
    // Text, column and line of each memo; its width in columns.
    struct Memo {
        const char* text;
        int column, line, columns;
    };
    // For each fixture, the memos with their grid cell and width in columns.
    static const std::map<std::string, std::vector<Memo>> kMemos = {
        {"dot_matrix",
         {{"LOJA DO CENTRO", 10, 0, 20},
          {"RECIBO", 2, 1, 16},
          {"DE SINAL", 2, 2, 16},
          {"No 1002", 50, 2, 10},
          {"ITEM 1", 0, 3, 10},
          {"12,50", 30, 3, 10},
          {"ITEM 2", 0, 4, 10},
          {"12,50", 30, 4, 10}}},
        {"dot_matrix_wide",
         {{"PEDIDO DE VENDA", 0, 0, 80},
          {"LOJA 7", 13, 1, 20},
          {"N 12", 61, 1, 10},
          {"FIM", 75, 2, 10},
          {"FORA", 82, 2, 10},
          {"PE", 0, 32, 10},
          {"ITEM 1", 0, 3, 40},
          {"12,50", 51, 3, 20},
          {"ITEM 2", 0, 4, 40},
          {"12,50", 51, 4, 20}}},
    };
    // The objects the paper cannot show whole are named; nothing else is.
    static const std::map<std::string, std::vector<std::string>> kOffPage = {
        {"dot_matrix", {}},
        {"dot_matrix_wide",
         {"mCorte: crosses the page's edge, cut there (from 190.5 to 215.9 mm across a page "
          "203.2 mm wide)",
          "mFora: lies beyond the page, not printed (from 208.3 to 233.7 mm across a page 203.2 "
          "mm wide)",
          "mAbaixo: lies beyond the page, not printed (from 143.9 to 148.4 mm down a page 139.7 "
          "mm high)"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.png);
        std::string xml = fixture(c.fixture);
        // Swaps the fixture's first FontStyle="0", 13 characters long, for the case's value; the
        // first case puts "0" back unchanged, and a null value leaves the fixture's own.
        if (c.fontStyle)
            xml.replace(xml.find("FontStyle=\"0\""), 13,
                        "FontStyle=\"" + std::string(c.fontStyle) + "\"");
        rp::Report r;
        ASSERT_TRUE(r.loadFromText(xml)) << r.errors().front();
        ASSERT_EQ(r.prepare(), 1);
        EXPECT_TRUE(r.errors().empty()) << r.errors().front();
        std::string warnings;
        for (const auto& w : r.warnings()) warnings += w + "\n";
        // The printer command has nothing to draw: it is named, not dropped in silence.
        if (std::string(c.fixture) == "dot_matrix") {
            EXPECT_NE(warnings.find("TfrxDMPCommand not supported, skipped: Negrito"),
                      std::string::npos)
                << warnings;
        }
        // Compared as a whole vector: the same warnings, in the same order, and none for the
        // narrow fixture.
        EXPECT_EQ(offPageWarnings(r), kOffPage.at(c.fixture)) << warnings;
        std::vector<Placed> expected;
        std::map<std::string, int> columns;
        for (const Memo& m : kMemos.at(c.fixture)) {
            expected.push_back({m.text, m.column * 9.6, m.line * 17.0});
            columns[m.text] = m.columns;
        }
        std::stable_sort(expected.begin(), expected.end(), above);
        const auto got = placed(r, 0);
        std::string all;
        for (const auto& p : got)
            all += p.text + " @" + std::to_string(p.x) + "," + std::to_string(p.y) + "\n";
        ASSERT_EQ(got.size(), expected.size()) << all;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, expected[i].text);
            // A tolerance of 0.01 checks the grid positions as exact, not rounded to the pixel.
            EXPECT_NEAR(got[i].x, expected[i].x, 0.01) << got[i].text;
            EXPECT_NEAR(got[i].y, expected[i].y, 0.01) << got[i].text;
        }
        EXPECT_TRUE(
            r.renderPage(0, 96).save(QString::fromStdString(previewDir() + "/" + c.png + ".png")));
        // Text is in a fixed-pitch font at the page's pitch: each character that wide.
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(3780);
        device.setDotsPerMeterY(3780);
        for (const auto& it : r.preparedPages().pages[0].items) {
            // Every item on these pages must be text.
            ASSERT_EQ(it.kind, rp::DrawItem::Kind::Text);
            EXPECT_EQ(it.lineHeight, 17);
            const QFontMetricsF metrics(rp::makeFont(it.font, &device), &device);
            for (const QString& line : it.lines)
                EXPECT_NEAR(metrics.horizontalAdvance(line), line.size() * c.pitch, 0.5)
                    << line.toStdString();
            ASSERT_FALSE(it.lines.empty());
            // The memo's width stays in grid columns whatever the pitch: "LOJA DO CENTRO" spans 20
            // columns, which is 192 pixels.
            EXPECT_NEAR(it.rect.width(), columns.at(it.lines[0].toStdString()) * 9.6, 0.01);
        }
    }
}

TEST(LayoutFixtures, TemplateWithWindows1252BytesLoads) {
    // "Padrão" and "Descrição" saved by a Windows editor, beside text that is UTF-8.
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"6.9\" PrintOptions.Printer=\"Padr\xE3o\">"
        "<TfrxReportPage Name=\"P\" PaperWidth=\"80\" PaperHeight=\"50\" LeftMargin=\"0\" "
        "TopMargin=\"0\"><TfrxReportTitle Name=\"T\" Top=\"0\" Height=\"20\">"
        "<TfrxMemoView Name=\"M\" Left=\"0\" Top=\"0\" Width=\"300\" Height=\"20\" "
        "Text=\"Descri\xE7\xE3o \xE2\x80\x94 a\xC3\xA7\xC3\xA3o \x80\"/></TfrxReportTitle>"
        "</TfrxReportPage></TfrxReport>";
    rp::Report r;
    // The errors are only read when the list is not empty.
    ASSERT_TRUE(r.loadFromText(xml)) << (r.errors().empty() ? "" : r.errors().front());
    EXPECT_TRUE(r.errors().empty());
    // The printer name's lone byte is read as Windows-1252 and stored as UTF-8.
    EXPECT_EQ(r.printOptions().printer, "Padrão");
    r.prepare();
    // Lone high bytes are read as Windows-1252, while sequences that are valid UTF-8 are kept as
    // they are.
    EXPECT_EQ(r.preparedPages().pageText(0), "Descrição — ação €");
    ASSERT_FALSE(r.warnings().empty());
    // The warning counts the bytes read that way: one in the printer name and three in the memo's
    // text.
    EXPECT_EQ(r.warnings().front(),
              "template text is not all UTF-8: 4 byte(s) read as Windows-1252");
}

TEST(LayoutFixtures, SkippedKindsAreNamedOncePerKind) {
    std::string objects;
    // Seven objects of one unsupported kind, Rico1 to Rico7.
    for (int i = 1; i <= 7; ++i)
        objects += "<TfrxRichView Name=\"Rico" + std::to_string(i) + "\"/>";
    const std::string xml =
        "<TfrxReport ScriptText.Text=\"begin&#13;&#10;  Memo1.Visible := False;&#13;&#10;end.\">"
        "<TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">" +
        objects +
        "<TfrxChartView Name=\"Grafico\"/></TfrxReportTitle></TfrxReportPage>"
        "<TfrxDialogPage Name=\"D\"/><TfrxDataPage Name=\"Data\"/><TfrxOutraPage Name=\"O\"/>"
        "</TfrxReport>";
    rp::Report r;
    ASSERT_TRUE(r.loadFromText(xml));
    // Compared as multisets: order does not matter, but each warning must appear exactly once.
    std::multiset<std::string> got(r.warnings().begin(), r.warnings().end());
    // The names are listed up to five, then the rest are counted. The data page adds no warning,
    // and the script is reported as not run.
    const std::multiset<std::string> expected = {
        "the template's script code is not run",
        "TfrxChartView not supported, skipped: Grafico",
        "TfrxRichView not supported, skipped: Rico1, Rico2, Rico3, Rico4, Rico5 and 2 more",
        "dialog pages not supported, skipped: D",
        "TfrxOutraPage not supported, skipped: O",  // a page of a kind not laid out
    };
    EXPECT_EQ(got, expected);
}

TEST(LayoutFixtures, SubreportLaysItsPageOutInsideItsObject) {
    auto pagamentos = std::make_shared<ds::Dataset>();
    pagamentos->fieldDefs().add("FORMA", ds::FieldType::Text);
    pagamentos->fieldDefs().add("VALOR", ds::FieldType::Currency);
    pagamentos->createDataset();
    pagamentos->appendRecord({"Dinheiro", dinheiro("10")});
    pagamentos->appendRecord({"PIX", dinheiro("25.5")});
    rp::Report r;
    r.setDataset("PAGAMENTOS", pagamentos);
    ASSERT_TRUE(r.loadFromText(fixture("subreport")));
    // The report's own page is the only one printed.
    ASSERT_EQ(r.prepare(), 1);  // the subreport's page is not printed on its own
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    // The subreport's rows and total are indented 10 pixels inside the object, and the total is 10
    // + 25.5 = 35.5; "Obrigado" follows below it.
    expectPlaces(r, 0, "subreport",
                 {{"Recibo", 0, 0},
                  {"Dinheiro 10", 10, 20},
                  {"PIX 25,5", 10, 40},
                  {"Total 35,5", 10, 60},
                  {"Obrigado", 0, 80}});
}

// Rounding works on the exact decimal, half away from zero. 1.005 gives 1,01, where a binary
// double near 1.005 would round down. -0.004 rounds to 0,00 with no minus sign, while -0.005 gives
// -0,01. %m adds "R$ " and thousands dots, and %.0f takes 2.5 to 3. 1.23456 is held as 1.2346,
// then padded to six decimals. The last amount is the largest int64 over 10,000, rounded to ,58.
TEST(ReportSafety, MoneyFormatsFromTheExactCurrencyHalfAwayFromZero) {
    static const struct {
        const char* amount;
        const char* spec;
        const char* expected;
    } kCases[] = {
        {"1.005", "%2.2n", "1,01"},
        {"1.015", "%2.2n", "1,02"},
        {"3.575", "%2.2n", "3,58"},
        {"35.175", "%2.2n", "35,18"},
        {"-1.005", "%2.2n", "-1,01"},
        {"-0.004", "%2.2n", "0,00"},
        {"-0.005", "%2.2n", "-0,01"},
        {"1234.565", "%2.2m", "R$ 1.234,57"},
        {"0.5", "%.0f", "1"},
        {"2.5", "%.0f", "3"},
        {"1.23456", "%2.6f", "1,234600"},
        {"922337203685477.5807", "%2.2n", "922.337.203.685.477,58"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(rp::formatDirective(c.spec, money(c.amount)), c.expected) << c.amount;
    EXPECT_EQ(rp::formatFloat("#,##0.00", money("1234.565")), "1.234,57");
    // The second section of the format is used for negatives: -2.345 rounds to 2.35 and is shown
    // in parentheses.
    EXPECT_EQ(rp::formatFloat("0.00;(0.00)", money("-2.345")), "(2,35)");
    // The extremes of int64 format without overflow, both as money and with %d.
    EXPECT_EQ(rp::formatDirective("%2.2n", rp::Value::integer(std::numeric_limits<int64_t>::max())),
              "9.223.372.036.854.775.807,00");
    EXPECT_EQ(rp::formatDirective("%d", rp::Value::integer(std::numeric_limits<int64_t>::min())),
              "-9223372036854775808");
}

TEST(ReportSafety, LowestIntegerDividedByMinusOneIsAnErrorNotACrash) {
    rp::Report r;
    // The smallest int64, whose negation does not fit in an int64.
    r.script().addVariable("MENOR", "Integer",
                           rp::Value::integer(std::numeric_limits<int64_t>::min()));
    static const struct {
        const char* text;
        const char* expected;
    } kCases[] = {
        {"[<MENOR> div -1]fim", "fim"},
        {"[<MENOR> mod -1]", "0"},
        {"[7 div -1] [-7 mod -1]", "-7 0"},
        {"[-<MENOR>]", "9,22337203685478e+18"},
        {"[Abs(<MENOR>)]", "9,22337203685478e+18"},
        {"[Format('%d', <MENOR>)]", "-9223372036854775808"},
    };
    for (const auto& c : kCases) {
        std::string text;
        // < and > are written as character references, since the text goes into an XML attribute.
        for (char ch : std::string(c.text))
            text += ch == '<' ? "&#60;" : ch == '>' ? "&#62;" : std::string(1, ch);
        ASSERT_TRUE(r.loadFromText(
            "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
            "<TfrxMemoView Name=\"M\" Width=\"600\" Height=\"20\" Text=\"" +
            text + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>"));
        r.prepare();
        EXPECT_EQ(r.preparedPages().pageText(0), c.expected) << c.text;
        // The overflowing div leaves its bracket empty, so only "fim" prints, and exactly one
        // warning is raised. It names the memo, the expression and the operation.
        if (c.expected == std::string("fim")) {
            ASSERT_EQ(r.warnings().size(), 1u);
            EXPECT_EQ(r.warnings()[0], "M: [<MENOR> div -1] integer overflow in div");
        }
    }
}

TEST(ReportSafety, RunsPastTheirBoundsEndWithAnErrorAndAreNotPrinted) {
    // Each variable adds the one before twice: 2^15 evaluations per row.
    std::string vars = "<Variables><item Name=\"V0\" Value=\"1\"/>";
    // V1 to V15: each sums two references to the one before, as escaped <Vn> references in the
    // attribute.
    for (int i = 1; i < 16; ++i)
        vars += "<item Name=\"V" + std::to_string(i) + "\" Value=\"&#60;V" + std::to_string(i - 1) +
                "&#62; + &#60;V" + std::to_string(i - 1) + "&#62;\"/>";
    vars += "</Variables>";
    const std::string doubling =
        "<TfrxReport>" + vars +
        "<TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" Height=\"1\" RowCount=\"1000000\">"
        "<TfrxMemoView Name=\"A\" Width=\"100\" Height=\"1\" Text=\"[V15]\"/>"
        "</TfrxMasterData></TfrxReportPage></TfrxReport>";
    // 2048 characters per row over 100,000 rows, unwrapped, so page memory and page count keep
    // growing.
    std::string text(2048, 'x');
    const std::string heavy =
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxMasterData Name=\"M\" Height=\"20\" "
        "RowCount=\"100000\"><TfrxMemoView Name=\"A\" Width=\"100\" Height=\"20\" "
        "WordWrap=\"False\" "
        "Text=\"" +
        text + "\"/></TfrxMasterData></TfrxReportPage></TfrxReport>";
    // RunLimits fields are given in order: run time, then page memory, then page count. Fields not
    // named keep their defaults; size_t{8} << 20 is 8,388,608 bytes.
    static const struct {
        const char* what;
        const std::string* xml;
        rp::RunLimits limits;
        const char* error;
    } kCases[] = {
        {"time",
         &doubling,
         {std::chrono::milliseconds(300)},
         "report run stopped: it took longer than 300 ms"},
        {"memory",
         &heavy,
         {std::chrono::milliseconds(60000), size_t{8} << 20},
         "report run stopped: its pages need more than 8 MB"},
        {"pages",
         &heavy,
         {std::chrono::milliseconds(60000), size_t{256} << 20, 3},
         "page limit reached; the rest was not laid out"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        rp::Report r;
        r.setLimits(c.limits);
        ASSERT_TRUE(r.loadFromText(*c.xml));
        r.prepare();
        // Each bound ends the run with exactly one error, with the text given for its case.
        ASSERT_EQ(r.errors().size(), 1u);
        EXPECT_EQ(r.errors().front(), c.error);
        // A run stopped by a bound refuses to print or export and throws ReportError.
        EXPECT_THROW(r.print(), rp::ReportError);
        testsupport::TempDir tmp;
        EXPECT_THROW(r.exportPdf(tmp.file("x.pdf")), rp::ReportError);
    }
}

TEST(ReportSafety, LoadingHasATimeBoundAndReadsLargeTemplatesWhole) {
    // 5,000 memos over 50 bands, the dataset list after the page that names it.
    std::string xml = "<TfrxReport><TfrxReportPage Name=\"P\">";
    for (int b = 0; b < 50; ++b) {
        // Bands are given falling Top values, 1000 down to 951, so B49 has the smallest Top. Their
        // DataSet alias is only resolved by the Datasets list after the page.
        xml += "<TfrxMasterData Name=\"B" + std::to_string(b) + "\" Top=\"" +
               std::to_string(1000 - b) + "\" Height=\"20\" DataSet=\"frxItens\">";
        for (int m = 0; m < 100; ++m)
            xml += "<TfrxMemoView Name=\"M" + std::to_string(b * 100 + m) +
                   "\" Width=\"10\" Height=\"20\" Text=\"[" + std::to_string(b * 100 + m) + "]\"/>";
        xml += "</TfrxMasterData>";
    }
    xml +=
        "</TfrxReportPage><Datasets><item DataSet=\"frxItens\" DataSetName=\"ITENS\"/>"
        "</Datasets></TfrxReport>";

    rp::Report r;
    rp::RunLimits limits;
    // A load bound of 0 ms is already passed when loading ends, so the load fails.
    limits.loadTime = std::chrono::milliseconds(0);
    r.setLimits(limits);
    EXPECT_FALSE(r.loadFromText(xml));
    // A failed load leaves the report unloaded, so print throws below.
    EXPECT_FALSE(r.isLoaded());
    ASSERT_EQ(r.errors().size(), 1u);
    EXPECT_EQ(r.errors().front(), "loading the template passed its time bound of 0 ms");
    EXPECT_THROW(r.print(), rp::ReportError);

    // Default limits, then the same XML loads.
    r.setLimits(rp::RunLimits{});
    ASSERT_TRUE(r.loadFromText(xml));
    EXPECT_TRUE(r.errors().empty());
    const auto& page = r.templateSpec()->pages.at(0);
    ASSERT_EQ(page.bands.size(), 50u);
    for (size_t b = 0; b < page.bands.size(); ++b) {
        const rp::Band& band = page.bands[b];
        // Bands are sorted by Top, so the first is B49 and the last B0; each takes ITENS from the
        // later Datasets list.
        EXPECT_EQ(band.name, "B" + std::to_string(49 - b));  // in the order of their Top
        EXPECT_EQ(band.dataSetName, "ITENS");
        ASSERT_EQ(band.objects.size(), 100u);
        // Band B(49-b) holds memos M(first) to M(first+99); for b = 0 these are M4900 to M4999,
        // with "[4999]" as the last text.
        const int first = static_cast<int>(49 - b) * 100;
        EXPECT_EQ(band.objects.front().name, "M" + std::to_string(first));
        EXPECT_EQ(band.objects.back().sourceText, "[" + std::to_string(first + 99) + "]");
    }
}

TEST(ReportSafety, HugeMemoIsCutAndBrokenTemplatesAreNeverPrinted) {
    rp::Report big;
    // An 8 MB memo text loads without error.
    ASSERT_TRUE(big.loadFromText(
        "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
        "<TfrxMemoView Name=\"A\" Width=\"300\" Height=\"20\" Text=\"" +
        std::string(8u << 20, 'y') + "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>"));
    big.prepare();
    EXPECT_TRUE(big.errors().empty());
    ASSERT_FALSE(big.warnings().empty());
    // The cut is a warning, the last one of the run, naming the memo.
    EXPECT_EQ(big.warnings().back(), "A: text cut at 64 KB");

    // A file cut off in the middle loads what it holds, says why, and is never printed.
    const std::string whole = fixture("master_detail");
    rp::Report cut;
    // Half a file still loads and returns true, with exactly one error starting "template XML
    // broken at line".
    ASSERT_TRUE(cut.loadFromText(whole.substr(0, whole.size() / 2)));
    ASSERT_EQ(cut.errors().size(), 1u);
    EXPECT_EQ(cut.errors().front().rfind("template XML broken at line", 0), 0u)
        << cut.errors().front();
    // A template with load errors is never printed; giving a printer name makes no difference.
    EXPECT_THROW(cut.print("CAIXA"), rp::ReportError);

    rp::Report none;
    // A missing file returns false and gives one error with its path.
    EXPECT_FALSE(none.loadFromFile("/nao/existe.fr3"));
    EXPECT_EQ(none.errors(), std::vector<std::string>{"template not found: /nao/existe.fr3"});
    EXPECT_THROW(none.print(), rp::ReportError);
}

}  // namespace

// Runs the tests through testsupport::runGuiTests and returns its result.
int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
