#pragma once

// The report designer: a template's pages with their bands and objects drawn as they print,
// where the operator selects an object and changes its text or expression, position, size,
// font and alignment, adds and deletes memos, lines and pictures, and saves the template.
// Everything of the template that the designer does not change (properties and objects it
// does not know, comments, spacing) is saved byte for byte as it was read.
//
//   DesignerWindow designer(path);
//   if (!designer.isLoaded()) show(designer.loadError());
//   designer.exec();                      // modal; asks before closing with unsaved changes
//
// Mouse: click selects, dragging moves, the square at the bottom-right corner resizes. Keys:
// arrows move by one pixel (with Shift they resize), Delete deletes, Ctrl+S saves.

#include <QDialog>
#include <QPointF>
#include <memory>
#include <string>
#include <vector>

#include "platform/report/DesignView.h"
#include "platform/report/Template.h"
#include "platform/report/TemplateDocument.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QFormLayout;
class QLabel;
class QPainter;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace platform::reportui {

class PageView;

class DesignerWindow : public QDialog {
public:
    explicit DesignerWindow(const std::string& path, QWidget* parent = nullptr);
    ~DesignerWindow() override;

    bool isLoaded() const { return m_loaded; }
    //! Why the template cannot be edited (unreadable, not well-formed, not a report).
    const std::string& loadError() const { return m_loadError; }
    const std::string& path() const { return m_path; }
    const report::TemplateDocument& document() const { return m_doc; }
    const report::TemplateSpec& spec() const { return *m_spec; }
    //! Changed since it was opened or last saved.
    bool modified() const;

    //! The report's pages, then the pages that subreports show.
    int pageCount() const { return static_cast<int>(m_pageList.size()); }
    int currentPage() const { return m_page; }
    void showPage(int page);
    //! The design view of the page shown.
    const report::DesignPage& designPage() const { return *m_design; }
    PageView* view() const { return m_view; }

    //! Selects the object read from that template element (-1: nothing).
    void selectElement(int element);
    int selectedElement() const { return m_selected; }
    //! The selected object as read, or null.
    const report::ReportObject* selectedObject() const;
    //! Moves or resizes the selection by page pixels, as dragging does.
    void moveSelection(double dx, double dy);
    void resizeSelection(double dw, double dh);
    //! Adds a memo, line or picture to the band under the point (page pixels) or, without a
    //! point, to the band of the selection or the page's first band; selects it and returns its
    //! element. -1 for another kind.
    int addObject(report::ObjectKind kind, QPointF at = QPointF(-1, -1));
    void deleteSelection();
    //! Writes the template; false (and a message) when it cannot.
    bool save();
    //! Closes, asking first whether to save changes (Yes saves, No drops them, Cancel stays).
    void reject() override;

    QToolBar* tbDesigner;
    QAction* acSalvar;
    QAction* acMemo;
    QAction* acLinha;
    QAction* acImagem;
    QAction* acExcluir;
    QAction* acCarregarImagem;
    QComboBox* cbPagina;
    QSpinBox* edZoom;
    QLabel* lbNome;
    QLabel* lbTextoTitulo;
    QPlainTextEdit* edTexto;
    QDoubleSpinBox* edEsquerda;
    QDoubleSpinBox* edTopo;
    QDoubleSpinBox* edLargura;
    QDoubleSpinBox* edAltura;
    QFontComboBox* cbFonte;
    QSpinBox* edTamanho;
    QCheckBox* ckNegrito;
    QCheckBox* ckItalico;
    QCheckBox* ckSublinhado;
    QPushButton* btCor;
    QComboBox* cbAlinhamento;
    QComboBox* cbVertical;
    QLabel* lbStatus;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildToolbar();
    void buildPage();
    void drawSelection(QPainter& painter);
    QWidget* buildProperties();
    void buildFontRows(QFormLayout& form, QWidget* panel);
    void connectProperties();
    void load();
    void reparse();
    void fillPanel();
    void updateTitle();
    void showError(const QString& text);
    bool confirmClose();
    //! Sets attributes of the selection; the view and panel follow.
    void setAttributes(const report::TemplateDocument::Attributes& values);
    std::string textAttribute(int element) const;
    void applyText();
    void applyGeometry();
    void applyFont(const QColor* color = nullptr);
    void applyAlignment();
    void chooseColor();
    void loadPicture();
    void mouse(QMouseEvent* event, QPointF point);
    bool key(QKeyEvent* event);
    std::string uniqueName(const std::string& prefix) const;
    int ownerElementAt(QPointF point) const;
    QPointF ownerOrigin(int ownerElement) const;

    std::string m_path;
    bool m_loaded = false;
    std::string m_loadError;
    report::TemplateDocument m_doc;
    QByteArray m_saved;
    std::unique_ptr<report::TemplateSpec> m_spec;
    std::vector<const report::PageSpec*> m_pageList;
    std::shared_ptr<report::DesignPage> m_design;
    int m_page = 0;
    int m_selected = -1;
    bool m_filling = false;
    // dragging
    enum class Drag { None, Move, Resize } m_drag = Drag::None;
    QPointF m_dragStart, m_dragNow;
    QPointF m_lastClick{-1, -1};

    QScrollArea* m_scroll;
    PageView* m_view;
};

}  // namespace platform::reportui
