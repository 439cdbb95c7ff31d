/*
 * Runs card payments between a CardTerminal and the fiscal printer, which it reaches only through
 * the bound events; ask, command and message supply defaults when an event is unbound. pay() reads
 * the printer's state, subtotals if needed, checks the amount and sends the request through
 * exchange(). Approvals wait in m_pending until finishReceipt() or printPending() prints and
 * confirms them, or settle() cancels them at the terminal.
 */
#include "platform/fiscal/TefClient.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

#include "platform/fiscal/Error.h"

namespace platform::fiscal {

namespace {

using Clock = std::chrono::steady_clock;

// The printer's states as the State question answers them (its first letter).
constexpr char kFree = 'L';
constexpr char kSale = 'V';
constexpr char kSubtotalled = 'O';
constexpr char kPayment = 'P';
constexpr char kReport = 'R';

// An empty answer gives '\0', which matches no state letter, so in pay() a silent printer counts
// as one that cannot take a payment.
char firstLetter(const std::string& answer) {
    return answer.empty() ? '\0'
                          : static_cast<char>(std::toupper(static_cast<unsigned char>(answer[0])));
}

std::string describe(const std::string& state) {
    return state.empty() ? "no answer" : "\"" + state + "\"";
}

}  // namespace

TefClient::TefClient(TefSettings settings) : m_settings(std::move(settings)) {}

std::string TefClient::ask(PrinterQuestion question) {
    std::string answer;
    if (onPrinterInfo) onPrinterInfo(question, answer);
    return answer;
}

int TefClient::command(PrinterCommand c, const TefResponse* response) {
    int result = 0;
    if (onPrinterCommand) onPrinterCommand(c, response, result);
    return result;
}

ModalResult TefClient::message(MessageKind kind, const std::string& text,
                               ModalResult defaultResult) {
    ModalResult result = defaultResult;
    if (onMessage) onMessage(kind, text, result);
    return result;
}

// Tries AmountDue, then Subtotal. An answer that does not parse or is not above zero falls through
// to the next one. Zero at the end means the amount is unknown, and pay() then skips its check.
Currency TefClient::amountDue() {
    for (PrinterQuestion q : {PrinterQuestion::AmountDue, PrinterQuestion::Subtotal}) {
        auto value = Currency::parse(ask(q));
        if (value && *value > Currency()) return *value;
    }
    return Currency();
}

// Any state but "R" is returned unchanged; only after closing a report must the printer answer
// "L".
std::string TefClient::stateOutOfReport() {
    std::string state = ask(PrinterQuestion::State);
    if (firstLetter(state) != kReport) return state;
    command(PrinterCommand::CloseManagerialReport);
    state = ask(PrinterQuestion::State);
    if (firstLetter(state) != kFree)
        throw PrinterNotFreeError("the fiscal printer is not free (state " + describe(state) +
                                  " after closing its report)");
    return state;
}

bool TefClient::pay(Currency amount, const std::string& paymentIndex,
                    const std::string& linkedDocument, PaymentKind kind) {
    if (!m_terminal) throw TefError("no card terminal");
    if (amount <= Currency()) throw TefError("the amount to pay must be above zero");
    // Checked before the printer is touched. With severalCards the limit is maxCards but at least
    // 1. With the default 3, a fourth pay() while three approvals are pending throws.
    const size_t limit =
        m_settings.severalCards ? static_cast<size_t>(std::max(1, m_settings.maxCards)) : 1;
    if (m_pending.size() >= limit)
        throw TefError("at most " + std::to_string(limit) + " card(s) may pay one sale");

    std::string state = stateOutOfReport();
    if (firstLetter(state) == kSale || firstLetter(state) == kSubtotalled) {
        int result = 0;
        // No discount or surcharge (0.0). The state is asked again so that the check below sees
        // the printer after subtotalling.
        if (onSubtotal) onSubtotal(0.0, result);
        if (result != 1) throw TefError("the fiscal printer did not subtotal the sale");
        state = ask(PrinterQuestion::State);
    }
    const char letter = firstLetter(state);
    if (letter != kPayment && letter != kFree)
        throw TefError("the fiscal printer cannot take a payment (state " + describe(state) + ")");
    // The amount due is asked only in "P"; in "L" any amount passes.
    const Currency due = letter == kPayment ? amountDue() : Currency();
    if (due > Currency() && amount > due)
        throw TefError("the amount " + amount.toString() + " is above the amount due " +
                       due.toString());

    TefRequest request;
    request.header = kind == PaymentKind::Cheque ? "CHQ" : "CRT";
    // The id advances even for a refused or abandoned exchange.
    request.id = m_nextId++;
    request.amount = amount;
    request.paymentIndex = paymentIndex;
    // Outside "P" no document is linked, so printTransaction later sends the receipt to a
    // managerial report.
    request.linkedDocument = letter == kPayment ? linkedDocument : std::string();
    bool abandoned = false;
    TefResponse response = exchange(request, abandoned);
    if (abandoned) return false;
    if (!response.approved) {
        message(MessageKind::Ok,
                response.message.empty() ? "Transaction refused" : response.message);
        return false;
    }
    if (!response.message.empty()) message(MessageKind::Ok, response.message);
    m_pending.push_back({std::move(response), paymentIndex, request.linkedDocument, kind});

    if (m_settings.autoCloseReceipt && letter == kPayment) {
        const Currency stillDue = amountDue();
        Currency paid;
        // Example: 100,00 due, then cards of 60,00 and 40,00. After the second card, paid 100,00
        // reaches the amount due and the receipt closes.
        for (const Pending& p : m_pending) paid += p.response.amount;
        if (stillDue > Currency() && paid >= stillDue) finishReceipt();
    }
    return true;
}

TefResponse TefClient::exchange(const TefRequest& request, bool& abandoned) {
    m_terminal->send(request);
    // The terminal must take the request within statusWait, checked at least every 50 ms. The
    // throw comes before any ShowToOperator message, so nothing is left on screen.
    const auto statusDeadline = Clock::now() + m_settings.statusWait;
    while (!m_terminal->taken()) {
        if (Clock::now() >= statusDeadline) {
            message(MessageKind::Ok, "The card terminal is not active");
            throw TefError("the card terminal did not take the request");
        }
        std::this_thread::sleep_for(
            std::min(m_settings.pollInterval, std::chrono::milliseconds(50)));
    }

    message(MessageKind::ShowToOperator, "Waiting for the card terminal");
    const auto deadline = Clock::now() + m_settings.responseWait;
    TefResponse response;
    for (;;) {
        // Polling before the deadline check means an answer that is ready at the deadline is still
        // taken.
        if (m_terminal->poll(response)) break;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) {
            abandoned = true;
            break;
        }
        bool interrupt = false;
        if (onWaitResponse)
            onWaitResponse(m_terminal->answerName(),
                           static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count()),
                           interrupt);
        if (interrupt) {
            abandoned = true;
            break;
        }
        std::this_thread::sleep_for(m_settings.pollInterval);
    }
    // Clears the waiting message on every way out of the loop, before any cancellation is shown.
    message(MessageKind::RemoveFromOperator, {});
    if (abandoned) {
        // The terminal may still answer the abandoned request: cancel it so that no payment
        // goes through without a receipt.
        TefRequest cancel{
            "NCN", request.id, request.amount, request.linkedDocument, request.paymentIndex, {}};
        if (onBeforeFinishRequest) onBeforeFinishRequest(cancel);
        m_terminal->send(cancel);
        message(MessageKind::Ok, "Card payment abandoned");
    }
    // After an abandoned wait this is a default, unapproved response; pay() checks abandoned
    // first.
    return response;
}

void TefClient::finishReceipt() {
    // The || stops at the first failure, so CloseReceipt is not sent when PrintPayments fails.
    // Either failure cancels every pending transaction.
    if (command(PrinterCommand::PrintPayments) != 1 || command(PrinterCommand::CloseReceipt) != 1) {
        settle("NCN");
        throw TefError("the fiscal printer did not close the receipt");
    }
    printPending();
}

bool TefClient::printCopy(ReceiptKind kind, int copy, const TefResponse& response) {
    // Tries at least once and at most printAttempts times. With 3, a failure on the first or
    // second try asks the operator, and a third failure returns false without asking. Any answer
    // but Yes, including the default No when onMessage is unbound, stops at once.
    for (int attempt = 1;; ++attempt) {
        int result = 0;
        if (onPrintCopy) onPrintCopy(kind, copy, response.receipt, result);
        if (result == 1) return true;
        if (attempt >= std::max(1, m_settings.printAttempts)) return false;
        if (message(MessageKind::YesNo, "The printer does not answer. Try again?",
                    ModalResult::No) != ModalResult::Yes)
            return false;
    }
}

void TefClient::printTransaction(const Pending& p) {
    const bool linked = !p.linkedDocument.empty() &&
                        !(p.kind == PaymentKind::Cheque && m_settings.chequeToManagerial);
    const ReceiptKind kind = linked ? ReceiptKind::Linked : ReceiptKind::Managerial;
    // An empty receipt opens nothing, but the transaction stays pending and is still confirmed.
    if (p.response.receipt.empty()) return;
    int opened = 0;
    if (linked) {
        if (onOpenLinkedReceipt)
            onOpenLinkedReceipt(p.linkedDocument, p.paymentIndex, p.response.amount.toDouble(),
                                opened);
    } else {
        opened = command(PrinterCommand::OpenManagerialReport, &p.response);
    }
    if (opened != 1) throw TefError("the fiscal printer did not open the receipt");
    // At least one copy. With 2 copies the order is: copy 1, FeedLines, "Tear off copy 1", copy 2.
    for (int copy = 1; copy <= std::max(1, p.response.copies); ++copy) {
        if (copy > 1) {
            command(PrinterCommand::FeedLines, &p.response);
            message(MessageKind::TearOffCopy, "Tear off copy " + std::to_string(copy - 1));
        }
        if (!printCopy(kind, copy, p.response)) throw TefError("the card receipt was not printed");
    }
    const PrinterCommand close =
        linked ? PrinterCommand::CloseLinkedReceipt : PrinterCommand::CloseManagerialReport;
    if (command(close, &p.response) != 1)
        throw TefError("the fiscal printer did not close the receipt");
}

void TefClient::printPending() {
    if (m_pending.empty()) return;
    // A TefError from any transaction cancels every pending one, including those already printed,
    // and is rethrown. CNF goes out only when all have printed.
    try {
        stateOutOfReport();
        for (const Pending& p : m_pending) printTransaction(p);
    } catch (const TefError& e) {
        settle("NCN");
        message(MessageKind::Ok, "Card transactions cancelled: " + std::string(e.what()));
        throw;
    }
    settle("CNF");
}

void TefClient::cancelSale() {
    // The answer to CancelReceipt is not checked; the pending transactions are cancelled either
    // way.
    command(PrinterCommand::CancelReceipt);
    settle("NCN");
}

void TefClient::settle(const char* header) {
    // Emptied before anything is sent, so pendingCount() is zero afterwards and a second settle()
    // sends nothing. Without a terminal the transactions are dropped all the same.
    std::vector<Pending> pending = std::exchange(m_pending, {});
    for (const Pending& p : pending) {
        TefRequest request{header,           p.response.id,  p.response.amount,
                           p.linkedDocument, p.paymentIndex, p.response.nsu};
        if (onBeforeFinishRequest) onBeforeFinishRequest(request);
        if (m_terminal) m_terminal->send(request);
    }
}

}  // namespace platform::fiscal
