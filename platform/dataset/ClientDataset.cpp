/*
 * Connects the client dataset to its provider. Opening asks the provider to run the query with the
 * command text and parameters, takes over the query's rows, and closes the query again whether or
 * not that succeeds. Closing drops the rows only when there is a provider. Commands, parameter
 * fetching and updates all require a provider.
 */
#include "platform/dataset/ClientDataset.h"

#include "platform/dataset/Error.h"
#include "platform/dataset/QueryDataset.h"

namespace platform::dataset {

Provider& ClientDataset::requireProvider() const {
    if (!m_provider) throw Error("Missing data provider or data packet");
    return *m_provider;
}

void ClientDataset::openData() {
    if (!m_provider) {
        Dataset::openData();
        return;
    }
    QueryDataset& source = m_provider->dataset();
    m_provider->openDataset(m_commandText, params());
    try {
        adoptRows(source, true);
    } catch (...) {
        source.close();
        throw;
    }
    source.close();
}

void ClientDataset::closeData() {
    if (m_provider) dropRows();
}

void ClientDataset::fetchParams() { params() = requireProvider().params(); }

int64_t ClientDataset::execute() { return requireProvider().execute(m_commandText, params()); }

int ClientDataset::applyUpdates(int maxErrors) {
    Provider& p = requireProvider();
    // The last result is reset before the open check, so a call on a closed dataset leaves
    // lastApply empty.
    m_lastApply = {};
    if (!active()) throw Error("Cannot perform this operation on a closed dataset");
    m_lastApply = p.applyUpdates(*this, maxErrors);
    return m_lastApply.errorCount;
}

int ClientDataset::applyUpdates(int maxErrors, db::Transaction& transaction) {
    Provider& p = requireProvider();
    m_lastApply = {};
    if (!active()) throw Error("Cannot perform this operation on a closed dataset");
    m_lastApply = p.applyUpdates(*this, maxErrors, &transaction);
    return m_lastApply.errorCount;
}

}  // namespace platform::dataset
