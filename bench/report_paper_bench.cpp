// Whether every line of a ticket reaches the paper: 3,000 random menu rows (dish, extras and
// the kitchen's ">> " instructions, a quantity from 0,001 to 999,999, a value up to 99.999,99)
// printed on the kitchen ticket, the cancellation ticket and the comanda mirror (whose client's
// name the query cuts at 25 characters), in tickets of 25 rows, each laid out as the report
// prints it for a device of each resolution and drawn on a recording device of that
// resolution. For every wrapped text (more than one line), the lines that the device drew
// outside their box, where paper shows nothing; the quantities and values broken over lines
// (whether the paper shows the rest or not); and the same pages laid out at 96 per inch (a
// preview's) drawn there. Also the layout's time per ticket of 25 rows. Goal: no line lost
// and no figure broken at any resolution.
// Usage: bench_report_paper [rows] [seed]
#include <QGuiApplication>

#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/dataset/Dataset.h"
#include "platform/report/Report.h"
#include "server/methods/ComandaTickets.h"
#include "tests/support/RecordingDevice.h"

namespace ds = platform::dataset;
namespace rp = platform::report;

namespace {

struct MenuRow {
    std::string descricao, obs, vendedor, cliente;
    platform::Currency quantidade, valor;
};

// A number of 1 to `digits` digits, each length as likely; never 0.
int64_t randomFigure(std::mt19937& rng, int digits) {
    int64_t most = 1;
    for (int n = 1 + static_cast<int>(rng() % digits); n > 0; --n) most *= 10;
    return 1 + static_cast<int64_t>(rng() % (most - 1));
}

std::vector<MenuRow> randomRows(int count, unsigned seed) {
    static const char* kDishes[] = {"X-BURGER",
                                    "X-SALADA",
                                    "X-TUDO",
                                    "FILÉ À PARMEGIANA",
                                    "PICANHA NA CHAPA",
                                    "FRANGO A PASSARINHO",
                                    "PORÇÃO DE FRITAS",
                                    "ISCA DE PEIXE",
                                    "MOQUECA DE CAMARÃO",
                                    "RISOTO DE COGUMELOS",
                                    "ESCONDIDINHO DE CARNE SECA",
                                    "PASTEL DE QUEIJO",
                                    "CALDO DE FEIJÃO",
                                    "SALADA CAESAR",
                                    "PIZZA MARGUERITA",
                                    "PIZZA CALABRESA",
                                    "BAIÃO DE DOIS",
                                    "FEIJOADA COMPLETA",
                                    "CAIPIRINHA DE LIMÃO",
                                    "SUCO DE LARANJA",
                                    "CHOPP PILSEN",
                                    "PETIT GATEAU",
                                    "PUDIM DE LEITE",
                                    "TAPIOCA DE CARNE DE SOL"};
    static const char* kExtras[] = {"ARTESANAL",
                                    "COM BACON",
                                    "E CHEDDAR",
                                    "DUPLO",
                                    "COM OVO",
                                    "ACEBOLADA",
                                    "AO ALHO",
                                    "GRANDE",
                                    "MÉDIA",
                                    "1L",
                                    "500ML",
                                    "COM GELO E LIMÃO",
                                    "AO PONTO",
                                    "MEIA PORÇÃO",
                                    "COM ARROZ E FAROFA",
                                    "PARA DOIS",
                                    "ESPECIAL DA CASA",
                                    "SEM GLÚTEN",
                                    "(PROMOÇÃO)",
                                    "COM CATUPIRY",
                                    "NA MANTEIGA DE GARRAFA"};
    static const char* kObs[] = {"SEM ALHO",
                                 "GAS",
                                 "SEM CEBOLA",
                                 "BEM PASSADA",
                                 "MAL PASSADA",
                                 "POUCO SAL",
                                 "SEM GELO",
                                 "POUCO AÇÚCAR",
                                 "MOLHO À PARTE",
                                 "SEM PIMENTA",
                                 "CORTAR AO MEIO",
                                 "VIAGEM",
                                 "ALERGIA A CAMARÃO",
                                 "CARNE BEM PASSADA",
                                 "TROCAR ARROZ POR SALADA"};
    static const char* kSellers[] = {"JOÃO GARÇOM", "MARIA", "ANTÔNIO CARLOS DE SOUZA", "ANA PAULA",
                                     ""};
    static const char* kClients[] = {"MARIA APARECIDA DOS SANTOS",
                                     "WALDOMIRO WENCESLAU MOURA WANDERLEY",
                                     "JOSÉ",
                                     "ANA",
                                     "MÁRCIO AUGUSTO DE MEDEIROS MAGALHÃES",
                                     "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"};
    std::mt19937 rng(seed);
    auto pick = [&](auto& list) {
        return std::string(list[rng() % (sizeof list / sizeof list[0])]);
    };
    std::vector<MenuRow> rows;
    for (int i = 0; i < count; ++i) {
        MenuRow r;
        r.descricao = pick(kDishes);
        for (int e = rng() % 5; e > 0; --e) r.descricao += " " + pick(kExtras);
        if (rng() % 10 < 4) {
            r.obs = pick(kObs);
            for (int e = rng() % 3; e > 0; --e) r.obs += ", " + pick(kObs);
        }
        r.vendedor = pick(kSellers);
        // The mirror's query gives the first 25 characters of the name.
        r.cliente = QString::fromUtf8(pick(kClients)).left(25).toStdString();
        // Thousandths of 0,001 to 999,999 and cents up to 99.999,99, short ones as likely as
        // long ones; money holds ten-thousandths.
        r.quantidade = platform::Currency::fromRaw(randomFigure(rng, 6) * 10);
        r.valor = platform::Currency::fromRaw(randomFigure(rng, 7) * 100);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string templatePath(const std::string& name) {
    const char* src = std::getenv("ZELK_SOURCE_DIR");
    return std::string(src && *src ? src : ZELK_SOURCE_DIR_DEFAULT) + "/relatorios/" + name +
           ".fr3";
}

void declareServerScript(rp::Report& r) {
    for (const char* v : {"ZELK_IDEMPRESA", "ZELK_IDUSUARIO", "ZELK_IDLOCALESTOQUE", "EMPRESA",
                          "IDVENDEDOR", "VALORTAXA", "PERCENTUALTAXA"})
        r.script().addVariable(v, "Integer", rp::Value::integer(0));
    r.script().addVariable("GRUPO", "Integer", rp::Value::integer(1));
    r.script().addVariable("IDCOMANDA", "Integer", rp::Value::integer(15));
    r.script().addVariable("OBSERVACAO", "String", rp::Value::text("SEM ALHO"));
}

// The rows as the server hands them to the ticket templates ("ITENS").
std::shared_ptr<const ds::Dataset> ticketRows(const std::vector<MenuRow>& rows, size_t from,
                                              size_t to) {
    TLinhasTicket linhas;
    for (size_t i = from; i < to; ++i)
        linhas.Adiciona({static_cast<int32_t>(100 + i), 15, rows[i].quantidade, 3,
                         rows[i].descricao, rows[i].obs, 1});
    return linhas.Tabela();
}

std::shared_ptr<ds::Dataset> mirrorRows(const std::vector<MenuRow>& rows, size_t from, size_t to) {
    auto t = std::make_shared<ds::Dataset>();
    for (const char* f : {"ID", "CODIGO", "IDPESSOA", "IDCOMANDA", "IDPRODUTO", "IDVENDEDOR"})
        t->fieldDefs().add(f, ds::FieldType::Integer);
    t->fieldDefs().add("DESCRICAO", ds::FieldType::Text, 250);
    t->fieldDefs().add("QUANTIDADE", ds::FieldType::Currency);
    t->fieldDefs().add("NOME", ds::FieldType::Text, 25);
    t->fieldDefs().add("VALOR", ds::FieldType::Currency);
    t->fieldDefs().add("NOMEVENDEDOR", ds::FieldType::Text, 100);
    t->createDataset();
    for (size_t i = from; i < to; ++i)
        t->appendRecord({15, 42, 7, 15, static_cast<int>(100 + i), 3, rows[i].descricao,
                         rows[i].quantidade, rows[from].cliente, rows[i].valor, rows[i].vendedor});
    return t;
}

struct Count {
    int wrapped = 0, itemsLosing = 0, linesLost = 0, figuresBroken = 0;
    double layoutMs = 0;
};

// A quantity or a value as the templates print them ("12,125 x", "99.999,99"), its lines joined
// (a break at the space drops it).
bool isFigure(const std::vector<QString>& lines) {
    static const QRegularExpression kFigure("^[0-9][0-9.,]* ?x?$");
    QString joined;
    for (const QString& l : lines) joined += l;
    return kFigure.match(joined).hasMatch();
}

// Draws each wrapped text of the pages alone on a device of `dpi`, counting the lines that
// its box does not show (BENCH_SHOW=1 names them).
void countLosses(const rp::PreparedPages& pages, double dpi, Count& c) {
    for (const rp::PreparedPage& page : pages.pages) {
        for (const rp::DrawItem& it : page.items) {
            if (it.kind != rp::DrawItem::Kind::Text || !it.wrap || it.lines.size() < 2) continue;
            ++c.wrapped;
            if (isFigure(it.lines)) {
                ++c.figuresBroken;
                if (std::getenv("BENCH_SHOW"))
                    std::fprintf(stderr, "laid out at %.0f: broken \"%s\" | \"%s\"\n", pages.dpi,
                                 it.lines[0].toStdString().c_str(),
                                 it.lines[1].toStdString().c_str());
            }
            rp::PreparedPages one;
            one.dpi = pages.dpi;
            one.pages.push_back({page.widthMm, page.heightMm, {it}});
            testsupport::RecordingDevice device(dpi, page.widthMm, page.heightMm);
            QPainter p(&device);
            one.paintPage(0, p, dpi);
            p.end();
            int lost = 0;
            for (const auto& line : device.lines()) {
                if (line.shown) continue;
                ++lost;
                if (std::getenv("BENCH_SHOW"))
                    std::fprintf(stderr, "laid out at %.0f, drawn at %.0f: lost \"%s\"\n",
                                 pages.dpi, dpi, line.text.toStdString().c_str());
            }
            if (lost) ++c.itemsLosing;
            c.linesLost += lost;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 2024;
    const std::vector<MenuRow> rows = randomRows(count, seed);
    constexpr size_t kPerTicket = 25;
    static const double kDpis[] = {96, 120, 150, 180, 200, 203, 300, 600, 1200};
    std::printf("%-24s %5s | %-45s | %-37s\n", "", "", "laid out for the device",
                "laid out at 96 (a preview's)");
    std::printf("%-24s %5s | %7s %10s %10s %7s %7s | %7s %10s %10s %7s\n", "template", "dpi",
                "wrapped", "items lost", "lines lost", "figures", "ms/tkt", "wrapped", "items lost",
                "lines lost", "figures");
    for (const char* name : {"impressaooutros", "impressaooutrosdetelado", "comanda_espelho"}) {
        const bool mirror = std::string(name) == "comanda_espelho";
        for (double dpi : kDpis) {
            Count own, screen;
            for (size_t from = 0; from < rows.size(); from += kPerTicket) {
                const size_t to = std::min(rows.size(), from + kPerTicket);
                rp::Report r;
                if (!r.loadFromFile(templatePath(name))) {
                    std::fprintf(stderr, "%s: %s\n", name, r.errors().front().c_str());
                    return 1;
                }
                declareServerScript(r);
                r.setDataset("ITENS",
                             mirror ? mirrorRows(rows, from, to) : ticketRows(rows, from, to));
                for (auto [layoutDpi, count] : {std::pair{dpi, &own}, std::pair{96.0, &screen}}) {
                    const auto start = std::chrono::steady_clock::now();
                    r.prepare(layoutDpi);
                    count->layoutMs += std::chrono::duration<double, std::milli>(
                                           std::chrono::steady_clock::now() - start)
                                           .count();
                    if (!r.errors().empty()) {
                        std::fprintf(stderr, "%s: %s\n", name, r.errors().front().c_str());
                        return 1;
                    }
                    countLosses(r.preparedPages(), dpi, *count);
                }
            }
            const double tickets = (rows.size() + kPerTicket - 1) / kPerTicket;
            std::printf("%-24s %5.0f | %7d %10d %10d %7d %7.2f | %7d %10d %10d %7d\n", name, dpi,
                        own.wrapped, own.itemsLosing, own.linesLost, own.figuresBroken,
                        own.layoutMs / tickets, screen.wrapped, screen.itemsLosing,
                        screen.linesLost, screen.figuresBroken);
        }
    }
    return 0;
}
