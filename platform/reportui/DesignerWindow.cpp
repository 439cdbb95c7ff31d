/*
 * Dialog that edits a report template file in place. load reads and checks the bytes into m_doc,
 * and reparse turns them into a TemplateSpec, a page list and a DesignPage that PageView draws,
 * with the selection painted on top. Every edit, whether from the panel, the toolbar, a drag or a
 * key, writes into m_doc and then calls reparse, which rebuilds the page, the panel and the title
 * from the bytes. The selection is an element index, kept only while the rebuilt page still holds
 * it. m_filling keeps the panel's own updates from writing back.
 */
#include "platform/reportui/DesignerWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "platform/reportui/PageView.h"

namespace platform::reportui {

namespace {

namespace rp = platform::report;

// Drawn as a square of this side centred on the bottom-right corner; mouse hits it in a square
// twice as wide.
constexpr double kHandle = 6;   // the resize square, in page pixels
constexpr double kMinSize = 2;  // smallest width or height a drag leaves
// load refuses files larger than the document type accepts.
constexpr qint64 kMaxFile = rp::TemplateDocument::kMaxBytes;

// Numbers as the templates write them: a point as decimal mark, no trailing zeros.
std::string number(double v) {
    // Rounds to two decimals, then drops trailing zeros and a bare point: 64 gives "64", 1.5 gives
    // "1.5". A tiny negative such as -0.001 rounds to "-0.00", which trims to "-0" and is written
    // as "0".
    QString s = QString::number(std::round(v * 100) / 100, 'f', 2);
    while (s.contains('.') && (s.endsWith('0') || s.endsWith('.'))) s.chop(1);
    if (s == "-0") s = "0";
    return s.toStdString();
}

// The alignments as the templates name them, in the order of the panel's lists.
const char* const kHAligns[] = {"haLeft", "haCenter", "haRight", "haBlock"};
const char* const kVAligns[] = {"vaTop", "vaCenter", "vaBottom"};

// The returned index selects from kHAligns and from the panel's list, so the three orders must
// match.
int hAlignIndex(Qt::Alignment a) {
    if (a & Qt::AlignHCenter) return 1;
    if (a & Qt::AlignRight) return 2;
    if (a & Qt::AlignJustify) return 3;
    return 0;
}

int vAlignIndex(Qt::Alignment a) {
    if (a & Qt::AlignVCenter) return 1;
    if (a & Qt::AlignBottom) return 2;
    return 0;
}

// A colour as the templates store it: a Windows colour number (red in the low byte).
std::string colorNumber(const QColor& c) {
    // Blue in the high byte: pure red gives 255, pure blue gives 16711680.
    return std::to_string(c.red() | (c.green() << 8) | (c.blue() << 16));
}

// kind picks the entry, element is the template element written, prefix starts the generated name,
// and width and height are the initial size.
struct NewObject {
    rp::ObjectKind kind;
    const char* element;
    const char* prefix;
    double width, height;
};
// What the toolbar adds: the sizes the designer gives a new object.
const NewObject kNewObjects[] = {
    {rp::ObjectKind::Memo, "TfrxMemoView", "Memo", 94.49, 18.9},
    {rp::ObjectKind::Line, "TfrxLineView", "Line", 94.49, 0},
    {rp::ObjectKind::Picture, "TfrxPictureView", "Picture", 64, 64},
};

}  // namespace

// Toolbar, page and panel must exist before load, because load enables the actions, writes the
// status label and fills the panel. m_design starts as an empty page so drawing works before
// anything is loaded.
DesignerWindow::DesignerWindow(const std::string& path, QWidget* parent)
    : QDialog(parent),
      m_path(path),
      m_spec(std::make_unique<rp::TemplateSpec>()),
      m_design(std::make_shared<rp::DesignPage>()) {
    setObjectName("DesignerWindow");
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    resize(1100, 760);

    buildToolbar();
    buildPage();
    QWidget* panel = buildProperties();

    auto* splitter = new QSplitter(this);
    splitter->addWidget(m_scroll);
    splitter->addWidget(panel);
    splitter->setStretchFactor(0, 1);
    splitter->setSizes({780, 320});
    lbStatus = new QLabel(this);
    lbStatus->setObjectName("lbStatus");
    lbStatus->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->addWidget(tbDesigner);
    layout->addWidget(splitter, 1);
    layout->addWidget(lbStatus);

    // Connected before load. The panel fill that load triggers runs with m_filling set, so it
    // writes nothing back.
    connectProperties();
    load();
}

void DesignerWindow::buildToolbar() {
    tbDesigner = new QToolBar(this);
    tbDesigner->setObjectName("tbDesigner");
    tbDesigner->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto action = [this](const char* name, const QString& text, const QKeySequence& key,
                         std::function<void()> run) {
        return addToolbarAction(tbDesigner, this, name, text, key, std::move(run));
    };
    acSalvar = action("acSalvar", "Salvar", QKeySequence::Save, [this] { save(); });
    tbDesigner->addSeparator();
    // New objects go where the page was last clicked; a point with a negative x places them at the
    // owner's origin.
    acMemo = action("acMemo", "Texto", QKeySequence(),
                    [this] { addObject(rp::ObjectKind::Memo, m_lastClick); });
    acLinha = action("acLinha", "Linha", QKeySequence(),
                     [this] { addObject(rp::ObjectKind::Line, m_lastClick); });
    acImagem = action("acImagem", "Imagem", QKeySequence(),
                      [this] { addObject(rp::ObjectKind::Picture, m_lastClick); });
    acExcluir = action("acExcluir", "Excluir", QKeySequence(), [this] { deleteSelection(); });
    acCarregarImagem =
        action("acCarregarImagem", "Carregar imagem...", QKeySequence(), [this] { loadPicture(); });
    tbDesigner->addSeparator();
    cbPagina = new QComboBox(tbDesigner);
    cbPagina->setObjectName("cbPagina");
    tbDesigner->addWidget(cbPagina);
    edZoom = new QSpinBox(tbDesigner);
    edZoom->setObjectName("edZoom");
    edZoom->setRange(25, 400);
    edZoom->setSingleStep(25);
    edZoom->setSuffix("%");
    // Set before the signal is connected, so buildPage sets the matching 1.5 zoom on the view
    // itself.
    edZoom->setValue(150);
    tbDesigner->addWidget(edZoom);
}

// The page, drawn by the engine, with the selection over it.
void DesignerWindow::buildPage() {
    m_view = new PageView;
    m_view->setZoom(1.5);
    // The view reports mouse positions in page coordinates, and a key it is given returns whether
    // the designer used it.
    m_view->onMouse = [this](QMouseEvent* e, QPointF p) { mouse(e, p); };
    m_view->onKey = [this](QKeyEvent* e) { return key(e); };
    m_view->onOverlay = [this](QPainter& p) { drawSelection(p); };
    m_scroll = new QScrollArea;
    m_scroll->setObjectName("scPagina");
    m_scroll->setWidget(m_view);
    m_scroll->setBackgroundRole(QPalette::Dark);
}

// Previews a drag by offsetting or growing the drawn frame only; the document changes on release.
void DesignerWindow::drawSelection(QPainter& p) {
    for (const rp::DesignBox& box : m_design->objects) {
        if (box.element != m_selected) continue;
        QRectF r = box.rect;
        if (m_drag == Drag::Move) r.translate(m_dragNow - m_dragStart);
        if (m_drag == Drag::Resize) {
            r.setWidth(r.width() + (m_dragNow - m_dragStart).x());
            r.setHeight(r.height() + (m_dragNow - m_dragStart).y());
        }
        // A zero-width pen stays one pixel wide at any zoom; the frame is widened by one so it
        // sits outside the object's edges.
        p.setPen(QPen(QColor(0, 90, 220), 0, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-1, -1, 1, 1));
        p.fillRect(QRectF(r.right() - kHandle / 2, r.bottom() - kHandle / 2, kHandle, kHandle),
                   QColor(0, 90, 220));
    }
}

// The properties of the selection: its name, text and place here, its font and alignment in
// buildFontRows.
QWidget* DesignerWindow::buildProperties() {
    auto* panel = new QWidget;
    panel->setObjectName("pnPropriedades");
    auto* form = new QFormLayout(panel);
    lbNome = new QLabel(panel);
    lbNome->setObjectName("lbNome");
    form->addRow("Objeto:", lbNome);
    lbTextoTitulo = new QLabel("Texto:", panel);
    edTexto = new QPlainTextEdit(panel);
    edTexto->setObjectName("edTexto");
    edTexto->setMinimumHeight(90);
    form->addRow(lbTextoTitulo, edTexto);
    // Keyboard tracking off means each typed digit does not rewrite the template, only the
    // finished value.
    auto spin = [panel](const char* name) {
        auto* s = new QDoubleSpinBox(panel);
        s->setObjectName(name);
        s->setRange(-20000, 20000);
        s->setDecimals(2);
        s->setKeyboardTracking(false);
        return s;
    };
    edEsquerda = spin("edEsquerda");
    edTopo = spin("edTopo");
    edLargura = spin("edLargura");
    edAltura = spin("edAltura");
    form->addRow("Esquerda:", edEsquerda);
    form->addRow("Topo:", edTopo);
    form->addRow("Largura:", edLargura);
    form->addRow("Altura:", edAltura);
    buildFontRows(*form, panel);
    return panel;
}

void DesignerWindow::buildFontRows(QFormLayout& form, QWidget* panel) {
    cbFonte = new QFontComboBox(panel);
    cbFonte->setObjectName("cbFonte");
    form.addRow("Fonte:", cbFonte);
    edTamanho = new QSpinBox(panel);
    edTamanho->setObjectName("edTamanho");
    edTamanho->setRange(1, 200);
    edTamanho->setKeyboardTracking(false);
    form.addRow("Tamanho:", edTamanho);
    auto* styles = new QHBoxLayout;
    ckNegrito = new QCheckBox("Negrito", panel);
    ckNegrito->setObjectName("ckNegrito");
    ckItalico = new QCheckBox("Itálico", panel);
    ckItalico->setObjectName("ckItalico");
    ckSublinhado = new QCheckBox("Sublinhado", panel);
    ckSublinhado->setObjectName("ckSublinhado");
    styles->addWidget(ckNegrito);
    styles->addWidget(ckItalico);
    styles->addWidget(ckSublinhado);
    form.addRow(styles);
    btCor = new QPushButton("Cor da fonte...", panel);
    btCor->setObjectName("btCor");
    form.addRow(btCor);
    cbAlinhamento = new QComboBox(panel);
    cbAlinhamento->setObjectName("cbAlinhamento");
    cbAlinhamento->addItems({"Esquerda", "Centro", "Direita", "Justificado"});
    form.addRow("Alinhamento:", cbAlinhamento);
    cbVertical = new QComboBox(panel);
    cbVertical->setObjectName("cbVertical");
    cbVertical->addItems({"Topo", "Centro", "Base"});
    form.addRow("Vertical:", cbVertical);
}

// Each property written to the template as the operator changes it.
void DesignerWindow::connectProperties() {
    connect(edTexto, &QPlainTextEdit::textChanged, this, [this] { applyText(); });
    for (QDoubleSpinBox* s : {edEsquerda, edTopo, edLargura, edAltura})
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] { applyGeometry(); });
    connect(cbFonte, &QFontComboBox::currentFontChanged, this, [this] { applyFont(); });
    connect(edTamanho, &QSpinBox::valueChanged, this, [this] { applyFont(); });
    for (QCheckBox* c : {ckNegrito, ckItalico, ckSublinhado})
        connect(c, &QCheckBox::toggled, this, [this] { applyFont(); });
    connect(btCor, &QPushButton::clicked, this, [this] { chooseColor(); });
    connect(cbAlinhamento, &QComboBox::currentIndexChanged, this, [this] { applyAlignment(); });
    connect(cbVertical, &QComboBox::currentIndexChanged, this, [this] { applyAlignment(); });
    // reparse clears and refills this list, which emits index changes, including -1 on clear.
    // Without the guard, showPage would call reparse again from inside reparse.
    connect(cbPagina, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_filling && i >= 0) showPage(i);
    });
    connect(edZoom, &QSpinBox::valueChanged, this, [this](int z) { m_view->setZoom(z / 100.0); });
}

DesignerWindow::~DesignerWindow() = default;

// Checks existence, size, readability and the document's own loading, in that order, stopping at
// the first failure. A document that loads is then parsed once to refuse files that are not usable
// templates. On any failure the edit actions stay disabled and the error is shown instead of a
// page.
void DesignerWindow::load() {
    QFile file(QString::fromStdString(m_path));
    QByteArray bytes;
    if (!file.exists()) {
        m_loadError = "template not found: " + m_path;
    } else if (file.size() > kMaxFile) {
        m_loadError = "template too large: " + m_path;
    } else if (!file.open(QIODevice::ReadOnly)) {
        m_loadError = "cannot read template: " + m_path;
    } else {
        bytes = file.readAll();
        if (!m_doc.load(bytes)) m_loadError = m_doc.error() + ": " + m_path;
    }
    if (m_loadError.empty()) {
        std::vector<std::string> warnings;
        auto spec = std::make_unique<rp::TemplateSpec>();
        if (!rp::parseTemplate(m_doc.bytes(), *spec, warnings) || !spec->broken.empty())
            m_loadError =
                (spec->refused.empty() ? std::string("not a report template") : spec->refused) +
                ": " + m_path;
    }
    m_loaded = m_loadError.empty();
    // Empty on failure, so modified stays false; otherwise the baseline that modified compares
    // against.
    m_saved = bytes;
    for (QAction* a : {acSalvar, acMemo, acLinha, acImagem, acExcluir, acCarregarImagem})
        a->setEnabled(m_loaded);
    if (!m_loaded) {
        lbStatus->setText(QString::fromStdString(m_loadError));
        updateTitle();
        fillPanel();
        return;
    }
    reparse();
}

// Compares bytes, not an edit count, so undoing a change by hand clears the mark.
bool DesignerWindow::modified() const { return m_loaded && m_doc.bytes() != m_saved; }

void DesignerWindow::updateTitle() {
    const QString name = QFileInfo(QString::fromStdString(m_path)).fileName();
    setWindowTitle("Designer de relatório - " + name + (modified() ? " *" : ""));
}

// Rebuilds everything from the document bytes. m_pageList points into m_spec, so it is rebuilt
// right after the old spec is replaced and freed. Main pages come first, then subreport pages.
// m_page is clamped: with three pages and m_page 5 it becomes 2, and with none it becomes 0 and an
// empty DesignPage is shown. Warnings replace the status text.
void DesignerWindow::reparse() {
    auto spec = std::make_unique<rp::TemplateSpec>();
    std::vector<std::string> warnings;
    rp::parseTemplate(m_doc.bytes(), *spec, warnings);
    m_spec = std::move(spec);
    m_pageList.clear();
    for (const rp::PageSpec& p : m_spec->pages) m_pageList.push_back(&p);
    for (const auto& [name, p] : m_spec->subreportPages) m_pageList.push_back(&p);
    m_filling = true;
    cbPagina->clear();
    for (const rp::PageSpec* p : m_pageList) cbPagina->addItem(QString::fromStdString(p->name));
    m_page = std::clamp(m_page, 0, std::max(0, pageCount() - 1));
    cbPagina->setCurrentIndex(m_page);
    cbPagina->setVisible(pageCount() > 1);
    m_filling = false;
    m_design = std::make_shared<rp::DesignPage>(
        m_pageList.empty() ? rp::DesignPage{} : rp::designPage(*m_pageList[m_page]));
    m_view->setPages(m_design);
    m_view->update();
    QString status;
    for (const std::string& w : warnings) status += QString::fromStdString(w) + "\n";
    lbStatus->setText(status.trimmed());
    // Drops a selection whose element the new page no longer holds, such as one just deleted.
    if (!selectedObject()) m_selected = -1;
    fillPanel();
    updateTitle();
}

// The selection and last click belong to the old page, so both are cleared before the rebuild.
void DesignerWindow::showPage(int page) {
    if (page < 0 || page >= pageCount()) return;
    m_page = page;
    m_selected = -1;
    m_lastClick = QPointF(-1, -1);
    reparse();
}

// Looks through each band's objects, then the page's free objects. The pointer is into m_spec and
// is valid only until the next reparse.
const rp::ReportObject* DesignerWindow::selectedObject() const {
    if (m_selected < 0 || m_pageList.empty()) return nullptr;
    const rp::PageSpec& page = *m_pageList[static_cast<size_t>(m_page)];
    for (const rp::Band& b : page.bands)
        for (const rp::ReportObject& o : b.objects)
            if (o.element == m_selected) return &o;
    for (const rp::ReportObject& o : page.objects)
        if (o.element == m_selected) return &o;
    return nullptr;
}

void DesignerWindow::selectElement(int element) {
    m_selected = element;
    if (!selectedObject()) m_selected = -1;
    fillPanel();
    m_view->update();
}

// Picks the attribute the text box edits. Pictures use FileLink; barcodes and check boxes use
// Expression when present, else Text; other objects use the first present of the listed memo
// attributes, falling back to Text.
std::string DesignerWindow::textAttribute(int element) const {
    const std::string name = m_doc.element(element).name;
    if (name == "TfrxPictureView") return "FileLink";
    if (name == "TfrxBarCodeView" || name == "TfrxBarcode2DView" || name == "TfrxCheckBoxView")
        return m_doc.hasAttribute(element, "Expression") ? "Expression" : "Text";
    for (const char* a : {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"})
        if (m_doc.hasAttribute(element, a)) return a;
    return "Text";
}

// Runs with m_filling set, so the values it puts into widgets do not call the apply methods. Each
// control is enabled only for the kinds whose attributes it writes.
void DesignerWindow::fillPanel() {
    m_filling = true;
    const rp::ReportObject* o = selectedObject();
    const bool memo = o && o->kind == rp::ObjectKind::Memo;
    const bool hasText =
        o && (memo || o->kind == rp::ObjectKind::Picture || o->kind == rp::ObjectKind::Barcode ||
              o->kind == rp::ObjectKind::CheckBox);
    const bool hasFont = o && (memo || o->kind == rp::ObjectKind::Barcode);
    for (QWidget* w : std::initializer_list<QWidget*>{edEsquerda, edTopo, edLargura, edAltura})
        w->setEnabled(o != nullptr);
    edTexto->setEnabled(hasText);
    for (QWidget* w : std::initializer_list<QWidget*>{cbFonte, edTamanho, ckNegrito, ckItalico,
                                                      ckSublinhado, btCor})
        w->setEnabled(hasFont);
    cbAlinhamento->setEnabled(memo);
    cbVertical->setEnabled(memo);
    acExcluir->setEnabled(o != nullptr);
    acCarregarImagem->setEnabled(o && o->kind == rp::ObjectKind::Picture);
    if (!o) {
        lbNome->setText("(nenhum)");
        edTexto->setPlainText({});
    } else {
        lbNome->setText(QString::fromStdString(o->name) + " (" +
                        QString::fromStdString(m_doc.element(m_selected).name) + ")");
        const std::string attr = textAttribute(m_selected);
        lbTextoTitulo->setText(attr == "FileLink"     ? "Arquivo:"
                               : attr == "Expression" ? "Expressão:"
                                                      : "Texto:");
        QString text = QString::fromStdString(m_doc.attribute(m_selected, attr));
        text.replace("\r\n", "\n");
        // Text is replaced only when it differs. applyText leads back here through reparse, and a
        // replacement while typing would reset the editor's cursor.
        if (edTexto->toPlainText() != text) edTexto->setPlainText(text);
        edEsquerda->setValue(o->rect.left());
        edTopo->setValue(o->rect.top());
        edLargura->setValue(o->rect.width());
        edAltura->setValue(o->rect.height());
        cbFonte->setCurrentFont(QFont(o->font.family));
        edTamanho->setValue(static_cast<int>(std::lround(o->font.pointSize)));
        ckNegrito->setChecked(o->font.bold);
        ckItalico->setChecked(o->font.italic);
        ckSublinhado->setChecked(o->font.underline);
        cbAlinhamento->setCurrentIndex(hAlignIndex(o->hAlign));
        cbVertical->setCurrentIndex(vAlignIndex(o->vAlign));
    }
    m_filling = false;
}

// Attributes are written in order, so a failure may leave the earlier ones written. reparse still
// runs, so the view matches what the document now holds.
void DesignerWindow::setAttributes(const rp::TemplateDocument::Attributes& values) {
    if (m_selected < 0) return;
    try {
        for (const auto& [name, value] : values) m_doc.setAttribute(m_selected, name, value);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
    reparse();
}

void DesignerWindow::applyText() {
    // Also skipped while the box is disabled, for objects without an editable text.
    if (m_filling || m_selected < 0 || !edTexto->isEnabled()) return;
    QString text = edTexto->toPlainText();
    // Line breaks as the templates keep them.
    text.replace("\r\n", "\n").replace("\n", "\r\n");
    setAttributes({{textAttribute(m_selected), text.toStdString()}});
}

void DesignerWindow::applyGeometry() {
    if (m_filling || m_selected < 0) return;
    setAttributes({{"Left", number(edEsquerda->value())},
                   {"Top", number(edTopo->value())},
                   {"Width", number(edLargura->value())},
                   {"Height", number(edAltura->value())}});
}

void DesignerWindow::applyFont(const QColor* color) {
    if (m_filling || m_selected < 0) return;
    const rp::ReportObject* o = selectedObject();
    if (!o) return;
    // Style bits are bold 1, italic 2, underline 4 and strike-out 8; bold with underline gives 5.
    // The panel has no strike-out box, so that bit is kept from the object.
    const int style = (ckNegrito->isChecked() ? 1 : 0) | (ckItalico->isChecked() ? 2 : 0) |
                      (ckSublinhado->isChecked() ? 4 : 0) | (o->font.strikeOut ? 8 : 0);
    // Points become negative pixel heights at 96 per inch: 10 pt is 13.33, rounded to 13 and
    // written as -13.
    const int height = -static_cast<int>(std::lround(edTamanho->value() * 96.0 / 72.0));
    // The object gets a font of its own: every font property written, the parent's no longer
    // followed.
    setAttributes({{"ParentFont", "False"},
                   {"Font.Charset", "1"},
                   {"Font.Color", colorNumber(color ? *color : o->font.color)},
                   {"Font.Height", std::to_string(height)},
                   {"Font.Name", cbFonte->currentFont().family().toStdString()},
                   {"Font.Style", std::to_string(style)}});
}

void DesignerWindow::applyAlignment() {
    if (m_filling || m_selected < 0) return;
    // An empty list reports index -1, which would read before the tables.
    setAttributes({{"HAlign", kHAligns[std::max(0, cbAlinhamento->currentIndex())]},
                   {"VAlign", kVAligns[std::max(0, cbVertical->currentIndex())]}});
}

void DesignerWindow::chooseColor() {
    const rp::ReportObject* o = selectedObject();
    if (!o) return;
    const QColor c = QColorDialog::getColor(o->font.color, this, "Cor da fonte");
    // A cancelled dialog gives an invalid colour and changes nothing; otherwise the chosen colour
    // replaces the object's.
    if (c.isValid()) applyFont(&c);
}

void DesignerWindow::loadPicture() {
    const rp::ReportObject* o = selectedObject();
    if (!o || o->kind != rp::ObjectKind::Picture) return;
    const QString file = QFileDialog::getOpenFileName(this, "Carregar imagem", {},
                                                      "Imagens (*.png *.jpg *.jpeg *.bmp *.gif)");
    if (file.isEmpty()) return;
    QFile f(file);
    // Files over 4 MiB are refused before any read; the bytes are stored as uppercase hex.
    if (f.size() > 4 * 1024 * 1024 || !f.open(QIODevice::ReadOnly)) {
        showError("Não foi possível ler a imagem " + file);
        return;
    }
    setAttributes({{"Picture.PropData", f.readAll().toHex().toUpper().toStdString()}});
}

void DesignerWindow::moveSelection(double dx, double dy) {
    const rp::ReportObject* o = selectedObject();
    if (!o) return;
    // Adds the delta to the object's current place, so arrow keys and drags move it relative to
    // where the last parse left it.
    setAttributes({{"Left", number(o->rect.left() + dx)}, {"Top", number(o->rect.top() + dy)}});
}

void DesignerWindow::resizeSelection(double dw, double dh) {
    const rp::ReportObject* o = selectedObject();
    if (!o) return;
    // A line keeps its zero extent; anything else keeps a size that can still be grabbed.
    const double w = o->rect.width() == 0 ? 0 : std::max(kMinSize, o->rect.width() + dw);
    const double h = o->rect.height() == 0 ? 0 : std::max(kMinSize, o->rect.height() + dh);
    setAttributes({{"Width", number(w)}, {"Height", number(h)}});
}

// Tries Memo1, Memo2 and so on, returning the first name the document does not yet use.
std::string DesignerWindow::uniqueName(const std::string& prefix) const {
    for (int n = 1;; ++n) {
        const std::string name = prefix + std::to_string(n);
        if (m_doc.findByName(name) < 0) return name;
    }
}

// The band (or, on a page without bands, the page) that a new object at that point joins.
int DesignerWindow::ownerElementAt(QPointF point) const {
    if (m_pageList.empty()) return -1;
    const rp::PageSpec& page = *m_pageList[static_cast<size_t>(m_page)];
    if (point.x() >= 0) {
        const int b = m_design->bandAt(point);
        if (b >= 0) return m_design->bands[static_cast<size_t>(b)].element;
    }
    for (const rp::DesignBox& box : m_design->objects)
        if (box.element == m_selected && box.band >= 0)
            return page.bands[static_cast<size_t>(box.band)].element;
    for (const rp::Band& b : page.bands)
        if (b.dataLevel > 0) return b.element;
    return page.bands.empty() ? page.element : page.bands.front().element;
}

// The owner's top-left on the drawn page; a page owner, or a band not drawn, falls back to the
// page origin.
QPointF DesignerWindow::ownerOrigin(int ownerElement) const {
    for (const rp::DesignBox& box : m_design->bands)
        if (box.element == ownerElement) return box.rect.topLeft();
    return m_design->origin;
}

// The click point is made relative to the owner and clamped to non-negative. A click at (120, 300)
// in a band drawn at (38, 250) gives Left 82 and Top 50. The new element is selected and its index
// returned, or -1 when nothing was added.
int DesignerWindow::addObject(rp::ObjectKind kind, QPointF at) {
    if (!m_loaded) return -1;
    const NewObject* made = nullptr;
    for (const NewObject& n : kNewObjects)
        if (n.kind == kind) made = &n;
    const int owner = ownerElementAt(at);
    if (!made || owner < 0) return -1;
    QPointF place(0, 0);
    if (at.x() >= 0) place = at - ownerOrigin(owner);
    place.setX(std::max(0.0, place.x()));
    place.setY(std::max(0.0, place.y()));
    rp::TemplateDocument::Attributes attrs = {{"Name", uniqueName(made->prefix)},
                                              {"Left", number(place.x())},
                                              {"Top", number(place.y())},
                                              {"Width", number(made->width)},
                                              {"Height", number(made->height)}};
    if (kind == rp::ObjectKind::Memo) attrs.push_back({"Text", made->prefix});
    if (kind == rp::ObjectKind::Line) attrs.push_back({"Frame.Typ", "4"});
    int element = -1;
    try {
        element = m_doc.appendElement(owner, made->element, attrs);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
        return -1;
    }
    m_selected = element;
    reparse();
    return element;
}

// The selection is cleared even when removal failed, and reparse shows what remains.
void DesignerWindow::deleteSelection() {
    if (m_selected < 0) return;
    try {
        m_doc.removeElement(m_selected);
    } catch (const std::exception& e) {
        showError(QString::fromStdString(e.what()));
    }
    m_selected = -1;
    reparse();
}

bool DesignerWindow::save() {
    if (!m_loaded) return false;
    const QByteArray bytes = m_doc.bytes();
    // Written whole to a new file that then takes the template's place: a failure never leaves
    // half a template behind.
    QSaveFile file(QString::fromStdString(m_path));
    // m_saved and the title change only after commit succeeds, so a failed save leaves the file
    // still marked as modified.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        showError("Não foi possível salvar o relatório " + QString::fromStdString(m_path) + ": " +
                  file.errorString());
        return false;
    }
    m_saved = bytes;
    updateTitle();
    return true;
}

void DesignerWindow::showError(const QString& text) {
    QMessageBox::warning(this, "Designer de relatório", text);
}

// Yes closes only if the save succeeds, No discards the edits, and Cancel keeps the window open.
bool DesignerWindow::confirmClose() {
    if (!modified()) return true;
    const auto answer = QMessageBox::question(
        this, "Designer de relatório", "Salvar as alterações do relatório?",
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) return save();
    return true;
}

void DesignerWindow::closeEvent(QCloseEvent* event) {
    if (confirmClose())
        event->accept();
    else
        event->ignore();
}

// Escape reaches the dialog through reject rather than closeEvent, so both ask before closing.
void DesignerWindow::reject() {
    if (confirmClose()) QDialog::reject();
}

// On a left press, the selected object's resize handle is tested first, so a handle overlapping
// another object still starts a resize. Otherwise the object under the point, or none, is selected
// and a move begins. A move only redraws the preview. A release applies the distance from the
// press as a single edit.
void DesignerWindow::mouse(QMouseEvent* e, QPointF point) {
    switch (e->type()) {
        case QEvent::MouseButtonPress: {
            if (e->button() != Qt::LeftButton) return;
            m_lastClick = point;
            for (const rp::DesignBox& box : m_design->objects) {
                if (box.element != m_selected) continue;
                const QRectF handle(box.rect.right() - kHandle, box.rect.bottom() - kHandle,
                                    2 * kHandle, 2 * kHandle);
                if (handle.contains(point)) {
                    m_drag = Drag::Resize;
                    m_dragStart = m_dragNow = point;
                    return;
                }
            }
            const int hit = m_design->objectAt(point);
            selectElement(hit >= 0 ? m_design->objects[static_cast<size_t>(hit)].element : -1);
            if (m_selected >= 0) {
                m_drag = Drag::Move;
                m_dragStart = m_dragNow = point;
            }
            return;
        }
        case QEvent::MouseMove:
            if (m_drag == Drag::None) return;
            m_dragNow = point;
            m_view->update();
            return;
        case QEvent::MouseButtonRelease: {
            if (m_drag == Drag::None) return;
            const QPointF delta = point - m_dragStart;
            const Drag drag = m_drag;
            m_drag = Drag::None;
            // A click that barely moved selects without moving anything.
            if (std::fabs(delta.x()) < 1 && std::fabs(delta.y()) < 1) {
                m_view->update();
                return;
            }
            if (drag == Drag::Move)
                moveSelection(delta.x(), delta.y());
            else
                resizeSelection(delta.x(), delta.y());
            return;
        }
        default:
            return;
    }
}

// Delete removes the selection. Arrows move it by one, or resize it by one with Shift. False is
// returned for other keys, and for arrows when nothing is selected, leaving those keys to the
// view.
bool DesignerWindow::key(QKeyEvent* e) {
    if (e->key() == Qt::Key_Delete) {
        deleteSelection();
        return true;
    }
    double dx = 0, dy = 0;
    switch (e->key()) {
        case Qt::Key_Left:
            dx = -1;
            break;
        case Qt::Key_Right:
            dx = 1;
            break;
        case Qt::Key_Up:
            dy = -1;
            break;
        case Qt::Key_Down:
            dy = 1;
            break;
        default:
            return false;
    }
    if (m_selected < 0) return false;
    if (e->modifiers() & Qt::ShiftModifier)
        resizeSelection(dx, dy);
    else
        moveSelection(dx, dy);
    return true;
}

}  // namespace platform::reportui
