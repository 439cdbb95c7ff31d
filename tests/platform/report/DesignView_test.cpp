// A template page as the designer shows it: bands at their designed places, objects drawn as
// they print with their expressions as written.

#include "platform/report/DesignView.h"

#include <QFile>
#include <gtest/gtest.h>

#include "platform/report/Template.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/TempDir.h"

namespace rp = platform::report;

TEST(DesignView, BandsAndObjectsAtTheirDesignedPlaces) {
    QFile f(QString::fromStdString(testsupport::sourceDir() + "/relatorios/comanda_espelho.fr3"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    rp::TemplateSpec spec;
    std::vector<std::string> warnings;
    ASSERT_TRUE(rp::parseTemplate(f.readAll(), spec, warnings));
    const rp::PageSpec& page = spec.pages.at(0);
    const rp::DesignPage view = rp::designPage(page);

    const double left = 3 * rp::kPixelsPerMm, top = 3 * rp::kPixelsPerMm;
    ASSERT_EQ(view.bands.size(), page.bands.size());
    for (size_t b = 0; b < page.bands.size(); ++b) {
        SCOPED_TRACE(page.bands[b].name);
        EXPECT_EQ(view.bands[b].element, page.bands[b].element);
        EXPECT_DOUBLE_EQ(view.bands[b].rect.top(), top + page.bands[b].top);
        EXPECT_DOUBLE_EQ(view.bands[b].rect.height(), page.bands[b].height);
    }
    // memDescricao: in the master band where the template puts it, its text as written.
    const rp::Band& master = page.bands[2];
    ASSERT_EQ(master.name, "MasterData1");
    const rp::ReportObject& descricao = master.objects[1];
    ASSERT_EQ(descricao.name, "memDescricao");
    const QPointF inside(left + descricao.rect.left() + 5,
                         top + master.top + descricao.rect.top() + 5);
    const int hit = view.objectAt(inside);
    ASSERT_GE(hit, 0);
    EXPECT_EQ(view.objects[static_cast<size_t>(hit)].element, descricao.element);
    EXPECT_EQ(view.bandAt(inside), 2);
    EXPECT_EQ(view.objectAt(QPointF(1, 1)), -1);

    const std::string text = view.pageText(0);
    for (const char* want : {"[ITENS.\"DESCRICAO\"]", "ESPELHO DA COMANDA",
                             "MasterData1: MasterData (ITENS)", "Footer1: Footer"})
        EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
    // A roll is as tall as its bands reach, plus the bottom margin.
    EXPECT_LT(view.pageSizeMm(0).height(), 150);
    EXPECT_FALSE(view.render(0, 96).isNull());
}

int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
