// The report preview on the offscreen platform: paging, zoom, PDF export, and printing through
// its print dialog onto a CUPS capture queue.

#include "platform/reportui/PreviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/report/Report.h"
#include "platform/reportui/PrintDialog.h"
#include "tests/support/TempDir.h"
#include "tests/support/cups/CaptureQueue.h"

namespace rp = platform::report;
namespace ru = platform::reportui;
namespace cups = testsupport::cups;

namespace {

// Three A4 pages, "PAGINA 1" to "PAGINA 3".
std::shared_ptr<rp::PreparedPages> threePages() {
    // Each page carries a single text line with its own number, so the PDF export test can find
    // every page by its text.
    auto pages = std::make_shared<rp::PreparedPages>();
    for (int i = 1; i <= 3; ++i) {
        rp::PreparedPage page;
        rp::DrawItem text;
        text.rect = QRectF(40, 40, 400, 30);
        text.lineHeight = 20;
        text.font.pointSize = 14;
        text.lines = {QString("PAGINA %1").arg(i)};
        page.items.push_back(text);
        pages->pages.push_back(page);
    }
    return pages;
}

}  // namespace

TEST(Preview, PagesThroughAndZooms) {
    ru::PreviewWindow preview(threePages(), "mensal");
    preview.show();
    EXPECT_EQ(preview.pageCount(), 3);
    EXPECT_EQ(preview.currentPage(), 0);
    EXPECT_EQ(preview.lbPaginas->text().trimmed(), "de 3");
    EXPECT_FALSE(preview.acAnterior->isEnabled());
    preview.acProxima->trigger();
    EXPECT_EQ(preview.currentPage(), 1);
    // The spin box counts from one while currentPage() counts from zero, so page index 1 shows as
    // 2.
    EXPECT_EQ(preview.edPagina->value(), 2);
    preview.acUltima->trigger();
    EXPECT_EQ(preview.currentPage(), 2);
    EXPECT_FALSE(preview.acProxima->isEnabled());
    preview.acProxima->trigger();  // past the end: stays
    EXPECT_EQ(preview.currentPage(), 2);
    // Editing the spin box also moves the preview: the value 1 selects index 0.
    preview.edPagina->setValue(1);
    EXPECT_EQ(preview.currentPage(), 0);

    // Zoom is set to a known 1.0 first so the steps can be traced: one zoom-in gives 1.25 and two
    // zoom-outs then give 0.75, a step of 0.25 each way.
    preview.setZoom(1.0);
    preview.acMaisZoom->trigger();
    EXPECT_DOUBLE_EQ(preview.zoom(), 1.25);
    preview.acMenosZoom->trigger();
    preview.acMenosZoom->trigger();
    EXPECT_DOUBLE_EQ(preview.zoom(), 0.75);
    // The fitted zoom depends on the window's size, so only a lower bound is checked.
    preview.fitWidth();
    EXPECT_GT(preview.zoom(), 0.1);
    // Grabbing renders the whole window on the offscreen platform; a null image would mean nothing
    // was drawn.
    const QImage shot = preview.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST(Preview, ExportsPdf) {
    testsupport::TempDir tmp;
    ru::PreviewWindow preview(threePages(), "mensal");
    preview.exportPdf(tmp.file("mensal.pdf"));
    // pdftotext writes the PDF's text to standard output, and the layout option keeps each page's
    // line together for the search below.
    const auto text = cups::runCommand("pdftotext -layout '" + tmp.file("mensal.pdf") + "' -");
    ASSERT_TRUE(text.has_value());
    for (const char* want : {"PAGINA 1", "PAGINA 2", "PAGINA 3"})
        EXPECT_NE(text->find(want), std::string::npos) << want << " in\n" << *text;
    // A target inside folders that do not exist makes the export throw.
    EXPECT_THROW(preview.exportPdf(tmp.file("nao/existe/x.pdf")), std::exception);
}

TEST(Preview, PrintsThroughItsDialogOnTheChosenQueue) {
    if (!cups::schedulerReady()) GTEST_SKIP() << "no CUPS scheduler with the capture backend";
    // The token names the report, and waitForJobs looks for this run's jobs by it, so jobs left on
    // the queue by other runs are not counted.
    const std::string token = cups::uniqueToken("preview");
    ru::PreviewWindow preview(threePages(), token);
    preview.show();
    bool chose = false;
    // trigger() does not return while the print dialog is open, so a timer polling every 10 ms
    // finds the visible dialog and drives it from inside that wait.
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<ru::PrintDialog*>(w);
            if (!dialog || !dialog->isVisible()) continue;
            // Stopping first keeps the handler from driving the same dialog twice.
            timer.stop();
            // The queue is named in lower case; printer() must report it in the queue's own case.
            dialog->setPrinter("zelk_t4");  // any letter case
            chose = dialog->printer() == "ZELK_T4";
            dialog->edCopias->setValue(2);
            dialog->btImprimir->click();
            return;
        }
    });
    timer.start();
    preview.acImprimir->trigger();
    ASSERT_TRUE(chose);
    const auto jobs = cups::waitForJobs(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].queue, "ZELK_T4");
    EXPECT_EQ(jobs[0].copies(), 2);
    EXPECT_EQ(cups::jobPages(jobs[0]), 3);
    // Removing the job keeps it from being found by the wait at the end of the test.
    cups::removeJob(jobs[0]);

    // Cancelled: nothing printed. A print action of the caller's own replaces the dialog.
    QTimer cancel;
    cancel.setInterval(10);
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<ru::PrintDialog*>(w); dialog && dialog->isVisible()) {
                cancel.stop();
                dialog->btCancelar->click();
            }
    });
    cancel.start();
    preview.acImprimir->trigger();
    int own = 0;
    // With onPrint set, the action calls it instead of opening the dialog; the cancel timer has
    // already stopped after the cancelled dialog.
    preview.onPrint = [&] { ++own; };
    preview.acImprimir->trigger();
    EXPECT_EQ(own, 1);
    // Waiting 1.5 seconds with no job found shows that neither the cancelled dialog nor the
    // caller's own action printed anything.
    EXPECT_TRUE(cups::waitForJobs(token, 1, std::chrono::milliseconds(1500)).empty());
}

int main(int argc, char** argv) {
    // The platform is set before QApplication is built, because the application picks its platform
    // when it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
