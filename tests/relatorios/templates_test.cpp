// The report templates of the "relatorios" folder, with the variables and "ITENS" rows that the
// server hands them: previews for people to look at, and prints on the CUPS capture queues.

#include "platform/dataset/Dataset.h"
#include "platform/printing/PrintJob.h"
#include "platform/printing/Printers.h"
#include "platform/report/Report.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/RecordingDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/cups/CaptureQueue.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

namespace ds = platform::dataset;
namespace rp = platform::report;
namespace pp = platform::printing;
namespace cups = testsupport::cups;

namespace {

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::string templatePath(const std::string& name) {
    return testsupport::sourceDir() + "/relatorios/" + name + ".fr3";
}

platform::Currency dinheiro(const char* s) { return *platform::Currency::parse(s); }

// What every server print declares first: three variables and eight functions without bodies.
void prepareServerVariables(rp::Report& r) {
    r.script().clear();
    for (const char* v : {"ZELK_IDEMPRESA", "ZELK_IDUSUARIO", "ZELK_IDLOCALESTOQUE"})
        r.script().addVariable(v, "Integer", rp::Value::integer(0));
    for (const char* f :
         {"function SONUMEROS(s: String) : String", "function TIRAPONTO(s: String) : String",
          "function VALOREXTENSO(s: Double) : String",
          "function FormatarCPFCNPJ(s: String) : String",
          "function FormataFone(s: String) : String",
          "function NOMEMES(s: Double; i: Integer) : String",
          "function CALCJUROS(s: Currency; i: Currency) : Currency",
          "function DATAEXTENSO(s: TDateTime) : String"})
        r.script().declareFunction(f, "ZELKMOOR", "");
}

// Ticket lines of a comanda: two kitchen items (group 1) and two bar items (group 2).
std::shared_ptr<ds::Dataset> ticketLines(int comanda) {
    auto t = std::make_shared<ds::Dataset>();
    t->fieldDefs().add("IDPRODUTO", ds::FieldType::Integer);
    t->fieldDefs().add("IDCOMANDA", ds::FieldType::Integer);
    t->fieldDefs().add("QUANTIDADE", ds::FieldType::Currency);
    t->fieldDefs().add("IDVENDEDOR", ds::FieldType::Integer);
    t->fieldDefs().add("DESCRICAO", ds::FieldType::Text, 250);
    t->fieldDefs().add("OBS", ds::FieldType::Text, 250);
    t->fieldDefs().add("IDGRUPO", ds::FieldType::Integer);
    t->createDataset();
    auto row = [&](int prod, const char* qty, const char* desc, const char* obs, int group) {
        t->appendRecord({prod, comanda, dinheiro(qty), 3, desc, obs, group});
    };
    row(101, "2", "X-BURGER ARTESANAL COM BACON E CHEDDAR", "SEM CEBOLA, CARNE BEM PASSADA", 1);
    row(102, "1", "PORÇÃO DE FRITAS", "", 1);
    row(201, "2", "CAIPIRINHA DE LIMÃO", "POUCO AÇÚCAR", 2);
    row(202, "0.5", "CHOPP PILSEN 1L", "", 2);
    return t;
}

// The ticket of one group, as the comanda posting prepares it.
void setupTicket(rp::Report& r, const std::string& templ, int group, int comanda,
                 const std::string& obs) {
    ASSERT_TRUE(r.loadFromFile(templatePath(templ))) << templ;
    prepareServerVariables(r);
    r.script().addVariable("EMPRESA", "Integer", rp::Value::integer(0));
    r.script().addVariable("GRUPO", "Integer", rp::Value::integer(group));
    r.script().addVariable("IDCOMANDA", "Integer", rp::Value::integer(comanda));
    r.script().addVariable("IDVENDEDOR", "Integer", rp::Value::integer(3));
    r.script().addVariable("OBSERVACAO", "String", rp::Value::text(obs));
    r.setDataset("ITENS", ticketLines(comanda));
}

// The comanda mirror's rows: comanda and item columns, NOME, VALOR and NOMEVENDEDOR.
std::shared_ptr<ds::Dataset> mirrorTable() {
    auto t = std::make_shared<ds::Dataset>();
    for (const char* f : {"ID", "CODIGO", "IDPESSOA", "IDCOMANDA", "IDPRODUTO", "IDVENDEDOR"})
        t->fieldDefs().add(f, ds::FieldType::Integer);
    t->fieldDefs().add("NOMEPESSOA", ds::FieldType::Text, 100);
    t->fieldDefs().add("DESCRICAO", ds::FieldType::Text, 250);
    t->fieldDefs().add("QUANTIDADE", ds::FieldType::Currency);
    t->fieldDefs().add("DATAHORA", ds::FieldType::DateTime);
    t->fieldDefs().add("NOME", ds::FieldType::Text, 25);
    t->fieldDefs().add("VALOR", ds::FieldType::Currency);
    t->fieldDefs().add("NOMEVENDEDOR", ds::FieldType::Text, 100);
    t->createDataset();
    return t;
}

void setupMirror(rp::Report& r, bool withItems) {
    ASSERT_TRUE(r.loadFromFile(templatePath("comanda_espelho")));
    prepareServerVariables(r);
    r.script().addVariable("EMPRESA", "Integer", rp::Value::integer(0));
    r.script().addVariable("IDCOMANDA", "Integer", rp::Value::integer(15));
    r.script().addVariable("VALORTAXA", "Currency", rp::Value::integer(0));
    r.script().addVariable("PERCENTUALTAXA", "Currency", rp::Value::integer(0));
    auto t = mirrorTable();
    auto row = [&](int prod, const char* desc, const char* qty, const char* valor,
                   const char* seller) {
        t->appendRecord({15, 42, 7, 15, prod, 3, "MARIA", desc, dinheiro(qty),
                         ds::Value::dateTime(platform::now()), "MARIA DA SILVA SOUZA",
                         dinheiro(valor), seller});
    };
    if (withItems) {
        row(101, "X-BURGER ARTESANAL COM BACON E CHEDDAR", "2", "65.8", "JOÃO GARÇOM");
        row(102, "PORÇÃO DE FRITAS", "1", "24.9", "JOÃO GARÇOM");
        row(202, "CHOPP PILSEN 1L", "0.5", "1234.5", "");
    }
    r.setDataset("ITENS", t);
}

std::string firstPage(rp::Report& r) {
    EXPECT_EQ(r.prepare(), 1);
    return r.preparedPages().pageText(0);
}

// Menu rows whose text a device of another resolution breaks otherwise than a screen does:
// with the text laid out at 96 per inch, the first two lose their last line (the ">> "
// instruction of the second) at 150, 180, 600 and 1200 per inch, the third and the fourth a
// word cut at the box's edge at 203 and 300, the fifth a line of the cancellation ticket, the
// sixth a line of the mirror at 300 and 1200; the last seller's name needs two lines.
const struct MenuRow {
    int produto;
    const char* descricao;
    const char* obs;
    const char* vendedor;
} kMenuRows[] = {
    {101, "X-TUDO MEIA PORÇÃO 500ML COM BACON ESPECIAL DA CASA", "", "JOÃO GARÇOM"},
    {102, "SALADA CAESAR COM OVO COM ARROZ E FAROFA COM GELO E LIMÃO ACEBOLADA",
     "SEM CEBOLA, VIAGEM, SEM ALHO", "MARIA"},
    {103, "PASTEL DE QUEIJO COM CATUPIRY (PROMOÇÃO) MÉDIA", "VIAGEM, ALERGIA A CAMARÃO", ""},
    {104, "TAPIOCA DE CARNE DE SOL GRANDE PARA DOIS ACEBOLADA", "GAS", "ANA PAULA"},
    {192, "FILÉ À PARMEGIANA COM ARROZ E FAROFA SEM GLÚTEN SEM GLÚTEN", "", "MARIA"},
    {105, "TAPIOCA DE CARNE DE SOL COM GELO E LIMÃO", "SEM ALHO", "JOÃO GARÇOM"},
    {106, "PIZZA MARGUERITA COM OVO", "VIAGEM, SEM ALHO",
     "ANTÔNIO CARLOS DE ALBUQUERQUE CAVALCANTI PEREIRA DA SILVA"},
};

// The words each row puts on a template, in the order they read.
QStringList rowWords(const MenuRow& m, const std::string& templ) {
    QString text = QString::fromUtf8(m.descricao);
    if (templ == "impressaooutrosdetelado")
        text = QString::number(m.produto) + " - " + text;
    else if (templ == "impressaooutros" && *m.obs)
        text += " >> " + QString::fromUtf8(m.obs);
    else if (templ == "comanda_espelho" && *m.vendedor)
        text += " Vendedor: " + QString::fromUtf8(m.vendedor);
    return text.split(' ', Qt::SkipEmptyParts);
}

// A kitchen ticket, a cancellation ticket or the mirror of the menu rows.
void setupMenu(rp::Report& r, const std::string& templ) {
    if (templ == "comanda_espelho") {
        setupMirror(r, false);
        auto t = mirrorTable();
        for (const MenuRow& m : kMenuRows)
            t->appendRecord({15, 42, 7, 15, m.produto, 3, "MARIA", m.descricao, dinheiro("1"),
                             ds::Value::dateTime(platform::now()), "MARIA DA SILVA SOUZA",
                             dinheiro("12.5"), m.vendedor});
        r.setDataset("ITENS", t);
        return;
    }
    setupTicket(r, templ, 1, 15, "");
    auto t = std::make_shared<ds::Dataset>();
    t->copyStructure(*ticketLines(15));
    for (const MenuRow& m : kMenuRows)
        t->appendRecord({m.produto, 15, dinheiro("2"), 3, m.descricao, m.obs, 1});
    r.setDataset("ITENS", t);
}

// Where each menu row's words are missing from `drawn` (top to bottom, left to right): each
// row's words in order, the rows in order; empty when all are there.
std::string missingWords(const QStringList& drawn, const std::string& templ) {
    std::string missing;
    qsizetype at = 0;
    for (const MenuRow& m : kMenuRows) {
        for (const QString& w : rowWords(m, templ)) {
            const qsizetype found = drawn.indexOf(w, at);
            if (found < 0) {
                missing += "\"" + w.toStdString() + "\" of " + m.descricao + "; ";
                continue;
            }
            at = found + 1;
        }
    }
    return missing;
}

const char* const kMenuTemplates[] = {"impressaooutros", "impressaooutrosdetelado",
                                      "comanda_espelho"};

// Where two text boxes of a page overlap; empty when none do. Stretched texts push what lies
// below them down, so each box stays within its band.
std::string overlappingBoxes(const rp::PreparedPage& page) {
    std::vector<QRectF> boxes;
    for (const auto& it : page.items)
        if (it.kind == rp::DrawItem::Kind::Text && !it.lines.empty()) boxes.push_back(it.rect);
    std::string out;
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const QRectF both = boxes[i].intersected(boxes[j]);
            if (both.width() >= 0.5 && both.height() >= 0.5)
                out += "boxes overlap at y " + std::to_string(boxes[i].top()) + " and " +
                       std::to_string(boxes[j].top()) + "; ";
        }
    return out;
}

// The lines of a page that a device of `dpi` does not show: drawn there as printing draws them,
// each lies outside the clip of its box (below it, for a line the box has no room for). Empty
// when all show.
std::string hiddenLines(const rp::PreparedPages& pages, int page, int dpi) {
    const rp::PreparedPage& p = pages.pages.at(page);
    testsupport::RecordingDevice device(dpi, p.widthMm, p.heightMm);
    QPainter painter(&device);
    pages.paintPage(page, painter, dpi);
    painter.end();
    std::string hidden;
    for (const auto& line : device.lines())
        if (!line.shown) hidden += "\"" + line.text.toStdString() + "\" ";
    return hidden;
}

TEST(TemplatesTest, AuthoredTemplatesShowTheirDataAndWritePreviews) {
    const std::string dir = env("ZELK_BUILD_DIR", ".") + "/template-previews";
    QDir().mkpath(QString::fromStdString(dir));
    auto preview = [&](rp::Report& r, const std::string& name) {
        EXPECT_TRUE(r.warnings().empty()) << name << ": " << r.warnings().front();
        const QImage img = r.renderPage(0, 203);  // a thermal printer's resolution
        ASSERT_FALSE(img.isNull());
        EXPECT_TRUE(img.save(QString::fromStdString(dir + "/" + name + ".png")));
    };

    rp::Report kitchen;
    setupTicket(kitchen, "impressaooutros", 1, 15, "SEM CEBOLA, CARNE BEM PASSADA");
    std::string text = firstPage(kitchen);
    for (const char* want : {"PEDIDO DE PRODUÇÃO", "COMANDA 15", "Vendedor: 3", "X-BURGER",
                             "PORÇÃO DE FRITAS", "SEM CEBOLA", "Itens: 2", "Quantidade: 3"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    EXPECT_EQ(text.find("CAIPIRINHA"), std::string::npos) << text;  // another group's line
    preview(kitchen, "impressaooutros");

    rp::Report bar;
    setupTicket(bar, "impressaooutros", 2, 15, "POUCO AÇÚCAR");
    text = firstPage(bar);
    EXPECT_NE(text.find("0,5 x"), std::string::npos) << text;
    EXPECT_NE(text.find("CAIPIRINHA"), std::string::npos) << text;
    EXPECT_EQ(text.find("X-BURGER"), std::string::npos) << text;
    preview(bar, "impressaooutros-bar");

    rp::Report cancel;
    setupTicket(cancel, "impressaooutrosdetelado", 2, 15, "CLIENTE DESISTIU DO PEDIDO");
    // The cancellation hands one line: the deleted item, with the motive as its remark.
    auto line = std::make_shared<ds::Dataset>();
    line->copyStructure(*ticketLines(15));
    line->appendRecord(
        {201, 15, dinheiro("2"), 3, "CAIPIRINHA DE LIMÃO", "CLIENTE DESISTIU DO PEDIDO", 2});
    cancel.setDataset("ITENS", line);
    text = firstPage(cancel);
    for (const char* want :
         {"CANCELAMENTO", "COMANDA 15", "MOTIVO", "CLIENTE DESISTIU DO PEDIDO", "201 - CAIPIRINHA"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    preview(cancel, "impressaooutrosdetelado");

    rp::Report mirror;
    setupMirror(mirror, true);
    text = firstPage(mirror);
    for (const char* want :
         {"ESPELHO DA COMANDA", "COMANDA 42", "MARIA DA SILVA SOUZA", "1.234,50",
          "Vendedor: JOÃO GARÇOM", "Subtotal (3 itens)", "1.325,20", "NÃO É DOCUMENTO FISCAL"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    preview(mirror, "comanda_espelho");

    rp::Report empty;
    setupMirror(empty, false);
    text = firstPage(empty);
    EXPECT_NE(text.find("Nenhum item"), std::string::npos) << text;
    EXPECT_EQ(text.find("COMANDA 42"), std::string::npos) << text;
    preview(empty, "comanda_espelho-vazio");
}

TEST(TemplatesTest, EveryLineOfTheTicketsReachesThePaperAtEveryResolution) {
    // As print() does for a printer of each resolution: laid out for it, drawn on it.
    static const int kDpis[] = {96, 150, 180, 203, 300, 600, 1200};
    for (const char* templ : kMenuTemplates) {
        for (int dpi : kDpis) {
            SCOPED_TRACE(std::string(templ) + " at " + std::to_string(dpi) + " per inch");
            rp::Report r;
            setupMenu(r, templ);
            ASSERT_EQ(r.prepare(dpi), 1);
            ASSERT_TRUE(r.errors().empty()) << r.errors().front();
            const rp::PreparedPage& page = r.preparedPages().pages[0];
            testsupport::RecordingDevice device(dpi, page.widthMm, page.heightMm);
            QPainter painter(&device);
            r.preparedPages().paintPage(0, painter, dpi);
            painter.end();

            QStringList drawn;
            std::string hidden;
            for (const auto& line : device.lines()) {
                if (!line.shown) hidden += line.text.toStdString() + "\n";
                drawn += line.text.split(' ', Qt::SkipEmptyParts);
            }
            // Every line inside the box that the layout made for it: none falls under its
            // clip, none runs past its edge.
            EXPECT_EQ(hidden, "");
            EXPECT_EQ(missingWords(drawn, templ), "");
            // The text dump is what the paper shows, word for word.
            QStringList dumped = QString::fromStdString(r.preparedPages().pageText(0))
                                     .split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
            QStringList sorted = drawn;
            sorted.sort();
            dumped.sort();
            EXPECT_EQ(sorted.join(' ').toStdString(), dumped.join(' ').toStdString());
            // Each box within its band: no two texts of the page overlap.
            EXPECT_EQ(overlappingBoxes(page), "");
        }
    }
}

// Quantities, values and client names as wide as the data brings them: quantities from 0,001 to
// 999,999 with three decimals at most (the tickets print them with "0.###"), item values up to
// 99.999,99, and the client's name cut at 25 characters by the mirror's query. In a box a few
// pixels too narrow, "12,125 x" broke inside the number and its second line fell under the
// box: the paper said 12,12.
const struct FigureRow {
    const char* quantidade;
    const char* valor;
    const char* impressa;  // the quantity as the tickets and the mirror print it
    const char* valorImpresso;
} kFigureRows[] = {
    {"0.001", "0.01", "0,001", "0,01"},
    {"0.25", "7.5", "0,25", "7,50"},
    {"1", "12.5", "1", "12,50"},
    {"1.125", "99.99", "1,125", "99,99"},
    {"10.125", "999.99", "10,125", "999,99"},
    {"12.125", "9999.99", "12,125", "9.999,99"},
    {"100.25", "10000", "100,25", "10.000,00"},
    {"444.444", "44444.44", "444,444", "44.444,44"},
    {"888.888", "88888.88", "888,888", "88.888,88"},
    {"999.999", "99999.99", "999,999", "99.999,99"},
};

// Client names of 25 characters: a common one, one of wide letters, the widest there can be.
const char* const kClientes[] = {"MARIA APARECIDA DOS SANTO", "WALDOMIRO WENCESLAU MOURA",
                                 "WWWWWWWWWWWWWWWWWWWWWWWWW"};

// The lines of a page that the layout made wider than their text's box, measured with the
// metrics of a device of `dpi` (the paper would squeeze them into it). Empty when all fit.
std::string linesWiderThanTheirBoxes(const rp::PreparedPage& page, int dpi) {
    testsupport::RecordingDevice device(dpi, page.widthMm, page.heightMm);
    std::string out;
    for (const auto& it : page.items) {
        if (it.kind != rp::DrawItem::Kind::Text) continue;
        const QFontMetricsF metrics(rp::makeFont(it.font, &device), &device);
        const double room = it.rect.width() - 2 * it.gapX;
        for (const QString& line : it.lines) {
            const double width = metrics.horizontalAdvance(line) * 96 / dpi;
            if (width > room + 0.5)
                out += "\"" + line.toStdString() + "\" " + std::to_string(width) +
                       " wide in a box of " + std::to_string(room) + "; ";
        }
    }
    return out;
}

// The `figures` that no line of the page holds whole and alone; empty when each is a line.
std::string figuresNotWhole(const rp::PreparedPage& page, const std::vector<std::string>& figures) {
    std::set<std::string> lines;
    for (const auto& it : page.items)
        if (it.kind == rp::DrawItem::Kind::Text)
            for (const QString& line : it.lines) lines.insert(line.trimmed().toStdString());
    std::string out;
    for (const std::string& f : figures)
        if (!lines.count(f)) out += "\"" + f + "\" ";
    return out;
}

TEST(TemplatesTest, EveryQuantityValueAndClientPrintsWholeInsideItsBox) {
    static const int kDpis[] = {96, 120, 150, 180, 200, 203, 300, 600, 1200};
    for (const char* templ : kMenuTemplates) {
        const bool mirror = std::string(templ) == "comanda_espelho";
        std::vector<std::string> figures;
        for (const FigureRow& f : kFigureRows) {
            figures.push_back(mirror ? f.impressa : std::string(f.impressa) + " x");
            if (mirror) figures.push_back(f.valorImpresso);
        }
        // The mirror is one comanda's, one client each; a ticket names no client.
        const std::vector<std::string> clientes =
            mirror ? std::vector<std::string>(std::begin(kClientes), std::end(kClientes))
                   : std::vector<std::string>{""};
        for (const std::string& cliente : clientes) {
            for (int dpi : kDpis) {
                SCOPED_TRACE(std::string(templ) + " at " + std::to_string(dpi) + " per inch" +
                             (mirror ? ", client " + cliente : std::string()));
                rp::Report r;
                if (mirror) {
                    setupMirror(r, false);
                    auto t = mirrorTable();
                    for (const FigureRow& f : kFigureRows)
                        t->appendRecord({15, 42, 7, 15, 101, 3, "MARIA", "X-BURGER ARTESANAL",
                                         dinheiro(f.quantidade),
                                         ds::Value::dateTime(platform::now()), cliente,
                                         dinheiro(f.valor), "JOÃO GARÇOM"});
                    r.setDataset("ITENS", t);
                } else {
                    setupTicket(r, templ, 1, 15, "");
                    auto t = std::make_shared<ds::Dataset>();
                    t->copyStructure(*ticketLines(15));
                    for (const FigureRow& f : kFigureRows)
                        t->appendRecord({101, 15, dinheiro(f.quantidade), 3, "X-BURGER ARTESANAL",
                                         "SEM CEBOLA", 1});
                    r.setDataset("ITENS", t);
                }
                ASSERT_EQ(r.prepare(dpi), 1);
                ASSERT_TRUE(r.errors().empty()) << r.errors().front();
                const rp::PreparedPage& page = r.preparedPages().pages[0];
                // Drawn on the device, no line lies under or beside its box, where the box's
                // clip hides it; none was laid out wider than its box; each figure is a line.
                EXPECT_EQ(hiddenLines(r.preparedPages(), 0, dpi), "");
                EXPECT_EQ(linesWiderThanTheirBoxes(page, dpi), "");
                EXPECT_EQ(figuresNotWhole(page, figures), "");
                EXPECT_EQ(overlappingBoxes(page), "");
                if (mirror) {
                    // The name whole, on as many lines as it takes.
                    static const QRegularExpression kSpace("\\s");
                    const QString text =
                        QString::fromStdString(r.preparedPages().pageText(0)).remove(kSpace);
                    EXPECT_TRUE(
                        text.contains(QString::fromStdString("Cliente:" + cliente).remove(kSpace)))
                        << text.toStdString();
                }
            }
        }
    }
}

// What a PDF of the menu rows lacks: the rows' words (in order), and every word inside a text
// box of the pages the report laid out for it; empty when nothing is amiss. pdftotext gives
// each word's box in points, whether or not a clip hides it.
std::string pdfProblems(const rp::Report& r, const std::string& pdf, const std::string& templ) {
    const auto bbox = cups::runCommand("pdftotext -bbox '" + pdf + "' - 2>/dev/null");
    if (!bbox) return "pdftotext cannot read " + pdf;
    static const QRegularExpression kWord(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>");
    std::vector<QRectF> boxes;  // points
    for (const auto& it : r.preparedPages().pages.at(0).items)
        if (it.kind == rp::DrawItem::Kind::Text)
            boxes.emplace_back(it.rect.left() * 0.75, it.rect.top() * 0.75, it.rect.width() * 0.75,
                               it.rect.height() * 0.75);
    std::string problems;
    QStringList words;
    auto matches = kWord.globalMatch(QString::fromStdString(*bbox));
    while (matches.hasNext()) {
        const auto m = matches.next();
        QString word = m.captured(5);
        word.replace("&gt;", ">").replace("&lt;", "<").replace("&quot;", "\"");
        word.replace("&apos;", "'").replace("&amp;", "&");
        words += word;
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
        const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
        const QPointF middle((x0 + x1) / 2, (y0 + y1) / 2);
        bool inside = false;
        for (const QRectF& b : boxes)
            inside = inside || (b.top() <= middle.y() && middle.y() <= b.bottom() &&
                                b.left() - 1 <= x0 && x1 <= b.right() + 1);
        if (!inside)
            problems += "\"" + word.toStdString() + "\" outside every box at " +
                        std::to_string(x0) + "," + std::to_string(y0) + "; ";
    }
    return problems + missingWords(words, templ);
}

TEST(TemplatesTest, EveryLineOfTheTicketsReachesThePdf) {
    testsupport::TempDir tmp;
    for (const char* templ : kMenuTemplates) {
        SCOPED_TRACE(templ);
        rp::Report r;
        setupMenu(r, templ);
        r.prepare();  // as a preview does: the export lays it out again for the PDF
        const std::string pdf = tmp.file(std::string(templ) + ".pdf");
        r.exportPdf(pdf);
        EXPECT_EQ(r.preparedPages().dpi, pp::kPdfResolution);
        EXPECT_EQ(pdfProblems(r, pdf, templ), "");
    }
}

// The card-payment receipt: the TEF text, line for line in a fixed-width font, on one roll page
// however long it is.
TEST(TemplatesTest, PostefPrintsTheCardReceiptOnRollPaper) {
    std::string receipt =
        "         REDE - COMPROVANTE DE VENDA\r\n"
        "SABOR & MOTOR COMERCIO LTDA\r\n"
        "CNPJ 45.723.174/0001-10\r\n"
        "VISA CREDITO A VISTA   ************1234\r\n"
        "VALOR APROVADO:                R$ 123,45\r\n"
        "AUTORIZACAO: 123456       NSU: 000987654\r\n"
        "      TRANSACAO AUTORIZADA MEDIANTE\r\n"
        "        USO DE SENHA PESSOAL.";
    for (int i = 0; i < 40; ++i) receipt += "\r\nLINHA DE TESTE " + std::to_string(i);
    rp::Report r;
    ASSERT_TRUE(r.loadFromFile(templatePath("postef")));
    r.script().addVariable("VAR_TEXTO", "String", rp::Value::text(receipt));
    ASSERT_EQ(r.prepare(), 1);
    EXPECT_TRUE(r.errors().empty());
    EXPECT_TRUE(r.warnings().empty()) << r.warnings().front();
    EXPECT_FALSE(r.printOptions().showDialog);
    const QSizeF size = r.preparedPages().pageSizeMm(0);
    EXPECT_EQ(size.width(), 80);
    EXPECT_GT(size.height(), 120);  // a roll grows with the text
    const std::string text = r.preparedPages().pageText(0);
    for (const char* want :
         {"REDE - COMPROVANTE DE VENDA", "VALOR APROVADO:                R$ 123,45",
          "AUTORIZACAO: 123456       NSU: 000987654", "LINHA DE TESTE 39"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);

    const std::string dir = env("ZELK_BUILD_DIR", ".") + "/template-previews";
    QDir().mkpath(QString::fromStdString(dir));
    const QImage img = r.renderPage(0, 203);
    ASSERT_FALSE(img.isNull());
    EXPECT_TRUE(img.save(QString::fromStdString(dir + "/postef.png")));
}

TEST(TemplatesTest, ExportsPdf) {
    testsupport::TempDir tmp;
    rp::Report r;
    setupTicket(r, "impressaooutros", 1, 77, "");
    r.exportPdf(tmp.file("ticket.pdf"));
    auto text = cups::runCommand("pdftotext -layout '" + tmp.file("ticket.pdf") + "' -");
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("COMANDA 77"), std::string::npos) << *text;
    EXPECT_NE(text->find("X-BURGER"), std::string::npos) << *text;
}

class TemplatePrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!cups::schedulerReady())
            GTEST_SKIP() << "no CUPS scheduler with the capture backend (run scripts/cups-test)";
    }
};

TEST_F(TemplatePrintTest, TicketsGoToTheirGroupPrintersAndTheMirrorFollowsTheLastOne) {
    const std::string token = cups::uniqueToken("tickets");
    rp::Report r;

    setupTicket(r, "impressaooutros", 1, 15, "");
    r.printOptions().copies = 2;
    r.printOptions().title = token + " cozinha";
    r.print("cozinha");  // any letter case selects the installed queue

    setupTicket(r, "impressaooutrosdetelado", 2, 15, "ERRO DE LANCAMENTO");
    r.printOptions().copies = 1;
    r.printOptions().title = token + " cancelamento";
    r.print("BAR");

    setupMirror(r, true);
    r.printOptions().title = token + " espelho";
    r.print();  // selects nothing: the last selection (BAR) stands
    EXPECT_EQ(pp::currentPrinter(), "BAR");

    auto jobs = cups::waitForJobs(token, 3);
    ASSERT_EQ(jobs.size(), 3u);
    std::map<std::string, cups::CapturedJob> byTitle;
    for (auto& j : jobs) byTitle.emplace(j.title().substr(token.size() + 1), j);
    const auto& kitchen = byTitle.at("cozinha");
    EXPECT_EQ(kitchen.queue, "COZINHA");
    EXPECT_EQ(kitchen.copies(), 2);
    EXPECT_EQ(kitchen.format(), "pdf");
    const std::string kitchenText = cups::jobText(kitchen);
    EXPECT_NE(kitchenText.find("COMANDA 15"), std::string::npos) << kitchenText;
    EXPECT_NE(kitchenText.find("X-BURGER"), std::string::npos) << kitchenText;
    EXPECT_EQ(kitchenText.find("CAIPIRINHA"), std::string::npos) << kitchenText;
    // A roll page: 80 mm wide (226.77 pt) and only as long as the ticket.
    const std::string info = cups::jobInfo(kitchen);
    const auto at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    double widthPt = 0, heightPt = 0;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &widthPt, &heightPt), 2);
    EXPECT_NEAR(widthPt, 226.77, 1.0) << info;
    EXPECT_LT(heightPt, 400) << info;
    EXPECT_EQ(cups::jobPages(kitchen), 1);

    const auto& cancel = byTitle.at("cancelamento");
    EXPECT_EQ(cancel.queue, "BAR");
    EXPECT_NE(cups::jobText(cancel).find("ERRO DE LANCAMENTO"), std::string::npos);

    const auto& mirror = byTitle.at("espelho");
    EXPECT_EQ(mirror.queue, "BAR");
    EXPECT_EQ(mirror.copies(), 1);
    EXPECT_NE(cups::jobText(mirror).find("ESPELHO DA COMANDA"), std::string::npos);
    for (auto& j : jobs) cups::removeJob(j);
}

TEST_F(TemplatePrintTest, EveryLineOfTheTicketsReachesThePrinter) {
    const std::string token = cups::uniqueToken("linhas");
    for (const char* templ : kMenuTemplates) {
        SCOPED_TRACE(templ);
        rp::Report r;
        setupMenu(r, templ);
        r.printOptions().title = token + " " + templ;
        r.print("COZINHA");
        // Laid out for the queue's resolution (QPrinter's for a CUPS queue, not the screen's).
        EXPECT_GT(r.preparedPages().dpi, 96);
        auto jobs = cups::waitForJobs(token + " " + templ, 1);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(pdfProblems(r, jobs[0].dataPath, templ), "");
        cups::removeJob(jobs[0]);
    }
}

TEST_F(TemplatePrintTest, PrinterNamedByTheTemplateMovesTheSelection) {
    std::string xml = testsupport::readFile(templatePath("comanda_espelho"));
    const std::string from = "PrintOptions.Printer=\"Default\"";
    xml.replace(xml.find(from), from.size(), "PrintOptions.Printer=\"espelho\"");

    const std::string token = cups::uniqueToken("modelo");
    rp::Report r;
    ASSERT_TRUE(r.loadFromText(xml));
    r.setDataset("ITENS", std::make_shared<ds::Dataset>());
    r.printOptions().title = token;
    r.print("CAIXA");
    EXPECT_EQ(pp::currentPrinter(), "ESPELHO");
    auto jobs = cups::waitForJobs(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].queue, "ESPELHO");
    cups::removeJob(jobs[0]);
}

TEST_F(TemplatePrintTest, ConcurrentTicketsLandOnTheirOwnQueues) {
    constexpr int kThreads = 8;
    const std::string token = cups::uniqueToken("paralelo");
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([t, &token] {
            for (int j = 0; j < 2; ++j) {
                rp::Report r;
                setupTicket(r, "impressaooutros", 1, 1000 + t, "");
                r.printOptions().title = token + " " + std::to_string(t) + "." + std::to_string(j);
                r.print("ZELK_T" + std::to_string(t));
            }
        });
    }
    for (auto& th : threads) th.join();
    auto jobs = cups::waitForJobs(token, kThreads * 2, std::chrono::seconds(30));
    ASSERT_EQ(jobs.size(), static_cast<size_t>(kThreads * 2));
    for (const auto& job : jobs) {
        const std::string t =
            job.title().substr(token.size() + 1, job.title().find('.') - token.size() - 1);
        EXPECT_EQ(job.queue, "ZELK_T" + t) << job.title();
        EXPECT_NE(cups::jobText(job).find("COMANDA " + std::to_string(1000 + std::stoi(t))),
                  std::string::npos)
            << job.title();
        cups::removeJob(job);
    }
}

}  // namespace

int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
