/*
 * Turns laid-out pages into pixels and text: fonts come from their specs, text is broken into
 * lines, and each item kind is painted on a QPainter. Every helper multiplies the item's
 * coordinates, which are pixels at 96 per inch, by k = dpi / 96 before drawing, so one page paints
 * at any resolution. paintPage walks a page's items in their stored order and, for most kinds,
 * fills the background, draws the content and then the frame on top. render builds a white image
 * sized from the page's millimetres and paints into it. pageText gathers the text lines of a page
 * in reading order.
 */
#include "platform/report/PreparedPages.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace platform::report {

// Stretch 100 is Qt's default, so only other values are set, clamped to the 1 to 4000 range that
// QFont::setStretch accepts.
QFont makeFont(const FontSpec& spec) {
    QFont f(spec.family);
    f.setPointSizeF(spec.pointSize);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setStrikeOut(spec.strikeOut);
    if (spec.stretch != 100) f.setStretch(std::clamp(spec.stretch, 1, 4000));
    return f;
}

// With a pitch, the letter spacing is set so that each character advances exactly pitch * dpi / 96
// device pixels. For example, pitch 10 at 300 dpi gives 31.25 px; if '0' advances 30 px on the
// device, 1.25 px of spacing is added. A null device is treated as 96 dpi.
QFont makeFont(const FontSpec& spec, QPaintDevice* device) {
    QFont f(makeFont(spec), device);
    if (spec.pitch > 0) {
        const double dpi = device ? device->logicalDpiX() : 96;
        const double advance = QFontMetricsF(f, device).horizontalAdvance(QLatin1Char('0'));
        f.setLetterSpacing(QFont::AbsoluteSpacing, spec.pitch * dpi / 96 - advance);
    }
    return f;
}

// Works one '\n'-separated paragraph at a time. maxLines is checked before each paragraph and
// before each wrapped line, so the result never holds more than maxLines entries. An empty
// paragraph is kept as an empty line, so blank lines survive.
std::vector<QString> breakTextOn(const QString& text, const QFont& font, QPaintDevice* device,
                                 double width, bool wrap, int maxLines) {
    std::vector<QString> lines;
    const QStringList paragraphs = text.split('\n');
    for (const QString& para : paragraphs) {
        if (static_cast<int>(lines.size()) >= maxLines) break;
        if (!wrap || para.isEmpty()) {
            lines.push_back(para);
            continue;
        }
        QTextLayout layout(para, font, device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            // The limit is checked before the line's width is set; endLayout below still closes
            // the layout when the loop stops early.
            if (!line.isValid() || static_cast<int>(lines.size()) >= maxLines) break;
            // A zero or negative width is raised to 1 so the layout still gets a positive line
            // width.
            line.setLineWidth(std::max(1.0, width));
            QString piece = para.mid(line.textStart(), line.textLength());
            while (piece.endsWith(' ')) piece.chop(1);
            lines.push_back(piece);
        }
        layout.endLayout();
    }
    return lines;
}

QSizeF PreparedPages::pageSizeMm(int page) const {
    // A page out of range reports A4 portrait, the same size a PreparedPage has by default.
    if (page < 0 || page >= pageCount()) return {210, 297};
    return {pages[page].widthMm, pages[page].heightMm};
}

namespace {

void drawFrame(QPainter& p, const QRectF& r, const FrameSpec& f, double k) {
    // No sides means no frame at all. Otherwise each chosen side is a separate line, with a pen at
    // least one device pixel wide and square caps so the corners close.
    if (!f.sides) return;
    QPen pen(f.color, std::max(1.0, f.width * k), f.style);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QRectF d(r.left() * k, r.top() * k, r.width() * k, r.height() * k);
    if (f.sides & FrameSpec::Left) p.drawLine(d.topLeft(), d.bottomLeft());
    if (f.sides & FrameSpec::Right) p.drawLine(d.topRight(), d.bottomRight());
    if (f.sides & FrameSpec::Top) p.drawLine(d.topLeft(), d.topRight());
    if (f.sides & FrameSpec::Bottom) p.drawLine(d.bottomLeft(), d.bottomRight());
}

void drawText(QPainter& p, const DrawItem& it, double k) {
    const QFont font = makeFont(it.font, p.device());
    p.setFont(font);
    p.setPen(it.font.color);
    const QFontMetricsF metrics(font, p.device());
    // gapX is an inner margin on both sides. total is the height of all lines, used to place the
    // block vertically.
    const double left = it.rect.left() + it.gapX, width = it.rect.width() - 2 * it.gapX;
    const double total = it.lines.size() * it.lineHeight;
    double y = it.rect.top() + it.gapY;
    // Bottom alignment ends the block gapY above the bottom edge; centring ignores gapY and splits
    // the spare height equally.
    if (it.vAlign & Qt::AlignBottom)
        y = it.rect.bottom() - it.gapY - total;
    else if (it.vAlign & Qt::AlignVCenter)
        y = it.rect.top() + (it.rect.height() - total) / 2;
    p.save();
    // The clip keeps text inside the item's box, which TextDontClip on each drawText call would
    // not do.
    p.setClipRect(
        QRectF(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k, it.rect.height() * k));
    // Lines are drawn one by one, so justified text is drawn left-aligned.
    const Qt::Alignment a = it.hAlign & Qt::AlignJustify ? Qt::AlignLeft : it.hAlign;
    const int flags = static_cast<int>(a | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip);
    const double room = std::max(0.0, width * k);
    for (const QString& line : it.lines) {
        const double natural = line.isEmpty() ? 0 : metrics.horizontalAdvance(line);
        // Text broken to its box, or a line a few per cent too wide, is wider here than where
        // it was laid out: narrowed to its box, never cut or moved to a line that the box has
        // no room for. Text that does not wrap and is much wider is cut, as designed.
        if (natural > room + 0.5 && room > 0 && (it.wrap || natural <= room * 1.05)) {
            // Example: room 200 px and natural 208 px; 208 is within 5 per cent (210), so the line
            // is squeezed horizontally by 200/208 from the box's left edge. Its drawn rectangle is
            // exactly its natural width, so the horizontal alignment has no effect.
            p.save();
            p.translate(left * k, y * k);
            p.scale(room / natural, 1);
            p.drawText(QRectF(0, 0, natural, it.lineHeight * k), flags, line);
            p.restore();
        } else {
            p.drawText(QRectF(left * k, y * k, room, it.lineHeight * k), flags, line);
        }
        y += it.lineHeight;
    }
    p.restore();
}

void drawShape(QPainter& p, const DrawItem& it, double k) {
    const QRectF d(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                   it.rect.height() * k);
    // The pen comes from the frame, at least one device pixel wide; an invalid fill colour leaves
    // the shape hollow.
    p.setPen(QPen(it.frame.color, std::max(1.0, it.frame.width * k), it.frame.style));
    p.setBrush(it.fill.isValid() ? QBrush(it.fill) : Qt::NoBrush);
    switch (it.shape) {
        case ShapeKind::Rectangle:
            p.drawRect(d);
            break;
        case ShapeKind::RoundRectangle:
            // The corner radius is 8 layout pixels, scaled like everything else.
            p.drawRoundedRect(d, 8 * k, 8 * k);
            break;
        case ShapeKind::Ellipse:
            p.drawEllipse(d);
            break;
        case ShapeKind::Triangle:
            p.drawPolygon(
                QPolygonF({QPointF(d.center().x(), d.top()), d.bottomRight(), d.bottomLeft()}));
            break;
        case ShapeKind::Diamond:
            p.drawPolygon(QPolygonF(
                {QPointF(d.center().x(), d.top()), QPointF(d.right(), d.center().y()),
                 QPointF(d.center().x(), d.bottom()), QPointF(d.left(), d.center().y())}));
            break;
        case ShapeKind::Diagonal1:
            p.drawLine(d.bottomLeft(), d.topRight());
            break;
        case ShapeKind::Diagonal2:
            p.drawLine(d.topLeft(), d.bottomRight());
            break;
    }
    // The brush is cleared so a later item that outlines a rectangle, such as a check box's
    // square, is not filled with this shape's colour.
    p.setBrush(Qt::NoBrush);
}

void drawPicture(QPainter& p, const DrawItem& it, double k) {
    if (it.image.isNull()) return;
    QRectF d(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k, it.rect.height() * k);
    QSizeF size = it.image.size();
    // A stretched image either fits the box while keeping its proportions or fills it exactly. An
    // unstretched one keeps its own pixel size, scaled by k.
    if (it.stretched) {
        size = it.keepAspect ? size.scaled(d.size(), Qt::KeepAspectRatio) : d.size();
    } else {
        size *= k;  // image pixels are taken at 96 per inch
    }
    QRectF target(d.topLeft(), size);
    if (it.center) target.moveCenter(d.center());
    p.save();
    // The clip keeps an image larger than its box from spilling over neighbouring items.
    p.setClipRect(d);
    p.drawImage(target, it.image);
    p.restore();
}

// Bars fill the rectangle's width (after rotation, its length), the human-readable line below
// them; a QR code is the largest square of whole device pixels per module that fits, centred.
void drawBarcode(QPainter& p, const DrawItem& it, double k) {
    const QRectF d(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                   it.rect.height() * k);
    // With nothing encoded, the item shows only the fill and frame that paintPage draws around
    // this call.
    if (it.barWidths.empty() && it.qrDark.empty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Drawing happens about the box's centre. rotate(-rotation) turns the symbol counter-clockwise
    // by `rotation` degrees. At 90 or 270, width and height swap, so the bars still run along the
    // box's long side.
    p.translate(d.center());
    p.rotate(-it.rotation);
    const bool sideways = it.rotation == 90 || it.rotation == 270;
    const double w = sideways ? d.height() : d.width(), h = sideways ? d.width() : d.height();
    const QRectF box(-w / 2, -h / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    if (it.qrSize > 0) {
        // Example: a 100×100 box, qrSize 21 and quietZone 4 give 29 modules; 100/29 = 3.45 is
        // floored to 3, so the side is 87 px. The first module starts 43.5 - 12 = 31.5 px left of
        // and above the centre. A unit below one pixel is kept fractional so the symbol still
        // fits.
        const int modules = it.qrSize + 2 * it.quietZone;
        double unit = std::min(w, h) / modules;
        if (unit >= 1) unit = std::floor(unit);
        const double side = unit * modules;
        const QPointF origin(box.center().x() - side / 2 + unit * it.quietZone,
                             box.center().y() - side / 2 + unit * it.quietZone);
        for (int y = 0; y < it.qrSize; ++y)
            for (int x = 0; x < it.qrSize; ++x)
                if (it.qrDark[static_cast<size_t>(y) * it.qrSize + x])
                    p.drawRect(QRectF(origin.x() + x * unit, origin.y() + y * unit, unit, unit));
    } else {
        double textHeight = 0;
        QFont font = makeFont(it.font, p.device());
        if (!it.lines.empty()) textHeight = QFontMetricsF(font).height();
        const double barsHeight = std::max(1.0, h - textHeight);
        // The bar widths are in units of w / barUnits; barUnits is taken as at least 1 to avoid
        // dividing by zero. Bars keep at least one pixel of height even when the caption takes the
        // whole box.
        const double unit = w / std::max(1, it.barUnits);
        double x = box.left();
        for (size_t i = 0; i < it.barWidths.size(); ++i) {
            const double width = it.barWidths[i] * unit;
            // Even entries are bars and odd entries are the spaces between them, so only the even
            // ones are filled.
            if (i % 2 == 0) p.drawRect(QRectF(x, box.top(), width, barsHeight));
            x += width;
        }
        if (!it.lines.empty()) {
            p.setFont(font);
            p.setPen(it.font.color);
            // Only the first line is drawn, centred in the strip under the bars.
            p.drawText(QRectF(box.left(), box.top() + barsHeight, w, textHeight),
                       static_cast<int>(Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine),
                       it.lines.front());
        }
    }
    p.restore();
}

void drawCheckBox(QPainter& p, const DrawItem& it, double k) {
    // An unchecked box with mark 0 shows nothing, not even a square.
    if (!it.checked && it.mark == 0) return;
    const QRectF d(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                   it.rect.height() * k);
    // The mark fills a centred square of 70 per cent of the shorter side, with a pen an eighth of
    // that side (at least one pixel) and round caps.
    const double side = std::min(d.width(), d.height()) * 0.7;
    const QRectF m(d.center().x() - side / 2, d.center().y() - side / 2, side, side);
    p.save();
    QPen pen(it.markColor, std::max(1.0, side / 8));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    auto cross = [&] {
        p.drawLine(m.topLeft(), m.bottomRight());
        p.drawLine(m.bottomLeft(), m.topRight());
    };
    auto plus = [&] {
        p.drawLine(QPointF(m.center().x(), m.top()), QPointF(m.center().x(), m.bottom()));
        p.drawLine(QPointF(m.left(), m.center().y()), QPointF(m.right(), m.center().y()));
    };
    auto minus = [&] {
        p.drawLine(QPointF(m.left(), m.center().y()), QPointF(m.right(), m.center().y()));
    };
    if (it.checked) {
        // Checked marks follow DrawItem::mark: 0 cross, 1 check, 2 cross in a square, and any
        // other value a plus. Unchecked: 1 cross, 2 cross in a square, 3 minus, and anything else
        // nothing.
        switch (it.mark) {
            case 0:
                cross();
                break;
            case 1:
                // The check runs from the middle of the left edge down to the bottom, 40 per cent
                // across, then up to the top-right corner.
                p.drawPolyline(
                    QPolygonF({QPointF(m.left(), m.center().y()),
                               QPointF(m.left() + side * 0.4, m.bottom()), m.topRight()}));
                break;
            case 2:
                cross();
                p.drawRect(m);
                break;
            default:
                plus();
                break;
        }
    } else {
        switch (it.mark) {
            case 1:
                cross();
                break;
            case 2:
                cross();
                p.drawRect(m);
                break;
            case 3:
                minus();
                break;
            default:
                break;
        }
    }
    p.restore();
}

}  // namespace

void PreparedPages::paintPage(int page, QPainter& p, double dpi) const {
    // A page out of range draws nothing. Items are painted in their stored order, so later items
    // cover earlier ones.
    if (page < 0 || page >= pageCount()) return;
    const double k = dpi / 96.0;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const DrawItem& it : pages[page].items) {
        switch (it.kind) {
            case DrawItem::Kind::Text:
                if (it.fill.isValid())
                    p.fillRect(QRectF(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                                      it.rect.height() * k),
                               it.fill);
                drawText(p, it, k);
                drawFrame(p, it.rect, it.frame, k);
                break;
            case DrawItem::Kind::Line:
                p.setPen(QPen(it.frame.color, std::max(1.0, it.frame.width * k), it.frame.style));
                // A line item uses its frame's colour, width and style for its pen and has no fill
                // or frame of its own.
                p.drawLine(QLineF(it.line.p1() * k, it.line.p2() * k));
                break;
            case DrawItem::Kind::Shape:
                drawShape(p, it, k);
                break;
            case DrawItem::Kind::Picture:
                // Pictures get no background fill: only the image and then the frame.
                drawPicture(p, it, k);
                drawFrame(p, it.rect, it.frame, k);
                break;
            case DrawItem::Kind::Barcode:
                if (it.fill.isValid())
                    p.fillRect(QRectF(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                                      it.rect.height() * k),
                               it.fill);
                drawBarcode(p, it, k);
                drawFrame(p, it.rect, it.frame, k);
                break;
            case DrawItem::Kind::CheckBox:
                if (it.fill.isValid())
                    p.fillRect(QRectF(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                                      it.rect.height() * k),
                               it.fill);
                drawCheckBox(p, it, k);
                drawFrame(p, it.rect, it.frame, k);
                break;
        }
    }
}

QImage PreparedPages::render(int page, double dpi) const {
    const QSizeF mm = pageSizeMm(page);
    // scale is device pixels per millimetre. For example, A4 at 96 dpi gives 793.7 and 1122.5,
    // rounded up to 794 × 1123.
    const double scale = dpi / 25.4;
    // Clamped while still a double: a template's page can be any size, and a double past the
    // int range does not convert.
    auto pixels = [](double v, int most) {
        // Sizes at or below one pixel, and NaN, become 1; sizes are rounded up and capped at
        // `most`.
        if (!(v > 1)) return 1;  // NaN too
        return v >= most ? most : static_cast<int>(std::ceil(v));
    };
    const int w = pixels(mm.width() * scale, 20000);
    // At most 100 million pixels (400 MB): a longer page is cut at the bottom.
    const int h = std::min(pixels(mm.height() * scale, 30000), 100'000'000 / w);
    QImage img(w, h, QImage::Format_RGB32);
    // The image records its resolution in dots per metre, dpi / 0.0254, so programs that read it
    // know its physical size.
    img.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(page, p, dpi);
    // The painter is ended before the image is returned, so all drawing is complete.
    p.end();
    return img;
}

std::string PreparedPages::pageText(int page) const {
    if (page < 0 || page >= pageCount()) return {};
    struct Line {
        double y, x;
        QString text;
    };
    std::vector<Line> lines;
    for (const DrawItem& it : pages[page].items) {
        // Only text items count, so a barcode's caption is left out. Each line's y starts at the
        // item's top and steps by lineHeight, without the gaps or vertical alignment used when
        // drawing.
        if (it.kind != DrawItem::Kind::Text) continue;
        double y = it.rect.top();
        for (const QString& l : it.lines) {
            lines.push_back({y, it.rect.left(), l});
            y += it.lineHeight;
        }
    }
    // Lines whose tops differ by at most half a pixel count as one row and are ordered by x. The
    // stable sort keeps items at the same spot in page order.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::fabs(a.y - b.y) > 0.5 ? a.y < b.y : a.x < b.x;
    });
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        // A change of row starts a new text line; pieces on the same row are joined by one space.
        // A page without text gives an empty string.
        if (i > 0) out += std::fabs(lines[i].y - lines[i - 1].y) > 0.5 ? "\n" : " ";
        out += lines[i].text.toStdString();
    }
    return out;
}

}  // namespace platform::report
