/*
 * Lays out one template page as a designer shows it, and records where each band and object lies
 * so clicks can be mapped back to template elements. designPage draws in three passes: band areas
 * with their captions, then each band's objects, then the page's own objects. Later items draw on
 * top, and the objects list keeps that same order, which lets objectAt search it backwards for the
 * topmost object. Objects are drawn from their source text, unevaluated. The lowest edge reached
 * sets the page height.
 */
#include "platform/report/DesignView.h"

#include <algorithm>
#include <cmath>

#include "platform/report/Barcode.h"
#include "platform/report/Layout.h"

namespace platform::report {

namespace {

// In pixels. The caption sits in this strip just above its band's top edge.
constexpr double kCaptionHeight = 14;

// Data a symbology can always hold, so that a barcode whose data is an expression still shows
// its kind and size.
std::string sampleData(BarcodeKind kind) {
    switch (kind) {
        case BarcodeKind::Ean13:
            return "789100031550";
        case BarcodeKind::Ean8:
            return "7891000";
        case BarcodeKind::UpcA:
            return "03600029145";
        case BarcodeKind::Interleaved2of5:
            return "1234567890";
        default:
            return "12345678";
    }
}

// Data bands share one tint; headers, footers and group bands share a second; page and column
// bands a third. Every other kind gets a neutral one.
QColor bandTint(BandKind kind) {
    switch (kind) {
        case BandKind::MasterData:
        case BandKind::DetailData:
            return QColor(235, 243, 255);
        case BandKind::Header:
        case BandKind::Footer:
        case BandKind::GroupHeader:
        case BandKind::GroupFooter:
            return QColor(240, 250, 236);
        case BandKind::PageHeader:
        case BandKind::PageFooter:
        case BandKind::ColumnHeader:
        case BandKind::ColumnFooter:
            return QColor(255, 248, 230);
        default:
            return QColor(245, 245, 245);
    }
}

// Bottom-aligned, so the caption text rests on the band's top edge.
DrawItem caption(const QRectF& rect, const QString& text) {
    DrawItem it;
    it.kind = DrawItem::Kind::Text;
    it.rect = rect;
    it.font.family = "Arial";
    it.font.pointSize = 7;
    it.font.color = QColor(110, 110, 110);
    it.gapX = 2;
    it.lineHeight = textLineHeight(it.font, 0);
    it.lines = {text};
    it.vAlign = Qt::AlignBottom;
    return it;
}

// A barcode shows its data when that is literal and encodes, a sample of its kind otherwise.
void barcodeItem(const ReportObject& o, DrawItem& it) {
    it.kind = DrawItem::Kind::Barcode;
    it.font = o.font;
    it.rotation = o.rotation;
    // Any '[' marks the text as containing an expression, so "[CODE]" is drawn with the sample
    // data for its kind.
    const bool literal = o.sourceText.find('[') == std::string::npos;
    BarcodeSymbol symbol;
    try {
        symbol = encodeBarcode(o.barcode, literal ? o.sourceText : sampleData(o.barcode),
                               o.calcChecksum, o.qrLevel);
    } catch (const BarcodeError&) {
        symbol = encodeBarcode(o.barcode, sampleData(o.barcode), o.calcChecksum, o.qrLevel);
    }
    placeBarcode(o, std::move(symbol), o.sourceText, it);
}

DrawItem objectItem(const ReportObject& o, const QRectF& rect) {
    DrawItem it;
    it.rect = rect;
    it.frame = o.frame;
    it.fill = o.fill;
    switch (o.kind) {
        case ObjectKind::Memo:
            // A memo shows its text as written, expressions and all.
            placeMemoText(o, QString::fromStdString(o.sourceText), it);
            break;
        case ObjectKind::Line:
            it.kind = DrawItem::Kind::Line;
            it.line = o.diagonal ? QLineF(rect.topLeft(), rect.bottomRight())
                                 : QLineF(rect.topLeft(),
                                          rect.topLeft() + QPointF(rect.width(), rect.height()));
            break;
        case ObjectKind::Shape:
            it.kind = DrawItem::Kind::Shape;
            it.shape = o.shape;
            break;
        case ObjectKind::Picture:
            it.kind = DrawItem::Kind::Picture;
            it.keepAspect = o.keepAspect;
            it.center = o.center;
            it.stretched = o.stretched;
            // A missing or unreadable embedded image leaves the image null, and the object then
            // gets the dashed placeholder frame below.
            if (!o.more().embeddedImage.isEmpty()) it.image.loadFromData(o.more().embeddedImage);
            break;
        case ObjectKind::Barcode:
            barcodeItem(o, it);
            break;
        case ObjectKind::CheckBox:
            it.kind = DrawItem::Kind::CheckBox;
            it.markColor = o.checkColor;
            // Shown checked so the mark's style and colour are visible without data.
            it.checked = true;
            it.mark = o.checkStyle;
            break;
        case ObjectKind::Subreport:
            it.kind = DrawItem::Kind::Text;
            it.font.pointSize = 8;
            it.lineHeight = textLineHeight(it.font, 0);
            it.gapX = 2;
            // A subreport shows the name of the page it prints.
            it.lines = {QString::fromStdString(o.more().subreportPage)};
            break;
    }
    // What prints nothing by itself still shows where it is.
    if ((o.kind == ObjectKind::Picture && it.image.isNull()) || o.kind == ObjectKind::Subreport) {
        // Replaces the object's own frame: dashed, grey, one pixel, on all four sides.
        it.frame.sides = FrameSpec::Left | FrameSpec::Right | FrameSpec::Top | FrameSpec::Bottom;
        it.frame.style = Qt::DashLine;
        it.frame.color = QColor(128, 128, 128);
        it.frame.width = 1;
    }
    return it;
}

}  // namespace

// Names every BandKind. The "Band" fallback covers only a value outside the enumeration.
const char* bandKindName(BandKind kind) {
    switch (kind) {
        case BandKind::ReportTitle:
            return "ReportTitle";
        case BandKind::PageHeader:
            return "PageHeader";
        case BandKind::Header:
            return "Header";
        case BandKind::GroupHeader:
            return "GroupHeader";
        case BandKind::MasterData:
            return "MasterData";
        case BandKind::DetailData:
            return "DetailData";
        case BandKind::GroupFooter:
            return "GroupFooter";
        case BandKind::Footer:
            return "Footer";
        case BandKind::ReportSummary:
            return "ReportSummary";
        case BandKind::PageFooter:
            return "PageFooter";
        case BandKind::Child:
            return "Child";
        case BandKind::ColumnHeader:
            return "ColumnHeader";
        case BandKind::ColumnFooter:
            return "ColumnFooter";
        case BandKind::Overlay:
            return "Overlay";
    }
    return "Band";
}

int DesignPage::objectAt(const QPointF& point) const {
    // Searched from the last object back, since later objects are drawn on top. Writing i-- > 0
    // avoids the unsigned wrap at 0.
    for (size_t i = objects.size(); i-- > 0;) {
        // Lines are hard to hit: a few pixels around them count.
        if (objects[i].rect.adjusted(-3, -3, 3, 3).contains(point)) return static_cast<int>(i);
    }
    return -1;
}

int DesignPage::bandAt(const QPointF& point) const {
    // Where bands overlap, the later one in the list wins.
    for (size_t i = bands.size(); i-- > 0;)
        if (bands[i].rect.contains(point)) return static_cast<int>(i);
    return -1;
}

DesignPage designPage(const PageSpec& page) {
    DesignPage out;
    PreparedPage drawn;
    drawn.widthMm = page.widthMm;
    // Band tops and object positions are relative to the printable area's top-left corner, after
    // the margins are converted to pixels.
    const double left = page.leftMm * kPixelsPerMm, top = page.topMm * kPixelsPerMm;
    const double width = (page.widthMm - page.leftMm - page.rightMm) * kPixelsPerMm;
    out.origin = QPointF(left, top);
    double bottom = 0;
    for (size_t b = 0; b < page.bands.size(); ++b) {
        const Band& band = page.bands[b];
        const QRectF rect(left, top + band.top, width, band.height);
        DrawItem area;
        area.kind = DrawItem::Kind::Shape;
        area.rect = rect;
        area.fill = bandTint(band.kind);
        area.frame.sides = FrameSpec::Top | FrameSpec::Bottom;
        area.frame.color = QColor(200, 200, 200);
        drawn.items.push_back(area);
        drawn.items.push_back(
            caption(QRectF(left, rect.top() - kCaptionHeight, width, kCaptionHeight),
                    QString::fromStdString(band.name) + ": " + bandKindName(band.kind) +
                        (band.dataSetName.empty()
                             ? QString()
                             : " (" + QString::fromStdString(band.dataSetName) + ")")));
        // The band's box carries its index in page.bands, with -1 for the object.
        out.bands.push_back({band.element, rect, static_cast<int>(b), -1});
        bottom = std::max(bottom, rect.bottom());
    }
    for (size_t b = 0; b < page.bands.size(); ++b) {
        const Band& band = page.bands[b];
        const QPointF at(left, top + band.top);
        for (size_t i = 0; i < band.objects.size(); ++i) {
            const ReportObject& o = band.objects[i];
            // Band objects are positioned relative to their band's top-left corner.
            const QRectF rect = o.rect.translated(at);
            drawn.items.push_back(objectItem(o, rect));
            out.objects.push_back(
                {o.element, rect.normalized(), static_cast<int>(b), static_cast<int>(i)});
            bottom = std::max(bottom, rect.bottom());
        }
    }
    for (size_t i = 0; i < page.objects.size(); ++i) {
        const ReportObject& o = page.objects[i];
        // Page objects are placed from the printable origin, independent of any band.
        const QRectF rect = o.rect.translated(left, top);
        drawn.items.push_back(objectItem(o, rect));
        out.objects.push_back({o.element, rect.normalized(), -1, static_cast<int>(i)});
        bottom = std::max(bottom, rect.bottom());
    }
    // The lowest edge plus 20 pixels of room, in millimetres, plus the bottom margin. For example,
    // a bottom at 360 pixels counts as 380 before conversion.
    const double contentMm = (bottom + 20) / kPixelsPerMm + page.bottomMm;
    drawn.heightMm =
        page.endlessHeight ? std::max(contentMm, 40.0) : std::max(page.heightMm, contentMm);
    out.pages.push_back(std::move(drawn));
    return out;
}

}  // namespace platform::report
