// What loading a large report template costs: templates of a growing number of memos (the
// largest about 17.5 MB with 199,000 memos, under the 32 MB cap) are generated here, loaded
// by the report, and measured on the load's time and the peak resident size the process
// gains while it loads, as a multiple of the file, and what the loaded template still holds.
// Goal: linear in the file, under 2 s and under 10 times the file for the largest one.
// Then hostile templates, the largest of each kind under the 32 MB cap, one per bound of a load
// or a run: each must be refused early, naming its bound, in memory within about ten times its
// file and a few MB and never above 256 MB.
// BENCH_MALLINFO=1 adds the allocator's view (in use, free inside the heap, mapped).
// Usage: bench_report_load [memos]   one template of that many memos (for /usr/bin/time -v)
//        bench_report_load hostile   the hostile templates only
//        bench_report_load           the series, then the hostile templates
#include <malloc.h>

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "bench/ProcessMemory.h"
#include "platform/report/Report.h"
#include "platform/report/TemplateDocument.h"

namespace {

// A template with `memos` memos on data bands of 1,000 memos each, every memo with a name, a
// position and a text with an expression (about 89 bytes a memo).
std::string makeTemplate(int memos) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<TfrxReport Version=\"6.9\" ScriptLanguage=\"PascalScript\" "
        "ScriptText.Text=\"begin&#13;&#10;&#13;&#10;end.\">\n"
        "<TfrxReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\">\n";
    out.reserve(static_cast<size_t>(memos) * 92 + 4096);
    char buf[512];
    for (int m = 0; m < memos; ++m) {
        if (m % 1000 == 0) {
            if (m > 0) out += "</TfrxMasterData>\n";
            std::snprintf(buf, sizeof buf,
                          "<TfrxMasterData Name=\"B%d\" Top=\"%d\" Height=\"20\" Width=\"718\" "
                          "RowCount=\"1\">\n",
                          m / 1000, 40 + 20 * (m / 1000));
            out += buf;
        }
        std::snprintf(buf, sizeof buf,
                      "<TfrxMemoView Name=\"M%d\" Left=\"%d\" Top=\"1\" Width=\"60\" Height=\"18\" "
                      "Text=\"V[%d]\"/>\n",
                      m, (m % 10) * 70, m);
        out += buf;
    }
    if (memos > 0) out += "</TfrxMasterData>\n";
    return out + "</TfrxReportPage>\n</TfrxReport>\n";
}

// The allocator's view, with BENCH_MALLINFO set.
void printAllocator(const char* when) {
    if (!std::getenv("BENCH_MALLINFO")) return;
    const struct mallinfo2 mi = mallinfo2();
    std::printf("%s: in use %.1f MB, free in heap %.1f MB, mapped %.1f MB\n", when,
                mi.uordblks / 1e6, mi.fordblks / 1e6, mi.hblkhd / 1e6);
}

// Runs `work` and prints its time, the peak resident size the process gained and what it still
// holds afterwards, against the file's size; `work` says what came of it.
void measureWork(const std::string& label, size_t fileBytes,
                 const std::function<std::string()>& work) {
    const double mb = static_cast<double>(fileBytes) / 1e6;
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = bench::statusKiB("VmRSS:");
    printAllocator("before");
    const auto start = std::chrono::steady_clock::now();
    const std::string outcome = work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = bench::statusKiB("VmHWM:");
    const long held = bench::statusKiB("VmRSS:");
    printAllocator("after");
    const double grown = static_cast<double>(peak - before) / 1024 * 1.048576;  // MB
    const double kept = static_cast<double>(held - before) / 1024 * 1.048576;
    std::printf("%8s %9.2f %9.3f %9.1f %7.2fx %9.1f  %s\n", label.c_str(), mb, seconds, grown,
                grown / mb, kept, outcome.c_str());
}

std::string outcomeOf(const platform::report::Report& report, bool ok) {
    return ok && report.errors().empty() ? "loaded"
           : report.errors().empty()     ? "not loaded"
                                         : report.errors().front().substr(0, 110);
}

void measure(int memos) {
    const std::string xml = makeTemplate(memos);
    platform::report::Report report;  // what it holds once loaded is measured too
    measureWork(std::to_string(memos), xml.size(), [&] {
        const bool ok = report.loadFromText(xml);
        return outcomeOf(report, ok);
    });
}

// ---- hostile templates, each as large as the 32 MB cap lets it be ----

constexpr size_t kFileCap = 31u << 20;

std::string hostile(const std::string& memoAttributes, const std::string& prolog = {}) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + prolog +
           "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">"
           "<TfrxMemoView Name=\"M\" Width=\"100\" Height=\"20\" " +
           memoAttributes + "/></TfrxReportTitle></TfrxReportPage></TfrxReport>\n";
}

std::string repeatedText(const std::string& unit, int count) {
    std::string out;
    out.reserve(unit.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// `unit` repeated to fill the file.
std::string filled(const std::string& unit, size_t bytes = kFileCap) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
}

void loadHostile(const char* label, const std::string& xml) {
    platform::report::Report report;
    measureWork(label, xml.size(), [&] {
        const bool ok = report.loadFromText(xml);
        return outcomeOf(report, ok);
    });
}

void measureHostile() {
    std::printf("\n%8s %9s %9s %9s %8s %9s\n", "hostile", "file MB", "s", "peak+MB", "ratio",
                "held MB");
    {
        // One start tag of about three million attributes.
        std::string attrs;
        attrs.reserve(kFileCap);
        for (int i = 0; attrs.size() < kFileCap - 64; ++i)
            attrs += "a" + std::to_string(i) + "=\"\" ";
        const std::string xml = hostile(attrs);
        loadHostile("attrs", xml);
        measureWork("attrs-d", xml.size(), [&] {
            platform::report::TemplateDocument doc;
            return doc.load(QByteArray::fromStdString(xml)) ? std::string("loaded") : doc.error();
        });
    }
    {
        // A 4,000-character entity referred to ten million times.
        const std::string xml =
            hostile("Text=\"" + filled("&e;", kFileCap - 4200) + "\"",
                    "<!DOCTYPE TfrxReport [<!ENTITY e \"" + std::string(4000, 'x') + "\">]>\n");
        loadHostile("entity", xml);
    }
    {
        // 100 attribute defaults declared for every memo, and as many memos as the element
        // bound lets in: the reader gives each memo all of them.
        std::string dtd = "<!DOCTYPE TfrxReport [<!ATTLIST TfrxMemoView";
        for (int i = 0; i < 100; ++i) dtd += " d" + std::to_string(i) + " CDATA \"1\"";
        const std::string xml =
            "<?xml version=\"1.0\"?>\n" + dtd +
            ">]>\n<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" "
            "Height=\"20\">" +
            repeatedText("<TfrxMemoView/>", 199990) +
            "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
        loadHostile("defaults", xml);
    }
    // Ten million expressions in one memo: each parses, or none does.
    loadHostile("[1]", hostile("Text=\"" + filled("[1]") + "\""));
    loadHostile("[+]", hostile("Text=\"" + filled("[+]") + "\""));
    for (const std::string unit : {"[1]", "[+]"}) {
        // The same spread over memos of 10,000 expressions each.
        const std::string one = "<TfrxMemoView Name=\"M\" Width=\"100\" Height=\"20\" Text=\"" +
                                filled(unit, 30000) + "\"/>";
        const std::string xml =
            "<TfrxReport><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" Height=\"20\">" +
            filled(one) + "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
        loadHostile((unit + "memos").c_str(), xml);
    }
    {
        // 16,000 memos in one band, each showing a 64 KB variable: the run's memory bound.
        std::string memos;
        for (int i = 0; i < 16000; ++i)
            memos += "<TfrxMemoView Name=\"M" + std::to_string(i) +
                     "\" Width=\"100\" Height=\"20\" WordWrap=\"False\" Text=\"[V]\"/>";
        const std::string xml =
            "<TfrxReport><Variables><item Name=\"V\" Value=\"'" + std::string(65536, 'v') +
            "'\"/></Variables><TfrxReportPage Name=\"P\"><TfrxReportTitle Name=\"T\" "
            "Height=\"20\">" +
            memos + "</TfrxReportTitle></TfrxReportPage></TfrxReport>";
        platform::report::Report report;
        measureWork("run", xml.size(), [&] {
            if (!report.loadFromText(xml)) return outcomeOf(report, false);
            report.prepare();
            return outcomeOf(report, true);
        });
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Laying a report out measures text, which needs a GUI application (no display).
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("%8s %9s %9s %9s %8s %9s\n", "memos", "file MB", "load s", "peak+MB", "ratio",
                "held MB");
    if (argc > 1 && std::string(argv[1]) == "hostile") {
        measureHostile();
        return 0;
    }
    if (argc > 1) {
        measure(std::atoi(argv[1]));
        return 0;
    }
    for (int memos : {12500, 25000, 50000, 100000, 150000, 199000}) measure(memos);
    measureHostile();
    return 0;
}
