// The card-payment client against a simulated terminal and a fake fiscal printer that keeps the
// printer's state as a real one would and writes down every request it gets.

#include "platform/fiscal/Error.h"
#include "platform/fiscal/SimulatedTerminal.h"
#include "platform/fiscal/TefClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace pf = platform::fiscal;
using platform::Currency;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The name is picked by the command's integer value, so the order of this array must follow the
// order of the PrinterCommand enumerators.
const char* Nome(pf::PrinterCommand c) {
    static const char* kNomes[] = {
        "OpenManagerialReport", "CloseManagerialReport", "FeedLines",     "SubtotalReceipt",
        "CloseReceipt",         "CloseLinkedReceipt",    "CancelReceipt", "PrintPayments"};
    return kNomes[static_cast<int>(c)];
}

// Indexed by the MessageKind value in the same way, so the order must match that enum's.
const char* Nome(pf::MessageKind k) {
    static const char* kNomes[] = {"Ok",
                                   "YesNo",
                                   "ShowToOperator",
                                   "RemoveFromOperator",
                                   "ShowToCustomer",
                                   "RemoveFromCustomer",
                                   "TearOffCopy"};
    return kNomes[static_cast<int>(k)];
}

// A fiscal printer that moves between its states as the requests say and logs them.
struct FakePrinter {
    // Starts at 'V'. The handlers move it: subtotal sets 'P', CloseReceipt and CloseLinkedReceipt
    // set 'L', opening a managerial report or a linked receipt sets 'R', and closing a managerial
    // report sets afterManagerialClose.
    char state = 'V';
    // Both are handed back to the client as text, unchanged. Tests set due with a comma decimal,
    // such as "80,5".
    std::string due = "0";
    std::string subtotal = "0";
    //! The state the printer is left in after closing a managerial report.
    char afterManagerialClose = 'L';
    //! Copies that fail before one prints.
    int failingCopies = 0;
    pf::ModalResult yesNo = pf::ModalResult::None;  // None: keep the client's default
    // Every request in arrival order, as "? Question answer", "cmd Name", "linked coo index
    // amount", "copy"/"fail" with kind, copy number and first line, "msg Kind" or "finish header
    // nsu".
    std::vector<std::string> log;

    // Installs every handler on the client. Each lambda captures this, so the printer must stay
    // alive, and in the same place, for as long as the client can call them.
    void bind(pf::TefClient& tef) {
        tef.onPrinterInfo = [this](pf::PrinterQuestion q, std::string& answer) {
            // Indexed by the PrinterQuestion value, so the order Subtotal, State, AmountDue must
            // follow that enum's.
            static const char* kNomes[] = {"Subtotal", "State", "AmountDue"};
            // State is answered with the single state character, Subtotal with subtotal, and any
            // other question with due.
            answer = q == pf::PrinterQuestion::State      ? std::string(1, state)
                     : q == pf::PrinterQuestion::Subtotal ? subtotal
                                                          : due;
            log.push_back(std::string("? ") + kNomes[static_cast<int>(q)] + " " + answer);
        };
        tef.onSubtotal = [this](double descAcre, int& r) {
            // The discount or surcharge is logged as a truncated int, so 0.0 logs as "subtotal 0".
            log.push_back("subtotal " + std::to_string(static_cast<int>(descAcre)));
            state = 'P';
            r = 1;
        };
        tef.onPrinterCommand = [this](pf::PrinterCommand c, const pf::TefResponse*, int& r) {
            log.push_back(std::string("cmd ") + Nome(c));
            if (c == pf::PrinterCommand::CloseReceipt) state = 'L';
            if (c == pf::PrinterCommand::OpenManagerialReport) state = 'R';
            if (c == pf::PrinterCommand::CloseManagerialReport) state = afterManagerialClose;
            if (c == pf::PrinterCommand::CloseLinkedReceipt) state = 'L';
            r = 1;
        };
        tef.onOpenLinkedReceipt = [this](const std::string& coo, const std::string& indice,
                                         double valor, int& r) {
            // to_string writes six decimals, and the first five characters keep two of them for
            // amounts under 100. For example, 50 becomes "50.000000" and then "50.00".
            log.push_back("linked " + coo + " " + indice + " " +
                          std::to_string(valor).substr(0, 5));
            state = 'R';
            r = 1;
        };
        tef.onPrintCopy = [this](pf::ReceiptKind k, int via, const std::vector<std::string>& linhas,
                                 int& r) {
            // Each call while failingCopies is positive uses up one failure and reports 0. Later
            // calls succeed with 1.
            const bool falha = failingCopies > 0;
            if (falha) --failingCopies;
            log.push_back(std::string(falha ? "fail " : "copy ") +
                          (k == pf::ReceiptKind::Linked ? "Linked " : "Managerial ") +
                          std::to_string(via) + " " + (linhas.empty() ? "" : linhas.front()));
            r = falha ? 0 : 1;
        };
        tef.onMessage = [this](pf::MessageKind k, const std::string&, pf::ModalResult& m) {
            // Operator show and remove messages are left out of the log, so the expected sequences
            // list only the other kinds.
            if (k == pf::MessageKind::ShowToOperator || k == pf::MessageKind::RemoveFromOperator)
                return;
            log.push_back(std::string("msg ") + Nome(k));
            // The client's preset answer stays as it is unless yesNo was set, which is how the
            // default-answer case is tested.
            if (k == pf::MessageKind::YesNo && yesNo != pf::ModalResult::None) m = yesNo;
        };
        tef.onBeforeFinishRequest = [this](pf::TefRequest& req) {
            // Logs the header and NSU of every request, CNF or NCN, that the client is about to
            // finish.
            log.push_back("finish " + req.header + " " + req.nsu);
        };
    }
};

// The header of each request the terminal received, in order.
std::vector<std::string> Headers(const pf::SimulatedTerminal& t) {
    std::vector<std::string> h;
    for (const auto& r : t.requests()) h.push_back(r.header);
    return h;
}

class TefClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A 1 ms poll interval keeps the tests that wait for the terminal's answer short.
        m_tef.settings().pollInterval = std::chrono::milliseconds(1);
        m_tef.setTerminal(&m_terminal);
        m_printer.bind(m_tef);
    }

    pf::SimulatedTerminal m_terminal;
    pf::TefClient m_tef;
    FakePrinter m_printer;
};

TEST_F(TefClientTest, CardPaymentOnAFiscalReceiptGoesThroughEveryStep) {
    // The first approved line, "VISA CREDITO", is the text the copy entries in the log show.
    m_terminal.approveNext({"VISA CREDITO", "VALOR 50,00"});
    // The arguments are the amount, the index "03" and the document number "000123". Both are
    // handed back in the "linked" entry, and the document is also sent to the terminal as
    // linkedDocument.
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(50), "03", "000123"));
    // The approved payment stays pending until finishReceipt prints its copies and confirms it
    // with CNF.
    EXPECT_EQ(m_tef.pendingCount(), 1u);
    m_tef.finishReceipt();
    EXPECT_EQ(m_tef.pendingCount(), 0u);

    // From 'V' the client subtotals before asking for the amount due. It closes the fiscal
    // receipt, opens the linked receipt, and prints copy 1. It then feeds lines and asks for the
    // copy to be torn off before copy 2. Only after the linked receipt closes does it send CNF for
    // NSU 000001.
    EXPECT_THAT(m_printer.log, ElementsAreArray<std::string>({
                                   "? State V",
                                   "subtotal 0",
                                   "? State P",
                                   "? AmountDue 0",  // 0: the printer does not know
                                   "? Subtotal 0",
                                   "msg Ok",  // the terminal's "APPROVED"
                                   "cmd PrintPayments",
                                   "cmd CloseReceipt",
                                   "? State L",
                                   "linked 000123 03 50.00",
                                   "copy Linked 1 VISA CREDITO",
                                   "cmd FeedLines",
                                   "msg TearOffCopy",
                                   "copy Linked 2 VISA CREDITO",
                                   "cmd CloseLinkedReceipt",
                                   "finish CNF 000001",
                               }));
    EXPECT_THAT(Headers(m_terminal), ElementsAre("CRT", "CNF"));
    EXPECT_EQ(m_terminal.requests()[0].linkedDocument, "000123");
    EXPECT_EQ(m_terminal.requests()[0].amount, Currency::fromInt(50));
}

// A state of 'V' or 'O' makes the client subtotal first, and 'P' uses the receipt as it is. The
// amount due refuses 50 when it is 49,99 but accepts 80,5 or 0. State 'L' prints the copy on a
// managerial report. 'X', and too small a due, throw before any request reaches the terminal.
TEST_F(TefClientTest, WhereAPaymentStartsDependsOnThePrinterState) {
    static const struct {
        char estado;
        const char* due;
        bool aceita;
        bool subtotaliza;
        pf::ReceiptKind via;
    } kCases[] = {
        {'V', "0", true, true, pf::ReceiptKind::Linked},
        {'O', "0", true, true, pf::ReceiptKind::Linked},
        {'P', "0", true, false, pf::ReceiptKind::Linked},
        {'P', "80,5", true, false, pf::ReceiptKind::Linked},    // 50 fits in 80.50
        {'P', "49,99", false, false, pf::ReceiptKind::Linked},  // 50 does not
        {'L', "0", true, false, pf::ReceiptKind::Managerial},   // no fiscal receipt
        {'X', "0", false, false, pf::ReceiptKind::Linked},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(1, c.estado) + " " + c.due);
        pf::SimulatedTerminal terminal;
        pf::TefClient tef;
        tef.settings().pollInterval = std::chrono::milliseconds(1);
        tef.setTerminal(&terminal);
        FakePrinter printer;
        printer.state = c.estado;
        printer.due = c.due;
        printer.bind(tef);
        if (!c.aceita) {
            EXPECT_THROW(tef.pay(Currency::fromInt(50), "03", "000123"), pf::TefError);
            EXPECT_TRUE(terminal.requests().empty());
            continue;
        }
        ASSERT_TRUE(tef.pay(Currency::fromInt(50), "03", "000123"));
        // log[0] is always the state question. The second entry is "subtotal 0" only when the
        // client subtotaled.
        EXPECT_EQ(printer.log[1] == "subtotal 0", c.subtotaliza);
        printer.log.clear();
        tef.printPending();
        const std::string via = c.via == pf::ReceiptKind::Linked ? "copy Linked 1 CARD RECEIPT"
                                                                 : "copy Managerial 1 CARD RECEIPT";
        // Searching for the entry, instead of checking a position, lets the steps before the first
        // copy vary with the state.
        EXPECT_NE(std::find(printer.log.begin(), printer.log.end(), via), printer.log.end());
    }
}

// If the state is still 'R' after CloseManagerialReport, the client throws PrinterNotFreeError.
// Before that it sends NCN for the pending payment, shows a message and clears the pending list.
// The NSUs continue from the same terminal, so the second payment is 000002.
TEST_F(TefClientTest, ReportLeftOpenMustCloseToFreeOrTheReceiptsAreCancelled) {
    m_printer.state = 'P';
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000123"));

    // The printer stays in "R" after it was asked to close the report.
    m_printer.state = 'R';
    m_printer.afterManagerialClose = 'R';
    m_printer.log.clear();
    EXPECT_THROW(m_tef.printPending(), pf::PrinterNotFreeError);
    EXPECT_THAT(m_printer.log, ElementsAre("? State R", "cmd CloseManagerialReport", "? State R",
                                           "finish NCN 000001", "msg Ok"));
    EXPECT_EQ(m_tef.pendingCount(), 0u);
    EXPECT_THAT(Headers(m_terminal), ElementsAre("CRT", "NCN"));

    // A printer that frees itself when the report closes lets the receipts print.
    m_printer.state = 'P';
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000124"));
    m_printer.state = 'R';
    m_printer.afterManagerialClose = 'L';
    m_printer.log.clear();
    m_tef.printPending();
    EXPECT_EQ(m_printer.log[0], "? State R");
    EXPECT_EQ(m_printer.log[1], "cmd CloseManagerialReport");
    EXPECT_EQ(m_printer.log[2], "? State L");
    EXPECT_EQ(m_printer.log.back(), "finish CNF 000002");
}

TEST_F(TefClientTest, RefusalIsShownAndLeavesNothingPending) {
    m_terminal.refuseNext("CARTAO VENCIDO");
    std::string texto;
    // The earlier handler is called as well, so the printer's log stays complete while the refusal
    // text is captured.
    auto anterior = m_tef.onMessage;
    m_tef.onMessage = [&](pf::MessageKind k, const std::string& t, pf::ModalResult& m) {
        if (k == pf::MessageKind::Ok) texto = t;
        anterior(k, t, m);
    };
    EXPECT_FALSE(m_tef.pay(Currency::fromInt(50), "03", "000123"));
    EXPECT_EQ(texto, "CARTAO VENCIDO");
    EXPECT_EQ(m_tef.pendingCount(), 0u);
    m_printer.log.clear();
    m_tef.printPending();
    // A refused payment leaves nothing for printPending to print.
    EXPECT_TRUE(m_printer.log.empty());
}

// By default the client accepts three cards in one sale. The fourth throws before reaching the
// terminal, which is why only three requests are recorded.
TEST_F(TefClientTest, CardLimitsPerSale) {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000123"));
    EXPECT_THROW(m_tef.pay(Currency::fromInt(10), "03", "000123"), pf::TefError);
    EXPECT_EQ(m_terminal.requests().size(), 3u);

    pf::SimulatedTerminal terminal;
    // With severalCards off, the second payment in the same sale throws.
    pf::TefClient um(pf::TefSettings{.severalCards = false});
    um.setTerminal(&terminal);
    FakePrinter printer;
    printer.bind(um);
    EXPECT_TRUE(um.pay(Currency::fromInt(10), "03", "000123"));
    EXPECT_THROW(um.pay(Currency::fromInt(10), "03", "000123"), pf::TefError);
}

TEST_F(TefClientTest, WaitsAreReportedBoundedAndCanBeInterrupted) {
    // Three polls without an answer: three calls of the wait event, naming the answer.
    m_terminal.setPollsBeforeAnswer(3);
    std::vector<std::string> esperas;
    m_tef.onWaitResponse = [&](const std::string& arquivo, int segundos, bool&) {
        esperas.push_back(arquivo);
        EXPECT_GT(segundos, 0);
    };
    EXPECT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000123"));
    // The wait handler is called once for each poll without an answer. Each call names the answer
    // file being waited on and gives a positive number of seconds.
    EXPECT_THAT(esperas, ElementsAre("answer-1", "answer-1", "answer-1"));

    // Interrupted: abandoned, and the request cancelled at the terminal.
    m_tef.onWaitResponse = [](const std::string&, int, bool& interromper) { interromper = true; };
    EXPECT_FALSE(m_tef.pay(Currency::fromInt(10), "03", "000123"));
    EXPECT_EQ(m_terminal.requests().back().header, "NCN");
    // The one pending payment is the first approved one. The interrupted request is cancelled with
    // NCN and adds nothing.
    EXPECT_EQ(m_tef.pendingCount(), 1u);

    // No answer within the response wait.
    m_tef.onWaitResponse = nullptr;
    m_tef.settings().responseWait = std::chrono::milliseconds(50);
    // The answer would take more polls than 50 ms allow, so the response wait ends the payment
    // with false and an NCN.
    m_terminal.setPollsBeforeAnswer(1000000);
    EXPECT_FALSE(m_tef.pay(Currency::fromInt(10), "03", "000123"));
    EXPECT_EQ(m_terminal.requests().back().header, "NCN");

    // A terminal that takes nothing fails after the status wait.
    m_terminal.setInactive(true);
    m_tef.settings().statusWait = std::chrono::milliseconds(50);
    // An inactive terminal makes pay throw once statusWait runs out, not return false.
    EXPECT_THROW(m_tef.pay(Currency::fromInt(10), "03", "000123"), pf::TefError);
}

// A failed copy asks YesNo. "No" ends the attempt, as does a third failure in a row. Both make
// finishReceipt throw after sending NCN. "Yes" tries again, and a copy that then prints is
// confirmed with CNF. Either way nothing stays pending.
TEST_F(TefClientTest, CopyThatDoesNotPrintAsksToTryAgain) {
    static const struct {
        const char* caso;
        int falhas;
        pf::ModalResult resposta;
        bool imprime;
    } kCases[] = {
        {"default answer is no", 1, pf::ModalResult::None, false},
        {"yes tries again", 1, pf::ModalResult::Yes, true},
        {"at most three attempts", 3, pf::ModalResult::Yes, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        pf::SimulatedTerminal terminal;
        pf::TefClient tef;
        tef.settings().pollInterval = std::chrono::milliseconds(1);
        tef.setTerminal(&terminal);
        FakePrinter printer;
        printer.state = 'P';
        printer.failingCopies = c.falhas;
        printer.yesNo = c.resposta;
        printer.bind(tef);
        terminal.approveNext({"RECIBO"}, 1);
        ASSERT_TRUE(tef.pay(Currency::fromInt(10), "03", "000123"));
        if (c.imprime) {
            tef.finishReceipt();
            EXPECT_EQ(terminal.requests().back().header, "CNF");
        } else {
            EXPECT_THROW(tef.finishReceipt(), pf::TefError);
            EXPECT_EQ(terminal.requests().back().header, "NCN");
        }
        EXPECT_EQ(tef.pendingCount(), 0u);
    }
}

TEST_F(TefClientTest, ChequeReceiptsGoToAManagerialReportAndCancellingCancelsAll) {
    m_printer.state = 'P';
    // A cheque goes to the terminal under the CHQ header, not CRT.
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000123", pf::PaymentKind::Cheque));
    EXPECT_EQ(m_terminal.requests().back().header, "CHQ");
    m_printer.log.clear();
    m_tef.printPending();
    // log[0] is the state question. The cheque's receipt then prints inside a managerial report.
    EXPECT_EQ(m_printer.log[1], "cmd OpenManagerialReport");
    EXPECT_EQ(m_printer.log[2], "copy Managerial 1 CARD RECEIPT");

    m_printer.state = 'P';
    ASSERT_TRUE(m_tef.pay(Currency::fromInt(10), "03", "000125"));
    m_printer.log.clear();
    m_tef.cancelSale();
    // Cancelling the sale cancels the fiscal receipt and sends NCN for the pending card payment
    // 000002. The cheque does not appear here.
    EXPECT_THAT(m_printer.log, ElementsAre("cmd CancelReceipt", "finish NCN 000002"));
    EXPECT_EQ(m_tef.pendingCount(), 0u);
}

// Without printer handlers, the client cannot learn the printer's state and throws. Without a
// terminal, pay also throws.
TEST_F(TefClientTest, WithoutHandlersThePrinterCountsAsRefusing) {
    pf::SimulatedTerminal terminal;
    pf::TefClient tef;
    tef.setTerminal(&terminal);
    EXPECT_THROW(tef.pay(Currency::fromInt(10), "03", "000123"), pf::TefError);
    pf::TefClient semTerminal;
    EXPECT_THROW(semTerminal.pay(Currency::fromInt(10), "03", ""), pf::TefError);
}

}  // namespace
