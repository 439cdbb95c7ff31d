#pragma once

// The suite's lookup module: a company's bank accounts, boleto portfolios and cheques, each
// left open on its query for the calling screen.
//
//   if (dmConsultas->BuscaBanco(1))
//       for (auto& q = dmConsultas->fdqBanco(); !q.eof(); q.next()) show(q.field("DESCRICAO"));
//
// The main block makes the module before the connection data module, so its queries are made
// on the main connection when first used. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "datamodules/uConexaoModulos.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/QueryDataset.h"

//! A receivable to print: its id and kind of collection. Kept for the suite's screens.
struct TImprimeDPL {
    int32_t IDDuplicata = 0;
    int32_t TipoCobranca = 0;
};

//! The receivables the suite's screens collect for printing; empty from start to end here.
extern std::vector<TImprimeDPL> ImprimeDPL;

class TdmConsultas {
public:
    //! The connection is asked for its main connection at the first lookup, not before.
    explicit TdmConsultas(TConexaoModulos& Conexao);
    ~TdmConsultas();
    TdmConsultas(const TdmConsultas&) = delete;
    TdmConsultas& operator=(const TdmConsultas&) = delete;

    //! The company's bank accounts (BANCO.EMPRESA) on fdqBanco; whether there is one. Database
    //! failures pass on.
    bool BuscaBanco(int32_t Empresa);
    //! The company's boleto portfolios (CARTEIRABOLETO.EMPRESA) on fdqBoleto.
    bool BuscaBoleto(int32_t Empresa);
    //! The company's cheques (CHEQUE.IDEMPRESA) on fdqCheque.
    bool BuscaCheque(int32_t Empresa);

    //! The queries on the main connection and their data sources for the screens.
    platform::dataset::QueryDataset& fdqBanco() { return Componentes().fdqBanco; }
    platform::dataset::QueryDataset& fdqBoleto() { return Componentes().fdqBoleto; }
    platform::dataset::QueryDataset& fdqCheque() { return Componentes().fdqCheque; }
    platform::dataset::DataSource& dsBanco() { return Componentes().dsBanco; }
    platform::dataset::DataSource& dsBoleto() { return Componentes().dsBoleto; }
    platform::dataset::DataSource& dsCheque() { return Componentes().dsCheque; }

private:
    struct TComponentes {
        explicit TComponentes(TConexaoModulos& conexao);
        platform::dataset::QueryDataset fdqBanco, fdqBoleto, fdqCheque;
        platform::dataset::DataSource dsBanco{fdqBanco}, dsBoleto{fdqBoleto}, dsCheque{fdqCheque};
    };
    TComponentes& Componentes();
    bool Busca(platform::dataset::QueryDataset& Consulta, const char* Tabela, const char* Filtro,
               int32_t Empresa);

    TConexaoModulos& m_conexao;
    std::unique_ptr<TComponentes> m_componentes;
};

//! The module created by the main block.
extern TdmConsultas* dmConsultas;
