#pragma once

// A card terminal that answers from a script instead of a card network: for demonstrations and
// tests of the card-payment client and of what the application binds to it.
//
//     SimulatedTerminal terminal;
//     terminal.approveNext({"VISA CREDITO", "VALOR: 50,00", "NSU: 000123"});
//     terminal.refuseNext("CARTAO VENCIDO");
//     tef.setTerminal(&terminal);
//
// Each payment request takes the next scripted answer (an approval with receipt lines when
// nothing is scripted), after `pollsBeforeAnswer` polls. Every request, confirmations and
// cancellations too, is kept in `requests()`.

#include <deque>
#include <string>
#include <vector>

#include "platform/fiscal/TefClient.h"

namespace platform::fiscal {

class SimulatedTerminal : public CardTerminal {
public:
    //! The next payment is approved with these receipt lines.
    void approveNext(std::vector<std::string> receipt, int copies = 2);
    //! The next payment is refused with this text.
    void refuseNext(std::string reason);
    //! Polls that find no answer before the answer appears.
    void setPollsBeforeAnswer(int polls) { m_pollsBeforeAnswer = polls; }
    //! The terminal does not take requests (it is switched off).
    void setInactive(bool inactive) { m_inactive = inactive; }

    const std::vector<TefRequest>& requests() const { return m_requests; }

    void send(const TefRequest& request) override;
    bool taken() override { return !m_inactive && !m_requests.empty(); }
    bool poll(TefResponse& response) override;
    std::string answerName() const override { return m_answerName; }

private:
    struct Script {
        bool approved;
        std::string message;
        std::vector<std::string> receipt;
        int copies;
    };

    std::deque<Script> m_script;
    std::vector<TefRequest> m_requests;
    bool m_awaiting = false;
    bool m_inactive = false;
    int m_pollsBeforeAnswer = 0;
    int m_polls = 0;
    int m_nsu = 0;
    std::string m_answerName;
};

}  // namespace platform::fiscal
