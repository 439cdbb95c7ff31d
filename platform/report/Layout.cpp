/*
 * Lays a report template out into prepared pages of draw items. LayoutEngine links each page's
 * bands into a tree of data nodes, then walks dataset rows depth first. It places headers, group
 * bands, rows, details and footers while tracking the vertical position, page breaks and reprinted
 * headers. Expressions evaluated during layout call back into the engine through name, field, call
 * and aggregate, which read the current rows, line and page number kept in its members. Objects
 * become draw items in buildObject; bands stretch with their text or subreports, and a subreport
 * runs a nested engine. Time, memory, page and band limits end a run through RunLimitError or
 * stop, keeping the pages already laid out.
 */
#include "platform/report/Layout.h"

#include <QFontMetricsF>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <stdexcept>

#include "platform/dataset/Dataset.h"
#include "platform/report/Barcode.h"
#include "platform/report/Format.h"
#include "platform/report/Report.h"
#include "platform/text/Text.h"

namespace platform::report {

namespace {

// Bounds that keep a broken or hostile template from eating the machine (the time, memory,
// page and band bounds of a run are the report's RunLimits).
constexpr int kMaxVariableDepth = 2000;    // variables that use variables, one inside another
// Endless pages, rolls and subreports, use this as their content bottom; a band that would pass it
// stops the run instead of breaking the page.
constexpr double kEndlessLimitPx = 60000;  // about 16 metres of roll paper
// Passed to breakTextOn as the most lines one memo may have.
constexpr int kMaxLinesPerObject = 2000;
// evalText cuts the text of one object at this many bytes.
constexpr size_t kMaxMemoText = 64 * 1024;  // more than a page, or a roll, can show
constexpr int kMaxChildDepth = 16;
constexpr int kMaxSubreportDepth = 4;
// Above this count a band prints unstretched, since the shift computation compares each object
// with every object above it.
constexpr size_t kMaxStretchObjects = 2000;  // stretching compares every pair of objects
// Resolutions text is laid out for: from a coarse preview to a photo-setter's.
constexpr double kMinLayoutDpi = 24, kMaxLayoutDpi = 4800;

// Ends a run that passed one of its limits; not an ExpressionError, so nothing on the way out
// mistakes it for a problem of one expression.
class RunLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Names of bands, datasets, variables and aggregates are compared upper-cased, so lookups ignore
// ASCII case.
std::string up(const std::string& s) { return text::upperAscii(s); }

// Text is measured on a device of the resolution the pages are laid out for: breaking and line
// heights follow that device's font metrics (hinting, whole-pixel sizes), which are not those at
// 96 per inch scaled. Coordinates stay in pixels at 96 per inch.
QPaintDevice* measureDevice(int dpi) {
    struct Device {
        int dpi = 0;
        QImage image;
    };
    // One image per thread, rebuilt only when a different resolution is asked for. Each call on a
    // thread returns the same object, tuned to the resolution last asked for.
    static thread_local Device device;
    if (device.dpi != dpi) {
        // Qt stores resolution as dots per metre: 96 per inch gives lround(96 / 0.0254) = 3780.
        const int dotsPerMetre = static_cast<int>(std::lround(dpi / 0.0254));
        device.image = QImage(1, 1, QImage::Format_RGB32);
        device.image.setDotsPerMeterX(dotsPerMetre);
        device.image.setDotsPerMeterY(dotsPerMetre);
        device.dpi = dpi;
    }
    return &device.image;
}

// A device's resolution as whole pixels per inch (what Qt's devices report), within bounds.
int layoutDpi(double dpi) {
    // Resolutions below 24 fall back to 96, and those above 4800 are held at 4800. A NaN fails the
    // comparison and takes the fallback.
    if (!(dpi >= kMinLayoutDpi)) return 96;  // NaN too
    return static_cast<int>(std::lround(std::min(dpi, kMaxLayoutDpi)));
}

QImage loadImage(const std::string& pathOrData) {
    QImage img;
    if (pathOrData.empty()) return img;
    const QByteArray bytes = QByteArray::fromStdString(pathOrData);
    // Data starting with one of these image signatures is decoded from memory. Anything else
    // shorter than 4096 bytes is tried as a file path, and a longer unrecognized string gives a
    // null image.
    if (bytes.startsWith("\x89PNG") || bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("BM") ||
        bytes.startsWith("GIF8")) {
        img.loadFromData(bytes);
    } else if (pathOrData.size() < 4096) {
        img.load(QString::fromStdString(pathOrData));
    }
    return img;
}

// The items one object of a band was built into.
struct Owner {
    const ReportObject* object;
    size_t first, count;  // its items
    double content;       // a subreport's content height
};

// The height each object takes: memos the height of their text where their mode asks (growing,
// or shrinking too), subreports that of their content; false when none changes.
bool stretchedHeights(const Band& band, const std::vector<Owner>& owners,
                      const std::vector<DrawItem>& items, std::vector<double>& newHeight) {
    // Starts from the designed height. Memos are measured only in a stretched band, and only when
    // they built a single text item.
    newHeight.assign(owners.size(), 0);
    bool changed = false;
    for (size_t i = 0; i < owners.size(); ++i) {
        const ReportObject& o = *owners[i].object;
        newHeight[i] = o.rect.height();
        if (o.kind == ObjectKind::Subreport) {
            newHeight[i] = std::max(o.rect.height(), owners[i].content);
        } else if (band.stretched && owners[i].count == 1 &&
                   items[owners[i].first].kind == DrawItem::Kind::Text) {
            const DrawItem& it = items[owners[i].first];
            const bool empty = it.lines.empty() || (it.lines.size() == 1 && it.lines[0].isEmpty());
            // Text height is the line count times the line height plus the top and bottom gaps, or
            // 0 for no text: three lines of 14 with gapY 2 need 46.
            const double needed = empty ? 0 : it.lines.size() * it.lineHeight + 2 * it.gapY;
            // Grow only enlarges. ActualHeight takes the text's height even when it is smaller,
            // down to 0 for an empty memo.
            if (o.stretch == StretchMode::Grow && needed > o.rect.height())
                newHeight[i] = needed;
            else if (o.stretch == StretchMode::ActualHeight)
                newHeight[i] = needed;
        }
        // Differences below a hundredth of a pixel count as unchanged, so rounding noise does not
        // make the band stretch.
        if (std::fabs(newHeight[i] - o.rect.height()) > 0.01) changed = true;
    }
    return changed;
}

// How far each object moves down: what lies below moves with the bottom edges above it, as far
// down as the one that moved most, or up only as far as every object above it left room. Also
// the lowest bottom edge as designed and as stretched.
std::vector<double> stretchShifts(const std::vector<Owner>& owners,
                                  const std::vector<double>& newHeight, double& designedBottom,
                                  double& newBottom) {
    // Objects are visited top first, with the stable sort keeping design order among equal tops.
    // Each object thus sees every object above it already shifted.
    std::vector<size_t> order(owners.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return owners[a].object->rect.top() < owners[b].object->rect.top();
    });
    std::vector<double> shift(owners.size(), 0);
    designedBottom = newBottom = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t i = order[k];
        const QRectF& r = owners[i].object->rect;
        bool above = false;
        double move = 0;
        for (size_t m = 0; m < k; ++m) {
            const size_t j = order[m];
            const QRectF& rj = owners[j].object->rect;
            // Only objects whose bottom is at most half a pixel below this top count as above it;
            // overlapping objects do not push it.
            if (rj.bottom() > r.top() + 0.5) continue;
            // This is how far j's bottom edge moved: its shift plus its growth. An unshifted
            // object at top 0, 20 high and grown to 50, moves what lies below it by 30.
            const double delta = shift[j] + newHeight[j] - rj.height();
            // The first object above sets the move, even a negative one, and later ones can only
            // raise it. So what lies below rises only as far as the least-shrunk object above
            // allows.
            move = above ? std::max(move, delta) : delta;
            above = true;
        }
        // Objects with nothing above them keep their place.
        shift[i] = above ? move : 0;
        designedBottom = std::max(designedBottom, r.bottom());
        newBottom = std::max(newBottom, r.top() + shift[i] + newHeight[i]);
    }
    return shift;
}

// Stretches a band's objects and the band with them.
void stretchBand(const Band& band, const std::vector<Owner>& owners, std::vector<DrawItem>& items,
                 double& height) {
    std::vector<double> newHeight;
    if (!stretchedHeights(band, owners, items, newHeight)) return;
    double designedBottom = 0, newBottom = 0;
    const std::vector<double> shift = stretchShifts(owners, newHeight, designedBottom, newBottom);
    for (size_t i = 0; i < owners.size(); ++i) {
        for (size_t n = 0; n < owners[i].count; ++n) {
            DrawItem& it = items[owners[i].first + n];
            // All items an object built move together, a subreport's included.
            it.rect.translate(0, shift[i]);
            it.line.translate(0, shift[i]);
        }
        // Only a memo's text item takes the new height; pictures, shapes and the rest keep their
        // designed size and only move.
        if (owners[i].count == 1 && items[owners[i].first].kind == DrawItem::Kind::Text)
            items[owners[i].first].rect.setHeight(newHeight[i]);
    }
    // The band keeps the space its designer left below its lowest object.
    height = std::max(0.0, newBottom + std::max(0.0, band.height - designedBottom));
    for (size_t i = 0; i < owners.size(); ++i) {
        // MaxHeight memos reach down to the band's final bottom once every other stretch is known;
        // coordinates are still band-relative here.
        if (owners[i].object->stretch != StretchMode::MaxHeight || owners[i].count != 1) continue;
        DrawItem& it = items[owners[i].first];
        if (it.kind == DrawItem::Kind::Text) it.rect.setBottom(std::max(it.rect.bottom(), height));
    }
}

// The height of a line of the font made for a device of d pixels per inch, in pixels at 96.
double lineHeightOn(const QFont& font, QPaintDevice* device, int d, double lineSpacing) {
    // Metrics are in device pixels; dividing by d / 96 brings them back to 96-per-inch pixels, and
    // the result is at least one pixel.
    return std::max(1.0, QFontMetricsF(font, device).height() / (d / 96.0) + lineSpacing);
}

}  // namespace

// Measures with the same device and font that placeMemoText uses, so callers get the height memos
// are laid out with.
double textLineHeight(const FontSpec& spec, double lineSpacing, double dpi) {
    const int d = layoutDpi(dpi);
    QPaintDevice* device = measureDevice(d);
    return lineHeightOn(makeFont(spec, device), device, d, lineSpacing);
}

// warnings belongs to the caller and is shared with nested subreport engines; the resolution is
// normalized once by layoutDpi.
LayoutEngine::LayoutEngine(const Report& report, double dpi, int totalPages,
                           std::vector<std::string>& warnings,
                           std::chrono::steady_clock::time_point deadline)
    : m_report(report),
      m_dpi(layoutDpi(dpi)),
      m_totalPages(totalPages),
      m_warnings(warnings),
      m_deadline(deadline) {
    // The clock is read once, so DATE, TIME and NOW agree across the whole run.
    m_now = report.m_now ? *report.m_now : platform::now();
}

void LayoutEngine::note(const std::string& message) {
    // Each message is kept once, and at most 200 are kept, so a warning repeated on every row does
    // not flood the caller.
    if (m_warnings.size() >= 200 || !m_noted.insert(message).second) return;
    m_warnings.push_back(message);
}

void LayoutEngine::stop(const std::string& why) {
    // The first reason is kept. Stopping sets a flag that placeBand, run and printNode check
    // instead of unwinding.
    if (m_error.empty()) m_error = why;
    m_stopped = true;
}

void LayoutEngine::tick() {
    // The clock is read only on every 256th tick. Passing the deadline throws, and run turns that
    // into a stop.
    if ((++m_ticks & 255) != 0) return;
    if (std::chrono::steady_clock::now() > m_deadline) {
        const auto ms = m_report.m_limits.time.count();
        throw RunLimitError("report run stopped: it took longer than " + std::to_string(ms) +
                            " ms");
    }
}

namespace {

size_t itemBytes(const DrawItem& it) {
    // An estimate of what the item holds: its struct, its bar and QR data, two bytes per UTF-16
    // unit of each line, and the image's pixel bytes.
    size_t bytes = sizeof(DrawItem) + it.barWidths.size() + it.qrDark.size();
    for (const QString& l : it.lines) bytes += sizeof(QString) + 2 * static_cast<size_t>(l.size());
    if (!it.image.isNull()) bytes += static_cast<size_t>(it.image.sizeInBytes());
    return bytes;
}

[[noreturn]] void memoryPassed(size_t limit) {
    // The limit is reported in whole megabytes, rounded down.
    throw RunLimitError("report run stopped: its pages need more than " +
                        std::to_string(limit >> 20) + " MB");
}

}  // namespace

void LayoutEngine::account(const DrawItem& it) {
    // Bytes add up over the whole run, so the limit covers everything laid out, not one page.
    m_bytes += itemBytes(it);
    if (m_bytes > m_report.m_limits.memoryBytes) memoryPassed(m_report.m_limits.memoryBytes);
}

// A subreport's coordinates are relative to its object, so margins apply only at the top level.
double LayoutEngine::leftPx() const { return m_subDepth ? 0 : m_spec->leftMm * kPixelsPerMm; }
double LayoutEngine::topPx() const { return m_subDepth ? 0 : m_spec->topMm * kPixelsPerMm; }
// A subreport grows with its content, as a roll does.
bool LayoutEngine::endless() const { return m_subDepth > 0 || m_spec->endlessHeight; }

void LayoutEngine::prepareVariables() {
    const TemplateSpec& t = *m_report.m_template;
    // Report variables: the template's own, then those the caller set (which win).
    for (const auto& list : {&t.variables, &m_report.m_variables}) {
        for (const auto& [name, expr] : *list) {
            const std::string key = up(name);
            try {
                m_varExprs[key] = parseExpression(expr.empty() ? "''" : expr);
            } catch (const ExpressionError& e) {
                note("variable " + name + " ignored: " + e.what());
                // A variable that fails to parse is removed, so a bad caller expression also drops
                // a template variable of that name.
                m_varExprs.erase(key);
            }
        }
    }
    // One accumulator per aggregate id the template numbered; setupAggregates fills in what each
    // one counts.
    m_aggs.assign(t.aggregateCount, Aggregate{});
}

PreparedPages LayoutEngine::run() {
    // A report with no template gives no pages.
    if (!m_report.m_template) return {};
    const TemplateSpec& t = *m_report.m_template;
    try {
        prepareVariables();
        for (const PageSpec& page : t.pages) {
            if (m_stopped) break;
            runPage(page);
        }
    } catch (const RunLimitError& e) {
        stop(e.what());
    } catch (const std::bad_alloc&) {
        stop("report run stopped: out of memory");
    }
    m_out.dpi = m_dpi;
    return std::move(m_out);
}

void LayoutEngine::linkBands(const PageSpec& page) {
    // Reset for each page, since each page has its own bands and node tree.
    m_title = m_summary = m_pageHeader = m_pageFooter = nullptr;
    m_columnHeader = m_columnFooter = m_overlay = nullptr;
    m_nodes.clear();
    m_roots.clear();
    m_dataBands.clear();
    m_bandsByName.clear();
    m_nodes.reserve(page.bands.size());
    // When two bands share a name the first keeps it, since emplace does not replace.
    for (const Band& b : page.bands) m_bandsByName.emplace(up(b.name), &b);

    // Walking down the page: headers wait for the data band below them; a data band belongs
    // to the nearest data band above of a lower level; a footer closes the deepest open data
    // band that has none yet (a detail's footer thus prints after each master row's details).
    Linking links;
    for (const Band& b : page.bands) {
        if (linkPageBand(b)) continue;
        switch (b.kind) {
            case BandKind::Header:
                // A second header before any data band leaves the first with nothing to belong to.
                if (links.header) noteDangling(*links.header, "header");
                links.header = &b;
                break;
            case BandKind::GroupHeader:
                links.groups.push_back(&b);
                break;
            case BandKind::MasterData:
            case BandKind::DetailData:
                linkDataBand(b, links);
                break;
            case BandKind::Footer:
            case BandKind::GroupFooter:
                linkFooter(b, links);
                break;
            default:
                break;
        }
    }
    if (links.header) noteDangling(*links.header, "header");
    // Headers and group headers still waiting at the end of the page are reported and never
    // printed.
    for (const Band* g : links.groups) noteDangling(*g, "group header");
}

// The bands a page has one of, and child bands (printed after the band that names them); false
// for the bands that link to data bands.
bool LayoutEngine::linkPageBand(const Band& b) {
    // A pointer-to-member table: a band of one of these kinds is stored in its slot, and a later
    // band of the same kind replaces an earlier one.
    static constexpr struct {
        BandKind kind;
        const Band* LayoutEngine::*slot;
    } kPageBands[] = {
        {BandKind::ReportTitle, &LayoutEngine::m_title},
        {BandKind::PageHeader, &LayoutEngine::m_pageHeader},
        {BandKind::PageFooter, &LayoutEngine::m_pageFooter},
        {BandKind::ReportSummary, &LayoutEngine::m_summary},
        {BandKind::ColumnHeader, &LayoutEngine::m_columnHeader},
        {BandKind::ColumnFooter, &LayoutEngine::m_columnFooter},
        {BandKind::Overlay, &LayoutEngine::m_overlay},
    };
    for (const auto& p : kPageBands)
        if (b.kind == p.kind) {
            this->*p.slot = &b;
            return true;
        }
    // Child bands are not linked here; childOf finds them by name from the band that names them.
    return b.kind == BandKind::Child;
}

void LayoutEngine::linkDataBand(const Band& b, Linking& links) {
    // Bands of level 0 or below count as level 1.
    const int level = std::max(1, b.dataLevel);
    // Open nodes of this level or deeper are closed, so the parent is the nearest open band of a
    // lower level. Master(1), Detail(2), Detail(2) makes both details children of the master.
    while (!links.open.empty() && m_nodes[links.open.back()].band->dataLevel >= level)
        links.open.pop_back();
    DataNode node;
    node.band = &b;
    node.header = links.header;
    // Headers and group headers seen since the previous data band belong to this one.
    node.groupHeaders = std::move(links.groups);
    links.header = nullptr;
    links.groups.clear();
    const size_t index = m_nodes.size();
    m_nodes.push_back(std::move(node));
    (links.open.empty() ? m_roots : m_nodes[links.open.back()].children).push_back(index);
    links.open.push_back(index);
    m_dataBands[up(b.name)] = &b;
}

void LayoutEngine::linkFooter(const Band& b, Linking& links) {
    bool linked = false;
    // Searches from the deepest open node outwards. A footer goes to the first node without one,
    // and a group footer to the first node with fewer group footers than group headers.
    for (size_t k = links.open.size(); k-- > 0 && !linked;) {
        DataNode& n = m_nodes[links.open[k]];
        if (b.kind == BandKind::Footer && !n.footer) {
            n.footer = &b;
            linked = true;
        } else if (b.kind == BandKind::GroupFooter &&
                   n.groupFooters.size() < n.groupHeaders.size()) {
            n.groupFooters.push_back(&b);
            linked = true;
        }
        // Nodes deeper than the one that took the footer are closed, so a following footer belongs
        // further out. Master, Detail, Footer, Footer gives the detail's footer, then the
        // master's.
        if (linked) links.open.resize(k + 1);
    }
    if (!linked) noteDangling(b, b.kind == BandKind::Footer ? "footer" : "group footer");
}

void LayoutEngine::noteDangling(const Band& b, const char* what) {
    note(b.name + ": " + what + " has no data band to belong to; not printed");
}

void LayoutEngine::runPage(const PageSpec& page) {
    m_spec = &page;
    // Bands are linked before aggregates are set up, because setupAggregates reads the node tree.
    linkBands(page);
    setupAggregates(page);
    m_pagesOfSpec = 0;
    m_titlePlaced = false;
    m_reprint.clear();

    startPage();
    // The title prints here unless startPage already placed it above the page header.
    if (m_title && !m_titlePlaced) placeBand(*m_title);
    for (size_t root : m_roots) {
        if (m_stopped) break;
        printNode(root);
    }
    // The summary follows the last row, breaking to a new page only when it does not fit.
    if (m_summary && !m_stopped) placeBand(*m_summary);
    finishPage();
}

void LayoutEngine::setupAggregates(const PageSpec& page) {
    // Aggregates in bands tied to no data band, such as page bands, the title and the summary,
    // count the rows of the page's first root data band.
    const Band* firstData = m_roots.empty() ? nullptr : m_nodes[m_roots.front()].band;
    std::map<const Band*, const Band*> dataOf;  // band -> data band it belongs to
    for (const DataNode& n : m_nodes) {
        for (const Band* b : {n.header, n.band, n.footer})
            if (b) dataOf[b] = n.band;
        for (const Band* b : n.groupHeaders) dataOf[b] = n.band;
        for (const Band* b : n.groupFooters) dataOf[b] = n.band;
    }
    // A child band counts the rows of the band it follows.
    for (int pass = 0; pass < kMaxChildDepth; ++pass) {
        bool changed = false;
        for (const Band& b : page.bands) {
            const Band* child = childOf(b);
            auto it = dataOf.find(&b);
            if (child && it != dataOf.end() && !dataOf.count(child)) {
                dataOf[child] = it->second;
                changed = true;
            }
        }
        if (!changed) break;
    }
    auto visit = [&](const Band* band, const std::vector<ReportObject>& objects) {
        const std::string owner = band ? band->name : page.name;
        for (const ReportObject& o : objects) {
            for (const TextSegment& seg : o.segments) {
                if (!seg.expression) continue;
                // Every aggregate call in every expression of the page is visited and its slot
                // reset, so an id met twice is described by its last occurrence.
                forEachNode(const_cast<ExprNode&>(*seg.expression), [&](ExprNode& n) {
                    if (n.aggregateId < 0 || n.aggregateId >= static_cast<int>(m_aggs.size()))
                        return;
                    Aggregate& a = m_aggs[n.aggregateId];
                    a = Aggregate{};
                    a.function = up(n.name);
                    a.owner = band;
                    auto it = dataOf.find(band);
                    a.target = it != dataOf.end() ? it->second : firstData;
                    std::vector<const ExprNode*> args;
                    for (const auto& arg : n.args) args.push_back(arg.get());
                    // A trailing bare name that matches a data band chooses the band whose rows
                    // are counted, and is not taken as a value argument.
                    if (!args.empty() && args.back()->kind == ExprNode::Kind::Name) {
                        auto data = m_dataBands.find(up(args.back()->name));
                        if (data != m_dataBands.end()) {
                            a.target = data->second;
                            args.pop_back();
                        }
                    }
                    // COUNT counts rows and takes no value. The other functions use their first
                    // remaining argument; one without any is noted and only adds rows.
                    if (a.function != "COUNT" && args.size() >= 1) a.valueExpr = args[0];
                    if (a.function != "COUNT" && !a.valueExpr)
                        note(a.function + " without a value in " + owner);
                });
            }
        }
    };
    for (const Band& band : page.bands) visit(&band, band.objects);
    visit(nullptr, page.objects);
}

// Clears the totals owned by this band as its scope begins: each page for the page footer, each
// node run for its header and footer, each group opening for that group's bands.
void LayoutEngine::resetAggregatesOwnedBy(const Band* band) {
    for (Aggregate& a : m_aggs) {
        if (a.owner != band) continue;
        a.total.reset();
    }
}

// Called for each printed row of a data band before the band is placed, so value expressions read
// that row. A failing expression skips only this row for that aggregate.
void LayoutEngine::accumulate(const Band* band) {
    for (Aggregate& a : m_aggs) {
        if (a.target != band) continue;
        if (a.function == "COUNT" || !a.valueExpr) {
            a.total.addRow();
            continue;
        }
        Value v;
        try {
            v = evaluate(*a.valueExpr, *this);
        } catch (const ExpressionError& e) {
            note(std::string("aggregate value failed: ") + e.what());
            continue;
        }
        a.total.add(v);
    }
}

Value LayoutEngine::aggregate(const ExprNode& node) {
    tick();
    // An id that setupAggregates never saw evaluates to a null value.
    if (node.aggregateId < 0 || node.aggregateId >= static_cast<int>(m_aggs.size())) return {};
    const Aggregate& a = m_aggs[node.aggregateId];
    // Gives the total accumulated so far, so a row shows a running value and a footer shows the
    // full one.
    return a.total.result(a.function);
}

void LayoutEngine::placeFixed(const Band& band) {
    // Page-level bands are placed with page breaking off, so a header or footer never starts
    // another page from inside startPage or finishPage.
    const bool saved = m_inPageBand;
    m_inPageBand = true;
    placeBand(band);
    m_inPageBand = saved;
}

void LayoutEngine::startPage() {
    // At the page limit the run stops and no page is added, which is why callers check m_stopped
    // and the page list.
    if (m_pageNo >= m_report.m_limits.pages) {
        stop("page limit reached; the rest was not laid out");
        return;
    }
    PreparedPage page;
    page.widthMm = m_spec->widthMm;
    page.heightMm = m_spec->heightMm;
    m_out.pages.push_back(std::move(page));
    ++m_pageNo;
    const bool first = m_pagesOfSpec++ == 0;
    // Page footer totals cover one page.
    if (m_pageFooter) resetAggregatesOwnedBy(m_pageFooter);
    m_y = topPx();
    const bool footerHere =
        m_pageFooter && m_pageFooter->visible && (!first || m_pageFooter->printOnFirstPage);
    // Space for the column footer, and for the page footer when it prints on this page, is kept
    // free of content.
    const double reserved =
        (footerHere ? m_pageFooter->height : 0) +
        (m_columnFooter && m_columnFooter->visible ? m_columnFooter->height : 0);
    // Endless pages have no real bottom, so the fixed limit bounds them instead.
    m_contentBottom = endless() ? kEndlessLimitPx
                                : (m_spec->heightMm - m_spec->bottomMm) * kPixelsPerMm - reserved;
    m_contentTop = m_y;
    // The title opens the report above the page header unless the page asks otherwise.
    if (first && m_title && m_spec->titleBeforeHeader) {
        placeFixed(*m_title);
        m_titlePlaced = true;
    }
    if (m_pageHeader && (!first || m_pageHeader->printOnFirstPage)) placeFixed(*m_pageHeader);
    if (m_columnHeader) placeFixed(*m_columnHeader);
    // Headers marked to reprint repeat on every page after the first of this page spec.
    if (!first)
        for (const Band* b : m_reprint) placeFixed(*b);
    // Content starts below every header. placeBand breaks only once something lies below this
    // line, so a band taller than the page still prints instead of breaking forever.
    m_contentTop = m_y;
}

void LayoutEngine::finishPage() {
    if (m_out.pages.empty()) return;
    const bool first = m_pagesOfSpec <= 1;
    const bool wasStopped = m_stopped;
    m_stopped = false;  // a stopped run still closes its last page
    if (m_columnFooter) {
        // The column footer sits at the content bottom on paper, or right after the content on a
        // roll.
        if (!endless()) m_y = std::max(m_y, m_contentBottom);
        placeFixed(*m_columnFooter);
    }
    if (m_pageFooter && (!first || m_pageFooter->printOnFirstPage)) {
        if (!endless())
            m_y = (m_spec->heightMm - m_spec->bottomMm) * kPixelsPerMm - m_pageFooter->height;
        placeFixed(*m_pageFooter);
    }
    m_stopped = wasStopped;
    PreparedPage& page = m_out.pages.back();
    buildPageObjects(page);
    // A roll is as long as its content plus the bottom margin, and at least 10 mm.
    if (endless()) page.heightMm = std::max(m_y / kPixelsPerMm + m_spec->bottomMm, 10.0);
}

// Objects placed on the page itself lie under the bands; an overlay band lies over them. Both
// are evaluated as the page closes, so they see its number.
void LayoutEngine::buildPageObjects(PreparedPage& page) {
    const double left = leftPx(), top = topPx();
    std::vector<DrawItem> under;
    std::vector<const ReportObject*> objectOf;
    for (const ReportObject& o : m_spec->objects) {
        if (!o.visible) continue;
        buildObject(o, under);
        // objectOf runs parallel to the items, giving each item the object that built it for
        // off-page notes.
        objectOf.resize(under.size(), &o);
    }
    for (size_t i = 0; i < under.size(); ++i) {
        DrawItem& it = under[i];
        it.rect.translate(left, top);
        it.line.translate(left, top);
        noteOffPage(*objectOf[i], it.rect);
        account(it);
    }
    // Page objects go to the front of the item list, so they are drawn under the bands already
    // placed.
    page.items.insert(page.items.begin(), std::make_move_iterator(under.begin()),
                      std::make_move_iterator(under.end()));
    if (m_overlay && m_overlay->visible) {
        double height = 0;
        // The overlay is built last and pushed last, so it is drawn over everything. It sits at
        // its own top, not at the flow position.
        std::vector<DrawItem> items = buildBand(*m_overlay, height, &objectOf);
        for (size_t i = 0; i < items.size(); ++i) {
            DrawItem& it = items[i];
            it.rect.translate(left, top + m_overlay->top);
            it.line.translate(left, top + m_overlay->top);
            noteOffPage(*objectOf[i], it.rect);
            account(it);
            page.items.push_back(std::move(it));
        }
    }
}

// An object the paper cannot show whole is named, once: nothing of it reaches the paper when it
// lies beyond an edge, only what is inside the page when it crosses one. A roll has no bottom.
void LayoutEngine::noteOffPage(const ReportObject& o, const QRectF& r) {
    // Subreport items are relative to their object and are checked where the parent places them;
    // each object is named once per run.
    if (m_subDepth > 0 || m_offPage.count(&o)) return;
    const double width = m_spec->widthMm * kPixelsPerMm;
    const double height =
        endless() ? std::numeric_limits<double>::infinity() : m_spec->heightMm * kPixelsPerMm;
    // Each edge has half a pixel of tolerance, and an endless page is never crossed at the bottom.
    const bool acrossWidth = r.left() < -0.5 || r.right() > width + 0.5;
    const bool acrossHeight = r.top() < -0.5 || r.bottom() > height + 0.5;
    if (!acrossWidth && !acrossHeight) return;
    m_offPage.insert(&o);
    // beyond means wholly outside the page; otherwise the object only crosses an edge.
    const bool beyond =
        r.left() >= width - 0.5 || r.right() <= 0.5 || r.top() >= height - 0.5 || r.bottom() <= 0.5;
    char where[160];
    if (acrossWidth)
        std::snprintf(where, sizeof where, "from %.1f to %.1f mm across a page %.1f mm wide",
                      r.left() / kPixelsPerMm, r.right() / kPixelsPerMm, m_spec->widthMm);
    else
        std::snprintf(where, sizeof where, "from %.1f to %.1f mm down a page %.1f mm high",
                      r.top() / kPixelsPerMm, r.bottom() / kPixelsPerMm, m_spec->heightMm);
    note(o.name +
         (beyond ? ": lies beyond the page, not printed ("
                 : ": crosses the page's edge, cut there (") +
         where + ")");
}

const Band* LayoutEngine::childOf(const Band& band) const {
    if (band.childName.empty()) return nullptr;
    auto it = m_bandsByName.find(up(band.childName));
    // A band naming itself, or naming a band that is not of Child kind, has no child.
    if (it == m_bandsByName.end() || it->second == &band || it->second->kind != BandKind::Child)
        return nullptr;
    return it->second;
}

void LayoutEngine::placeBand(const Band& band, int childDepth) {
    if (m_stopped) return;
    tick();
    // Child chains end at kMaxChildDepth, which also ends a cycle of children naming each other.
    const Band* child = childDepth < kMaxChildDepth ? childOf(band) : nullptr;
    if (!band.visible) {
        // An invisible band prints nothing but may still hand on to its child.
        if (child && band.printChildIfInvisible) placeBand(*child, childDepth + 1);
        return;
    }
    // Every placement counts against the run's band limit, page bands included.
    if (++m_bandInstances > m_report.m_limits.bandInstances) {
        stop("band limit reached; the rest was not laid out");
        return;
    }
    double height = 0;
    std::vector<const ReportObject*> objectOf;
    // The band is built before the page check so its height after stretching is known.
    std::vector<DrawItem> items = buildBand(band, height, &objectOf);
    // startNewPage breaks only when something is already on the page, so a band that opens a page
    // does not break again.
    const bool needsBreak = band.startNewPage && m_y > m_contentTop + 0.01;
    if (!m_inPageBand &&
        (needsBreak || (m_y + height > m_contentBottom && m_y > m_contentTop + 0.01))) {
        if (endless() && !needsBreak) {
            // A roll cannot break, so overflow ends the run.
            stop("roll too long; the rest was not laid out");
            return;
        }
        finishPage();
        startPage();
        if (m_stopped) return;
        items = buildBand(band, height, &objectOf);  // page numbers may have changed
    }
    const double left = leftPx();
    for (size_t i = 0; i < items.size(); ++i) {
        DrawItem& it = items[i];
        it.rect.translate(left, m_y);
        it.line.translate(left, m_y);
        noteOffPage(*objectOf[i], it.rect);
        account(it);
        m_out.pages.back().items.push_back(std::move(it));
    }
    // The position advances by the band's stretched height, and the child follows directly below.
    m_y += height;
    if (child) placeBand(*child, childDepth + 1);
}

std::vector<DrawItem> LayoutEngine::buildBand(const Band& band, double& height,
                                              std::vector<const ReportObject*>* objectOf) {
    std::vector<DrawItem> items;
    std::vector<Owner> owners;
    bool subreportGrows = false;
    if (objectOf) objectOf->clear();
    size_t building = 0;  // what the band's items hold before the page takes them
    for (const ReportObject& o : band.objects) {
        if (!o.visible) continue;
        const size_t before = items.size();
        const double content = buildObject(o, items);
        if (objectOf) objectOf->resize(items.size(), &o);
        // Memory is checked while the band is built, counting items not yet placed, so a huge band
        // fails before it is kept.
        for (size_t i = before; i < items.size(); ++i) building += itemBytes(items[i]);
        if (m_bytes + building > m_report.m_limits.memoryBytes)
            memoryPassed(m_report.m_limits.memoryBytes);
        owners.push_back({&o, before, items.size() - before, content});
        // A subreport whose content outgrows its object makes the band stretch even when the band
        // is not marked stretched.
        if (o.kind == ObjectKind::Subreport && content > o.rect.height()) subreportGrows = true;
    }
    height = band.height;
    // A subreport's band grows with it, stretched or not.
    if (!band.stretched && !subreportGrows) return items;
    if (owners.size() > kMaxStretchObjects) {
        note(band.name + ": too many objects to stretch; printed at their designed size");
        return items;
    }
    stretchBand(band, owners, items, height);
    return items;
}

// A subreport lays its page out where the object stands, as one endless page, seeing the rows
// and line of the band around it.
double LayoutEngine::buildSubreport(const ReportObject& o, std::vector<DrawItem>& out) {
    // The subreport page is looked up by the exact name stored on the object.
    const auto& pages = m_report.m_template->subreportPages;
    auto page = pages.find(o.more().subreportPage);
    if (page == pages.end()) {
        note(o.name + ": subreport page " + o.more().subreportPage + " not found");
        return 0;
    }
    if (m_subDepth >= kMaxSubreportDepth) {
        note(o.name + ": subreports nested too deeply; not printed");
        return 0;
    }
    // A fresh engine shares the report, resolution, warnings and deadline. Its nonzero depth makes
    // its page endless and without margins.
    LayoutEngine sub(m_report, m_dpi, m_totalPages, m_warnings, m_deadline);
    sub.m_subDepth = m_subDepth + 1;
    // It sees the parent's current rows and line, so its bands can read the master row.
    sub.m_rows = m_rows;
    sub.m_line = m_line;
    // Its startPage adds one, so on parent page 3 it starts at 2 and shows 3.
    sub.m_pageNo = std::max(0, m_pageNo - 1);  // its one page shows this page's number
    // Counters carry through, and the band and tick counts come back below, so limits span both
    // engines.
    sub.m_bandInstances = m_bandInstances;
    sub.m_bytes = m_bytes;
    sub.m_ticks = m_ticks;
    sub.prepareVariables();
    sub.runPage(page->second);
    m_bandInstances = sub.m_bandInstances;
    m_ticks = sub.m_ticks;
    // A limit passed inside the subreport stops the parent too.
    if (!sub.m_error.empty()) stop(sub.m_error);
    if (sub.m_out.pages.size() > 1) note(o.name + ": subreport breaks pages; only its first shown");
    if (sub.m_out.pages.empty()) return 0;
    for (DrawItem& it : sub.m_out.pages.front().items) {
        it.rect.translate(o.rect.topLeft());
        it.line.translate(o.rect.topLeft());
        out.push_back(std::move(it));
    }
    // The content height is the subreport's final position, which stretchedHeights compares with
    // the object's height.
    return sub.m_y;
}

double LayoutEngine::buildObject(const ReportObject& o, std::vector<DrawItem>& out) {
    // Subreports may add any number of items and report a content height; every other kind adds
    // exactly one item and returns 0.
    if (o.kind == ObjectKind::Subreport) return buildSubreport(o, out);
    DrawItem it;
    it.rect = o.rect;
    it.frame = o.frame;
    it.fill = o.fill;
    switch (o.kind) {
        case ObjectKind::Memo:
            buildMemo(o, it);
            break;
        case ObjectKind::Line:
            it.kind = DrawItem::Kind::Line;
            it.line = o.diagonal
                          ? QLineF(o.rect.topLeft(), o.rect.bottomRight())
                          : QLineF(o.rect.topLeft(),
                                   o.rect.topLeft() + QPointF(o.rect.width(), o.rect.height()));
            break;
        case ObjectKind::Shape:
            it.kind = DrawItem::Kind::Shape;
            it.shape = o.shape;
            break;
        case ObjectKind::Picture:
            buildPicture(o, it);
            break;
        case ObjectKind::Barcode:
            buildBarcode(o, it);
            break;
        case ObjectKind::CheckBox:
            buildCheckBox(o, it);
            break;
        case ObjectKind::Subreport:
            break;
    }
    out.push_back(std::move(it));
    return 0;
}

// The wrap width is the object's width minus both side gaps, converted from 96-per-inch pixels to
// device pixels. A fixed line height on the object overrides the measured one.
void placeMemoText(const ReportObject& o, const QString& text, DrawItem& it, double dpi) {
    it.kind = DrawItem::Kind::Text;
    it.font = o.font;
    it.hAlign = o.hAlign;
    it.vAlign = o.vAlign;
    it.gapX = o.gapX;
    it.gapY = o.gapY;
    it.wrap = o.wordWrap;
    const int d = layoutDpi(dpi);
    const double scale = d / 96.0;
    QPaintDevice* device = measureDevice(d);
    const QFont font = makeFont(o.font, device);
    it.lineHeight = o.lineHeight > 0 ? o.lineHeight : lineHeightOn(font, device, d, o.lineSpacing);
    it.lines = breakTextOn(text, font, device, (o.rect.width() - 2 * o.gapX) * scale, o.wordWrap,
                           kMaxLinesPerObject);
}

void LayoutEngine::buildMemo(const ReportObject& o, DrawItem& it) {
    QString text = QString::fromStdString(evalText(o.segments, &o));
    // Values written on Windows break their lines with CR LF (or CR): one line break.
    text.replace("\r\n", "\n").replace('\r', '\n');
    placeMemoText(o, text, it, m_dpi);
}

// The image of a data field, of a file named by the link, or stored in the template.
void LayoutEngine::buildPicture(const ReportObject& o, DrawItem& it) {
    it.kind = DrawItem::Kind::Picture;
    it.keepAspect = o.keepAspect;
    it.center = o.center;
    it.stretched = o.stretched;
    // A data field wins over a file link, which wins over an embedded image.
    if (!o.dataField.empty()) {
        try {
            Value v = field(o.dataSet, o.dataField);
            // Text fields pass their raw bytes, which loadImage reads as image data or a path;
            // other values pass their text.
            it.image = loadImage(v.type() == ValueType::String ? v.rawText() : v.toString());
        } catch (const ExpressionError& e) {
            // A missing dataset or field leaves the picture empty and is noted.
            note(o.name + ": " + e.what());
        }
    } else if (!o.more().fileLink.empty()) {
        it.image = loadImage(evalText(o.more().fileLink, nullptr));
    } else if (!o.more().embeddedImage.isEmpty()) {
        it.image.loadFromData(o.more().embeddedImage);
    }
}

void placeBarcode(const ReportObject& o, BarcodeSymbol symbol, const std::string& caption,
                  DrawItem& it) {
    it.barWidths = std::move(symbol.widths);
    it.barUnits = symbol.units;
    it.qrSize = symbol.size;
    it.qrDark = std::move(symbol.dark);
    it.quietZone = o.quietZone;
    // QR symbols never get a caption line; other kinds show the encoder's text when asked.
    if (o.showText && o.barcode != BarcodeKind::Qr)
        it.lines.push_back(QString::fromStdString(caption));
}

void LayoutEngine::buildBarcode(const ReportObject& o, DrawItem& it) {
    it.kind = DrawItem::Kind::Barcode;
    it.font = o.font;
    it.rotation = o.rotation;
    // The data is evaluated without its object, so no display format applies to it.
    const std::string data = evalText(o.segments, nullptr);
    try {
        BarcodeSymbol symbol = encodeBarcode(o.barcode, data, o.calcChecksum, o.qrLevel);
        const std::string caption = symbol.text;
        placeBarcode(o, std::move(symbol), caption, it);
    } catch (const BarcodeError& e) {
        note(o.name + ": barcode not printed: " + e.what());
    }
}

// Checked by one expression's truth, or by the text of what it shows.
void LayoutEngine::buildCheckBox(const ReportObject& o, DrawItem& it) {
    it.kind = DrawItem::Kind::CheckBox;
    it.markColor = o.checkColor;
    bool checked = o.checked;
    // With no segments the designed state stands.
    if (!o.segments.empty()) {
        const TextSegment& first = o.segments.front();
        // A single expression is read as a boolean; a failing one keeps the designed state.
        if (o.segments.size() == 1 && first.expression) {
            try {
                checked = evaluate(*first.expression, *this).toBool();
            } catch (const ExpressionError& e) {
                note(o.name + ": [" + quoteExpression(first.source) + "] " +
                     quoteExpression(e.what()));
            }
        } else {
            // Otherwise the composed text is trimmed and read as a boolean value.
            checked = Value::text(text::trim(evalText(o.segments, nullptr))).toBool();
        }
    }
    it.checked = checked;
    it.mark = checked ? o.checkStyle : o.uncheckStyle;
}

std::string LayoutEngine::formatValue(const Value& v, const DisplayFormat& f, bool hideZeros) {
    // hideZeros blanks any numeric zero before formatting.
    if (hideZeros && v.isNumeric() && v.toDouble() == 0) return {};
    switch (f.kind) {
        case DisplayFormat::Kind::Text:
            return v.toString();
        case DisplayFormat::Kind::Numeric: {
            double d;
            if (v.isNull()) return {};
            // Null prints nothing, and a string that is not a number prints as it is.
            if (v.type() == ValueType::String && !parseNumber(v.rawText(), d)) return v.rawText();
            if (f.format.empty()) return v.toString();
            // A format containing '%' is a directive; any other is a number picture.
            if (f.format.find('%') != std::string::npos)
                return formatDirective(f.format, v, f.decimalSeparator, f.thousandSeparator);
            return formatFloat(f.format, v, f.decimalSeparator, f.thousandSeparator);
        }
        case DisplayFormat::Kind::DateTime:
            if (v.isNull()) return {};
            return f.format.empty() ? v.toString() : formatDateTime(f.format, v.toDate());
        case DisplayFormat::Kind::Boolean: {
            // A boolean format holds the false text before the comma and the true text after it:
            // "N,Y" shows Y for true. Without a comma the value's own text shows.
            const auto comma = f.format.find(',');
            if (comma == std::string::npos) return v.toString();
            return v.toBool() ? f.format.substr(comma + 1) : f.format.substr(0, comma);
        }
    }
    return v.toString();
}

std::string LayoutEngine::evalText(const std::vector<TextSegment>& segments,
                                   const ReportObject* o) {
    std::string out;
    // Text beyond what an object can show is cut, so that a huge memo cannot eat the memory.
    auto append = [&](const std::string& piece) {
        // Returns false when the text was cut, so the caller stops adding segments.
        if (out.size() + piece.size() <= kMaxMemoText) {
            out += piece;
            return true;
        }
        // keep is smaller than the piece here. Stepping back over UTF-8 continuation bytes
        // (10xxxxxx) cuts before a character, never inside one.
        size_t keep = kMaxMemoText - out.size();
        while (keep > 0 && (static_cast<unsigned char>(piece[keep]) & 0xC0) == 0x80) --keep;
        out.append(piece, 0, keep);
        note((o ? o->name + ": " : std::string()) + "text cut at " +
             std::to_string(kMaxMemoText / 1024) + " KB");
        return false;
    };
    for (const TextSegment& s : segments) {
        if (!s.expression) {
            if (!append(s.literal)) break;
            continue;
        }
        try {
            const Value v = evaluate(*s.expression, *this);
            bool whole;
            // A segment's inline format wins over the object's display format; without an object,
            // values print as plain text.
            if (s.inlineFormat)
                whole = append(formatValue(v, *s.inlineFormat, o && o->hideZeros));
            else if (o)
                whole = append(formatValue(v, o->displayFormat, o->hideZeros));
            else
                whole = append(v.toString());
            if (!whole) break;
        } catch (const ExpressionError& e) {
            note((o ? o->name + ": " : std::string()) + "[" + quoteExpression(s.source) + "] " +
                 quoteExpression(e.what()));
        }
    }
    return out;
}

std::vector<int> LayoutEngine::bandRows(const Band& band) {
    std::vector<int> rows;
    const int limit = m_report.m_limits.bandInstances;
    // A band with no dataset repeats rowCount times, capped by the band limit.
    if (band.dataSetName.empty()) {
        // RowCount bands count their rows; the filter sees each as Line#.
        const int savedLine = m_line;
        for (int i = 0; i < std::min(band.rowCount, limit); ++i) {
            tick();
            if (band.filter) {
                // During filtering, Line# reads the candidate row number counted from 1, and is
                // restored after each test.
                m_line = i + 1;
                try {
                    const bool keep = evaluate(*band.filter, *this).toBool();
                    m_line = savedLine;
                    if (!keep) continue;
                } catch (const ExpressionError& e) {
                    m_line = savedLine;
                    note(band.name + ": filter " + quoteExpression(band.filterSource) + ": " +
                         quoteExpression(e.what()));
                    continue;
                }
            }
            rows.push_back(i);
        }
        m_line = savedLine;
        return rows;
    }
    const std::string key = up(band.dataSetName);
    auto it = m_report.m_datasets.find(key);
    if (it == m_report.m_datasets.end() || !it->second) {
        note(band.name + ": dataset " + band.dataSetName + " not available");
        return rows;
    }
    // Rows are capped at the band limit, and a negative limit counts as none.
    const int count = static_cast<int>(
        std::min(it->second->recordCount(), static_cast<size_t>(std::max(limit, 0))));
    const int saved = m_rows.count(key) ? m_rows[key] : 0;
    for (int i = 0; i < count; ++i) {
        tick();
        if (band.filter) {
            // The filter sees each candidate row as current; the previous row is restored after
            // the loop.
            m_rows[key] = i;
            try {
                if (!evaluate(*band.filter, *this).toBool()) continue;
            } catch (const ExpressionError& e) {
                note(band.name + ": filter " + quoteExpression(band.filterSource) + ": " +
                     quoteExpression(e.what()));
                continue;
            }
        }
        rows.push_back(i);
    }
    m_rows[key] = saved;
    return rows;
}

// Whether any detail of the node has a row for the master's current row. Details bound to
// nothing (no dataset the caller gave, no row count) cannot say, and leave the row printed.
bool LayoutEngine::hasDetailRows(const DataNode& node) {
    bool counted = false;
    for (size_t child : node.children) {
        const Band& band = *m_nodes[child].band;
        const bool bound = band.dataSetName.empty()
                               ? band.rowCount > 0
                               : m_report.m_datasets.count(up(band.dataSetName)) > 0;
        if (!bound) continue;
        counted = true;
        // Runs each detail's filter for the master's current row, and the first detail that has a
        // row settles the answer.
        if (!bandRows(band).empty()) return true;
    }
    return !counted;
}

void LayoutEngine::printNode(size_t index) {
    // Copied: printing a child may not move what this node refers to, but stay independent of
    // the node table all the same.
    NodeRun run;
    run.node = m_nodes[index];
    const DataNode& s = run.node;
    const Band& master = *s.band;
    const std::vector<int> rows = bandRows(master);
    // A master with no rows prints nothing, not even its header and footer.
    if (rows.empty()) return;
    run.key = up(master.dataSetName);
    const size_t levels = s.groupHeaders.size();
    run.groupValues.resize(levels);
    run.groupMarks.resize(levels);
    const int savedLine = m_line;

    // Header and footer totals start afresh for each run of this node, for example for each master
    // row above a detail.
    if (s.footer) resetAggregatesOwnedBy(s.footer);
    if (s.header) resetAggregatesOwnedBy(s.header);
    // The header sees the first row's fields.
    setRow(run, rows.front());
    // Headers marked to reprint stay on the list only while this node runs.
    const size_t reprintMark = m_reprint.size();
    if (s.header) placeBand(*s.header);
    if (s.header && s.header->reprintOnNewPage) m_reprint.push_back(s.header);
    run.lastPrinted = rows.front();
    for (size_t k = 0; k < rows.size() && !m_stopped; ++k) {
        setRow(run, rows[k]);
        // As in the designer, a master row whose details are all empty is left out unless the
        // band asks for it.
        if (!master.printIfDetailEmpty && !hasDetailRows(s)) continue;
        printRow(run, rows[k]);
    }
    m_reprint.resize(reprintMark);
    // Footers read the last printed row, and Line# gives the count of printed rows.
    setRow(run, run.lastPrinted);
    m_line = run.printed;
    if (run.printed > 0)
        for (size_t g = levels; g-- > 0;)
            if (const Band* f = run.footerOf(g)) placeBand(*f);
    if (s.footer) placeBand(*s.footer);
    // The caller's line number comes back for the caller's own following bands.
    m_line = savedLine;
}

const Band* LayoutEngine::NodeRun::footerOf(size_t level) const {
    // Footers are listed innermost first; headers outermost first.
    const size_t fromInner = node.groupHeaders.size() - 1 - level;
    // With group headers G0, G1 and footers F1, F0 in page order, level 0 maps to index 1, which
    // is F0. Outer levels beyond the footers listed have none.
    return fromInner < node.groupFooters.size() ? node.groupFooters[fromInner] : nullptr;
}

void LayoutEngine::setRow(const NodeRun& run, int row) {
    // Bands driven by a row count have no dataset key and no row to set.
    if (!run.key.empty()) m_rows[run.key] = row;
}

// One row of the master with the groups it closes and opens, and its details.
void LayoutEngine::printRow(NodeRun& run, int row) {
    const size_t levels = run.node.groupHeaders.size();
    std::vector<Value> values(levels);
    // changed equals levels when no group changed; the first row changes every level.
    const size_t changed = changedGroup(run, values);
    if (changed < levels) switchGroups(run, changed, values, row);
    m_line = ++run.printed;
    run.lastPrinted = row;
    // Totals take this row before the band prints, so the row shows a total that includes itself.
    accumulate(run.node.band);
    placeBand(*run.node.band);
    for (size_t child : run.node.children) {
        if (m_stopped) break;
        printNode(child);
        // A detail bound to the same dataset leaves its own row there, so the row and the line are
        // both put back before the next detail.
        setRow(run, row);
        m_line = run.printed;
    }
}

// The outermost group whose condition changed (it closes every group inside it), the level
// count when none did; values gets each group's condition for this row.
size_t LayoutEngine::changedGroup(const NodeRun& run, std::vector<Value>& values) {
    const size_t levels = values.size();
    size_t changed = levels;
    for (size_t g = 0; g < levels; ++g) {
        const Band* gh = run.node.groupHeaders[g];
        try {
            // A group without a condition compares null values, so it never changes after the
            // first row; a failing condition also yields null.
            values[g] = gh->condition ? evaluate(*gh->condition, *this) : Value();
        } catch (const ExpressionError& e) {
            note(gh->name + ": condition " + quoteExpression(gh->conditionSource) + ": " +
                 quoteExpression(e.what()));
        }
        // Values match when both type and text agree. For example, "A","X" then "A","Y" gives
        // changed 1, which closes and reopens only the inner group.
        if (changed == levels &&
            (run.printed == 0 || values[g].type() != run.groupValues[g].type() ||
             values[g].toString() != run.groupValues[g].toString()))
            changed = g;
    }
    return changed;
}

// Closes the groups from `changed` inwards under the last row printed, and opens them anew.
void LayoutEngine::switchGroups(NodeRun& run, size_t changed, const std::vector<Value>& values,
                                int row) {
    const size_t levels = values.size();
    // On the first row nothing is open, so no footers print.
    if (run.printed > 0) {
        // Closing footers read the group's last row; the new row is then set back.
        setRow(run, run.lastPrinted);
        m_line = run.printed;
        for (size_t g = levels; g-- > changed;)
            if (const Band* f = run.footerOf(g)) placeBand(*f);
        setRow(run, row);
        // Reprinted headers of the closed groups leave the list, which goes back to the mark taken
        // when the outermost closed group opened.
        m_reprint.resize(run.groupMarks[changed]);
    }
    for (size_t g = changed; g < levels; ++g) {
        const Band* header = run.node.groupHeaders[g];
        // Each reopened group's totals restart before its header prints.
        if (const Band* f = run.footerOf(g)) resetAggregatesOwnedBy(f);
        resetAggregatesOwnedBy(header);
        run.groupValues[g] = values[g];
        run.groupMarks[g] = m_reprint.size();
        placeBand(*header);
        if (header->reprintOnNewPage) m_reprint.push_back(header);
    }
}

Value LayoutEngine::name(const std::string& name) {
    tick();
    const std::string key = up(text::trim(name));
    // Built-in names come first, so a variable with one of these names is never reached.
    if (key == "PAGE" || key == "PAGE#") return Value::integer(m_pageNo);
    if (key == "TOTALPAGES#" || key == "TOTALPAGES")
        return Value::integer(m_totalPages > 0 ? m_totalPages : m_pageNo);
    if (key == "LINE" || key == "LINE#") return Value::integer(m_line);
    if (key == "DATE") return Value::date(std::floor(m_now));
    if (key == "TIME") return Value::date(m_now - std::floor(m_now));
    if (key == "NOW") return Value::date(m_now);
    auto var = m_varExprs.find(key);
    if (var != m_varExprs.end() && var->second) {
        // The chain holds pointers to the stored keys of the variables being evaluated, so meeting
        // one again means a cycle.
        const std::string* self = &var->first;
        const auto again = std::find(m_varChain.begin(), m_varChain.end(), self);
        if (again != m_varChain.end()) {
            // The cycle by name; a long one shows its start and its end.
            const size_t length = static_cast<size_t>(m_varChain.end() - again);
            std::string cycle;
            for (size_t i = 0; i < length; ++i) {
                if (length > 8 && i == 3) {
                    cycle += "... -> ";
                    i = length - 3;
                }
                cycle += *again[static_cast<std::ptrdiff_t>(i)] + " -> ";
            }
            cycle += key;
            if (length > 8) cycle += " (" + std::to_string(length) + " variables)";
            throw ExpressionError("variable " + key + " refers to itself: " + cycle);
        }
        if (m_varChain.size() >= static_cast<size_t>(kMaxVariableDepth))
            throw ExpressionError("variable " + key +
                                  " not evaluated: variables nested more than " +
                                  std::to_string(kMaxVariableDepth) + " deep");
        // The entry is popped on every exit, so a failure leaves the chain as it was.
        m_varChain.push_back(self);
        try {
            Value v = evaluate(*var->second, *this);
            m_varChain.pop_back();
            return v;
        } catch (...) {
            m_varChain.pop_back();
            throw;
        }
    }
    // After variables come script variables, then a declared function with no arguments, then an
    // unknown-name error.
    if (auto v = m_report.m_script.variable(name)) return *v;
    // A declared function without arguments is called by its name alone, as scripts do.
    if (m_report.m_script.isDeclared(key)) return call(text::trim(name), {});
    throw ExpressionError("unknown name " + name);
}

Value LayoutEngine::field(const std::string& dataset, const std::string& fieldName) {
    tick();
    const std::string key = up(dataset);
    auto it = m_report.m_datasets.find(key);
    if (it == m_report.m_datasets.end() || !it->second)
        throw ExpressionError("unknown dataset " + dataset);
    const dataset::Dataset& ds = *it->second;
    const dataset::Field* f = ds.findField(fieldName);
    if (!f) throw ExpressionError("unknown field " + dataset + "." + fieldName);
    auto row = m_rows.find(key);
    // A dataset that no band has moved yet reads row 0, and a negative row gives null.
    const int position = row == m_rows.end() ? 0 : row->second;
    if (position < 0) return {};
    return fromDataset(ds.valueAt(static_cast<size_t>(position), f->index()));
}

Value LayoutEngine::call(const std::string& name, const std::vector<Value>& args) {
    tick();
    const Script& script = m_report.m_script;
    if (!script.isDeclared(name)) throw ExpressionError("unknown function " + name);
    try {
        // A scripted body runs first, then the caller's hook; a null value results when neither
        // answers.
        if (script.hasBody(name)) return *script.call(name, args);
        if (m_report.m_userFunction)
            if (auto v = m_report.m_userFunction(name, args)) return *v;
        return Value();
    } catch (const ExpressionError&) {
        throw;
    } catch (const RunLimitError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // A function that failed (a database read, say) leaves no value to print: the run stops
        // rather than print the rest without it.
        throw RunLimitError("report run stopped: function " + name + " failed: " + e.what());
    }
}

}  // namespace platform::report
