#include "server/app/Encerramento.h"

#include <fcntl.h>
#include <ibase.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/Connection.h"
#include "server/app/uMaster.h"

namespace {

// The signals that end the program, with the names it reports them by.
const struct {
    int numero;
    const char* nome;
} kSinais[] = {
    {SIGINT, "SIGINT"},
    {SIGTERM, "SIGTERM"},
    {SIGHUP, "SIGHUP"},
};

// How long the engine may wait for its own work when it shuts down; everything of ours is
// released by then.
constexpr unsigned kEsperaMotorMs = 1000;
// The whole shutdown, from the first signal (or from the engine's shutdown): beyond it the
// process ends without waiting. The listener's own bound for requests in progress (3 s) fits.
constexpr auto kLimiteEncerramento = std::chrono::milliseconds(4500);
// The engine's own shutdown reasons are negative; programs give positive ones.
constexpr int kMotivoPrograma = 1;

// The signal handler only writes the signal's number here; the main loop reads it.
int g_sinais[2] = {-1, -1};

extern "C" void AoReceberSinal(int sinal) {
    const int errnoAntes = errno;
    const char c = static_cast<char>(sinal);
    [[maybe_unused]] const ssize_t n = ::write(g_sinais[1], &c, 1);
    errno = errnoAntes;
}

// Asked by the engine before it shuts down: on a signal it stays up, and the program ends
// through its own shutdown, which shuts the engine down last.
int AoDesligarMotor(const int motivo, const int, void*) { return motivo == fb_shutrsn_signal; }

const char* NomeSinal(int numero) {
    for (const auto& s : kSinais)
        if (s.numero == numero) return s.nome;
    return "sinal";
}

void Diz(const std::string& texto) {
    const std::string linha = "comunicador: " + texto + "\n";
    [[maybe_unused]] const ssize_t n = ::write(2, linha.data(), linha.size());
}

// The bound of the shutdown, watched on a thread of its own. Never freed: the thread may still
// wait on it while the exit handlers run.
struct TLimite {
    std::mutex Mutex;
    bool Armado = false;
};
TLimite& Limite() {
    static TLimite* limite = new TLimite;
    return *limite;
}

void ArmaLimite() {
    {
        std::lock_guard lock(Limite().Mutex);
        if (Limite().Armado) return;
        Limite().Armado = true;
    }
    std::thread([] {
        std::this_thread::sleep_for(kLimiteEncerramento);
        Diz("o encerramento passou de 4,5 s: o processo termina sem esperar mais");
        ::_exit(3);
    }).detach();
}

// Qt's own message output, for the messages it would have written without us.
QtMessageHandler g_mensagensQt = nullptr;

bool DisplayPerdido() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return false;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection());
}

// Qt warns that the X connection broke and then calls exit() at once, from the main thread,
// while the listener's threads still serve: the service stops here, before that exit.
void AoMensagemQt(QtMsgType tipo, const QMessageLogContext& contexto, const QString& texto) {
    if (g_mensagensQt)
        g_mensagensQt(tipo, contexto, texto);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(tipo, contexto, texto)));
    static bool perdido = false;  // the main thread's: DisplayPerdido answers only there
    if (tipo == QtWarningMsg && !perdido && DisplayPerdido()) {
        perdido = true;
        Diz("a conexão com o display X foi perdida: encerrando");
        ArmaLimite();
        EncerraServico();
    }
}

void AoSairDoProcesso() { EncerraServico(); }

bool g_pedido = false;  // main thread only

void LeSinais() {
    char lidos[16];
    for (ssize_t n; (n = ::read(g_sinais[0], lidos, sizeof lidos)) > 0;) {
        if (g_pedido) continue;
        g_pedido = true;
        Diz(std::string(NomeSinal(lidos[0])) + " recebido: encerrando");
        ArmaLimite();
        // Ends every loop of the main thread, a modal dialog's too; the main block then runs
        // the shutdown as when the window is closed.
        QCoreApplication::exit(0);
    }
}

}  // namespace

void AssumeSinais() {
    if (g_sinais[0] >= 0) return;
    if (::pipe2(g_sinais, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_sinais[0] = g_sinais[1] = -1;
        return;
    }
    struct sigaction acao {};
    acao.sa_handler = AoReceberSinal;
    acao.sa_flags = SA_RESTART;
    sigemptyset(&acao.sa_mask);
    for (const auto& s : kSinais) sigaddset(&acao.sa_mask, s.numero);
    for (const auto& s : kSinais) sigaction(s.numero, &acao, nullptr);
    ISC_STATUS_ARRAY status;
    fb_shutdown_callback(status, AoDesligarMotor, fb_shut_confirmation, nullptr);
}

void VigiaSinais() {
    static bool vigiando = false;
    if (vigiando || !QCoreApplication::instance()) return;
    vigiando = true;
    if (g_sinais[0] >= 0) {
        auto* notificador =
            new QSocketNotifier(g_sinais[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notificador, &QSocketNotifier::activated, [] { LeSinais(); });
    }
    g_mensagensQt = qInstallMessageHandler(AoMensagemQt);
    // Registered once Qt exists, so it runs before the exit handlers of what Qt set up so far.
    std::atexit(AoSairDoProcesso);
}

bool EncerramentoPedido() { return g_pedido; }

void ParaServico() {
    static std::atomic<bool> parado{false};
    if (parado.exchange(true)) return;
    if (frmMaster) frmMaster->PararServidor();
}

void EncerraServico() {
    ParaServico();
    EncerraBanco();
}

void EncerraBanco() {
    static std::atomic<bool> feito{false};
    if (feito.exchange(true)) return;
    ArmaLimite();
    platform::db::clearPool();
    fb_shutdown(kEsperaMotorMs, kMotivoPrograma);
}
