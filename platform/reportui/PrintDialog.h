#pragma once

// The print dialog of the report windows: the printer (the installed ones, the current one
// chosen) and the number of copies.
//
//   PrintDialog dialog(parent);
//   dialog.setCopies(report.printOptions().copies);
//   if (dialog.exec() == QDialog::Accepted) print(dialog.printer(), dialog.copies());

#include <QDialog>
#include <string>

class QComboBox;
class QSpinBox;
class QPushButton;

namespace platform::reportui {

class PrintDialog : public QDialog {
public:
    explicit PrintDialog(QWidget* parent = nullptr);

    //! Chooses a printer by name (any letter case); an unknown name keeps the choice.
    void setPrinter(const std::string& name);
    std::string printer() const;
    void setCopies(int copies);
    int copies() const;

    QComboBox* cbImpressora;
    QSpinBox* edCopias;
    QPushButton* btImprimir;
    QPushButton* btCancelar;
};

}  // namespace platform::reportui
