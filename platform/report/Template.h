#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/report/Expression.h"

namespace platform::report {

// Coordinates of objects and bands are screen pixels at 96 per inch, as the designer stores them.
inline constexpr double kPixelsPerMm = 96.0 / 25.4;

struct FontSpec {
    QString family = "Arial";
    double pointSize = 9.75;  // 13 pixels, the designer's default
    bool bold = false, italic = false, underline = false, strikeOut = false;
    int stretch = 100;  // per cent of the normal width (a dot-matrix printer's wide characters)
    double pitch = 0;   // every character this wide, pixels at 96 per inch (dot-matrix); 0: own
    QColor color = Qt::black;
};

struct FrameSpec {
    enum Side { Left = 1, Right = 2, Top = 4, Bottom = 8 };
    int sides = 0;
    Qt::PenStyle style = Qt::SolidLine;
    double width = 1;
    QColor color = Qt::black;
};

struct DisplayFormat {
    std::string format;
    enum class Kind : uint8_t { Text, Numeric, DateTime, Boolean } kind = Kind::Text;
    char decimalSeparator = ',';
    char thousandSeparator = '.';
};

//! One piece of a memo's text: plain text, or an expression with an optional inline format.
struct TextSegment {
    std::string literal;
    ExprPtr expression;                           // null for plain text
    std::string source;                           // the expression as written, for messages
    std::unique_ptr<DisplayFormat> inlineFormat;  // inline " #n..." suffix; null when none
};

enum class ObjectKind : uint8_t { Memo, Line, Shape, Picture, Barcode, CheckBox, Subreport };

//! How a memo's height follows its text in a stretched band: not at all, grow only, grow and
//! shrink to the text, or reach down to the band's bottom.
enum class StretchMode : uint8_t { None, Grow, ActualHeight, MaxHeight };

//! The symbologies the engine draws.
enum class BarcodeKind : uint8_t { Code128, Code39, Ean13, Ean8, UpcA, Interleaved2of5, Qr };
enum class ShapeKind : uint8_t {
    Rectangle,
    RoundRectangle,
    Ellipse,
    Triangle,
    Diamond,
    Diagonal1,
    Diagonal2
};

// Members are grouped by size: a template may hold two hundred thousand of these.
struct ReportObject {
    std::string name;
    std::string dataSet, dataField;
    std::string sourceText;  // the text or data as written, expressions unevaluated (designers)
    QRectF rect;             // pixels, relative to the band
    FrameSpec frame;
    QColor fill;  // invalid: transparent
    // memo
    FontSpec font;
    double gapX = 2, gapY = 1, lineSpacing = 2;
    double lineHeight = 0;  // a fixed line pitch (a dot-matrix page's grid); 0: the font's
    DisplayFormat displayFormat;
    std::vector<TextSegment> segments;
    Qt::Alignment hAlign = Qt::AlignLeft;
    Qt::Alignment vAlign = Qt::AlignTop;
    int element = -1;  // the template element it was read from (document order, from 0)
    ObjectKind kind = ObjectKind::Memo;
    StretchMode stretch = StretchMode::None;
    bool visible = true;
    bool wordWrap = true;
    bool hideZeros = false;
    // line
    bool diagonal = false;
    // shape
    ShapeKind shape = ShapeKind::Rectangle;
    // picture: its link and embedded image are in `extras`
    bool keepAspect = true, center = false, stretched = true;
    // barcode: the data comes from `segments`; the human-readable text uses `font`
    BarcodeKind barcode = BarcodeKind::Code128;
    bool showText = true, calcChecksum = true;
    char qrLevel = 'L';  // L, M, Q or H
    int quietZone = 0;   // QR modules of white border
    int rotation = 0;    // 0, 90, 180 or 270 degrees, counter-clockwise
    // check box: checked when `segments` evaluate true (or `checked` without an expression)
    bool checked = false;
    int checkStyle = 0, uncheckStyle = 0;  // cross, check, line cross, plus / empty, cross, ...
    QColor checkColor = Qt::black;

    //! What only pictures and subreports have, kept apart so that memos stay small.
    struct Extras {
        std::vector<TextSegment> fileLink;  // picture: a file name or image data
        QByteArray embeddedImage;           // picture: the image stored in the template
        std::string subreportPage;          // the page laid out inside the object (upper case)
    };
    std::unique_ptr<Extras> extras;  // null: none of these
    const Extras& more() const {
        static const Extras none;
        return extras ? *extras : none;
    }
    Extras& more() {
        if (!extras) extras = std::make_unique<Extras>();
        return *extras;
    }
};

enum class BandKind {
    ReportTitle,
    PageHeader,
    Header,
    GroupHeader,
    MasterData,
    DetailData,
    GroupFooter,
    Footer,
    ReportSummary,
    PageFooter,
    Child,
    ColumnHeader,
    ColumnFooter,
    Overlay
};

struct Band {
    BandKind kind = BandKind::MasterData;
    std::string name;
    int element = -1;            // the template element it was read from (document order, from 0)
    double top = 0, height = 0;  // pixels
    bool visible = true;
    bool stretched = false;
    bool startNewPage = false;
    bool printOnFirstPage = true;     // page header and footer
    bool reprintOnNewPage = false;    // headers and group headers: again at the top of each page
    bool printIfDetailEmpty = false;  // data bands: a row whose details have no rows prints
    int dataLevel = 0;                // 1 master, 2 detail, 3 sub-detail; 0 for other bands
    std::string childName;            // the child band printed right after this one
    bool printChildIfInvisible = false;
    std::string dataSetName;
    ExprPtr filter;
    std::string filterSource;
    int rowCount = 0;
    ExprPtr condition;
    std::string conditionSource;
    std::vector<ReportObject> objects;
};

struct PageSpec {
    std::string name;
    int element = -1;  // the template element it was read from (document order, from 0)
    double widthMm = 210, heightMm = 297;
    double leftMm = 10, rightMm = 10, topMm = 10, bottomMm = 10;
    bool endlessHeight = false;
    bool titleBeforeHeader = true;
    std::vector<Band> bands;            // in the order of their Top
    std::vector<ReportObject> objects;  // placed on the page itself, printed on every page
};

struct TemplateSpec {
    std::vector<PageSpec> pages;
    //! Pages that subreport objects show, by upper-case page name; not printed on their own.
    std::map<std::string, PageSpec> subreportPages;
    std::string printer = "Default";
    int copies = 1;
    bool showDialog = true;
    std::vector<std::pair<std::string, std::string>> variables;  // name, expression
    int aggregateCount = 0;
    bool usesTotalPages = false;
    std::string scriptText;  // the template's script, as written (this engine does not run it)
    //! Why the template is incomplete (XML that breaks off or is malformed); empty when whole.
    std::string broken;
    //! Reading stopped at its deadline.
    bool timedOut = false;
    //! The bound that refused the template (its markup or what it would hold passed it): none
    //! of it may be used. Empty when no bound refused it.
    std::string refused;
};

//! Bounds of reading one template, besides its size and the caller's deadline.
inline constexpr int kMaxTemplateElements = 200000;
//! Attributes of one start tag: the XML reader compares each with every one before it.
inline constexpr int kMaxTemplateAttributes = 1000;
//! Characters that all entity references of a template may add together (the XML reader
//! bounds each entity alone).
inline constexpr size_t kMaxEntityExpansion = size_t{1} << 20;
//! What a template as read may hold in memory: ten times its file and 16 MB (one expression of
//! kMaxExpressionNodes nodes holds about 15 MB), at most 192 MB.
inline constexpr size_t kTemplateMemoryPerByte = 10;
inline constexpr size_t kTemplateMemoryFloor = size_t{16} << 20;
inline constexpr size_t kTemplateMemoryCeiling = size_t{192} << 20;
//! Expressions in the texts of one object.
inline constexpr size_t kMaxObjectExpressions = 10000;
//! Expressions of one template that do not parse (each costs the parser an error).
inline constexpr size_t kMaxUnparsedExpressions = 10000;
//! Characters of an expression that a message quotes.
inline constexpr size_t kQuotedExpressionChars = 200;

//! The first kQuotedExpressionChars characters of an expression, or of a message about one
//! (which may quote a name of it), for a warning ("..." marks a cut).
std::string quoteExpression(std::string_view source);

//! The template's bytes as UTF-8 XML: well-formed UTF-8 sequences are kept, every other byte
//! is read as Windows-1252 (shops edit templates with Windows editors that mix the two), and
//! an encoding named in the XML declaration is replaced by "utf-8". UTF-16 text (with its byte
//! order mark) becomes the UTF-8 it stands for. `repaired` counts the bytes read as
//! Windows-1252.
QByteArray templateBytesAsUtf8(const QByteArray& bytes, int& repaired);

//! Reads a ".fr3" template, in time and memory in proportion to its size (what it holds is
//! bounded by kTemplateMemoryPerByte, kTemplateMemoryFloor and kTemplateMemoryCeiling). Unknown
//! objects and properties are skipped and noted in `warnings`, one warning per kind; a document
//! that is not a report, or XML that breaks off, yields what was read before and says why in
//! `out.broken`. Report pages and dot-matrix pages are read; a dot-matrix page's objects are
//! placed at their columns and lines in Courier New at the printer's pitch. Returns false when
//! no report element was found, when reading passed `deadline` (`out.broken` says so), or
//! when a bound refused the template (`out.refused` names it). A template of more than
//! kMaxTemplateElements elements is read up to there and marked broken.
bool parseTemplate(
    const QByteArray& xml, TemplateSpec& out, std::vector<std::string>& warnings,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

//! Splits memo text into plain text and expressions between the delimiters.
std::vector<TextSegment> parseMemoText(const std::string& text, const std::string& open,
                                       const std::string& close, bool allowExpressions,
                                       std::vector<std::string>& warnings);

}  // namespace platform::report
