/*
 * Builds the e-mail dialog: an "Anexos" label, a read-only two-column table of attachments, and a
 * "Fechar" button that accepts the dialog. The attachment query starts with its ID parameter null,
 * so nothing is loaded from the database. The list holds only what a caller appends to cdsAnexo.
 * Each time the dialog is shown, MostraAnexos clears the table and fills it from cdsAnexo.
 */
#include "common/uEmail.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/dataset/Field.h"

TfrmEmail* frmEmail = nullptr;

namespace {
constexpr const char* kSqlAnexos = "SELECT * FROM EMAIL_ANEXOS WHERE ID = :PARAM";
}

TfrmEmail::TfrmEmail(platform::db::Connection& Conexao, QWidget* parent)
    : QDialog(parent), fdqAnexo(Conexao) {
    setObjectName("frmEmail");
    setWindowTitle("E-mail");
    resize(560, 320);
    fdqAnexo.setSQL(kSqlAnexos);
    // No stored e-mail is named: the list opens empty, for the caller to fill.
    fdqAnexo.params().byName("PARAM").setNull();
    lbAnexos = new QLabel("Anexos:", this);
    lbAnexos->setObjectName("lbAnexos");
    grAnexos = new QTableWidget(0, 2, this);
    grAnexos->setObjectName("grAnexos");
    grAnexos->setHorizontalHeaderLabels({"Arquivo", "Caminho"});
    grAnexos->horizontalHeader()->setStretchLastSection(true);
    grAnexos->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grAnexos->setSelectionBehavior(QAbstractItemView::SelectRows);
    btFechar = new QPushButton("&Fechar", this);
    btFechar->setObjectName("btFechar");
    connect(btFechar, &QPushButton::clicked, this, &QDialog::accept);
    auto* botoes = new QHBoxLayout;
    botoes->addStretch();
    botoes->addWidget(btFechar);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbAnexos);
    layout->addWidget(grAnexos, 1);
    layout->addLayout(botoes);
}

TfrmEmail::~TfrmEmail() {
    // Another form may have replaced the global meanwhile; only this one's own entry is cleared,
    // so callers never reach a freed form.
    if (frmEmail == this) frmEmail = nullptr;
}

void TfrmEmail::showEvent(QShowEvent* event) {
    MostraAnexos();
    QDialog::showEvent(event);
}

void TfrmEmail::MostraAnexos() {
    grAnexos->setRowCount(0);
    // A closed dataset, or one without an ANEXO field, leaves the table empty rather than failing.
    if (!cdsAnexo.active()) return;
    const auto* anexo = cdsAnexo.findField("ANEXO");
    if (!anexo) return;
    for (size_t i = 0; i < cdsAnexo.recordCount(); ++i) {
        const QString caminho =
            QString::fromStdString(cdsAnexo.valueAt(i, anexo->index()).asString());
        const int linha = grAnexos->rowCount();
        grAnexos->insertRow(linha);
        grAnexos->setItem(linha, 0, new QTableWidgetItem(QFileInfo(caminho).fileName()));
        // Each record gives one row: the file name taken from the ANEXO path, then the full path.
        grAnexos->setItem(linha, 1, new QTableWidgetItem(caminho));
    }
}
