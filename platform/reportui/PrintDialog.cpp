/*
 * Builds the print form: the installed printers with the current one chosen, a copy count from 1
 * to 999, and Print and Cancel buttons that accept or reject the dialog. With no printer
 * installed, Print is disabled and a note is shown, so the dialog can only be cancelled; printer()
 * then returns empty text.
 */
#include "platform/reportui/PrintDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "platform/printing/Printers.h"

namespace platform::reportui {

PrintDialog::PrintDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("PrintDialog");
    setWindowTitle("Imprimir");
    cbImpressora = new QComboBox(this);
    cbImpressora->setObjectName("cbImpressora");
    for (const std::string& p : printing::installedPrinters())
        cbImpressora->addItem(QString::fromStdString(p));
    // Needs cbImpressora filled first; when the current printer is not listed, the first printer,
    // chosen when it was added, stays.
    setPrinter(printing::currentPrinter());
    edCopias = new QSpinBox(this);
    edCopias->setObjectName("edCopias");
    // Values passed to setCopies outside 1 to 999 are clamped by the spin box.
    edCopias->setRange(1, 999);
    btImprimir = new QPushButton("&Imprimir", this);
    btImprimir->setObjectName("btImprimir");
    // As the default button, Enter prints.
    btImprimir->setDefault(true);
    btImprimir->setEnabled(cbImpressora->count() > 0);
    btCancelar = new QPushButton("&Cancelar", this);
    btCancelar->setObjectName("btCancelar");
    connect(btImprimir, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* form = new QFormLayout;
    form->addRow("Impressora:", cbImpressora);
    form->addRow("Cópias:", edCopias);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btImprimir);
    buttons->addWidget(btCancelar);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    if (cbImpressora->count() == 0)
        layout->addWidget(new QLabel("Nenhuma impressora instalada.", this));
    layout->addLayout(buttons);
}

void PrintDialog::setPrinter(const std::string& name) {
    // MatchFixedString compares ignoring letter case; a name not found gives -1 and keeps the
    // choice.
    const int i = cbImpressora->findText(QString::fromStdString(name), Qt::MatchFixedString);
    if (i >= 0) cbImpressora->setCurrentIndex(i);
}

std::string PrintDialog::printer() const { return cbImpressora->currentText().toStdString(); }

void PrintDialog::setCopies(int copies) { edCopias->setValue(copies); }

int PrintDialog::copies() const { return edCopias->value(); }

}  // namespace platform::reportui
