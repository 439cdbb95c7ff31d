/*
 * Shows the suite's message and input dialog, whose caption, colours, picture, buttons, entry box,
 * key handling and closing rules all come from the one row of kTipos for each eMSG kind.
 * MostraMensagem closes any earlier message dialog, normalises and logs the texts, builds a fresh
 * TfrmMensagem and has Prepara set it up from that row. Wait kinds are shown without a modal loop
 * and handed back to the caller; the others run exec and are freed on return. Answers travel back
 * through the globals below, written by ClicaSim, ClicaNao and ClicaOk, while Enter and Esc reach
 * TrataTecla through an event filter on every child.
 */
#include "common/uMensagem.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QWindow>

#include <climits>
#include <optional>
#include <stdexcept>

#include "common/uFechaPDV.h"
#include "common/uSistemaGui.h"
#include "platform/text/Text.h"

// Points at the latest dialog MostraMensagem made; as a QPointer it turns null when that dialog is
// deleted, and the modal path also sets it to null after exec.
QPointer<TfrmMensagem> frmMensagem;
// The answer code: 2 while a dialog is up (set by MostraMensagem), 6 from btSim or btnAguarde, 7
// from a refusing btNao, 3 from btOk, 1 from a confirmed entry, 0 after an entry was refused; a
// close that presses no button leaves the 2.
int32_t RetornoMensagem = 0;
// Second code: 6 for btSim, 7 for a plain refusal, 9999 for CONF_OTHER's refusal, 2 for a password
// or security code; every other path leaves it as it was, since nothing resets it before a dialog.
int32_t RetornoMensagemAux = 0;
// Filled from edEdit, and the user from edUsuario, when an entry is confirmed; btOk clears both.
std::string SenhaDigitada;
std::string UsuarioDigitado;
// Changed only when a typed date is accepted; otherwise it keeps the previous value.
platform::DateTime DataDigitada = 0;
// LeInteiro's reading of the box, which is -1 for text it refuses; btOk sets -1 too.
int32_t InteiroDigitado = 0;
// Changed only when LeValor accepts the text.
platform::Currency ValorDigitado;
// When set, showEvent puts the focus on btSim instead of the first control in tab order;
// MostraMensagem sets it from FocaSim and ClicaSim clears it.
bool FocaBotaoSim = false;

namespace {

// ---- The kinds ----------------------------------------------------------------------------------

struct Rgb {
    // Channels from 0 to 255, put into the strip's style sheet as rgb().
    int r, g, b;
};
constexpr Rgb kVermelho{255, 0, 0}, kLaranja{234, 117, 0}, kAzul{0, 113, 225}, kVerde{0, 128, 0},
    kCinza{128, 128, 128}, kAzulClaro{37, 157, 245};
// The strip's colour on the form itself, which MSG_NOTACUPOM keeps.
constexpr Rgb kCorDaTira = kCinza;

// Which boxes show: UsuarioSenha shows edUsuario and edEdit, Data only edData, Nenhuma none, and
// every other kind edEdit alone.
enum class Entrada { Nenhuma, UsuarioSenha, Texto, Data, Inteiro, Valor, Senha, Seguranca };
// What btNao does.
enum class Nao {
    // Recusa answers 7/7, RecusaOutro 7/9999, Ignora leaves the dialog open, and each Confirma
    // kind stores what edEdit, edUsuario or edData holds and answers 1.
    Recusa,
    RecusaOutro,
    Ignora,
    ConfirmaSenha,
    ConfirmaTexto,
    ConfirmaData,
    ConfirmaInteiro,
    ConfirmaValor
};
// The button Esc presses.
enum class Esc { Nenhum, Ok, Nao };
// Pictures the buttons trade: the input kinds of passwords give btOk the picture of btNao and
// btNao that of btSim; the print kinds give btNao that of btSim.
enum class Figuras { Proprias, Senha, Impressao };

// One row of kTipos; a null button caption hides that button.
struct TipoMensagem {
    eMSG tipo;
    const char* janela;  // heading in the window caption
    const char* tira;    // heading on the strip
    Rgb cor;
    int figura;       // index of im
    const char* sim;  // caption, null: hidden
    const char* nao;
    const char* ok;
    bool chaveDetalhes;  // the details switch, when there are details
    bool detalhesAbertos;
    bool timer;
    Entrada entrada;
    Nao acaoNao;
    // Enter clicks btNao when the focus is not on an answer button; without this flag Enter moves
    // to the next control.
    bool naoPadrao;  // btNao is the default button (Enter)
    Esc esc;
    Figuras figuras;
    // Wait kinds: shown without a modal loop, btOk widened and unable to close them, and the
    // window's close ignored.
    bool espera;
};

// Headings shared by several rows of the table.
constexpr const char* kErro = "OCORREU UM ERRO";
constexpr const char* kAtencao = "ISTO REQUER SUA ATENÇÃO";
constexpr const char* kAguarde = "AGUARDE, ISTO PODE DEMORAR";
constexpr const char* kInsira = "INSIRA UM VALOR";
constexpr const char* kInformacao = "INFORMAÇÃO AO USUÁRIO";
constexpr const char* kConcluido = "PROCEDIMENTO CONCLUÍDO";

// clang-format off
constexpr TipoMensagem kTipos[] = {
//   kind                  window heading                   strip heading            colour      pic  btSim         btNao          btOk          switch details timer entry                  btNao                   default esc        pictures            wait
    {MSG_ERR,              kErro,                           kErro,                   kVermelho,  1,   nullptr,      nullptr,       "&Fechar",    true,  true,  true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {ERR_OTHER,            kErro,                           kErro,                   kVermelho,  1,   nullptr,      nullptr,       "&Fechar",    true,  true,  true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {MSG_WAR,              "CUIDADO",                       "CUIDADO",               kLaranja,   0,   nullptr,      nullptr,       "&Fechar",    true,  false, true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {MSG_INF,              kInformacao,                     kInformacao,             kAzul,      3,   nullptr,      nullptr,       "&Fechar",    true,  false, false, Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {INF_OTHER,            kInformacao,                     kInformacao,             kAzul,      3,   nullptr,      nullptr,       "&Fechar",    true,  false, false, Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {MSG_WAIT,             kAguarde,                        kAguarde,                kAzul,      5,   nullptr,      nullptr,       "Aguarde...", false, false, false, Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  true},
    {MSG_WAIT_WAR,         kAguarde,                        kAguarde,                kLaranja,   0,   nullptr,      nullptr,       "Aguarde...", false, false, false, Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  true},
    {WAIT_TEXT,            kAguarde,                        kAguarde,                kAzul,      5,   nullptr,      nullptr,       "Aguarde...", false, false, false, Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  true},
    {MSG_CONF,             kAtencao,                        kAtencao,                kLaranja,   2,   "&Sim",       "&Não",        nullptr,      true,  false, true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Nao,     Figuras::Proprias,  false},
    {CONF_OTHER,           kAtencao,                        kAtencao,                kLaranja,   2,   "&Sim",       "&Não",        nullptr,      true,  false, true,  Entrada::Nenhuma,      Nao::RecusaOutro,       false, Esc::Nao,     Figuras::Proprias,  false},
    {MSG_OK,               kConcluido,                      kConcluido,              kVerde,     4,   nullptr,      nullptr,       "&OK",        false, true,  true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {INF_OK,               kConcluido,                      kConcluido,              kVerde,     4,   nullptr,      nullptr,       "&OK",        true,  true,  true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Ok,      Figuras::Proprias,  false},
    {MSG_PASSWORD,         "DIGITE O USUÁRIO E A SENHA",    "SENHA DE LIBERAÇÃO",    kCinza,     8,   nullptr,      "&OK",         "&Fechar",    false, false, true,  Entrada::UsuarioSenha, Nao::ConfirmaSenha,     false, Esc::Ok,      Figuras::Senha,     false},
    {MSG_INPUT_TEXT,       kInsira,                         kInsira,                 kAzulClaro, 7,   nullptr,      "&OK",         "&Fechar",    false, false, false, Entrada::Texto,        Nao::ConfirmaTexto,     true,  Esc::Ok,      Figuras::Proprias,  false},
    {MSG_INPUT_DATE,       kInsira,                         kInsira,                 kAzulClaro, 7,   nullptr,      "&OK",         "&Fechar",    false, false, false, Entrada::Data,         Nao::ConfirmaData,      true,  Esc::Ok,      Figuras::Proprias,  false},
    {MSG_INPUT_INT,        kInsira,                         kInsira,                 kAzulClaro, 7,   nullptr,      "&OK",         "&Fechar",    false, false, false, Entrada::Inteiro,      Nao::ConfirmaInteiro,   true,  Esc::Ok,      Figuras::Proprias,  false},
    {MSG_INPUT_CURR,       kInsira,                         kInsira,                 kAzulClaro, 7,   nullptr,      "&OK",         "&Fechar",    false, false, false, Entrada::Valor,        Nao::ConfirmaValor,     true,  Esc::Ok,      Figuras::Proprias,  false},
    {MSG_INPUT_PASSWORD,   kInsira,                         kInsira,                 kAzulClaro, 8,   nullptr,      "&OK",         "&Fechar",    false, false, false, Entrada::Senha,        Nao::ConfirmaTexto,     true,  Esc::Ok,      Figuras::Proprias,  false},
    {MSG_NOTACUPOM,        "ESCOLHA CUPOM OU NOTA FISCAL",  "ESCOLHA CUPOM OU NOTA FISCAL", kCorDaTira, 2, "&Nota",  "&Cupom",      nullptr,      false, false, false, Entrada::Nenhuma,      Nao::Recusa,            true,  Esc::Nenhum,  Figuras::Proprias,  false},
    {MSG_CLICKYES,         kAtencao,                        kAtencao,                kLaranja,   2,   "&Sim",       "&Não",        nullptr,      false, false, true,  Entrada::Nenhuma,      Nao::Ignora,            false, Esc::Nao,     Figuras::Proprias,  false},
    {MSG_SECURITY,         "DIGITE O CÓDIGO DE SEGURANÇA",  "CÓDIGO DE SEGURANÇA",   kCinza,     8,   nullptr,      "&OK",         "&Fechar",    false, false, true,  Entrada::Seguranca,    Nao::ConfirmaSenha,     false, Esc::Ok,      Figuras::Senha,     false},
    {MSG_IMPRESSAO_CUPOM,  kAtencao,                        kAtencao,                kLaranja,   2,   "Principal",  "Secundário",  nullptr,      true,  false, true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Nao,     Figuras::Impressao, false},
    {CONF_IMPRESSAO_CUPOM, kAtencao,                        kAtencao,                kLaranja,   2,   "Principal",  "Secundário",  nullptr,      true,  false, true,  Entrada::Nenhuma,      Nao::Recusa,            false, Esc::Nao,     Figuras::Impressao, false},
};
// clang-format on
static_assert(std::size(kTipos) == kTiposMensagem, "one row per kind");

// Checks at compile time that row i holds kind i, which lets DadosDoTipo index kTipos by the kind
// itself instead of searching it.
constexpr bool TabelaEmOrdem() {
    for (int i = 0; i < kTiposMensagem; ++i)
        if (kTipos[i].tipo != i) return false;
    return true;
}
static_assert(TabelaEmOrdem(), "rows in the order of eMSG");

// A kind outside 0 to kTiposMensagem-1 throws std::out_of_range, so Prepara and every handler that
// looks up iMsgTypeNo throw for such a kind.
const TipoMensagem& DadosDoTipo(eMSG tipo) {
    if (tipo < 0 || tipo >= kTiposMensagem) throw std::out_of_range("tipo de mensagem inválido");
    return kTipos[tipo];
}

// ---- Layout and texts ---------------------------------------------------------------------------

constexpr int kLargura = 556;
constexpr int kLarguraMinima = 550, kAlturaMinima = 300;
constexpr int kAlturaFechado = 200, kAlturaAberto = 360;
// Strip 27, background 150, buttons 63 and details 120 add up to the 360 of an open dialog.
constexpr int kAlturaTira = 27, kAlturaFundo = 150, kAlturaBotoes = 63, kAlturaDetalhes = 120;

// The label holds a few lines and the memo is for reading: past these sizes a text only costs
// the layout time, so the rest is cut (the log keeps the whole text).
constexpr qsizetype kMaxRotulo = 4000;
// 65536 UTF-16 units, since Limita counts in those units, not in bytes.
constexpr qsizetype kMaxDetalhes = 1 << 16;

// Replaces the message, in red, when a typed date or amount is refused.
const char* const kAvisoData = "Insira uma Data Válida (Ex: 01/01/2000)";
const char* const kAvisoValor = "Insira um valor numérico real válido!";
// Captions of lbDetalhes, swapped by MostraDetalhes; the "&" lets Alt+E and Alt+O press it, which
// works because the key filter lets Alt combinations through.
const char* const kExibeDetalhes = "&Exibir detalhamento de mensagem";
const char* const kOcultaDetalhes = "&Ocultar detalhamento de mensagem";

// Counts UTF-16 units: a text of 4001 units against the limit 4000 keeps its first 4000 plus "…";
// a high surrogate left last is dropped so no character is split in half.
QString Limita(const std::string& texto, qsizetype maximo) {
    QString s = QString::fromUtf8(texto.data(), static_cast<qsizetype>(texto.size()));
    if (s.size() > maximo) {
        s.truncate(maximo);
        if (s.back().isHighSurrogate()) s.chop(1);
        s += QChar(0x2026);
    }
    return s;
}

// Renders a resource picture as a square of lado pixels, 150 for the kind pictures so they fill
// imMsgStatus.
QPixmap Figura(const char* arquivo, int lado) {
    return QIcon(QStringLiteral(":/mensagem/") + QLatin1String(arquivo)).pixmap(lado, lado);
}

// Letters typed into the user box come out in capitals (what is pasted too).
class Maiusculas : public QValidator {
public:
    using QValidator::QValidator;
    // Refuses nothing: it only rewrites the text, so Acceptable is the answer for any input.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// ---- Regional readings --------------------------------------------------------------------------

bool SoDigitos(const QString& s) {
    // Only ASCII digits count and the empty string is refused, so a missing part of a date fails
    // here.
    for (QChar c : s)
        if (c < u'0' || c > u'9') return false;
    return !s.isEmpty();
}

// dd/mm/yyyy as the date box gives it (day and month may have one digit).
std::optional<platform::DateTime> LeData(QString texto) {
    texto.remove(u'_');
    texto.remove(u' ');
    const QStringList partes = texto.split(u'/');
    if (partes.size() != 3) return {};
    const QString &dia = partes[0], &mes = partes[1], &ano = partes[2];
    if (!SoDigitos(dia) || dia.size() > 2 || !SoDigitos(mes) || mes.size() > 2 || !SoDigitos(ano) ||
        ano.size() != 4)
        return {};
    const int a = ano.toInt();
    if (a < 1) return {};
    try {
        return platform::encodeDate(a, mes.toInt(), dia.toInt());
    } catch (const std::exception&) {
        return {};
    }
}

// An amount with a decimal comma: sign, digits, comma and decimals, an exponent; no full stops
// (in Brazil "1.500" is fifteen hundred, so it is refused rather than read as one and a half).
std::optional<platform::Currency> LeValor(const QString& texto) {
    const std::string s = texto.trimmed().toStdString();
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digitos = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digitos;
    if (i < s.size() && s[i] == ',')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) ++digitos;
    if (digitos == 0) return {};
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const size_t inicio = i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        }
        if (i == inicio) return {};
    }
    if (i != s.size()) return {};
    return platform::Currency::parse(s);
}

// A decimal 32-bit integer with an optional sign; -1 for anything else.
int32_t LeInteiro(const QString& texto) {
    const QString s = texto.trimmed();
    qsizetype i = 0;
    bool negativo = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negativo = s[i++] == u'-';
    if (i == s.size()) return -1;
    int64_t valor = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') return -1;
        valor = valor * 10 + (s[i].unicode() - u'0');
        if (valor > int64_t(INT32_MAX) + 1) return -1;
    }
    if (negativo) valor = -valor;
    if (valor > INT32_MAX || valor < INT32_MIN) return -1;
    return static_cast<int32_t>(valor);
}

// Walks the top-level windows for each candidate: with "frmMensagem" and "frmMensagem_1" taken,
// the answer is "frmMensagem_2". FechaMensagens finds the dialogs by this prefix.
QString NomeLivre() {
    // The first dialog is "frmMensagem", further ones get a suffix, as the suite's forms do.
    auto usado = [](const QString& nome) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == nome) return true;
        return false;
    };
    QString nome = QStringLiteral("frmMensagem");
    for (int n = 1; usado(nome); ++n) nome = QStringLiteral("frmMensagem_%1").arg(n);
    return nome;
}

}  // namespace

// ---- The dialog ---------------------------------------------------------------------------------

TfrmMensagem::TfrmMensagem(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // The name is what FechaMensagens looks for when freeing message dialogs.
    setObjectName(NomeLivre());
    setWindowTitle(QStringLiteral("Mensagem"));
    setFont(QFont(QStringLiteral("Segoe UI"), 9));
    setMinimumSize(kLarguraMinima, kAlturaMinima);
    setSizeGripEnabled(false);

    // Indices are the figura column of kTipos.
    im[0] = Figura("aviso.svg", 150);
    im[1] = Figura("erro.svg", 150);
    im[2] = Figura("atencao.svg", 150);
    im[3] = Figura("informacao.svg", 150);
    im[4] = Figura("concluido.svg", 150);
    im[5] = Figura("aguarde.svg", 150);
    im[7] = Figura("entrada.svg", 150);
    im[8] = Figura("senha.svg", 150);
    // Index 0 is shown while the details are open, 1 while they are closed.
    ilDetalhes[0] = QIcon(QStringLiteral(":/mensagem/detalhes-abertos.svg"));
    ilDetalhes[1] = QIcon(QStringLiteral(":/mensagem/detalhes-fechados.svg"));

    // Top to bottom: strip, background (which takes any spare height), button bar, details.
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);

    MontaTira();
    raiz->addWidget(pnTiraAlerta2);
    MontaFundo();
    raiz->addWidget(pnFundo, 1);
    MontaBotoes();
    raiz->addWidget(Panel1);
    MontaDetalhes();
    raiz->addWidget(pnMsgExtendida);
    // Last, so that the key filter reaches every child the Monta steps created.
    LigaEventos();

    // Prepara shows only the boxes and the details the kind needs.
    edUsuario->hide();
    edEdit->hide();
    edData->hide();
    pnMsgExtendida->hide();
    resize(kLargura, kAlturaFechado);
}

// The coloured strip over the dialog, with the title.
void TfrmMensagem::MontaTira() {
    pnTiraAlerta2 = new QLabel(this);
    pnTiraAlerta2->setObjectName(QStringLiteral("pnTiraAlerta2"));
    pnTiraAlerta2->setFixedHeight(kAlturaTira);
    pnTiraAlerta2->setAlignment(Qt::AlignCenter);
    pnTiraAlerta2->setTextFormat(Qt::PlainText);
}

// The white background: the picture of the kind, the message and the entry fields.
void TfrmMensagem::MontaFundo() {
    pnFundo = new QWidget(this);
    pnFundo->setObjectName(QStringLiteral("pnFundo"));
    // Selected by object name so the white does not cascade to the labels and boxes inside; a
    // plain QWidget paints a style-sheet background only with WA_StyledBackground.
    pnFundo->setStyleSheet(QStringLiteral("#pnFundo { background: white; }"));
    pnFundo->setAttribute(Qt::WA_StyledBackground);
    pnFundo->setMinimumHeight(kAlturaFundo);
    auto* fundo = new QHBoxLayout(pnFundo);
    imMsgStatus = new QLabel(pnFundo);
    imMsgStatus->setFixedSize(150, 150);
    imMsgStatus->setAlignment(Qt::AlignCenter);
    fundo->addWidget(imMsgStatus, 0, Qt::AlignVCenter);
    auto* coluna = new QVBoxLayout;
    lbMsg = new QLabel(pnFundo);
    lbMsg->setObjectName(QStringLiteral("lbMsg"));
    lbMsg->setTextFormat(Qt::PlainText);  // no markup and no accelerators in messages
    lbMsg->setWordWrap(true);
    lbMsg->setMinimumWidth(380);
    QFont negrito = lbMsg->font();
    negrito.setBold(true);
    lbMsg->setFont(negrito);
    lbMsg->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    coluna->addWidget(lbMsg, 1);
    edUsuario = new QLineEdit(pnFundo);
    edUsuario->setObjectName(QStringLiteral("edUsuario"));
    // Parented to the box, so it is freed with it.
    edUsuario->setValidator(new Maiusculas(edUsuario));
    coluna->addWidget(edUsuario);
    edEdit = new QLineEdit(pnFundo);
    edEdit->setObjectName(QStringLiteral("edEdit"));
    QFont grande = edEdit->font();
    grande.setPointSize(14);
    grande.setBold(true);
    edEdit->setFont(grande);
    edEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    // Password echo until PreparaEntrada switches the text, whole-number and amount kinds to
    // normal echo.
    edEdit->setEchoMode(QLineEdit::Password);
    coluna->addWidget(edEdit);
    edData = new QLineEdit(pnFundo);
    edData->setObjectName(QStringLiteral("edData"));
    // Each "9" needs a digit and "_" fills the empty places, which LeData strips.
    edData->setInputMask(QStringLiteral("99/99/9999;_"));
    coluna->addWidget(edData);
    fundo->addLayout(coluna, 1);
}

// The button bar: the details switch and the answer buttons.
void TfrmMensagem::MontaBotoes() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kAlturaBotoes);
    auto* barra = new QHBoxLayout(Panel1);
    btDetalhes = new QToolButton(Panel1);
    btDetalhes->setObjectName(QStringLiteral("btDetalhes"));
    btDetalhes->setAutoRaise(true);
    // Neither details control takes focus, so Tab and Enter pass them by and the focus stays on
    // the boxes and answer buttons.
    btDetalhes->setFocusPolicy(Qt::NoFocus);
    btDetalhes->setIconSize(QSize(24, 24));
    barra->addWidget(btDetalhes);
    lbDetalhes = new QPushButton(QString::fromUtf8(kExibeDetalhes), Panel1);
    lbDetalhes->setObjectName(QStringLiteral("lbDetalhes"));
    lbDetalhes->setFlat(true);
    lbDetalhes->setFocusPolicy(Qt::NoFocus);
    lbDetalhes->setFont(lbMsg->font());  // bold, as the message
    barra->addWidget(lbDetalhes);
    barra->addStretch(1);
    // autoDefault is off so that no button becomes QDialog's default; TrataTecla decides what
    // Enter presses.
    auto botao = [&](const char* nome, const char* texto, const char* figura) {
        auto* b = new QPushButton(QString::fromUtf8(texto), Panel1);
        b->setObjectName(QLatin1String(nome));
        b->setFixedSize(120, 51);
        b->setAutoDefault(false);
        b->setIcon(QIcon(QStringLiteral(":/mensagem/") + QLatin1String(figura)));
        b->setIconSize(QSize(24, 24));
        barra->addWidget(b);
        return b;
    };
    btSim = botao("btSim", "&Sim", "sim.svg");
    btNao = botao("btNao", "&Não", "nao.svg");
    btOk = botao("btOk", "&Fechar", "fechar.svg");
    // Kept hidden for its picture, which wait kinds put on btOk; a click on it answers as btSim
    // does.
    btnAguarde = botao("btnAguarde", "&Aguarde", "aguarde.svg");
    btnAguarde->hide();
    // Hidden and given no handler here.
    btTeclado = botao("btTeclado", "", "teclado.svg");
    btTeclado->hide();
}

// The details panel, closed until the operator opens it.
void TfrmMensagem::MontaDetalhes() {
    pnMsgExtendida = new QWidget(this);
    pnMsgExtendida->setObjectName(QStringLiteral("pnMsgExtendida"));
    pnMsgExtendida->setFixedHeight(kAlturaDetalhes);
    auto* detalhes = new QVBoxLayout(pnMsgExtendida);
    detalhes->setContentsMargins(4, 0, 4, 4);
    mmMsgExtendida = new QPlainTextEdit(pnMsgExtendida);
    mmMsgExtendida->setObjectName(QStringLiteral("mmMsgExtendida"));
    mmMsgExtendida->setReadOnly(true);
    mmMsgExtendida->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    detalhes->addWidget(mmMsgExtendida);
}

// The buttons, the timer that brings the dialog to the front, the keys and the tab order.
void TfrmMensagem::LigaEventos() {
    // While running, it raises and activates the dialog each second; Prepara starts it for kinds
    // whose timer column is set.
    TelaaFrente = new QTimer(this);
    TelaaFrente->setInterval(1000);
    connect(TelaaFrente, &QTimer::timeout, this, [this] { VemParaFrente(); });

    connect(btSim, &QPushButton::clicked, this, [this] { ClicaSim(); });
    connect(btnAguarde, &QPushButton::clicked, this, [this] { ClicaSim(); });
    connect(btNao, &QPushButton::clicked, this, [this] { ClicaNao(); });
    connect(btOk, &QPushButton::clicked, this, [this] { ClicaOk(); });
    // Both details controls toggle the panel, reading its current state through DetalhesAbertos.
    connect(btDetalhes, &QToolButton::clicked, this,
            [this] { MostraDetalhes(!DetalhesAbertos()); });
    connect(lbDetalhes, &QPushButton::clicked, this,
            [this] { MostraDetalhes(!DetalhesAbertos()); });

    // The form sees the keys before its controls (Enter and Esc follow the form's rules).
    for (QWidget* filho : findChildren<QWidget*>()) filho->installEventFilter(this);
    // The boxes come first, then the answer buttons with btNao ahead of btSim; showEvent walks the
    // same order to pick the start focus.
    setTabOrder(edUsuario, edEdit);
    setTabOrder(edEdit, edData);
    setTabOrder(edData, mmMsgExtendida);
    setTabOrder(mmMsgExtendida, btNao);
    setTabOrder(btNao, btSim);
    setTabOrder(btSim, btOk);
}

// The widgets are all parented to the dialog, so Qt frees them with it.
TfrmMensagem::~TfrmMensagem() = default;

namespace {

// The answer buttons of the kind: which show, their texts and their pictures.
void PreparaBotoes(TfrmMensagem& d, const TipoMensagem& t, eMSG Tipo) {
    // Visibility follows from null or non-null captions in the row.
    d.btSim->setVisible(t.sim != nullptr);
    d.btNao->setVisible(t.nao != nullptr);
    d.btOk->setVisible(t.ok != nullptr);
    if (t.sim) d.btSim->setText(QString::fromUtf8(t.sim));
    if (t.nao) d.btNao->setText(QString::fromUtf8(t.nao));
    if (t.ok) d.btOk->setText(QString::fromUtf8(t.ok));
    // Order matters: btOk takes btNao's picture before btNao's is replaced by btSim's. In
    // MSG_PASSWORD btNao reads "&OK" and confirms, so it gets the yes picture and btOk, "&Fechar",
    // the one btNao had. Each message builds a new dialog, so the swaps never pile up.
    if (t.figuras == Figuras::Senha) {
        d.btOk->setIcon(d.btNao->icon());
        d.btNao->setIcon(d.btSim->icon());
    } else if (t.figuras == Figuras::Impressao) {
        // Both print choices, "Principal" and "Secundário", then carry the same picture.
        d.btNao->setIcon(d.btSim->icon());
    }
    if (Tipo == MSG_NOTACUPOM) {
        for (QPushButton* b : {d.btSim, d.btNao}) {
            QFont f = b->font();
            f.setPointSize(12);
            b->setFont(f);
        }
    }
    if (t.espera) {
        // Wide enough for "Aguarde...", and given btnAguarde's picture.
        d.btOk->setFixedWidth(165);
        d.btOk->setIcon(d.btnAguarde->icon());
    }
}

// The entry field of the kind: plain with the default text, or a password.
void PreparaEntrada(QLineEdit& ed, Entrada entrada, const std::string& Padrao) {
    // Padrao is used only by the plain kinds, with the caret put after it; the password kinds show
    // no default, and the date kind uses edData, which is left untouched.
    switch (entrada) {
        case Entrada::Texto:
        case Entrada::Inteiro:
        case Entrada::Valor:
            ed.setEchoMode(QLineEdit::Normal);
            ed.setText(QString::fromUtf8(Padrao.data(), static_cast<qsizetype>(Padrao.size())));
            ed.end(false);
            break;
        case Entrada::UsuarioSenha:
        case Entrada::Senha:
        case Entrada::Seguranca:
            ed.setEchoMode(QLineEdit::Password);
            break;
        default:
            break;
    }
}

}  // namespace

// Order matters: MostraDetalhes(false) resets the panel and height first so a kind with
// detalhesAbertos can open them afterwards, and a non-empty Titulo replaces the window caption
// last, over the row's; the strip keeps the row's heading.
void TfrmMensagem::Prepara(eMSG Tipo, const std::string& Texto, const std::string& Titulo,
                           const std::string& Detalhes, const std::string& Padrao, int32_t Espera) {
    const TipoMensagem& t = DadosDoTipo(Tipo);
    iMsgTypeNo = Tipo;
    iMsgSleep = Espera;
    MostraDetalhes(false);

    // Details of spaces only hide the switch, even for kinds that allow it.
    const bool temDetalhes = !platform::text::trim(Detalhes).empty();
    btDetalhes->setVisible(t.chaveDetalhes && temDetalhes);
    lbDetalhes->setVisible(t.chaveDetalhes && temDetalhes);
    edUsuario->setVisible(t.entrada == Entrada::UsuarioSenha);
    // Every entry kind but the date one types into edEdit.
    edEdit->setVisible(t.entrada != Entrada::Nenhuma && t.entrada != Entrada::Data);
    edData->setVisible(t.entrada == Entrada::Data);

    lbMsg->setText(Limita(Texto, kMaxRotulo));
    mmMsgExtendida->setPlainText(Limita(Detalhes, kMaxDetalhes));

    const QString cabecalho = QString::fromUtf8(t.tira);
    setWindowTitle(QString::fromUtf8(t.janela));
    pnTiraAlerta2->setText(cabecalho);
    pnTiraAlerta2->setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3); color: white;"
                                                " font-weight: bold;")
                                     .arg(t.cor.r)
                                     .arg(t.cor.g)
                                     .arg(t.cor.b));
    imMsgStatus->setPixmap(im[t.figura]);

    PreparaBotoes(*this, t, Tipo);
    PreparaEntrada(*edEdit, t.entrada, Padrao);

    if (t.detalhesAbertos) MostraDetalhes(true);
    if (t.timer) TelaaFrente->start();
    if (!Titulo.empty())
        setWindowTitle(QString::fromUtf8(Titulo.data(), static_cast<qsizetype>(Titulo.size())));
}

// isVisibleTo asks whether the panel would show along with the dialog, so it answers correctly in
// Prepara before the dialog is shown, when isVisible would still be false.
bool TfrmMensagem::DetalhesAbertos() const { return pnMsgExtendida->isVisibleTo(this); }

void TfrmMensagem::MostraDetalhes(bool Abertos) {
    pnMsgExtendida->setVisible(Abertos);
    lbDetalhes->setText(QString::fromUtf8(Abertos ? kOcultaDetalhes : kExibeDetalhes));
    btDetalhes->setIcon(ilDetalhes[Abertos ? 0 : 1]);
    // Closed, the form's minimum height (300) wins over the 200 asked for.
    resize(width(), Abertos ? kAlturaAberto : kAlturaFechado);
}

// btSim and btnAguarde give the same answer.
void TfrmMensagem::ClicaSim() {
    FocaBotaoSim = false;
    RetornoMensagem = 6;
    RetornoMensagemAux = 6;
    done(QDialog::Accepted);
}

void TfrmMensagem::ClicaOk() {
    // Wait kinds return at once, so neither btOk nor Esc can end them. For the others the typed
    // texts are cleared and InteiroDigitado set to -1; DataDigitada and ValorDigitado keep their
    // values.
    if (DadosDoTipo(iMsgTypeNo).espera) return;  // the operator cannot close a wait message
    RetornoMensagem = 3;
    SenhaDigitada.clear();
    UsuarioDigitado.clear();
    InteiroDigitado = -1;
    done(QDialog::Rejected);
}

// Leaves the dialog open with the warning, in red, in place of the message; the red stays for the
// rest of this dialog's life, since nothing resets it.
void TfrmMensagem::RecusaEntrada(const char* aviso, QWidget* caixa) {
    RetornoMensagem = 0;
    lbMsg->setText(QString::fromUtf8(aviso));
    lbMsg->setStyleSheet(QStringLiteral("color: red;"));
    caixa->setFocus();
}

void TfrmMensagem::ClicaNao() {
    switch (DadosDoTipo(iMsgTypeNo).acaoNao) {
        case Nao::Recusa:
            RetornoMensagem = 7;
            RetornoMensagemAux = 7;
            done(QDialog::Rejected);
            return;
        case Nao::RecusaOutro:
            RetornoMensagem = 7;
            RetornoMensagemAux = 9999;
            done(QDialog::Rejected);
            return;
        case Nao::Ignora:
            return;
        // MSG_PASSWORD and MSG_SECURITY: the user box counts only when visible, so a security code
        // comes with an empty user.
        case Nao::ConfirmaSenha:
            SenhaDigitada = edEdit->text().toStdString();
            UsuarioDigitado = edUsuario->isVisibleTo(this) ? edUsuario->text().toStdString() : "";
            RetornoMensagem = 1;
            RetornoMensagemAux = 2;
            done(QDialog::Accepted);
            return;
        // MSG_INPUT_TEXT and MSG_INPUT_PASSWORD both answer through SenhaDigitada.
        case Nao::ConfirmaTexto:
            SenhaDigitada = edEdit->text().toStdString();
            UsuarioDigitado = edUsuario->text().toStdString();
            RetornoMensagem = 1;
            done(QDialog::Accepted);
            return;
        case Nao::ConfirmaData:
            if (const auto data = LeData(edData->text())) {
                DataDigitada = *data;
                RetornoMensagem = 1;
                done(QDialog::Accepted);
            } else {
                RecusaEntrada(kAvisoData, edData);
            }
            return;
        // Refuses nothing: text LeInteiro cannot read still closes the dialog with 1, and
        // InteiroDigitado is -1.
        case Nao::ConfirmaInteiro:
            InteiroDigitado = LeInteiro(edEdit->text());
            RetornoMensagem = 1;
            done(QDialog::Accepted);
            return;
        case Nao::ConfirmaValor:
            if (const auto valor = LeValor(edEdit->text())) {
                ValorDigitado = *valor;
                RetornoMensagem = 1;
                done(QDialog::Accepted);
            } else {
                RecusaEntrada(kAvisoValor, edEdit);
            }
            return;
    }
}

// Esc presses btOk or btNao as the kind says and is consumed even when neither applies, so
// MSG_NOTACUPOM cannot be left with Esc. Enter clicks the focused answer button, else btNao where
// it is the default, else moves on as Tab does: in MSG_PASSWORD, Enter in edUsuario goes to
// edEdit, the next one, with edData and the details hidden, reaches btNao, and a third clicks it.
// Other keys answer false.
bool TfrmMensagem::TrataTecla(int tecla) {
    const TipoMensagem& t = DadosDoTipo(iMsgTypeNo);
    if (tecla == Qt::Key_Escape) {
        if (t.esc == Esc::Ok && btOk->isVisibleTo(this)) btOk->click();
        if (t.esc == Esc::Nao && btNao->isVisibleTo(this)) btNao->click();
        return true;
    }
    if (tecla != Qt::Key_Return && tecla != Qt::Key_Enter) return false;
    QWidget* foco = focusWidget();
    for (QPushButton* b : {btSim, btNao, btOk}) {
        if (foco == b && b->isVisibleTo(this) && b->isEnabled()) {
            b->click();
            return true;
        }
    }
    if (t.naoPadrao && btNao->isVisibleTo(this)) {
        btNao->click();
        return true;
    }
    // No default button: Enter goes on to the next control, as Tab does.
    focusNextChild();
    return true;
}

// Ctrl and Alt combinations pass untouched so accelerators and editing shortcuts still work; a key
// that TrataTecla takes never reaches the child.
bool TfrmMensagem::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(event);
        if (tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        if (TrataTecla(tecla->key())) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Keys that reach the dialog itself, not one of its children, take the same route.
void TfrmMensagem::keyPressEvent(QKeyEvent* event) {
    if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) && TrataTecla(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

void TfrmMensagem::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (FocaBotaoSim && btSim->isVisibleTo(this) && btSim->isEnabled()) {
        btSim->setFocus();
    } else {
        // The first visible control in tab order, as the form's own start focus.
        for (QWidget* w : std::initializer_list<QWidget*>{edUsuario, edEdit, edData, mmMsgExtendida,
                                                          btNao, btSim, btOk}) {
            if (w->isVisibleTo(this) && w->isEnabled()) {
                w->setFocus();
                break;
            }
        }
    }
    // Once the window is up: the caret after the default text (showing gave the box the
    // focus as Tab does, which selects it all), on top of every window, and in front.
    QTimer::singleShot(0, this, [this] {
        if (edEdit->isVisibleTo(this)) edEdit->end(false);
        FicaNoTopo(true);
        VemParaFrente();
    });
}

void TfrmMensagem::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // Active, a normal window (so that its own popups show above it); in the background, on
    // top of every window again.
    if (event->type() == QEvent::ActivationChange && isVisible()) FicaNoTopo(!isActiveWindow());
}

void TfrmMensagem::closeEvent(QCloseEvent* event) {
    // Other kinds go on to QDialog, which rejects the dialog without any button, so
    // RetornoMensagem keeps the 2 MostraMensagem set.
    if (DadosDoTipo(iMsgTypeNo).espera) {
        event->ignore();  // only FechaMensagens (or the next message) ends a wait message
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmMensagem::FicaNoTopo(bool noTopo) {
    // Through the native window, which changes the flag in place; changing the widget's flags
    // would hide the window and end a modal loop.
    QWindow* janela = windowHandle();
    // Before the first show there is no native window, and nothing to change.
    if (!janela) return;
    Qt::WindowFlags flags = janela->flags();
    flags.setFlag(Qt::WindowStaysOnTopHint, noTopo);
    // Set only when the flag really differs.
    if (flags != janela->flags()) janela->setFlags(flags);
}

void TfrmMensagem::VemParaFrente() {
    // The offscreen platform has no stacking order (and says so on every raise).
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) raise();
    activateWindow();
}

// ---- Routines -----------------------------------------------------------------------------------

TfrmMensagem* MostraMensagem(eMSG Tipo, std::string_view Texto, std::string_view Titulo,
                             std::string_view Detalhes, std::string_view Padrao, int32_t Espera,
                             std::string_view, bool FocaSim) {
    // Any earlier message, wait kinds included, is freed and input unblocked first, so what this
    // call shows is the only dialog named with the frmMensagem prefix.
    LiberaEntrada();
    FechaMensagens();
    // Runs once per process; the connection is made only if an application exists at the first
    // call.
    static const bool limpaNoFim = [] {
        // Wait messages still open when the program ends go with it.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             &FechaMensagens);
        return true;
    }();
    (void)limpaNoFim;

    QPointer<TfrmMensagem> dialogo = new TfrmMensagem(nullptr);
    frmMensagem = dialogo;
    FocaBotaoSim = FocaSim;

    // Texts from files edited on Windows may arrive in its code page.
    const std::string texto = NormalizaTexto(platform::text::utf8OrCp1252(Texto));
    const std::string titulo = NormalizaTexto(platform::text::utf8OrCp1252(Titulo));
    const std::string detalhes = NormalizaTexto(platform::text::utf8OrCp1252(Detalhes));
    // The default text is not normalised, so its spaces and first letter reach the box as given.
    const std::string padrao = platform::text::utf8OrCp1252(Padrao);

    // Logged before the dialog is built up, so the log has the message even if showing it fails.
    RegistraLogDiario(titulo, texto, detalhes);
    RetornoMensagem = 2;

    // Bounds are checked first so an invalid kind takes the modal path, where Prepara throws and
    // Libera frees the dialog.
    const bool espera = Tipo >= 0 && Tipo < kTiposMensagem && DadosDoTipo(Tipo).espera;
    if (espera) {
        try {
            dialogo->Prepara(Tipo, texto, titulo, detalhes, padrao, Espera);
            dialogo->show();
            // Lets the window paint before the caller's work begins; the dialog can be freed
            // meanwhile, by FechaMensagens on quit, so the guarded pointer is checked before
            // blocking input.
            QCoreApplication::processEvents();
            if (dialogo) BloqueiaEntrada(dialogo);
        } catch (...) {
            delete dialogo.data();
            throw;
        }
        // The caller gets the wait dialog; FechaMensagens or the next MostraMensagem frees it.
        return dialogo;
    }

    // Frees the dialog and clears frmMensagem on every way out, a throw from Prepara or exec
    // included; if the dialog was freed elsewhere, the QPointer gives null and the delete does
    // nothing.
    struct Libera {
        QPointer<TfrmMensagem>& d;
        ~Libera() {
            delete d.data();
            frmMensagem = nullptr;
        }
    } libera{dialogo};
    dialogo->Prepara(Tipo, texto, titulo, detalhes, padrao, Espera);
    LiberaEntrada();
    dialogo->exec();
    QCoreApplication::processEvents();
    // Modal kinds answer nullptr; the outcome is read from the globals.
    return nullptr;
}

void FechaMensagens() {
    LiberaEntrada();
    try {
        // Names are checked on guarded pointers: freeing one dialog frees the popups it owns,
        // which the list holds too.
        QList<QPointer<QWidget>> janelas;
        // The prefix match takes "frmMensagem" and each "frmMensagem_n" that NomeLivre hands out.
        for (QWidget* w : QApplication::topLevelWidgets()) janelas.append(w);
        for (const QPointer<QWidget>& w : janelas)
            if (w && w->objectName().startsWith(QLatin1String("frmMensagem"))) delete w.data();
    } catch (...) {
        // A failure ends the walk; the dialogs already freed stay freed.
    }
}

std::string NormalizaTexto(std::string_view Texto) {
    // Only ' ' counts as a space in the runs below. Example: "  erro  ao   gravar " trims to "erro
    // ao   gravar", its runs of 2 and 3 spaces become 1 and 2, and the first letter is raised:
    // "Erro ao  gravar".
    const std::string aparado = platform::text::trim(Texto);
    // Each pair of neighbouring spaces loses its first, going left to right: a run of k spaces
    // keeps k/2 rounded up. Done in one pass, so a long text costs no more than its length.
    std::string resultado;
    // The result is never longer than the trimmed text.
    resultado.reserve(aparado.size());
    size_t i = 0;
    while (i < aparado.size()) {
        if (aparado[i] != ' ') {
            resultado += aparado[i++];
            continue;
        }
        size_t fim = i;
        while (fim < aparado.size() && aparado[fim] == ' ') ++fim;
        // k spaces give (k+1)/2: 1 gives 1, 2 give 1, 3 give 2, 4 give 2.
        resultado.append((fim - i + 1) / 2, ' ');
        i = fim;
    }
    // Only ASCII a to z is raised; a text starting with "é" keeps it as it is.
    if (!resultado.empty() && resultado[0] >= 'a' && resultado[0] <= 'z')
        resultado[0] = static_cast<char>(resultado[0] - 'a' + 'A');
    return resultado;
}
