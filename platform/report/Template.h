#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <map>
#include <string>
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
    QColor color = Qt::black;
};

struct FrameSpec {
    enum Side { Left = 1, Right = 2, Top = 4, Bottom = 8 };
    int sides = 0;
    double width = 1;
    QColor color = Qt::black;
    Qt::PenStyle style = Qt::SolidLine;
};

struct DisplayFormat {
    enum class Kind { Text, Numeric, DateTime, Boolean } kind = Kind::Text;
    std::string format;
    char decimalSeparator = ',';
    char thousandSeparator = '.';
};

//! One piece of a memo's text: plain text, or an expression with an optional inline format.
struct TextSegment {
    std::string literal;
    ExprPtr expression;      // null for plain text
    std::string source;      // the expression as written, for messages
    bool hasFormat = false;  // inline " #n..." suffix
    DisplayFormat inlineFormat;
};

enum class ObjectKind { Memo, Line, Shape, Picture, Barcode, CheckBox, Subreport };

//! How a memo's height follows its text in a stretched band: not at all, grow only, grow and
//! shrink to the text, or reach down to the band's bottom.
enum class StretchMode { None, Grow, ActualHeight, MaxHeight };

//! The symbologies the engine draws.
enum class BarcodeKind { Code128, Code39, Ean13, Ean8, UpcA, Interleaved2of5, Qr };
enum class ShapeKind {
    Rectangle,
    RoundRectangle,
    Ellipse,
    Triangle,
    Diamond,
    Diagonal1,
    Diagonal2
};

struct ReportObject {
    ObjectKind kind = ObjectKind::Memo;
    std::string name;
    int element = -1;  // the template element it was read from (document order, from 0)
    QRectF rect;       // pixels, relative to the band
    bool visible = true;
    FrameSpec frame;
    QColor fill;  // invalid: transparent
    // memo
    FontSpec font;
    Qt::Alignment hAlign = Qt::AlignLeft;
    Qt::Alignment vAlign = Qt::AlignTop;
    bool wordWrap = true;
    StretchMode stretch = StretchMode::None;
    bool hideZeros = false;
    double gapX = 2, gapY = 1, lineSpacing = 2;
    std::string dataSet, dataField;
    DisplayFormat displayFormat;
    std::vector<TextSegment> segments;
    std::string sourceText;  // the text or data as written, expressions unevaluated (designers)
    // line
    bool diagonal = false;
    // shape
    ShapeKind shape = ShapeKind::Rectangle;
    // picture
    std::vector<TextSegment> fileLink;
    QByteArray embeddedImage;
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
    // subreport: the page laid out inside the object (upper case), growing its band
    std::string subreportPage;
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
};

//! The template's bytes as UTF-8 XML: well-formed UTF-8 sequences are kept, every other byte
//! is read as Windows-1252 (shops edit templates with Windows editors that mix the two), and
//! an encoding named in the XML declaration is replaced by "utf-8". UTF-16 text (with its byte
//! order mark) is left to the XML reader. `repaired` counts the bytes read as Windows-1252.
QByteArray templateBytesAsUtf8(const QByteArray& bytes, int& repaired);

//! Reads a ".fr3" template. Unknown objects and properties are skipped and noted in `warnings`,
//! one warning per kind; a document that is not a report, or XML that breaks off, yields what
//! was read before and says why in `out.broken`. Returns false when no report element was
//! found.
bool parseTemplate(const QByteArray& xml, TemplateSpec& out, std::vector<std::string>& warnings);

//! Splits memo text into plain text and expressions between the delimiters.
std::vector<TextSegment> parseMemoText(const std::string& text, const std::string& open,
                                       const std::string& close, bool allowExpressions,
                                       std::vector<std::string>& warnings);

}  // namespace platform::report
