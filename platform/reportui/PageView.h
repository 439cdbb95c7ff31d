#pragma once

// A widget that shows one page of a PageSource on a grey desk at a zoom factor. The report
// preview and the designer both show their pages through it.
//
//   auto* view = new PageView;
//   view->setPages(pages);          // shared: the pages outlive the widget's use of them
//   view->setPage(2);
//   view->setZoom(1.5);             // 150 %: one page pixel (1/96 inch) is 1.5 screen pixels
//   view->onMouse = [](QMouseEvent* e, QPointF pagePoint) { ... };

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/printing/PrintJob.h"

class QAction;
class QKeySequence;
class QToolBar;

namespace platform::reportui {

class PageView : public QWidget {
public:
    explicit PageView(QWidget* parent = nullptr);

    void setPages(std::shared_ptr<const printing::PageSource> pages);
    const printing::PageSource* pages() const { return m_pages.get(); }
    //! Shows a page (clamped to the pages there are).
    void setPage(int page);
    int page() const { return m_page; }
    //! 0.1 to 8; 1 shows the page at 96 pixels per inch.
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    //! The zoom at which the page's width, or the whole page, fills a viewport of that size.
    double zoomToFitWidth(int viewportWidth) const;
    double zoomToFitPage(const QSize& viewport) const;

    //! Page pixels (96 per inch, from the page's top-left corner) of a widget point, and back.
    QPointF toPage(const QPointF& widgetPoint) const;
    QPointF toWidget(const QPointF& pagePoint) const;

    //! Mouse presses, moves and releases, with the point in page pixels.
    std::function<void(QMouseEvent*, QPointF)> onMouse;
    //! Keys pressed while the page has the focus; true when the key was used.
    std::function<bool(QKeyEvent*)> onKey;
    //! Drawn over the page, the painter in page pixels (designers draw selections here).
    std::function<void(QPainter&)> onOverlay;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSizeF pagePixels() const;  // the page's size in page pixels
    void resizeToPage();

    std::shared_ptr<const printing::PageSource> m_pages;
    int m_page = 0;
    double m_zoom = 1;
    static constexpr int kDesk = 12;  // grey margin around the page, in screen pixels
};

//! A toolbar button of the windows that show pages, named so that tests and callers can find
//! it; triggered, it calls `run` (while `context` lives).
QAction* addToolbarAction(QToolBar* toolbar, QObject* context, const char* name,
                          const QString& text, const QKeySequence& key, std::function<void()> run);

}  // namespace platform::reportui
