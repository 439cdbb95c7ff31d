#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "platform/report/Expression.h"

namespace platform::report {

// Coordinates of objects and bands are screen pixels at 96 per inch, as the designer stores them.
inline constexpr double kPixelsPerMm = 96.0 / 25.4;

struct FontSpec {
    QString family = "Arial";
    double pointSize = 10;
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

enum class ObjectKind { Memo, Line, Shape, Picture };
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
    QRectF rect;  // pixels, relative to the band
    bool visible = true;
    FrameSpec frame;
    QColor fill;  // invalid: transparent
    // memo
    FontSpec font;
    Qt::Alignment hAlign = Qt::AlignLeft;
    Qt::Alignment vAlign = Qt::AlignTop;
    bool wordWrap = true;
    bool stretch = false;  // grows with its text when the band stretches
    bool hideZeros = false;
    double gapX = 2, gapY = 1, lineSpacing = 2;
    std::string dataSet, dataField;
    DisplayFormat displayFormat;
    std::vector<TextSegment> segments;
    // line
    bool diagonal = false;
    // shape
    ShapeKind shape = ShapeKind::Rectangle;
    // picture
    std::vector<TextSegment> fileLink;
    QByteArray embeddedImage;
    bool keepAspect = true, center = false, stretched = true;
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
    Child
};

struct Band {
    BandKind kind = BandKind::MasterData;
    std::string name;
    double top = 0, height = 0;  // pixels
    bool visible = true;
    bool stretched = false;
    bool startNewPage = false;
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
    double widthMm = 210, heightMm = 297;
    double leftMm = 10, rightMm = 10, topMm = 10, bottomMm = 10;
    bool endlessHeight = false;
    std::vector<Band> bands;  // in the order of their Top
};

struct TemplateSpec {
    std::vector<PageSpec> pages;
    std::string printer = "Default";
    int copies = 1;
    bool showDialog = true;
    std::vector<std::pair<std::string, std::string>> variables;  // name, expression
    int aggregateCount = 0;
    bool usesTotalPages = false;
};

//! Reads a ".fr3" template. Unknown objects and properties are skipped and noted in `warnings`;
//! a document that is not a report, or XML that breaks off, yields what was read before.
//! Returns false when no report element was found.
bool parseTemplate(const QByteArray& xml, TemplateSpec& out, std::vector<std::string>& warnings);

//! Splits memo text into plain text and expressions between the delimiters.
std::vector<TextSegment> parseMemoText(const std::string& text, const std::string& open,
                                       const std::string& close, bool allowExpressions,
                                       std::vector<std::string>& warnings);

}  // namespace platform::report
