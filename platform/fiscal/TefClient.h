#pragma once

// The card-payment (TEF) client: it talks to a card terminal and asks the application, through
// its events, to drive the fiscal printer: subtotal the sale, open a receipt linked to the
// sale's fiscal receipt, print each copy of the card receipt, close what it opened, and answer
// questions about the printer's state.
//
//     TefClient tef;
//     tef.setTerminal(&terminal);
//     tef.onPrinterInfo = [&](PrinterQuestion q, std::string& answer) { ... };   // and the rest
//     tef.pay(Currency::fromInt(50), "03", "000123");  // subtotal if needed, ask the terminal
//     ...                                               // the sale registers the payment
//     tef.finishReceipt();                              // close the receipt, print, confirm
//
// A payment, step by step:
//  1. pay(): asks the printer's state (State). "V" (sale open) or "O" (subtotalled) asks for a
//     subtotal (onSubtotal) and the state again. "R" asks to close the report
//     (CloseManagerialReport) and requires "L" after it. Only "P" (payment under way) and "L"
//     (free: the receipts then go to a managerial report) let the payment go on. The amount
//     must not exceed the amount due (AmountDue, else Subtotal; an answer of 0 means that the
//     printer does not know it). The request goes to the terminal; the client waits at most
//     statusWait for the terminal to take it and then polls for the answer, calling
//     onWaitResponse between polls, up to responseWait. A refusal is shown (MessageKind::Ok)
//     and pay() answers false; an approval becomes a pending transaction.
//  2. finishReceipt(): registers the payments (PrintPayments), closes the fiscal receipt
//     (CloseReceipt) and prints the pending transactions (printPending).
//  3. printPending(): the state must be free: "R" asks to close the report and then requires
//     "L", else every pending transaction is cancelled at the terminal and PrinterNotFreeError
//     is thrown. Each transaction's receipt goes to a linked receipt (onOpenLinkedReceipt, then
//     CloseLinkedReceipt) when it belongs to a fiscal receipt, else to a managerial report
//     (OpenManagerialReport, CloseManagerialReport); between two copies the client feeds lines
//     (FeedLines) and lets the operator tear off the copy (MessageKind::TearOffCopy). A copy
//     that does not print asks "try again?" (MessageKind::YesNo, default No). Once all printed
//     each transaction is confirmed at the terminal (onBeforeFinishRequest sees the request
//     first); when printing failed they are all cancelled there and TefError is thrown.
//
// Every printer request answers through an integer: 1 done, anything else failed. Events not
// bound answer as a printer that did nothing (0, or an empty text). One thread: the events run
// inside the client's own calls, on the caller's thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/money/Currency.h"

namespace platform::fiscal {

//! What the client asks the fiscal printer to do.
enum class PrinterCommand {
    OpenManagerialReport,
    CloseManagerialReport,
    FeedLines,
    SubtotalReceipt,
    CloseReceipt,
    CloseLinkedReceipt,
    CancelReceipt,
    PrintPayments,
};

//! What the client asks about the fiscal printer.
enum class PrinterQuestion { Subtotal, State, AmountDue };

//! The kinds of message the client hands the application.
enum class MessageKind {
    Ok,
    YesNo,
    ShowToOperator,
    RemoveFromOperator,
    ShowToCustomer,
    RemoveFromCustomer,
    TearOffCopy,
};

enum class ReceiptKind { Managerial, Linked };

enum class ModalResult { None, Ok, Cancel, Yes, No };

enum class PaymentKind { Card, Cheque };

//! A request to the card terminal.
struct TefRequest {
    //! "CRT" card payment, "CHQ" cheque, "CNF" confirmation, "NCN" cancellation.
    std::string header;
    int32_t id = 0;
    Currency amount;
    //! The fiscal receipt's number (COO) the payment belongs to; empty without one.
    std::string linkedDocument;
    //! The payment's index in the fiscal printer's table of payment forms.
    std::string paymentIndex;
    //! For CNF and NCN: the transaction they settle.
    std::string nsu;
};

//! The terminal's answer to a request.
struct TefResponse {
    int32_t id = 0;
    bool approved = false;
    //! The terminal's text for the operator ("APPROVED", the refusal's reason...).
    std::string message;
    //! The transaction's number at the card network.
    std::string nsu;
    Currency amount;
    //! The card receipt, one line per entry; empty when there is nothing to print.
    std::vector<std::string> receipt;
    //! Copies of the receipt to print.
    int copies = 2;
};

//! The card terminal side: the program that talks to the card network. The client sends a
//! request, waits for the terminal to take it, then polls for the answer.
class CardTerminal {
public:
    virtual ~CardTerminal() = default;
    //! Hands a request over; a new request replaces an unanswered one.
    virtual void send(const TefRequest& request) = 0;
    //! Whether the terminal has taken the last request.
    virtual bool taken() = 0;
    //! The answer to the last request once it is ready; false while there is none. CNF and NCN
    //! get no answer.
    virtual bool poll(TefResponse& response) = 0;
    //! The name under which the answer is awaited (for the wait event).
    virtual std::string answerName() const = 0;
};

struct TefSettings {
    //! More than one card may pay one sale...
    bool severalCards = true;
    //! ...up to this many.
    int maxCards = 3;
    //! The client closes the fiscal receipt itself once the payments cover the amount due.
    bool autoCloseReceipt = false;
    //! Cheque receipts go to a managerial report even when a fiscal receipt is open.
    bool chequeToManagerial = true;
    //! How long the terminal may take to take a request.
    std::chrono::milliseconds statusWait{7000};
    //! How long the client waits for an answer at most.
    std::chrono::milliseconds responseWait{std::chrono::minutes(3)};
    //! Pause between two polls for the answer.
    std::chrono::milliseconds pollInterval{50};
    //! How often a copy that does not print is tried in all.
    int printAttempts = 3;
};

class TefClient {
public:
    explicit TefClient(TefSettings settings = {});

    void setTerminal(CardTerminal* terminal) { m_terminal = terminal; }
    const TefSettings& settings() const { return m_settings; }
    TefSettings& settings() { return m_settings; }

    // ---- Events ---------------------------------------------------------------------------

    //! Between two polls for the terminal's answer; setting `interrupt` abandons the wait.
    std::function<void(const std::string& file, int secondsLeft, bool& interrupt)> onWaitResponse;
    //! A message for the operator or the customer; `result` comes with the client's default.
    std::function<void(MessageKind kind, const std::string& text, ModalResult& result)> onMessage;
    //! A printer request; `response` is the transaction it is about, or null.
    std::function<void(PrinterCommand command, const TefResponse* response, int& result)>
        onPrinterCommand;
    //! Subtotal the sale, with a discount (negative) or surcharge.
    std::function<void(double discountSurcharge, int& result)> onSubtotal;
    //! Open the receipt linked to fiscal receipt `coo` for the payment of index `paymentIndex`.
    std::function<void(const std::string& coo, const std::string& paymentIndex, double amount,
                       int& result)>
        onOpenLinkedReceipt;
    //! Print one copy (1, 2...) of a card receipt in the open receipt or report.
    std::function<void(ReceiptKind kind, int copy, const std::vector<std::string>& lines,
                       int& result)>
        onPrintCopy;
    //! A question about the printer: State answers one letter (L free, V sale, O subtotalled or
    //! total to pay, P payment, R report), Subtotal and AmountDue an amount with "," or ".".
    std::function<void(PrinterQuestion question, std::string& answer)> onPrinterInfo;
    //! A confirmation or cancellation about to go to the terminal.
    std::function<void(TefRequest& request)> onBeforeFinishRequest;

    // ---- Operations -----------------------------------------------------------------------

    //! A card (or cheque) payment of `amount` for fiscal receipt `linkedDocument` (empty: no
    //! fiscal receipt). True when the terminal approved it; false when it refused or the wait
    //! was abandoned. Throws TefError when there is no terminal, the printer cannot take a
    //! payment, the amount is above the amount due or the card limit is reached, or the
    //! terminal does not take the request in time.
    bool pay(Currency amount, const std::string& paymentIndex, const std::string& linkedDocument,
             PaymentKind kind = PaymentKind::Card);
    //! Registers the payments, closes the fiscal receipt and prints the pending transactions.
    //! Throws TefError when the printer refuses to close, or as printPending.
    void finishReceipt();
    //! Prints and confirms the pending transactions (see the header). Throws
    //! PrinterNotFreeError or TefError, after cancelling them at the terminal.
    void printPending();
    //! Cancels the fiscal receipt (CancelReceipt) and every pending transaction.
    void cancelSale();
    //! Approved transactions not yet printed and confirmed.
    size_t pendingCount() const { return m_pending.size(); }

private:
    struct Pending {
        TefResponse response;
        std::string paymentIndex;
        std::string linkedDocument;
        PaymentKind kind;
    };

    std::string ask(PrinterQuestion question);
    int command(PrinterCommand command, const TefResponse* response = nullptr);
    ModalResult message(MessageKind kind, const std::string& text,
                        ModalResult defaultResult = ModalResult::None);
    //! The printer's state, after closing a report it was left in (then it must be free).
    std::string stateOutOfReport();
    TefResponse exchange(const TefRequest& request, bool& abandoned);
    void printTransaction(const Pending& p);
    bool printCopy(ReceiptKind kind, int copy, const TefResponse& response);
    void settle(const char* header);
    Currency amountDue();

    TefSettings m_settings;
    CardTerminal* m_terminal = nullptr;
    std::vector<Pending> m_pending;
    int32_t m_nextId = 1;
};

}  // namespace platform::fiscal
