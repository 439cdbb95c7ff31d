#pragma once

// The fiscal printer component's events: what a fiscal printer driver tells the application
// after its operations. No driver raises them on this platform (the sale screens that would
// drive a fiscal printer are elsewhere); the component gives the application's handlers a
// place to be attached, with the parameter lists they must fit.
//
//     FiscalPrinter ecf;
//     ecf.onOutOfPaper = [](FiscalPrinter& sender) { ... };

#include <cstdint>
#include <functional>
#include <string>

#include "platform/money/Currency.h"

namespace platform::fiscal {

class FiscalPrinter {
public:
    using Notice = std::function<void(FiscalPrinter& sender)>;
    //! Payment form code, amount, remark, whether a linked receipt follows.
    using PaymentNotice = std::function<void(const std::string& paymentCode, double amount,
                                             const std::string& remark, bool linkedReceipt)>;
    //! Amount, remark, non-fiscal entry's name, payment form's name.
    using CashNotice =
        std::function<void(double amount, const std::string& remark, const std::string& entryName,
                           const std::string& paymentName)>;

    Notice afterCancelReceipt;
    Notice afterReadingX;
    Notice afterReductionZ;
    Notice onLowPaper;
    Notice onOutOfPaper;
    PaymentNotice afterPayment;
    PaymentNotice afterNonFiscalPayment;
    CashNotice afterWithdrawal;
    CashNotice afterSupply;
    //! A failed command: message, situation, and whether to retry (comes in as the driver's
    //! default).
    std::function<void(const std::string& message, const std::string& situation, bool& retry)>
        onRetry;
    //! Data of the printer's daily report: printer id, operation, indicator, name, amount
    //! paid, amount reversed; answers whether the data was taken.
    std::function<bool(int32_t printerId, const std::string& operation,
                       const std::string& indicator, const std::string& name, Currency paid,
                       Currency reversed)>
        onReportData;
};

}  // namespace platform::fiscal
