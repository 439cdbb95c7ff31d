// The writers behind PostJSONPessoas and PostJSONVeiculos: new customers and vehicles that the
// client devices register. Each list is written in one transaction, so a list is stored whole
// or not at all: a failure leaves the transaction to roll back as it goes, and answers for the
// post.

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/uFechaPDV.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "server/methods/Placas.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utVeiculos.h"

namespace {

// The document stored for a person without a valid CPF or CNPJ.
constexpr const char* kSemDocumento = "00000000000";

// The template person 0 gives the new row every column not set here; the trigger of PESSOAS
// replaces the copied key 0 with a key of its own. The kind letter is the only value joined into
// the text, and it is always one of the program's two letters.
std::string InsertPessoa(const char* Tipo) {
    static constexpr const char* kInicio =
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
    static constexpr const char* kFim =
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
    return std::string(kInicio) + Tipo + kFim;
}

// The document under which a posted person is looked for. A person without a document is
// always registered anew: its key is one that no stored document holds. The zero document is
// recognised by its digits, so a punctuated "000.000.000-00" is not matched to the template
// person and the other persons without a document, and neither is an empty document matched to
// rows whose document is empty.
std::string ChaveBusca(const std::string& CPFCNPJ) {
    std::string chave = SoNumeros(CPFCNPJ);
    if (chave.empty() || chave == kSemDocumento) chave = "123456";
    return chave;
}

struct Documento {
    std::string numero;
    const char* tipo;  // "F" or "J"
};

Documento DocumentoDe(const std::string& CPFCNPJ) {
    const std::string digitos = SoNumeros(CPFCNPJ);
    if (digitos.size() == 11 && ValidaCPF(digitos)) return {digitos, "F"};
    if (digitos.size() > 11 && ValidaCNPJ(digitos)) return {digitos, "J"};
    return {kSemDocumento, "F"};
}

std::string MaiusculasOu(const std::string& texto, const char* vazio) {
    std::string maiusculas = platform::text::upperLatin(texto);
    return maiusculas.empty() ? vazio : maiusculas;
}

}  // namespace

bool TServerMethods1::SalvaPessoas(std::unique_ptr<TListaPessoa> Lista) {
    if (!Lista) return false;
    platform::db::Connection conn(FDConnection1.params());
    platform::db::Transaction tra(conn);
    platform::db::Query TBuscaPessoa(conn, &tra);
    platform::db::Query TBusca(conn, &tra);
    tra.start();
    TBuscaPessoa.setSQL("SELECT * FROM PESSOAS WHERE CPFCNPJ = :PARAM");
    for (auto& pessoa : Lista->ListaPessoa()) {
        if (!pessoa) throw std::runtime_error("empty entry in the person list");
        TBuscaPessoa.param("PARAM").setString(ChaveBusca(pessoa->CPFCNPJ()));
        TBuscaPessoa.open();
        const bool conhecida = !TBuscaPessoa.eof();
        TBuscaPessoa.close();
        if (!conhecida) {
            const Documento doc = DocumentoDe(pessoa->CPFCNPJ());
            const std::string nome = MaiusculasOu(pessoa->Nome(), "DIVERSOS");
            TBusca.setSQL(InsertPessoa(doc.tipo));
            TBusca.param("NOME").setString(nome);
            TBusca.param("APELIDO").setString(nome);
            TBusca.param("ENDERECO").setString(MaiusculasOu(pessoa->Endereco(), "RUA"));
            TBusca.param("FONE01").setString(SoNumeros(pessoa->Telefone1()));
            TBusca.param("CELULAR").setString(SoNumeros(pessoa->Celular()));
            TBusca.param("CPFCNPJ").setString(doc.numero);
            TBusca.param("RGIE").setString(SoNumeros(pessoa->RGIE()));
            TBusca.execute();
        }
        pessoa.reset();
    }
    tra.commit();
    return true;
}

bool TServerMethods1::SalvaVeiculos(std::unique_ptr<TListaVeiculo> Lista) {
    if (!Lista) return false;
    platform::db::Connection conn(FDConnection1.params());
    platform::db::Transaction tra(conn);
    platform::db::Query TBuscaVeiculo(conn, &tra);
    platform::db::Query TBusca(conn, &tra);
    tra.start();
    TBusca.setSQL(
        "UPDATE OR INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, "
        "IDPROPRIETARIO)\n"
        "VALUES (:CODIGO, :DESCRICAO, :PLACA, 0, :IDMOTORISTA, :IDPROPRIETARIO) MATCHING "
        "(CODIGO)");
    for (auto& veiculo : Lista->ListaVeiculo()) {
        if (!veiculo) throw std::runtime_error("empty entry in the vehicle list");
        const std::string placa = platform::text::upperLatin(veiculo->Placa());
        // Plates are compared by their letters and digits, upper-cased, on both sides: a
        // plate posted again in another spelling finds its row, which takes the spelling
        // posted (the DAVs find it whatever the spelling). A plate with neither is searched as
        // it comes, without its dots, so an empty plate finds only a plate stored as "0".
        bool achou;
        if (ChavePlaca(placa).empty()) {
            TBuscaVeiculo.close();
            TBuscaVeiculo.setSQL("SELECT * FROM CTE_VEICULOS V WHERE V.PLACA = :PARAM");
            TBuscaVeiculo.param("PARAM").setString(TiraPonto(placa));
            TBuscaVeiculo.open();
            achou = !TBuscaVeiculo.eof();
        } else {
            achou = BuscaVeiculoPorPlaca(TBuscaVeiculo, placa);
        }
        auto& codigo = TBusca.param("CODIGO");
        if (achou)
            codigo.setInteger(TBuscaVeiculo.field("CODIGO").asInteger());
        else
            codigo.setNull();  // the database gives the new row its key
        TBuscaVeiculo.close();
        TBusca.param("DESCRICAO").setString(platform::text::upperLatin(veiculo->Descricao()));
        TBusca.param("PLACA").setString(placa);
        TBusca.param("IDMOTORISTA").setInteger(veiculo->IDMotorista());
        TBusca.param("IDPROPRIETARIO").setInteger(veiculo->IDProprietario());
        TBusca.execute();
        veiculo.reset();
    }
    tra.commit();
    return true;
}

// The post methods: a body that is no list of the method's class is refused, writing nothing.

bool TServerMethods1::PostJSONPessoas(const rapidjson::Value* Pessoas) {
    return AoFalhar(false,
                    [&] { return SalvaPessoas(Pessoas ? JSONToListaPessoa(*Pessoas) : nullptr); });
}

bool TServerMethods1::PostJSONVeiculos(const rapidjson::Value* Veiculos) {
    return AoFalhar(
        false, [&] { return SalvaVeiculos(Veiculos ? JSONToListaVeiculo(*Veiculos) : nullptr); });
}
