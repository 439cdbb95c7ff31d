#include "platform/report/PreparedPages.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <cmath>

namespace platform::report {

QFont makeFont(const FontSpec& spec) {
    QFont f(spec.family);
    f.setPointSizeF(spec.pointSize);
    f.setBold(spec.bold);
    f.setItalic(spec.italic);
    f.setUnderline(spec.underline);
    f.setStrikeOut(spec.strikeOut);
    return f;
}

QSizeF PreparedPages::pageSizeMm(int page) const {
    if (page < 0 || page >= pageCount()) return {210, 297};
    return {pages[page].widthMm, pages[page].heightMm};
}

namespace {

void drawFrame(QPainter& p, const QRectF& r, const FrameSpec& f, double k) {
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
    QFont font(makeFont(it.font), p.device());
    p.setFont(font);
    p.setPen(it.font.color);
    const double total = it.lines.size() * it.lineHeight;
    double y = it.rect.top() + it.gapY;
    if (it.vAlign & Qt::AlignBottom)
        y = it.rect.bottom() - it.gapY - total;
    else if (it.vAlign & Qt::AlignVCenter)
        y = it.rect.top() + (it.rect.height() - total) / 2;
    const double left = it.rect.left() + it.gapX, width = it.rect.width() - 2 * it.gapX;
    p.save();
    p.setClipRect(
        QRectF(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k, it.rect.height() * k));
    for (const QString& line : it.lines) {
        Qt::Alignment a = it.hAlign & Qt::AlignJustify ? Qt::AlignLeft : it.hAlign;
        const QRectF box(left * k, y * k, width * k, it.lineHeight * k);
        p.drawText(box, static_cast<int>(a | Qt::AlignTop | Qt::TextSingleLine), line);
        y += it.lineHeight;
    }
    p.restore();
}

void drawShape(QPainter& p, const DrawItem& it, double k) {
    const QRectF d(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k,
                   it.rect.height() * k);
    p.setPen(QPen(it.frame.color, std::max(1.0, it.frame.width * k), it.frame.style));
    p.setBrush(it.fill.isValid() ? QBrush(it.fill) : Qt::NoBrush);
    switch (it.shape) {
        case ShapeKind::Rectangle:
            p.drawRect(d);
            break;
        case ShapeKind::RoundRectangle:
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
    p.setBrush(Qt::NoBrush);
}

void drawPicture(QPainter& p, const DrawItem& it, double k) {
    if (it.image.isNull()) return;
    QRectF d(it.rect.left() * k, it.rect.top() * k, it.rect.width() * k, it.rect.height() * k);
    QSizeF size = it.image.size();
    if (it.stretched) {
        size = it.keepAspect ? size.scaled(d.size(), Qt::KeepAspectRatio) : d.size();
    } else {
        size *= k;  // image pixels are taken at 96 per inch
    }
    QRectF target(d.topLeft(), size);
    if (it.center) target.moveCenter(d.center());
    p.save();
    p.setClipRect(d);
    p.drawImage(target, it.image);
    p.restore();
}

}  // namespace

void PreparedPages::paintPage(int page, QPainter& p, double dpi) const {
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
                p.drawLine(QLineF(it.line.p1() * k, it.line.p2() * k));
                break;
            case DrawItem::Kind::Shape:
                drawShape(p, it, k);
                break;
            case DrawItem::Kind::Picture:
                drawPicture(p, it, k);
                drawFrame(p, it.rect, it.frame, k);
                break;
        }
    }
}

QImage PreparedPages::render(int page, double dpi) const {
    const QSizeF mm = pageSizeMm(page);
    const double scale = dpi / 25.4;
    const int w = std::clamp(static_cast<int>(std::ceil(mm.width() * scale)), 1, 20000);
    const int h = std::clamp(static_cast<int>(std::ceil(mm.height() * scale)), 1, 30000);
    QImage img(w, h, QImage::Format_RGB32);
    img.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    img.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    img.fill(Qt::white);
    QPainter p(&img);
    paintPage(page, p, dpi);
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
        if (it.kind != DrawItem::Kind::Text) continue;
        double y = it.rect.top();
        for (const QString& l : it.lines) {
            lines.push_back({y, it.rect.left(), l});
            y += it.lineHeight;
        }
    }
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return std::fabs(a.y - b.y) > 0.5 ? a.y < b.y : a.x < b.x;
    });
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += std::fabs(lines[i].y - lines[i - 1].y) > 0.5 ? "\n" : " ";
        out += lines[i].text.toStdString();
    }
    return out;
}

}  // namespace platform::report
