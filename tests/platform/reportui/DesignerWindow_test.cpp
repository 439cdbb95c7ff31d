// The report designer on the offscreen platform, driven as an operator would: clicks and drags
// on the page, the property panel, the toolbar, saving. What it does not change in a template
// stays byte for byte, and a template it saved loads and prints as before.

#include "platform/reportui/DesignerWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/dataset/Dataset.h"
#include "platform/report/Report.h"
#include "platform/report/TemplateDocument.h"
#include "platform/reportui/PageView.h"
#include "tests/support/TempDir.h"

namespace rp = platform::report;
namespace ru = platform::reportui;

namespace {

QByteArray read(const std::string& path) {
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path;
    return f.readAll();
}

void write(const std::string& path, const QByteArray& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Drags with the mouse from one page point to another, in widget pixels of the page view.
void drag(ru::DesignerWindow& d, QPointF fromPage, QPointF toPage) {
    ru::PageView* v = d.view();
    const QPoint a = v->toWidget(fromPage).toPoint(), b = v->toWidget(toPage).toPoint();
    QTest::mousePress(v, Qt::LeftButton, {}, a);
    QTest::mouseMove(v, (a + b) / 2);
    QTest::mouseMove(v, b);
    QTest::mouseRelease(v, Qt::LeftButton, {}, b);
}

void click(ru::DesignerWindow& d, QPointF page) {
    const QPoint p = d.view()->toWidget(page).toPoint();
    QTest::mouseClick(d.view(), Qt::LeftButton, {}, p);
}

// The first object of the page that a click at its centre selects (a line is grabbed at its
// start), with that point.
std::pair<int, QPointF> pickObject(const ru::DesignerWindow& d) {
    for (const rp::DesignBox& box : d.designPage().objects) {
        const QPointF p = box.rect.width() < 4 || box.rect.height() < 4
                              ? box.rect.topLeft() + QPointF(2, 0)
                              : box.rect.center();
        const int hit = d.designPage().objectAt(p);
        if (hit >= 0 && d.designPage().objects[static_cast<size_t>(hit)].element == box.element)
            return {box.element, p};
    }
    return {-1, {}};
}

std::string pageTexts(const std::string& path) {
    rp::Report r;
    EXPECT_TRUE(r.loadFromFile(path)) << path;
    r.prepare();
    std::string text;
    for (int i = 0; i < r.preparedPages().pageCount(); ++i) text += r.preparedPages().pageText(i);
    return text;
}

// Closes the next message box that shows with the given button.
void answerNextMessageBox(QMessageBox::StandardButton button, bool& answered) {
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, button, &answered] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            answered = true;
            box->button(button)->click();
            timer->stop();
            timer->deleteLater();
            return;
        }
    });
    timer->start();
}

}  // namespace

// Load, move an object with the mouse, save, reload: on every template of the project only the
// moved object's position changed, and the template prints the same text as before.
TEST(Designer, RoundTripOnEveryTemplate) {
    const QDir dir(QString::fromStdString(testsupport::sourceDir() + "/relatorios"));
    const QStringList names = dir.entryList({"*.fr3"}, QDir::Files);
    ASSERT_GE(names.size(), 4);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        testsupport::TempDir tmp;
        const std::string path = tmp.file(name.toStdString());
        const QByteArray original = read(dir.filePath(name).toStdString());
        write(path, original);

        ru::DesignerWindow designer(path);
        ASSERT_TRUE(designer.isLoaded()) << designer.loadError();
        designer.show();
        const auto [element, at] = pickObject(designer);
        ASSERT_GE(element, 0);
        const rp::TemplateDocument& doc = designer.document();
        const double left = std::stod(doc.attribute(element, "Left"));
        const double top = std::stod(doc.attribute(element, "Top"));
        drag(designer, at, at + QPointF(20, 12));
        EXPECT_EQ(designer.selectedElement(), element);
        EXPECT_TRUE(designer.modified());
        ASSERT_TRUE(designer.save());
        EXPECT_FALSE(designer.modified());

        // The new place: moved by what the mouse moved, give or take a screen pixel.
        const QByteArray saved = read(path);
        rp::TemplateDocument reloaded;
        ASSERT_TRUE(reloaded.load(saved)) << reloaded.error();
        const double newLeft = std::stod(reloaded.attribute(element, "Left"));
        const double newTop = std::stod(reloaded.attribute(element, "Top"));
        EXPECT_NEAR(newLeft - left, 20, 1);
        EXPECT_NEAR(newTop - top, 12, 1);
        // Everything else byte for byte: the original with those two values set is the file.
        rp::TemplateDocument expected;
        ASSERT_TRUE(expected.load(original));
        expected.setAttribute(element, "Left", reloaded.attribute(element, "Left"));
        expected.setAttribute(element, "Top", reloaded.attribute(element, "Top"));
        EXPECT_EQ(saved, expected.bytes());
        EXPECT_EQ(pageTexts(path), pageTexts(dir.filePath(name).toStdString()));
        designer.close();
    }
}

TEST(Designer, PanelChangesTextPositionSizeFontAndAlignment) {
    testsupport::TempDir tmp;
    const std::string path = tmp.file("impressaooutros.fr3");
    const QByteArray original = read(testsupport::sourceDir() + "/relatorios/impressaooutros.fr3");
    write(path, original);
    ru::DesignerWindow d(path);
    ASSERT_TRUE(d.isLoaded()) << d.loadError();
    d.show();
    const auto [element, at] = pickObject(d);
    click(d, at);
    ASSERT_EQ(d.selectedElement(), element);
    ASSERT_NE(d.selectedObject(), nullptr);
    ASSERT_EQ(d.selectedObject()->kind, rp::ObjectKind::Memo);

    d.edTexto->setPlainText("TEXTO NOVO\n[Date]");
    d.edEsquerda->setValue(7.25);
    d.edLargura->setValue(150);
    d.edTamanho->setValue(16);
    d.ckItalico->setChecked(true);
    d.cbAlinhamento->setCurrentIndex(2);
    d.cbVertical->setCurrentIndex(1);
    const rp::ReportObject* o = d.selectedObject();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->sourceText, "TEXTO NOVO\n[Date]");
    EXPECT_EQ(o->rect.left(), 7.25);
    EXPECT_EQ(o->rect.width(), 150);
    EXPECT_NEAR(o->font.pointSize, 16, 0.5);
    EXPECT_TRUE(o->font.bold);  // as it was
    EXPECT_TRUE(o->font.italic);
    EXPECT_EQ(o->hAlign, Qt::AlignRight);
    EXPECT_EQ(o->vAlign, Qt::AlignVCenter);
    ASSERT_TRUE(d.save());

    rp::TemplateDocument saved;
    ASSERT_TRUE(saved.load(read(path)));
    EXPECT_EQ(saved.attribute(element, "Text"), "TEXTO NOVO\r\n[Date]");
    EXPECT_EQ(saved.attribute(element, "ParentFont"), "False");
    EXPECT_EQ(saved.attribute(element, "Font.Height"), "-21");
    EXPECT_EQ(saved.attribute(element, "Font.Style"), "3");
    EXPECT_EQ(saved.attribute(element, "HAlign"), "haRight");
    // The print shows the new text, with its expression evaluated.
    rp::Report r;
    ASSERT_TRUE(r.loadFromFile(path));
    r.prepare();
    EXPECT_NE(r.preparedPages().pageText(0).find("TEXTO NOVO"), std::string::npos);
    // The other objects' bytes are untouched (those that hold the memo hold its change).
    rp::TemplateDocument before;
    ASSERT_TRUE(before.load(original));
    ASSERT_EQ(before.elementCount(), saved.elementCount());
    std::vector<bool> holds(static_cast<size_t>(saved.elementCount()));
    for (int e = element; e >= 0; e = saved.parent(e)) holds[static_cast<size_t>(e)] = true;
    for (int i = 0; i < saved.elementCount(); ++i) {
        if (!holds[static_cast<size_t>(i)]) {
            EXPECT_EQ(saved.markup(i), before.markup(i)) << i;
        }
    }
}

TEST(Designer, AddsAndDeletesMemosLinesAndPicturesAndKeepsWhatItDoesNotKnow) {
    // A comment, an object kind and properties the engine does not know.
    const QByteArray original =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- modelo da loja -->\n"
        "<TfrxReport Version=\"6.9\" Loja.Propria=\"sim\">\n"
        "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"80\" PaperHeight=\"100\" LeftMargin=\"3\" "
        "RightMargin=\"3\" TopMargin=\"3\" BottomMargin=\"3\">\n"
        "    <TfrxReportTitle Name=\"ReportTitle1\" Height=\"60\" Top=\"18.9\">\n"
        "      <TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"200\" Height=\"18\" "
        "Text=\"TÍTULO\" Extra.Coisa=\"1\"/>\n"
        "      <TfrxChartView Name=\"Chart1\" Left=\"0\" Top=\"20\" Width=\"50\" Height=\"30\">"
        "<Series/></TfrxChartView>\n"
        "    </TfrxReportTitle>\n"
        "    <TfrxMasterData Name=\"MasterData1\" Height=\"40\" Top=\"100\" RowCount=\"1\">\n"
        "    </TfrxMasterData>\n"
        "  </TfrxReportPage>\n"
        "</TfrxReport>\n";
    testsupport::TempDir tmp;
    const std::string path = tmp.file("loja.fr3");
    write(path, original);
    ru::DesignerWindow d(path);
    ASSERT_TRUE(d.isLoaded()) << d.loadError();
    d.show();

    // A click in the master band, then the toolbar's three kinds: each lands where clicked.
    const rp::DesignBox master = d.designPage().bands.at(1);
    const QPointF spot = master.rect.topLeft() + QPointF(30, 10);
    click(d, spot);
    EXPECT_EQ(d.selectedElement(), -1);
    d.acMemo->trigger();
    const int memo = d.selectedElement();
    ASSERT_GE(memo, 0);
    EXPECT_EQ(d.selectedObject()->name, "Memo2");  // Memo1 is taken
    EXPECT_NEAR(d.selectedObject()->rect.left(), 30, 1);
    d.edTexto->setPlainText("[ITENS.\"DESCRICAO\"]");
    click(d, spot + QPointF(0, 25));
    d.acLinha->trigger();
    EXPECT_EQ(d.selectedObject()->kind, rp::ObjectKind::Line);
    click(d, master.rect.topLeft() + QPointF(200, 5));
    d.acImagem->trigger();
    EXPECT_EQ(d.selectedObject()->kind, rp::ObjectKind::Picture);
    d.edTexto->setPlainText("[ZELK_LOGOEMPRESA]");
    ASSERT_EQ(d.spec().pages[0].bands[1].objects.size(), 3u);

    // The picture goes again with the Delete key.
    QTest::keyClick(d.view(), Qt::Key_Delete);
    EXPECT_EQ(d.selectedElement(), -1);
    ASSERT_EQ(d.spec().pages[0].bands[1].objects.size(), 2u);
    // Arrow keys move the selection a pixel; with Shift they resize it.
    click(d, d.designPage().objects.back().rect.topLeft() + QPointF(2, 0));
    ASSERT_EQ(d.selectedObject()->kind, rp::ObjectKind::Line);
    const double lineTop = d.selectedObject()->rect.top();
    QTest::keyClick(d.view(), Qt::Key_Down);
    EXPECT_EQ(d.selectedObject()->rect.top(), lineTop + 1);
    QTest::keyClick(d.view(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_NEAR(d.selectedObject()->rect.width(), 95.49, 0.01);
    EXPECT_EQ(d.selectedObject()->rect.height(), 0);  // a line stays a line
    ASSERT_TRUE(d.save());

    const std::string saved = read(path).toStdString();
    for (const char* kept :
         {"<!-- modelo da loja -->\n", "Loja.Propria=\"sim\"",
          "Text=\"TÍTULO\" Extra.Coisa=\"1\"/>\n",
          "<TfrxChartView Name=\"Chart1\" Left=\"0\" Top=\"20\" Width=\"50\" Height=\"30\">"
          "<Series/></TfrxChartView>\n"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << " in\n" << saved;
    EXPECT_EQ(saved.find("Picture1"), std::string::npos) << saved;
    // The saved template prints the new memo once per row.
    rp::Report r;
    ASSERT_TRUE(r.loadFromFile(path));
    auto itens = std::make_shared<platform::dataset::Dataset>();
    itens->fieldDefs().add("DESCRICAO", platform::dataset::FieldType::Text, 50);
    itens->createDataset();
    itens->appendRecord({"PASTEL"});
    r.setDataset("ITENS", itens);
    r.prepare();
    const std::string text = r.preparedPages().pageText(0);
    EXPECT_NE(text.find("TÍTULO"), std::string::npos) << text;
    EXPECT_NE(text.find("PASTEL"), std::string::npos) << text;
}

TEST(Designer, ClosingWithChangesAsksAndRefusesWhatItCannotEdit) {
    testsupport::TempDir tmp;
    const std::string path = tmp.file("postef.fr3");
    const QByteArray original = read(testsupport::sourceDir() + "/relatorios/postef.fr3");
    write(path, original);
    {
        ru::DesignerWindow d(path);
        ASSERT_TRUE(d.isLoaded());
        d.show();
        const auto [element, at] = pickObject(d);
        click(d, at);
        d.moveSelection(5, 0);
        bool answered = false;
        answerNextMessageBox(QMessageBox::No, answered);
        d.reject();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(read(path), original);  // "No": nothing written
    }
    {
        ru::DesignerWindow d(path);
        d.show();
        d.moveSelection(5, 0);  // nothing selected: nothing changes
        EXPECT_FALSE(d.modified());
        const auto [element, at] = pickObject(d);
        click(d, at);
        d.moveSelection(5, 0);
        bool answered = false;
        answerNextMessageBox(QMessageBox::Yes, answered);
        d.reject();
        EXPECT_TRUE(answered);
        EXPECT_NE(read(path), original);  // "Yes": saved before closing
    }
    QByteArray expanding = "<?xml version=\"1.0\"?><!DOCTYPE TfrxReport [<!ENTITY e \"" +
                           QByteArray(4000, 'x') +
                           "\">]><TfrxReport><TfrxReportPage Name=\"P\"><TfrxMemoView Text=\"";
    for (int i = 0; i < 263; ++i) expanding += "&e;";
    expanding += "\"/></TfrxReportPage></TfrxReport>";
    static const struct {
        const char* name;
        QByteArray bytes;
        std::string error;  // what the reason starts with; empty: any
    } kBroken[] = {
        {"not XML", "isto não é um relatório", ""},
        {"not a report", "<?xml version=\"1.0\"?><Outro/>", ""},
        {"cut short", "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\">", ""},
        {"past a bound of loading", expanding,
         "template refused: its entity references expand to more than 1048576 characters: "},
    };
    for (const auto& c : kBroken) {
        SCOPED_TRACE(c.name);
        const std::string broken = tmp.file("broken.fr3");
        write(broken, c.bytes);
        ru::DesignerWindow d(broken);
        EXPECT_FALSE(d.isLoaded());
        EXPECT_FALSE(d.loadError().empty());
        EXPECT_EQ(d.loadError().substr(0, c.error.size()), c.error);
        EXPECT_FALSE(d.acSalvar->isEnabled());
        EXPECT_FALSE(d.save());
        EXPECT_EQ(read(broken), c.bytes);
    }
    ru::DesignerWindow missing(tmp.file("nao-existe.fr3"));
    EXPECT_FALSE(missing.isLoaded());
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
