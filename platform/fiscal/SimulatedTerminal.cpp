/*
 * Plays a card terminal from a queue of scripted answers. send() records every request and arms an
 * answer only for payment requests. poll() hands out the next scripted answer, or a default
 * approval with two copies of one receipt line, once the set number of empty polls has passed.
 */
#include "platform/fiscal/SimulatedTerminal.h"

#include <cstdio>
#include <utility>

namespace platform::fiscal {

void SimulatedTerminal::approveNext(std::vector<std::string> receipt, int copies) {
    m_script.push_back({true, "APPROVED", std::move(receipt), copies});
}

void SimulatedTerminal::refuseNext(std::string reason) {
    m_script.push_back({false, std::move(reason), {}, 0});
}

void SimulatedTerminal::send(const TefRequest& request) {
    if (m_inactive) return;
    m_requests.push_back(request);
    m_awaiting = request.header != "CNF" && request.header != "NCN";
    m_polls = 0;
    m_answerName = "answer-" + std::to_string(request.id);
}

bool SimulatedTerminal::poll(TefResponse& response) {
    // With pollsBeforeAnswer 2, the first two polls return false and the third answers. A CNF or
    // NCN leaves nothing armed.
    if (!m_awaiting || m_polls++ < m_pollsBeforeAnswer) return false;
    m_awaiting = false;
    Script s = {true, "APPROVED", {"CARD RECEIPT"}, 2};
    if (!m_script.empty()) {
        s = std::move(m_script.front());
        m_script.pop_front();
    }
    const TefRequest& request = m_requests.back();
    response = TefResponse{};
    response.id = request.id;
    response.approved = s.approved;
    response.message = s.message;
    response.amount = request.amount;
    if (s.approved) {
        char nsu[16];
        // Only approvals draw a number, so the first approval gets "000001" even after refusals.
        std::snprintf(nsu, sizeof nsu, "%06d", ++m_nsu);
        response.nsu = nsu;
        response.receipt = std::move(s.receipt);
        response.copies = s.copies;
    }
    return true;
}

}  // namespace platform::fiscal
