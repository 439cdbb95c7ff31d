#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/report/Expression.h"
#include "platform/report/PreparedPages.h"
#include "platform/report/Template.h"

namespace platform::report {

class Report;

//! Lays a loaded template out into pages: bands in order, data bands once per row, groups,
//! aggregates, page breaks. Used by Report::prepare.
class LayoutEngine : public Scope {
public:
    //! `totalPages` is the page count of an earlier pass (0 when unknown).
    LayoutEngine(const Report& report, int totalPages, std::vector<std::string>& warnings);
    PreparedPages run();

    Value name(const std::string& name) override;
    Value field(const std::string& dataset, const std::string& field) override;
    Value call(const std::string& name, const std::vector<Value>& args) override;
    Value aggregate(const ExprNode& node) override;

private:
    struct Section {
        const Band* header = nullptr;
        std::vector<const Band*> groupHeaders;
        const Band* master = nullptr;
        std::vector<const Band*> details;
        std::vector<const Band*> groupFooters;  // innermost first
        const Band* footer = nullptr;
    };
    struct Aggregate {
        std::string function;                 // upper case
        const ExprNode* valueExpr = nullptr;  // null for COUNT
        const Band* target = nullptr;         // data band whose rows it counts
        const Band* owner = nullptr;          // band that shows it
        Currency moneySum;
        double sum = 0;
        int64_t count = 0;
        bool allMoney = true, allInt = true;
        Value min, max;
    };

    void runPage(const PageSpec& page);
    void setupAggregates(const PageSpec& page, const std::vector<Section>& sections);
    void resetAggregatesOwnedBy(const Band* band);
    void accumulate(const Band* band);
    void startPage();
    void finishPage();
    void placeBand(const Band& band);
    std::vector<DrawItem> buildBand(const Band& band, double& height);
    void buildObject(const ReportObject& o, std::vector<DrawItem>& out);
    std::string evalText(const std::vector<TextSegment>& segments, const ReportObject* o);
    std::string formatValue(const Value& v, const DisplayFormat& f, bool hideZeros);
    std::vector<int> bandRows(const Band& band);
    void printSection(const Section& s);
    void note(const std::string& message);

    const Report& m_report;
    int m_totalPages;
    std::vector<std::string>& m_warnings;
    std::set<std::string> m_noted;
    PreparedPages m_out;
    const PageSpec* m_spec = nullptr;
    const Band* m_pageHeader = nullptr;
    const Band* m_pageFooter = nullptr;
    double m_y = 0, m_contentTop = 0, m_contentBottom = 0;
    bool m_inPageBand = false;
    int m_pageNo = 0, m_line = 0, m_bandInstances = 0, m_varDepth = 0;
    bool m_stopped = false;
    std::map<std::string, int> m_rows;               // upper-case dataset name -> current row
    std::map<std::string, const Band*> m_dataBands;  // upper-case band name
    std::vector<Aggregate> m_aggs;
    std::map<std::string, ExprPtr> m_varExprs;
    DateTime m_now = 0;
};

}  // namespace platform::report
