#pragma once

// Every statement that the server class's methods run, one home each: the methods and the
// benchmarks use these constants, and the statement checks of the suite database
// (db/checks.sql) hold each text, as tests/db/checks_test.cpp verifies. A statement that a
// method builds by joining (a page with the filters that hold, a person of one kind) is kept
// here as its fixed parts.

namespace sentencas {

// ---------------------------------------------------------------- login

//! The user of a login name (GetSessao).
inline constexpr const char* kUsuarioPorLogin = "select * from USUARIOS where USUARIO = :PARAM";

// ---------------------------------------------------------------- catalog readers

inline constexpr const char* kConfig = "SELECT * FROM CONFIG";

//! The pages of the catalog readers; the filters that hold are joined after them.
inline constexpr const char* kPaginaOperacoes =
    "SELECT FIRST 50 SKIP :SALTO OP.CODIGO, OP.DESCRICAO, OP.DESCONTOMAXIMO FROM "
    "OPERACOES OP \n"
    "WHERE OP.OPERACAODAV = 1 AND OP.ATIVO = 1";
inline constexpr const char* kPaginaPessoas =
    "SELECT FIRST 50 SKIP :SALTO P.*, C.CIDADE AS NOMECIDADE FROM PESSOAS P\n"
    "INNER JOIN CIDADE C ON P.CIDADE = C.CODIGO\n"
    "WHERE P.ATIVO = 1";
inline constexpr const char* kPaginaProdutos =
    "SELECT FIRST 50 SKIP :SALTO * FROM PRODUTOS WHERE ATIVO = 1 AND "
    "PRODUTOCOMPERMISSAO = 0";
inline constexpr const char* kPaginaVeiculos =
    "SELECT FIRST 50 SKIP :SALTO V.CODIGO, V.DESCRICAO, V.PLACA, P1.CODIGO AS "
    "IDMOTORISTA,\n"
    "P1.NOME AS MOTORISTA, P2.CODIGO AS IDPROPRIETARIO\n"
    "FROM CTE_VEICULOS V\n"
    "LEFT JOIN PESSOAS P1 ON V.IDMOTORISTA = P1.CODIGO\n"
    "LEFT JOIN PESSOAS P2 ON V.IDPROPRIETARIO = P2.CODIGO\n"
    "WHERE V.CODIGO > 0";

//! The filters of the catalog pages, joined in this order after their page when they hold.
inline constexpr const char* kFiltroOperacoesCodigo = "\nAND OP.CODIGO = :ID";
inline constexpr const char* kFiltroPessoasCliente = "\nAND P.CLIENTE = 1";
inline constexpr const char* kFiltroPessoasVendedor = "\nAND P.VENDEDOR = 1";
inline constexpr const char* kFiltroPessoasMotorista = "\nAND P.MOTORISTA = 1";
inline constexpr const char* kFiltroPessoasConsultor = "\nAND P.CONSULTOR = 1";
inline constexpr const char* kFiltroPessoasCodigo = "\nAND P.CODIGO = :ID";
inline constexpr const char* kFiltroProdutosCodigo = "\nAND CODIGO = :ID";
inline constexpr const char* kFiltroVeiculosCodigo = "\nAND V.CODIGO = :ID";
//! Cast so that a plate longer than the column matches nothing instead of failing.
inline constexpr const char* kFiltroVeiculosPlaca =
    "\nAND V.PLACA = CAST(:PLACA AS VARCHAR(32765))";
inline constexpr const char* kFiltroVeiculosProprietario =
    "\nAND V.IDPROPRIETARIO = :IDPROPRIETARIO";

// ---------------------------------------------------------------- comanda and DAV readers

//! A page of comandas; the number's filter is joined after it, as part of the join condition.
inline constexpr const char* kPaginaComandas =
    "SELECT FIRST 50 SKIP :SALTO C.*, P.NOME FROM COMANDAS C\n"
    "INNER JOIN PESSOAS P ON C.IDPESSOA = P.CODIGO";
//! Part of the join condition: it filters on the comanda's number.
inline constexpr const char* kFiltroComandasNumero = "\nAND C.CODIGO = :NUMERO";
inline constexpr const char* kItensComanda =
    "SELECT * FROM COMANDASITENS C WHERE C.IDCOMANDA = :IDCOMANDA AND C.CANCELADO = 0";
inline constexpr const char* kPagoComanda =
    "SELECT SUM(C.VALORTOTAL) AS VALOR FROM COMANDASOPERACOES C WHERE C.IDCOMANDA = :ID";
//! Every item of a comanda, cancelled included, with the comanda's open flag; a comanda
//! without items gives one row of nulls.
inline constexpr const char* kItensComandaAberta =
    "SELECT C.*, CC.ABERTA FROM COMANDAS CC LEFT JOIN COMANDASITENS C ON C.IDCOMANDA = "
    "CC.ID WHERE CC.ID = :ID";

//! A page of the DAVs not yet turned into a fiscal document; the filters are joined after it.
inline constexpr const char* kPaginaDavs =
    "SELECT FIRST 50 SKIP :SALTO NF.CODIGO, NF.IDPESSOAS AS IDPESSOA, NF.NOMEPESSOA AS "
    "NOMEPESSOA, NF.MODELO AS TIPODAV, NF.DOCUMENTO AS NUMERODAV,\n"
    "NF.VALORPRODUTO AS VALORPRODUTOS, NF.VALORSERVICO AS VALORSERVIDOS, NF.VALORDESCONTO "
    "AS VALORDESCONTOS, NF.VALOROUTROS AS VALOROUTROS,\n"
    "NF.VALORTOTAL AS VALORTOTAL, NF.IDVEICULO AS IDVEICULO, NF.COMB_PLACA AS PLACA, "
    "NF.COMB_KMPLACA KM, NF.IDMOTORISTA AS IDMOTORISTA,\n"
    "NF.DATAEMISSAO AS DATA, P.STATUS AS STATUS, P.NUMERODOC AS DOCUMENTOORIGEM, "
    "NF.OBSERVACAO AS OBS, PP.NOME AS NOMEMOTORISTA,\n"
    "PVEND.APELIDO AS NOMEVENDEDOR, NF.IDVENDEDOR FROM NF\n"
    "INNER JOIN PESSOAS PVEND ON NF.IDVENDEDOR = PVEND.CODIGO\n"
    "INNER JOIN PAF_DAV P ON NF.CODIGO = P.IDNF LEFT JOIN PESSOAS PP ON NF.IDMOTORISTA = "
    "PP.CODIGO WHERE NF.MODELO IN ('90','92','93')\n"
    "AND P.STATUS IN ('A','F') AND P.NUMERODOC IS NULL";
//! The filters of the DAV page, joined in this order after it when they hold.
inline constexpr const char* kFiltroDavsCodigo = "\nAND NF.CODIGO = :ID";
//! The model is text: compared with a number, as the model code is an integer here.
inline constexpr const char* kFiltroDavsModelo = "\nAND NF.MODELO = CAST(:TIPO AS INTEGER)";
inline constexpr const char* kFiltroDavsNumero = "\nAND NF.DOCUMENTO = :NUMERO";
//! A prefix match on the name stored in the document. The cast lets a pattern run longer than
//! the column, as a pattern written into the text could.
inline constexpr const char* kFiltroDavsCliente =
    "\nAND NF.NOMEPESSOA LIKE CAST(:CLIENTE AS VARCHAR(32765))";
inline constexpr const char* kItensDav =
    "SELECT NP.CODIGO AS ID, NP.IDNF AS IDDAV,NP.CODIGOPRODUTO AS IDPRODUTO, NP.ENTREGADOR AS "
    "IDVENDEDOR,\n"
    "NP.DESCRICAO AS DESCRICAO,NP.QUANTIDADE AS QUANTIDADE, NP.OBSITEM AS OBS, "
    "NP.VALORUNITARIO AS VALORUN,\n"
    "(NP.DESCONTOS + NP.DESCONTO_RATEIO) VALORDESCONTO, NP.VALORLIQUIDO AS VALORTOTAL\n"
    "FROM NF_PRODUTOS NP\n"
    "WHERE NP.IDNF =  :ID";
//! A page of a DAV's operations: the selection, then its one filter.
inline constexpr const char* kOperacoesDav =
    "SELECT FIRST 50 SKIP :SALTO O.ID, O.IDOPERACAO, O.DESCRICAO, O.VALORTOTAL, O.IDPLANOVENDA "
    "FROM NF_OPERACOES_DAV O ";
inline constexpr const char* kFiltroOperacoesDav = "\nWHERE O.IDNF = :ID";

//! The items posted within a minute of the comanda's newest one, with the person's name, the
//! item's value and the seller's name. Columns that C.* and CI.* both hold (ID, OBS) are read
//! as ID and ID_1, OBS and OBS_1, so templates still reach the comanda's by the plain name.
inline constexpr const char* kItensEspelho =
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

// ---------------------------------------------------------------- comanda posting and deletion

inline constexpr const char* kAtualizaComanda =
    "update COMANDAS\n"
    "set IDPESSOA    = :IDPESSOA,\n"
    "    OBS         = :OBS,\n"
    "    NOMEPESSOA  = :NOMEPESSOA,\n"
    "    ABERTA      = 1\n"
    "where (ID       = :ID)";
inline constexpr const char* kInsereItemComanda =
    "insert into COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, DESCRICAO, QUANTIDADE, "
    "IDVENDEDOR, OBS)\n"
    "values (NULL, :IDCOMANDA, :IDPRODUTO, :DESCRICAO, :QUANTIDADE, :IDVENDEDOR, :OBS)";
inline constexpr const char* kGrupoProduto =
    "SELECT P.IDGRUPOIMPRESSAO AS GRUPO FROM PRODUTOS P WHERE P.CODIGO = :PARAM";

inline constexpr const char* kUsuarioDaPessoa =
    "SELECT * FROM USUARIOS U WHERE U.IDPESSOA = :PARAM";
//! The row's existence is the permission; configuration 0 allows everything.
inline constexpr const char* kPermissaoEspecial =
    "SELECT * FROM usuarios_especiais E\n"
    "WHERE E.IDUSUARIOS = :PARAM1\n"
    "AND ((E.idconfigespecial = :PARAM2) OR (E.IDCONFIGESPECIAL = 0))";
inline constexpr const char* kItemComanda = "SELECT * FROM COMANDASITENS C WHERE C.ID = :PARAM";
inline constexpr const char* kLogItemComanda =
    "insert into COMANDASITENSLOG (IDUSUARIO, DATAHORA, IDPRODUTO, DESCRICAO, "
    "QUANTIDADE, IDCOMANDA, MOTIVO,\n"
    "IDCOMANDALOG, IDUSERDELETE)\n"
    "values (:IDUSUARIO, CURRENT_TIMESTAMP, :IDPRODUTO, :DESCRICAO, :QUANTIDADE, "
    ":IDCOMANDA, :MOTIVO, :IDCOMANDALOG,\n"
    ":IDUSERDELETE)";
inline constexpr const char* kApagaItemComanda =
    "DELETE FROM COMANDASITENS CI WHERE CI.ID = :PARAM";
inline constexpr const char* kProdutoDoItem =
    "SELECT P.IDGRUPOIMPRESSAO AS GRUPO, P.* FROM PRODUTOS P WHERE P.CODIGO = "
    ":PARAM";

//! The print group of a ticket; a cancellation reads the whole group row.
inline constexpr const char* kGrupoTicket =
    "SELECT G.ID AS GRUPO, G.IMPRESSORA, G.COPIAS FROM "
    "GRUPOIMPRESSAO G\nWHERE G.ID = :PARAM";
inline constexpr const char* kGrupoTicketCancelamento =
    "SELECT G.ID AS GRUPO, G.IMPRESSORA, G.COPIAS, G.* FROM "
    "GRUPOIMPRESSAO G\nWHERE G.ID = :PARAM";

// ---------------------------------------------------------------- persons and vehicles

inline constexpr const char* kPessoaPorDocumento = "SELECT * FROM PESSOAS WHERE CPFCNPJ = :PARAM";
//! A new person copied from the template person 0: the text is kInserePessoaInicio, the kind
//! letter ("F" or "J") and kInserePessoaFim.
inline constexpr const char* kInserePessoaInicio =
    R"(insert into PESSOAS (CODIGO, NOME, APELIDO, ENDERECO, NUMERORUA, BAIRRO, CXPOSTAL, COMPLEMENTO, CIDADE, FONE01, FONE02,
                     FONE03, FONE04, CONTATO, CELULAR, PESSOAFISICAJURIDICA, CPFCNPJ, RGIE, DATANASCIMENTO, EMAIL,
                     HOMEPAGE, NOMEPAI, NOMEMAE, ESTADOCIVIL, SEXO, REFERENCIACOMERCIAL, CONJUGE, RESTRICAOMOTIVO,
                     BLOQUEARVENDA, CEP, INSCRICAOMUNICIPAL, MSN, CONTRIBUINTEICMS, CONTRIBUINTEIPI, ORGAOEMISSORRG,
                     DATAEMISSAORRG, SUFRAMA, DATAHORA_ATUALIZACAO, DATAULTCOMPRA, CLIENTE, FUNCIONARIO, FORNECEDOR,
                     CTE_RNTRC, TRIBUTACAO, MOTORISTA, TRAB_CNPJ, TRAB_IE, TRAB_RAZAOSOCIAL, TRAB_FANTASIA,
                     TRAB_ENDERECO, TRAB_NUMERO, TRAB_BAIRRO, TRAB_CIDADEUF, CLASSIFICACAO, ATACADO, IESUSTITUTO,
                     VENDEDOR, COMISSAO, COMISSAOAVISTA, COMISSAOAPRAZO, OPERADORACARTAO, CONSUMIDORFINAL, ATIVO,
                     IDIDENTIFID, LIMITECREDITO, BLOQUEIALIMITE, BLOQUEIADEBITO, MSGLIMITE, MSGDEBITO, TRANSPORTADOR,
                     OPERACAOPADRAO, ORIGEMRG, OPSERVICO, CONSULTOR, ENTREGAPECAS, HORA1, HORA2, HORA3, HORA4,
                     TOTALHORASMENSAIS, PARCELAMAXIMA, DESC_AVISTA, DESC_APRAZO, DESC_ADEBITO, DESC_ACREDITO, DESC_ACC,
                     HORA5, HORA6, HORA7, HORA8, HORA9, HORA10, HORA11, HORA12, HORA13, HORA14, HORA15, HORA16, HORA17,
                     HORA18, HORA19, HORA20, HORA21, HORA22, HORA23, HORA24, HORA25, HORA26, HORA27, HORA28, USABARRAS,
                     REGIMETRIBUTARIO, IMPRIMENOTA, BLOQUEIADEBITOSENHA, BLOQUEIALIMITESENHA, DIASAPOSVENCIDO,
                     VALORSERVICO, IDVENDEDOR, REPRESENTANTE, PAGACOMISSAO, COMISSAOTOTALNAVENDA, ULTIMACOMPRA,
                     VALORULTIMACOMPRA, DOCUMENTO, MOSTRAIMPOSTOIBPT, SALARIO, CONJ_LOCALTRAB, CONJ_PROFISSAO,
                     CONJ_SALARIO, CONJ_CPF, CONJ_RG, CONJ_NASCIMENTO, PROFISSAO, TEMPOTRABALHO, CONJ_TEMPOTRABALHO,
                     SINCRONIZADO, IDPESSOASWEB, IDLISTAPRECO, APOLICE, ES_TIPOTRABALHADOR, ES_AGENTENOCIVO,
                     ES_SALARIOBASE, ES_HORASTRABALHADAS, ES_PIS, ES_DATAINICIO, CPFNOTA, MOSTRAULTIMAVENDA)
SELECT CODIGO, :NOME, :APELIDO, :ENDERECO, NUMERORUA, BAIRRO, CXPOSTAL, COMPLEMENTO, CIDADE, :FONE01, FONE02, FONE03,
       FONE04, CONTATO, :CELULAR, ')";
inline constexpr const char* kInserePessoaFim =
    R"(' AS PESSOAFISICAJURIDICA, :CPFCNPJ, :RGIE, DATANASCIMENTO, EMAIL, HOMEPAGE, NOMEPAI, NOMEMAE,
       ESTADOCIVIL, SEXO, REFERENCIACOMERCIAL, CONJUGE, RESTRICAOMOTIVO, BLOQUEARVENDA, CEP, INSCRICAOMUNICIPAL, MSN,
       CONTRIBUINTEICMS, CONTRIBUINTEIPI, ORGAOEMISSORRG, DATAEMISSAORRG, SUFRAMA, DATAHORA_ATUALIZACAO, DATAULTCOMPRA,
       CLIENTE, FUNCIONARIO, FORNECEDOR, CTE_RNTRC, TRIBUTACAO, MOTORISTA, TRAB_CNPJ, TRAB_IE, TRAB_RAZAOSOCIAL,
       TRAB_FANTASIA, TRAB_ENDERECO, TRAB_NUMERO, TRAB_BAIRRO, TRAB_CIDADEUF, CLASSIFICACAO, ATACADO, IESUSTITUTO,
       VENDEDOR, COMISSAO, COMISSAOAVISTA, COMISSAOAPRAZO, OPERADORACARTAO, CONSUMIDORFINAL, ATIVO, IDIDENTIFID,
       LIMITECREDITO, BLOQUEIALIMITE, BLOQUEIADEBITO, MSGLIMITE, MSGDEBITO, TRANSPORTADOR, OPERACAOPADRAO, ORIGEMRG,
       OPSERVICO, CONSULTOR, ENTREGAPECAS, HORA1, HORA2, HORA3, HORA4, TOTALHORASMENSAIS, PARCELAMAXIMA, DESC_AVISTA,
       DESC_APRAZO, DESC_ADEBITO, DESC_ACREDITO, DESC_ACC, HORA5, HORA6, HORA7, HORA8, HORA9, HORA10, HORA11, HORA12,
       HORA13, HORA14, HORA15, HORA16, HORA17, HORA18, HORA19, HORA20, HORA21, HORA22, HORA23, HORA24, HORA25, HORA26,
       HORA27, HORA28, USABARRAS, REGIMETRIBUTARIO, IMPRIMENOTA, BLOQUEIADEBITOSENHA, BLOQUEIALIMITESENHA,
       DIASAPOSVENCIDO, VALORSERVICO, IDVENDEDOR, REPRESENTANTE, PAGACOMISSAO, COMISSAOTOTALNAVENDA, ULTIMACOMPRA,
       VALORULTIMACOMPRA, DOCUMENTO, MOSTRAIMPOSTOIBPT, SALARIO, CONJ_LOCALTRAB, CONJ_PROFISSAO, CONJ_SALARIO, CONJ_CPF,
       CONJ_RG, CONJ_NASCIMENTO, PROFISSAO, TEMPOTRABALHO, CONJ_TEMPOTRABALHO, SINCRONIZADO, IDPESSOASWEB, IDLISTAPRECO,
       APOLICE, ES_TIPOTRABALHADOR, ES_AGENTENOCIVO, ES_SALARIOBASE, ES_HORASTRABALHADAS, ES_PIS, ES_DATAINICIO,
       1 AS CPFNOTA, MOSTRAULTIMAVENDA
FROM PESSOAS P
WHERE P.CODIGO = 0)";

inline constexpr const char* kVeiculoPorPlaca =
    "SELECT * FROM CTE_VEICULOS V WHERE V.PLACA = :PARAM";
//! The register's plates are stored as each program typed them. The pattern holds only the
//! key's letters and digits with "anything else" classes between them, so a plate cannot
//! change what it matches.
inline constexpr const char* kVeiculoPorPadrao =
    "SELECT * FROM CTE_VEICULOS V WHERE UPPER(V.PLACA) SIMILAR TO CAST(:PARAM AS VARCHAR(300))\n"
    "ORDER BY V.CODIGO";
//! Run by the vehicle writer (PersonVehicleWriters.cpp) and the DAV writer (DavSaving.cpp): a
//! column added here is a parameter both must bind, and the one whose client does not send the
//! field binds the stored value of the row it found by plate, so that its post keeps it.
inline constexpr const char* kGravaVeiculo =
    "UPDATE OR INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, "
    "IDPROPRIETARIO)\n"
    "VALUES (:CODIGO, :DESCRICAO, :PLACA, 0, :IDMOTORISTA, :IDPROPRIETARIO) MATCHING (CODIGO)";

// ---------------------------------------------------------------- DAV numbering and saving

inline constexpr const char* kModeloPorCodigo = "SELECT * FROM MODELO M WHERE M.MODELO = :PARAM";
inline constexpr const char* kBuscaNumero =
    "SELECT * FROM BUSCA_NUMERO(:PARAM_MODELO,:PARAM_EMPRESA,:PARAM_IDMODELO)";

//! Locks the model's row without changing it.
inline constexpr const char* kReservaModelo =
    "UPDATE MODELO M SET M.DOC_PRODUCAO = M.DOC_PRODUCAO WHERE M.CODIGO = :CODIGO";
inline constexpr const char* kNumeroModelo =
    "UPDATE MODELO M SET M.DOC_PRODUCAO = :PARAM WHERE M.CODIGO = :CODIGO";
inline constexpr const char* kFechaPafDav =
    "UPDATE PAF_DAV P SET P.STATUS = 'F' WHERE P.IDNF = :PARAM";
inline constexpr const char* kBuscaOperacao = "SELECT * FROM OPERACOES WHERE CODIGO = :PARAM";
inline constexpr const char* kGravaOperacao =
    "update or insert into NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, VALORTOTAL, DESCRICAO, "
    "TIPOOP, IDPLANOVENDA)\n"
    "values (:ID, :IDNF, :IDOPERACAO, :VALORTOTAL, :DESCRICAO, :TIPOOP, :IDPLANOVENDA)\n"
    "matching (ID)";
inline constexpr const char* kModeloDocumento = "SELECT N.MODELO FROM NF N WHERE N.CODIGO = :PARAM";

//! Every one of the 139 columns is written, so a stored DAV posted again returns its fixed
//! columns to the values that mark a DAV row. The parameter names are the suite's own, also
//! where they read oddly (DATASAIDA for DATAEMISSAO, COMPLACA, COMBKM).
// clang-format off
inline constexpr const char* kDocumentoDav =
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

//! The key is left to the database; the parameter names are the suite's own (IDODEM,
//! ETOQUEANTERIORNF, UNIDADETIBUTADA, QUANTIDADETIBUTADA).
inline constexpr const char* kItemDav =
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

inline constexpr const char* kBuscaProduto =
    "SELECT * FROM BUSCA_PRODUTOS(:CODIGO,'P',1,0,0,CURRENT_DATE, CURRENT_DATE,0)";

}  // namespace sentencas
