#pragma once

#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ini/IniFile.h"
#include "platform/rest/Listener.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSystemTrayIcon;
class QUrl;

//! Puts the listener's settings of zelkconfig.ini (section CONFIG) on the listener, for its next
//! start, each its default when missing, not a number or not above 0: MEMORIACORPOSMB, the
//! mebibytes that request bodies and what they are parsed into may hold together (256);
//! CONEXOESPORCLIENTE, the connections one client address may hold open (256); CORPOMAXIMOMB,
//! the largest body a request may carry, in mebibytes (8).
void ConfiguraServidor(platform::rest::Listener& Servidor, const platform::ini::IniFile& Ini);

constexpr int kMemoriaCorposMB = 256;
constexpr int kConexoesPorCliente = 256;
//! The largest posts the suite's clients make (a DAV of 1,000 items, 500 persons, every field
//! filled) are 0.4 and 0.6 MiB of JSON, and count about three times that with their document
//! and objects (bench_body). Eight MiB leaves them more than ten times the room, and such a body
//! still fits a client's quarter of the default body memory.
constexpr int kCorpoMaximoMB = 8;

//! The server's main window: the operator starts and stops the HTTP listener on the port typed
//! in EditPort, opens the start page in a browser, hides the program in the notification area
//! and switches the report design mode of dmConnection.
class TfrmMaster : public QWidget {
public:
    explicit TfrmMaster(QWidget* parent = nullptr);
    ~TfrmMaster() override;

    void FormCreate();
    void FormShow();
    void ButtonStartClick();
    //! Ends the REST sessions and stops the listener. The stop waits for the requests in
    //! progress off the main thread: the window stays responsive, shows both buttons disabled
    //! meanwhile, and enables the start button again when the stop is over.
    void ButtonStopClick();
    void ButtonOpenBrowserClick();
    //! Mirrors the listener's state in the buttons and the port edit.
    void ApplicationEvents1Idle();
    void ApplicationEvents1Minimize();
    void TrayIcon1DblClick();

    //! The HTTP listener the window owns; not to be read while Parando().
    const platform::rest::Listener& Servidor() const { return *FServer; }
    //! Whether a stop begun by ButtonStopClick still waits for requests in progress.
    bool Parando() const { return FParada != nullptr; }
    //! Ends the REST sessions and stops the listener before returning, waiting first for a stop
    //! the stop button began. For shutdown, where nothing is left to keep responsive.
    void PararServidor();

    QLabel* Image1;
    QLabel* Label1;
    QLineEdit* EditPort;
    QLabel* Label2;
    QLineEdit* edUser;
    QLabel* Label3;
    QLineEdit* edPass;
    QPushButton* ButtonStart;
    QPushButton* ButtonStop;
    QPushButton* ButtonOpenBrowser;
    QSystemTrayIcon* TrayIcon1;
    //! Receives the progress lines of a database backup.
    QPlainTextEdit* mmBackup;

    // The logged company, employee and stock location that the suite's shared units read.
    int32_t EmpresaLogada = 0;
    int32_t IDFuncionario = 0;
    int32_t IDCaixa = 0;
    int32_t LocalEstoque = 0;
    // The company query is never opened here, so its fields read as an empty record.
    int32_t fdqEmpresaCODIGO = 0;
    std::string fdqEmpresaCNPJ;

protected:
    //! A plain modal message box with one OK button and the application title, centred on the
    //! screen.
    virtual void ShowMessage(const QString& Msg);
    //! Hands a URL to the desktop's handler for its scheme; false when none took it.
    virtual bool OpenURL(const QUrl& Url);
    //! Whether the desktop has a notification area to hide the window in.
    virtual bool TrayAvailable() const;

    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CriaCampos();
    void CriaBotoes();
    void CriaBandeja();
    //! Starts the listener on the port of EditPort; on failure tells the operator why and
    //! answers false.
    bool IniciarServidor();
    void FormKeyDown(QKeyEvent* event);
    //! Takes back a stop that has ended: joins its thread and shows the listener's state.
    void FimDaParada();

    std::unique_ptr<platform::rest::Listener> FServer;
    struct TParada;
    //! The stop in progress, if any; while it lives only its thread touches FServer.
    std::shared_ptr<TParada> FParada;
};

//! Ends every session of the REST server, when there is one.
void EncerrarSessoes();

extern TfrmMaster* frmMaster;
