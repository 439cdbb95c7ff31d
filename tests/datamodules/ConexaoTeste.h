#pragma once

// A connection for the data modules' tests: a real Firebird connection on a test database with
// a default transaction and a search group, doing what the connection data module does for the
// modules (the search query follows the default transaction; the search client dataset sends
// its own command text through its provider).

#include "datamodules/uConexaoModulos.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"

namespace testsupport {

class ConexaoTeste : public TConexaoModulos {
public:
    explicit ConexaoTeste(platform::db::ConnectionParams params) : m_conexao(std::move(params)) {
        m_dspBusca.setAllowCommandText(true);
        m_fdqBusca.events().afterClose = [this](platform::dataset::Dataset&) {
            m_fdqBusca.params().clear();
        };
    }
    ~ConexaoTeste() override {
        if (m_transacao.active()) m_transacao.rollback();
    }

    platform::db::Connection& FDConnection1() override { return m_conexao; }
    platform::db::Transaction* TransacaoAtual() override {
        return m_transacao.active() ? &m_transacao : nullptr;
    }
    void Commit() override {
        m_transacao.commit();
        ++commits;
        Segue();
    }
    void StartTransaction() override {
        m_transacao.start();
        Segue();
    }
    platform::dataset::QueryDataset& fdqBusca() override { return m_fdqBusca; }
    platform::dataset::ClientDataset& cdsBusca() override { return m_cdsBusca; }

    //! Commits made through Commit().
    int commits = 0;

private:
    void Segue() { m_fdqBusca.setTransaction(TransacaoAtual()); }

    platform::db::Connection m_conexao;
    platform::db::Transaction m_transacao{m_conexao};
    platform::dataset::QueryDataset m_fdqBusca{m_conexao};
    platform::dataset::Provider m_dspBusca{m_fdqBusca};
    platform::dataset::ClientDataset m_cdsBusca{m_dspBusca};
};

}  // namespace testsupport
