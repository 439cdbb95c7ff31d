// The connection data module's handlers, its card-payment binding and its PAF-ECF routines. Its
// creation, which runs the start-up configuration, is in uConnectionCriacao.cpp.
#include "common/uConnection.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QThread>
#include <QWidget>

#include <stdexcept>

#include "common/uConnectionPAF.h"
#include "platform/system/System.h"

TdmConnection* dmConnection = nullptr;

namespace {

bool NaThreadPrincipal() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void TdmConnection::FDConnection1AfterCommit(TFDConnection&) {
    if (FDTransaction1.Active()) {
        FDTransaction1.Commit();
        FDTransaction1.StartTransaction();
    }
}

void TdmConnection::FDTransaction1AfterCommit(TFDTransaction&) {
    if (FDTransaction1.Active()) {
        FDTransaction1.Commit();
        FDTransaction1.StartTransaction();
    }
    TrimAppMemorySize();
}

void TdmConnection::fdqBuscaBeforeOpen(platform::dataset::Dataset&) {
    fdqBusca.setIndexFieldNames("");
}

void TdmConnection::fdqBuscaAfterClose(platform::dataset::Dataset&) { fdqBusca.params().clear(); }

void TdmConnection::cdsBuscaAfterClose(platform::dataset::Dataset&) { fdqBusca.close(); }

void TdmConnection::ApplicationEvents1Exception(QObject* Sender, const std::exception& E) {
    // Nothing for the operator, as in the suite; the daily log keeps it for the shop.
    RegistraExcecaoAplicacao(Sender, E);
}

void TdmConnection::TrimAppMemorySize() {
    platform::system::trimWorkingSet();
    if (NaThreadPrincipal()) QCoreApplication::processEvents();
}

void TdmConnection::DataBaseBackupProgress(const std::string& AMessage) {
    if (!NaThreadPrincipal()) return;
    for (QWidget* janela : QApplication::topLevelWidgets()) {
        if (janela->objectName() != QLatin1String("frmMaster")) continue;
        if (auto* memo = janela->findChild<QPlainTextEdit*>("mmBackup"))
            memo->appendPlainText(QString::fromStdString(AMessage));
        break;
    }
    QCoreApplication::processEvents();
}

// ---- Card payments ------------------------------------------------------------------------------

void TdmConnection::VinculaTEF() {
    ImprimeComprovante = [this](const std::string& Texto) { ImprimeComprovanteTEF(Texto); };
    EventosTEF.Vincula(TEF);
}

void TdmConnection::ImprimeComprovanteTEF(const std::string& Texto) {
    // ImprimeNaoFiscal shows its failures to the operator; the card-payment component must hear
    // of them too, or it would confirm a payment whose receipt never printed.
    if (!Relatorio.ImprimeNaoFiscal(Texto))
        throw std::runtime_error("comprovante TEF não impresso");
}

// ---- PAF-ECF file list: the routines of uConnectionPAF on the module's work query ---------------

void TdmConnection::CriaMD5app() { uConnectionPAF::CriaMD5app(fdqBusca, CaminhoArqPAF); }

void TdmConnection::PreencherHeader(platform::fiscal::DeveloperHeader& Header) {
    uConnectionPAF::PreencherHeader(fdqBusca, Header);
}

void TdmConnection::PAFPAFGetKeyRSA(std::string& Chave) { uConnectionPAF::PAFPAFGetKeyRSA(Chave); }

void TdmConnection::EADGetChavePrivada(std::string& Chave) {
    uConnectionPAF::EADGetChavePrivada(Chave);
}

void TdmConnection::EADGetChavePublica(std::string& Chave) {
    uConnectionPAF::EADGetChavePublica(Chave);
}
