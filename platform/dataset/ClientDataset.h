#pragma once

// The in-memory dataset of the data modules, last link of the query -> provider -> client
// chain. With a provider it opens the provider's query with its parameters (or its own
// command text), runs commands through it and applies its change log back to the table;
// without one it is a table of its own that keeps its structure and rows across close and
// open.
//
//   ClientDataset copy(provider);
//   copy.open();
//   copy.clear();
//   copy.append();
//   copy.assignFieldsByName(source);
//   copy.post();
//   if (copy.applyUpdates(0) > 0) report(copy.lastApply().errors[0].message);

#include <cstdint>
#include <string>

#include "platform/dataset/Dataset.h"
#include "platform/dataset/Provider.h"

namespace platform::dataset {

class ClientDataset : public Dataset {
public:
    ClientDataset() = default;
    explicit ClientDataset(Provider& provider) : m_provider(&provider) {}

    Provider* provider() const { return m_provider; }
    //! Takes effect at the next open.
    void setProvider(Provider* provider) { m_provider = provider; }
    //! A statement sent instead of the query's own (the provider must allow it).
    void setCommandText(std::string sql) { m_commandText = std::move(sql); }
    const std::string& commandText() const { return m_commandText; }

    //! Replaces the parameter list with the provider's query's (names, types, values).
    void fetchParams();
    //! Runs the command text (or the query's statement) through the provider with the
    //! parameters; rows affected. Throws dataset::Error without a provider.
    int64_t execute();
    //! Applies the change log through the provider (posting a row being edited first); the
    //! number of rows that failed. See Provider for maxErrors and what stays in the log.
    int applyUpdates(int maxErrors);
    //! The same, inside the caller's transaction.
    int applyUpdates(int maxErrors, db::Transaction& transaction);
    //! The details of the last applyUpdates.
    const ApplyResult& lastApply() const { return m_lastApply; }

protected:
    void openData() override;
    void closeData() override;

private:
    Provider& requireProvider() const;

    Provider* m_provider = nullptr;
    std::string m_commandText;
    ApplyResult m_lastApply;
};

}  // namespace platform::dataset
