#pragma once

// The report preview: the prepared pages of a run, page by page, with zoom, printing and
// export to PDF. Callers may put buttons of their own on its toolbar.
//
//   PreviewWindow preview(report.sharedPages(), "Vendas do mês");
//   preview.onPrint = [&] { report.print(); };        // else: print dialog, then the printer
//   auto* email = new QToolButton(preview.toolbar());
//   preview.toolbar()->addWidget(email);
//   preview.exec();                                   // modal, as a report's preview is

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "platform/report/PreparedPages.h"

class QAction;
class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace platform::reportui {

class PageView;

class PreviewWindow : public QDialog {
public:
    PreviewWindow(std::shared_ptr<const report::PreparedPages> pages, const std::string& title,
                  QWidget* parent = nullptr);

    QToolBar* toolbar() const { return m_toolbar; }
    PageView* view() const { return m_view; }
    int pageCount() const;
    int currentPage() const;
    void showPage(int page);
    void setZoom(double zoom);
    double zoom() const;
    void zoomIn();
    void zoomOut();
    void fitWidth();
    void fitPage();

    //! Runs the print action: onPrint when set, else the print dialog and then the chosen
    //! printer. Failures are shown to the operator.
    void print();
    //! Writes the pages to a PDF file; throws printing::PrintError when it cannot.
    void exportPdf(const std::string& path) const;

    //! Replaces the print action (a report prints through its own options).
    std::function<void()> onPrint;

    QAction* acPrimeira;
    QAction* acAnterior;
    QAction* acProxima;
    QAction* acUltima;
    QAction* acMenosZoom;
    QAction* acMaisZoom;
    QAction* acImprimir;
    QAction* acExportarPdf;
    QAction* acFechar;
    QSpinBox* edPagina;
    QLabel* lbPaginas;
    QComboBox* cbZoom;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildToolbar();
    void refresh();
    void choosePdf();

    std::shared_ptr<const report::PreparedPages> m_pages;
    std::string m_title;
    QToolBar* m_toolbar;
    QScrollArea* m_scroll;
    PageView* m_view;
    int m_fit = 1;  // 0 none, 1 page width, 2 whole page: kept while the window is resized
};

}  // namespace platform::reportui
