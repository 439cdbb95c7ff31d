/*
 * Builds the ticket dialog with its object name and window title.
 */
#include "common/ufrmTicket.h"

TfrmTicket* frmTicket = nullptr;

TfrmTicket::TfrmTicket(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmTicket"));
    setWindowTitle(QStringLiteral("Ticket"));
}
