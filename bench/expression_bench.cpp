// Report expressions at their lengths: parsing and evaluating long operator chains (a sum of
// ones, joined texts, a chain of "and") and a memo that prints the last of a chain of report
// variables each one more than the one before, through a whole run of a report. Each line is
// the best of several runs.
// Usage: bench_expression [runs]

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/report/Expression.h"
#include "platform/report/Report.h"

namespace rp = platform::report;

namespace {

double bestMs(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::string joined(const std::string& term, const std::string& op, int count) {
    std::string s = term;
    for (int i = 1; i < count; ++i) s += op + term;
    return s;
}

// Names and fields are not used by these expressions.
class NoScope : public rp::Scope {
public:
    rp::Value name(const std::string&) override { return {}; }
    rp::Value field(const std::string&, const std::string&) override { return {}; }
    rp::Value call(const std::string&, const std::vector<rp::Value>&) override { return {}; }
    rp::Value aggregate(const rp::ExprNode&) override { return {}; }
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    NoScope scope;
    const struct {
        const char* what;
        std::string text;
    } kChains[] = {
        {"sum of 30,000 ones", joined("1", "+", 30000)},
        {"40,000 joined texts", joined("'a'", "+", 40000)},
        {"30,000 ands", joined("(1 = 1)", " and ", 30000)},
        {"99,999 terms", joined("1", "+", 99999)},
    };
    std::printf("%-24s %10s %12s %12s\n", "expression", "bytes", "parse ms", "evaluate ms");
    for (const auto& c : kChains) {
        rp::ExprPtr tree;
        const double parse = bestMs(runs, [&] { tree = rp::parseExpression(c.text); });
        const double eval = bestMs(runs, [&] { rp::evaluate(*tree, scope); });
        std::printf("%-24s %10zu %12.2f %12.2f\n", c.what, c.text.size(), parse, eval);
    }
    for (int depth : {1000, 2000}) {
        const double ms = bestMs(runs, [&] {
            rp::Report r;
            r.setVariable("V0", "0");
            for (int i = 1; i < depth; ++i)
                r.setVariable("V" + std::to_string(i), "<V" + std::to_string(i - 1) + "> + 1");
            r.loadFromText(
                "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" "
                "Height=\"20\"><TfrxMemoView Name=\"M\" Width=\"100\" Height=\"18\" Text=\"[V" +
                std::to_string(depth - 1) +
                "]\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>");
            r.prepare();
        });
        std::printf("variable chain %-9d %10s %12s %12.2f (whole run)\n", depth, "", "", ms);
    }
    return 0;
}
