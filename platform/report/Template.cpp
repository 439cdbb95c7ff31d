#include "platform/report/Template.h"

#include <QHash>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "platform/text/Text.h"

namespace platform::report {

namespace {

constexpr int kMaxDepth = 64;
constexpr size_t kMaxWarnings = 200;
// The clock is read once for this many units of work (an element, an attribute, an expression).
constexpr unsigned kWorkPerClockRead = 4096;
// Attributes that a template's document type may declare (our templates declare none).
constexpr int kMaxDeclaredAttributes = 100;
// Characters one entity reference may expand to, as the XML reader is told.
constexpr size_t kPerEntityExpansion = 4096;

// The element being read: its class, its place in the document and its attributes as the XML
// reader holds them. The reader streams: nothing of an element is kept once it has been read
// into the template, so loading takes time and memory in proportion to the file.
struct Element {
    int element = -1;  // place among the document's elements, in document order from 0
    QString cls;
    QXmlStreamAttributes attrs;
};

// Values the designer leaves out because they equal these defaults.
const std::map<std::string_view, QString>& defaults() {
    static const std::map<std::string_view, QString> table = {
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

// An element's properties by name (an element has a few dozen at most: a look along them
// costs less than building an index).
class Props {
public:
    explicit Props(const Element& n) : m_n(n) {}
    QString str(std::string_view name) const {
        if (const QXmlStreamAttribute* a = find(name)) return a->value().toString();
        auto d = defaults().find(name);
        return d == defaults().end() ? QString() : d->second;
    }
    bool has(std::string_view name) const { return find(name) != nullptr; }
    double num(std::string_view name, double fallback = 0) const {
        QString s = str(name).trimmed();
        s.replace(',', '.');
        bool ok = false;
        const double d = s.toDouble(&ok);
        return ok && std::isfinite(d) ? d : fallback;
    }
    bool flag(std::string_view name) const {
        return str(name).compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0;
    }
    //! The attribute as the reader holds it; null when the element has none of that name.
    const QXmlStreamAttribute* attribute(std::string_view name) const { return find(name); }

private:
    const QXmlStreamAttribute* find(std::string_view name) const {
        const QLatin1StringView key(name.data(), static_cast<qsizetype>(name.size()));
        for (const QXmlStreamAttribute& a : m_n.attrs)
            if (a.name() == key) return &a;
        return nullptr;
    }
    const Element& m_n;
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

// Text as UTF-8, made a piece at a time: a memo's text may be most of the file, and a whole
// copy of it in UTF-16 on the way would double what a load holds.
std::string utf8Of(QStringView v) {
    constexpr qsizetype kPiece = 16 * 1024;
    if (v.size() <= kPiece) {
        const QByteArray bytes = v.toUtf8();
        return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    std::string out;
    out.reserve(static_cast<size_t>(v.size()));
    QStringEncoder encode(QStringConverter::Utf8);
    std::vector<char> buffer(static_cast<size_t>(encode.requiredSpace(kPiece)));
    for (qsizetype at = 0; at < v.size(); at += kPiece) {
        const char* end =
            encode.appendToBuffer(buffer.data(), v.sliced(at, std::min(kPiece, v.size() - at)));
        out.append(buffer.data(), static_cast<size_t>(end - buffer.data()));
    }
    return out;
}

std::string memoText(const Element& n) {
    const Props p(n);
    for (const char* key : {"Text", "Memo.Text", "Memo.UTF8W", "Memo.UTF8"}) {
        if (const QXmlStreamAttribute* a = p.attribute(key)) {
            std::string s = utf8Of(a->value());
            // Windows and old Mac line breaks become one "\n".
            size_t w = 0;
            for (size_t r = 0; r < s.size(); ++r) {
                char c = s[r];
                if (c == '\r') {
                    if (r + 1 < s.size() && s[r + 1] == '\n') ++r;
                    c = '\n';
                }
                s[w++] = c;
            }
            s.resize(w);
            return s;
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

// Ends a load at one of its bounds, however deep in the reading the bound is passed.
struct LoadStop {
    std::string why;  // empty: the load's deadline passed
};

std::string megabytes(size_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20); }

// Heap bytes of a text beyond the object that holds it (short texts live inside it).
size_t heapBytes(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// What one load shares: its warnings, what it skipped, its deadline and its memory bound. Work
// is counted in units of about one element, attribute or expression, and the clock is read
// once every few thousand of them; what the template holds is counted as it is read, so a
// template that would hold too much is refused before it does.
struct LoadContext {
    std::vector<std::string>& warnings;
    Skipped skipped;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    size_t memoryBound = std::numeric_limits<size_t>::max();
    size_t held = 0;
    unsigned untilClock = 0;              // the first unit of work reads the clock
    bool bounded = true;                  // false: the count bounds of expressions do not apply
    const std::string* object = nullptr;  // the object whose texts are being read
    size_t unparsed = 0;                  // expressions that did not parse

    void work(unsigned units = 1) {
        if (units < untilClock) {
            untilClock -= units;
            return;
        }
        untilClock = kWorkPerClockRead;
        if (std::chrono::steady_clock::now() >= deadline) throw LoadStop{};
    }
    //! Counts the room a list takes when the next element makes it grow (to twice its size).
    template <class List>
    void room(const List& list) {
        if (list.size() == list.capacity())
            hold(std::max<size_t>(list.capacity(), 1) * sizeof(typename List::value_type));
    }
    void hold(size_t bytes) {
        held += bytes;
        if (held > memoryBound)
            throw LoadStop{"template refused: it would hold more than " + megabytes(memoryBound) +
                           " MB in memory (" + std::to_string(kTemplateMemoryPerByte) +
                           " times its size and " + megabytes(kTemplateMemoryFloor) +
                           " MB, at most " + megabytes(kTemplateMemoryCeiling) + " MB)"};
    }
};

std::vector<TextSegment> readSegments(const std::string& text, const std::string& open,
                                      const std::string& close, bool allowExpressions,
                                      LoadContext& ctx);

bool objectKind(const QString& cls, ObjectKind& kind) {
    static const QHash<QString, ObjectKind> kinds = {{"TfrxMemoView", ObjectKind::Memo},
                                                     {"TfrxSysMemoView", ObjectKind::Memo},
                                                     {"TfrxLineView", ObjectKind::Line},
                                                     {"TfrxShapeView", ObjectKind::Shape},
                                                     {"TfrxPictureView", ObjectKind::Picture},
                                                     {"TfrxBarCodeView", ObjectKind::Barcode},
                                                     {"TfrxBarcode2DView", ObjectKind::Barcode},
                                                     {"TfrxCheckBoxView", ObjectKind::CheckBox},
                                                     {"TfrxSubreport", ObjectKind::Subreport},
                                                     // dot-matrix pages
                                                     {"TfrxDMPMemoView", ObjectKind::Memo},
                                                     {"TfrxDMPLineView", ObjectKind::Line}};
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
std::vector<TextSegment> dataSegments(const Element& n, const Props& p, LoadContext& ctx) {
    const std::string expr = text::trim(p.str("Expression").toStdString());
    if (!expr.empty()) return readSegments("[" + expr + "]", "[", "]", true, ctx);
    const std::string field = p.str("DataField").toStdString();
    if (!field.empty())
        return readSegments("[<" + p.str("DataSetName").toStdString() + ".\"" + field + "\">]", "[",
                            "]", true, ctx);
    return readSegments(memoText(n), "[", "]", true, ctx);
}

// The same as written, for a designer.
std::string dataText(const Element& n, const Props& p) {
    const std::string expr = text::trim(p.str("Expression").toStdString());
    if (!expr.empty()) return "[" + expr + "]";
    const std::string field = p.str("DataField").toStdString();
    if (!field.empty()) return "[" + p.str("DataSetName").toStdString() + ".\"" + field + "\"]";
    return memoText(n);
}

// A text object's alignment, stretching, display format and text.
void readMemo(const Element& n, const Props& p, ReportObject& o, LoadContext& ctx) {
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
    o.displayFormat.decimalSeparator = firstChar(p.str("DisplayFormat.DecimalSeparator"), ',');
    o.displayFormat.thousandSeparator = firstChar(p.str("DisplayFormat.ThousandSeparator"), '.');
    const QStringList delims = p.str("ExpressionDelimiters").split(',');
    const std::string open = delims.value(0, "[").toStdString();
    const std::string close = delims.value(1, "]").toStdString();
    std::string t = memoText(n);
    if (t.empty() && !o.dataField.empty())
        t = open + "<" + o.dataSet + ".\"" + o.dataField + "\">" + close;
    o.segments = readSegments(t, open.empty() ? "[" : open, close.empty() ? "]" : close,
                              p.flag("AllowExpressions"), ctx);
    o.sourceText = std::move(t);
    if (std::fmod(std::fabs(p.num("Rotation")), 360.0) > 0.5)
        ctx.skipped.add("rotated text (printed unrotated)", o.name);
}

void readShape(const Props& p, ReportObject& o) {
    static const QHash<QString, ShapeKind> shapes = {
        {"skRectangle", ShapeKind::Rectangle}, {"skRoundRectangle", ShapeKind::RoundRectangle},
        {"skEllipse", ShapeKind::Ellipse},     {"skTriangle", ShapeKind::Triangle},
        {"skDiamond", ShapeKind::Diamond},     {"skDiagonal1", ShapeKind::Diagonal1},
        {"skDiagonal2", ShapeKind::Diagonal2}};
    o.shape = shapes.value(p.str("Shape"), ShapeKind::Rectangle);
}

void readPicture(const Props& p, ReportObject& o, LoadContext& ctx) {
    o.more().fileLink = readSegments(p.str("FileLink").toStdString(), "[", "]", true, ctx);
    o.keepAspect = p.flag("KeepAspectRatio");
    o.center = p.flag("Center");
    o.stretched = !p.has("Stretched") || p.flag("Stretched");
    if (p.has("Picture.PropData"))
        o.more().embeddedImage = imageFromPropData(p.str("Picture.PropData"));
}

// False (and the kind to name in a warning) for a symbology this engine does not draw.
bool readBarcode(const Element& n, const Props& p, ReportObject& o, LoadContext& ctx,
                 std::string& skippedKind) {
    const QString type = p.has("BarType")               ? p.str("BarType")
                         : n.cls == "TfrxBarcode2DView" ? QString("bcCodeQR")
                                                        : QString("bcCode39");
    if (!barcodeKind(type, o.barcode)) {
        skippedKind = "barcode " + type.toStdString();
        return false;
    }
    o.segments = dataSegments(n, p, ctx);
    o.sourceText = dataText(n, p);
    o.showText = !p.has("ShowText") ? o.barcode != BarcodeKind::Qr : p.flag("ShowText");
    o.calcChecksum = p.flag("CalcCheckSum");
    const QString level = p.str("BarProperties.ErrorLevels");
    o.qrLevel = level == "ecM" ? 'M' : level == "ecQ" ? 'Q' : level == "ecH" ? 'H' : 'L';
    o.quietZone = static_cast<int>(std::clamp(p.num("BarProperties.QuietZone"), 0.0, 20.0));
    const int rotation =
        static_cast<int>(std::fmod(std::round(std::fabs(p.num("Rotation"))), 360.0));
    o.rotation = rotation % 90 == 0 ? rotation : 0;
    return true;
}

void readCheckBox(const Element& n, const Props& p, ReportObject& o, LoadContext& ctx) {
    o.segments = dataSegments(n, p, ctx);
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
}

// Reads one object; false (and the kind to name in a warning) when it is of a kind this engine
// does not draw.
bool readObject(const Element& n, const FontSpec& parentFont, ReportObject& o, LoadContext& ctx,
                std::string& skippedKind) {
    const Props p(n);
    if (!objectKind(n.cls, o.kind)) {
        skippedKind = n.cls.toStdString();
        return false;
    }
    o.name = p.str("Name").toStdString();
    ctx.object = &o.name;
    o.element = n.element;
    o.rect = QRectF(p.num("Left"), p.num("Top"), p.num("Width"), p.num("Height"));
    o.visible = p.flag("Visible");
    o.frame = readFrame(p);
    o.fill = color(p.has("Fill.BackColor") ? p.str("Fill.BackColor") : p.str("Color"));
    o.dataSet = p.str("DataSetName").toStdString();
    o.dataField = p.str("DataField").toStdString();
    o.font = readFont(p, parentFont);
    switch (o.kind) {
        case ObjectKind::Memo:
            readMemo(n, p, o, ctx);
            break;
        case ObjectKind::Line:
            o.diagonal = p.flag("Diagonal");
            break;
        case ObjectKind::Shape:
            readShape(p, o);
            break;
        case ObjectKind::Picture:
            readPicture(p, o, ctx);
            break;
        case ObjectKind::Barcode:
            return readBarcode(n, p, o, ctx, skippedKind);
        case ObjectKind::Subreport:
            o.more().subreportPage = text::upperAscii(text::trim(p.str("Page").toStdString()));
            break;
        case ObjectKind::CheckBox:
            readCheckBox(n, p, o, ctx);
            break;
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

// What an expression's nodes hold.
size_t treeBytes(ExprNode& root) {
    size_t bytes = 0;
    forEachNode(root, [&bytes](ExprNode& n) {
        bytes += sizeof(ExprNode) + sizeof(ExprPtr) + 16 + heapBytes(n.name) +
                 heapBytes(n.literal.rawText()) + n.ops.capacity() * sizeof(BinaryOp);
    });
    return bytes;
}

ExprPtr parseOptional(const QString& text, const char* what, const std::string& owner,
                      LoadContext& ctx) {
    const std::string t = text::trim(text.toStdString());
    if (t.empty()) return nullptr;
    ctx.work();
    try {
        ExprPtr e = parseExpression(t);
        ctx.hold(treeBytes(*e));
        return e;
    } catch (const ExpressionError& e) {
        if (ctx.warnings.size() < kMaxWarnings)
            warn(ctx.warnings, owner + ": " + what + " '" + quoteExpression(t) +
                                   "' ignored: " + quoteExpression(e.what()));
        return nullptr;
    }
}

// Dot-matrix pages place their objects on a character grid: the designer stores positions in
// columns of a tenth of an inch (9.6 pixels) and lines of 17 pixels. Text is Courier New at the
// printer's pitch: 10 characters per inch, 12 or 15 when chosen, about 17 condensed, half as
// many wide. The pitch sets how wide a character is on paper, not the grid: a column stays a
// tenth of an inch whatever the pitch (a wide page's full-width memo measures the printable
// width, and its objects stand on odd columns too).
constexpr double kDotMatrixColumnPx = 9.6;
constexpr double kDotMatrixLinePx = 17;

struct DotMatrixStyle {
    double cpi = 10;
    bool bold = false, italic = false, underline = false, wide = false;
};

DotMatrixStyle dotMatrixStyle(const QString& text) {
    const int bits = setBits(text, {{"fsxBold", 1},
                                    {"fsxItalic", 2},
                                    {"fsxUnderline", 4},
                                    {"fsxSuperScript", 8},
                                    {"fsxSubScript", 16},
                                    {"fsxCondensed", 32},
                                    {"fsxWide", 64},
                                    {"fsx12cpi", 128},
                                    {"fsx15cpi", 256}});
    DotMatrixStyle s;
    s.bold = bits & 1;
    s.italic = bits & 2;
    s.underline = bits & 4;
    s.cpi = bits & 32 ? 120.0 / 7 : bits & 256 ? 15 : bits & 128 ? 12 : 10;
    s.wide = bits & 64;
    return s;
}

// A character of the style, in pixels at 96 per inch.
double dotMatrixPitchPx(const DotMatrixStyle& s) { return 96.0 / s.cpi * (s.wide ? 2 : 1); }

FontSpec dotMatrixFont(const DotMatrixStyle& s) {
    FontSpec f;
    f.family = "Courier New";
    // Courier's characters are 0.6 of its size wide: the size that makes one character one
    // pitch (a wide character is stretched, not taller).
    f.pointSize = 96.0 / s.cpi / 0.6 * 72.0 / 96.0;
    f.stretch = s.wide ? 200 : 100;
    f.pitch = dotMatrixPitchPx(s);
    f.bold = s.bold;
    f.italic = s.italic;
    f.underline = s.underline;
    return f;
}

// Puts an object read from a dot-matrix page at its column and line.
void placeOnGrid(ReportObject& o, const Props& p, const DotMatrixStyle& pageStyle) {
    auto cells = [](double px, double cell) { return std::round(px / cell); };
    const double left = cells(o.rect.left(), kDotMatrixColumnPx) * kDotMatrixColumnPx;
    const double top = cells(o.rect.top(), kDotMatrixLinePx) * kDotMatrixLinePx;
    const double width = cells(o.rect.width(), kDotMatrixColumnPx) * kDotMatrixColumnPx;
    double height = cells(o.rect.height(), kDotMatrixLinePx) * kDotMatrixLinePx;
    if (o.kind == ObjectKind::Memo) {
        height = std::max(height, kDotMatrixLinePx);
        o.font = dotMatrixFont(p.has("FontStyle") ? dotMatrixStyle(p.str("FontStyle")) : pageStyle);
        o.gapX = o.gapY = 0;
        o.lineSpacing = 0;
        o.lineHeight = kDotMatrixLinePx;
    }
    o.rect = QRectF(left, top, width, height);
}

// A page or band being read, with what its objects inherit from it.
struct PageState {
    PageSpec spec;
    std::string upperName;
    FontSpec font;
    bool dotMatrix = false;
    DotMatrixStyle dotMatrixStyle;
    // Bands naming their dataset by component: resolved when the whole template has been read
    // (the dataset list may come after the pages).
    std::vector<std::pair<size_t, QString>> datasetRefs;
};

struct BandState {
    Band band;
    FontSpec font;
};

void startBand(const Element& n, BandKind kind, int level, const PageState& page, BandState& out,
               LoadContext& ctx) {
    const Props p(n);
    Band& b = out.band;
    b = Band{};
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
    b.rowCount = static_cast<int>(std::clamp(p.num("RowCount"), 0.0, 1e6));
    b.filterSource = p.str("Filter").toStdString();
    b.filter = parseOptional(p.str("Filter"), "filter", b.name, ctx);
    b.conditionSource = p.str("Condition").toStdString();
    b.condition = parseOptional(p.str("Condition"), "condition", b.name, ctx);
    if (level > 0 && p.num("Columns", 1) > 1)
        ctx.skipped.add("data band columns (printed in one column)", b.name);
    ctx.hold(heapBytes(b.name) + heapBytes(b.childName) + heapBytes(b.dataSetName) +
             heapBytes(b.filterSource) + heapBytes(b.conditionSource));
    out.font = page.dotMatrix ? page.font : readFont(p, page.font);
}

void startPage(const Element& n, bool dotMatrix, PageState& page, LoadContext& ctx) {
    const Props p(n);
    page.dotMatrix = dotMatrix;
    page.spec.name = p.str("Name").toStdString();
    page.upperName = text::upperAscii(text::trim(page.spec.name));
    page.spec.element = n.element;
    page.spec.widthMm = std::clamp(p.num("PaperWidth", 210), 10.0, 2000.0);
    page.spec.heightMm = std::clamp(p.num("PaperHeight", 297), 10.0, 5000.0);
    // Orientation="poLandscape" with the paper sizes as the designer stores them (portrait).
    if (p.str("Orientation") == "poLandscape" && page.spec.heightMm > page.spec.widthMm)
        std::swap(page.spec.widthMm, page.spec.heightMm);
    page.spec.leftMm = std::clamp(p.num("LeftMargin", 10), 0.0, page.spec.widthMm / 3);
    page.spec.rightMm = std::clamp(p.num("RightMargin", 10), 0.0, page.spec.widthMm / 3);
    page.spec.topMm = std::clamp(p.num("TopMargin", 10), 0.0, page.spec.heightMm / 3);
    page.spec.bottomMm = std::clamp(p.num("BottomMargin", 10), 0.0, page.spec.heightMm / 3);
    page.spec.endlessHeight = p.flag("EndlessHeight");
    page.spec.titleBeforeHeader = !p.has("TitleBeforeHeader") || p.flag("TitleBeforeHeader");
    if (p.num("Columns", 1) > 1)
        ctx.skipped.add("page columns (printed in one column)", page.spec.name);
    if (dotMatrix) {
        page.dotMatrixStyle = dotMatrixStyle(p.str("FontStyle"));
        page.font = dotMatrixFont(page.dotMatrixStyle);
    } else {
        page.font = readFont(p, FontSpec{});
    }
}

// Reads an object of a page or band; false when it was skipped (and noted).
bool readPlacedObject(const Element& n, const FontSpec& parentFont, const PageState& page,
                      ReportObject& o, LoadContext& ctx) {
    std::string kindName;
    if (!readObject(n, parentFont, o, ctx, kindName)) {
        ctx.skipped.add(kindName, Props(n).str("Name").toStdString());
        return false;
    }
    if (page.dotMatrix) placeOnGrid(o, Props(n), page.dotMatrixStyle);
    // Its texts and expressions were counted as they were read, its place in the list as the
    // list grew.
    size_t bytes = heapBytes(o.name) + heapBytes(o.dataSet) + heapBytes(o.dataField) +
                   heapBytes(o.sourceText) + heapBytes(o.displayFormat.format);
    if (o.extras)
        bytes += sizeof(ReportObject::Extras) +
                 static_cast<size_t>(o.extras->embeddedImage.capacity()) +
                 heapBytes(o.extras->subreportPage);
    ctx.hold(bytes);
    return true;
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
            if (o.extras) visit(o.extras->fileLink);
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

// The close delimiter that matches an open one, i just past it, skipping quoted text and nested
// pairs; npos when there is none.
size_t matchingClose(const std::string& text, size_t i, const std::string& open,
                     const std::string& close) {
    int depth = 1;
    char quote = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            ++i;
        } else if (c == '\'') {
            quote = c;
            ++i;
        } else if (text.compare(i, close.size(), close) == 0) {
            if (--depth == 0) return i;
            i += close.size();
        } else if (text.compare(i, open.size(), open) == 0) {
            ++depth;
            i += open.size();
        } else {
            ++i;
        }
    }
    return std::string::npos;
}

// The segment of one expression between delimiters, its inline format split off; one that does
// not parse keeps its text and warns.
TextSegment expressionSegment(std::string expr, LoadContext& ctx) {
    ctx.work();
    TextSegment seg;
    DisplayFormat format;
    if (splitInlineFormat(expr, format))
        seg.inlineFormat = std::make_unique<DisplayFormat>(std::move(format));
    try {
        seg.expression = parseExpression(expr);
    } catch (const ExpressionError& e) {
        if (ctx.warnings.size() < kMaxWarnings)
            warn(ctx.warnings, "expression '" + quoteExpression(expr) +
                                   "' ignored: " + quoteExpression(e.what()));
        // Each costs the parser far more than its text: a template of nothing else is refused.
        if (++ctx.unparsed > kMaxUnparsedExpressions && ctx.bounded)
            throw LoadStop{"template refused: more than " +
                           std::to_string(kMaxUnparsedExpressions) +
                           " of its expressions do not parse"};
    }
    seg.source = std::move(expr);
    ctx.hold(heapBytes(seg.source) +
             (seg.inlineFormat ? sizeof(DisplayFormat) + heapBytes(seg.inlineFormat->format) : 0) +
             (seg.expression ? treeBytes(*seg.expression) : 0));
    return seg;
}

// Walks a template's markup once before the XML reader does, to refuse at once what would cost
// the reader far more than its text: a start tag of a great many attributes (the reader
// compares each attribute with every one before it), attributes that a document type declares
// for every element of a kind, and entity references that together expand past a bound (the
// reader bounds each entity alone). Well-formed XML is walked as the
// reader reads it; malformed XML is walked on as well as it goes, since the reader stops at its
// first fault anyway. Throws LoadStop.
class MarkupCheck {
public:
    MarkupCheck(std::string_view text, std::chrono::steady_clock::time_point deadline,
                size_t perEntity)
        : m_t(text), m_deadline(deadline), m_perEntity(perEntity) {}

    void run() {
        size_t i = 0;
        while (i < m_t.size()) {
            due(i);
            const size_t at = m_t.find_first_of("<&", i);
            if (at == std::string_view::npos) break;
            if (m_t[at] == '&')
                i = reference(at);
            else if (starts(at, "<!--"))
                i = past("-->", at + 4);
            else if (starts(at, "<![CDATA["))
                i = past("]]>", at + 9);
            else if (starts(at, "<!DOCTYPE"))
                i = doctype(at + 9);
            else if (starts(at, "<?"))
                i = past("?>", at + 2);
            else if (starts(at, "</"))
                i = past(">", at + 2);
            else
                i = startTag(at);
        }
    }

private:
    bool starts(size_t i, std::string_view s) const { return m_t.substr(i, s.size()) == s; }
    size_t past(std::string_view s, size_t from) const {
        const size_t at = m_t.find(s, from);
        return at == std::string_view::npos ? m_t.size() : at + s.size();
    }
    // The clock, read once for every 64 KB walked.
    void due(size_t i) {
        if (i < m_nextClock) return;
        m_nextClock = i + 64 * 1024;
        if (std::chrono::steady_clock::now() >= m_deadline) throw LoadStop{};
    }
    size_t line(size_t i) const {
        return 1 + static_cast<size_t>(std::count(m_t.begin(), m_t.begin() + i, '\n'));
    }

    // From the '<' of a start tag to just past its '>'.
    size_t startTag(size_t tag) {
        size_t i = tag + 1;
        int attributes = 0;
        while (i < m_t.size()) {
            due(i);
            const char c = m_t[i];
            if (c == '>') return i + 1;
            if (c == '<') return i;
            if (c == '"' || c == '\'') {
                i = quoted(i);
                continue;
            }
            if (c == '=' && ++attributes > kMaxTemplateAttributes) {
                const size_t nameEnd = m_t.find_first_of(" \t\r\n/>", tag + 1);
                throw LoadStop{
                    "template refused: element <" +
                    std::string(m_t.substr(tag + 1, std::min<size_t>(nameEnd - tag - 1, 64))) +
                    "> at line " + std::to_string(line(tag)) + " has more than " +
                    std::to_string(kMaxTemplateAttributes) + " attributes"};
            }
            ++i;
        }
        return i;
    }

    // From an attribute value's opening quote to just past its closing one, with the entity
    // references inside.
    size_t quoted(size_t i) {
        const char stops[] = {m_t[i], '&', '<', '\0'};
        for (++i;;) {
            due(i);
            const size_t at = m_t.find_first_of(stops, i);
            if (at == std::string_view::npos) return m_t.size();
            if (m_t[at] == '&') {
                i = reference(at);
                continue;
            }
            return m_t[at] == '<' ? at : at + 1;
        }
    }

    // A reference at its '&': what it adds is counted against the bound.
    size_t reference(size_t amp) {
        size_t end = amp + 1;
        if (end < m_t.size() && m_t[end] == '#') return end + 1;  // one character
        while (end < m_t.size() && end - amp <= 256 && m_t[end] != ';' && nameChar(m_t[end])) ++end;
        if (end >= m_t.size() || m_t[end] != ';' || end == amp + 1) return amp + 1;
        m_expanded += expansion(m_t.substr(amp + 1, end - amp - 1), 0);
        if (m_expanded > kMaxEntityExpansion)
            throw LoadStop{"template refused: its entity references expand to more than " +
                           std::to_string(kMaxEntityExpansion) + " characters"};
        return end + 1;
    }
    static bool nameChar(char c) {
        return c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '<' && c != '>' &&
               c != '&' && c != '"' && c != '\'';
    }

    // Characters one reference to an entity adds (bytes of UTF-8, never fewer); at most what
    // the reader lets one entity expand to.
    size_t expansion(std::string_view name, int depth) {
        static constexpr std::string_view kPredefined[] = {"lt", "gt", "amp", "apos", "quot"};
        for (std::string_view p : kPredefined)
            if (name == p) return 1;
        if (auto known = m_sizes.find(name); known != m_sizes.end()) return known->second;
        auto declared = m_entities.find(name);
        if (declared == m_entities.end()) return m_unseen ? m_perEntity : 0;
        if (depth > 32) return m_perEntity;
        // A reference back to an entity being measured is refused by the reader.
        auto& size = m_sizes.emplace(std::string(name), m_perEntity).first->second;
        const std::string_view value = declared->second;
        size_t total = 0;
        for (size_t k = 0; k < value.size() && total <= m_perEntity;) {
            const char c = value[k];
            const size_t semi = c == '&' || c == '%' ? value.find(';', k) : std::string_view::npos;
            if (semi == std::string_view::npos) {
                ++total;
                ++k;
                continue;
            }
            if (c == '%' || value[k + 1] == '#')
                total += c == '%' ? m_perEntity : 1;
            else
                total += expansion(value.substr(k + 1, semi - k - 1), depth + 1);
            k = semi + 1;
        }
        size = std::min(total, m_perEntity);
        return size;
    }

    // After "<!DOCTYPE": to just past the declaration, reading the entities of its internal
    // subset.
    size_t doctype(size_t i) {
        while (i < m_t.size()) {
            const char c = m_t[i];
            if (c == '"' || c == '\'') {
                i = past(std::string_view(&m_t[i], 1), i + 1);
            } else if (c == '[') {
                i = subset(i + 1);
            } else if (c == '>') {
                return i + 1;
            } else {
                ++i;
            }
        }
        return i;
    }
    size_t subset(size_t i) {
        while (i < m_t.size()) {
            due(i);
            const char c = m_t[i];
            if (c == ']') return i + 1;
            if (c == '%') {
                // A parameter entity may declare what this walk does not see.
                m_unseen = true;
                ++i;
            } else if (starts(i, "<!--")) {
                i = past("-->", i + 4);
            } else if (starts(i, "<?")) {
                i = past("?>", i + 2);
            } else if (starts(i, "<!ENTITY")) {
                i = entity(i + 8);
            } else if (starts(i, "<!ATTLIST")) {
                i = attributeList(i + 9);
            } else if (c == '<') {
                i = declarationEnd(i + 1);
            } else {
                ++i;
            }
        }
        return i;
    }
    size_t skipSpace(size_t i) const {
        while (i < m_t.size() && std::isspace(static_cast<unsigned char>(m_t[i]))) ++i;
        return i;
    }
    size_t entity(size_t i) {
        i = skipSpace(i);
        const bool parameter = i < m_t.size() && m_t[i] == '%';
        if (parameter) {
            m_unseen = true;
            i = skipSpace(i + 1);
        }
        const size_t nameStart = i;
        while (i < m_t.size() && !std::isspace(static_cast<unsigned char>(m_t[i])) &&
               nameChar(m_t[i]))
            ++i;
        const std::string name(m_t.substr(nameStart, i - nameStart));
        i = skipSpace(i);
        if (i < m_t.size() && (m_t[i] == '"' || m_t[i] == '\'')) {
            const size_t close = m_t.find(m_t[i], i + 1);
            if (close == std::string_view::npos) return m_t.size();
            // The first declaration of a name binds it.
            if (!parameter) m_entities.emplace(name, m_t.substr(i + 1, close - i - 1));
            i = close + 1;
        }
        return declarationEnd(i);
    }
    // Attributes that a document type declares: the reader looks along all of them for each
    // element and gives an element every default of its kind, at no cost in the file's size,
    // so they have a bound of their own. Each ends with its default: a quoted value, #REQUIRED
    // or #IMPLIED.
    size_t attributeList(size_t i) {
        while (i < m_t.size()) {
            const char c = m_t[i];
            if (c == '>') return i + 1;
            const bool keyword = starts(i, "#REQUIRED") || starts(i, "#IMPLIED");
            if ((keyword || c == '"' || c == '\'') &&
                ++m_declaredAttributes > kMaxDeclaredAttributes)
                throw LoadStop{"template refused: its document type declares more than " +
                               std::to_string(kMaxDeclaredAttributes) + " attributes"};
            i = c == '"' || c == '\'' ? quoted(i) : i + 1;
        }
        return i;
    }
    // To just past the '>' that ends a declaration, its quoted texts and references counted.
    size_t declarationEnd(size_t i) {
        while (i < m_t.size()) {
            const char c = m_t[i];
            if (c == '>') return i + 1;
            if (c == '"' || c == '\'') {
                i = quoted(i);
                continue;
            }
            ++i;
        }
        return i;
    }

    std::string_view m_t;
    const std::chrono::steady_clock::time_point m_deadline;
    const size_t m_perEntity;
    size_t m_nextClock = 0;
    size_t m_expanded = 0;
    std::map<std::string, std::string_view, std::less<>> m_entities;  // raw replacement text
    std::map<std::string, size_t, std::less<>> m_sizes;
    bool m_unseen = false;  // the internal subset uses parameter entities
    int m_declaredAttributes = 0;
};

// Reads a template's elements as the XML reader meets them, keeping only what the template is:
// the report's settings, data set names, variables, pages, bands and objects.
class TemplateReader {
public:
    TemplateReader(const QByteArray& utf8, TemplateSpec& out, std::vector<std::string>& warnings,
                   std::chrono::steady_clock::time_point deadline, size_t memoryBound)
        : m_utf8(utf8), m_out(out), m_warnings(warnings), m_ctx{warnings, {}} {
        m_ctx.deadline = deadline;
        m_ctx.memoryBound = memoryBound;
    }

    bool read();

private:
    // What each open element is to the template.
    enum class Open { Report, Datasets, Variables, Page, Band, Object, Other };

    bool feed();
    void readAll();
    bool endElement();
    bool startElement();
    bool reportElement(const Props& p);
    Open child(Open parent, const Props& p);
    Open reportChild(const Props& p);
    Open pageChild(const Props& p);
    bool finish();
    void finishPage(PageState& page);

    const QByteArray& m_utf8;
    TemplateSpec& m_out;
    std::vector<std::string>& m_warnings;
    QXmlStreamReader m_reader;
    qsizetype m_fed = 0;
    std::vector<Open> m_open;
    LoadContext m_ctx;
    std::map<QString, QString> m_datasetNames;
    std::set<std::string> m_subreportPages;  // upper case
    std::vector<PageState> m_pages;
    BandState m_band;
    bool m_haveRoot = false, m_isReport = false;
    int m_skipDepth = 0;  // elements past the depth limit are skipped whole
    int m_order = 0;
    bool m_late = false;
    bool m_tooMany = false;  // more elements than kMaxTemplateElements: the rest was not read
    std::string m_refused;
    Element m_e;
};

bool TemplateReader::read() {
    try {
        readAll();
    } catch (const LoadStop& stop) {
        m_late = stop.why.empty();
        m_refused = stop.why;
    }
    return finish();
}

void TemplateReader::readAll() {
    m_reader.setEntityExpansionLimit(static_cast<int>(kPerEntityExpansion));
    feed();
    for (;;) {
        const auto token = m_reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            if (m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed())
                continue;
            break;
        }
        if (token == QXmlStreamReader::EndDocument) break;
        if (token == QXmlStreamReader::EndElement) {
            if (!endElement()) break;
            continue;
        }
        if (token == QXmlStreamReader::StartElement && !startElement()) break;
    }
}

// The reader gets the text a piece at a time, so that it never holds all of it decoded.
bool TemplateReader::feed() {
    constexpr qsizetype kChunk = 256 * 1024;
    if (m_fed >= m_utf8.size()) return false;
    const qsizetype n = std::min(kChunk, m_utf8.size() - m_fed);
    m_reader.addData(m_utf8.mid(m_fed, n));
    m_fed += n;
    return true;
}

// False at the end of the report element.
bool TemplateReader::endElement() {
    if (m_skipDepth > 0) {
        --m_skipDepth;
        return true;
    }
    if (m_open.empty()) return true;
    const Open closed = m_open.back();
    m_open.pop_back();
    if (closed == Open::Band) {
        m_ctx.room(m_pages.back().spec.bands);
        m_pages.back().spec.bands.push_back(std::move(m_band.band));
    }
    return !m_open.empty();
}

// False when reading stops here: past the time bound, or at an element after the root.
bool TemplateReader::startElement() {
    const int element = m_order++;
    if (element >= kMaxTemplateElements) {
        m_tooMany = true;
        return false;
    }
    // The XML reader's work on an element grows with its attributes.
    m_ctx.work(1 + static_cast<unsigned>(m_reader.attributes().size()));
    if (m_skipDepth > 0 || static_cast<int>(m_open.size()) >= kMaxDepth) {
        ++m_skipDepth;
        return true;
    }
    m_e.element = element;
    m_e.cls = m_reader.name().toString();
    m_e.attrs = m_reader.attributes();
    const Props p(m_e);
    if (m_open.empty()) return reportElement(p);
    // A page that a subreport object shows, wherever the object stands.
    if (m_e.cls == QLatin1StringView("TfrxSubreport"))
        m_subreportPages.insert(text::upperAscii(text::trim(p.str("Page").toStdString())));
    m_open.push_back(child(m_open.back(), p));
    return true;
}

// The root element: a report's print options and script; anything else ends the reading.
bool TemplateReader::reportElement(const Props& p) {
    if (m_haveRoot) return false;
    m_haveRoot = true;
    m_isReport = m_e.cls == QLatin1StringView("TfrxReport");
    if (!m_isReport) return false;
    m_out.printer = p.str("PrintOptions.Printer").toStdString();
    m_out.copies = static_cast<int>(std::clamp(p.num("PrintOptions.Copies", 1), 1.0, 999.0));
    m_out.showDialog = p.flag("PrintOptions.ShowDialog");
    const QString script = p.str("ScriptText.Text");
    m_out.scriptText = script.toStdString();
    m_ctx.hold(heapBytes(m_out.scriptText));
    if (hasScriptCode(script)) warn(m_warnings, "the template's script code is not run");
    m_open.push_back(Open::Report);
    return true;
}

TemplateReader::Open TemplateReader::child(Open parent, const Props& p) {
    switch (parent) {
        case Open::Report:
            return reportChild(p);
        case Open::Datasets:
            if (p.has("DataSet")) {
                m_datasetNames[p.str("DataSet")] = p.str("DataSetName");
                m_ctx.hold(128);
            }
            break;
        case Open::Variables: {
            const QString name = p.str("Name");
            if (name.isEmpty() || name.startsWith(' ')) break;  // a category heading
            m_out.variables.emplace_back(name.toStdString(), p.str("Value").toStdString());
            m_ctx.hold(sizeof(m_out.variables.back()) + heapBytes(m_out.variables.back().first) +
                       heapBytes(m_out.variables.back().second));
            break;
        }
        case Open::Page:
            return pageChild(p);
        case Open::Band: {
            auto& objects = m_band.band.objects;
            m_ctx.room(objects);
            if (!readPlacedObject(m_e, m_band.font, m_pages.back(), objects.emplace_back(), m_ctx))
                objects.pop_back();
            return Open::Object;
        }
        case Open::Object:
        case Open::Other:
            break;
    }
    return Open::Other;
}

TemplateReader::Open TemplateReader::reportChild(const Props& p) {
    const QString& cls = m_e.cls;
    if (cls == QLatin1StringView("Datasets")) return Open::Datasets;
    if (cls == QLatin1StringView("Variables")) return Open::Variables;
    if (cls == QLatin1StringView("TfrxReportPage") || cls == QLatin1StringView("TfrxDMPPage")) {
        m_ctx.room(m_pages);
        m_pages.emplace_back();
        startPage(m_e, cls == QLatin1StringView("TfrxDMPPage"), m_pages.back(), m_ctx);
        return Open::Page;
    }
    if (cls == QLatin1StringView("TfrxDialogPage")) {
        m_ctx.skipped.add("dialog pages", p.str("Name").toStdString());
    } else if (cls.endsWith(QLatin1StringView("Page")) &&
               cls != QLatin1StringView("TfrxDataPage")) {
        // A page of a kind this engine does not lay out: never dropped in silence.
        m_ctx.skipped.add(cls.toStdString(), p.str("Name").toStdString());
    }
    return Open::Other;
}

TemplateReader::Open TemplateReader::pageChild(const Props& p) {
    PageState& page = m_pages.back();
    BandKind kind;
    int level = 0;
    ObjectKind objectKindFound;
    if (bandKind(m_e.cls, kind, level)) {
        startBand(m_e, kind, level, page, m_band, m_ctx);
        if (m_band.band.dataSetName.empty() && p.has("DataSet"))
            page.datasetRefs.emplace_back(page.spec.bands.size(), p.str("DataSet"));
        return Open::Band;
    }
    if (objectKind(m_e.cls, objectKindFound)) {
        // Read in place: an object is large, and a template may hold many.
        auto& objects = page.spec.objects;
        m_ctx.room(objects);
        if (!readPlacedObject(m_e, page.font, page, objects.emplace_back(), m_ctx))
            objects.pop_back();
        return Open::Object;
    }
    m_ctx.skipped.add(m_e.cls.toStdString(), p.str("Name").toStdString());
    return Open::Other;
}

bool TemplateReader::finish() {
    if (m_late) {
        m_out.timedOut = true;
        m_out.broken = "loading the template passed its time bound";
        return false;
    }
    if (!m_refused.empty()) {
        m_out.refused = m_refused;
        return false;
    }
    // XML that breaks off inside a band keeps what the band had.
    if (std::find(m_open.begin(), m_open.end(), Open::Band) != m_open.end())
        m_pages.back().spec.bands.push_back(std::move(m_band.band));
    if (m_tooMany)
        m_out.broken = "template has more than " + std::to_string(kMaxTemplateElements) +
                       " elements; the rest was not read";
    else if (m_reader.hasError())
        m_out.broken = "template XML broken at line " + std::to_string(m_reader.lineNumber()) +
                       ": " + m_reader.errorString().toStdString();
    if (!m_haveRoot || !m_isReport) return false;
    for (PageState& page : m_pages) finishPage(page);
    m_ctx.skipped.report(m_warnings);
    numberAggregates(m_out);
    return true;
}

// Names a page's bands' data sets as the report lists them, and puts the bands in order.
void TemplateReader::finishPage(PageState& page) {
    for (const auto& [index, ref] : page.datasetRefs) {
        if (index >= page.spec.bands.size()) continue;  // the band broke off unfinished
        auto it = m_datasetNames.find(ref);
        page.spec.bands[index].dataSetName =
            (it != m_datasetNames.end() ? it->second : ref).toStdString();
    }
    std::stable_sort(page.spec.bands.begin(), page.spec.bands.end(),
                     [](const Band& a, const Band& b) { return a.top < b.top; });
    // A page that a subreport object shows is laid out inside that object, not alone.
    if (m_subreportPages.count(page.upperName))
        m_out.subreportPages[page.upperName] = std::move(page.spec);
    else
        m_out.pages.push_back(std::move(page.spec));
}

std::vector<TextSegment> readSegments(const std::string& text, const std::string& open,
                                      const std::string& close, bool allowExpressions,
                                      LoadContext& ctx) {
    std::vector<TextSegment> out;
    auto addLiteral = [&out, &ctx](std::string s) {
        if (s.empty()) return;
        ctx.hold(s.size() + 1);
        if (!out.empty() && !out.back().expression && out.back().source.empty()) {
            out.back().literal += s;
        } else {
            ctx.room(out);
            out.push_back(TextSegment{std::move(s), nullptr, {}, nullptr});
        }
    };
    if (!allowExpressions) {
        addLiteral(text);
        return out;
    }
    size_t pos = 0;
    size_t expressions = 0;
    while (pos < text.size()) {
        const size_t start = text.find(open, pos);
        if (start == std::string::npos) break;
        const size_t end = matchingClose(text, start + open.size(), open, close);
        if (end == std::string::npos) break;
        if (++expressions > kMaxObjectExpressions && ctx.bounded)
            throw LoadStop{"template refused: object " +
                           (ctx.object && !ctx.object->empty() ? *ctx.object : std::string("?")) +
                           " holds more than " + std::to_string(kMaxObjectExpressions) +
                           " expressions"};
        addLiteral(text.substr(pos, start - pos));
        ctx.room(out);
        out.push_back(
            expressionSegment(text.substr(start + open.size(), end - start - open.size()), ctx));
        pos = end + close.size();
    }
    addLiteral(text.substr(std::min(pos, text.size())));
    return out;
}

}  // namespace

std::string quoteExpression(std::string_view source) {
    const std::string_view head = text::leadingCharacters(source, kQuotedExpressionChars);
    return head.size() < source.size() ? std::string(head) + "..." : std::string(source);
}

std::vector<TextSegment> parseMemoText(const std::string& text, const std::string& open,
                                       const std::string& close, bool allowExpressions,
                                       std::vector<std::string>& warnings) {
    LoadContext ctx{warnings, {}};
    ctx.bounded = false;
    return readSegments(text, open, close, allowExpressions, ctx);
}

QByteArray templateBytesAsUtf8(const QByteArray& bytes, int& repaired) {
    repaired = 0;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // UTF-16 text (with its byte order mark) is read as the UTF-8 it stands for.
        auto decode = QStringDecoder(
            bytes.startsWith("\xFE\xFF") ? QStringConverter::Utf16BE : QStringConverter::Utf16LE,
            QStringConverter::Flag::Stateless);
        const QString text = decode(QByteArrayView(bytes).sliced(2));
        return templateBytesAsUtf8(text.toUtf8(), repaired);
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());
    // Text that is all UTF-8 and says so (or says nothing) is used as it is, without a copy.
    size_t valid = 0;
    while (valid < n) {
        const size_t len = utf8Sequence(p + valid, n - valid);
        if (len == 0) break;
        valid += len;
    }
    if (valid == n) {
        const QByteArray head = bytes.left(1024);
        const qsizetype declStart = head.lastIndexOf("<?xml", 8);
        const qsizetype declEnd = declStart < 0 ? -1 : head.indexOf("?>", declStart);
        const qsizetype enc = declEnd < 0 ? -1 : head.indexOf("encoding", declStart);
        if (declStart < 0 || (declEnd >= 0 && (enc < 0 || enc > declEnd))) return bytes;
        const QByteArray decl = head.mid(enc, declEnd - enc).toLower().replace(' ', "");
        if (enc >= 0 && (decl.contains("=\"utf-8\"") || decl.contains("='utf-8'"))) return bytes;
    }
    std::string out;
    out.reserve(n + 64);
    out.append(bytes.constData(), valid);
    for (size_t i = valid; i < n;) {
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

bool parseTemplate(const QByteArray& xml, TemplateSpec& out, std::vector<std::string>& warnings,
                   std::chrono::steady_clock::time_point deadline) {
    int repaired = 0;
    const QByteArray utf8 = templateBytesAsUtf8(xml, repaired);
    if (repaired > 0)
        warn(warnings, "template text is not all UTF-8: " + std::to_string(repaired) +
                           " byte(s) read as Windows-1252");
    try {
        MarkupCheck(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())), deadline,
                    kPerEntityExpansion)
            .run();
    } catch (const LoadStop& stop) {
        if (stop.why.empty()) {
            out.timedOut = true;
            out.broken = "loading the template passed its time bound";
        }
        out.refused = stop.why;
        return false;
    }
    const size_t size = static_cast<size_t>(xml.size());
    const size_t memoryBound =
        size > (kTemplateMemoryCeiling - kTemplateMemoryFloor) / kTemplateMemoryPerByte
            ? kTemplateMemoryCeiling
            : size * kTemplateMemoryPerByte + kTemplateMemoryFloor;
    TemplateReader reader(utf8, out, warnings, deadline, memoryBound);
    return reader.read();
}

}  // namespace platform::report
