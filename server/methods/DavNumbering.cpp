// The numbering of a DAV: the model's key from MODELO and the next number, series, environment
// and emission type that the database's BUSCA_NUMERO gives for it.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"

TNumeracaoDoc TServerMethods1::BuscaNumeracao(const std::string& Modelo) {
    // A connection of its own: the number a DAV earlier in the same post recorded is committed
    // by then and must be seen here.
    platform::db::Connection conexao(FDConnection1.params());
    platform::db::Query TBusca(conexao);

    TNumeracaoDoc numeracao;
    numeracao.Emissao = 1;

    TBusca.setSQL(sentencas::kModeloPorCodigo);
    TBusca.param("PARAM").setString(Modelo);
    TBusca.open();
    if (TBusca.eof()) return numeracao;
    numeracao.IDModelo = TBusca.field("CODIGO").asInteger();
    TBusca.close();

    TBusca.setSQL(sentencas::kBuscaNumero);
    TBusca.param("PARAM_MODELO").setString("");
    TBusca.param("PARAM_EMPRESA").setInteger(0);
    TBusca.param("PARAM_IDMODELO").setInteger(numeracao.IDModelo);
    TBusca.open();
    if (TBusca.eof()) return numeracao;
    numeracao.Numero = TBusca.field("VAL_NUMERO").asIntegerOr(1);
    numeracao.Serie = TBusca.field("VAL_SERIE").asIntegerOr(0);
    numeracao.Ambiente = TBusca.field("VAL_AMBIENTE").asIntegerOr(0);
    numeracao.Emissao = TBusca.field("VAL_EMISSAO").asIntegerOr(1);
    return numeracao;
}
