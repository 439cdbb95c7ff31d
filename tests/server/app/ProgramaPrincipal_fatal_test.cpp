// A start-up whose database refuses connections: the operator reads the warning, and the
// program ends the way it ends when the main window closes (the message loop returns, the
// modules and the REST server are freed), without showing its window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "common/uMensagem.h"
#include "platform/db/Connection.h"
#include "platform/system/System.h"
#include "server/app/ProgramaPrincipal.h"
#include "server/app/uMaster.h"
#include "server/web/ServerContainerUnit1.h"
#include "tests/support/TempDir.h"

namespace {

struct Visto {
    eMSG tipo;
    std::string texto;
};
std::vector<Visto> g_vistos;
bool g_janelaApareceu = false;
bool g_vigia = false;

// Inside the program's QApplication constructor: an operator who answers every message and
// watches for the main window.
void aoCriarAplicacao() {
    auto* operador = new QTimer(QCoreApplication::instance());
    operador->setInterval(5);
    QObject::connect(operador, &QTimer::timeout, [] {
        if (frmMaster && frmMaster->isVisible()) g_janelaApareceu = true;
        TfrmMensagem* d = frmMensagem.data();
        if (!d || !d->isVisible() || !d->btOk->isVisible()) return;
        g_vistos.push_back({d->Tipo(), d->lbMsg->text().toStdString()});
        d->btOk->click();
    });
    operador->start();
    // A program that did not end by itself is ended, so that the test fails instead of hanging.
    QTimer::singleShot(20000, QCoreApplication::instance(), [] {
        g_vigia = true;
        QCoreApplication::exit(1);
    });
}
Q_COREAPP_STARTUP_FUNCTION(aoCriarAplicacao)

}  // namespace

TEST(Startup, AnUnreachableDatabaseEndsTheProgramInItsUsualOrder) {
    // A loopback port that refuses connections: bound, never listening.
    const int fechada = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fechada, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fechada, reinterpret_cast<sockaddr*>(&a), &n);

    testsupport::TempDir programa;
    platform::system::setProgramFolder(programa.path());
    const char* fonte = std::getenv("ZELK_SOURCE_DIR");
    std::filesystem::create_symlink(std::string(fonte ? fonte : ".") + "/resources",
                                    programa.file("resources"));
    testsupport::writeFile(programa.file("zelkconfig.ini"),
                           "[BANCO_DADOS]\nUSERBD=u\nPASSBD=p\nPATH=127.0.0.1/" +
                               std::to_string(ntohs(a.sin_port)) + ":/nada/zelk.fdb\n");

    CriaServerContainer();
    char nome[] = "comunicador";
    char* argv[] = {nome, nullptr};
    EXPECT_EQ(ProgramaPrincipal(1, argv), 0);
    EXPECT_FALSE(g_vigia) << "the program did not end by itself";

    ASSERT_EQ(g_vistos.size(), 1u);
    EXPECT_EQ(g_vistos[0].tipo, MSG_WAR);
    EXPECT_THAT(g_vistos[0].texto, testing::HasSubstr("o sistema será encerrado"));
    EXPECT_FALSE(g_janelaApareceu);
    EXPECT_EQ(frmMaster, nullptr);
    EXPECT_EQ(dmConnection, nullptr);
    EXPECT_EQ(ServidorDS(), nullptr);
    ::close(fechada);
    platform::db::clearPool();
    platform::system::setProgramFolder({});
}
