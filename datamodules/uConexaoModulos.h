#pragma once

// What the suite's data modules take from the connection data module: its main connection
// FDConnection1 with the default transaction FDTransaction1, and its shared search group
// fdqBusca / cdsBusca.
//
//   QueryDataset fdqBusca3(conexao.FDConnection1());
//   SegueTransacao(conexao, fdqBusca3);             // inside FDTransaction1 while it is active
//   fdqBusca3.execute();
//   if (conexao.TransacaoAtiva()) { conexao.Commit(); conexao.StartTransaction(); }
//
// A module's own queries follow FDTransaction1 at each use (SegueTransacao, or SegueSempre for
// the queries that screens open), so no module has to be registered with the connection and
// none is left behind in it when the modules are freed before the connection data module.
//
// Main thread only, as the connection data module.

#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/QueryDataset.h"

namespace platform::db {
class Connection;
class Transaction;
}  // namespace platform::db

class TConexaoModulos {
public:
    virtual ~TConexaoModulos() = default;

    //! FDConnection1: attaches on first use; its database errors pass the connection data
    //! module's error triage before they reach the caller.
    virtual platform::db::Connection& FDConnection1() = 0;
    //! FDTransaction1's transaction while it is active; null otherwise (each statement then runs
    //! in a transaction of its own, committed when done).
    virtual platform::db::Transaction* TransacaoAtual() = 0;
    //! Whether FDTransaction1 is active.
    bool TransacaoAtiva() { return TransacaoAtual() != nullptr; }
    //! FDTransaction1: commit (with the connection data module's after-commit events), start.
    virtual void Commit() = 0;
    virtual void StartTransaction() = 0;

    //! The connection data module's search query and client dataset (its provider takes the
    //! client's own command text).
    virtual platform::dataset::QueryDataset& fdqBusca() = 0;
    virtual platform::dataset::ClientDataset& cdsBusca() = 0;
};

//! Points a query of FDConnection1 at FDTransaction1 when that transaction is active, at none
//! otherwise; call it right before the query opens or executes.
void SegueTransacao(TConexaoModulos& Conexao, platform::dataset::QueryDataset& Consulta);
//! Makes the query follow FDTransaction1 each time it opens (through its beforeOpen event,
//! which it takes over), also when a screen opens it through a client dataset.
void SegueSempre(TConexaoModulos& Conexao, platform::dataset::QueryDataset& Consulta);
