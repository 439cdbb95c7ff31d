// The comanda mirror: the items of a comanda's last batch, printed on the current printer.

#include <memory>

#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "server/methods/ServerMethodsUnit1.h"

namespace {

using platform::report::Value;

// The items posted within a minute of the comanda's newest one, with the person's name, the
// item's value and the seller's name. Columns that C.* and CI.* both hold (ID, OBS) are read
// as ID and ID_1, OBS and OBS_1, so templates still reach the comanda's by the plain name.
constexpr const char* kItensEspelho =
    "SELECT\n"
    "  DISTINCT C.*, CI.*,\n"
    "  SUBSTRING(P.NOME FROM 1 FOR 25) AS NOME, (PO.PRECO * CI.QUANTIDADE) AS VALOR,\n"
    "  (SELECT PESSOAS.NOME FROM PESSOAS WHERE PESSOAS.CODIGO = CI.IDVENDEDOR) AS "
    "NOMEVENDEDOR\n"
    "FROM COMANDAS C\n"
    "  INNER JOIN COMANDASITENS CI ON C.ID = CI.IDCOMANDA\n"
    "  INNER JOIN PESSOAS P ON C.IDPESSOA = P.CODIGO\n"
    "  INNER JOIN PRODUTOS PO ON CI.IDPRODUTO = PO.CODIGO\n"
    "WHERE CI.DATAHORA > (SELECT FIRST 1 DATEADD(-1 MINUTE TO CC.DATAHORA) FROM "
    "COMANDASITENS CC WHERE CC.IDCOMANDA = :PARAM ORDER BY CC.DATAHORA DESC)\n"
    "AND C.ID = :PARAM";

}  // namespace

bool TServerMethods1::PostImprime(int ID) {
    return AoFalhar(false, [&] {
        auto itens = std::make_shared<platform::dataset::Dataset>();
        {
            platform::db::Connection conexao(FDConnection1.params());
            platform::dataset::QueryDataset busca(conexao);
            busca.setSQL(kItensEspelho);
            busca.params().byName("PARAM").setValue(ID);
            busca.open();
            // The report keeps the rows beyond the connection's life.
            itens->copyData(busca);
        }
        // No printer of its own: the mirror goes where the last selection left the current one.
        TImpressao espelho;
        espelho.Modelo = "comanda_espelho";
        espelho.Variaveis = {
            {"EMPRESA", "Integer", Value::integer(0)},
            {"IDCOMANDA", "Integer", Value::integer(ID)},
            {"VALORTAXA", "Currency", Value::money(platform::Currency())},
            {"PERCENTUALTAXA", "Currency", Value::money(platform::Currency())},
        };
        espelho.Itens = std::move(itens);
        Imprime(espelho);
        return true;
    });
}
