// The comanda mirror: the items of a comanda's last batch, printed on the current printer.

#include <memory>

#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"

using platform::report::Value;

bool TServerMethods1::PostImprime(int ID) {
    return AoFalhar(false, [&] {
        auto itens = std::make_shared<platform::dataset::Dataset>();
        {
            platform::db::Connection conexao(FDConnection1.params());
            platform::dataset::QueryDataset busca(conexao);
            busca.setSQL(sentencas::kItensEspelho);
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
