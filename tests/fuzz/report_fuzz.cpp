// Fuzz target: any bytes as a report template, loaded, laid out over a small dataset and drawn;
// the same bytes edited as the designer edits them, and each page drawn as it designs it.
// The run's bounds are kept small so that every input finishes quickly; what the target looks
// for is a crash, a hang or a sanitizer report, never a wrong layout.

#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dataset/Dataset.h"
#include "platform/report/DesignView.h"
#include "platform/report/Report.h"
#include "platform/report/TemplateDocument.h"

namespace rp = platform::report;

namespace {

std::shared_ptr<platform::dataset::Dataset> itens() {
    namespace ds = platform::dataset;
    auto t = std::make_shared<ds::Dataset>();
    t->fieldDefs().add("ID", ds::FieldType::Integer);
    t->fieldDefs().add("DESCRICAO", ds::FieldType::Text);
    t->fieldDefs().add("VALOR", ds::FieldType::Currency);
    t->fieldDefs().add("DATA", ds::FieldType::DateTime);
    t->createDataset();
    for (int i = 0; i < 4; ++i)
        t->appendRecord({i, "ITEM " + std::to_string(i),
                         platform::Currency::fromRaw(10050 * (i + 1)),
                         ds::Value::dateTime(45000 + i)});
    return t;
}

}  // namespace

// Fontconfig keeps (and loses track of) a little memory for each font name it resolves; with
// font names taken from the input that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Fonts, text layout and images need a GUI application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto rows = itens();
    rp::Report report;
    rp::RunLimits limits;
    limits.time = std::chrono::milliseconds(1000);
    limits.memoryBytes = size_t{32} << 20;
    limits.pages = 8;
    limits.bandInstances = 400;
    report.setLimits(limits);
    report.setDataset("ITENS", rows);
    report.script().addVariable("GRUPO", "Integer", rp::Value::integer(1));
    report.script().addVariable("PIX", "String", rp::Value::text("00020126580014BR.GOV.BCB.PIX"));
    report.script().declareFunction("function SONUMEROS(s: String) : String");
    report.setNow(45000.5);
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    rp::TemplateDocument doc;
    if (doc.load(bytes)) {
        // A designer's edits: one value replaced, one added, an object added and removed.
        const int last = doc.elementCount() - 1;
        doc.setAttribute(last, "Left", "1.5");
        doc.setAttribute(0, "Novo", "<&\"ç\r\n>");
        const int added = doc.appendElement(last, "TfrxMemoView", {{"Name", "M"}, {"Text", "[1]"}});
        doc.removeElement(added);
        if (last > 0) doc.removeElement(last);
        rp::TemplateSpec edited;
        std::vector<std::string> notes;
        rp::parseTemplate(doc.bytes(), edited, notes);
        for (size_t p = 0; p < edited.pages.size() && p < 2; ++p)
            rp::designPage(edited.pages[p]).render(0, 8);
    }
    if (!report.loadFromText(std::string(reinterpret_cast<const char*>(data), size))) return 0;
    const int pages = report.prepare();
    // Drawing runs the painters of every kind of item; a small resolution keeps it cheap.
    for (int page = 0; page < pages && page < 2; ++page) report.renderPage(page, 8);
    return 0;
}
