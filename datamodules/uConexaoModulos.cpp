/*
 * Points queries at the connection's current transaction, either once per call or on every open
 * through beforeOpen.
 */
#include "datamodules/uConexaoModulos.h"

void SegueTransacao(TConexaoModulos& Conexao, platform::dataset::QueryDataset& Consulta) {
    Consulta.setTransaction(Conexao.TransacaoAtual());
}

void SegueSempre(TConexaoModulos& Conexao, platform::dataset::QueryDataset& Consulta) {
    Consulta.events().beforeOpen = [&Conexao, &Consulta](platform::dataset::Dataset&) {
        SegueTransacao(Conexao, Consulta);
    };
}
