// The rows of a DAV: its document row in NF, written whole on every post, and its new items in
// NF_PRODUTOS, completed with the product data that BUSCA_PRODUTOS gives.

#include "platform/datetime/DateTime.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/transfer/utDavs.h"

namespace {

// A product column handed on as it comes: null stays null, and the value travels as its exact
// text, which the database converts to the item column's type.
void ComoVem(const platform::db::Query& produto, const char* coluna, platform::db::Param& p) {
    if (produto.eof()) {
        p.setNull();
        return;
    }
    platform::db::Field f = produto.field(coluna);
    if (f.isNull())
        p.setNull();
    else
        p.setString(f.asString());
}

}  // namespace

void TServerMethods1::SalvaDocumentoDav(platform::db::Query& TBuscaDav, const TDav& Dav,
                                        int32_t IDNF, const TNumeracaoDoc& Numeracao,
                                        int32_t IDVeiculo) {
    TBuscaDav.close();
    TBuscaDav.setSQL(sentencas::kDocumentoDav);
    TBuscaDav.param("CODIGO").setInteger(IDNF);
    TBuscaDav.param("DOCUMENTO").setInteger(Numeracao.Numero);
    TBuscaDav.param("IDPESSOAS").setInteger(Dav.IDPessoa());
    TBuscaDav.param("DATAENTRADA").setDateTime(platform::now());
    TBuscaDav.param("DATASAIDA").setDateTime(platform::now());
    TBuscaDav.param("HORA").setDateTime(platform::now());
    TBuscaDav.param("TIPO").setString("OR");
    TBuscaDav.param("MODELO").setString(Dav.TipoDav());
    TBuscaDav.param("VALORPRODUTO").setCurrency(Dav.ValorProdutos());
    TBuscaDav.param("VALORTOTAL").setCurrency(Dav.ValorTotal());
    TBuscaDav.param("VALORFRETE").setCurrency(platform::Currency());
    TBuscaDav.param("VALORDESCONTO").setCurrency(Dav.ValorDescontos());
    TBuscaDav.param("VALORACRESCIMO").setCurrency(Dav.ValorOutros());
    TBuscaDav.param("SERIE").setInteger(Numeracao.Serie);
    TBuscaDav.param("AMBIENTE").setInteger(Numeracao.Ambiente);
    TBuscaDav.param("EMISSAO").setInteger(Numeracao.Emissao);
    TBuscaDav.param("OBSERVACAO").setString(Dav.Obs());
    TBuscaDav.param("IDVENDEDOR").setInteger(Dav.IDVendedor());
    TBuscaDav.param("NOMEPESSOA").setString(Dav.NomePessoa());
    TBuscaDav.param("CNPJDIGITADO").setString("00000000000");
    TBuscaDav.param("IDMODELO").setInteger(Numeracao.IDModelo);
    TBuscaDav.param("TOTALITENS").setInteger(0);
    TBuscaDav.param("TOTALDESCONTO_PROD").setCurrency(platform::Currency());
    TBuscaDav.param("TOTALDESCONTO_NF").setCurrency(Dav.ValorDescontos());
    TBuscaDav.param("IDMOTORISTA").setInteger(Dav.IDMotorista());
    TBuscaDav.param("COMPLACA").setString(Dav.Placa());
    TBuscaDav.param("COMBKM").setInteger(Dav.KM());
    TBuscaDav.param("IDVEICULO").setInteger(IDVeiculo);
    // Two tablets may post the same stored DAV at once: the later waits for the earlier's row.
    TBuscaDav.executeRetryingConflicts();
}

int TServerMethods1::SalvaItensDav(platform::db::Query& TBusca, platform::db::Query& TBuscaDavItens,
                                   platform::db::Transaction& Transacao,
                                   std::vector<std::unique_ptr<TDavItens>>& Itens, int32_t IDNF) {
    // Numbered from 1 among this post's new items only: stored items keep their numbers and are
    // neither rewritten nor deleted.
    int ordem = 0;
    for (auto& posicao : Itens) {
        // Freed once handled, inserted, skipped or failed.
        std::unique_ptr<TDavItens> item = std::move(posicao);
        if (!item || item->ID() >= 0) continue;
        ++ordem;

        TBusca.close();
        TBusca.setSQL(sentencas::kBuscaProduto);
        TBusca.param("CODIGO").setInteger(item->IDProduto());
        TBusca.open();

        TBuscaDavItens.close();
        TBuscaDavItens.setSQL(sentencas::kItemDav);
        TBuscaDavItens.param("IDNF").setInteger(IDNF);
        TBuscaDavItens.param("IDPRODUTO").setInteger(item->IDProduto());
        TBuscaDavItens.param("QUANTIDADE").setCurrency(item->Quantidade());
        TBuscaDavItens.param("VALORUNITARIO").setCurrency(item->ValorUN());
        TBuscaDavItens.param("VALORTOTAL").setCurrency(item->ValorTotal());
        TBuscaDavItens.param("DESCONTO").setCurrency(item->ValorDesconto());
        TBuscaDavItens.param("DESCRICAO").setString(item->Descricao());
        TBuscaDavItens.param("PESO").setCurrency(platform::Currency());
        ComoVem(TBusca, "UNIDADE", TBuscaDavItens.param("UNIDADE"));
        TBuscaDavItens.param("IDODEM").setInteger(ordem);
        ComoVem(TBusca, "NCMSTRING", TBuscaDavItens.param("NCM"));
        ComoVem(TBusca, "CODIGOGERENCIAL", TBuscaDavItens.param("CODIGOGERENCIAL"));
        ComoVem(TBusca, "CEST", TBuscaDavItens.param("CEST"));
        ComoVem(TBusca, "TRIBUTACAO", TBuscaDavItens.param("ORIGEMCST"));
        ComoVem(TBusca, "ESTOQUE", TBuscaDavItens.param("ESTOQUEANTERIOR"));
        ComoVem(TBusca, "ESTOQUETOTAL", TBuscaDavItens.param("ETOQUEANTERIORNF"));
        ComoVem(TBusca, "UNTRIBUTADA", TBuscaDavItens.param("UNIDADETIBUTADA"));
        TBuscaDavItens.param("QUANTIDADETIBUTADA").setCurrency(item->Quantidade());
        TBuscaDavItens.param("VALORUNTRIBUTADO").setCurrency(item->ValorUN());
        TBuscaDavItens.param("VALORLIQUIDO").setCurrency(item->ValorTotal());
        ComoVem(TBusca, "PRECO", TBuscaDavItens.param("VALORUNATUAL"));
        TBuscaDavItens.execute();
        TBusca.close();

        Transacao.commitRetaining();
    }
    return ordem;
}
