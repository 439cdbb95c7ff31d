/*
 * A modal dialog showing prepared pages through a PageView inside a scroll area, with a toolbar
 * for page moves, zoom steps, fit modes, printing and PDF export. Each change of page or zoom goes
 * to the view first and then through refresh, which brings the page box, page label, action states
 * and zoom box in line with the view while their signals are blocked, so their handlers do not run
 * again. m_fit records an active fit mode, which resizeEvent reapplies; choosing a zoom step
 * clears it. Exceptions from printing or export are shown in a message box.
 */
#include "platform/reportui/PreviewWindow.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/printing/PrintJob.h"
#include "platform/reportui/PageView.h"
#include "platform/reportui/PrintDialog.h"

namespace platform::reportui {

namespace {

// Zoom steps of the toolbar, and the two fits.
const double kZooms[] = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// The zoom steps, then the two fits (data -1 for the page's width, -2 for the whole page).
QComboBox* zoomBox(QToolBar* toolbar) {
    auto* box = new QComboBox(toolbar);
    box->setObjectName("cbZoom");
    // Each step keeps its factor as item data; 0.25 is shown as "25%".
    for (double z : kZooms) box->addItem(QString::number(z * 100) + "%", z);
    // The -1 and -2 data mark the fit items that connectPageControls looks for.
    box->addItem("Largura da página", -1.0);
    box->addItem("Página inteira", -2.0);
    return box;
}

// The page number box and the zoom box move the preview as they are changed.
void connectPageControls(PreviewWindow* w) {
    // The box counts pages from 1, the view from 0; a page already shown is not shown again.
    QObject::connect(w->edPagina, &QSpinBox::valueChanged, w, [w](int v) {
        if (v - 1 != w->currentPage()) w->showPage(v - 1);
    });
    // activated fires only on the operator's choice, not when refresh sets the index.
    QObject::connect(w->cbZoom, &QComboBox::activated, w, [w](int index) {
        const double z = w->cbZoom->itemData(index).toDouble();
        if (z == -1.0)
            w->fitWidth();
        else if (z == -2.0)
            w->fitPage();
        else
            w->setZoom(z);
    });
}

}  // namespace

PreviewWindow::PreviewWindow(std::shared_ptr<const report::PreparedPages> pages,
                             const std::string& title, QWidget* parent)
    : QDialog(parent), m_pages(std::move(pages)), m_title(title) {
    // A null set of pages becomes an empty one, so the dereferences of m_pages elsewhere never
    // meet null.
    if (!m_pages) m_pages = std::make_shared<report::PreparedPages>();
    setObjectName("PreviewWindow");
    setWindowTitle(
        QString::fromStdString(title.empty() ? "Visualização" : "Visualização - " + title));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(900, 700);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName("tbPreview");
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto action = [this](const char* name, const QString& text, const QKeySequence& key,
                         std::function<void()> run) {
        return addToolbarAction(m_toolbar, this, name, text, key, std::move(run));
    };
    acImprimir = action("acImprimir", "Imprimir", QKeySequence::Print, [this] { print(); });
    acExportarPdf = action("acExportarPdf", "PDF", QKeySequence(), [this] { choosePdf(); });
    m_toolbar->addSeparator();
    acPrimeira =
        action("acPrimeira", "|<", QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { showPage(0); });
    // At the first page this asks for page -1, which PageView::setPage clamps to 0.
    acAnterior = action("acAnterior", "<", QKeySequence(), [this] { showPage(currentPage() - 1); });
    edPagina = new QSpinBox(m_toolbar);
    edPagina->setObjectName("edPagina");
    m_toolbar->addWidget(edPagina);
    lbPaginas = new QLabel(m_toolbar);
    lbPaginas->setObjectName("lbPaginas");
    m_toolbar->addWidget(lbPaginas);
    acProxima = action("acProxima", ">", QKeySequence(), [this] { showPage(currentPage() + 1); });
    acUltima = action("acUltima", ">|", QKeySequence(Qt::CTRL | Qt::Key_End),
                      [this] { showPage(pageCount() - 1); });
    m_toolbar->addSeparator();
    acMenosZoom = action("acMenosZoom", "-", QKeySequence::ZoomOut, [this] { zoomOut(); });
    cbZoom = zoomBox(m_toolbar);
    m_toolbar->addWidget(cbZoom);
    acMaisZoom = action("acMaisZoom", "+", QKeySequence::ZoomIn, [this] { zoomIn(); });
    m_toolbar->addSeparator();
    acFechar = action("acFechar", "Fechar", QKeySequence(), [this] { accept(); });

    // The scroll area takes ownership of the view through setWidget.
    m_view = new PageView;
    m_view->setPages(m_pages);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("scPaginas");
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_scroll, 1);

    // The range starts at 1 even with no pages, so refresh can still set the value 1.
    edPagina->setRange(1, std::max(1, pageCount()));
    connectPageControls(this);
    // Fits the width at the size known now; because m_fit stays 1, resizeEvent fits again whenever
    // the dialog is resized.
    fitWidth();
    refresh();
}

int PreviewWindow::pageCount() const { return m_pages->pageCount(); }

int PreviewWindow::currentPage() const { return m_view->page(); }

void PreviewWindow::showPage(int page) {
    m_view->setPage(page);
    // A new page is shown from its top.
    m_scroll->verticalScrollBar()->setValue(0);
    refresh();
}

void PreviewWindow::setZoom(double zoom) {
    // A chosen zoom ends the fit mode, so resizing no longer changes it.
    m_fit = 0;
    m_view->setZoom(zoom);
    refresh();
}

double PreviewWindow::zoom() const { return m_view->zoom(); }

void PreviewWindow::zoomIn() {
    // Takes the first step above the current zoom, e.g. 1.1 after a fit gives 1.25; the 1e-6
    // margin keeps a zoom equal to a step from counting as below it. At 4.0 nothing changes.
    for (double z : kZooms)
        if (z > zoom() + 1e-6) return setZoom(z);
}

void PreviewWindow::zoomOut() {
    // Walks the steps from the largest down, e.g. 1.1 gives 1.0; at 0.25 nothing changes.
    for (auto it = std::rbegin(kZooms); it != std::rend(kZooms); ++it)
        if (*it < zoom() - 1e-6) return setZoom(*it);
}

void PreviewWindow::fitWidth() {
    // The viewport's width leaves out the scroll area's frame and scroll bar.
    m_view->setZoom(m_view->zoomToFitWidth(m_scroll->viewport()->width()));
    m_fit = 1;
    refresh();
}

void PreviewWindow::fitPage() {
    m_view->setZoom(m_view->zoomToFitPage(m_scroll->viewport()->size()));
    m_fit = 2;
    refresh();
}

void PreviewWindow::refresh() {
    const int count = pageCount();
    const QSignalBlocker block(edPagina);
    edPagina->setValue(currentPage() + 1);
    lbPaginas->setText(QString(" de %1 ").arg(count));
    acPrimeira->setEnabled(currentPage() > 0);
    acAnterior->setEnabled(currentPage() > 0);
    acProxima->setEnabled(currentPage() + 1 < count);
    acUltima->setEnabled(currentPage() + 1 < count);
    acImprimir->setEnabled(count > 0);
    acExportarPdf->setEnabled(count > 0);
    const QSignalBlocker blockZoom(cbZoom);
    // The two fit items are last: with 11 items page width is index 9 and whole page index 10.
    const int fitIndex = cbZoom->count() - (m_fit == 1 ? 2 : 1);
    // Index -1 shows no item while no fit is active.
    cbZoom->setCurrentIndex(m_fit ? fitIndex : -1);
    if (!m_fit) cbZoom->setEditText(QString::number(qRound(zoom() * 100)) + "%");
}

void PreviewWindow::print() {
    try {
        // onPrint replaces the dialog and the printer call entirely; its exceptions are reported
        // the same way.
        if (onPrint) {
            onPrint();
            return;
        }
        PrintDialog dialog(this);
        if (dialog.exec() != QDialog::Accepted) return;
        // The title given to the window goes along with the copies chosen.
        printing::printPages(dialog.printer(), *m_pages, {dialog.copies(), m_title});
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "Imprimir", QString::fromStdString(e.what()));
    }
}

void PreviewWindow::exportPdf(const std::string& path) const {
    printing::writePdf(path, *m_pages, m_title);
}

void PreviewWindow::choosePdf() {
    // A slash in the title is replaced so the suggested name is not read as a folder path.
    QString name = QString::fromStdString(m_title.empty() ? "relatorio" : m_title);
    name.replace('/', '_');
    const QString path =
        QFileDialog::getSaveFileName(this, "Exportar para PDF", name + ".pdf", "PDF (*.pdf)");
    // An empty path means the operator cancelled.
    if (path.isEmpty()) return;
    try {
        exportPdf(path.toStdString());
    } catch (const std::exception& e) {
        QMessageBox::warning(this, "Exportar para PDF", QString::fromStdString(e.what()));
    }
}

void PreviewWindow::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_PageDown:
            // Stepping past the first or last page is clamped by PageView::setPage.
            showPage(currentPage() + 1);
            return;
        case Qt::Key_PageUp:
            showPage(currentPage() - 1);
            return;
        default:
            // Other keys keep the dialog's usual handling, such as Escape closing it.
            QDialog::keyPressEvent(e);
    }
}

void PreviewWindow::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // Only the fit modes follow the new size; a chosen zoom stays as it is.
    if (m_fit == 1)
        fitWidth();
    else if (m_fit == 2)
        fitPage();
}

}  // namespace platform::reportui
