// The writer behind PostJSONComandasItens: items that the client devices post to comandas,
// with one ticket per print group on that group's printer. Every statement is committed as soon
// as it has run, so a failure keeps what was written before it: the transaction rolls back only
// the failing statement as it goes, and the failure answers for the post.

#include <exception>
#include <memory>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "server/methods/ComandaTickets.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/transfer/utComandas.h"

namespace {

void AtualizaComanda(platform::db::Query& TBuscaComanda, platform::db::Transaction& transacao,
                     const TComanda& comanda) {
    TBuscaComanda.param("IDPESSOA").setInteger(comanda.IDPessoa());
    TBuscaComanda.param("OBS").setString(comanda.Obs());
    TBuscaComanda.param("NOMEPESSOA").setString(comanda.NomePessoa());
    TBuscaComanda.param("ID").setInteger(comanda.ID());
    // Devices posting to one comanda at the same moment all update its row. Under read
    // committed the later update waits for the earlier one's commit and then fails with
    // an update conflict, although the row is free by then: it is run again, so that no
    // device is refused its items for having posted at the same moment as another.
    TBuscaComanda.executeRetryingConflicts();
    transacao.commitRetaining();
}

// Stores the item, and lines it up for its print group's ticket when its product has one.
void InsereItem(platform::db::Query& TBuscaComandaItens, platform::db::Query& TBusca,
                platform::db::Transaction& transacao, const TComandaItens& item,
                TLinhasTicket& linhas) {
    TBuscaComandaItens.param("IDCOMANDA").setInteger(item.IDComanda());
    TBuscaComandaItens.param("IDPRODUTO").setInteger(item.IDProduto());
    TBuscaComandaItens.param("DESCRICAO").setString(item.Descricao());
    TBuscaComandaItens.param("QUANTIDADE").setCurrency(item.Quantidade());
    TBuscaComandaItens.param("IDVENDEDOR").setInteger(item.IDVendedor());
    TBuscaComandaItens.param("OBS").setString(item.Obs());
    TBuscaComandaItens.execute();
    transacao.commitRetaining();

    TBusca.param("PARAM").setInteger(item.IDProduto());
    TBusca.open();
    if (!TBusca.eof()) {
        const int32_t grupo = TBusca.field("GRUPO").asIntegerOr(0);
        if (grupo > 0)
            linhas.Adiciona({item.IDProduto(), item.IDComanda(), item.Quantidade(),
                             item.IDVendedor(), item.Descricao(), item.Obs(), grupo});
    }
}

}  // namespace

bool TServerMethods1::PostJSONComandasItens(const platform::rest::JsonValue* Comandas) {
    return AoFalhar(
        false, [&] { return SalvaComandas(Comandas ? JSONToListaComanda(*Comandas) : nullptr); });
}

bool TServerMethods1::SalvaComandas(std::unique_ptr<TListaComanda> Lista) {
    if (!Lista) return false;
    platform::db::Connection conexao(FDConnection1.params());
    platform::db::Transaction transacao(conexao);
    try {
        transacao.start();
    } catch (const std::exception&) {
        // The first statement then fails and answers for it.
    }
    platform::db::Query TBuscaComanda(conexao, &transacao);
    platform::db::Query TBuscaComandaItens(conexao, &transacao);
    platform::db::Query TBusca(conexao, &transacao);
    TBuscaComanda.setSQL(sentencas::kAtualizaComanda);
    TBuscaComandaItens.setSQL(sentencas::kInsereItemComanda);
    TBusca.setSQL(sentencas::kGrupoProduto);

    TLinhasTicket linhas;
    for (auto& comanda : Lista->ListaComanda()) {
        linhas.Limpa();

        AtualizaComanda(TBuscaComanda, transacao, *comanda);
        for (auto& item : comanda->Itens()) {
            InsereItem(TBuscaComandaItens, TBusca, transacao, *item, linhas);
            item.reset();
        }

        try {
            ImprimeTicketsGrupos(conexao, &transacao, linhas, false);
        } catch (const std::exception&) {
            // The items are stored; a ticket that cannot be printed is not the device's
            // failure.
        }
        comanda.reset();
    }

    try {
        transacao.commit();
    } catch (const std::exception&) {
        // Everything was committed statement by statement.
    }
    return true;
}
