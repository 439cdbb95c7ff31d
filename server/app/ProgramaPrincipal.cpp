#include "server/app/ProgramaPrincipal.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QStyleFactory>

#include <functional>
#include <utility>
#include <vector>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/ufrmFechaPDV.h"
#include "datamodules/uCadastros.h"
#include "datamodules/uConexaoPrincipal.h"
#include "datamodules/uConsultas.h"
#include "datamodules/uDMPSP.h"
#include "datamodules/uDataSets.h"
#include "datamodules/udmPAF.h"
#include "platform/system/System.h"
#include "server/app/Encerramento.h"
#include "server/app/Recursos.h"
#include "server/app/uMaster.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebFileDispatcher.h"
#include "server/web/WebModuleUnit1.h"

namespace {

// The forms and data modules the application owns, in creation order; each entry frees one.
std::vector<std::function<void()>> g_liberacoes;

template <typename T, typename... Argumentos>
void CriaForm(T*& Referencia, Argumentos&&... Args) {
    Referencia = new T(std::forward<Argumentos>(Args)...);
    g_liberacoes.push_back([&Referencia] {
        delete Referencia;
        Referencia = nullptr;
    });
}

}  // namespace

bool AplicaEstilo(QApplication& App, const QString& Nome, QString* Erro) {
    QFile folha(CaminhoRecurso("estilos/" + Nome + ".qss"));
    if (!folha.open(QIODevice::ReadOnly | QIODevice::Text)) {
        if (Erro)
            *Erro = QString("Não foi possível aplicar o estilo \"%1\": %2 (%3)")
                        .arg(Nome, folha.errorString(), folha.fileName());
        return false;
    }
    const QString texto = QString::fromUtf8(folha.readAll());
    if (QStyle* base = QStyleFactory::create("Fusion")) App.setStyle(base);
    App.setStyleSheet(texto);
    return true;
}

void CriaFormularios() {
    CriaForm(frmMaster);
    CriaForm(dmConsultas, ConexaoPrincipal());
    CriaForm(dmConnection);
    // A start-up that must end (a fatal database error, already told) makes no further module:
    // the PAF-ECF module's first selection would only tell the operator again.
    if (TerminoAplicacaoPedido()) return;
    CriaForm(dmDataSets, ConexaoPrincipal());
    // The message dialog comes here.
    CriaForm(dmCadastros, ConexaoPrincipal());
    CriaForm(dmPAF, ConexaoPrincipal(), EntregaFalhaAplicacao);
    CriaForm(DMPSP);
    CriaForm(frmFechaPDV);  // never shown
}

void LiberaAplicacao() {
    // The listener goes first, so that no request reaches a module or container being freed.
    ParaServico();
    LiberaWebModules();
    LiberaServerContainer();
    while (!g_liberacoes.empty()) {
        g_liberacoes.back()();
        g_liberacoes.pop_back();
    }
}

int ProgramaPrincipal(int argc, char** argv) {
    // The links the program folder holds now are its own set-up; the web module serves files
    // through them, and through no link made later.
    TWebFileDispatcher::RegistraLigacoes(platform::system::programFolder());
    WebRequestHandler()->SetWebModuleClass(WebModuleClass);
    // The application object keeps the loop going when an event handler lets a failure escape.
    TAplicacao app(argc, argv);
    // The application's title. It is not set as the display name, which some desktops would
    // append to every window title.
    QApplication::setApplicationName("Comunicador Quillora");
    // The main window's close ends the program; hiding it in the notification area does not.
    QApplication::setQuitOnLastWindowClosed(false);
    VigiaSinais();
    QString erro;
    if (!AplicaEstilo(app, "Glossy", &erro))
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), erro);
    CriaFormularios();
    // A start-up that asked the program to end (a fatal database error) ends it before the
    // window shows: the message loop then ends as soon as it starts.
    if (!TerminoAplicacaoPedido()) frmMaster->show();
    // A signal that came while the style's message box was open has ended that box's loop only.
    const int resultado = EncerramentoPedido() ? 0 : QApplication::exec();
    LiberaAplicacao();
    return resultado;
}
