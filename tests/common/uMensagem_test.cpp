// The message dialog on the offscreen platform, driven as an operator would: a timer finds the
// open dialog, types into its boxes and presses keys or clicks buttons; the test then reads
// the answer variables.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "common/uFechaPDV.h"
#include "common/uMensagem.h"
#include "platform/datetime/DateTime.h"
#include "platform/text/Text.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

using Acao = std::function<void(TfrmMensagem&)>;

// Shows a modal message and runs `acao` on the dialog once it is up. A dialog that the action
// left open is closed after ten seconds and the test fails, so no test can hang.
void Mostra(eMSG tipo, const Acao& acao, const std::string& texto = "texto",
            const std::string& titulo = "", const std::string& detalhes = "",
            const std::string& padrao = "", bool focaSim = false) {
    // Set on the first sighting of the dialog, so the action runs exactly once.
    bool agiu = false;
    // Polls every 5 ms; its timeouts are handled by the event loop of the modal dialog that
    // MostraMensagem runs.
    QTimer procura;
    procura.setInterval(5);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        // frmMensagem is a guarded pointer to the dialog that is up, null when there is none.
        TfrmMensagem* d = frmMensagem.data();
        if (!d || !d->isVisible() || agiu) return;
        agiu = true;
        procura.stop();
        acao(*d);
    });
    // The watchdog fails the test and closes every message, so a dialog the action left open
    // cannot block MostraMensagem for ever.
    QTimer vigia;
    vigia.setSingleShot(true);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        ADD_FAILURE() << "the dialog was still open";
        FechaMensagens();
    });
    procura.start();
    vigia.start(10000);
    // Modal kinds return null; only the wait kinds hand back their dialog.
    EXPECT_EQ(MostraMensagem(tipo, texto, titulo, detalhes, padrao, 0, "999", focaSim), nullptr);
    EXPECT_TRUE(agiu) << "the dialog never showed";
    // By the time MostraMensagem returns, the dialog has been freed.
    EXPECT_TRUE(frmMensagem.isNull());
}

void Tecla(TfrmMensagem& d, Qt::Key tecla) {
    // Keys go to the focused widget, so Return presses whichever button has focus, and to the
    // dialog itself when nothing has focus.
    QWidget* alvo = d.focusWidget() ? d.focusWidget() : &d;
    QTest::keyClick(alvo, tecla);
}

// Types any text, letters outside ASCII too, one key event per character.
void Teclas(QWidget* caixa, const QString& texto) {
    for (QChar c : texto) {
        // Key_unknown with the character as text makes a line edit insert it whatever it is,
        // letters outside ASCII included.
        QKeyEvent desce(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent sobe(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(caixa, &desce);
        QApplication::sendEvent(caixa, &sobe);
    }
}

// Select-all and Backspace empty the box first, so every entry starts from a clean box.
void Digita(QLineEdit* caixa, const QString& texto) {
    caixa->setFocus();
    caixa->selectAll();
    QTest::keyClick(caixa, Qt::Key_Backspace);
    Teclas(caixa, texto);
}

void Clica(QPushButton* botao) { QTest::mouseClick(botao, Qt::LeftButton); }

std::string Corda(const QString& s) { return s.toStdString(); }

class Mensagem : public ::testing::Test {
protected:
    // Sentinel values, so each test can tell which answer variables a dialog wrote and which it
    // left alone.
    void SetUp() override {
        platform::system::setProgramFolder(m_pasta.path());
        RetornoMensagemAux = -5;
        SenhaDigitada = UsuarioDigitado = "antes";
        InteiroDigitado = -5;
        DataDigitada = 12345;
        ValorDigitado = platform::Currency::fromInt(77);
    }
    // Closes anything a failed test left open, so the next test starts with no dialog.
    void TearDown() override { FechaMensagens(); }
    // Reads today's day file in this test's folder, where every message shown is logged.
    std::string Log() const {
        return testsupport::readFile(m_pasta.path() + "/log/" +
                                     SoNumeros(platform::dateToText(platform::now())) +
                                     ".zelkmoor");
    }
    testsupport::TempDir m_pasta;
};

// ---- What each kind shows -----------------------------------------------------------------------

struct Aparencia {
    // One row per kind: its caption, strip heading, strip colour, picture index in d.im, button
    // labels, and whether TelaaFrente runs.
    eMSG tipo;
    const char* janela;
    const char* tira;
    // Only MSG_NOTACUPOM has no colour here, so its strip colour goes unchecked.
    QColor cor;  // invalid: the strip's own colour
    int figura;
    const char* sim;  // null: hidden
    const char* nao;
    const char* ok;
    bool timer;
};
const QColor kVermelho(255, 0, 0), kLaranja(234, 117, 0), kAzul(0, 113, 225), kVerde(0, 128, 0),
    kCinza(128, 128, 128), kAzulClaro(37, 157, 245);
const char* const kAtencao = "ISTO REQUER SUA ATENÇÃO";
const char* const kInsira = "INSIRA UM VALOR";

const Aparencia kAparencias[] = {
    {MSG_ERR, "OCORREU UM ERRO", "OCORREU UM ERRO", kVermelho, 1, nullptr, nullptr, "&Fechar",
     true},
    {ERR_OTHER, "OCORREU UM ERRO", "OCORREU UM ERRO", kVermelho, 1, nullptr, nullptr, "&Fechar",
     true},
    {MSG_WAR, "CUIDADO", "CUIDADO", kLaranja, 0, nullptr, nullptr, "&Fechar", true},
    {MSG_INF, "INFORMAÇÃO AO USUÁRIO", "INFORMAÇÃO AO USUÁRIO", kAzul, 3, nullptr, nullptr,
     "&Fechar", false},
    {INF_OTHER, "INFORMAÇÃO AO USUÁRIO", "INFORMAÇÃO AO USUÁRIO", kAzul, 3, nullptr, nullptr,
     "&Fechar", false},
    {MSG_CONF, kAtencao, kAtencao, kLaranja, 2, "&Sim", "&Não", nullptr, true},
    {CONF_OTHER, kAtencao, kAtencao, kLaranja, 2, "&Sim", "&Não", nullptr, true},
    {MSG_OK, "PROCEDIMENTO CONCLUÍDO", "PROCEDIMENTO CONCLUÍDO", kVerde, 4, nullptr, nullptr, "&OK",
     true},
    {INF_OK, "PROCEDIMENTO CONCLUÍDO", "PROCEDIMENTO CONCLUÍDO", kVerde, 4, nullptr, nullptr, "&OK",
     true},
    {MSG_PASSWORD, "DIGITE O USUÁRIO E A SENHA", "SENHA DE LIBERAÇÃO", kCinza, 8, nullptr, "&OK",
     "&Fechar", true},
    {MSG_INPUT_TEXT, kInsira, kInsira, kAzulClaro, 7, nullptr, "&OK", "&Fechar", false},
    {MSG_INPUT_DATE, kInsira, kInsira, kAzulClaro, 7, nullptr, "&OK", "&Fechar", false},
    {MSG_INPUT_INT, kInsira, kInsira, kAzulClaro, 7, nullptr, "&OK", "&Fechar", false},
    {MSG_INPUT_CURR, kInsira, kInsira, kAzulClaro, 7, nullptr, "&OK", "&Fechar", false},
    {MSG_INPUT_PASSWORD, kInsira, kInsira, kAzulClaro, 8, nullptr, "&OK", "&Fechar", false},
    {MSG_NOTACUPOM, "ESCOLHA CUPOM OU NOTA FISCAL", "ESCOLHA CUPOM OU NOTA FISCAL", QColor(), 2,
     "&Nota", "&Cupom", nullptr, false},
    {MSG_CLICKYES, kAtencao, kAtencao, kLaranja, 2, "&Sim", "&Não", nullptr, true},
    {MSG_SECURITY, "DIGITE O CÓDIGO DE SEGURANÇA", "CÓDIGO DE SEGURANÇA", kCinza, 8, nullptr, "&OK",
     "&Fechar", true},
    {MSG_IMPRESSAO_CUPOM, kAtencao, kAtencao, kLaranja, 2, "Principal", "Secundário", nullptr,
     true},
    {CONF_IMPRESSAO_CUPOM, kAtencao, kAtencao, kLaranja, 2, "Principal", "Secundário", nullptr,
     true},
};

void ConfereBotao(QPushButton* botao, const char* texto) {
    SCOPED_TRACE(Corda(botao->objectName()));
    // isVisibleTo(window) asks whether the button is shown within its dialog, apart from the
    // dialog's own visibility.
    EXPECT_EQ(botao->isVisibleTo(botao->window()), texto != nullptr);
    if (texto) {
        EXPECT_EQ(Corda(botao->text()), texto);
    }
}

TEST_F(Mensagem, EachKindShowsItsHeadingColourPictureAndButtons) {
    for (const auto& c : kAparencias) {
        // The strip heading and the kind's number identify each case in a failure.
        SCOPED_TRACE(c.tira + std::string(" / kind ") + std::to_string(c.tipo));
        Mostra(c.tipo, [&](TfrmMensagem& d) {
            EXPECT_EQ(Corda(d.windowTitle()), c.janela);
            EXPECT_EQ(Corda(d.pnTiraAlerta2->text()), c.tira);
            if (c.cor.isValid()) {
                EXPECT_THAT(Corda(d.pnTiraAlerta2->styleSheet()),
                            ::testing::HasSubstr(QStringLiteral("rgb(%1, %2, %3)")
                                                     .arg(c.cor.red())
                                                     .arg(c.cor.green())
                                                     .arg(c.cor.blue())
                                                     .toStdString()));
            }
            ASSERT_FALSE(d.im[c.figura].isNull()) << "picture im" << c.figura << " missing";
            EXPECT_EQ(d.imMsgStatus->pixmap().toImage(), d.im[c.figura].toImage());
            ConfereBotao(d.btSim, c.sim);
            ConfereBotao(d.btNao, c.nao);
            ConfereBotao(d.btOk, c.ok);
            EXPECT_EQ(d.TelaaFrente->isActive(), c.timer);
            EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
            EXPECT_EQ(d.Tipo(), c.tipo);
            FechaMensagens();
        });
        // Closed through FechaMensagens, never by a button, so the answer is 2.
        EXPECT_EQ(RetornoMensagem, 2) << "closed by other means";
    }
}

TEST_F(Mensagem, TitleSetsOnlyTheWindowCaptionAndTheLogGetsTheCleanedTexts) {
    Mostra(
        MSG_WAR,
        [](TfrmMensagem& d) {
            // The title is capitalised like any text and goes to the caption only; the strip keeps
            // the kind's heading.
            EXPECT_EQ(Corda(d.windowTitle()), "Meu título");
            EXPECT_EQ(Corda(d.pnTiraAlerta2->text()), "CUIDADO");
            // The message is trimmed and capitalised, and its inner run of three spaces becomes
            // two.
            EXPECT_EQ(Corda(d.lbMsg->text()), "Estoque  baixo");
            Clica(d.btOk);
        },
        "  estoque   baixo  ", "meu título", "   ");
    EXPECT_EQ(RetornoMensagem, 3);
    EXPECT_THAT(
        Log(), ::testing::HasSubstr(" tipo: Meu t\xEDtulo descricao: Estoque  baixo erro:  |\r\n"));
}

// ---- Buttons and what they store ----------------------------------------------------------------

enum class Botao { Sim, Nao, Ok };
QPushButton* BotaoDe(TfrmMensagem& d, Botao b) {
    // Maps the Botao enum to the dialog's button, so each case names its button by role.
    return b == Botao::Sim ? d.btSim : b == Botao::Nao ? d.btNao : d.btOk;
}

// Ok gives 3 and Sim and Não give 6 and 7; RetornoMensagemAux follows them, except CONF_OTHER's
// Não, which stores 9999, and Ok, which leaves it alone.
TEST_F(Mensagem, ButtonsStoreTheirAnswers) {
    static const struct {
        eMSG tipo;
        Botao botao;
        int retorno, aux;
    } kCasos[] = {
        {MSG_ERR, Botao::Ok, 3, -5},
        {MSG_CONF, Botao::Sim, 6, 6},
        {MSG_CONF, Botao::Nao, 7, 7},
        {CONF_OTHER, Botao::Nao, 7, 9999},
        {MSG_NOTACUPOM, Botao::Sim, 6, 6},
        {MSG_NOTACUPOM, Botao::Nao, 7, 7},
        {MSG_IMPRESSAO_CUPOM, Botao::Nao, 7, 7},
        {CONF_IMPRESSAO_CUPOM, Botao::Sim, 6, 6},
        {MSG_OK, Botao::Ok, 3, -5},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE("kind " + std::to_string(c.tipo) + " button " + std::to_string(int(c.botao)));
        // Reset for every case, so an earlier case's answer cannot pass for this one's.
        RetornoMensagemAux = -5;
        Mostra(c.tipo, [&](TfrmMensagem& d) { Clica(BotaoDe(d, c.botao)); });
        EXPECT_EQ(RetornoMensagem, c.retorno);
        EXPECT_EQ(RetornoMensagemAux, c.aux);
    }
}

TEST_F(Mensagem, ClickYesClosesOnlyThroughSim) {
    // Set before the call; only a click on btSim clears it again.
    FocaBotaoSim = true;
    Mostra(MSG_CLICKYES, [](TfrmMensagem& d) {
        // Neither Não nor Esc closes this kind, and the answer stays 2 until Sim is clicked.
        Clica(d.btNao);
        Tecla(d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(RetornoMensagem, 2);
        Clica(d.btSim);
    });
    EXPECT_EQ(RetornoMensagem, 6);
    EXPECT_FALSE(FocaBotaoSim) << "a click on btSim clears it";
}

TEST_F(Mensagem, PasswordAndSecurityCodeAreConfirmedWithTheirUser) {
    // For the password kinds btNao is labelled "&OK" and btOk "&Fechar", so confirming goes
    // through btNao.
    Mostra(MSG_PASSWORD, [](TfrmMensagem& d) {
        EXPECT_TRUE(d.edUsuario->isVisible());
        EXPECT_EQ(d.edEdit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.focusWidget(), d.edUsuario) << "first box in tab order";
        // Typed through Teclas because "ã" cannot be sent as a plain key click; the box turns
        // every letter into a capital.
        Teclas(d.edUsuario, QString::fromUtf8("joão.silva"));
        EXPECT_EQ(Corda(d.edUsuario->text()), "JOÃO.SILVA") << "the user box writes capitals";
        // Enter without a default button moves on: user box, password box, btNao.
        Tecla(d, Qt::Key_Return);
        EXPECT_EQ(d.focusWidget(), d.edEdit);
        QTest::keyClicks(d.edEdit, "s3Nha");
        Tecla(d, Qt::Key_Return);
        EXPECT_EQ(d.focusWidget(), d.btNao);
        EXPECT_TRUE(d.isVisible());
        Tecla(d, Qt::Key_Return);
    });
    // Confirming stores 1, and RetornoMensagemAux 2, for both the password and the security code.
    EXPECT_EQ(RetornoMensagem, 1);
    EXPECT_EQ(RetornoMensagemAux, 2);
    EXPECT_EQ(UsuarioDigitado, "JOÃO.SILVA");
    EXPECT_EQ(SenhaDigitada, "s3Nha");

    Mostra(MSG_SECURITY, [](TfrmMensagem& d) {
        EXPECT_FALSE(d.edUsuario->isVisible());
        EXPECT_EQ(d.focusWidget(), d.edEdit);
        QTest::keyClicks(d.edEdit, "4321");
        Clica(d.btNao);
    });
    EXPECT_EQ(RetornoMensagem, 1);
    EXPECT_EQ(RetornoMensagemAux, 2);
    EXPECT_EQ(SenhaDigitada, "4321");
    // The security kind hides the user box and stores an empty user.
    EXPECT_EQ(UsuarioDigitado, "");
}

TEST_F(Mensagem, FecharAfterAnInputClearsTheTypedValuesButNotDateAndAmount) {
    // Here btOk is "&Fechar": the typed 15 is thrown away rather than read.
    Mostra(MSG_INPUT_INT, [](TfrmMensagem& d) {
        QTest::keyClicks(d.edEdit, "15");
        Clica(d.btOk);
    });
    EXPECT_EQ(RetornoMensagem, 3);
    EXPECT_EQ(SenhaDigitada, "");
    EXPECT_EQ(UsuarioDigitado, "");
    EXPECT_EQ(InteiroDigitado, -1);
    // Closing without confirming resets the text and integer answers but leaves the date and
    // amount sentinels in place.
    EXPECT_EQ(DataDigitada, 12345);
    EXPECT_EQ(ValorDigitado, platform::Currency::fromInt(77));
}

TEST_F(Mensagem, TextBoxStartsWithTheDefaultAndEnterConfirmsIt) {
    Mostra(
        MSG_INPUT_TEXT,
        [](TfrmMensagem& d) {
            EXPECT_EQ(d.edEdit->echoMode(), QLineEdit::Normal);
            EXPECT_EQ(Corda(d.edEdit->text()), "Mesa 4");
            // The caret sits at 6, the length of "Mesa 4", with nothing selected, so the 2 typed
            // next is appended.
            EXPECT_EQ(d.edEdit->cursorPosition(), 6) << "caret after the default text";
            EXPECT_EQ(Corda(d.edEdit->selectedText()), "");
            QTest::keyClicks(d.edEdit, "2");
            // Key_Enter, the keypad key, confirms just as Return does.
            Tecla(d, Qt::Key_Enter);
        },
        "Nome", "", "", "Mesa 4");
    EXPECT_EQ(RetornoMensagem, 1);
    EXPECT_EQ(SenhaDigitada, "Mesa 42");

    Mostra(
        MSG_INPUT_PASSWORD,
        [](TfrmMensagem& d) {
            EXPECT_EQ(d.edEdit->echoMode(), QLineEdit::Password);
            // The default of "padrao" is not put into a password box.
            EXPECT_EQ(Corda(d.edEdit->text()), "") << "no default for a password";
            QTest::keyClicks(d.edEdit, "x");
            Tecla(d, Qt::Key_Return);
        },
        "Senha", "", "", "padrao");
    EXPECT_EQ(RetornoMensagem, 1);
    EXPECT_EQ(SenhaDigitada, "x");
}

// ---- Regional readings --------------------------------------------------------------------------

TEST_F(Mensagem, DatesAreReadDayMonthYearAndRefusedInPlace) {
    // Empty and half-typed dates, 31/02, 29/02 of a non-leap year, day 00 and month 13 are
    // refused; 29/02/2024 falls in a leap year and is accepted.
    static const struct {
        const char* digitado;
        bool aceito;
    } kDatas[] = {
        {"", false},           {"12/05/", false},     {"31/02/2024", false}, {"29/02/2023", false},
        {"00/01/2024", false}, {"15/13/2024", false}, {"29/02/2024", true},
    };
    Mostra(MSG_INPUT_DATE, [](TfrmMensagem& d) {
        // The date kind hides the text box and uses the masked date box, which starts as
        // "__/__/____".
        EXPECT_FALSE(d.edEdit->isVisible());
        EXPECT_EQ(Corda(d.edData->displayText()), "__/__/____");
        for (const auto& c : kDatas) {
            SCOPED_TRACE(c.digitado);
            // The slashes come from the mask, so "31/02/2024" is typed as "31022024".
            Digita(d.edData, QString::fromLatin1(c.digitado).remove(u'/'));
            Clica(d.btNao);
            // An accepted date closes the dialog, which ends the action.
            if (c.aceito) return;
            EXPECT_TRUE(d.isVisible());
            // A refused date keeps the dialog open and stores 0, shows the red hint and puts the
            // focus back on the date box.
            EXPECT_EQ(RetornoMensagem, 0);
            EXPECT_EQ(Corda(d.lbMsg->text()), "Insira uma Data Válida (Ex: 01/01/2000)");
            EXPECT_THAT(Corda(d.lbMsg->styleSheet()), ::testing::HasSubstr("red"));
            EXPECT_EQ(d.focusWidget(), d.edData);
        }
    });
    EXPECT_EQ(RetornoMensagem, 1);
    EXPECT_EQ(DataDigitada, platform::encodeDate(2024, 2, 29));
}

TEST_F(Mensagem, AmountsAreReadWithADecimalCommaIntoCurrency) {
    static const struct {
        const char* digitado;
        // Each entry pairs what the operator types with the Currency text it should read as, in
        // points.
        const char* valor;  // null: refused, the dialog stays
    } kValores[] = {
        {"12,50", "12.5"},
        {"-0,0001", "-0.0001"},
        {",5", "0.5"},
        {"1e3", "1000"},
        {"12,34565", "12.3456"},
        {" 7 ", "7"},
        {"1.500", nullptr},
        {"abc", nullptr},
        {"", nullptr},
        {"1,2,3", nullptr},
        {"99999999999999999999", nullptr},
    };
    for (const auto& c : kValores) {
        SCOPED_TRACE(c.digitado);
        Mostra(MSG_INPUT_CURR, [&](TfrmMensagem& d) {
            Digita(d.edEdit, QString::fromLatin1(c.digitado));
            Clica(d.btNao);
            if (c.valor) return;
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(RetornoMensagem, 0);
            EXPECT_EQ(Corda(d.lbMsg->text()), "Insira um valor numérico real válido!");
            EXPECT_EQ(d.focusWidget(), d.edEdit);
            // A refused amount is left through Fechar, so the answer is 3.
            Clica(d.btOk);
        });
        if (c.valor) {
            EXPECT_EQ(RetornoMensagem, 1);
            EXPECT_EQ(ValorDigitado.toString(), c.valor);
        } else {
            EXPECT_EQ(RetornoMensagem, 3);
        }
    }
}

TEST_F(Mensagem, IntegersThatAreNotOneAreTakenAsMinusOne) {
    static const struct {
        const char* digitado;
        int valor;
    } kInteiros[] = {{"42", 42}, {"-7", -7},         {"12a", -1},
                     {"", -1},   {"2147483648", -1}, {"-2147483648", INT32_MIN}};
    for (const auto& c : kInteiros) {
        SCOPED_TRACE(c.digitado);
        Mostra(MSG_INPUT_INT, [&](TfrmMensagem& d) {
            QTest::keyClicks(d.edEdit, QString::fromLatin1(c.digitado));
            // Return always confirms, so the answer is 1 whatever was typed; only InteiroDigitado
            // shows whether the text was read.
            Tecla(d, Qt::Key_Return);
        });
        EXPECT_EQ(RetornoMensagem, 1);
        EXPECT_EQ(InteiroDigitado, c.valor);
    }
}

// ---- Keyboard -----------------------------------------------------------------------------------

TEST_F(Mensagem, EscPressesTheKindsCancelButton) {
    static const struct {
        eMSG tipo;
        int retorno;  // 2: nothing happened, the dialog stays
    } kCasos[] = {{MSG_ERR, 3},       {MSG_INPUT_INT, 3}, {MSG_CONF, 7}, {MSG_IMPRESSAO_CUPOM, 7},
                  {MSG_NOTACUPOM, 2}, {MSG_CLICKYES, 2}};
    for (const auto& c : kCasos) {
        SCOPED_TRACE("kind " + std::to_string(c.tipo));
        Mostra(c.tipo, [&](TfrmMensagem& d) {
            Tecla(d, Qt::Key_Escape);
            if (c.retorno == 2) {
                EXPECT_TRUE(d.isVisible());
                FechaMensagens();
            }
        });
        EXPECT_EQ(RetornoMensagem, c.retorno);
    }
}

TEST_F(Mensagem, EnterPressesTheFocusedButton) {
    Mostra(MSG_CONF, [](TfrmMensagem& d) {
        // btNao comes first in the tab order; passing true as focaSim puts the focus on btSim
        // instead.
        EXPECT_EQ(d.focusWidget(), d.btNao) << "first button in tab order";
        Tecla(d, Qt::Key_Return);
    });
    EXPECT_EQ(RetornoMensagem, 7);
    Mostra(
        MSG_CONF,
        [](TfrmMensagem& d) {
            EXPECT_EQ(d.focusWidget(), d.btSim);
            Tecla(d, Qt::Key_Return);
        },
        "texto", "", "", "", true);
    EXPECT_EQ(RetornoMensagem, 6);
    Mostra(MSG_NOTACUPOM, [](TfrmMensagem& d) { Tecla(d, Qt::Key_Return); });
    // For MSG_NOTACUPOM btNao is "&Cupom", so Enter answers 7.
    EXPECT_EQ(RetornoMensagem, 7) << "\"&Cupom\"";
}

// ---- Details ------------------------------------------------------------------------------------

TEST_F(Mensagem, DetailsPanelAndSwitch) {
    static const struct {
        eMSG tipo;
        const char* detalhes;
        // aberto is the details panel shown at start, chave the switch and its label; error and OK
        // kinds open the panel even when details are empty.
        bool aberto, chave;
    } kCasos[] = {
        {ERR_OTHER, "", true, false},   {MSG_OK, "pilha", true, false},
        {INF_OK, "pilha", true, true},  {MSG_INF, "pilha", false, true},
        {MSG_INF, "   ", false, false}, {MSG_WAR, "", false, false},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE("kind " + std::to_string(c.tipo) + " details '" + c.detalhes + "'");
        Mostra(
            c.tipo,
            [&](TfrmMensagem& d) {
                EXPECT_EQ(d.DetalhesAbertos(), c.aberto);
                EXPECT_EQ(d.pnMsgExtendida->isVisible(), c.aberto);
                EXPECT_EQ(d.btDetalhes->isVisible(), c.chave);
                EXPECT_EQ(d.lbDetalhes->isVisible(), c.chave);
                // The dialog is 360 high with the panel open and 300 with it closed.
                EXPECT_EQ(d.height(), c.aberto ? 360 : 300);
                // The panel holds the details after NormalizaTexto, so "   " becomes empty.
                EXPECT_EQ(Corda(d.mmMsgExtendida->toPlainText()), NormalizaTexto(c.detalhes));
                FechaMensagens();
            },
            "texto", "", c.detalhes);
    }
}

TEST_F(Mensagem, DetailsSwitchTogglesPanelHeightAndLabel) {
    Mostra(
        MSG_INF,
        [](TfrmMensagem& d) {
            EXPECT_EQ(Corda(d.lbDetalhes->text()), "&Exibir detalhamento de mensagem");
            // The label toggles the panel as the button does; opening shows the first icon and
            // switches the label to "Ocultar".
            Clica(d.lbDetalhes);
            EXPECT_TRUE(d.pnMsgExtendida->isVisible());
            EXPECT_EQ(d.height(), 360);
            EXPECT_EQ(Corda(d.lbDetalhes->text()), "&Ocultar detalhamento de mensagem");
            EXPECT_EQ(d.btDetalhes->icon().cacheKey(), d.ilDetalhes[0].cacheKey());
            QTest::mouseClick(d.btDetalhes, Qt::LeftButton);
            EXPECT_FALSE(d.pnMsgExtendida->isVisible());
            // Closing asks for 200, but the form's minimum height holds it at 300.
            EXPECT_EQ(d.height(), 300) << "200 asked, the form's minimum of 300 wins";
            EXPECT_EQ(d.btDetalhes->icon().cacheKey(), d.ilDetalhes[1].cacheKey());
            Clica(d.btOk);
        },
        "texto", "", "linha 1\nlinha 2");
}

// ---- Wait messages ------------------------------------------------------------------------------

TEST_F(Mensagem, WaitKindsShowTheirHeadingAndReturnTheOpenDialog) {
    // Wait kinds share one heading; they differ in colour and picture, and MostraMensagem returns
    // them open.
    static const struct {
        eMSG tipo;
        QColor cor;
        int figura;
    } kEsperas[] = {{MSG_WAIT, kAzul, 5}, {MSG_WAIT_WAR, kLaranja, 0}, {WAIT_TEXT, kAzul, 5}};
    for (const auto& c : kEsperas) {
        SCOPED_TRACE("kind " + std::to_string(c.tipo));
        TfrmMensagem* d = MostraMensagem(c.tipo, "espere");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Corda(d->windowTitle()), "AGUARDE, ISTO PODE DEMORAR");
        EXPECT_EQ(Corda(d->pnTiraAlerta2->text()), "AGUARDE, ISTO PODE DEMORAR");
        EXPECT_THAT(Corda(d->pnTiraAlerta2->styleSheet()),
                    ::testing::HasSubstr(QStringLiteral("rgb(%1, %2, %3)")
                                             .arg(c.cor.red())
                                             .arg(c.cor.green())
                                             .arg(c.cor.blue())
                                             .toStdString()));
        EXPECT_EQ(d->imMsgStatus->pixmap().toImage(), d->im[c.figura].toImage());
        EXPECT_FALSE(d->btSim->isVisible());
        EXPECT_FALSE(d->btNao->isVisible());
        // No Sim or Não buttons and no TelaaFrente timer while waiting.
        EXPECT_FALSE(d->TelaaFrente->isActive());
        FechaMensagens();
    }
}

TEST_F(Mensagem, WaitMessagesStayUntilTheNextMessageOrFechaMensagens) {
    // Returned at once and not modal, so the caller keeps running while the wait message stays on
    // top.
    QPointer<TfrmMensagem> espera = MostraMensagem(MSG_WAIT, "Sincronizando tabelas, aguarde...",
                                                   "MULTI BASE", "", "", 0, "999", false);
    ASSERT_FALSE(espera.isNull());
    EXPECT_EQ(espera.data(), frmMensagem.data());
    EXPECT_TRUE(espera->isVisible());
    EXPECT_FALSE(espera->isModal());
    EXPECT_TRUE(espera->windowFlags() & Qt::WindowStaysOnTopHint);
    // btOk becomes a 165-wide "Aguarde..." with the btnAguarde icon, and clicking it does nothing.
    EXPECT_EQ(Corda(espera->btOk->text()), "Aguarde...");
    EXPECT_EQ(espera->btOk->width(), 165);
    EXPECT_EQ(espera->btOk->icon().cacheKey(), espera->btnAguarde->icon().cacheKey());
    // The operator cannot close it.
    Clica(espera->btOk);
    // Neither Esc, a click nor close() removes it, and the answer stays 2.
    QTest::keyClick(espera.data(), Qt::Key_Escape);
    espera->close();
    QCoreApplication::processEvents();
    ASSERT_FALSE(espera.isNull());
    EXPECT_TRUE(espera->isVisible());
    EXPECT_EQ(RetornoMensagem, 2);

    // The next message frees it before it shows.
    Mostra(MSG_ERR, [&](TfrmMensagem& d) {
        // The wait dialog was already freed when the error dialog showed.
        EXPECT_TRUE(espera.isNull());
        Clica(d.btOk);
    });
    // The wait message is logged with its title as the type.
    EXPECT_THAT(Log(),
                ::testing::HasSubstr(
                    "tipo: MULTI BASE descricao: Sincronizando tabelas, aguarde... erro:  |"));

    QPointer<TfrmMensagem> outra = MostraMensagem(WAIT_TEXT, "um momento");
    // A dialog made directly gets a name starting with frmMensagem yet distinct from the shown
    // one, and FechaMensagens frees both.
    QPointer<TfrmMensagem> nuncaMostrada = new TfrmMensagem;  // as the program makes at start
    EXPECT_NE(Corda(nuncaMostrada->objectName()), Corda(outra->objectName()));
    EXPECT_THAT(Corda(nuncaMostrada->objectName()), ::testing::StartsWith("frmMensagem"));
    FechaMensagens();
    EXPECT_TRUE(outra.isNull());
    EXPECT_TRUE(nuncaMostrada.isNull());
}

// ---- Texts of any size and encoding -------------------------------------------------------------

TEST_F(Mensagem, LongAndBrokenTextsReachTheDialogAndTheLog) {
    // A 2,000,000-byte text with one byte that is not valid UTF-8 and an unfinished multibyte
    // sequence at its end.
    std::string enorme(2'000'000, 'x');
    enorme[10] = '\xE3';  // a Windows-1252 "ã" amid UTF-8: the text is read as Windows-1252
    enorme += "\xF0\x9F\x98";
    const auto inicio = std::chrono::steady_clock::now();
    Mostra(
        MSG_ERR, [](TfrmMensagem& d) { Clica(d.btOk); }, enorme, "t\xE9tulo", enorme);
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(5));
    const std::string log = Log();
    // Kept whole, in Windows-1252; the broken tail reads as Windows-1252 too.
    EXPECT_NE(log.find("tipo: T\xE9tulo descricao: Xxxxxxxxxx\xE3xxx"), std::string::npos);
    EXPECT_NE(log.find("xxx\xF0\x9F\x98 erro: Xxxxxxxxxx\xE3"), std::string::npos);
    // Both copies are logged whole, hence over 4,000,000 bytes.
    EXPECT_GT(log.size(), 4'000'000u);
}

// A day file that is no regular file gets no line and holds nothing up: the dialog shows as
// usual. A FIFO nobody reads would block a plain open for ever; one being read would take the
// line away from the log.
TEST_F(Mensagem, ADayFileThatIsNoRegularFileLosesTheLineAndTheDialogShows) {
    static const struct {
        const char* nome;
        // fifo picks a named pipe or a folder in the day file's place, and lendo whether a reader
        // holds the pipe open.
        bool fifo;   // else a folder
        bool lendo;  // someone holds the FIFO open for reading
    } kCasos[] = {
        {"FIFO nobody reads", true, false},
        {"FIFO being read", true, true},
        {"folder", false, false},
    };
    const std::string pasta = m_pasta.path() + "/log";
    std::filesystem::create_directories(pasta);
    const std::string dia =
        pasta + "/" + SoNumeros(platform::dateToText(platform::now())) + ".zelkmoor";
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        // Clears what the previous case left at the day file's path.
        std::filesystem::remove_all(dia);
        if (c.fifo)
            ASSERT_EQ(::mkfifo(dia.c_str(), 0644), 0) << std::strerror(errno);
        else
            std::filesystem::create_directory(dia);
        // O_NONBLOCK lets the reader open the FIFO at once, without waiting for a writer.
        const int leitor = c.lendo ? ::open(dia.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        if (c.lendo) {
            ASSERT_GE(leitor, 0) << std::strerror(errno);
        }
        Mostra(
            MSG_WAR, [](TfrmMensagem& d) { Clica(d.btOk); }, "sem registro");
        EXPECT_EQ(RetornoMensagem, 3);
        if (leitor >= 0) {
            char byte;
            // Either 0, no writer left, or -1 with nothing to read: in both cases no line reached
            // the pipe.
            EXPECT_LE(::read(leitor, &byte, 1), 0) << "a line went into the FIFO";
            ::close(leitor);
        }
        struct stat depois {};
        ASSERT_EQ(::stat(dia.c_str(), &depois), 0);
        // The day file's path still holds the same pipe or folder, not replaced by a regular file.
        EXPECT_EQ(S_ISFIFO(depois.st_mode) != 0, c.fifo);
    }
    std::filesystem::remove_all(dia);
}

// Ends are trimmed of blanks, tabs and line breaks, and a run of n inner spaces becomes n/2
// rounded up, so 2, 3, 4 and 5 spaces give 1, 2, 2 and 3.
TEST(NormalizaTexto, TrimsHalvesInnerSpaceRunsAndCapitalisesAPlainFirstLetter) {
    static const struct {
        const char* texto;
        const char* limpo;
    } kCasos[] = {
        {"  um   dois  ", "Um  dois"},
        {"a  b", "A b"},
        {"a    b", "A  b"},
        {"a     b", "A   b"},
        {"\t\r\n x", "X"},
        {"um\t\tdois\ncom\n\nlinhas", "Um\t\tdois\ncom\n\nlinhas"},
        {"\xC3\xA1gua", "\xC3\xA1gua"},  // "água": accented first letters stay
        {"1 texto", "1 texto"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : kCasos) EXPECT_EQ(NormalizaTexto(c.texto), c.limpo) << c.texto;
}

}  // namespace

int main(int argc, char** argv) {
    // Set before the application is built, so no display is needed for the dialogs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
