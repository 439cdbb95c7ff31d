#include "platform/report/Layout.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/report/Format.h"
#include "platform/report/Report.h"
#include "platform/text/Text.h"

namespace platform::report {

namespace {

// Bounds that keep a broken or hostile template from eating the machine.
constexpr int kMaxBandInstances = 200000;
constexpr int kMaxPages = 5000;
constexpr int kMaxVariableDepth = 16;
constexpr double kEndlessLimitPx = 60000;  // about 16 metres of roll paper
constexpr int kMaxLinesPerObject = 2000;

std::string up(const std::string& s) { return text::upperAscii(s); }

// Text is measured at 96 pixels per inch, the unit of every coordinate.
const QPaintDevice* measureDevice() {
    static thread_local QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return &device;
}

std::vector<QString> breakLines(const QString& text, const QFont& font, double width, bool wrap) {
    std::vector<QString> lines;
    const QStringList paragraphs = text.split('\n');
    for (const QString& para : paragraphs) {
        if (static_cast<int>(lines.size()) >= kMaxLinesPerObject) break;
        if (!wrap || para.isEmpty()) {
            lines.push_back(para);
            continue;
        }
        QTextLayout layout(para, font, const_cast<QPaintDevice*>(measureDevice()));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid() || static_cast<int>(lines.size()) >= kMaxLinesPerObject) break;
            line.setLineWidth(std::max(1.0, width));
            QString piece = para.mid(line.textStart(), line.textLength());
            while (piece.endsWith(' ')) piece.chop(1);
            lines.push_back(piece);
        }
        layout.endLayout();
    }
    return lines;
}

QImage loadImage(const std::string& pathOrData) {
    QImage img;
    if (pathOrData.empty()) return img;
    const QByteArray bytes = QByteArray::fromStdString(pathOrData);
    if (bytes.startsWith("\x89PNG") || bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("BM") ||
        bytes.startsWith("GIF8")) {
        img.loadFromData(bytes);
    } else if (pathOrData.size() < 4096) {
        img.load(QString::fromStdString(pathOrData));
    }
    return img;
}

}  // namespace

LayoutEngine::LayoutEngine(const Report& report, int totalPages, std::vector<std::string>& warnings)
    : m_report(report), m_totalPages(totalPages), m_warnings(warnings) {
    m_now = report.m_now ? *report.m_now : platform::now();
}

void LayoutEngine::note(const std::string& message) {
    if (m_warnings.size() >= 200 || !m_noted.insert(message).second) return;
    m_warnings.push_back(message);
}

PreparedPages LayoutEngine::run() {
    if (!m_report.m_template) return {};
    const TemplateSpec& t = *m_report.m_template;
    // Report variables: the template's own, then those the caller set (which win).
    for (const auto& list : {&t.variables, &m_report.m_variables}) {
        for (const auto& [name, expr] : *list) {
            const std::string key = up(name);
            try {
                m_varExprs[key] = parseExpression(expr.empty() ? "''" : expr);
            } catch (const ExpressionError& e) {
                note("variable " + name + " ignored: " + e.what());
                m_varExprs.erase(key);
            }
        }
    }
    m_aggs.assign(t.aggregateCount, Aggregate{});
    for (const PageSpec& page : t.pages) {
        if (m_stopped) break;
        runPage(page);
    }
    return std::move(m_out);
}

void LayoutEngine::runPage(const PageSpec& page) {
    m_spec = &page;
    m_pageHeader = m_pageFooter = nullptr;
    const Band* title = nullptr;
    const Band* summary = nullptr;
    std::vector<Section> sections;
    Section pending;
    Section* current = nullptr;
    m_dataBands.clear();
    for (const Band& b : page.bands) {
        switch (b.kind) {
            case BandKind::ReportTitle:
                title = &b;
                break;
            case BandKind::PageHeader:
                m_pageHeader = &b;
                break;
            case BandKind::PageFooter:
                m_pageFooter = &b;
                break;
            case BandKind::ReportSummary:
                summary = &b;
                break;
            case BandKind::Header:
                pending.header = &b;
                break;
            case BandKind::GroupHeader:
                pending.groupHeaders.push_back(&b);
                break;
            case BandKind::MasterData:
                pending.master = &b;
                sections.push_back(std::move(pending));
                pending = Section{};
                current = &sections.back();
                m_dataBands[up(b.name)] = &b;
                break;
            case BandKind::DetailData:
                m_dataBands[up(b.name)] = &b;
                if (current) {
                    current->details.push_back(&b);
                } else {
                    pending.master = &b;
                    sections.push_back(std::move(pending));
                    pending = Section{};
                    current = &sections.back();
                }
                break;
            case BandKind::GroupFooter:
                if (current) current->groupFooters.push_back(&b);
                break;
            case BandKind::Footer:
                if (current) current->footer = &b;
                break;
            case BandKind::Child:
                note(b.name + ": child bands are not supported, skipped");
                break;
        }
    }
    setupAggregates(page, sections);

    startPage();
    if (title) placeBand(*title);
    for (const Section& s : sections) {
        if (m_stopped) break;
        printSection(s);
    }
    if (summary && !m_stopped) placeBand(*summary);
    finishPage();
}

void LayoutEngine::setupAggregates(const PageSpec& page, const std::vector<Section>& sections) {
    const Band* firstData = sections.empty() ? nullptr : sections.front().master;
    std::map<const Band*, const Band*> dataOf;  // band -> data band it belongs to
    for (const Section& s : sections) {
        for (const Band* b : {s.header, s.master, s.footer})
            if (b) dataOf[b] = s.master;
        for (const Band* b : s.groupHeaders) dataOf[b] = s.master;
        for (const Band* b : s.groupFooters) dataOf[b] = s.master;
        for (const Band* b : s.details) dataOf[b] = b;
    }
    for (const Band& band : page.bands) {
        for (const ReportObject& o : band.objects) {
            for (const TextSegment& seg : o.segments) {
                if (!seg.expression) continue;
                forEachNode(const_cast<ExprNode&>(*seg.expression), [&](ExprNode& n) {
                    if (n.aggregateId < 0 || n.aggregateId >= static_cast<int>(m_aggs.size()))
                        return;
                    Aggregate& a = m_aggs[n.aggregateId];
                    a = Aggregate{};
                    a.function = up(n.name);
                    a.owner = &band;
                    auto it = dataOf.find(&band);
                    a.target = it != dataOf.end() ? it->second : firstData;
                    std::vector<const ExprNode*> args;
                    for (const auto& arg : n.args) args.push_back(arg.get());
                    if (!args.empty() && args.back()->kind == ExprNode::Kind::Name) {
                        auto band = m_dataBands.find(up(args.back()->name));
                        if (band != m_dataBands.end()) {
                            a.target = band->second;
                            args.pop_back();
                        }
                    }
                    if (a.function != "COUNT" && args.size() >= 1) a.valueExpr = args[0];
                    if (a.function != "COUNT" && !a.valueExpr)
                        note(a.function + " without a value in " + band.name);
                });
            }
        }
    }
}

void LayoutEngine::resetAggregatesOwnedBy(const Band* band) {
    for (Aggregate& a : m_aggs) {
        if (a.owner != band) continue;
        a.moneySum = Currency();
        a.sum = 0;
        a.count = 0;
        a.allMoney = a.allInt = true;
        a.min = a.max = Value();
    }
}

void LayoutEngine::accumulate(const Band* band) {
    for (Aggregate& a : m_aggs) {
        if (a.target != band) continue;
        if (a.function == "COUNT" || !a.valueExpr) {
            ++a.count;
            continue;
        }
        Value v;
        try {
            v = evaluate(*a.valueExpr, *this);
        } catch (const ExpressionError& e) {
            note(std::string("aggregate value failed: ") + e.what());
            continue;
        }
        if (v.isNull()) continue;
        ++a.count;
        a.sum += v.toDouble();
        if (v.type() != ValueType::Money && v.type() != ValueType::Int) a.allMoney = false;
        if (v.type() != ValueType::Int) a.allInt = false;
        if (a.allMoney) {
            try {
                a.moneySum += v.toMoney();
            } catch (const std::exception&) {
                a.allMoney = false;
            }
        }
        if (a.min.isNull() || v.toDouble() < a.min.toDouble()) a.min = v;
        if (a.max.isNull() || v.toDouble() > a.max.toDouble()) a.max = v;
    }
}

Value LayoutEngine::aggregate(const ExprNode& node) {
    if (node.aggregateId < 0 || node.aggregateId >= static_cast<int>(m_aggs.size())) return {};
    const Aggregate& a = m_aggs[node.aggregateId];
    if (a.function == "COUNT") return Value::integer(a.count);
    if (a.function == "MIN") return a.min;
    if (a.function == "MAX") return a.max;
    if (a.function == "AVG") return a.count ? Value::number(a.sum / a.count) : Value::number(0);
    if (a.allInt && a.count && std::fabs(a.sum) < 9e15) return Value::integer(std::llround(a.sum));
    if (a.allMoney) return Value::money(a.moneySum);
    return Value::number(a.sum);
}

void LayoutEngine::startPage() {
    if (m_pageNo >= kMaxPages) {
        note("page limit reached; the rest was not laid out");
        m_stopped = true;
        return;
    }
    PreparedPage page;
    page.widthMm = m_spec->widthMm;
    page.heightMm = m_spec->heightMm;
    m_out.pages.push_back(std::move(page));
    ++m_pageNo;
    if (m_pageFooter) resetAggregatesOwnedBy(m_pageFooter);
    m_y = m_spec->topMm * kPixelsPerMm;
    const double footer = m_pageFooter && m_pageFooter->visible ? m_pageFooter->height : 0;
    m_contentBottom = m_spec->endlessHeight
                          ? kEndlessLimitPx
                          : (m_spec->heightMm - m_spec->bottomMm) * kPixelsPerMm - footer;
    m_contentTop = m_y;
    if (m_pageHeader) {
        m_inPageBand = true;
        placeBand(*m_pageHeader);
        m_inPageBand = false;
    }
    m_contentTop = m_y;
}

void LayoutEngine::finishPage() {
    if (m_out.pages.empty()) return;
    PreparedPage& page = m_out.pages.back();
    if (m_pageFooter) {
        m_inPageBand = true;
        if (!m_spec->endlessHeight)
            m_y = (m_spec->heightMm - m_spec->bottomMm) * kPixelsPerMm - m_pageFooter->height;
        placeBand(*m_pageFooter);
        m_inPageBand = false;
    }
    if (m_spec->endlessHeight)
        page.heightMm = std::max(m_y / kPixelsPerMm + m_spec->bottomMm, 10.0);
}

void LayoutEngine::placeBand(const Band& band) {
    if (!band.visible || m_stopped) return;
    if (++m_bandInstances > kMaxBandInstances) {
        note("band limit reached; the rest was not laid out");
        m_stopped = true;
        return;
    }
    double height = 0;
    std::vector<DrawItem> items = buildBand(band, height);
    const bool needsBreak = band.startNewPage && m_y > m_contentTop + 0.01;
    if (!m_inPageBand &&
        (needsBreak || (m_y + height > m_contentBottom && m_y > m_contentTop + 0.01))) {
        if (m_spec->endlessHeight && !needsBreak) {
            note("roll too long; the rest was not laid out");
            m_stopped = true;
            return;
        }
        finishPage();
        startPage();
        if (m_stopped) return;
        items = buildBand(band, height);  // page numbers may have changed
    }
    const double left = m_spec->leftMm * kPixelsPerMm;
    for (DrawItem& it : items) {
        it.rect.translate(left, m_y);
        it.line.translate(left, m_y);
        m_out.pages.back().items.push_back(std::move(it));
    }
    m_y += height;
}

std::vector<DrawItem> LayoutEngine::buildBand(const Band& band, double& height) {
    std::vector<DrawItem> items;
    std::vector<std::pair<const ReportObject*, size_t>> owners;  // object, first item
    for (const ReportObject& o : band.objects) {
        if (!o.visible) continue;
        const size_t before = items.size();
        buildObject(o, items);
        if (items.size() > before) owners.emplace_back(&o, before);
    }
    height = band.height;
    if (band.stretched) {
        // Grow stretching memos to their text, and move what lies below them down as much.
        struct Growth {
            double bottom, delta;
        };
        std::vector<Growth> growths;
        for (auto& [o, index] : owners) {
            DrawItem& it = items[index];
            if (!o->stretch || it.kind != DrawItem::Kind::Text) continue;
            const double needed = it.lines.size() * it.lineHeight + 2 * it.gapY;
            if (needed > it.rect.height()) {
                growths.push_back({o->rect.bottom(), needed - it.rect.height()});
                it.rect.setHeight(needed);
            }
        }
        for (auto& [o, index] : owners) {
            double shift = 0;
            for (const Growth& g : growths)
                if (o->rect.top() >= g.bottom - 0.5) shift = std::max(shift, g.delta);
            if (shift > 0) {
                items[index].rect.translate(0, shift);
                items[index].line.translate(0, shift);
            }
        }
        for (const DrawItem& it : items) height = std::max(height, it.rect.bottom());
    }
    return items;
}

void LayoutEngine::buildObject(const ReportObject& o, std::vector<DrawItem>& out) {
    DrawItem it;
    it.rect = o.rect;
    it.frame = o.frame;
    it.fill = o.fill;
    switch (o.kind) {
        case ObjectKind::Memo: {
            it.kind = DrawItem::Kind::Text;
            it.font = o.font;
            it.hAlign = o.hAlign;
            it.vAlign = o.vAlign;
            it.gapX = o.gapX;
            it.gapY = o.gapY;
            const QFont font(makeFont(o.font), const_cast<QPaintDevice*>(measureDevice()));
            it.lineHeight = std::max(1.0, QFontMetricsF(font).height() + o.lineSpacing);
            const QString text = QString::fromStdString(evalText(o.segments, &o));
            it.lines = breakLines(text, font, o.rect.width() - 2 * o.gapX, o.wordWrap);
            break;
        }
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
        case ObjectKind::Picture: {
            it.kind = DrawItem::Kind::Picture;
            it.keepAspect = o.keepAspect;
            it.center = o.center;
            it.stretched = o.stretched;
            if (!o.dataField.empty()) {
                try {
                    Value v = field(o.dataSet, o.dataField);
                    it.image =
                        loadImage(v.type() == ValueType::String ? v.rawText() : v.toString());
                } catch (const ExpressionError& e) {
                    note(o.name + ": " + e.what());
                }
            } else if (!o.fileLink.empty()) {
                it.image = loadImage(evalText(o.fileLink, nullptr));
            } else if (!o.embeddedImage.isEmpty()) {
                it.image.loadFromData(o.embeddedImage);
            }
            break;
        }
    }
    out.push_back(std::move(it));
}

std::string LayoutEngine::formatValue(const Value& v, const DisplayFormat& f, bool hideZeros) {
    if (hideZeros && v.isNumeric() && v.toDouble() == 0) return {};
    switch (f.kind) {
        case DisplayFormat::Kind::Text:
            return v.toString();
        case DisplayFormat::Kind::Numeric: {
            double d;
            if (v.isNull()) return {};
            if (v.type() == ValueType::String && !parseNumber(v.rawText(), d)) return v.rawText();
            if (f.format.empty()) return v.toString();
            if (f.format.find('%') != std::string::npos)
                return formatDirective(f.format, v, f.decimalSeparator, f.thousandSeparator);
            return formatFloat(f.format, v.toDouble(), f.decimalSeparator, f.thousandSeparator);
        }
        case DisplayFormat::Kind::DateTime:
            if (v.isNull()) return {};
            return f.format.empty() ? v.toString() : formatDateTime(f.format, v.toDate());
        case DisplayFormat::Kind::Boolean: {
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
    for (const TextSegment& s : segments) {
        if (!s.expression) {
            out += s.literal;
            continue;
        }
        try {
            const Value v = evaluate(*s.expression, *this);
            if (s.hasFormat)
                out += formatValue(v, s.inlineFormat, o && o->hideZeros);
            else if (o)
                out += formatValue(v, o->displayFormat, o->hideZeros);
            else
                out += v.toString();
        } catch (const ExpressionError& e) {
            note((o ? o->name + ": " : std::string()) + "[" + s.source + "] " + e.what());
        }
        if (out.size() > (1u << 20)) break;
    }
    return out;
}

std::vector<int> LayoutEngine::bandRows(const Band& band) {
    std::vector<int> rows;
    if (band.dataSetName.empty()) {
        for (int i = 0; i < band.rowCount; ++i) rows.push_back(i);
        return rows;
    }
    const std::string key = up(band.dataSetName);
    auto it = m_report.m_datasets.find(key);
    if (it == m_report.m_datasets.end() || !it->second) {
        note(band.name + ": dataset " + band.dataSetName + " not available");
        return rows;
    }
    const int count = std::min(it->second->rowCount(), kMaxBandInstances);
    const int saved = m_rows.count(key) ? m_rows[key] : 0;
    for (int i = 0; i < count; ++i) {
        if (band.filter) {
            m_rows[key] = i;
            try {
                if (!evaluate(*band.filter, *this).toBool()) continue;
            } catch (const ExpressionError& e) {
                note(band.name + ": filter " + band.filterSource + ": " + e.what());
                continue;
            }
        }
        rows.push_back(i);
    }
    m_rows[key] = saved;
    return rows;
}

void LayoutEngine::printSection(const Section& s) {
    const Band& master = *s.master;
    const std::vector<int> rows = bandRows(master);
    if (rows.empty()) return;
    const std::string key = up(master.dataSetName);
    auto setRow = [&](int r) {
        if (!key.empty()) m_rows[key] = r;
    };
    const size_t levels = s.groupHeaders.size();
    auto footerOf = [&](size_t level) -> const Band* {
        // Footers are listed innermost first; headers outermost first.
        const size_t fromInner = levels - 1 - level;
        return fromInner < s.groupFooters.size() ? s.groupFooters[fromInner] : nullptr;
    };
    std::vector<Value> groupValues(levels);

    if (s.footer) resetAggregatesOwnedBy(s.footer);
    if (s.header) resetAggregatesOwnedBy(s.header);
    setRow(rows.front());
    if (s.header) placeBand(*s.header);
    for (size_t k = 0; k < rows.size() && !m_stopped; ++k) {
        setRow(rows[k]);
        // The outermost group whose condition changed closes every group inside it.
        size_t changed = levels;
        std::vector<Value> values(levels);
        for (size_t g = 0; g < levels; ++g) {
            const Band* gh = s.groupHeaders[g];
            try {
                values[g] = gh->condition ? evaluate(*gh->condition, *this) : Value();
            } catch (const ExpressionError& e) {
                note(gh->name + ": condition " + gh->conditionSource + ": " + e.what());
            }
            if (changed == levels && (k == 0 || values[g].type() != groupValues[g].type() ||
                                      values[g].toString() != groupValues[g].toString()))
                changed = g;
        }
        if (changed < levels) {
            if (k > 0) {
                setRow(rows[k - 1]);
                for (size_t g = levels; g-- > changed;)
                    if (const Band* f = footerOf(g)) placeBand(*f);
                setRow(rows[k]);
            }
            for (size_t g = changed; g < levels; ++g) {
                if (const Band* f = footerOf(g)) resetAggregatesOwnedBy(f);
                resetAggregatesOwnedBy(s.groupHeaders[g]);
                groupValues[g] = values[g];
                placeBand(*s.groupHeaders[g]);
            }
        }
        m_line = static_cast<int>(k) + 1;
        accumulate(&master);
        placeBand(master);
        for (const Band* detail : s.details) {
            const std::vector<int> drows = bandRows(*detail);
            const std::string dkey = up(detail->dataSetName);
            const int savedLine = m_line;
            for (size_t d = 0; d < drows.size() && !m_stopped; ++d) {
                if (!dkey.empty()) m_rows[dkey] = drows[d];
                m_line = static_cast<int>(d) + 1;
                accumulate(detail);
                placeBand(*detail);
            }
            m_line = savedLine;
        }
    }
    setRow(rows.back());
    for (size_t g = levels; g-- > 0;)
        if (const Band* f = footerOf(g)) placeBand(*f);
    if (s.footer) placeBand(*s.footer);
}

Value LayoutEngine::name(const std::string& name) {
    const std::string key = up(text::trim(name));
    if (key == "PAGE" || key == "PAGE#") return Value::integer(m_pageNo);
    if (key == "TOTALPAGES#" || key == "TOTALPAGES")
        return Value::integer(m_totalPages > 0 ? m_totalPages : m_pageNo);
    if (key == "LINE" || key == "LINE#") return Value::integer(m_line);
    if (key == "DATE") return Value::date(std::floor(m_now));
    if (key == "TIME") return Value::date(m_now - std::floor(m_now));
    if (key == "NOW") return Value::date(m_now);
    auto var = m_varExprs.find(key);
    if (var != m_varExprs.end() && var->second) {
        if (m_varDepth >= kMaxVariableDepth)
            throw ExpressionError("variable " + name + " refers to itself");
        ++m_varDepth;
        try {
            Value v = evaluate(*var->second, *this);
            --m_varDepth;
            return v;
        } catch (...) {
            --m_varDepth;
            throw;
        }
    }
    if (auto v = m_report.m_script.variable(name)) return *v;
    throw ExpressionError("unknown name " + name);
}

Value LayoutEngine::field(const std::string& dataset, const std::string& fieldName) {
    const std::string key = up(dataset);
    auto it = m_report.m_datasets.find(key);
    if (it == m_report.m_datasets.end() || !it->second)
        throw ExpressionError("unknown dataset " + dataset);
    const DataSource& ds = *it->second;
    const int f = ds.fieldIndex(fieldName);
    if (f < 0) throw ExpressionError("unknown field " + dataset + "." + fieldName);
    auto row = m_rows.find(key);
    return ds.value(row == m_rows.end() ? 0 : row->second, f);
}

Value LayoutEngine::call(const std::string& name, const std::vector<Value>& args) {
    if (auto v = m_report.m_script.call(name, args)) return *v;
    throw ExpressionError("unknown function " + name);
}

}  // namespace platform::report
