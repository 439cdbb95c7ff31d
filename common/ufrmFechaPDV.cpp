/*
 * Builds the never-shown closing form: a named widget holding one named button with no click
 * handler.
 */
#include "common/ufrmFechaPDV.h"

#include <QPushButton>

TfrmFechaPDV* frmFechaPDV = nullptr;

TfrmFechaPDV::TfrmFechaPDV(QWidget* parent) : QWidget(parent), Button1(new QPushButton(this)) {
    setObjectName(QStringLiteral("frmFechaPDV"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setText(QStringLiteral("Button1"));
}
