#pragma once

#include <QSizeF>
#include <functional>
#include <stdexcept>
#include <string>

class QPainter;

namespace platform::printing {

//! A printing failure: no printer, a printer that cannot be opened, a file that cannot be
//! written.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! Pages that can be drawn on any device: the printing layer asks for their count, each page's
//! size and then draws them.
class PageSource {
public:
    virtual ~PageSource() = default;
    virtual int pageCount() const = 0;
    //! Size of a page in millimetres (width, height).
    virtual QSizeF pageSizeMm(int page) const = 0;
    //! Draws a page whose top-left corner is at the painter's origin, at `dpi` device pixels
    //! per inch.
    virtual void paintPage(int page, QPainter& painter, double dpi) const = 0;
};

struct PrintOptions {
    int copies = 1;     //!< 1 or more; values below 1 print one copy
    std::string title;  //!< job title shown by the spooler
};

//! The resolution of PDF files written here, pixels per inch.
constexpr int kPdfResolution = 300;

//! Prints the pages on the named installed printer. Needs a QGuiApplication in the process; may
//! run on any thread. Throws PrintError when the printer is not installed or cannot be opened.
void printPages(const std::string& printer, const PageSource& pages, const PrintOptions& options);

//! The same with pages made for the printer: `pagesFor` gets the printer's resolution (pixels
//! per inch) once the printer is open and before anything is sent to it, and answers the pages
//! laid out for that resolution; they must live until the call returns. An exception of
//! `pagesFor` ends the job before it starts and passes through.
void printPages(const std::string& printer,
                const std::function<const PageSource&(int dpi)>& pagesFor,
                const PrintOptions& options);

//! Writes the pages to a PDF file of kPdfResolution. Throws PrintError when the file cannot be
//! written.
void writePdf(const std::string& path, const PageSource& pages, const std::string& title);

}  // namespace platform::printing
