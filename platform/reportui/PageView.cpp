/*
 * Draws one page of a shared page source on a grey desk at a zoom factor, and passes mouse points,
 * converted to page pixels, to the callbacks that the preview and designer windows set. Every
 * setter clamps its value, resizes the widget to sizeHint and repaints, so an enclosing scroll
 * area always sees the current page size. The page source paints at 96 times the zoom pixels per
 * inch; the overlay callback gets a painter scaled to page pixels, the same units toPage gives
 * onMouse. The file also holds the helper that makes named toolbar actions.
 */
#include "platform/reportui/PageView.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolBar>
#include <algorithm>
#include <cmath>

namespace platform::reportui {

namespace {
// 96 page pixels per inch over 25.4 mm per inch gives about 3.78 pixels per millimetre, so a 210
// mm A4 width is about 793.7 pixels.
constexpr double kPixelsPerMm = 96.0 / 25.4;
}

PageView::PageView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    resizeToPage();
}

void PageView::setPages(std::shared_ptr<const printing::PageSource> pages) {
    m_pages = std::move(pages);
    const int count = m_pages ? m_pages->pageCount() : 0;
    // max(0, count - 1) keeps the upper bound at or above the lower one, as clamp requires; with
    // no pages the page becomes 0.
    m_page = std::clamp(m_page, 0, std::max(0, count - 1));
    resizeToPage();
    update();
}

void PageView::setPage(int page) {
    const int count = m_pages ? m_pages->pageCount() : 0;
    m_page = std::clamp(page, 0, std::max(0, count - 1));
    resizeToPage();
    update();
}

void PageView::setZoom(double zoom) {
    m_zoom = std::clamp(zoom, 0.1, 8.0);
    resizeToPage();
    update();
}

QSizeF PageView::pagePixels() const {
    // With no pages the view still shows an empty portrait A4 sheet.
    if (!m_pages || m_pages->pageCount() == 0) return {210 * kPixelsPerMm, 297 * kPixelsPerMm};
    const QSizeF mm = m_pages->pageSizeMm(m_page);
    return {mm.width() * kPixelsPerMm, mm.height() * kPixelsPerMm};
}

double PageView::zoomToFitWidth(int viewportWidth) const {
    // Takes off the desk on both sides and 4 more pixels; e.g. viewport 840 with A4 width 793.7
    // gives (840 - 24 - 4) / 793.7 ≈ 1.02. The 0.1 floor keeps a tiny viewport from giving a zero
    // or negative zoom.
    return std::max(0.1, (viewportWidth - 2.0 * kDesk - 4) / pagePixels().width());
}

double PageView::zoomToFitPage(const QSize& viewport) const {
    const QSizeF px = pagePixels();
    return std::max(0.1, std::min((viewport.width() - 2.0 * kDesk - 4) / px.width(),
                                  (viewport.height() - 2.0 * kDesk - 4) / px.height()));
}

QSize PageView::sizeHint() const {
    // Rounded up so the widget never cuts off the page's last fractional pixel.
    const QSizeF px = pagePixels() * m_zoom;
    return {static_cast<int>(std::ceil(px.width())) + 2 * kDesk,
            static_cast<int>(std::ceil(px.height())) + 2 * kDesk};
}

void PageView::resizeToPage() { resize(sizeHint()); }

QPointF PageView::toPage(const QPointF& p) const {
    // Inverse of toWidget: at zoom 2, widget point (112, 62) is page point (50, 25).
    return {(p.x() - kDesk) / m_zoom, (p.y() - kDesk) / m_zoom};
}

QPointF PageView::toWidget(const QPointF& p) const {
    return {p.x() * m_zoom + kDesk, p.y() * m_zoom + kDesk};
}

void PageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(160, 160, 160));
    const QSizeF px = pagePixels() * m_zoom;
    const QRectF page(kDesk, kDesk, px.width(), px.height());
    p.fillRect(page.translated(3, 3), QColor(110, 110, 110));
    p.fillRect(page, Qt::white);
    // With an empty source m_page is still 0, so this guard keeps paintPage from being asked for a
    // page that does not exist.
    if (m_pages && m_page < m_pages->pageCount()) {
        p.save();
        p.setClipRect(page);
        p.translate(page.topLeft());
        // The painter is only translated, not scaled: the source scales itself from the resolution
        // it is given.
        m_pages->paintPage(m_page, p, 96.0 * m_zoom);
        p.restore();
    }
    if (onOverlay) {
        p.save();
        p.translate(page.topLeft());
        // Scaled after the translation so the overlay draws in page pixels; unlike the page it is
        // not clipped.
        p.scale(m_zoom, m_zoom);
        onOverlay(p);
        p.restore();
    }
}

void PageView::mousePressEvent(QMouseEvent* e) {
    // Taking focus on a click lets the arrow and Delete keys that follow reach onKey.
    setFocus();
    if (onMouse) onMouse(e, toPage(e->position()));
}

void PageView::mouseMoveEvent(QMouseEvent* e) {
    if (onMouse) onMouse(e, toPage(e->position()));
}

void PageView::mouseReleaseEvent(QMouseEvent* e) {
    if (onMouse) onMouse(e, toPage(e->position()));
}

void PageView::keyPressEvent(QKeyEvent* e) {
    if (onKey && onKey(e)) {
        e->accept();
        return;
    }
    // Keys onKey does not use go to the parent widgets.
    QWidget::keyPressEvent(e);
}

QAction* addToolbarAction(QToolBar* toolbar, QObject* context, const char* name,
                          const QString& text, const QKeySequence& key, std::function<void()> run) {
    auto* a = toolbar->addAction(text);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    // Tied to context, so the connection ends when context is destroyed.
    QObject::connect(a, &QAction::triggered, context, [run = std::move(run)] { run(); });
    return a;
}

}  // namespace platform::reportui
