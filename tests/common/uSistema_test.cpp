// The suite's system routines: hosts, shared libraries, UTF-16 copies, disposing of objects,
// the active window, and the network drive of zelkconfig.ini against the test Samba server
// (scripts/samba-test), with its failures shown in the message dialog.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/uFechaPDV.h"
#include "common/uMensagem.h"
#include "common/uSistema.h"
#include "common/uSistemaGui.h"
#include "common/uUnidadeRede.h"
#include "platform/system/NetworkDrive.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"
#include "tests/support/Ports.h"

namespace {

using namespace std::chrono;

TEST(HostAtivo, TheSuitesOwnAddressAnswersWithoutAPacket) {
    const auto inicio = steady_clock::now();
    EXPECT_TRUE(HostAtivo("127.0.0.1"));
    // The loopback address is answered under 5 ms, too fast for a sent packet. A name such as
    // localhost goes through a ping, and an empty host is false.
    EXPECT_LT(steady_clock::now() - inicio, milliseconds(5));
    EXPECT_TRUE(HostAtivo("localhost")) << "other names of this machine are pinged";
    EXPECT_FALSE(HostAtivo(""));
}

// Counts UTF-16 units up to the terminating zero.
size_t Comprimento(const char16_t* texto) {
    size_t n = 0;
    while (texto[n]) ++n;
    return n;
}

TEST(StrToPWide, ACopyThatLastsThroughTheCallItIsHandedTo) {
    // The 14 bytes hold one two-byte UTF-8 sequence that becomes a single unit, giving 13.
    EXPECT_EQ(Comprimento(StrToPWide("relat\xC3\xB3rio.pdf").c_str()), 13u);
    // A four-byte sequence becomes a surrogate pair, two units.
    EXPECT_EQ(StrToPWide("a\xF0\x9F\x98\x80"), u"a\U0001F600");
    // An invalid byte becomes the replacement character U+FFFD.
    EXPECT_EQ(StrToPWide("\xFF"), u"\uFFFD");
}

TEST(CarregaFuncao, FindsFunctionsOfSharedLibraries) {
    size_t (*tamanho)(const char*) = nullptr;
    // The function is written through the reference, so calling it below shows the right symbol
    // was found.
    ASSERT_TRUE(CarregaFuncao("libc.so.6", "strlen", tamanho));
    EXPECT_EQ(tamanho("quatro"), 6u);
    EXPECT_FALSE(CarregaFuncao("libc.so.6", "NaoExiste", tamanho));
    EXPECT_EQ(tamanho, nullptr);
    tamanho = &std::strlen;
    // A failed load also empties the variable, even when it held a valid function beforehand.
    EXPECT_FALSE(CarregaFuncao("libnaoexiste.so", "strlen", tamanho));
    EXPECT_EQ(tamanho, nullptr);
}

// Adds one to the caller's counter when built and takes one away when destroyed, so the counter
// tells whether LiberaObjeto ran the destructor.
struct Contado {
    explicit Contado(int& vivos) : m_vivos(vivos) { ++m_vivos; }
    ~Contado() { --m_vivos; }
    int& m_vivos;
};

TEST(LiberaObjeto, EmptiesTheVariableAndFreesObjectsAtOnceAndWindowsLater) {
    int vivos = 0;
    Contado* objeto = new Contado(vivos);
    LiberaObjeto(objeto);
    EXPECT_EQ(objeto, nullptr);
    EXPECT_EQ(vivos, 0);
    LiberaObjeto(objeto);  // an empty variable does nothing

    auto dono = std::make_unique<Contado>(vivos);
    LiberaObjeto(dono);
    EXPECT_EQ(dono, nullptr);
    EXPECT_EQ(vivos, 0);

    QWidget* janela = new QWidget;
    QPointer<QWidget> guarda = janela;
    // A widget is only marked for later deletion, and sending the posted DeferredDelete events is
    // what destroys it.
    LiberaObjeto(janela);
    EXPECT_EQ(janela, nullptr);
    EXPECT_FALSE(guarda.isNull()) << "released once its pending events are handled";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guarda.isNull());
}

TEST(TelaAtiva, TheProgramsActiveWindowOrNone) {
    EXPECT_EQ(TelaAtiva(), nullptr);
    QWidget janela;
    janela.show();
    janela.activateWindow();
    // TelaAtiva returns the active window only once the window system has activated it. Hiding it
    // and handling events brings back null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
    EXPECT_EQ(TelaAtiva(), &janela);
    janela.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(TelaAtiva(), nullptr);
}

TEST(BloqueiaEntrada, NothingToHoldOffscreen) {
    QWidget janela;
    janela.show();
    // Holding and releasing input with and without a window, and releasing twice, must run without
    // crashing offscreen.
    BloqueiaEntrada(&janela);
    BloqueiaEntrada();
    LiberaEntrada();
    LiberaEntrada();
}

// ---- MapeiaUnidade ------------------------------------------------------------------------------

bool SambaResponde() { return testsupport::answersOnLoopback(4445); }

class MapeiaUnidadeTeste : public ::testing::Test {
protected:
    void SetUp() override {
        platform::system::setProgramFolder(m_pasta.path());
        // The mount point is a path inside the temporary folder, and TearDown unmounts it even
        // when a check failed.
        m_unidade = m_pasta.file("Z");
    }
    void TearDown() override {
        platform::system::disconnectNetworkDrive(m_unidade);
        FechaMensagens();
    }
    void Configura(const std::string& mapea) {
        // The [MAPEA] section is written with CRLF line ends.
        testsupport::writeFile(m_pasta.file("zelkconfig.ini"), "[MAPEA]\r\n" + mapea);
    }
    // Runs MapeiaUnidade; a failure dialog is read and closed as the operator would.
    bool Mapeia(std::string& detalhes, std::string& texto) {
        // The timer reads and closes the first failure dialog and then stops. When none appears,
        // detalhes and texto keep their earlier values, which is why the failure loop clears
        // detalhes first.
        QTimer procura;
        procura.setInterval(5);
        QObject::connect(&procura, &QTimer::timeout, [&] {
            TfrmMensagem* d = frmMensagem.data();
            if (!d || !d->isVisible()) return;
            procura.stop();
            EXPECT_EQ(d->Tipo(), ERR_OTHER);
            EXPECT_EQ(d->windowTitle().toStdString(), "OPS, ALGO DEU ERRADO!");
            texto = d->lbMsg->text().toStdString();
            detalhes = d->mmMsgExtendida->toPlainText().toStdString();
            QTest::mouseClick(d->btOk, Qt::LeftButton);
        });
        procura.start();
        return MapeiaUnidade();
    }
    testsupport::TempDir m_pasta;
    std::string m_unidade;
};

TEST_F(MapeiaUnidadeTeste, NoFileOrNoServerIsNoFailure) {
    std::string detalhes, texto;
    // Neither a missing file nor an empty SERVIDOR is a failure: no dialog opens, and so no log
    // folder is made.
    EXPECT_FALSE(Mapeia(detalhes, texto));
    Configura("SERVIDOR=\r\nUNIDADE=" + m_unidade + "\r\n");
    EXPECT_FALSE(Mapeia(detalhes, texto));
    EXPECT_EQ(detalhes, "");
    EXPECT_FALSE(std::filesystem::exists(m_pasta.file("log"))) << "no message, no log line";
}

TEST_F(MapeiaUnidadeTeste, MapsTheShareAgainAndAgainAndShowsItsFailures) {
    if (!SambaResponde())
        GTEST_SKIP() << "the test Samba server is not running on 127.0.0.1:4445 "
                        "(start it with scripts/samba-test, as scripts/test does)";
    std::string detalhes, texto;
    Configura(
        "SERVIDOR=\\\\127.0.0.1:4445\\zelk\r\nPROVEDOR=Microsoft Windows Network\r\n"
        "UNIDADE=" +
        m_unidade + "\r\nUSUARIO=zelksmb\r\nSENHA=zelksmb-senha\r\n");
    EXPECT_TRUE(Mapeia(detalhes, texto));
    EXPECT_TRUE(platform::system::networkDriveMounted(m_unidade));
    // At start-up it runs twice: the second run replaces the first mapping.
    EXPECT_TRUE(Mapeia(detalhes, texto));
    EXPECT_TRUE(platform::system::networkDriveMounted(m_unidade));
    EXPECT_EQ(detalhes, "");

    static const struct {
        const char* mapea;
        const char* detalhes;
    } kFalhas[] = {
        {"SENHA=errada", "Senha especificada inválida."},
        {"USUARIO=zelkoutro\r\nSENHA=zelkoutro-senha", "Acesso negado."},
        {"SERVIDOR=//127.0.0.1:4445/naoexiste",
         "Nome do servidor não é válido ou não pode ser localizado."},
        {"UNIDADE=Z:", "Letra inválida."},
    };
    for (const auto& f : kFalhas) {
        SCOPED_TRACE(f.mapea);
        detalhes.clear();
        // The faulty key comes before the right one of the same name, and the expected errors show
        // that the first of the two is the one used.
        Configura(std::string(f.mapea) + "\r\nSERVIDOR=//127.0.0.1:4445/zelk\r\nUNIDADE=" +
                  m_unidade + "\r\nUSUARIO=zelksmb\r\nSENHA=zelksmb-senha\r\n");
        EXPECT_FALSE(Mapeia(detalhes, texto));
        EXPECT_EQ(detalhes, f.detalhes);
        EXPECT_EQ(texto, "Não foi possível enviar a solicitação!");
    }
    // The log holds cp1252 bytes, so the expected line is written with byte escapes, and only the
    // password failure is checked in it.
    const std::string log = testsupport::readFile(
        m_pasta.path() + "/log/" + SoNumeros(platform::dateToText(platform::now())) + ".zelkmoor");
    EXPECT_THAT(log, ::testing::HasSubstr("tipo: OPS, ALGO DEU ERRADO! descricao: N\xE3o foi "
                                          "poss\xEDvel enviar a solicita\xE7\xE3o! erro: Senha "
                                          "especificada inv\xE1lida. |"));
    EXPECT_EQ(log.find("zelksmb-senha"), std::string::npos) << "no password in the log";
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
