#pragma once

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/printing/PrintJob.h"
#include "platform/report/Template.h"

namespace platform::report {

//! One thing drawn on a prepared page; coordinates are pixels at 96 per inch from the page's
//! top-left corner.
struct DrawItem {
    enum class Kind { Text, Line, Shape, Picture, Barcode, CheckBox } kind = Kind::Text;
    QRectF rect;
    FrameSpec frame;
    QColor fill;
    // text: the lines as the layout broke them with the metrics of the device the pages were
    // laid out for (for a barcode, its human-readable line); every device draws exactly these
    // lines, so what the layout made room for is what the paper shows. `wrap`: the text was
    // broken to fit the box's width.
    FontSpec font;
    std::vector<QString> lines;
    bool wrap = false;
    Qt::Alignment hAlign = Qt::AlignLeft, vAlign = Qt::AlignTop;
    double gapX = 0, gapY = 0, lineHeight = 0;
    // line and shape
    QLineF line;
    ShapeKind shape = ShapeKind::Rectangle;
    // picture
    QImage image;
    bool keepAspect = true, center = false, stretched = true;
    // barcode: bar and space widths (linear) or QR modules, drawn to fill the rectangle
    std::vector<uint8_t> barWidths;
    int barUnits = 0;
    int qrSize = 0, quietZone = 0;
    std::vector<uint8_t> qrDark;
    int rotation = 0;
    // check box
    bool checked = false;
    int mark =
        0;  // checked: cross, check, line cross, plus; unchecked: none, cross, line cross, minus
    QColor markColor = Qt::black;
};

struct PreparedPage {
    double widthMm = 210, heightMm = 297;
    std::vector<DrawItem> items;
};

//! The pages a report laid out, ready to print, export or render. Their text was broken into
//! lines with the font metrics of a device of `dpi` pixels per inch. Drawn on any device, each
//! line stands where the layout put it; a line that the device draws wider than its box (one
//! of another resolution, whose hinting and whole-pixel sizes differ) is narrowed to the box
//! rather than cut.
class PreparedPages : public printing::PageSource {
public:
    std::vector<PreparedPage> pages;
    double dpi = 96;

    int pageCount() const override { return static_cast<int>(pages.size()); }
    QSizeF pageSizeMm(int page) const override;
    void paintPage(int page, QPainter& painter, double dpi) const override;
    //! The page as an image at `dpi` pixels per inch on a white background.
    QImage render(int page, double dpi) const;
    //! All text of a page, one drawn line per line, top to bottom (for checks and logs).
    std::string pageText(int page) const;
};

//! The lines text shows on a device: broken at its line breaks and, when it wraps, at word
//! boundaries (anywhere in a word longer than the width) to fit `width` device pixels, with
//! the metrics of `font` on `device`; trailing blanks of a wrapped line dropped; at most
//! `maxLines` lines.
std::vector<QString> breakTextOn(const QString& text, const QFont& font, QPaintDevice* device,
                                 double width, bool wrap, int maxLines);

//! Font of a spec as Qt sees it, sized for 96 pixels per inch.
QFont makeFont(const FontSpec& spec);
//! The font for drawing on (or measuring for) a device: sized for the device's resolution, and
//! with a fixed pitch kept at exactly that pitch there (whole-pixel font sizes would drift).
QFont makeFont(const FontSpec& spec, QPaintDevice* device);

}  // namespace platform::report
