// TdmConnection's report environment. Until the report work fills it in, LimpaVarRel resets the
// report and reads the active PIX key, which makes it the first use of FDConnection1 at
// start-up.
#include "common/uConnection.h"
#include "platform/db/Query.h"

namespace {

constexpr const char* kSqlChavePix =
    "SELECT FIRST 1 TRIM(P.CHAVEPIX) AS CHAVEPIX FROM BANCO_PIX P WHERE P.ATIVO = 1";

}  // namespace

void TdmConnection::LimpaVarRel() {
    frxRelatorio.clear();
    frxRelatorio.script().clear();
    std::string chave;
    {
        platform::db::Query busca(FDConnection1.Conexao());
        busca.setSQL(kSqlChavePix);
        busca.open();
        if (!busca.eof()) chave = busca.field("CHAVEPIX").asString();
    }
    frxRelatorio.script().addVariable("ZELK_CHAVEPIX", "String",
                                      platform::report::Value::text(chave));
}
