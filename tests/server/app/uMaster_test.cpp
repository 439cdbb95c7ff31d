#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "platform/system/System.h"
#include "server/app/ProgramaPrincipal.h"
#include "server/app/uMaster.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Ports.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempDir.h"

namespace {

// The window with the desktop's message box, URL handler and notification area replaced by
// recorders, so that tests never block on a dialog or start a browser.
class JanelaDeTeste : public TfrmMaster {
public:
    struct Mensagem {
        QString texto;
        std::string ativaRelatorio;  // the field's value while the message was on screen
    };
    std::vector<Mensagem> mensagens;
    std::vector<QUrl> urls;
    bool bandeja = false;

protected:
    void ShowMessage(const QString& Msg) override {
        mensagens.push_back({Msg, dmConnection ? dmConnection->AtivaRelatorio : ""});
    }
    bool OpenURL(const QUrl& Url) override {
        urls.push_back(Url);
        return true;
    }
    bool TrayAvailable() const override { return bandeja; }
};

// Another program's socket holding a port on every interface.
struct PortaOcupada {
    int socket = -1;
    int porta = 0;
    PortaOcupada() {
        socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(socket, 1);
        socklen_t n = sizeof a;
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&a), &n);
        porta = ntohs(a.sin_port);
    }
    ~PortaOcupada() { ::close(socket); }
};

// The body of a GET, or "<no answer>" when nothing listens.
std::string get(int porta, const std::string& path) {
    httplib::Client c("127.0.0.1", porta);
    c.set_connection_timeout(5, 0);
    auto res = c.Get(path.c_str());
    return res ? res->body : "<no answer>";
}

const char kLogin[] = "/datasnap/rest/TServerMethods1/GetSessao/ninguem/nada";

// Lets the event loop run and go idle.
void rodaLaco() {
    QEventLoop laco;
    QTimer::singleShot(20, &laco, &QEventLoop::quit);
    laco.exec();
}

void tecla(QWidget* alvo, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(alvo, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(alvo, &release);
}

}  // namespace

class MasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        janela = std::make_unique<JanelaDeTeste>();
        janela->show();
    }
    void TearDown() override { janela.reset(); }

    void expectEstado(bool ativo) {
        EXPECT_EQ(janela->Servidor().running(), ativo);
        EXPECT_EQ(janela->ButtonStart->isEnabled(), !ativo);
        EXPECT_EQ(janela->ButtonStop->isEnabled(), ativo);
        EXPECT_EQ(janela->EditPort->isEnabled(), !ativo);
        EXPECT_TRUE(janela->ButtonOpenBrowser->isEnabled());
    }

    std::unique_ptr<JanelaDeTeste> janela;
};

TEST_F(MasterTest, StartAndStopThroughTheButtons) {
    const int porta = testsupport::freePort();
    EXPECT_EQ(get(porta, kLogin), "<no answer>");  // nothing listens before the operator starts
    expectEstado(false);

    janela->EditPort->setText(QString::number(porta));
    janela->ButtonStart->click();
    expectEstado(true);
    EXPECT_EQ(janela->Servidor().port(), porta);
    EXPECT_EQ(get(porta, kLogin), "{\"result\":[-1]}");
    EXPECT_GT(ServidorDS()->sessions().count(), 0u);
    EXPECT_TRUE(janela->mensagens.empty());

    // Stopping ends the REST sessions and the listening.
    janela->ButtonStop->click();
    expectEstado(false);
    EXPECT_EQ(ServidorDS()->sessions().count(), 0u);
    EXPECT_EQ(get(porta, kLogin), "<no answer>");

    // A new start binds afresh to the port now in the edit.
    const int outra = testsupport::freePort();
    janela->EditPort->setText(QString::number(outra));
    janela->ButtonStart->click();
    expectEstado(true);
    EXPECT_EQ(get(outra, kLogin), "{\"result\":[-1]}");
    EXPECT_EQ(get(porta, kLogin), "<no answer>");
    janela->ButtonStop->click();
}

// Tablets keep their connections open between calls. Stopping closes them and waits for the
// requests in progress without freezing the window: its events go on all the while, both
// buttons stay disabled until the stop is over, then the start button is enabled again.
TEST_F(MasterTest, StopWithIdleTabletsKeepsTheWindowResponsive) {
    const int porta = testsupport::freePort();
    janela->EditPort->setText(QString::number(porta));
    janela->ButtonStart->click();
    ASSERT_TRUE(janela->Servidor().running());
    // Ten tablets, each served once and then idle on its kept-alive connection.
    std::vector<int> tablets;
    for (int i = 0; i < 10; ++i) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(porta));
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string pedido = std::string("GET ") + kLogin + " HTTP/1.1\r\nHost: t\r\n\r\n";
        ASSERT_EQ(::send(s, pedido.data(), pedido.size(), 0), ssize_t(pedido.size()));
        std::string resposta;
        char buf[512];
        while (resposta.find("]}") == std::string::npos) {
            ssize_t n = ::recv(s, buf, sizeof buf, 0);
            ASSERT_GT(n, 0);
            resposta.append(buf, static_cast<size_t>(n));
        }
        tablets.push_back(s);
    }

    // The longest time the window went without handling its events.
    QElapsedTimer relogio;
    qint64 ultimo = 0;
    qint64 maiorPausa = 0;
    QTimer batida;
    QObject::connect(&batida, &QTimer::timeout, [&] {
        maiorPausa = std::max(maiorPausa, relogio.elapsed() - ultimo);
        ultimo = relogio.elapsed();
    });
    batida.start(10);
    relogio.start();
    janela->ButtonStop->click();
    if (janela->Parando()) {
        EXPECT_FALSE(janela->ButtonStart->isEnabled());
        EXPECT_FALSE(janela->ButtonStop->isEnabled());
        EXPECT_FALSE(janela->EditPort->isEnabled());
    }
    do {
        rodaLaco();
    } while (janela->Parando() && relogio.elapsed() < 20000);
    batida.stop();
    EXPECT_FALSE(janela->Parando());
    expectEstado(false);
    // A window blocked by the stop would pause for its whole drain (3 s).
    EXPECT_LT(maiorPausa, 1000);
    EXPECT_EQ(get(porta, kLogin), "<no answer>");
    for (int s : tablets) ::close(s);
}

// zelkconfig.ini bounds the connections of one client address and the bodies being read;
// each setting takes effect at the next start.
TEST_F(MasterTest, ListenerLimitsComeFromTheConfigurationAtStart) {
    // Gone after the test whatever its outcome: the other tests run on the defaults.
    struct Configuracao {
        const std::string arquivo = platform::system::programFolder() + "/zelkconfig.ini";
        Configuracao() {
            std::ofstream(arquivo)
                << "[CONFIG]\nCONEXOESPORCLIENTE=2\nMEMORIACORPOSMB=1\nCORPOMAXIMOMB=2\n";
        }
        ~Configuracao() { std::filesystem::remove(arquivo); }
    } configuracao;
    const int porta = testsupport::freePort();
    janela->EditPort->setText(QString::number(porta));
    janela->ButtonStart->click();
    ASSERT_TRUE(janela->Servidor().running());
    {
        testsupport::RawClient a(porta), b(porta);
        for (auto* c : {&a, &b}) {
            c->send(std::string("GET ") + kLogin + " HTTP/1.1\r\nHost: t\r\n\r\n");
            ASSERT_TRUE(c->read());
        }
        testsupport::RawClient terceira(porta);
        auto recusa = terceira.read(std::chrono::seconds(5));
        ASSERT_TRUE(recusa);
        EXPECT_EQ(recusa->status, 503);

        // A client's quarter of a mebibyte cannot hold a body of 300,000 bytes; no body may
        // pass two mebibytes.
        a.send("POST /x HTTP/1.1\r\nContent-Length: 300000\r\n\r\n");
        auto grande = a.read(std::chrono::seconds(5));
        ASSERT_TRUE(grande);
        EXPECT_EQ(grande->status, 503);
        b.send("POST /x HTTP/1.1\r\nContent-Length: 2100000\r\n\r\n");
        auto maior = b.read(std::chrono::seconds(5));
        ASSERT_TRUE(maior);
        EXPECT_EQ(maior->status, 413);
    }
    janela->ButtonStop->click();
    while (janela->Parando()) rodaLaco();
}

TEST_F(MasterTest, PortThatCannotBeUsedLeavesTheListenerStoppedWithAMessage) {
    PortaOcupada ocupada;
    static const struct {
        const char* texto;  // "%P" stands for a port in use
        const char* mensagem;
    } kCases[] = {
        {"", "Porta inválida"},
        {"abc", "Porta inválida"},
        {"80a", "Porta inválida"},
        {"80.5", "Porta inválida"},
        {"0", "Porta inválida"},
        {"-1", "Porta inválida"},
        {"65536", "Porta inválida"},
        {"70000", "Porta inválida"},
        {"99999999999", "Porta inválida"},
        {"%P", "Não foi possível iniciar o servidor na porta %P"},
    };
    for (const auto& c : kCases) {
        const QString porta = QString::number(ocupada.porta);
        const QString texto = QString::fromUtf8(c.texto).replace("%P", porta);
        SCOPED_TRACE(texto.toStdString());
        for (QPushButton* botao : {janela->ButtonStart, janela->ButtonOpenBrowser}) {
            janela->mensagens.clear();
            janela->EditPort->setText(texto);
            botao->click();
            expectEstado(false);
            ASSERT_EQ(janela->mensagens.size(), 1u);
            EXPECT_TRUE(janela->mensagens[0].texto.startsWith(
                QString::fromUtf8(c.mensagem).replace("%P", porta)))
                << janela->mensagens[0].texto.toStdString();
            EXPECT_TRUE(janela->urls.empty());  // no browser for a listener that did not start
        }
    }
}

TEST_F(MasterTest, BrowserButtonStartsFirstAndOpensTheStartPage) {
    const int porta = testsupport::freePort();
    janela->EditPort->setText(QString::number(porta));
    janela->ButtonOpenBrowser->click();
    expectEstado(true);
    ASSERT_EQ(janela->urls.size(), 1u);
    EXPECT_EQ(janela->urls[0], QUrl("http://localhost:" + QString::number(porta)));

    // While active: no second start, no change of port, the URL with the edit's text.
    janela->EditPort->setText("9999");
    janela->ButtonOpenBrowser->click();
    EXPECT_EQ(janela->Servidor().port(), porta);
    ASSERT_EQ(janela->urls.size(), 2u);
    EXPECT_EQ(janela->urls[1], QUrl("http://localhost:9999"));
    EXPECT_TRUE(janela->mensagens.empty());
    janela->ButtonStop->click();
}

TEST_F(MasterTest, IdleLoopMirrorsTheListener) {
    for (bool ativo : {false, true}) {
        SCOPED_TRACE(ativo);
        if (ativo) {
            janela->EditPort->setText(QString::number(testsupport::freePort()));
            janela->ButtonStart->click();
        }
        // Put the controls out of step; the next idle moment puts them back.
        janela->ButtonStart->setEnabled(ativo);
        janela->ButtonStop->setEnabled(!ativo);
        janela->EditPort->setEnabled(ativo);
        rodaLaco();
        expectEstado(ativo);
    }
    janela->ButtonStop->click();
}

TEST_F(MasterTest, KeyCombinationsToggleReportDesignMode) {
    static const struct {
        int key;
        Qt::KeyboardModifiers mods;
        bool alterna;
    } kCases[] = {
        {Qt::Key_Q, Qt::ControlModifier, true},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, true},
        {Qt::Key_Q, Qt::ControlModifier | Qt::KeypadModifier, true},
        {Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, false},
        {Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier, false},
        {Qt::Key_Q, Qt::NoModifier, false},
        {Qt::Key_S, Qt::ShiftModifier, false},
        {Qt::Key_S, Qt::ControlModifier, false},
        {Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, false},
        {Qt::Key_W, Qt::ControlModifier, false},
    };
    for (const auto& c : kCases) {
        // Pressed in the port edit (it passes the key on) and on the window itself.
        for (QWidget* alvo :
             {static_cast<QWidget*>(janela->EditPort), static_cast<QWidget*>(janela.get())}) {
            SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(c.mods.toInt()) + " " +
                         alvo->objectName().toStdString());
            dmConnection->AtivaRelatorio = "";
            janela->mensagens.clear();
            tecla(alvo, c.key, c.mods);
            if (!c.alterna) {
                EXPECT_TRUE(janela->mensagens.empty());
                EXPECT_EQ(dmConnection->AtivaRelatorio, "");
                continue;
            }
            // On: the message first, then "S". Off: "A" first, then the message.
            ASSERT_EQ(janela->mensagens.size(), 1u);
            EXPECT_EQ(janela->mensagens[0].texto, "Estrutura de Relatório Ativa!!!");
            EXPECT_EQ(janela->mensagens[0].ativaRelatorio, "");
            EXPECT_EQ(dmConnection->AtivaRelatorio, "S");
            tecla(alvo, c.key, c.mods);
            ASSERT_EQ(janela->mensagens.size(), 2u);
            EXPECT_EQ(janela->mensagens[1].texto, "Estrutura de Relatório Desativada!!!");
            EXPECT_EQ(janela->mensagens[1].ativaRelatorio, "A");
            EXPECT_EQ(dmConnection->AtivaRelatorio, "A");
            tecla(alvo, c.key, c.mods);
            EXPECT_EQ(dmConnection->AtivaRelatorio, "S");  // "A" is not "S": on again
        }
    }
    EXPECT_EQ(janela->EditPort->text(), "8080");  // the keys typed nothing
}

TEST(MasterMessageBox, PlainModalBoxWithTheApplicationTitle) {
    TfrmMaster janela;
    janela.show();
    dmConnection->AtivaRelatorio = "";
    QString texto;
    QString titulo;
    QTimer fecha;
    QObject::connect(&fecha, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texto = box->text();
            titulo = box->windowTitle();
            EXPECT_EQ(box->buttons().size(), 1);
            box->button(QMessageBox::Ok)->click();
        }
    });
    fecha.start(10);
    tecla(&janela, Qt::Key_Q, Qt::ControlModifier);
    fecha.stop();
    EXPECT_EQ(texto, "Estrutura de Relatório Ativa!!!");
    EXPECT_EQ(titulo, "Comunicador Quillora");
    EXPECT_EQ(dmConnection->AtivaRelatorio, "S");
}

TEST_F(MasterTest, MinimiseHidesInTheNotificationAreaAndDoubleClickRestores) {
    // Shown: the edits get the fixed word, the logged ids are cleared.
    EXPECT_EQ(janela->edUser->text().size(), 13);
    EXPECT_EQ(janela->edPass->text(), janela->edUser->text());
    EXPECT_EQ(janela->edPass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(janela->edPass->displayText(), QString(13, '*'));
    EXPECT_TRUE(janela->TrayIcon1->isVisible() || !QSystemTrayIcon::isSystemTrayAvailable());

    janela->bandeja = true;
    janela->showMinimized();
    rodaLaco();
    EXPECT_FALSE(janela->isVisible());
    EXPECT_TRUE(janela->isMinimized());
    EXPECT_TRUE(janela->TrayIcon1->isVisible());

    janela->edUser->clear();
    janela->EmpresaLogada = 3;
    janela->IDFuncionario = 4;
    janela->IDCaixa = 5;
    janela->TrayIcon1DblClick();
    EXPECT_TRUE(janela->isVisible());
    EXPECT_FALSE(janela->isMinimized());
    EXPECT_FALSE(janela->TrayIcon1->isVisible());
    EXPECT_EQ(janela->edUser->text().size(), 13);
    EXPECT_EQ(janela->EmpresaLogada, 0);
    EXPECT_EQ(janela->IDFuncionario, 0);
    EXPECT_EQ(janela->IDCaixa, 0);

    // Without a notification area the window stays within reach: minimised, not hidden.
    janela->bandeja = false;
    janela->showMinimized();
    rodaLaco();
    EXPECT_TRUE(janela->isVisible());
    EXPECT_TRUE(janela->isMinimized());
}

TEST_F(MasterTest, WindowAsTheOperatorSeesIt) {
    EXPECT_EQ(janela->windowTitle(), "SERVIDOR DE APLICATIVO");
    EXPECT_EQ(janela->size(), QSize(505, 335));
    EXPECT_EQ(janela->Label1->text(), "Porta:");
    EXPECT_EQ(janela->Label2->text(), "User:");
    EXPECT_EQ(janela->Label3->text(), "Pass:");
    EXPECT_EQ(janela->EditPort->text(), "8080");
    EXPECT_EQ(janela->ButtonStart->text(), "    Iniciar Servidor");
    EXPECT_EQ(janela->ButtonStop->text(), "    Parar Servidor");
    EXPECT_EQ(janela->ButtonOpenBrowser->text(), "Abrir no Navegador");
    EXPECT_FALSE(janela->mmBackup->isVisible());
    EXPECT_EQ(janela->mmBackup->toPlainText(), "mmBackup");
    EXPECT_EQ(janela->Image1->geometry(), QRect(0, 0, 505, 201));
    EXPECT_FALSE(janela->Image1->pixmap().isNull());
    EXPECT_FALSE(janela->ButtonStart->icon().isNull());
    EXPECT_FALSE(janela->ButtonStop->icon().isNull());
    EXPECT_FALSE(janela->Servidor().running());  // the listener does not start by itself

    const char* build = std::getenv("ZELK_BUILD_DIR");
    const QString arquivo = QString(build ? build : ".") + "/uMaster.png";
    EXPECT_TRUE(janela->grab().save(arquivo));
}

TEST(Estilo, GlossyIsAppliedAndAMissingStyleIsReported) {
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    QString erro;
    EXPECT_FALSE(AplicaEstilo(*app, "Inexistente", &erro));
    EXPECT_TRUE(erro.contains("Inexistente"));
    EXPECT_TRUE(AplicaEstilo(*app, "Glossy", &erro));
    EXPECT_TRUE(app->styleSheet().contains("QPushButton"));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Comunicador Quillora");
    ::testing::InitGoogleTest(&argc, argv);

    // A program folder of its own, with the program's resources beside it.
    testsupport::TempDir programa;
    platform::system::setProgramFolder(programa.path());
    const char* fonte = std::getenv("ZELK_SOURCE_DIR");
    std::filesystem::create_symlink(std::string(fonte ? fonte : ".") + "/resources",
                                    programa.file("resources"));
    CriaServerContainer();
    WebRequestHandler()->SetWebModuleClass(WebModuleClass);
    dmConnection = new TdmConnection;
    QString erro;
    AplicaEstilo(app, "Glossy", &erro);

    const int resultado = RUN_ALL_TESTS();
    delete dmConnection;
    dmConnection = nullptr;
    LiberaWebModules();
    LiberaServerContainer();
    platform::system::setProgramFolder({});
    return resultado;
}
