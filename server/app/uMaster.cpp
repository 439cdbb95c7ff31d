#include "server/app/uMaster.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/uConnection.h"
#include "common/uTicket.h"
#include "server/app/Recursos.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"

TfrmMaster* frmMaster = nullptr;

namespace {

// The word the window writes into both edits when it shows; nothing reads them.
const char kPalavraFixa[] = "administrador";

// How long the stop button's handler waits for the stop, while the window goes on with its
// events; a longer stop ends in the background and re-enables the start button then.
constexpr std::chrono::milliseconds kEsperaNaJanela(1000);

}  // namespace

struct TfrmMaster::TParada {
    std::atomic<bool> Terminou{false};
    std::thread Thread;
    //! The stop button's handler while it waits for the stop.
    QEventLoop* Espera = nullptr;
};

void EncerrarSessoes() {
    if (auto* servidor = ServidorDS()) servidor->sessions().clear();
}

TfrmMaster::TfrmMaster(QWidget* parent) : QWidget(parent) {
    setWindowTitle("SERVIDOR DE APLICATIVO");
    setObjectName("frmMaster");
    setFixedSize(505, 335);
    setWindowIcon(QIcon(CaminhoRecurso("imagens/icone.png")));

    CriaCampos();
    CriaBotoes();

    mmBackup = new QPlainTextEdit(this);
    mmBackup->setObjectName("mmBackup");
    mmBackup->setPlainText("mmBackup");
    mmBackup->hide();

    CriaBandeja();

    // The idle handler runs each time the event loop is about to wait for events.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                [this] { ApplicationEvents1Idle(); });

    // Centred on the screen.
    if (QScreen* tela = QGuiApplication::primaryScreen())
        move(tela->availableGeometry().center() - rect().center());

    FormCreate();
    ApplicationEvents1Idle();
}

// The picture, and the port, user and password with their labels.
void TfrmMaster::CriaCampos() {
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(0, 0, 505, 201);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap(CaminhoRecurso("imagens/servidor.png")));

    auto rotulo = [this](const char* nome, const char* texto, int y) {
        auto* l = new QLabel(texto, this);
        l->setObjectName(nome);
        l->setGeometry(24, y, 48, 24);
        return l;
    };
    auto edit = [this](const char* nome, int y) {
        auto* e = new QLineEdit(this);
        e->setObjectName(nome);
        e->setGeometry(76, y, 170, 24);
        return e;
    };
    Label1 = rotulo("Label1", "Porta:", 216);
    EditPort = edit("EditPort", 216);
    EditPort->setText("8080");
    Label2 = rotulo("Label2", "User:", 254);
    edUser = edit("edUser", 254);
    Label3 = rotulo("Label3", "Pass:", 292);
    edPass = edit("edPass", 292);
    // Masked with "*" (the Glossy sheet says the same for every edit).
    edPass->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    edPass->setEchoMode(QLineEdit::Password);
}

void TfrmMaster::CriaBotoes() {
    auto botao = [this](const char* nome, const QString& texto, int y, int altura) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(nome);
        b->setGeometry(286, y, 195, altura);
        return b;
    };
    ButtonStart = botao("ButtonStart", "    Iniciar Servidor", 214, 34);
    ButtonStart->setIcon(QIcon(CaminhoRecurso("imagens/iniciar.png")));
    ButtonStart->setIconSize(QSize(24, 24));
    ButtonStop = botao("ButtonStop", "    Parar Servidor", 254, 34);
    ButtonStop->setIcon(QIcon(CaminhoRecurso("imagens/parar.png")));
    ButtonStop->setIconSize(QSize(24, 24));
    ButtonOpenBrowser = botao("ButtonOpenBrowser", "Abrir no Navegador", 294, 26);
    connect(ButtonStart, &QPushButton::clicked, this, [this] { ButtonStartClick(); });
    connect(ButtonStop, &QPushButton::clicked, this, [this] { ButtonStopClick(); });
    connect(ButtonOpenBrowser, &QPushButton::clicked, this, [this] { ButtonOpenBrowserClick(); });
}

// The icon in the notification area, through which a hidden window comes back.
void TfrmMaster::CriaBandeja() {
    TrayIcon1 = new QSystemTrayIcon(QIcon(CaminhoRecurso("imagens/icone.png")), this);
    TrayIcon1->setToolTip("Servidor de Aplicativo");
    // Some notification areas deliver single clicks only: the menu restores the window there.
    auto* menu = new QMenu(this);
    menu->addAction("Restaurar", this, [this] { TrayIcon1DblClick(); });
    TrayIcon1->setContextMenu(menu);
    connect(TrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick) TrayIcon1DblClick();
            });
    TrayIcon1->setVisible(true);
}

TfrmMaster::~TfrmMaster() {
    // An active listener is stopped with the window.
    if (FParada) FParada->Thread.join();
    FServer.reset();
}

void TfrmMaster::FormCreate() {
    FServer = std::make_unique<platform::rest::Listener>(
        [](const platform::rest::HttpRequest& r) { return WebRequestHandler()->HandleRequest(r); });
    // The module pool's limit is also the listener's: a request beyond it is refused as soon as
    // it is read, before it reaches the pool.
    FServer->setAdmission(TWebRequestHandler::MaxConnections, TWebRequestHandler::Recusa());
}

void TfrmMaster::FormShow() {
    edUser->setText(kPalavraFixa);
    edPass->setText(kPalavraFixa);
    EmpresaLogada = 0;
    IDFuncionario = 0;
    IDCaixa = 0;
}

void ConfiguraServidor(platform::rest::Listener& Servidor, const platform::ini::IniFile& Ini) {
    const auto positivo = [&](const char* chave, int padrao) {
        const int valor = Ini.readInteger("CONFIG", chave, padrao);
        return static_cast<std::size_t>(valor > 0 ? valor : padrao);
    };
    constexpr std::size_t kMiB = 1024 * 1024;
    Servidor.setBodyMemory(positivo("MEMORIACORPOSMB", kMemoriaCorposMB) * kMiB);
    Servidor.setMaxConnectionsPerAddress(positivo("CONEXOESPORCLIENTE", kConexoesPorCliente));
    platform::rest::HttpLimits limites;
    limites.maxBody = positivo("CORPOMAXIMOMB", kCorpoMaximoMB) * kMiB;
    Servidor.setLimits(limites);
}

bool TfrmMaster::IniciarServidor() {
    // The listener belongs to the stop until it is over; the start button is disabled meanwhile.
    if (FParada) return false;
    if (FServer->running()) return true;
    const QString texto = EditPort->text();
    bool numero = false;
    const int porta = texto.trimmed().toInt(&numero);
    if (!numero || porta < 1 || porta > 65535) {
        ShowMessage(
            QString("Porta inválida: \"%1\".\nInforme um número inteiro de 1 a 65535.").arg(texto));
        return false;
    }
    ConfiguraServidor(*FServer, *ConfiguracaoAtual());
    std::string erro;
    if (!FServer->start(porta, &erro)) {
        ShowMessage(QString("Não foi possível iniciar o servidor na porta %1.\n"
                            "A porta está em uso por outro programa ou não é permitida.")
                        .arg(porta));
        return false;
    }
    return true;
}

void TfrmMaster::ButtonStartClick() {
    IniciarServidor();
    ApplicationEvents1Idle();
}

void TfrmMaster::ButtonStopClick() {
    if (FParada) return;
    EncerrarSessoes();
    auto parada = std::make_shared<TParada>();
    platform::rest::Listener* servidor = FServer.get();
    parada->Thread = std::thread([this, parada, servidor] {
        servidor->stop();
        parada->Terminou = true;
        // Dropped when the window is gone first; its destructor joins this thread before.
        QMetaObject::invokeMethod(
            this, [this] { FimDaParada(); }, Qt::QueuedConnection);
    });
    FParada = parada;
    ApplicationEvents1Idle();
    // A stop with nothing in progress ends at once: the handler returns with the listener
    // stopped, as before. The window keeps handling its events meanwhile.
    QEventLoop espera;
    QTimer::singleShot(kEsperaNaJanela, &espera, &QEventLoop::quit);
    parada->Espera = &espera;
    espera.exec();
    parada->Espera = nullptr;
}

void TfrmMaster::FimDaParada() {
    if (!FParada || !FParada->Terminou) return;
    FParada->Thread.join();
    if (FParada->Espera) FParada->Espera->quit();
    FParada.reset();
    ApplicationEvents1Idle();
}

void TfrmMaster::PararServidor() {
    if (FParada) {
        FParada->Thread.join();
        FParada.reset();
    }
    EncerrarSessoes();
    FServer->stop();
}

void TfrmMaster::ButtonOpenBrowserClick() {
    const bool ativo = IniciarServidor();
    ApplicationEvents1Idle();
    if (!ativo) return;
    // The port as typed; a failure of the desktop to open it is not reported.
    OpenURL(QUrl("http://localhost:" + EditPort->text()));
}

void TfrmMaster::ApplicationEvents1Idle() {
    const bool parando = FParada != nullptr;
    const bool ativo = !parando && FServer && FServer->running();
    ButtonStart->setEnabled(!ativo && !parando);
    ButtonStop->setEnabled(ativo);
    EditPort->setEnabled(!ativo && !parando);
}

void TfrmMaster::ApplicationEvents1Minimize() {
    // Without a notification area a hidden window could not be brought back: it stays
    // minimised on the task bar instead.
    if (!TrayAvailable()) return;
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
    TrayIcon1->setVisible(true);
    TrayIcon1->showMessage("Servidor de Aplicativo", "Servidor de aplicativo",
                           QSystemTrayIcon::Information);
}

void TfrmMaster::TrayIcon1DblClick() {
    TrayIcon1->setVisible(false);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TfrmMaster::ShowMessage(const QString& Msg) {
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), Msg,
                    QMessageBox::Ok);
    box.exec();
}

bool TfrmMaster::OpenURL(const QUrl& Url) { return QDesktopServices::openUrl(Url); }

bool TfrmMaster::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TfrmMaster::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TfrmMaster::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Handled once the state change is over: a minimise by the program itself shows the window
    // again after announcing the new state.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && isMinimized()) ApplicationEvents1Minimize();
    });
}

void TfrmMaster::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Closing the main window ends the program, even while another window is open.
    if (frmMaster == this) QCoreApplication::quit();
}

void TfrmMaster::keyPressEvent(QKeyEvent* event) {
    // The edits and buttons pass on the keys they do not use, so every key pressed in the
    // window arrives here; the key is not consumed.
    FormKeyDown(event);
    QWidget::keyPressEvent(event);
}

void TfrmMaster::FormKeyDown(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const bool semMouse = QGuiApplication::mouseButtons() == Qt::NoButton;
    const bool ctrlQ = event->key() == Qt::Key_Q && mods == Qt::ControlModifier;
    const bool ctrlShiftS =
        event->key() == Qt::Key_S && mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if (!semMouse || !(ctrlQ || ctrlShiftS) || !dmConnection) return;
    if (dmConnection->AtivaRelatorio != "S") {
        ShowMessage("Estrutura de Relatório Ativa!!!");
        dmConnection->AtivaRelatorio = "S";
    } else {
        dmConnection->AtivaRelatorio = "A";
        ShowMessage("Estrutura de Relatório Desativada!!!");
    }
}
