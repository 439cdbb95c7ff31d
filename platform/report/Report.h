#pragma once

#include <QImage>
#include <chrono>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/report/PreparedPages.h"
#include "platform/report/Template.h"
#include "platform/report/Value.h"

namespace platform::dataset {
class Dataset;
}  // namespace platform::dataset

namespace platform::report {

//! A report that cannot be printed or exported whole: its template did not load, is broken, or
//! its run passed a limit. The text names the template and the reason.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

//! Bounds of one prepare(), and of loading a template. A run that passes one ends with an error
//! in errors(); the pages laid out until then remain for inspection but are neither printed nor
//! exported. A load that passes its time fails as a template that cannot be read does.
struct RunLimits {
    std::chrono::milliseconds time{60000};  //!< layout time, both passes of TotalPages# included
    //! What the prepared pages may hold: the run's share of 256 MB, the template, Qt and the
    //! values taking up to about 30 MB beside them.
    size_t memoryBytes = size_t{224} << 20;
    int pages = 5000;
    int bandInstances = 200000;                 //!< bands placed, and rows read from one dataset
    std::chrono::milliseconds loadTime{60000};  //!< reading a template (at most 32 MB)
};

//! Variables and user functions of a report's script.
class Script {
public:
    using Function = std::function<Value(const std::vector<Value>& args)>;

    struct FunctionDeclaration {
        std::string name;  // as declared
        std::string declaration, category, description;
    };

    //! Removes every variable and function.
    void clear();
    //! Adds (or replaces) a variable holding a value; the type name ("Integer", "String",
    //! "Currency", ...) converts the value as the script would declare it (ExpressionError
    //! when it lies outside that type's range).
    void addVariable(const std::string& name, const std::string& typeName, Value value);
    //! A variable's value by name, without regard to letter case.
    std::optional<Value> variable(const std::string& name) const;
    //! Declares a function from its header ("function SONUMEROS(s: String) : String"). Until a
    //! body is given, calls yield an empty value. False when no name can be read from it.
    bool declareFunction(const std::string& declaration, const std::string& category = {},
                         const std::string& description = {});
    //! Gives a declared (or new) function its body.
    void setFunctionBody(const std::string& name, Function body);
    //! Calls a declared function; nullopt when there is none by that name. A declared function
    //! without a body yields an empty value.
    std::optional<Value> call(const std::string& name, const std::vector<Value>& args) const;
    //! Whether a function of that name (any letter case) was declared or given a body.
    bool isDeclared(const std::string& name) const;
    //! Whether it has a body of its own.
    bool hasBody(const std::string& name) const;
    const std::vector<FunctionDeclaration>& functions() const { return m_declarations; }
    //! The variables in no particular order (upper-case names).
    const std::map<std::string, Value>& variables() const { return m_variables; }

private:
    std::map<std::string, Value> m_variables;  // upper-case name
    std::map<std::string, Function> m_bodies;  // upper-case name; empty function: no body
    std::vector<FunctionDeclaration> m_declarations;
};

struct ReportPrintOptions {
    std::string printer = "Default";  //!< "Default" or an installed printer's name
    int copies = 1;
    bool showDialog = true;  //!< kept for callers; this engine never shows a dialog
    std::string title;       //!< job title for the spooler; empty: the template's file name
};

//! A ".fr3" report: load a template, give it variables and datasets, lay it out, print it.
//! One object serves one thread at a time; several objects may work on several threads.
//!
//!   Report r;
//!   if (!r.loadFromFile(path)) log(r.errors());          // missing, unreadable, no report
//!   r.script().addVariable("GRUPO", "Integer", Value::integer(2));
//!   r.setDataset("ITENS", table);
//!   r.prepare();                                         // errors() if a limit was passed
//!   for (auto& w : r.warnings()) log(w);                 // what was skipped or failed to show
//!   r.print();                                           // throws ReportError / PrintError
//!
//! What the engine draws: memos, lines, shapes, pictures, check boxes, barcodes (Code 128,
//! Code 39, EAN-13, EAN-8, UPC-A, Interleaved 2 of 5) and QR codes, subreports (their page laid
//! out inside the object, growing its band); bands linked as the designer places them (a header
//! above a data band belongs to it, a footer below a detail band closes each master row's
//! details, child bands follow their parent, headers marked to reprint open each new page);
//! objects placed on the page itself and overlay bands on every page; dot-matrix pages, their
//! memos at their column and line in Courier New at the page's pitch. Text is laid out for the
//! device that shows it: print() lays the report out for the printer's resolution, exportPdf()
//! for the PDF's, so every line and the room for it come from that device's font metrics and
//! the paper shows what the layout placed. What it does not draw
//! (script code, rich text, charts, dialog pages, rotated text, page and band columns, a
//! dot-matrix printer's commands...) is named in one warning per kind.
//!
//! Text: template bytes that are not UTF-8 are read as Windows-1252. Amounts: a Currency value
//! is formatted from its exact decimal value, rounded half away from zero ("%2.2n" of 1.005
//! gives "1,01", of -1.005 "-1,01"); a double is formatted from its binary value by the C
//! runtime (ties to even where the binary value is exactly halfway: FormatFloat('0', 2.5) gives
//! "2"). Sums and averages of money are exact, the average rounded half away from zero to four
//! decimals. Money that leaves its range, and a number made an integer or money that does not
//! fit, is an expression's error, never a rounded or wrapped number (integers alone that leave
//! theirs go on as doubles).
class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    //! Unloads the template and prepared pages and resets the print options to the defaults
    //! (printer "Default", one copy, dialog on). Script, variables and datasets stay.
    void clear();
    //! Clears, then loads a template file. False (and nothing loaded, the reason in errors())
    //! when the file is missing, unreadable, too large or not a report, or when it passes a
    //! bound of loading (its time, the attributes of a tag, entity expansion, the expressions of
    //! an object, the memory what it holds needs: see Template.h), which the reason names. A
    //! template whose XML breaks off (a truncated file) or that has more elements than
    //! kMaxTemplateElements loads what was read, for inspection, with the reason in errors():
    //! it is never printed or exported.
    bool loadFromFile(const std::string& path);
    //! The same from template text.
    bool loadFromText(const std::string& xml);
    bool isLoaded() const { return m_template != nullptr; }

    Script& script() { return m_script; }
    const Script& script() const { return m_script; }
    //! Sets a report variable to an expression ("'text'", "12", "<Other>"); it is evaluated
    //! where it is used.
    void setVariable(const std::string& name, const std::string& expression);
    //! The report's user-function event: answers the calls of declared functions that have no
    //! body of their own, from every expression of the template (memo text, report variables,
    //! band filters and conditions, barcodes, picture links). It gets the name as the template
    //! wrote it and the evaluated arguments; nullopt leaves the call's result empty. A handler
    //! that throws ExpressionError spoils that one expression (a warning); any other exception
    //! stops the run with the reason in errors(), so a report never prints a value that could
    //! not be computed. The handler stays when the report or its script is cleared.
    using UserFunctionHandler = std::function<std::optional<Value>(const std::string& name,
                                                                   const std::vector<Value>& args)>;
    void setUserFunctionHandler(UserFunctionHandler handler) {
        m_userFunction = std::move(handler);
    }

    //! Makes a dataset's rows available under a name ("ITENS"): the rows visible through its
    //! filter, in its order. The report reads them without moving the dataset's cursor.
    void setDataset(const std::string& name, std::shared_ptr<const dataset::Dataset> rows);
    void clearDatasets() { m_datasets.clear(); }

    ReportPrintOptions& printOptions() { return m_options; }

    //! Today's date and time for Date, Time and Now (tests pin it); unset means the clock.
    void setNow(std::optional<DateTime> now) { m_now = now; }

    //! Lays out the pages, discarding earlier ones, for a device of `dpi` pixels per inch (96:
    //! the screen): text is broken into lines, and memos and bands stretched, with that device's
    //! font metrics. Problems in expressions, data or objects print what they can and are noted
    //! in warnings(); a run that passes a limit stops with the reason in errors(). Returns the
    //! number of pages.
    int prepare(double dpi = 96);
    void setLimits(const RunLimits& limits) { m_limits = limits; }
    const RunLimits& limits() const { return m_limits; }
    const PreparedPages& preparedPages() const { return *m_pages; }
    //! Shares the prepared pages (they outlive the report).
    std::shared_ptr<const PreparedPages> sharedPages() const { return m_pages; }

    //! Prints the report. Under the process-wide printer lock it selects `selectFirst` (empty:
    //! nothing), then the printer of the print options ("Default" keeps the current one), and
    //! prints on the current printer with the options' copies, the pages laid out for that
    //! printer's resolution (prepared again unless they already are). Throws ReportError when
    //! nothing is loaded, errors() is not empty or no page was laid out, and
    //! printing::PrintError when there is no printer or printing fails.
    void print(const std::string& selectFirst = {});
    //! Writes the report to a PDF file, the pages laid out for the PDF's resolution (prepared
    //! again unless they already are). Throws as print() does.
    void exportPdf(const std::string& path);
    //! A prepared page as an image, its text as laid out; a null image for a page that does
    //! not exist.
    QImage renderPage(int page, double dpi = 96) const;

    //! What could not be loaded or evaluated in the last load and prepare: the output shows
    //! the rest.
    const std::vector<std::string>& warnings() const { return m_warnings; }
    //! Why the last load or prepare cannot be printed: empty when the report is whole.
    const std::vector<std::string>& errors() const { return m_errors; }
    //! The template's file path as loaded (or "report" for template text), for messages.
    const std::string& templateName() const { return m_source; }
    //! The loaded template as read; null when nothing is loaded.
    const TemplateSpec* templateSpec() const { return m_template.get(); }

private:
    //! Throws ReportError when nothing is loaded, the last load or run failed, or it laid out
    //! no page.
    void requirePrintable() const;
    //! The pages laid out for a device of `dpi`, whole and printable; throws ReportError.
    const PreparedPages& printablePages(double dpi);
    bool loadBytes(const QByteArray& xml);

    friend class LayoutEngine;
    std::unique_ptr<TemplateSpec> m_template;
    std::string m_title;
    std::string m_source = "report";
    Script m_script;
    UserFunctionHandler m_userFunction;
    std::vector<std::pair<std::string, std::string>> m_variables;               // name, expression
    std::map<std::string, std::shared_ptr<const dataset::Dataset>> m_datasets;  // upper-case name
    ReportPrintOptions m_options;
    std::optional<DateTime> m_now;
    std::shared_ptr<PreparedPages> m_pages;
    bool m_prepared = false;
    RunLimits m_limits;
    std::vector<std::string> m_warnings;
    std::vector<std::string> m_loadErrors;  // kept across prepares
    std::vector<std::string> m_errors;      // load errors, then the last run's
};

}  // namespace platform::report
