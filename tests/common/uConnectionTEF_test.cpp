// The card-payment handlers answering from the simulated printer state: each request and
// question as a table, the receipts under the wait message, the waits, and whole payments
// driven by the TEF component against a simulated card terminal.

#include "common/uConnectionTEF.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uMensagem.h"
#include "platform/fiscal/Error.h"
#include "platform/fiscal/FiscalPrinter.h"
#include "platform/fiscal/SimulatedTerminal.h"
#include "platform/db/Connection.h"
#include "platform/system/System.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"
#include "tests/support/cups/CaptureQueue.h"

namespace pf = platform::fiscal;
namespace cups = testsupport::cups;
using platform::Currency;
using Clock = std::chrono::steady_clock;
using ::testing::ElementsAre;

namespace {

// Drives the fiscal handlers of TEventosFiscais against a simulated printer state held by the
// fixture. The tests check each printer request, question, receipt print and message wait, then
// run whole card payments through a TefClient wired to a SimulatedTerminal. The handlers read and
// write the fixture's m_estado and m_valor, so a test sets the state by assigning it and reads the
// result the same way. PagamentoTEF adds the client and records the state after every printer
// request and subtotal. ModuloTEF repeats the path through a TdmConnection built on a schema-only
// test database, and one of its cases needs a CUPS scheduler with the capture backend.
constexpr tEstadoEcfSimulado kEstados[] = {tpsLivre,      tpsVenda,     tpsSubTotal,
                                           tpsTotalPagar, tpsPagamento, tpsRelatorio};

// Turns a steady_clock span into fractional seconds so it can be compared with the tables' limits;
// for example, 3200 ms gives 3.2.
double Segundos(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// What the wait message showed while a receipt printed.
struct Impressao {
    // The text exactly as the print callback received it.
    std::string texto;
    // True only if a dialog existed, was visible and was of wait type when the print started;
    // false when there was no dialog.
    bool aguardeAberto = false;
    // The label of whatever dialog was current at print time, empty when there was none.
    std::string aguardeTexto;
};

// Gives each test its own program folder and a TEventosFiscais bound to the fixture's state, value
// and recording print callback.
class EventosTEF : public ::testing::Test {
protected:
    // Points the program folder at the temporary directory, so anything the handlers write lands
    // there.
    void SetUp() override { platform::system::setProgramFolder(m_pasta.path()); }
    // Closes any dialog still open before the folder is cleared, so no dialog carries over into
    // the next test.
    void TearDown() override {
        FechaMensagens();
        platform::system::setProgramFolder({});
    }

    testsupport::TempDir m_pasta;
    // The simulated printer state, which the handlers both read and change.
    tEstadoEcfSimulado m_estado = tpsLivre;
    // The sale value the handlers report as the subtotal.
    Currency m_valor;
    // Every call to the print callback, in order.
    std::vector<Impressao> m_impressos;
    // When true, the callback throws after recording, so a failed print still appears in
    // m_impressos.
    bool m_falha = false;
    // The callback takes a snapshot of the current message dialog before recording. This lets a
    // test prove that the receipt printed while the wait message was up.
    TEventosFiscais m_eventos{m_estado, m_valor, [this](const std::string& texto) {
                                  Impressao i{texto, false, {}};
                                  if (TfrmMensagem* d = frmMensagem.data()) {
                                      i.aguardeAberto = d->isVisible() && d->Tipo() == MSG_WAIT;
                                      i.aguardeTexto = d->lbMsg->text().toStdString();
                                  }
                                  m_impressos.push_back(i);
                                  if (m_falha) throw std::runtime_error("impressora fora de linha");
                              }};
};

// Each table row runs from every starting state. The request must always return 1 and leave the
// state as the row says; for example, CloseReceipt from tpsVenda gives tpsLivre.
TEST_F(EventosTEF, PrinterRequestsMoveTheStateAsTheTableSays) {
    static const struct {
        pf::PrinterCommand operacao;
        int novo;  // -1: unchanged
        // The minimum number of seconds the call must block; only the line feed row has a wait.
        double esperaMinima;
    } kCasos[] = {
        {pf::PrinterCommand::OpenManagerialReport, -1, 0},
        {pf::PrinterCommand::CloseManagerialReport, tpsRelatorio, 0},
        {pf::PrinterCommand::FeedLines, -1, 0.2},
        {pf::PrinterCommand::SubtotalReceipt, -1, 0},
        {pf::PrinterCommand::CloseReceipt, tpsLivre, 0},
        {pf::PrinterCommand::CloseLinkedReceipt, tpsRelatorio, 0},
        {pf::PrinterCommand::CancelReceipt, -1, 0},
        {pf::PrinterCommand::PrintPayments, -1, 0},
    };
    for (const auto& c : kCasos) {
        for (tEstadoEcfSimulado inicial : kEstados) {
            // Names the request and the starting state as integers, so a failure shows which pair
            // broke.
            SCOPED_TRACE(std::to_string(static_cast<int>(c.operacao)) + " from " +
                         std::to_string(inicial));
            m_estado = inicial;
            // Starts at -7 so that a handler which never writes the result is caught.
            int retorno = -7;
            const auto inicio = Clock::now();
            m_eventos.TEFComandaECF(c.operacao, nullptr, retorno);
            EXPECT_GE(Segundos(Clock::now() - inicio), c.esperaMinima);
            EXPECT_EQ(retorno, 1);
            // A row with -1 expects the starting state back; any other value is the expected new
            // state.
            EXPECT_EQ(m_estado, c.novo < 0 ? inicial : c.novo);
            if (c.esperaMinima > 0) break;  // one wait is enough to show it
        }
    }
    // A request outside the table fails with 0 instead of passing anything on.
    int retorno = 1;
    // A value cast to the enum that no row uses, to reach the handler's fallback.
    m_eventos.TEFComandaECF(static_cast<pf::PrinterCommand>(99), nullptr, retorno);
    EXPECT_EQ(retorno, 0);
}

// From every starting state, opening a linked receipt returns 1 and keeps the state. A subtotal,
// even with -5.0 as its argument, returns 1 and always moves the state to tpsPagamento.
TEST_F(EventosTEF, SubtotalPaysAndALinkedReceiptChangesNothing) {
    for (tEstadoEcfSimulado inicial : kEstados) {
        SCOPED_TRACE(inicial);
        m_estado = inicial;
        int retorno = 0;
        m_eventos.TEFComandaECFAbreVinculado("000123", "03", 50.0, retorno);
        EXPECT_EQ(retorno, 1);
        EXPECT_EQ(m_estado, inicial);
        retorno = 0;
        m_eventos.TEFComandaECFSubtotaliza(-5.0, retorno);
        EXPECT_EQ(retorno, 1);
        EXPECT_EQ(m_estado, tpsPagamento);
    }
}

// Each row sets the state and the value, then asks three questions. Subtotal prints the value with
// a decimal comma in its shortest form, so 12.5 gives "12,5", but it answers "0" in tpsPagamento.
// State answers one letter per state. AmountDue answers "0" in every row.
TEST_F(EventosTEF, QuestionsAreAnsweredFromTheState) {
    static const struct {
        tEstadoEcfSimulado estado;
        const char* valor;
        const char* subtotal;
        const char* letra;
    } kCasos[] = {
        {tpsLivre, "0", "0", "L"},        // as the module starts
        {tpsLivre, "12.5", "12,5", "L"},  // regional decimal comma, shortest form
        {tpsVenda, "1234.5678", "1234,5678", "V"},
        {tpsSubTotal, "-3", "-3", "O"},
        {tpsTotalPagar, "0.01", "0,01", "O"},
        {tpsPagamento, "12.5", "0", "P"},  // paying: the subtotal is 0
        {tpsRelatorio, "100", "100", "R"},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(std::to_string(c.estado) + " " + c.valor);
        m_estado = c.estado;
        // The result of parse is dereferenced directly, because every literal in the table is well
        // formed.
        m_valor = *Currency::parse(c.valor);
        // Seeded with a non-empty value, so a handler that leaves the string untouched fails the
        // checks.
        std::string resposta = "anterior";
        m_eventos.TEFInfoECF(pf::PrinterQuestion::Subtotal, resposta);
        EXPECT_EQ(resposta, c.subtotal);
        m_eventos.TEFInfoECF(pf::PrinterQuestion::State, resposta);
        EXPECT_EQ(resposta, c.letra);
        m_eventos.TEFInfoECF(pf::PrinterQuestion::AmountDue, resposta);
        EXPECT_EQ(resposta, "0");
        // Asking questions never changes the state.
        EXPECT_EQ(m_estado, c.estado);
    }
}

// Each row prints one copy and checks the return value and the exact text passed to the callback.
// It also checks that the wait message was open, with its fixed text, while printing, and that it
// is closed afterwards, even after a throw.
TEST_F(EventosTEF, ReceiptsPrintUnderTheWaitMessage) {
    static const struct {
        const char* caso;
        pf::ReceiptKind tipo;
        int via;
        std::vector<std::string> linhas;
        bool falha;
        const char* texto;
        int retorno;
    } kCasos[] = {
        {"linked, first copy",
         pf::ReceiptKind::Linked,
         1,
         {"VISA", "VALOR 50,00"},
         false,
         "VISA\nVALOR 50,00\n",
         1},
        {"second copy prints alike",
         pf::ReceiptKind::Linked,
         2,
         {"VISA", "VALOR 50,00"},
         false,
         "VISA\nVALOR 50,00\n",
         1},
        {"managerial report",
         pf::ReceiptKind::Managerial,
         1,
         {"CHEQUE", "", "FIM"},
         false,
         "CHEQUE\n\nFIM\n",
         1},
        {"print fails", pf::ReceiptKind::Linked, 1, {"VISA"}, true, "VISA\n", 0},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        // Cleared for each row, so index 0 is always this row's print.
        m_impressos.clear();
        // In the last row the callback throws. The handler turns that into a result of 0 instead
        // of letting the exception through.
        m_falha = c.falha;
        int retorno = -1;
        m_eventos.TEFComandaECFImprimeVia(c.tipo, c.via, c.linhas, retorno);
        EXPECT_EQ(retorno, c.retorno);
        // Exactly one print per copy, including when it fails: the handler does not try again.
        ASSERT_EQ(m_impressos.size(), 1u);
        // Each line is followed by "\n", so {"CHEQUE", "", "FIM"} gives "CHEQUE\n\nFIM\n" with the
        // empty line kept.
        EXPECT_EQ(m_impressos[0].texto, c.texto);
        EXPECT_TRUE(m_impressos[0].aguardeAberto);
        EXPECT_EQ(m_impressos[0].aguardeTexto,
                  "Imprimindo comprovante TEF... Aguarde o TEF finalizar.");
        EXPECT_TRUE(frmMensagem.isNull()) << "the wait message stayed open";
    }

    // Without a way to print, the receipt fails the same way.
    tEstadoEcfSimulado estado = tpsLivre;
    // An empty callback means there is no way to print; the result is 0 and no dialog is left
    // behind.
    TEventosFiscais semImpressao(estado, m_valor, {});
    int retorno = 1;
    semImpressao.TEFComandaECFImprimeVia(pf::ReceiptKind::Linked, 1, {"X"}, retorno);
    EXPECT_EQ(retorno, 0);
    EXPECT_TRUE(frmMensagem.isNull());
}

// Only TearOffCopy blocks, for between 3.0 and 3.6 seconds; every other kind returns within a
// second. Every wait must still run the event loop, which is shown by a 50 ms timer and a
// zero-delay single shot that count events.
TEST_F(EventosTEF, OnlyTheTearOffPauseWaitsAndEveryWaitLetsWindowsWork) {
    static const struct {
        pf::MessageKind tipo;
        double minimo, maximo;
    } kCasos[] = {
        {pf::MessageKind::TearOffCopy, 3.0, 3.6},
        {pf::MessageKind::Ok, 0, 1},
        {pf::MessageKind::YesNo, 0, 1},
        {pf::MessageKind::ShowToOperator, 0, 1},
        {pf::MessageKind::RemoveFromOperator, 0, 1},
        {pf::MessageKind::ShowToCustomer, 0, 1},
        {pf::MessageKind::RemoveFromCustomer, 0, 1},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(static_cast<int>(c.tipo));
        int eventos = 0;
        QTimer tique;
        QObject::connect(&tique, &QTimer::timeout, [&] { ++eventos; });
        // At 50 ms, a 3-second pause gives about 60 ticks, well above the 10 required.
        tique.start(50);
        // Queued before the call, so it can only run if the handler processes events.
        QTimer::singleShot(0, [&] { ++eventos; });
        auto resultado = pf::ModalResult::No;  // the component's default stays
        const auto inicio = Clock::now();
        m_eventos.TEFExibeMsg(c.tipo, "Destaque a via", resultado);
        const double duracao = Segundos(Clock::now() - inicio);
        EXPECT_GE(duracao, c.minimo);
        EXPECT_LT(duracao, c.maximo);
        EXPECT_EQ(resultado, pf::ModalResult::No);
        EXPECT_GE(eventos, c.minimo > 0 ? 10 : 1);  // events ran during the pause too
    }

    // TEFAguardaResp must also process events: the single shot queued here has to run during the
    // call.
    bool rodou = false;
    QTimer::singleShot(0, [&] { rodou = true; });
    bool interromper = false;
    m_eventos.TEFAguardaResp("answer-1", 120, interromper);
    EXPECT_TRUE(rodou);
    EXPECT_FALSE(interromper);
    // A request with a CNF header comes back from TEFAntesFinalizarRequisicao unchanged.
    pf::TefRequest req{"CNF", 1, Currency::fromInt(5), "1", "03", "000001"};
    m_eventos.TEFAntesFinalizarRequisicao(req);
    EXPECT_EQ(req.header, "CNF");
}

// Whole payments driven by the TEF component, as a sale screen would drive it.
class PagamentoTEF : public EventosTEF {
protected:
    // Polls the terminal every millisecond so payments finish quickly, and binds the handlers
    // through Vincula. It then sets the printer-command and subtotal hooks to wrappers that
    // forward to the same handlers and record the resulting state. The hooks are assigned after
    // Vincula, so they replace whatever binding it made for them.
    void SetUp() override {
        EventosTEF::SetUp();
        m_tef.settings().pollInterval = std::chrono::milliseconds(1);
        m_tef.setTerminal(&m_terminal);
        m_eventos.Vincula(m_tef);
        m_tef.onPrinterCommand = [this](pf::PrinterCommand o, const pf::TefResponse* r, int& ret) {
            m_eventos.TEFComandaECF(o, r, ret);
            m_transicoes.push_back(m_estado);
        };
        m_tef.onSubtotal = [this](double d, int& ret) {
            m_eventos.TEFComandaECFSubtotaliza(d, ret);
            m_transicoes.push_back(m_estado);
        };
    }

    pf::SimulatedTerminal m_terminal;
    pf::TefClient m_tef;
    // The state after each printer request or subtotal, in call order.
    std::vector<tEstadoEcfSimulado> m_transicoes;
};

TEST_F(PagamentoTEF, CardPaymentSubtotalLinkedReceiptPrintAndClosing) {
    m_estado = tpsVenda;  // the sale screen opened the sale
    m_valor = Currency::fromInt(50);
    // No copy count is given here, and the checks below expect two printed copies.
    m_terminal.approveNext({"REDE", "VISA CREDITO", "VALOR APROVADO: R$ 50,00"});
    // The state is already tpsPagamento after pay, because the component subtotals during the
    // payment.
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(50), "03", "000123"));
    EXPECT_EQ(m_estado, tpsPagamento);
    // Prints the pending copies and confirms, which sends CNF to the terminal.
    m_tef.finishReceipt();

    // Subtotal, payments, closing, line feed between the copies, closing the linked receipt.
    EXPECT_THAT(m_transicoes,
                ElementsAre(tpsPagamento, tpsPagamento, tpsLivre, tpsLivre, tpsRelatorio));
    // Both copies carry the same three lines, and each was printed under the wait message.
    ASSERT_EQ(m_impressos.size(), 2u);
    for (const auto& i : m_impressos) {
        EXPECT_EQ(i.texto, "REDE\nVISA CREDITO\nVALOR APROVADO: R$ 50,00\n");
        EXPECT_TRUE(i.aguardeAberto);
    }
    // One request for the payment, then the CNF confirmation.
    EXPECT_EQ(m_terminal.requests().size(), 2u);
    EXPECT_EQ(m_terminal.requests()[1].header, "CNF");
    EXPECT_TRUE(frmMensagem.isNull());

    // The next sale finds "R": closing the report leaves "R", so the component refuses to go
    // on until the screen sets the state; nothing reaches the terminal meanwhile.
    m_transicoes.clear();
    std::string letra;
    m_eventos.TEFInfoECF(pf::PrinterQuestion::State, letra);
    EXPECT_EQ(letra, "R");
    // One printer command runs before the refusal, leaving tpsRelatorio, and the terminal still
    // holds only the two earlier requests.
    EXPECT_THROW(m_tef.pay(Currency::fromInt(20), "03", "000124"), pf::PrinterNotFreeError);
    EXPECT_THAT(m_transicoes, ElementsAre(tpsRelatorio));
    EXPECT_EQ(m_terminal.requests().size(), 2u);

    // Setting tpsVenda does what the sale screen would do, and lets the next payment through.
    m_estado = tpsVenda;
    // One copy this time, so the last print belongs to this payment.
    m_terminal.approveNext({"SEGUNDA"}, 1);
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(20), "03", "000124"));
    m_tef.finishReceipt();
    EXPECT_EQ(m_impressos.back().texto, "SEGUNDA\n");
    // Closing the linked receipt again leaves "R", so each payment ends in tpsRelatorio.
    EXPECT_EQ(m_estado, tpsRelatorio);
}

TEST_F(PagamentoTEF, PaymentWithoutSaleGoesToAManagerialReportAndAFailedPrintCancels) {
    // Free printer: no subtotal, the receipt goes to a managerial report.
    m_terminal.approveNext({"DEBITO"}, 1);
    // Starting from tpsLivre, no subtotal happens and the state stays free.
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(10), "03", ""));
    EXPECT_EQ(m_estado, tpsLivre);
    // printPending sends the receipt to a managerial report; the close of that report moves the
    // state to tpsRelatorio, giving the two transitions.
    m_tef.printPending();
    EXPECT_THAT(m_transicoes, ElementsAre(tpsLivre, tpsRelatorio));
    EXPECT_EQ(m_impressos.size(), 1u);

    // A print that fails: the component asks to try again, gets its default answer, and
    // cancels the transaction at the terminal; no wait message stays open.
    m_estado = tpsVenda;
    // From here on, every print throws.
    m_falha = true;
    m_terminal.approveNext({"CREDITO"}, 1);
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000200"));
    // The failed print surfaces as a TefError from finishReceipt.
    EXPECT_THROW(m_tef.finishReceipt(), pf::TefError);
    // NCN, not CNF, is the last request, so this payment is never confirmed.
    EXPECT_EQ(m_terminal.requests().back().header, "NCN");
    EXPECT_TRUE(frmMensagem.isNull());
}

TEST_F(EventosTEF, FiscalPrinterHandlersFitTheComponentAndDoWhatTheySay) {
    // A real FiscalPrinter whose hooks are bound to the static handlers, showing that their
    // signatures fit the component.
    pf::FiscalPrinter ECF;
    ECF.afterCancelReceipt = TEventosFiscais::ECFDepoisCancelaCupom;
    ECF.afterReadingX = TEventosFiscais::ECFDepoisLeituraX;
    ECF.afterReductionZ = TEventosFiscais::ECFDepoisReducaoZ;
    ECF.onLowPaper = TEventosFiscais::ECFMsgPoucoPapel;
    ECF.onOutOfPaper = TEventosFiscais::ECFErrorSemPapel;
    ECF.afterPayment = TEventosFiscais::ECFDepoisEfetuaPagamento;
    ECF.afterNonFiscalPayment = TEventosFiscais::ECFDepoisEfetuaPagamentoNaoFiscal;
    ECF.afterWithdrawal = TEventosFiscais::ECFDepoisSangria;
    ECF.afterSupply = TEventosFiscais::ECFDepoisSuprimento;
    ECF.onRetry = TEventosFiscais::ECFMsgRetentar;
    ECF.onReportData = TEventosFiscais::ECFDadosRelECF;

    // These four hooks take the printer itself and must not open any dialog.
    for (auto* aviso :
         {&ECF.afterCancelReceipt, &ECF.afterReadingX, &ECF.afterReductionZ, &ECF.onLowPaper})
        (*aviso)(ECF);
    ECF.afterPayment("01", 10.0, "", true);
    ECF.afterNonFiscalPayment("01", 10.0, "", false);
    ECF.afterWithdrawal(5.0, "", "SANGRIA", "DINHEIRO");
    ECF.afterSupply(5.0, "", "SUPRIMENTO", "DINHEIRO");
    EXPECT_TRUE(frmMensagem.isNull()) << "only the paper-out handler speaks";
    // The retry handler leaves the flag as it was given, whether true or false.
    for (bool antes : {true, false}) {
        bool resultado = antes;
        ECF.onRetry("Impressora ocupada", "", resultado);
        EXPECT_EQ(resultado, antes);
    }
    // Report data is accepted with true.
    EXPECT_TRUE(ECF.onReportData(1, "", "", "", Currency::fromInt(1), Currency()));

    std::string titulo, texto;
    int tipo = -1;
    // Acts as the operator. Every 5 ms it captures the first visible dialog's title, text and
    // kind, then clicks OK so the paper-out handler can return.
    QTimer procura;
    QObject::connect(&procura, &QTimer::timeout, [&] {
        TfrmMensagem* d = frmMensagem.data();
        // A tipo of 0 or more means a dialog was already answered, so later ticks do nothing.
        if (!d || !d->isVisible() || tipo >= 0) return;
        titulo = d->windowTitle().toStdString();
        texto = d->lbMsg->text().toStdString();
        tipo = d->Tipo();
        d->btOk->click();
    });
    procura.start(5);
    // The timer above answers the dialog that this call shows.
    ECF.onOutOfPaper(ECF);
    procura.stop();
    EXPECT_EQ(tipo, INF_OTHER);
    EXPECT_EQ(texto, "Impressora sem papel papel!");
    EXPECT_EQ(titulo, "RETORNO ECF");
}

// The connection data module made on a real database in a program folder of its own: its TEF
// component bound to its handlers, its receipts printed through ImprimeNaoFiscal.
class ModuloTEF : public ::testing::Test {
protected:
    // One schema-only database serves every test of this suite; each test gets its own program
    // folder pointing at it.
    static void SetUpTestSuite() {
        s_banco = new testsupport::TestDatabase(testsupport::TestDatabase::Content::Schema);
    }
    // The pool is cleared before the database is deleted, so no pooled connection to it remains.
    static void TearDownTestSuite() {
        platform::db::clearPool();
        delete s_banco;
    }
    // The ini file and the program folder are set up before the module is made, so the module
    // finds them when it is built.
    void SetUp() override {
        testsupport::writeFile(m_pasta.file("zelkconfig.ini"), s_banco->iniSection());
        platform::system::setProgramFolder(m_pasta.path());
        m_dm = std::make_unique<TdmConnection>();
        // The module's own TEF component is pointed at the simulated terminal and polls every
        // millisecond.
        m_dm->TEF.setTerminal(&m_terminal);
        m_dm->TEF.settings().pollInterval = std::chrono::milliseconds(1);
    }
    // Tears down in the reverse order of SetUp: module, then dialogs, then pool and folder.
    void TearDown() override {
        m_dm.reset();
        FechaMensagens();
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    // Copies the postef.fr3 receipt template from the source tree into the program's relatorios
    // folder.
    void ComPostef() {
        std::filesystem::create_directories(m_pasta.file("relatorios"));
        std::filesystem::copy_file(testsupport::sourceDir() + "/relatorios/postef.fr3",
                                   m_pasta.file("relatorios/postef.fr3"));
    }

    // Created in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline testsupport::TestDatabase* s_banco = nullptr;
    testsupport::TempDir m_pasta;
    pf::SimulatedTerminal m_terminal;
    std::unique_ptr<TdmConnection> m_dm;
};

TEST_F(ModuloTEF, TheComponentIsBoundToTheModulesHandlersAtCreation) {
    TdmConnection& dm = *m_dm;
    std::string letra;
    // A fresh module starts free, so State answers "L".
    dm.TEF.onPrinterInfo(pf::PrinterQuestion::State, letra);
    EXPECT_EQ(letra, "L");

    std::vector<std::string> impressos;
    // Replaces the module's receipt printing with a recorder.
    dm.ImprimeComprovante = [&](const std::string& texto) { impressos.push_back(texto); };
    dm.estadoSimuladoEcf = tpsVenda;
    dm.TEFValor = Currency::fromInt(50);
    dm.TEF.onPrinterInfo(pf::PrinterQuestion::Subtotal, letra);
    // A whole value of 50 is answered as "50", with no decimal part.
    EXPECT_EQ(letra, "50");
    m_terminal.approveNext({"VISA", "APROVADA"}, 1);
    ASSERT_TRUE(dm.TEF.pay(Currency::fromInt(50), "03", "000124"));
    EXPECT_EQ(dm.estadoSimuladoEcf, tpsPagamento);
    dm.TEF.finishReceipt();
    EXPECT_THAT(impressos, ElementsAre("VISA\nAPROVADA\n"));
    EXPECT_EQ(dm.estadoSimuladoEcf, tpsRelatorio);
    EXPECT_EQ(m_terminal.requests().back().header, "CNF");

    // No way to print: the receipt fails and the payment is cancelled at the terminal.
    dm.ImprimeComprovante = nullptr;
    dm.estadoSimuladoEcf = tpsVenda;
    m_terminal.approveNext({"VISA"}, 1);
    ASSERT_TRUE(dm.TEF.pay(Currency::fromInt(50), "03", "000125"));
    EXPECT_THROW(dm.TEF.finishReceipt(), pf::TefError);
    EXPECT_EQ(m_terminal.requests().back().header, "NCN");
    EXPECT_TRUE(frmMensagem.isNull());
}

// Runs only where a CUPS scheduler with the capture backend is ready. The copies go through the
// postef template to the ZELK_T8 queue.
TEST_F(ModuloTEF, CardPaymentReceiptsReachThePrinterThroughTheReceiptTemplate) {
    if (!cups::schedulerReady()) GTEST_SKIP() << "no CUPS scheduler with the capture backend";
    ComPostef();
    TdmConnection& dm = *m_dm;
    dm.PerguntaRel.Impressora = "ZELK_T8";
    // A unique token in the first receipt line lets the test pick its own jobs out of the capture
    // queue.
    const std::string marca = cups::uniqueToken("TEF");
    dm.estadoSimuladoEcf = tpsVenda;  // the sale screen opened the sale
    m_terminal.approveNext({"REDE " + marca, "VISA CREDITO", "VALOR APROVADO: R$ 50,00"}, 2);
    ASSERT_TRUE(dm.TEF.pay(Currency::fromInt(50), "03", "000123"));
    dm.TEF.finishReceipt();
    EXPECT_EQ(dm.estadoSimuladoEcf, tpsRelatorio);
    EXPECT_EQ(m_terminal.requests().back().header, "CNF");

    // Two copies, each a job of the receipt template with every line of the receipt.
    std::vector<cups::CapturedJob> vias;
    // Jobs arrive asynchronously, so the queue is polled every 100 ms for up to 15 seconds until
    // both copies carrying the token are found.
    const auto limite = Clock::now() + std::chrono::seconds(15);
    while (vias.size() < 2 && Clock::now() < limite) {
        // Rebuilt from the full job list on each pass, so no job is counted twice.
        vias.clear();
        for (const auto& job : cups::waitForJobs("postef", 0, std::chrono::milliseconds(0)))
            if (job.queue == "ZELK_T8" && cups::jobText(job).find(marca) != std::string::npos)
                vias.push_back(job);
        if (vias.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(vias.size(), 2u);
    for (const auto& via : vias) {
        const std::string texto = cups::jobText(via);
        for (const char* linha : {"VISA CREDITO", "VALOR APROVADO: R$ 50,00"})
            EXPECT_NE(texto.find(linha), std::string::npos) << linha << " in\n" << texto;
        // Each captured job is removed so that later runs do not find it.
        cups::removeJob(via);
    }
}

TEST_F(ModuloTEF, ReceiptThatDoesNotPrintCancelsThePayment) {
    // The report environment shows why it could not print instead of raising; the payment must
    // not be confirmed all the same.
    static const struct {
        const char* caso;
        const char* modelo;  // null: no "postef" anywhere
        // The text the operator reads before clicking OK.
        const char* mensagem;
    } kCasos[] = {
        {"no receipt template", nullptr, "Arquivo de relatório n?o encontrado!"},
        {"a template that does not load", "<nada/>", "Não foi possível carregar o relatório!"},
    };
    TdmConnection& dm = *m_dm;
    // The folder exists for both rows; only the template inside it changes.
    std::filesystem::create_directories(m_pasta.file("relatorios"));
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        // Removed before each row, so the first row has no template at all.
        std::filesystem::remove(m_pasta.file("relatorios/postef.fr3"));
        if (c.modelo) testsupport::writeFile(m_pasta.file("relatorios/postef.fr3"), c.modelo);
        std::vector<std::string> vistas;
        QTimer operador;
        QPointer<TfrmMensagem> ultima;
        // Notes each new dialog once and clicks OK, skipping wait messages. The ultima pointer
        // keeps the last dialog handled, so the same dialog is never counted twice.
        QObject::connect(&operador, &QTimer::timeout, [&] {
            TfrmMensagem* d = frmMensagem.data();
            if (!d || !d->isVisible() || d == ultima || d->Tipo() == MSG_WAIT) return;
            ultima = d;
            vistas.push_back(d->lbMsg->text().toStdString());
            d->btOk->click();
        });
        operador.start(5);
        dm.estadoSimuladoEcf = tpsVenda;
        m_terminal.approveNext({"VISA"}, 1);
        ASSERT_TRUE(dm.TEF.pay(Currency::fromInt(50), "03", "000123"));
        EXPECT_THROW(dm.TEF.finishReceipt(), pf::TefError);
        operador.stop();
        // The operator read why; the terminal was told that the payment did not go through.
        EXPECT_THAT(vistas, ElementsAre(c.mensagem));
        EXPECT_EQ(m_terminal.requests().back().header, "NCN");
        EXPECT_TRUE(frmMensagem.isNull());
    }
}

}  // namespace

// The offscreen platform is set before the application object exists, so dialogs need no display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
