#pragma once

// The support-ticket window of the suite's screens: in this program an empty window, shown
// modally by the ticket button of the screen helpers, which names it after the screen the
// ticket is about.
//
//     frmTicket = new TfrmTicket();
//     frmTicket->ParamCaptionTela = "frmDAV";
//     frmTicket->exec();
//     LiberaObjeto(frmTicket);
//
// Main thread only.

#include <QDialog>

#include <string>

class TfrmTicket : public QDialog {
public:
    explicit TfrmTicket(QWidget* parent = nullptr);

    //! Component name of the screen the ticket is about.
    std::string ParamCaptionTela;
};

//! The ticket window while the ticket button shows it; null otherwise.
extern TfrmTicket* frmTicket;
