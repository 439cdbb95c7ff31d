#pragma once

// The program's surroundings for tests of the connection data module's routines: a program
// folder with its zelkconfig.ini, and an operator who answers every modal message dialog from
// a timer (wait messages return at once and are only noted).

#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "common/uMensagem.h"
#include "platform/db/Connection.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace testsupport {

//! The program's folder, with its zelkconfig.ini, for as long as the object lives.
class ProgramaTeste {
public:
    explicit ProgramaTeste(const std::string& ini) {
        writeFile(m_pasta.file("zelkconfig.ini"), ini);
        platform::system::setProgramFolder(m_pasta.path());
    }
    ~ProgramaTeste() {
        // The module gave its attachments to the pool; the files go with their folders.
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    ProgramaTeste(const ProgramaTeste&) = delete;
    ProgramaTeste& operator=(const ProgramaTeste&) = delete;
    const std::string& pasta() const { return m_pasta.path(); }

private:
    TempDir m_pasta;
};

//! Answers each modal message dialog as it shows ("&Fechar", or closing it) and notes what it
//! showed; wait messages are noted apart.
class OperadorTeste {
public:
    struct Mensagem {
        eMSG tipo;
        std::string texto, janela, detalhes;
    };

    OperadorTeste() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            TfrmMensagem* d = frmMensagem.data();
            if (!d || !d->isVisible() || d == m_ultima) return;
            m_ultima = d;
            const Mensagem m{d->Tipo(), d->lbMsg->text().toStdString(),
                             d->windowTitle().toStdString(),
                             d->mmMsgExtendida->toPlainText().toStdString()};
            if (d->Tipo() == MSG_WAIT || d->Tipo() == MSG_WAIT_WAR || d->Tipo() == WAIT_TEXT) {
                esperas.push_back(m);
                return;
            }
            vistas.push_back(m);
            if (d->btOk->isVisible())
                d->btOk->click();
            else
                d->reject();
        });
        m_timer.start();
    }

    std::vector<Mensagem> vistas;
    std::vector<Mensagem> esperas;

private:
    QTimer m_timer;
    QPointer<TfrmMensagem> m_ultima;
};

}  // namespace testsupport
