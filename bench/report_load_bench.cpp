// What loading a large report template costs: templates of a growing number of memos (the
// largest about 17.5 MB with 199,000 memos, under the 32 MB cap) are generated here, loaded
// by the report, and measured on the load's time and the peak resident size the process
// gains while it loads, as a multiple of the file, and what the loaded template still holds.
// Goal: linear in the file, under 2 s and under 10 times the file for the largest one.
// BENCH_MALLINFO=1 adds the allocator's view (in use, free inside the heap, mapped).
// Usage: bench_report_load [memos]   one template of that many memos (for /usr/bin/time -v)
//        bench_report_load           the series
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/ProcessMemory.h"
#include "platform/report/Report.h"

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

void measure(int memos) {
    std::string xml = makeTemplate(memos);
    const double mb = static_cast<double>(xml.size()) / 1e6;
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = bench::statusKiB("VmRSS:");
    printAllocator("before");
    const auto start = std::chrono::steady_clock::now();
    platform::report::Report report;
    const bool ok = report.loadFromText(xml);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = bench::statusKiB("VmHWM:");
    const long held = bench::statusKiB("VmRSS:");
    printAllocator("after");
    const double grown = static_cast<double>(peak - before) / 1024 * 1.048576;  // MB
    const double kept = static_cast<double>(held - before) / 1024 * 1.048576;
    std::printf("%8d %9.2f %9.3f %9.1f %7.2fx %9.1f  %s\n", memos, mb, seconds, grown, grown / mb,
                kept,
                ok && report.errors().empty() ? "loaded"
                : report.errors().empty()     ? "not loaded"
                                              : report.errors().front().c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::printf("%8s %9s %9s %9s %8s %9s\n", "memos", "file MB", "load s", "peak+MB", "ratio",
                "held MB");
    if (argc > 1) {
        measure(std::atoi(argv[1]));
        return 0;
    }
    for (int memos : {12500, 25000, 50000, 100000, 150000, 199000}) measure(memos);
    return 0;
}
