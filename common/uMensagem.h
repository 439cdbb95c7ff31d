#pragma once

// The suite's message dialog: every message of the desktop side, and every small value it asks
// the operator for, goes through MostraMensagem, which first writes the message to the daily
// log.
//
//     MostraMensagem(MSG_CONF, "Excluir o item?", "", "", "", 0, "999", false);
//     if (RetornoMensagem == 6) ...                       // "&Sim"
//
//     MostraMensagem(MSG_INPUT_CURR, "Valor do desconto", "", "", "", 0, "999", false);
//     if (RetornoMensagem == 1) desconto = ValorDigitado; // typed as "12,50"
//
//     MostraMensagem(MSG_WAIT, "Sincronizando tabelas, aguarde...", "MULTI BASE", "", "", 0,
//                    "999", false);                       // returns at once, dialog stays up
//     ...
//     FechaMensagens();
//
// Main thread only (Qt Widgets). Dates are read as dd/mm/yyyy and amounts with a decimal
// comma, the Brazilian regional forms.

#include <QDialog>
#include <QIcon>
#include <QPixmap>
#include <QPointer>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime/DateTime.h"
#include "platform/money/Currency.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QToolButton;

//! The kinds of message, in the suite's order (0 to 22).
enum eMSG {
    MSG_ERR,
    ERR_OTHER,
    MSG_WAR,
    MSG_INF,
    INF_OTHER,
    MSG_WAIT,
    MSG_WAIT_WAR,
    WAIT_TEXT,
    MSG_CONF,
    CONF_OTHER,
    MSG_OK,
    INF_OK,
    MSG_PASSWORD,
    MSG_INPUT_TEXT,
    MSG_INPUT_DATE,
    MSG_INPUT_INT,
    MSG_INPUT_CURR,
    MSG_INPUT_PASSWORD,
    MSG_NOTACUPOM,
    MSG_CLICKYES,
    MSG_SECURITY,
    MSG_IMPRESSAO_CUPOM,
    CONF_IMPRESSAO_CUPOM,
};
inline constexpr int kTiposMensagem = CONF_IMPRESSAO_CUPOM + 1;

//! The borderless message dialog. Its parts carry the suite's names, as on the suite's form;
//! MostraMensagem fills and shows it.
class TfrmMensagem : public QDialog {
public:
    explicit TfrmMensagem(QWidget* parent = nullptr);
    ~TfrmMensagem() override;

    //! Fills the dialog for a kind (strip, picture, buttons, boxes, details) with texts that
    //! are already cleaned; the window caption becomes Titulo when it is not empty.
    void Prepara(eMSG Tipo, const std::string& Texto, const std::string& Titulo,
                 const std::string& Detalhes, const std::string& Padrao, int32_t Espera);
    //! The kind shown.
    eMSG Tipo() const { return iMsgTypeNo; }
    //! Whether the details panel is open.
    bool DetalhesAbertos() const;
    //! Opens or closes the details panel (client height 360 open, 200 closed, never below
    //! the form's minimum of 300).
    void MostraDetalhes(bool Abertos);

    QLabel* pnTiraAlerta2;
    QWidget* pnFundo;
    QLabel* imMsgStatus;
    QLabel* lbMsg;
    QLineEdit* edUsuario;
    QLineEdit* edEdit;
    QLineEdit* edData;
    QWidget* Panel1;
    QToolButton* btDetalhes;
    QPushButton* lbDetalhes;
    QPushButton* btSim;
    QPushButton* btNao;
    QPushButton* btOk;
    QPushButton* btnAguarde;
    QPushButton* btTeclado;
    QWidget* pnMsgExtendida;
    QPlainTextEdit* mmMsgExtendida;
    QTimer* TelaaFrente;
    QIcon ilDetalhes[2];
    QPixmap im[9];

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MontaTira();
    void MontaFundo();
    void MontaBotoes();
    void MontaDetalhes();
    void LigaEventos();
    bool TrataTecla(int tecla);
    void ClicaSim();
    void ClicaNao();
    void ClicaOk();
    void RecusaEntrada(const char* aviso, QWidget* caixa);
    void FicaNoTopo(bool noTopo);
    void VemParaFrente();

    eMSG iMsgTypeNo = MSG_ERR;
    int32_t iMsgSleep = 0;
};

// ---- The answers of the last dialog (main thread) ----------------------------------------------

//! The dialog created last; null once a modal one has closed, or after FechaMensagens.
extern QPointer<TfrmMensagem> frmMensagem;
//! 2 opened (and closed by other means), 1 value confirmed, 0 value refused (still open),
//! 3 "Fechar", 6 btSim, 7 btNao.
extern int32_t RetornoMensagem;
//! 2 password or security code confirmed, 6 btSim, 7 btNao, 9999 btNao of CONF_OTHER; not
//! reset when a dialog opens.
extern int32_t RetornoMensagemAux;
extern std::string SenhaDigitada;
extern std::string UsuarioDigitado;
extern platform::DateTime DataDigitada;
//! -1 when the text was no integer, or after "Fechar".
extern int32_t InteiroDigitado;
extern platform::Currency ValorDigitado;
//! Focus btSim when the dialog shows; set by each call, cleared by a click on btSim.
extern bool FocaBotaoSim;

//! Closes every open dialog, logs the message and shows it. Wait kinds (MSG_WAIT,
//! MSG_WAIT_WAR, WAIT_TEXT) return the open dialog at once, with the desktop's input blocked
//! until the next message or FechaMensagens; every other kind returns null after the operator
//! closed the dialog. Texts may be of any length and encoding (broken UTF-8 is read as
//! Windows-1252). Codigo is accepted and not used.
TfrmMensagem* MostraMensagem(eMSG Tipo, std::string_view Texto, std::string_view Titulo = {},
                             std::string_view Detalhes = {}, std::string_view Padrao = {},
                             int32_t Espera = 0, std::string_view Codigo = "999",
                             bool FocaSim = false);

//! Releases the desktop's input and frees every message dialog, shown or not.
void FechaMensagens();

//! The text without leading and trailing characters of code 32 or below, each run of k inner
//! spaces cut to k/2 rounded up, and a first letter a-z in upper case.
std::string NormalizaTexto(std::string_view Texto);
