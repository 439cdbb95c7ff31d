#include "common/uEventosAplicacao.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/uFechaPDV.h"

namespace {

std::vector<TApplicationEvents*> g_eventos;  // live, in creation order

// The pending end of the message loop; see PedeTerminoAplicacao.
QPointer<QTimer> g_termino;

}  // namespace

void RegistraExcecaoAplicacao(QObject* Sender, const std::exception& E) {
    std::string origem;
    if (Sender) {
        origem = Sender->metaObject()->className();
        if (!Sender->objectName().isEmpty()) origem += " " + Sender->objectName().toStdString();
    }
    RegistraLogDiario("EXCEÇÃO NÃO TRATADA", E.what(), origem);
}

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {}

bool TAplicacao::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        DisparaExcecaoAplicacao(receiver, std::current_exception());
        return true;
    }
}

TApplicationEvents::TApplicationEvents() { g_eventos.push_back(this); }

TApplicationEvents::~TApplicationEvents() { std::erase(g_eventos, this); }

void DisparaExcecaoAplicacao(QObject* Sender, std::exception_ptr Falha) {
    // Handlers take a std::exception: anything else is handed on under a text of its own.
    const std::runtime_error desconhecida("Exceção desconhecida");
    auto entrega = [&](const std::exception& e) {
        bool tratada = false;
        // A handler may free a module, and its events with it: walk a copy, check each.
        const std::vector<TApplicationEvents*> eventos = g_eventos;
        for (TApplicationEvents* ev : eventos) {
            if (std::find(g_eventos.begin(), g_eventos.end(), ev) == g_eventos.end() ||
                !ev->OnException)
                continue;
            tratada = true;
            try {
                ev->OnException(Sender, e);
            } catch (...) {
                // A failing handler must not bring the loop down either.
            }
        }
        if (!tratada) RegistraExcecaoAplicacao(Sender, e);
    };
    try {
        std::rethrow_exception(Falha);
    } catch (const std::exception& e) {
        entrega(e);
    } catch (...) {
        entrega(desconhecida);
    }
}

void PedeTerminoAplicacao() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || g_termino) return;
    // QCoreApplication::exit() is ignored while the main loop has not started (a modal dialog
    // of the start-up runs a loop of its own): the request is repeated until the main loop
    // takes it, and dropped when that loop ends.
    auto* timer = new QTimer(app);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [] { QCoreApplication::exit(0); });
    QObject::connect(
        app, &QCoreApplication::aboutToQuit, app, [] { delete g_termino.data(); },
        Qt::SingleShotConnection);
    g_termino = timer;
    timer->start();
}

bool TerminoAplicacaoPedido() { return !g_termino.isNull(); }
