// PostDeletaItem: a device removes an item from a comanda. The acting user needs the special
// permission for it; the item is logged, deleted, and its print group gets a cancellation
// ticket.

#include <exception>
#include <optional>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "server/methods/ComandaTickets.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"

namespace {

// The special configuration that allows deleting a comanda item; 0 allows every one.
constexpr int kConfigDeletaItem = 28;

constexpr const char* kMotivoPadrao = "DELETEADO VIA APP";

// Copies a column of the item into a parameter, null included.
void CopiaInteiro(platform::db::Param& p, const platform::db::Field& f) {
    if (f.isNull())
        p.setNull();
    else
        p.setInteger(f.asInteger());
}
void CopiaTexto(platform::db::Param& p, const platform::db::Field& f) {
    if (f.isNull())
        p.setNull();
    else
        p.setString(f.asString());
}
void CopiaValor(platform::db::Param& p, const platform::db::Field& f) {
    if (f.isNull())
        p.setNull();
    else
        p.setCurrency(f.asCurrency());
}

// The user code of the person that a device acts for, when that user holds the permission to
// delete comanda items. A device sends the person id that the login answered; an id of no user
// gets no rights (rather than borrowing another user's).
std::optional<int32_t> UsuarioQueApaga(platform::db::Query& TBusca, int IDUser) {
    TBusca.setSQL(sentencas::kUsuarioDaPessoa);
    TBusca.param("PARAM").setInteger(IDUser);
    TBusca.open();
    if (TBusca.eof()) return std::nullopt;
    const int32_t usuario = TBusca.field("CODIGO").asInteger();

    // The row's existence is the permission.
    TBusca.setSQL(sentencas::kPermissaoEspecial);
    TBusca.param("PARAM1").setInteger(usuario);
    TBusca.param("PARAM2").setInteger(kConfigDeletaItem);
    TBusca.open();
    if (TBusca.eof()) return std::nullopt;
    return usuario;
}

// Logs the item held by TBusca and deletes it; false when another device deleted it between
// the read and the deletion.
bool RegistraEApaga(platform::db::Query& TUpdate, const platform::db::Query& TBusca,
                    int IDItemComanda, const std::string& motivo, int32_t usuario) {
    TUpdate.setSQL(sentencas::kLogItemComanda);
    TUpdate.param("IDUSUARIO").setInteger(0);
    CopiaInteiro(TUpdate.param("IDPRODUTO"), TBusca.field("IDPRODUTO"));
    CopiaTexto(TUpdate.param("DESCRICAO"), TBusca.field("DESCRICAO"));
    CopiaValor(TUpdate.param("QUANTIDADE"), TBusca.field("QUANTIDADE"));
    CopiaInteiro(TUpdate.param("IDCOMANDA"), TBusca.field("IDCOMANDA"));
    TUpdate.param("MOTIVO").setString(motivo);
    TUpdate.param("IDCOMANDALOG").setInteger(IDItemComanda);
    TUpdate.param("IDUSERDELETE").setInteger(usuario);
    TUpdate.execute();

    TUpdate.setSQL(sentencas::kApagaItemComanda);
    TUpdate.param("PARAM").setInteger(IDItemComanda);
    TUpdate.execute();
    return TUpdate.rowsAffected() != 0;
}

// What the cancellation ticket needs of the item held by TBusca; a column it cannot use (a null
// comanda or product) costs the ticket only.
void LinhaCancelamento(platform::db::Connection& conexao, const platform::db::Query& TBusca,
                       const std::string& motivo, TLinhasTicket& linhas) {
    try {
        const auto idProduto = TBusca.field("IDPRODUTO");
        const auto idComanda = TBusca.field("IDCOMANDA");
        const auto idVendedor = TBusca.field("IDVENDEDOR");
        const auto quantidade = TBusca.field("QUANTIDADE");
        platform::db::Query TProduto(conexao);
        TProduto.setSQL(sentencas::kProdutoDoItem);
        TProduto.param("PARAM").setInteger(idProduto.asInteger());
        TProduto.open();
        if (!TProduto.eof() && TProduto.field("GRUPO").asIntegerOr(0) > 0)
            linhas.Adiciona({TProduto.field("CODIGO").asInteger(), idComanda.asInteger(),
                             quantidade.asCurrency(), idVendedor.asInteger(),
                             TProduto.field("DESCRICAO").asString(), motivo,
                             TProduto.field("GRUPO").asInteger()});
    } catch (const std::exception&) {
        linhas.Limpa();
    }
}

}  // namespace

bool TServerMethods1::PostDeletaItem(int IDItemComanda, int IDUser, const std::string& Motivo) {
    // A failure leaves nothing of the deletion: the transaction rolls back when it goes away.
    return AoFalhar(false, [&] {
        platform::db::Connection conexao(FDConnection1.params());
        TLinhasTicket linhas;
        {
            platform::db::Transaction transacao(conexao);
            transacao.start();
            platform::db::Query TUpdate(conexao, &transacao);
            platform::db::Query TBusca(conexao, &transacao);

            const std::optional<int32_t> usuario = UsuarioQueApaga(TBusca, IDUser);
            if (!usuario) return false;

            TBusca.setSQL(sentencas::kItemComanda);
            TBusca.param("PARAM").setInteger(IDItemComanda);
            TBusca.open();
            const std::string motivo = Motivo.empty() ? kMotivoPadrao : Motivo;
            if (TBusca.eof()) return false;

            // Another device deleted the item between the read and the deletion: nothing was
            // deleted here, so neither the log row nor a ticket may stand.
            if (!RegistraEApaga(TUpdate, TBusca, IDItemComanda, motivo, *usuario)) return false;

            // The log row and the deletion stand or fall together: a log row of a deletion that
            // failed (another device deleting the same item at the same moment) would record a
            // deletion that never happened. Committed before the ticket, so that no kitchen is
            // told to stop an item that is still on the comanda.
            transacao.commit();
            LinhaCancelamento(conexao, TBusca, motivo, linhas);
        }
        try {
            ImprimeTicketsGrupos(conexao, nullptr, linhas, true);
        } catch (const std::exception&) {
            // The item is deleted; a cancellation ticket that cannot be printed changes nothing.
        }
        return true;
    });
}
