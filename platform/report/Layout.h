#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/report/Barcode.h"
#include "platform/report/Expression.h"
#include "platform/report/PreparedPages.h"
#include "platform/report/Template.h"

namespace platform::report {

class Report;

//! Fills the text item of memo `o` showing `text`: its font, alignment, gaps and line height,
//! and the lines it shows: `text` broken at its line breaks and, when the memo wraps, at word
//! boundaries to fit its width; at most a few thousand lines. Text is measured with the font
//! metrics of a device of `dpi` pixels per inch, the one the pages are laid out for; sizes
//! are pixels at 96 per inch.
void placeMemoText(const ReportObject& o, const QString& text, DrawItem& it, double dpi = 96);
//! The height of one line of text in pixels at 96 per inch, measured on a device of `dpi`,
//! with the memo's extra line spacing.
double textLineHeight(const FontSpec& font, double lineSpacing, double dpi = 96);
//! Puts an encoded symbol into the barcode item of `o`: its bars or modules, the object's quiet
//! zone, and `caption` under a linear symbol when the object shows its text.
void placeBarcode(const ReportObject& o, BarcodeSymbol symbol, const std::string& caption,
                  DrawItem& it);

//! Lays a loaded template out into pages: bands in order, data bands once per row with their
//! details, groups, aggregates, child bands, page breaks, objects of the page itself. Used by
//! Report::prepare.
class LayoutEngine : public Scope {
public:
    //! Lays text out for a device of `dpi` pixels per inch. `totalPages` is the page count of
    //! an earlier pass (0 when unknown); the run stops with an error at `deadline` or at the
    //! report's other limits.
    LayoutEngine(const Report& report, double dpi, int totalPages,
                 std::vector<std::string>& warnings,
                 std::chrono::steady_clock::time_point deadline);
    PreparedPages run();
    //! Why the run stopped before its end; empty when it completed.
    const std::string& error() const { return m_error; }

    Value name(const std::string& name) override;
    Value field(const std::string& dataset, const std::string& field) override;
    Value call(const std::string& name, const std::vector<Value>& args) override;
    Value aggregate(const ExprNode& node) override;

private:
    //! A data band with the bands the designer linked to it by their place.
    struct DataNode {
        const Band* band = nullptr;
        const Band* header = nullptr;
        std::vector<const Band*> groupHeaders;  // outermost first
        std::vector<const Band*> groupFooters;  // innermost first
        const Band* footer = nullptr;
        std::vector<size_t> children;  // detail nodes, printed for each row
    };
    struct Aggregate {
        std::string function;                 // upper case
        const ExprNode* valueExpr = nullptr;  // null for COUNT
        const Band* target = nullptr;         // data band whose rows it counts
        const Band* owner = nullptr;          // band that shows it
        AggregateTotal total;
    };

    //! One printing of a data node: its rows and the groups open among them.
    struct NodeRun {
        DataNode node;
        std::string key;                 // upper-case data set name
        std::vector<Value> groupValues;  // each open group's condition
        std::vector<size_t> groupMarks;  // m_reprint's size before each group header
        int printed = 0;
        int lastPrinted = 0;
        const Band* footerOf(size_t level) const;
    };

    void runPage(const PageSpec& page);
    //! Bands that wait, while a page's bands are linked, for the data band below them, and
    //! the data nodes open from the master down to the deepest.
    struct Linking {
        const Band* header = nullptr;
        std::vector<const Band*> groups;
        std::vector<size_t> open;
    };
    void linkBands(const PageSpec& page);
    bool linkPageBand(const Band& b);
    void linkDataBand(const Band& b, Linking& links);
    void linkFooter(const Band& b, Linking& links);
    void noteDangling(const Band& b, const char* what);
    void setupAggregates(const PageSpec& page);
    void resetAggregatesOwnedBy(const Band* band);
    void accumulate(const Band* band);
    void startPage();
    void finishPage();
    void placeFixed(const Band& band);
    void placeBand(const Band& band, int childDepth = 0);
    const Band* childOf(const Band& band) const;
    //! The band's items; `objectOf`, when given, gets the object each item was built from.
    std::vector<DrawItem> buildBand(const Band& band, double& height,
                                    std::vector<const ReportObject*>* objectOf = nullptr);
    //! Appends the object's items; returns the height of a subreport's content (0 otherwise).
    double buildObject(const ReportObject& o, std::vector<DrawItem>& out);
    double buildSubreport(const ReportObject& o, std::vector<DrawItem>& out);
    void buildMemo(const ReportObject& o, DrawItem& it);
    void buildPicture(const ReportObject& o, DrawItem& it);
    void buildBarcode(const ReportObject& o, DrawItem& it);
    void buildCheckBox(const ReportObject& o, DrawItem& it);
    void prepareVariables();
    double leftPx() const;
    double topPx() const;
    bool endless() const;
    void buildPageObjects(PreparedPage& page);
    //! Names `o` in the warnings when `r`, one of its items on the page, lies off the paper.
    void noteOffPage(const ReportObject& o, const QRectF& r);
    std::string evalText(const std::vector<TextSegment>& segments, const ReportObject* o);
    std::string formatValue(const Value& v, const DisplayFormat& f, bool hideZeros);
    std::vector<int> bandRows(const Band& band);
    bool hasDetailRows(const DataNode& node);
    void printNode(size_t node);
    void setRow(const NodeRun& run, int row);
    void printRow(NodeRun& run, int row);
    size_t changedGroup(const NodeRun& run, std::vector<Value>& values);
    void switchGroups(NodeRun& run, size_t changed, const std::vector<Value>& values, int row);
    void note(const std::string& message);
    void stop(const std::string& why);
    void tick();
    void account(const DrawItem& item);

    const Report& m_report;
    int m_dpi;
    int m_totalPages;
    std::vector<std::string>& m_warnings;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_error;
    std::set<std::string> m_noted;
    std::set<const ReportObject*> m_offPage;  // objects named as lying off the page
    PreparedPages m_out;
    const PageSpec* m_spec = nullptr;
    const Band* m_title = nullptr;
    const Band* m_summary = nullptr;
    const Band* m_pageHeader = nullptr;
    const Band* m_pageFooter = nullptr;
    const Band* m_columnHeader = nullptr;
    const Band* m_columnFooter = nullptr;
    const Band* m_overlay = nullptr;
    std::vector<DataNode> m_nodes;
    std::vector<size_t> m_roots;
    std::map<std::string, const Band*> m_bandsByName;  // upper-case band name
    std::vector<const Band*> m_reprint;  // headers to repeat at the top of each new page
    double m_y = 0, m_contentTop = 0, m_contentBottom = 0;
    bool m_inPageBand = false, m_titlePlaced = false;
    int m_pageNo = 0, m_pagesOfSpec = 0, m_line = 0, m_bandInstances = 0;
    unsigned m_ticks = 0;
    int m_subDepth = 0;  // 0 for the report's own pages
    size_t m_bytes = 0;
    bool m_stopped = false;
    std::map<std::string, int> m_rows;               // upper-case dataset name -> current row
    std::map<std::string, const Band*> m_dataBands;  // upper-case band name
    std::vector<Aggregate> m_aggs;
    std::map<std::string, ExprPtr> m_varExprs;
    std::vector<const std::string*> m_varChain;  // variables being evaluated, outermost first
    DateTime m_now = 0;
};

}  // namespace platform::report
