#pragma once

// The e-mail form of the suite. Its own work (recipients, sending) belongs to the wider suite;
// here it shows the attachments a caller put in its list, which the report preview fills with
// the report as a PDF.
//
//   frmEmail = new TfrmEmail(FDConnection1);
//   frmEmail->cdsAnexo.open();                 // "SELECT * FROM EMAIL_ANEXOS WHERE ID = :PARAM"
//   frmEmail->cdsAnexo.append(); frmEmail->cdsAnexo.field("ANEXO").setValue(path); ...post();
//   frmEmail->exec();
//   LiberaObjeto(frmEmail);
//
// Main thread only.

#include <QDialog>
#include <cstdint>

#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace platform::db {
class Connection;
}

class TfrmEmail : public QDialog {
public:
    explicit TfrmEmail(platform::db::Connection& Conexao, QWidget* parent = nullptr);
    ~TfrmEmail() override;

    //! The e-mail's attachments (IDEMAIL, ANEXO: a file path of up to 255 characters).
    platform::dataset::QueryDataset fdqAnexo;
    platform::dataset::Provider dspAnexo{fdqAnexo};
    platform::dataset::ClientDataset cdsAnexo{dspAnexo};
    //! The report that asked for the e-mail (999: a report's preview).
    int32_t Relatorio = 0;

    QLabel* lbAnexos;
    QTableWidget* grAnexos;
    QPushButton* btFechar;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void MostraAnexos();
};

//! The open e-mail form, made on demand.
extern TfrmEmail* frmEmail;
