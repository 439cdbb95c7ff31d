#include "platform/report/Template.h"

#include <QHash>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "platform/text/Text.h"

namespace platform::report {

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxNodes = 200000;
constexpr size_t kMaxWarnings = 200;

struct XmlNode {
    int element = -1;  // place among the document's elements, in document order from 0
    QString cls;
    QHash<QString, QString> attrs;
    std::vector<XmlNode> children;
};

// Values the designer leaves out because they equal these defaults.
const std::map<QString, QString>& defaults() {
    static const std::map<QString, QString> table = {
        {"Font.Name", "Arial"},
        {"Font.Height", "-13"},
        {"Font.Color", "0"},
        {"Font.Style", "0"},
        {"Frame.Typ", "0"},
        {"Frame.Width", "1"},
        {"Frame.Color", "0"},
        {"Frame.Style", "fsSolid"},
        {"Color", "536870911"},  // clNone
        {"HAlign", "haLeft"},
        {"VAlign", "vaTop"},
        {"WordWrap", "True"},
        {"AllowExpressions", "True"},
        {"ExpressionDelimiters", "[,]"},
        {"GapX", "2"},
        {"GapY", "1"},
        {"LineSpacing", "2"},
        {"StretchMode", "smDontStretch"},
        {"HideZeros", "False"},
        {"Visible", "True"},
        {"Stretched", "False"},
        {"StartNewPage", "False"},
        {"RowCount", "0"},
        {"Diagonal", "False"},
        {"Shape", "skRectangle"},
        {"KeepAspectRatio", "True"},
        {"Center", "False"},
        {"DisplayFormat.Kind", "fkText"},
        {"DisplayFormat.DecimalSeparator", ","},
        {"DisplayFormat.ThousandSeparator", "."},
        {"PaperWidth", "210"},
        {"PaperHeight", "297"},
        {"LeftMargin", "10"},
        {"RightMargin", "10"},
        {"TopMargin", "10"},
        {"BottomMargin", "10"},
        {"EndlessHeight", "False"},
        {"PrintOptions.Printer", "Default"},
        {"PrintOptions.Copies", "1"},
        {"PrintOptions.ShowDialog", "True"},
    };
    return table;
}

class Props {
public:
    explicit Props(const XmlNode& n) : m_n(n) {}
    QString str(const QString& name) const {
        auto it = m_n.attrs.find(name);
        if (it != m_n.attrs.end()) return *it;
        auto d = defaults().find(name);
        return d == defaults().end() ? QString() : d->second;
    }
    bool has(const QString& name) const { return m_n.attrs.contains(name); }
    double num(const QString& name, double fallback = 0) const {
        QString s = str(name).trimmed();
        s.replace(',', '.');
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && std::isfinite(d) ? d : fallback;
    }
    bool flag(const QString& name) const {
        return str(name).compare("True", Qt::CaseInsensitive) == 0;
    }

private:
    const XmlNode& m_n;
};

QColor color(const QString& text) {
    const QString t = text.trimmed();
    static const QHash<QString, QColor> named = {{"clBlack", Qt::black},
                                                 {"clWhite", Qt::white},
                                                 {"clRed", Qt::red},
                                                 {"clBlue", Qt::blue},
                                                 {"clGreen", QColor(0, 128, 0)},
                                                 {"clGray", Qt::gray},
                                                 {"clSilver", QColor(192, 192, 192)},
                                                 {"clWindowText", Qt::black},
                                                 {"clWindow", Qt::white},
                                                 {"clBtnFace", QColor(240, 240, 240)}};
    if (t.compare("clNone", Qt::CaseInsensitive) == 0) return {};
    if (named.contains(t)) return named[t];
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok) return Qt::black;
    if (v == 536870911) return {};  // clNone
    if (v < 0) {
        // System colours: window backgrounds are white, everything else draws black.
        const int index = static_cast<int>(v & 0xFF);
        return index == 5 ? QColor(Qt::white) : QColor(Qt::black);
    }
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

// A set written as a number or as "[fsBold, fsItalic]".
int setBits(const QString& text, const std::vector<std::pair<QString, int>>& names) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok) return v;
    int bits = 0;
    for (const auto& [name, bit] : names)
        if (text.contains(name, Qt::CaseInsensitive)) bits |= bit;
    return bits;
}

// A component's font: its own Font.* properties over its parent's font when ParentFont is on
// (the designer's default, and what it means when a memo stores no font of its own), over the
// engine's defaults when ParentFont is off.
FontSpec readFont(const Props& p, const FontSpec& parent) {
    const bool inherit = !p.has("ParentFont") || p.flag("ParentFont");
    FontSpec f = inherit ? parent : FontSpec{};
    auto given = [&](const char* name) { return !inherit || p.has(name); };
    if (given("Font.Name")) f.family = p.str("Font.Name");
    if (given("Font.Height")) {
        const double h = p.num("Font.Height", -13);
        f.pointSize = std::clamp(std::fabs(h) * 72.0 / 96.0, 1.0, 200.0);
    } else if (p.has("Font.Size")) {
        f.pointSize = std::clamp(std::fabs(p.num("Font.Size", 10)), 1.0, 200.0);
    }
    if (given("Font.Style")) {
        const int style =
            setBits(p.str("Font.Style"),
                    {{"fsBold", 1}, {"fsItalic", 2}, {"fsUnderline", 4}, {"fsStrikeOut", 8}});
        f.bold = style & 1;
        f.italic = style & 2;
        f.underline = style & 4;
        f.strikeOut = style & 8;
    }
    if (given("Font.Color")) {
        f.color = color(p.str("Font.Color"));
        if (!f.color.isValid()) f.color = Qt::black;
    }
    return f;
}

FrameSpec readFrame(const Props& p) {
    FrameSpec f;
    f.sides = setBits(p.str("Frame.Typ"),
                      {{"ftLeft", 1}, {"ftRight", 2}, {"ftTop", 4}, {"ftBottom", 8}}) &
              15;
    f.width = std::clamp(p.num("Frame.Width", 1), 0.1, 50.0);
    f.color = color(p.str("Frame.Color"));
    if (!f.color.isValid()) f.color = Qt::black;
    const QString style = p.str("Frame.Style");
    if (style == "fsDash")
        f.style = Qt::DashLine;
    else if (style == "fsDot")
        f.style = Qt::DotLine;
    else if (style == "fsDashDot")
        f.style = Qt::DashDotLine;
    else if (style == "fsDashDotDot")
        f.style = Qt::DashDotDotLine;
    return f;
}

char firstChar(const QString& s, char fallback) {
    const std::string t = s.toStdString();
    return t.size() == 1 ? t[0] : fallback;
}

// " #n%2,2f" after an expression: the inline format.
bool splitInlineFormat(std::string& expr, DisplayFormat& fmt) {
    char quote = 0;
    for (size_t i = 0; i + 2 < expr.size(); ++i) {
        const char c = expr[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            continue;
        }
        if (c == ' ' && expr[i + 1] == '#') {
            const char k = static_cast<char>(std::tolower(static_cast<unsigned char>(expr[i + 2])));
            if (k != 'n' && k != 'd' && k != 'b') continue;
            fmt.kind = k == 'n'   ? DisplayFormat::Kind::Numeric
                       : k == 'd' ? DisplayFormat::Kind::DateTime
                                  : DisplayFormat::Kind::Boolean;
            fmt.format = expr.substr(i + 3);
            expr.resize(i);
            return true;
        }
    }
    return false;
}

void warn(std::vector<std::string>& warnings, std::string text) {
    if (warnings.size() < kMaxWarnings) warnings.push_back(std::move(text));
}

QByteArray imageFromPropData(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    static const QByteArray kMagic[] = {QByteArray("\x89PNG", 4), QByteArray("\xFF\xD8\xFF", 3),
                                        QByteArray("BM", 2), QByteArray("GIF8", 4)};
    qsizetype best = -1;
    for (const QByteArray& m : kMagic) {
        const qsizetype at = bytes.indexOf(m);
        if (at >= 0 && at < 64 && (best < 0 || at < best)) best = at;
    }
    return best < 0 ? QByteArray() : bytes.mid(best);
}

std::string memoText(const XmlNode& n) {
    for (const char* key : {"Text", "Memo.Text", "Memo.UTF8W", "Memo.UTF8"}) {
        auto it = n.attrs.find(key);
        if (it != n.attrs.end()) {
            QString s = *it;
            s.replace("\r\n", "\n");
            s.replace('\r', '\n');
            return s.toStdString();
        }
    }
    return {};
}

// What a load could not use, gathered so that each kind is named once however often it occurs.
class Skipped {
public:
    void add(const std::string& kind, const std::string& name) {
        auto& names = m_kinds[kind];
        if (names.size() < 6) names.push_back(name.empty() ? "?" : name);
        ++m_counts[kind];
    }
    void report(std::vector<std::string>& warnings) const {
        for (const auto& [kind, names] : m_kinds) {
            std::string text = kind + " not supported, skipped: ";
            const size_t shown = std::min<size_t>(names.size(), 5);
            for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + names[i];
            const int more = m_counts.at(kind) - static_cast<int>(shown);
            if (more > 0) text += " and " + std::to_string(more) + " more";
            warn(warnings, text);
        }
    }

private:
    std::map<std::string, std::vector<std::string>> m_kinds;
    std::map<std::string, int> m_counts;
};

struct LoadContext {
    std::vector<std::string>& warnings;
    Skipped skipped;
};

bool objectKind(const QString& cls, ObjectKind& kind) {
    static const QHash<QString, ObjectKind> kinds = {
        {"TfrxMemoView", ObjectKind::Memo},         {"TfrxSysMemoView", ObjectKind::Memo},
        {"TfrxLineView", ObjectKind::Line},         {"TfrxShapeView", ObjectKind::Shape},
        {"TfrxPictureView", ObjectKind::Picture},   {"TfrxBarCodeView", ObjectKind::Barcode},
        {"TfrxBarcode2DView", ObjectKind::Barcode}, {"TfrxCheckBoxView", ObjectKind::CheckBox},
        {"TfrxSubreport", ObjectKind::Subreport}};
    auto it = kinds.find(cls);
    if (it == kinds.end()) return false;
    kind = *it;
    return true;
}

bool barcodeKind(const QString& type, BarcodeKind& kind) {
    static const QHash<QString, BarcodeKind> kinds = {
        {"bcCode128", BarcodeKind::Code128},
        {"bcCode128A", BarcodeKind::Code128},
        {"bcCode128B", BarcodeKind::Code128},
        {"bcCode128C", BarcodeKind::Code128},
        {"bcCode39", BarcodeKind::Code39},
        {"bcCode39Extended", BarcodeKind::Code39},
        {"bcCodeEAN13", BarcodeKind::Ean13},
        {"bcCodeEAN8", BarcodeKind::Ean8},
        {"bcCodeUPC_A", BarcodeKind::UpcA},
        {"bcCode_2_5_interleaved", BarcodeKind::Interleaved2of5},
        {"bcCodeQR", BarcodeKind::Qr},
    };
    auto it = kinds.find(type.trimmed());
    if (it == kinds.end()) return false;
    kind = *it;
    return true;
}

// The text of an object that shows data: its expression (no brackets), else its data field,
// else its text with bracketed expressions.
std::vector<TextSegment> dataSegments(const XmlNode& n, const Props& p,
                                      std::vector<std::string>& warnings) {
    const std::string expr = text::trim(p.str("Expression").toStdString());
    if (!expr.empty()) return parseMemoText("[" + expr + "]", "[", "]", true, warnings);
    const std::string field = p.str("DataField").toStdString();
    if (!field.empty())
        return parseMemoText("[<" + p.str("DataSetName").toStdString() + ".\"" + field + "\">]",
                             "[", "]", true, warnings);
    return parseMemoText(memoText(n), "[", "]", true, warnings);
}

// The same as written, for a designer.
std::string dataText(const XmlNode& n, const Props& p) {
    const std::string expr = text::trim(p.str("Expression").toStdString());
    if (!expr.empty()) return "[" + expr + "]";
    const std::string field = p.str("DataField").toStdString();
    if (!field.empty()) return "[" + p.str("DataSetName").toStdString() + ".\"" + field + "\"]";
    return memoText(n);
}

// Reads one object; false (and the kind to name in a warning) when it is of a kind this engine
// does not draw.
bool readObject(const XmlNode& n, const FontSpec& parentFont, ReportObject& o, LoadContext& ctx,
                std::string& skippedKind) {
    std::vector<std::string>& warnings = ctx.warnings;
    const Props p(n);
    if (!objectKind(n.cls, o.kind)) {
        skippedKind = n.cls.toStdString();
        return false;
    }
    o.name = p.str("Name").toStdString();
    o.element = n.element;
    o.rect = QRectF(p.num("Left"), p.num("Top"), p.num("Width"), p.num("Height"));
    o.visible = p.flag("Visible");
    o.frame = readFrame(p);
    o.fill = color(p.has("Fill.BackColor") ? p.str("Fill.BackColor") : p.str("Color"));
    o.dataSet = p.str("DataSetName").toStdString();
    o.dataField = p.str("DataField").toStdString();
    o.font = readFont(p, parentFont);
    switch (o.kind) {
        case ObjectKind::Memo: {
            const QString h = p.str("HAlign"), v = p.str("VAlign");
            o.hAlign = h == "haRight"    ? Qt::AlignRight
                       : h == "haCenter" ? Qt::AlignHCenter
                       : h == "haBlock"  ? Qt::AlignJustify
                                         : Qt::AlignLeft;
            o.vAlign = v == "vaBottom"   ? Qt::AlignBottom
                       : v == "vaCenter" ? Qt::AlignVCenter
                                         : Qt::AlignTop;
            o.wordWrap = p.flag("WordWrap");
            static const QHash<QString, StretchMode> stretchModes = {
                {"smDontStretch", StretchMode::None},
                {"smStretch", StretchMode::Grow},
                {"smActualHeight", StretchMode::ActualHeight},
                {"smMaxHeight", StretchMode::MaxHeight}};
            o.stretch = stretchModes.value(p.str("StretchMode"), StretchMode::Grow);
            o.hideZeros = p.flag("HideZeros");
            o.gapX = std::clamp(p.num("GapX", 2), 0.0, 100.0);
            o.gapY = std::clamp(p.num("GapY", 1), 0.0, 100.0);
            o.lineSpacing = std::clamp(p.num("LineSpacing", 2), -50.0, 100.0);
            const QString kind = p.str("DisplayFormat.Kind");
            o.displayFormat.kind = kind == "fkNumeric"    ? DisplayFormat::Kind::Numeric
                                   : kind == "fkDateTime" ? DisplayFormat::Kind::DateTime
                                   : kind == "fkBoolean"  ? DisplayFormat::Kind::Boolean
                                                          : DisplayFormat::Kind::Text;
            o.displayFormat.format = p.str("DisplayFormat.FormatStr").toStdString();
            o.displayFormat.decimalSeparator =
                firstChar(p.str("DisplayFormat.DecimalSeparator"), ',');
            o.displayFormat.thousandSeparator =
                firstChar(p.str("DisplayFormat.ThousandSeparator"), '.');
            const QStringList delims = p.str("ExpressionDelimiters").split(',');
            const std::string open = delims.value(0, "[").toStdString();
            const std::string close = delims.value(1, "]").toStdString();
            std::string t = memoText(n);
            if (t.empty() && !o.dataField.empty())
                t = open + "<" + o.dataSet + ".\"" + o.dataField + "\">" + close;
            o.sourceText = t;
            o.segments = parseMemoText(t, open.empty() ? "[" : open, close.empty() ? "]" : close,
                                       p.flag("AllowExpressions"), warnings);
            if (std::fmod(std::fabs(p.num("Rotation")), 360.0) > 0.5)
                ctx.skipped.add("rotated text (printed unrotated)", o.name);
            break;
        }
        case ObjectKind::Line:
            o.diagonal = p.flag("Diagonal");
            break;
        case ObjectKind::Shape: {
            static const QHash<QString, ShapeKind> shapes = {
                {"skRectangle", ShapeKind::Rectangle},
                {"skRoundRectangle", ShapeKind::RoundRectangle},
                {"skEllipse", ShapeKind::Ellipse},
                {"skTriangle", ShapeKind::Triangle},
                {"skDiamond", ShapeKind::Diamond},
                {"skDiagonal1", ShapeKind::Diagonal1},
                {"skDiagonal2", ShapeKind::Diagonal2}};
            o.shape = shapes.value(p.str("Shape"), ShapeKind::Rectangle);
            break;
        }
        case ObjectKind::Picture:
            o.fileLink = parseMemoText(p.str("FileLink").toStdString(), "[", "]", true, warnings);
            o.keepAspect = p.flag("KeepAspectRatio");
            o.center = p.flag("Center");
            o.stretched = !p.has("Stretched") || p.flag("Stretched");
            if (p.has("Picture.PropData"))
                o.embeddedImage = imageFromPropData(p.str("Picture.PropData"));
            break;
        case ObjectKind::Barcode: {
            const QString type = p.has("BarType")               ? p.str("BarType")
                                 : n.cls == "TfrxBarcode2DView" ? QString("bcCodeQR")
                                                                : QString("bcCode39");
            if (!barcodeKind(type, o.barcode)) {
                skippedKind = "barcode " + type.toStdString();
                return false;
            }
            o.segments = dataSegments(n, p, warnings);
            o.sourceText = dataText(n, p);
            o.showText = !p.has("ShowText") ? o.barcode != BarcodeKind::Qr : p.flag("ShowText");
            o.calcChecksum = p.flag("CalcCheckSum");
            const QString level = p.str("BarProperties.ErrorLevels");
            o.qrLevel = level == "ecM" ? 'M' : level == "ecQ" ? 'Q' : level == "ecH" ? 'H' : 'L';
            o.quietZone = static_cast<int>(std::clamp(p.num("BarProperties.QuietZone"), 0.0, 20.0));
            const int rotation =
                static_cast<int>(std::fmod(std::round(std::fabs(p.num("Rotation"))), 360.0));
            o.rotation = rotation % 90 == 0 ? rotation : 0;
            break;
        }
        case ObjectKind::Subreport:
            o.subreportPage = text::upperAscii(text::trim(p.str("Page").toStdString()));
            break;
        case ObjectKind::CheckBox: {
            o.segments = dataSegments(n, p, warnings);
            o.checked = p.flag("Checked");
            static const QHash<QString, int> checks = {
                {"csCross", 0}, {"csCheck", 1}, {"csLineCross", 2}, {"csPlus", 3}};
            static const QHash<QString, int> unchecks = {
                {"usEmpty", 0}, {"usCross", 1}, {"usLineCross", 2}, {"usMinus", 3}};
            o.checkStyle = checks.value(p.str("CheckStyle"), 1);
            o.uncheckStyle = unchecks.value(p.str("UncheckStyle"), 0);
            if (p.has("CheckColor")) {
                o.checkColor = color(p.str("CheckColor"));
                if (!o.checkColor.isValid()) o.checkColor = Qt::black;
            }
            break;
        }
    }
    return true;
}

bool bandKind(const QString& cls, BandKind& kind, int& level) {
    static const QHash<QString, std::pair<BandKind, int>> kinds = {
        {"TfrxReportTitle", {BandKind::ReportTitle, 0}},
        {"TfrxPageHeader", {BandKind::PageHeader, 0}},
        {"TfrxHeader", {BandKind::Header, 0}},
        {"TfrxGroupHeader", {BandKind::GroupHeader, 0}},
        {"TfrxMasterData", {BandKind::MasterData, 1}},
        {"TfrxDetailData", {BandKind::DetailData, 2}},
        {"TfrxSubdetailData", {BandKind::DetailData, 3}},
        {"TfrxDataBand4", {BandKind::DetailData, 4}},
        {"TfrxDataBand5", {BandKind::DetailData, 5}},
        {"TfrxDataBand6", {BandKind::DetailData, 6}},
        {"TfrxGroupFooter", {BandKind::GroupFooter, 0}},
        {"TfrxFooter", {BandKind::Footer, 0}},
        {"TfrxReportSummary", {BandKind::ReportSummary, 0}},
        {"TfrxPageFooter", {BandKind::PageFooter, 0}},
        {"TfrxChild", {BandKind::Child, 0}},
        {"TfrxColumnHeader", {BandKind::ColumnHeader, 0}},
        {"TfrxColumnFooter", {BandKind::ColumnFooter, 0}},
        {"TfrxOverlay", {BandKind::Overlay, 0}}};
    auto it = kinds.find(cls);
    if (it == kinds.end()) return false;
    kind = it->first;
    level = it->second;
    return true;
}

ExprPtr parseOptional(const QString& text, const char* what, const std::string& owner,
                      std::vector<std::string>& warnings) {
    const std::string t = text::trim(text.toStdString());
    if (t.empty()) return nullptr;
    try {
        return parseExpression(t);
    } catch (const ExpressionError& e) {
        warn(warnings, owner + ": " + what + " '" + t + "' ignored: " + e.what());
        return nullptr;
    }
}

void readBand(const XmlNode& n, BandKind kind, int level,
              const std::map<QString, QString>& datasetNames, const FontSpec& pageFont,
              PageSpec& page, LoadContext& ctx) {
    const Props p(n);
    Band b;
    b.kind = kind;
    b.dataLevel = level;
    b.name = p.str("Name").toStdString();
    b.element = n.element;
    b.top = p.num("Top");
    b.height = std::max(0.0, p.num("Height"));
    b.visible = p.flag("Visible");
    b.stretched = p.flag("Stretched");
    b.startNewPage = p.flag("StartNewPage");
    b.printOnFirstPage = !p.has("PrintOnFirstPage") || p.flag("PrintOnFirstPage");
    b.reprintOnNewPage = p.flag("ReprintOnNewPage");
    b.printIfDetailEmpty = p.flag("PrintIfDetailEmpty");
    b.childName = text::trim(p.str("Child").toStdString());
    b.printChildIfInvisible = p.flag("PrintChildIfInvisible");
    b.dataSetName = p.str("DataSetName").toStdString();
    if (b.dataSetName.empty() && p.has("DataSet")) {
        auto it = datasetNames.find(p.str("DataSet"));
        b.dataSetName = (it != datasetNames.end() ? it->second : p.str("DataSet")).toStdString();
    }
    b.rowCount = static_cast<int>(std::clamp(p.num("RowCount"), 0.0, 1e6));
    b.filterSource = p.str("Filter").toStdString();
    b.filter = parseOptional(p.str("Filter"), "filter", b.name, ctx.warnings);
    b.conditionSource = p.str("Condition").toStdString();
    b.condition = parseOptional(p.str("Condition"), "condition", b.name, ctx.warnings);
    if (level > 0 && p.num("Columns", 1) > 1)
        ctx.skipped.add("data band columns (printed in one column)", b.name);
    const FontSpec bandFont = readFont(p, pageFont);
    for (const XmlNode& c : n.children) {
        ReportObject o;
        std::string kindName;
        if (readObject(c, bandFont, o, ctx, kindName))
            b.objects.push_back(std::move(o));
        else
            ctx.skipped.add(kindName, Props(c).str("Name").toStdString());
    }
    page.bands.push_back(std::move(b));
}

void readPage(const XmlNode& n, const std::map<QString, QString>& datasetNames, PageSpec& page,
              LoadContext& ctx) {
    const Props p(n);
    page.name = p.str("Name").toStdString();
    page.element = n.element;
    page.widthMm = std::clamp(p.num("PaperWidth", 210), 10.0, 2000.0);
    page.heightMm = std::clamp(p.num("PaperHeight", 297), 10.0, 5000.0);
    // Orientation="poLandscape" with the paper sizes as the designer stores them (portrait).
    if (p.str("Orientation") == "poLandscape" && page.heightMm > page.widthMm)
        std::swap(page.widthMm, page.heightMm);
    page.leftMm = std::clamp(p.num("LeftMargin", 10), 0.0, page.widthMm / 3);
    page.rightMm = std::clamp(p.num("RightMargin", 10), 0.0, page.widthMm / 3);
    page.topMm = std::clamp(p.num("TopMargin", 10), 0.0, page.heightMm / 3);
    page.bottomMm = std::clamp(p.num("BottomMargin", 10), 0.0, page.heightMm / 3);
    page.endlessHeight = p.flag("EndlessHeight");
    page.titleBeforeHeader = !p.has("TitleBeforeHeader") || p.flag("TitleBeforeHeader");
    if (p.num("Columns", 1) > 1) ctx.skipped.add("page columns (printed in one column)", page.name);
    const FontSpec pageFont = readFont(p, FontSpec{});
    for (const XmlNode& c : n.children) {
        BandKind kind;
        int level = 0;
        ObjectKind objectKindFound;
        if (bandKind(c.cls, kind, level)) {
            readBand(c, kind, level, datasetNames, pageFont, page, ctx);
        } else if (objectKind(c.cls, objectKindFound)) {
            ReportObject o;
            std::string kindName;
            if (readObject(c, pageFont, o, ctx, kindName))
                page.objects.push_back(std::move(o));
            else
                ctx.skipped.add(kindName, Props(c).str("Name").toStdString());
        } else {
            ctx.skipped.add(c.cls.toStdString(), Props(c).str("Name").toStdString());
        }
    }
    std::stable_sort(page.bands.begin(), page.bands.end(),
                     [](const Band& a, const Band& b) { return a.top < b.top; });
}

void numberAggregates(TemplateSpec& t) {
    auto visit = [&t](std::vector<TextSegment>& segs) {
        for (auto& s : segs) {
            if (!s.expression) continue;
            forEachNode(*s.expression, [&t](ExprNode& n) {
                if (n.kind == ExprNode::Kind::Call && isAggregateName(n.name))
                    n.aggregateId = t.aggregateCount++;
                if (n.kind == ExprNode::Kind::Name && text::equalsIgnoreCase(n.name, "TotalPages#"))
                    t.usesTotalPages = true;
            });
        }
    };
    auto visitObjects = [&](std::vector<ReportObject>& objects) {
        for (auto& o : objects) {
            visit(o.segments);
            visit(o.fileLink);
        }
    };
    auto visitPage = [&](PageSpec& page) {
        for (auto& band : page.bands) visitObjects(band.objects);
        visitObjects(page.objects);
    };
    for (auto& page : t.pages) visitPage(page);
    for (auto& [name, page] : t.subreportPages) visitPage(page);
}

// Script code is not run by this engine: say so when a template carries more than the empty
// "begin end." that the designer writes.
bool hasScriptCode(const QString& script) {
    QString compact;
    for (QChar c : script)
        if (!c.isSpace()) compact += c.toLower();
    return !compact.isEmpty() && compact != "beginend.";
}

// Reads one UTF-8 sequence; its length, or 0 when the bytes there are not well-formed UTF-8.
size_t utf8Sequence(const unsigned char* p, size_t n) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < len; ++i)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return len;
}

}  // namespace

std::vector<TextSegment> parseMemoText(const std::string& text, const std::string& open,
                                       const std::string& close, bool allowExpressions,
                                       std::vector<std::string>& warnings) {
    std::vector<TextSegment> out;
    auto addLiteral = [&out](std::string s) {
        if (s.empty()) return;
        if (!out.empty() && !out.back().expression && out.back().source.empty())
            out.back().literal += s;
        else
            out.push_back(TextSegment{std::move(s), nullptr, {}, false, {}});
    };
    if (!allowExpressions) {
        addLiteral(text);
        return out;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t start = text.find(open, pos);
        if (start == std::string::npos) break;
        // Find the matching close delimiter, skipping quoted text and nested pairs.
        size_t i = start + open.size();
        int depth = 1;
        char quote = 0;
        size_t end = std::string::npos;
        while (i < text.size()) {
            const char c = text[i];
            if (quote) {
                if (c == quote) quote = 0;
                ++i;
            } else if (c == '\'') {
                quote = c;
                ++i;
            } else if (text.compare(i, close.size(), close) == 0) {
                if (--depth == 0) {
                    end = i;
                    break;
                }
                i += close.size();
            } else if (text.compare(i, open.size(), open) == 0) {
                ++depth;
                i += open.size();
            } else {
                ++i;
            }
        }
        if (end == std::string::npos) break;
        addLiteral(text.substr(pos, start - pos));
        TextSegment seg;
        std::string expr = text.substr(start + open.size(), end - start - open.size());
        seg.hasFormat = splitInlineFormat(expr, seg.inlineFormat);
        seg.source = expr;
        try {
            seg.expression = parseExpression(expr);
        } catch (const ExpressionError& e) {
            warn(warnings, "expression '" + expr + "' ignored: " + e.what());
        }
        out.push_back(std::move(seg));
        pos = end + close.size();
    }
    addLiteral(text.substr(std::min(pos, text.size())));
    return out;
}

QByteArray templateBytesAsUtf8(const QByteArray& bytes, int& repaired) {
    repaired = 0;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return bytes;
    std::string out;
    out.reserve(static_cast<size_t>(bytes.size()) + 64);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());
    for (size_t i = 0; i < n;) {
        const size_t len = utf8Sequence(p + i, n - i);
        if (len > 0) {
            out.append(reinterpret_cast<const char*>(p + i), len);
            i += len;
        } else {
            out += text::cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(p + i), 1));
            ++repaired;
            ++i;
        }
    }
    // The declaration's encoding no longer holds once the text is UTF-8.
    const size_t declStart = out.rfind("<?xml", 8);
    if (declStart != std::string::npos) {
        const size_t declEnd = out.find("?>", declStart);
        const size_t enc = out.find("encoding", declStart);
        if (declEnd != std::string::npos && enc != std::string::npos && enc < declEnd) {
            const size_t q1 = out.find_first_of("\"'", enc);
            const size_t q2 = q1 == std::string::npos ? q1 : out.find(out[q1], q1 + 1);
            if (q2 != std::string::npos && q2 < declEnd) out.replace(q1 + 1, q2 - q1 - 1, "utf-8");
        }
    }
    return QByteArray::fromStdString(out);
}

bool parseTemplate(const QByteArray& xml, TemplateSpec& out, std::vector<std::string>& warnings) {
    int repaired = 0;
    const QByteArray utf8 = templateBytesAsUtf8(xml, repaired);
    if (repaired > 0)
        warn(warnings, "template text is not all UTF-8: " + std::to_string(repaired) +
                           " byte(s) read as Windows-1252");
    QXmlStreamReader reader(utf8);
    std::vector<XmlNode*> stack;
    XmlNode root;
    bool haveRoot = false;
    int nodes = 0;
    int skipDepth = 0;  // elements below the depth limit are skipped whole
    int order = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const int element = order++;
            if (skipDepth > 0 || static_cast<int>(stack.size()) >= kMaxDepth ||
                nodes >= kMaxNodes) {
                ++skipDepth;
                continue;
            }
            ++nodes;
            XmlNode* node;
            if (stack.empty()) {
                if (haveRoot) break;
                haveRoot = true;
                node = &root;
            } else {
                stack.back()->children.emplace_back();
                node = &stack.back()->children.back();
            }
            node->element = element;
            node->cls = reader.name().toString();
            for (const auto& a : reader.attributes())
                node->attrs.insert(a.name().toString(), a.value().toString());
            stack.push_back(node);
        } else if (token == QXmlStreamReader::EndElement) {
            if (skipDepth > 0)
                --skipDepth;
            else if (!stack.empty())
                stack.pop_back();
        }
    }
    if (reader.hasError())
        out.broken = "template XML broken at line " + std::to_string(reader.lineNumber()) + ": " +
                     reader.errorString().toStdString();
    if (nodes >= kMaxNodes) warn(warnings, "template too large; the rest was skipped");
    if (!haveRoot || root.cls != "TfrxReport") return false;

    const Props p(root);
    out.printer = p.str("PrintOptions.Printer").toStdString();
    out.copies = static_cast<int>(std::clamp(p.num("PrintOptions.Copies", 1), 1.0, 999.0));
    out.showDialog = p.flag("PrintOptions.ShowDialog");
    out.scriptText = p.str("ScriptText.Text").toStdString();
    if (hasScriptCode(p.str("ScriptText.Text")))
        warn(warnings, "the template's script code is not run");

    LoadContext ctx{warnings, {}};
    std::map<QString, QString> datasetNames;
    std::set<std::string> subreportPages;  // upper case
    std::function<void(const XmlNode&)> findSubreports = [&](const XmlNode& n) {
        for (const XmlNode& c : n.children) {
            if (c.cls == "TfrxSubreport")
                subreportPages.insert(
                    text::upperAscii(text::trim(c.attrs.value("Page").toStdString())));
            findSubreports(c);
        }
    };
    for (const XmlNode& c : root.children) {
        if (c.cls == "Datasets") {
            for (const XmlNode& item : c.children)
                if (item.attrs.contains("DataSet"))
                    datasetNames[item.attrs.value("DataSet")] = item.attrs.value("DataSetName");
        } else if (c.cls == "Variables") {
            for (const XmlNode& item : c.children) {
                const QString name = item.attrs.value("Name");
                if (name.isEmpty() || name.startsWith(' ')) continue;  // a category heading
                out.variables.emplace_back(name.toStdString(),
                                           item.attrs.value("Value").toStdString());
            }
        } else if (c.cls == "TfrxReportPage") {
            findSubreports(c);
        }
    }
    for (const XmlNode& c : root.children) {
        if (c.cls == "TfrxReportPage") {
            // A page that a subreport object shows is laid out inside that object, not alone.
            const std::string name =
                text::upperAscii(text::trim(c.attrs.value("Name").toStdString()));
            if (subreportPages.count(name)) {
                readPage(c, datasetNames, out.subreportPages[name], ctx);
                continue;
            }
            out.pages.emplace_back();
            readPage(c, datasetNames, out.pages.back(), ctx);
        } else if (c.cls == "TfrxDialogPage") {
            ctx.skipped.add("dialog pages", c.attrs.value("Name").toStdString());
        }
    }
    ctx.skipped.report(warnings);
    numberAggregates(out);
    return true;
}

}  // namespace platform::report
