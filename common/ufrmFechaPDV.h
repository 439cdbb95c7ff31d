#pragma once

// The point-of-sale closing form of the suite: in this program an empty form with one button,
// made at start-up and never shown; it has no behaviour of its own.
//
//     frmFechaPDV = new TfrmFechaPDV();   // hidden until freed at shutdown
//
// Main thread only.

#include <QWidget>

class QPushButton;

class TfrmFechaPDV : public QWidget {
public:
    explicit TfrmFechaPDV(QWidget* parent = nullptr);

    //! The form's one button; clicking it does nothing.
    QPushButton* Button1;
};

//! The closing form made at start-up; null before and after.
extern TfrmFechaPDV* frmFechaPDV;
