/*
 * Turns report templates into laid-out pages and sends them to a printer or a PDF file. Script
 * keeps variables and user functions under trimmed, upper-case names. Report loads template bytes
 * through parseTemplate within a size bound and a time bound. prepare() runs LayoutEngine over the
 * template, and print() and exportPdf() prepare again for the device's resolution when needed.
 * m_loadErrors survives every prepare; m_errors is rebuilt from it plus the last run's error, and
 * any entry there blocks printing and export.
 */
#include "platform/report/Report.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "platform/printing/Printers.h"
#include "platform/report/Layout.h"
#include "platform/text/Text.h"

namespace platform::report {

namespace {

// 32 MiB (33,554,432 bytes) is the bound for a file's size, for template text, and for how much a
// file read may return.
constexpr qint64 kMaxTemplateBytes = 32 * 1024 * 1024;

// Names are trimmed and then upper-cased, so " grupo " and "GRUPO" give the same key.
std::string up(const std::string& s) { return text::upperAscii(text::trim(s)); }

// A null value passes through unchanged, and an unknown type name keeps the value as given. For
// example, "integer" becomes "INTEGER" and yields Value::integer(v.toInt()).
Value convertTo(const std::string& typeName, Value v) {
    const std::string t = up(typeName);
    if (v.isNull()) return v;
    if (t == "INTEGER" || t == "INT64" || t == "LONGINT" || t == "SMALLINT" || t == "BYTE" ||
        t == "WORD" || t == "CARDINAL")
        return Value::integer(v.toInt());
    if (t == "STRING" || t == "ANSISTRING" || t == "WIDESTRING" || t == "CHAR")
        return v.type() == ValueType::String ? v : Value::text(v.toString());
    if (t == "CURRENCY") return Value::money(v.toMoney());
    if (t == "DOUBLE" || t == "EXTENDED" || t == "SINGLE" || t == "REAL")
        return Value::number(v.toDouble());
    if (t == "BOOLEAN") return Value::boolean(v.toBool());
    if (t == "TDATETIME" || t == "TDATE" || t == "TTIME") return Value::date(v.toDate());
    return v;
}

}  // namespace

// ---- Script ----

void Script::clear() {
    m_variables.clear();
    m_bodies.clear();
    m_declarations.clear();
}

void Script::addVariable(const std::string& name, const std::string& typeName, Value value) {
    // Replaces any earlier variable whose normalized name is the same.
    m_variables[up(name)] = convertTo(typeName, std::move(value));
}

std::optional<Value> Script::variable(const std::string& name) const {
    auto it = m_variables.find(up(name));
    if (it == m_variables.end()) return std::nullopt;
    return it->second;
}

bool Script::declareFunction(const std::string& declaration, const std::string& category,
                             const std::string& description) {
    // A leading "function" or "procedure", in any case, is dropped only when whitespace follows
    // it. "functionX(a)" therefore keeps the name "functionX".
    std::string s = text::trim(declaration);
    for (const char* keyword : {"function", "procedure"}) {
        const size_t n = std::string_view(keyword).size();
        if (s.size() > n && text::equalsIgnoreCase(s.substr(0, n), keyword) &&
            std::isspace(static_cast<unsigned char>(s[n]))) {
            s = text::trim(s.substr(n));
            break;
        }
    }
    // The name is the leading run of letters, digits and underscores. "SONUMEROS(s: String)" gives
    // "SONUMEROS".
    size_t end = 0;
    while (end < s.size() && (std::isalnum(static_cast<unsigned char>(s[end])) || s[end] == '_'))
        ++end;
    // A header such as "(x)" or an empty one names nothing, so nothing is recorded.
    if (end == 0) return false;
    const std::string name = s.substr(0, end);
    // Declaring the same name twice appends a second entry to functions().
    m_declarations.push_back({name, declaration, category, description});
    // try_emplace keeps a body that was already given. A new entry is an empty function, which
    // stands for "no body".
    m_bodies.try_emplace(up(name));
    return true;
}

void Script::setFunctionBody(const std::string& name, Function body) {
    // This also creates names that functions() never lists, yet isDeclared() reports them.
    m_bodies[up(name)] = std::move(body);
}

bool Script::isDeclared(const std::string& name) const { return m_bodies.count(up(name)) > 0; }

bool Script::hasBody(const std::string& name) const {
    auto it = m_bodies.find(up(name));
    return it != m_bodies.end() && it->second;
}

std::optional<Value> Script::call(const std::string& name, const std::vector<Value>& args) const {
    auto it = m_bodies.find(up(name));
    if (it == m_bodies.end()) return std::nullopt;
    if (!it->second) return Value();  // declared without a body: an empty value
    return it->second(args);
}

// ---- Report ----

Report::Report() : m_pages(std::make_shared<PreparedPages>()) {}
Report::~Report() = default;

// The script, report variables, datasets, user-function handler, limits and pinned clock are left
// untouched.
void Report::clear() {
    m_template.reset();
    m_title.clear();
    m_source = "report";
    m_options = ReportPrintOptions{};
    m_pages = std::make_shared<PreparedPages>();
    m_prepared = false;
    m_warnings.clear();
    m_loadErrors.clear();
    m_errors.clear();
}

bool Report::loadFromFile(const std::string& path) {
    clear();
    // Every early failure names the path both in the error text and in m_source, so later
    // ReportError messages name the file.
    auto fail = [&](const std::string& why) {
        m_source = path;
        m_loadErrors.push_back(why + ": " + path);
        m_errors = m_loadErrors;
        return false;
    };
    QFile file(QString::fromStdString(path));
    if (path.empty() || !file.exists()) return fail("template not found");
    // The size is checked before opening, and the read is capped as well, so a file that grew
    // after the check is still bounded.
    if (file.size() > kMaxTemplateBytes) return fail("template too large");
    if (!file.open(QIODevice::ReadOnly)) return fail("cannot read template");
    const QByteArray data = file.read(kMaxTemplateBytes);
    if (file.error() != QFileDevice::NoError) return fail("cannot read template");
    // loadBytes clears again and resets m_source to "report", so the path is restored here.
    if (!loadBytes(data)) {
        m_source = path;
        return false;
    }
    // completeBaseName drops only the last suffix: "/a/pedido.v2.fr3" gives the title "pedido.v2".
    m_title = QFileInfo(file).completeBaseName().toStdString();
    m_source = path;
    return true;
}

bool Report::loadFromText(const std::string& xml) {
    // The report is cleared before the error is recorded, so a refused text leaves the same state
    // as any failed load.
    if (xml.size() > static_cast<size_t>(kMaxTemplateBytes)) {
        clear();
        m_loadErrors.push_back("template too large");
        m_errors = m_loadErrors;
        return false;
    }
    return loadBytes(QByteArray::fromStdString(xml));
}

bool Report::loadBytes(const QByteArray& xml) {
    clear();
    auto spec = std::make_unique<TemplateSpec>();
    // The load deadline uses m_limits.loadTime, which clear() keeps.
    const auto deadline = std::chrono::steady_clock::now() + m_limits.loadTime;
    if (xml.size() > kMaxTemplateBytes || !parseTemplate(xml, *spec, m_warnings, deadline)) {
        // The failure cases are tried in order: refused by a bound, then timed out, then "not a
        // report template" with the parser's broken reason when there is one.
        if (!spec->refused.empty()) {
            // Nothing of it is kept: what was read may be any part of it.
            m_loadErrors.push_back(spec->refused);
            m_errors = m_loadErrors;
            return false;
        }
        if (spec->timedOut) {
            // Passed the bound: the template is not kept, whatever was read of it.
            const auto ms = m_limits.loadTime.count();
            m_loadErrors.push_back("loading the template passed its time bound of " +
                                   (ms >= 1000 && ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                                                 : std::to_string(ms) + " ms"));
            m_errors = m_loadErrors;
            return false;
        }
        if (!spec->broken.empty()) m_loadErrors.push_back(spec->broken);
        m_loadErrors.push_back("not a report template");
        m_errors = m_loadErrors;
        return false;
    }
    // A truncated template, or one with too many elements, stays loaded for inspection. Its reason
    // in m_errors makes requirePrintable refuse it.
    if (!spec->broken.empty()) m_loadErrors.push_back(spec->broken);
    m_errors = m_loadErrors;
    m_options.printer = spec->printer;
    m_options.copies = spec->copies;
    m_options.showDialog = spec->showDialog;
    m_template = std::move(spec);
    // This is the title for template text; loadFromFile overwrites it with the file's name
    // afterwards.
    m_title = "report";
    return true;
}

void Report::setVariable(const std::string& name, const std::string& expression) {
    // The first case-insensitive match keeps its original spelling and position and takes the new
    // expression.
    for (auto& v : m_variables) {
        if (text::equalsIgnoreCase(v.first, name)) {
            v.second = expression;
            return;
        }
    }
    m_variables.emplace_back(name, expression);
}

void Report::setDataset(const std::string& name, std::shared_ptr<const dataset::Dataset> rows) {
    // A dataset set under the same normalized name replaces the earlier one.
    m_datasets[up(name)] = std::move(rows);
}

int Report::prepare(double dpi) {
    // Keep the load's notes; drop those of an earlier prepare.
    std::vector<std::string> notes;
    std::string error;
    // Pages are built in a fresh object and take the place of m_pages only at the end.
    auto pages = std::make_shared<PreparedPages>();
    if (m_template) {
        // Both passes share one deadline, so m_limits.time bounds their total.
        const auto deadline = std::chrono::steady_clock::now() + m_limits.time;
        LayoutEngine first(*this, dpi, 0, notes, deadline);
        *pages = first.run();
        error = first.error();
        // The second pass gets the first pass's page count to resolve TotalPages#. Clearing the
        // notes first keeps the warnings from being doubled.
        if (m_template->usesTotalPages && error.empty()) {
            notes.clear();
            const int total = pages->pageCount();
            LayoutEngine second(*this, dpi, total, notes, deadline);
            *pages = second.run();
            error = second.error();
        }
    }
    // The report counts as prepared even without a template or after an error, and its pages stay
    // for inspection.
    m_pages = std::move(pages);
    m_prepared = true;
    for (auto& n : notes)
        if (m_warnings.size() < 400) m_warnings.push_back(std::move(n));
    // The list is rebuilt, so an earlier run's error does not linger.
    m_errors = m_loadErrors;
    if (!error.empty()) m_errors.push_back(error);
    return m_pages->pageCount();
}

void Report::requirePrintable() const {
    if (!m_template) {
        throw ReportError(
            m_source + ": " +
            (m_errors.empty() ? std::string("no template loaded") : m_errors.front()));
    }
    if (!m_errors.empty()) throw ReportError(m_source + ": " + m_errors.front());
    // The page count is checked only after a prepare. Before one, printablePages prepares first
    // and then checks again.
    if (m_prepared && m_pages->pageCount() == 0)
        throw ReportError(m_source + ": the template laid out no page");
}

const PreparedPages& Report::printablePages(double dpi) {
    requirePrintable();
    // Pages laid out at another resolution broke their text where this device does not: a line
    // it draws wider would need room that the layout did not give.
    if (!m_prepared || std::fabs(m_pages->dpi - std::round(dpi)) > 0.5) {
        prepare(dpi);
        // The new run may have passed a limit or laid out no page.
        requirePrintable();
    }
    return *m_pages;
}

void Report::print(const std::string& selectFirst) {
    requirePrintable();  // what cannot print at any resolution chooses no printer
    // The callback works on a copy of the options taken now.
    const ReportPrintOptions options = m_options;
    const std::string title = options.title.empty() ? m_title : options.title;
    printing::withSelectedPrinter(selectFirst, [&](const std::string& current) {
        // A template naming an installed printer moves the shared selection there, as a
        // selection by the caller would.
        std::string target = current;
        // A true result from selectPrinter moves the target to the printer that is current
        // afterwards. Otherwise the printer current under the lock is used.
        if (printing::selectPrinter(options.printer)) target = printing::currentPrinter();
        printing::printPages(
            target, [this](int dpi) -> const printing::PageSource& { return printablePages(dpi); },
            {std::max(1, options.copies), title});
    });
}

void Report::exportPdf(const std::string& path) {
    // The PDF is titled with m_title; the print options' title is not used here.
    printing::writePdf(path, printablePages(printing::kPdfResolution), m_title);
}

QImage Report::renderPage(int page, double dpi) const {
    // Out-of-range pages give a null image; no prepare is required, and an empty set of pages
    // always yields one.
    if (page < 0 || page >= m_pages->pageCount()) return {};
    return m_pages->render(page, dpi);
}

}  // namespace platform::report
