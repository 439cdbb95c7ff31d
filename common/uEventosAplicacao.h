#pragma once

// The program's application object and the application-wide events the suite's data modules
// bind: an exception that no routine caught and that reaches the message loop is handed to
// the OnException handlers and the loop goes on; the program ends only when asked to.
//
//     int main(int argc, char** argv) {
//         TAplicacao app(argc, argv);          // in place of QApplication
//         ...
//         return TAplicacao::exec();
//     }
//
//     TApplicationEvents ApplicationEvents1;   // a member of a data module
//     ApplicationEvents1.OnException = [](QObject* Sender, const std::exception& E) { ... };
//
//     PedeTerminoAplicacao();                  // ends the message loop as closing the window does

#include <QApplication>

#include <exception>
#include <functional>

//! The application object: a QApplication whose event delivery catches what an event handler,
//! slot or timer lets escape. The failure goes to the OnException handlers of the live
//! TApplicationEvents (none: it is only written to the daily log) and the event counts as
//! handled; the message loop, and the program, go on.
class TAplicacao : public QApplication {
public:
    TAplicacao(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

//! Application-wide events for a module to bind while it lives (main thread).
class TApplicationEvents {
public:
    TApplicationEvents();
    ~TApplicationEvents();
    TApplicationEvents(const TApplicationEvents&) = delete;
    TApplicationEvents& operator=(const TApplicationEvents&) = delete;

    //! An exception that reached the message loop. Sender: the object whose event failed. What
    //! the handler throws is dropped.
    std::function<void(QObject* Sender, const std::exception& E)> OnException;
};

//! Writes an uncaught failure to the daily log: title "EXCEÇÃO NÃO TRATADA", the failure's
//! text, and the class and name of the object whose event failed as details.
void RegistraExcecaoAplicacao(QObject* Sender, const std::exception& E);

//! Hands an uncaught failure to the OnException handlers as the application object does; the
//! failure must be the one being handled (call it inside a catch block).
void DisparaExcecaoAplicacao(QObject* Sender, std::exception_ptr Falha);

//! Asks the application to end its message loop, the way closing the main window ends it, so
//! that the program shuts down in its usual order. Asked before the loop runs (during
//! start-up), the loop ends as soon as it starts; modal loops running meanwhile end with it.
//! Does nothing without an application object. Main thread.
void PedeTerminoAplicacao();
//! Whether the end was asked for and the message loop has not ended yet.
bool TerminoAplicacaoPedido();
