#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/uConnection.h"
#include "common/ufrmFechaPDV.h"
#include "datamodules/uCadastros.h"
#include "datamodules/uConsultas.h"
#include "datamodules/uDMPSP.h"
#include "datamodules/uDataSets.h"
#include "datamodules/udmPAF.h"
#include "platform/system/System.h"
#include "server/app/ProgramaPrincipal.h"
#include "server/app/uMaster.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Ports.h"
#include "tests/support/TempDir.h"

namespace {

// What the test does once the program's message loop runs.
std::function<void()> g_noLaco;

// Runs inside the program's QApplication constructor: the test's steps wait for the loop.
void aoCriarAplicacao() {
    QTimer::singleShot(0, [] {
        if (g_noLaco) g_noLaco();
    });
}
Q_COREAPP_STARTUP_FUNCTION(aoCriarAplicacao)

std::string get(int porta, const char* path) {
    httplib::Client c("127.0.0.1", porta);
    c.set_connection_timeout(5, 0);
    auto res = c.Get(path);
    return res ? std::to_string(res->status) + " " + res->body : "<no answer>";
}

}  // namespace

// The forms and data modules that start-up makes and shutdown frees.
const struct {
    const char* nome;
    bool (*existe)();
} kGlobais[] = {
    {"frmMaster", [] { return frmMaster != nullptr; }},
    {"dmConsultas", [] { return dmConsultas != nullptr; }},
    {"dmConnection", [] { return dmConnection != nullptr; }},
    {"dmDataSets", [] { return dmDataSets != nullptr; }},
    {"dmCadastros", [] { return dmCadastros != nullptr; }},
    {"dmPAF", [] { return dmPAF != nullptr; }},
    {"DMPSP", [] { return DMPSP != nullptr; }},
    {"frmFechaPDV", [] { return frmFechaPDV != nullptr; }},
};

// The whole life of the program: the container before the main block, the forms and data
// modules in order, the message loop until the main window closes, and the shutdown.
TEST(Startup, RunsFromContainerToShutdown) {
    testsupport::TempDir programa;
    platform::system::setProgramFolder(programa.path());
    const char* fonte = std::getenv("ZELK_SOURCE_DIR");
    std::filesystem::create_symlink(std::string(fonte ? fonte : ".") + "/resources",
                                    programa.file("resources"));

    CriaServerContainer();
    ASSERT_NE(ServidorDS(), nullptr);
    int porta = 0;
    bool rodou = false;
    g_noLaco = [&] {
        rodou = true;
        EXPECT_EQ(QCoreApplication::applicationName(), "Comunicador Quillora");
        EXPECT_TRUE(qApp->styleSheet().contains("QPushButton"));  // Glossy applied
        for (const auto& g : kGlobais) {
            SCOPED_TRACE(g.nome);
            ASSERT_TRUE(g.existe());
        }
        EXPECT_FALSE(frmFechaPDV->isVisible()) << "never shown";
        // The PAF-ECF module's creation prepared its document copies (this program has no
        // database here, so the header's selection failed and was only logged).
        for (auto* copia : {&dmPAF->cdsProdutosNF, &dmPAF->cdsOperacaoNF})
            EXPECT_TRUE(copia->active() && copia->isEmpty());
        EXPECT_TRUE(frmMaster->isVisible());
        EXPECT_EQ(frmMaster->edUser->text().size(), 13);  // shown: FormShow ran
        EXPECT_FALSE(frmMaster->Servidor().running());

        // The operator starts the listener; requests reach the REST server and the pages.
        porta = testsupport::freePort();
        frmMaster->EditPort->setText(QString::number(porta));
        frmMaster->ButtonStart->click();
        EXPECT_TRUE(frmMaster->Servidor().running());
        EXPECT_EQ(get(porta, "/datasnap/rest/TServerMethods1/GetSessao/a/b"),
                  "200 {\"result\":[-1]}");
        EXPECT_EQ(get(porta, "/nada").substr(0, 3), "302");
        EXPECT_GE(WebRequestHandler()->ModuleCount(), 1u);

        // Left running, the listener is stopped by the shutdown.
        frmMaster->close();
    };
    char nome[] = "comunicador";
    char* argv[] = {nome, nullptr};
    EXPECT_EQ(ProgramaPrincipal(1, argv), 0);
    EXPECT_TRUE(rodou);

    for (const auto& g : kGlobais) {
        SCOPED_TRACE(g.nome);
        EXPECT_FALSE(g.existe()) << "freed at shutdown";
    }
    EXPECT_EQ(ServidorDS(), nullptr);
    EXPECT_EQ(WebRequestHandler()->ModuleCount(), 0u);
    EXPECT_EQ(get(porta, "/"), "<no answer>");
    platform::system::setProgramFolder({});
}
