/*
 * Runs the lookup module's three company queries and builds them lazily. Componentes makes the
 * queries and their data sources on first access, from the connection given at construction, and
 * sets each to follow the connection's transaction on every open. Busca closes a query, rewrites
 * its SQL, binds the company and opens it.
 */
#include "datamodules/uConsultas.h"

using platform::dataset::QueryDataset;

std::vector<TImprimeDPL> ImprimeDPL;
TdmConsultas* dmConsultas = nullptr;

TdmConsultas::TComponentes::TComponentes(TConexaoModulos& conexao)
    : fdqBanco(conexao.FDConnection1()),
      fdqBoleto(conexao.FDConnection1()),
      fdqCheque(conexao.FDConnection1()) {
    for (QueryDataset* q : {&fdqBanco, &fdqBoleto, &fdqCheque}) SegueSempre(conexao, *q);
}

TdmConsultas::TdmConsultas(TConexaoModulos& Conexao) : m_conexao(Conexao) {}

TdmConsultas::~TdmConsultas() {
    // Clears the global only when it points here, so freeing another instance leaves it untouched.
    if (dmConsultas == this) dmConsultas = nullptr;
}

TdmConsultas::TComponentes& TdmConsultas::Componentes() {
    if (!m_componentes) m_componentes = std::make_unique<TComponentes>(m_conexao);
    return *m_componentes;
}

bool TdmConsultas::Busca(QueryDataset& Consulta, const char* Tabela, const char* Filtro,
                         int32_t Empresa) {
    Consulta.close();
    Consulta.clearSQL();
    Consulta.addSQL(Tabela);
    Consulta.addSQL(Filtro);
    // Parameter 0 is the filter's :PARAM1, the only one these statements have.
    Consulta.params().at(0).setValue(Empresa);
    Consulta.open();
    // True when at least one row matched the company.
    return !Consulta.isEmpty();
}

bool TdmConsultas::BuscaBanco(int32_t Empresa) {
    return Busca(fdqBanco(), "SELECT * FROM BANCO B", "WHERE B.EMPRESA = :PARAM1", Empresa);
}

bool TdmConsultas::BuscaBoleto(int32_t Empresa) {
    return Busca(fdqBoleto(), "SELECT * FROM CARTEIRABOLETO B", "WHERE B.EMPRESA = :PARAM1",
                 Empresa);
}

bool TdmConsultas::BuscaCheque(int32_t Empresa) {
    return Busca(fdqCheque(), "SELECT * FROM CHEQUE B", "WHERE B.IDEMPRESA = :PARAM1", Empresa);
}
