/*
 * Checks printer selection and printing against a CUPS scheduler that has a capture backend.
 * TextPages supplies one text line per page, and the fixture skips every test when the scheduler
 * is not ready. Each printing test tags its jobs with a unique token, waits for the captured jobs
 * that carry it, checks their queue, format, copies, title and text, then removes them. The
 * current printer persists from test to test: the first test must run before any selection, and
 * the later ones rely on what earlier selections leave behind.
 */
#include "platform/printing/PrintJob.h"
#include "platform/printing/Printers.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/cups/CaptureQueue.h"

#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace pp = platform::printing;
namespace cups = testsupport::cups;

namespace {

// One text line per page, drawn at 10 mm from the top-left corner.
class TextPages : public pp::PageSource {
public:
    // Each line becomes one page, so pageCount is the number of lines given.
    explicit TextPages(std::vector<std::string> lines) : m_lines(std::move(lines)) {}
    int pageCount() const override { return static_cast<int>(m_lines.size()); }
    // Every page has the same 80 by 100 mm size, whatever its index.
    QSizeF pageSizeMm(int) const override { return {80, 100}; }
    void paintPage(int page, QPainter& painter, double dpi) const override {
        QFont font("DejaVu Sans");
        font.setPointSizeF(10);
        // Rebinding the font to the painter's device makes the 10 point size follow that device's
        // resolution.
        painter.setFont(QFont(font, painter.device()));
        // Pixels per millimetre: at 300 dpi one mm is about 11.8 pixels, so the text starts about
        // 118 pixels in, with its baseline about 236 pixels down.
        const double mm = dpi / 25.4;
        // page must be below pageCount, since the line is read without a bounds check.
        painter.drawText(QPointF(10 * mm, 20 * mm), QString::fromStdString(m_lines[page]));
    }

private:
    std::vector<std::string> m_lines;
};

class PrintersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP in SetUp also skips the test body, so no test touches printers without the
        // scheduler.
        if (!cups::schedulerReady())
            GTEST_SKIP() << "no CUPS scheduler with the capture backend (run scripts/cups-test)";
    }
};

TEST_F(PrintersTest, CurrentPrinterStartsAsSystemDefaultAndSelectionFollowsInstalledNames) {
    // Runs first in this program, before any selection.
    ASSERT_FALSE(pp::systemDefaultPrinter().empty());
    // Before any selection, the current printer is the system default.
    EXPECT_EQ(pp::currentPrinter(), pp::systemDefaultPrinter());

    auto names = pp::installedPrinters();
    EXPECT_NE(std::find(names.begin(), names.end(), "COZINHA"), names.end());
    EXPECT_TRUE(pp::isInstalled("COZINHA"));
    // isInstalled matches only the exact spelling, while selectPrinter below ignores letter case.
    EXPECT_FALSE(pp::isInstalled("cozinha"));

    // Each row runs after the one before it: a refused name keeps whatever the last accepted name
    // selected.
    ASSERT_TRUE(pp::selectPrinter("BAR"));
    static const struct {
        const char* name;
        bool selects;
        const char* current;
    } kCases[] = {
        {"cozinha", true, "COZINHA"},  // letter case does not matter, installed spelling kept
        {"Default", false, "COZINHA"},       {"", false, "COZINHA"},
        {"NAO_INSTALADA", false, "COZINHA"}, {"caixa", true, "CAIXA"},
        {" CAIXA", false, "CAIXA"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(pp::selectPrinter(c.name), c.selects) << c.name;
        EXPECT_EQ(pp::currentPrinter(), c.current) << c.name;
    }
}

TEST_F(PrintersTest, JobReachesQueueAsPdfWithCopiesAndTitle) {
    // The token goes into the title and the text, so waitForJobs picks this test's jobs out of
    // whatever else the capture queue holds.
    const std::string token = cups::uniqueToken("copias");
    // The options carry 3 copies and the title, which the checks below read back from the captured
    // job.
    pp::printPages("CAIXA", TextPages({"primeira " + token, "segunda"}), {3, "ticket " + token});
    auto jobs = cups::waitForJobs(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].queue, "CAIXA");
    EXPECT_EQ(jobs[0].format(), "pdf");
    EXPECT_EQ(jobs[0].copies(), 3);
    EXPECT_EQ(jobs[0].title(), "ticket " + token);
    // Two lines, so two pages.
    EXPECT_EQ(cups::jobPages(jobs[0]), 2);
    EXPECT_NE(cups::jobText(jobs[0]).find("primeira " + token), std::string::npos);
    cups::removeJob(jobs[0]);
}

TEST_F(PrintersTest, PrintWithoutSelectionGoesToLastSelectedPrinter) {
    const std::string token = cups::uniqueToken("sem-selecao");
    // The callback receives the installed spelling of the name it was given.
    pp::withSelectedPrinter("bar", [](const std::string& p) { EXPECT_EQ(p, "BAR"); });
    // An empty name hands over the last selected printer, which is BAR from the line above.
    pp::withSelectedPrinter("", [&](const std::string& printer) {
        pp::printPages(printer, TextPages({token}), {1, token});
    });
    auto jobs = cups::waitForJobs(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].queue, "BAR");
    cups::removeJob(jobs[0]);
}

TEST_F(PrintersTest, UnknownPrinterIsAnError) {
    // An empty or unknown name throws, even while a printer is selected.
    EXPECT_THROW(pp::printPages("NAO_INSTALADA", TextPages({"x"}), {}), pp::PrintError);
    EXPECT_THROW(pp::printPages("", TextPages({"x"}), {}), pp::PrintError);
}

TEST_F(PrintersTest, ConcurrentSelectAndPrintKeepsEachJobOnItsPrinter) {
    constexpr int kThreads = 8, kJobsEach = 3;
    const std::string token = cups::uniqueToken("concorrente");
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        // Each thread selects its own queue, ZELK_T1 to ZELK_T8, and prints inside the callback.
        // If another thread's selection could slip in between, a job would land on the wrong queue
        // and the title check below would fail.
        threads.emplace_back([t, &token] {
            const std::string queue = "ZELK_T" + std::to_string(t);
            for (int j = 0; j < kJobsEach; ++j) {
                const std::string title = token + " " + queue + " " + std::to_string(j);
                pp::withSelectedPrinter(queue, [&](const std::string& printer) {
                    pp::printPages(printer, TextPages({title}), {1, title});
                });
            }
        });
    }
    for (auto& t : threads) t.join();
    // 8 threads of 3 jobs each make 24 jobs, waited for up to 30 seconds.
    auto jobs = cups::waitForJobs(token, kThreads * kJobsEach, std::chrono::seconds(30));
    ASSERT_EQ(jobs.size(), static_cast<size_t>(kThreads * kJobsEach));
    // The queue name is searched with a space on each side, so one queue name cannot match inside
    // a longer one.
    for (const auto& job : jobs) {
        // The title names the queue its thread selected.
        EXPECT_NE(job.title().find(" " + job.queue + " "), std::string::npos)
            << job.title() << " landed on " << job.queue;
        // The title is also drawn as the page's text, so the captured text must contain it.
        EXPECT_NE(cups::jobText(job).find(job.title()), std::string::npos);
        cups::removeJob(job);
    }
}

}  // namespace

// The tests run through the shared GUI test runner, since the pages are drawn with QFont and
// QPainter.
int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
