// The rows of a DAV: its document row in NF, written whole on every post, and its new items in
// NF_PRODUTOS, completed with the product data that BUSCA_PRODUTOS gives.

#include "platform/datetime/DateTime.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/transfer/utDavs.h"

namespace {

// Every one of the 139 columns is written, so a stored DAV posted again returns its fixed
// columns to the values that mark a DAV row. The parameter names are the suite's own, also where
// they read oddly (DATASAIDA for DATAEMISSAO, COMPLACA, COMBKM).
// clang-format off
constexpr const char* kDocumentoDav =
    "UPDATE OR INSERT INTO NF (CODIGO, DOCUMENTO, IDPESSOAS, DATAENTRADA, DATAEMISSAO, HORA, TIPO, EMISSOR, CHAVENFE, MODELO, OPERACAO, VALORCONSUMO,\n"
    "        VALORENERGIA, VALORSERVICO, VALORPRODUTO, VALORTOTAL, BASEICMS, BASEICMSST, BASEPIS, BASECOFINS, BASEIPI, VALORICMS, VALORICMSST,\n"
    "        VALORPIS, VALORCOFINS, VALORIPI, VALORFRETE_SOMADO, VALORFRETE, VALOROUTROS_SOMADO, VALOROUTROS, VALORDESCONTO, VALORACRESCIMO,\n"
    "        SERIE, AMBIENTE, EMISSAO, STATUS, PROTOCOLO, RECIBO, HORARECIBO, OBSERVACAO, OBSERVACAOFISCO, TIPOFRETE, IDTRANSPORTADOR, PLACA,\n"
    "        UFVEICULO, RNTC, QUANTIDADEVOLUME, ESPECIEVOLUME, MARCAVOLUME, NUMEROVOLUME, PESOLVOLUME, PESOBVOLUME, DATA_ATUALIZACAO,\n"
    "        UFDESEMBARQUE, LOCALDESEMBARQUE, FUNCIONARIO, IDAPTO, EMPRESA, IDVIAGEM, IDCAIXA, IDVENDEDOR, NOMEPESSOA, LOCALENTREGA, COMISSAO,\n"
    "        REQUISITANTE, IDPLANOVENDA, IDORIGEM, ENTREGA, RETIRADA, NFPROPRIA, HORASAIDA, IDECF, CNPJDIGITADO, PERCENTUALIMP,\n"
    "        IMPOSTOS_NAC, IMPOSTOS_IMP, IMPOSTOS_EST, IMPOSTOS_MUN, IDNFBASEADA, OSKMINICIAL, OSKMFINAL, CANCELADA, MD5, CRZ,\n"
    "        COO, CCF, FINALIDADE, IDMODELO, TIPOCARTEIRA, PISCOFINSSOMADO, EMEDICAO, TOTALITENS, DATAFISCAL, IDREPRESENTANTE,\n"
    "        VALORDESCONTOS_PROD, VALORDESCONTOS_NF, IMPOSTOSTOTAIS, VALORDINHEIRO, VALORPRAZO, VALORCDEBITO, VALORCCREDITO, VALORCCORRENTE,\n"
    "        IDEQUIPAMENTO, EQUIPAMENTODESCRICAO, IDCOMANDA, ALIQUOTAISS, BASEISS, VALORISS, DATAMANIFESTO, STATUSMANIFESTO, EVENTOMANIFESTO,\n"
    "        XEVENTOMANIFESTO, PROTOCOLOMANIFESTO, BLOQ_CLIENTEBLOQUEADO, BLOQ_PARCELAABAIXO, BLOQ_PARCELAACIMA, BLOQ_DESCONTOCLIENTE,\n"
    "        BLOQ_DESCONTOTOTAL, XMOTIVO, IDNFWEB, SINCRONIZADO, CRT, ENTREGAFUTURA, IDLOCALESTOQUE, VALORFORA, COUVERT, IDDUE, VALORCOUTROS,\n"
    "        QUANTIDADECOUVERT, QUANTIDADETAXA, STATUS_DELIVERY, VALORICMSDESONERADO, VALORUNIT_COUVERT, INTERESTADUAL, VALORDESCONTOS_SERV,\n"
    "        IDMOTORISTA, COMB_PLACA, COMB_KMPLACA, IDVEICULO)\n"
    "        VALUES (:CODIGO, :DOCUMENTO, :IDPESSOAS, :DATAENTRADA, :DATASAIDA, :HORA, :TIPO, NULL, '', :MODELO, 99999, 0, 0, 0, :VALORPRODUTO, :VALORTOTAL,\n"
    "        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, :VALORFRETE, 0, 0, :VALORDESCONTO, :VALORACRESCIMO, :SERIE, :AMBIENTE, :EMISSAO, '100', '', NULL, '04/06/2019 15:15:24',\n"
    "        :OBSERVACAO, '', 0, 0, '', '', NULL, NULL, NULL, NULL, NULL, 0, 0, CURRENT_TIMESTAMP, '', '', 1, 0, 0, 0, 0, :IDVENDEDOR, :NOMEPESSOA, '', 0, '',\n"
    "        1, 1, 0, 1, 1, NULL, 0, :CNPJDIGITADO, NULL, 0, 0, 0, 0, 0, NULL, NULL, 0, NULL, 0, 0, 0, 1, :IDMODELO, '', NULL, 0,\n"
    "        :TOTALITENS, NULL, 0, :TOTALDESCONTO_PROD, :TOTALDESCONTO_NF, 0, 0, 0, 0, 0, 0, 0, NULL, 0, 0, 0, 0, NULL, 0, NULL, '', NULL, 0, 0, 0,\n"
    "        0, 0, NULL, 0, 0, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, :IDMOTORISTA, :COMPLACA, :COMBKM, :IDVEICULO)\n"
    "        matching (CODIGO)";

// The key is left to the database; the parameter names are the suite's own (IDODEM,
// ETOQUEANTERIORNF, UNIDADETIBUTADA, QUANTIDADETIBUTADA).
constexpr const char* kItemDav =
    "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, CFOP, QUANTIDADE, VALORUNITARIO, VALORTOTAL, DESCONTOS, CSTICMS, CSTPIS,\n"
    "CSTCOFINS, CSTIPI, BASEICMS, BASEICMSST, BASEPIS, BASECOFINS, BASEIPI, ALIQUOTAICMS, ALIQUOTAICMSST, ALIQUOTAPIS, ALIQUOTACOFINS,\n"
    "ALIQUOTAIPI, VALORICMS, VALORICMSST, VALORPIS, VALORCOFINS, VALORIPI, VALORCUSTO, DESCRICAO, TIPOBCICMS, TIPOBCICMSST,\n"
    "CORINGAICMS, CORINGAICMSST, REDUCAOICMS, DESCONTO_RATEIO, SEGURO, OUTROS, FRETE, OBS, BASEIMPORTACAO, VALORADUANEIRO,\n"
    "VALORIMPOSTOIMPORTACAO, VALORIOF, ATUALIZAESTOQUE, TIPONF, CANCELADA, EMPRESA, COMISSAO, PESO, IMPOSTOAPROX, UNIDADE, IDTANQUE,\n"
    "COMB_ENCERRANTEF, VALORCUSTOMEDIO, IDBICO, COMB_ENCERRANTEI, IDORDEM, NCM, IMPESTIMADO_NAC, IMPESTIMADO_IMP, IMPESTIMADO_EST,\n"
    "IMPESTIMADO_MUN, ENTREGADOR, REQUISITANTE, MD5, CHAVEEXPORTA, OBSITEM, CANCELADOITEM, PISCOFINSSOMADO, COD_PRODUTO, DATAINCLUSAO,\n"
    "NRE, CEST, ORIGEM_CST, IDITEMCOMANDA, BASEISS, VALORISS, ALIQUOTAISS, ESTOQUEANTERIOR, ESTOQUEANTERIORNF, SALDOANTERIOR,\n"
    "SALDOPOSTERIOR, IDNFORIGEM, IDNFPRODUTOORIGEM, UNIDADETRIBUTADA, QUANTIDADETRIBUTAVEL, VALORUNITARIOTRIBUTAVEL, ALIQUOTAUFDESTINO,\n"
    "ALIQUOTAFUNDOPROBREZA, BASEUFDESTINO, BASEFUNDOPOBREZA, ENQUADRAMENTOIPI, BLOQ_ESTOQUE, BLOQ_DESCONTO, BLOQ_VALIDADE, VALORLIQUIDO,\n"
    "IDNFPRODUTOSWEB, SINCRONIZADO, VALORUNATUAL, VALORFORA, IDTRIBUTACAOITENS, CODIGOBENEFICIO, CALCULO1_M2, CALCULO2_M2, VALORDIGITADO,\n"
    "VALORORIGINAL, NUMITEMORIGEM, NUMDOCORIGEM, ICMSDESONERADO)\n"
    "VALUES (NULL, :IDNF, :IDPRODUTO, '5102', :QUANTIDADE, :VALORUNITARIO, :VALORTOTAL, :DESCONTO, 0, 0, '49', '53', 0, 0, 0, 0, 0, 0, 0,\n"
    "0, 0, 0, 0, 0, 0, 0, 0, 0, :DESCRICAO, 3, -1, 0, 0, 0, 0, 0, 0, 0, NULL, 0, 0, 0, 0, 1, 'SP', 0, 0, 0, :PESO, 0, :UNIDADE, 0, 0, 0, 1, 0, :IDODEM,\n"
    ":NCM, 0, 0, 0, 0, 0, 0, 0, NULL, '', 0, NULL, :CODIGOGERENCIAL, CURRENT_DATE, NULL, :CEST, :ORIGEMCST, 0, 0, 0, 0, :ESTOQUEANTERIOR, :ETOQUEANTERIORNF,\n"
    "NULL, NULL, 0, 0, :UNIDADETIBUTADA, :QUANTIDADETIBUTADA, :VALORUNTRIBUTADO, 0, 0, 0, 0, '999', 0, 0, 0, :VALORLIQUIDO, 0, 0, :VALORUNATUAL, 0,\n"
    "1, NULL, NULL, NULL, 0, 0, 0, 0, 0)";
// clang-format on

constexpr const char* kBuscaProduto =
    "SELECT * FROM BUSCA_PRODUTOS(:CODIGO,'P',1,0,0,CURRENT_DATE, CURRENT_DATE,0)";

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
    TBuscaDav.setSQL(kDocumentoDav);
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
        TBusca.setSQL(kBuscaProduto);
        TBusca.param("CODIGO").setInteger(item->IDProduto());
        TBusca.open();

        TBuscaDavItens.close();
        TBuscaDavItens.setSQL(kItemDav);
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
