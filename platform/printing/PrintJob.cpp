/*
 * Draws PageSource pages on an installed printer or into a PDF file through a QPainter. Both entry
 * points give the device the first page's layout before the painter begins. paintAll then draws
 * the pages in order, setting each later page's layout before newPage, so pages of mixed sizes and
 * orientations each keep their own sheet. Failures surface as PrintError.
 */
#include "platform/printing/PrintJob.h"

#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>

namespace platform::printing {

namespace {

// Sizes are clamped first, so a 0 x 0 page gets a 10 x 10 mm sheet. A 297 x 210 page becomes a 210
// x 297 size turned Landscape, and equal sides stay Portrait. Zero margins put the page origin at
// the sheet corner.
QPageLayout layoutFor(const PageSource& pages, int page) {
    QSizeF mm = pages.pageSizeMm(page);
    // Qt refuses empty page sizes; a broken page still gets a sheet instead of failing the job.
    mm.setWidth(std::clamp(mm.width(), 10.0, 5000.0));
    mm.setHeight(std::clamp(mm.height(), 10.0, 20000.0));
    const auto orientation =
        mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
    // QPageSize keeps sizes as portrait; the orientation turns it back.
    const QSizeF portrait(std::min(mm.width(), mm.height()), std::max(mm.width(), mm.height()));
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       orientation, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

// Draws every page on a device that is already set up for the first page.
template <class Device>
void paintAll(Device& device, QPainter& painter, const PageSource& pages) {
    for (int i = 0; i < pages.pageCount(); ++i) {
        if (i > 0) {
            device.setPageLayout(layoutFor(pages, i));
            if (!device.newPage()) throw PrintError("cannot start a new page");
        }
        // save and restore keep any transform or pen a page leaves behind from reaching the next
        // page.
        painter.save();
        pages.paintPage(i, painter, device.resolution());
        painter.restore();
    }
}

}  // namespace

void printPages(const std::string& printer, const PageSource& pages, const PrintOptions& options) {
    printPages(
        printer, [&pages](int) -> const PageSource& { return pages; }, options);
}

void printPages(const std::string& printer,
                const std::function<const PageSource&(int dpi)>& pagesFor,
                const PrintOptions& options) {
    if (printer.empty()) throw PrintError("no printer to print on");
    QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(printer));
    if (info.isNull()) throw PrintError("printer not installed: " + printer);

    QPrinter device(info, QPrinter::HighResolution);
    device.setOutputFormat(QPrinter::NativeFormat);
    device.setPrinterName(QString::fromStdString(printer));
    // The pages are asked for once the device exists, so they can be laid out for its real
    // resolution, and before the painter begins; zero pages return without starting a job.
    const PageSource& pages = pagesFor(device.resolution());
    if (pages.pageCount() <= 0) return;
    device.setDocName(QString::fromStdString(options.title.empty() ? "report" : options.title));
    device.setCopyCount(std::max(1, options.copies));
    device.setFullPage(true);
    device.setPageLayout(layoutFor(pages, 0));
    QPainter painter;
    if (!painter.begin(&device)) throw PrintError("cannot open printer " + printer);
    try {
        paintAll(device, painter, pages);
    } catch (...) {
        // A job that fails while drawing is aborted before the painter closes, and the exception
        // then passes through.
        device.abort();
        painter.end();
        throw;
    }
    if (!painter.end()) throw PrintError("printing failed on " + printer);
}

void writePdf(const std::string& path, const PageSource& pages, const std::string& title) {
    QPdfWriter device(QString::fromStdString(path));
    device.setResolution(kPdfResolution);
    device.setTitle(QString::fromStdString(title));
    device.setCreator("zelk");
    if (pages.pageCount() > 0) device.setPageLayout(layoutFor(pages, 0));
    QPainter painter;
    if (!painter.begin(&device)) throw PrintError("cannot write " + path);
    paintAll(device, painter, pages);
    if (!painter.end()) throw PrintError("cannot write " + path);
    // A successful end alone is not taken as proof that the file exists.
    if (!QFile::exists(QString::fromStdString(path))) throw PrintError("cannot write " + path);
}

}  // namespace platform::printing
