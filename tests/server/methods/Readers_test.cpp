/*
 * Exercises the server's read methods against one seeded shop, both by calling TServerMethods1
 * directly and by GET over HTTP. Resposta parses each answer with rapidjson and reaches the list
 * holder's elements and their FID values. The helpers elemento, ordenados and numeracao then pick
 * out an element, compare ids regardless of order, and check the "id" numbering of the nested
 * objects. The ReadersTest cases share one database seeded once from kLoja, and only the settings
 * case writes to it, putting the row back afterwards. ReadersFailures builds its own database from
 * kLinhasRuins to see what a reader returns when a row cannot be mapped.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "tests/support/ServerHarness.h"

using testsupport::ServerHarness;
using testsupport::TestDatabase;

namespace {

// One shop, read by every case: each area has its own rows, and no case writes except the
// settings case, which puts the settings back.
const char* const kLoja = R"SQL(
INSERT INTO CIDADE (CODIGO, CIDADE, ESTADO) VALUES (1, 'CURITIBA', 'PR');

INSERT INTO PESSOAS (CODIGO, NOME, APELIDO, CIDADE, ATIVO, CLIENTE, VENDEDOR, MOTORISTA, CONSULTOR,
    BLOQUEARVENDA, BLOQUEIALIMITE, BLOQUEIADEBITO, LIMITECREDITO, PESSOAFISICAJURIDICA, CPFCNPJ,
    RGIE, ENDERECO, BAIRRO, CEP, FONE01, FONE02, CELULAR, CONTATO)
VALUES (1, 'MARIA SILVA', 'MARIA', 1, 1, 1, 1, 0, 0, 2, 1, 0, 1500.5, 'F', '123.456.789-09',
    'RG1', 'RUA A', 'CENTRO', '80000-000', '4133330000', NULL, '41999990000', 'JOAO');
INSERT INTO PESSOAS (CODIGO, NOME, CIDADE, ATIVO, CLIENTE) VALUES (2, 'JOSE CLIENTE', 1, 1, 1);
INSERT INTO PESSOAS (CODIGO, NOME, APELIDO, CIDADE, ATIVO, VENDEDOR) VALUES (3, 'VENDEDOR TRES', 'ZE', 1, 1, 1);
INSERT INTO PESSOAS (CODIGO, NOME, CIDADE, ATIVO, CLIENTE) VALUES (4, 'SEM CIDADE', 999, 1, 1);
INSERT INTO PESSOAS (CODIGO, NOME, CIDADE, ATIVO, CLIENTE) VALUES (5, 'INATIVO', 1, 0, 1);
INSERT INTO PESSOAS (CODIGO, NOME, CIDADE, ATIVO, MOTORISTA, CONSULTOR) VALUES (6, 'MOTORISTA SEIS', 1, 1, 1, 1);
INSERT INTO PESSOAS (CODIGO, NOME, CIDADE, ATIVO, CLIENTE, VENDEDOR) VALUES (7, 'CLIENTE DOIS', 1, 1, 2, 1);
INSERT INTO PESSOAS (CODIGO, NOME, CIDADE, ATIVO, CLIENTE) VALUES (8, 'CIDADE NULA', NULL, 1, 1);

SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
    WHILE (I <= 120) DO BEGIN
        INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, PRECO, CODIGOBARRAS, ATIVO, PRODUTOCOMPERMISSAO)
        VALUES (:I, 'PRODUTO ' || :I, 'UN', :I, '789' || :I, 1, 0);
        I = I + 1;
    END
END^
SET TERM ; ^
UPDATE PRODUTOS SET PRECO = 1234.5678 WHERE CODIGO = 1;
UPDATE PRODUTOS SET PRECO = 0.5 WHERE CODIGO = 2;
UPDATE PRODUTOS SET PRECO = 10 WHERE CODIGO = 3;
UPDATE PRODUTOS SET PRECO = NULL, UNIDADE = NULL, CODIGOBARRAS = NULL WHERE CODIGO = 4;
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ATIVO, PRODUTOCOMPERMISSAO) VALUES (121, 'INATIVO', 0, 0);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ATIVO, PRODUTOCOMPERMISSAO) VALUES (122, 'PERMISSAO', 1, 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ATIVO, PRODUTOCOMPERMISSAO) VALUES (123, 'PERMISSAO 2', 1, 2);

INSERT INTO OPERACOES (CODIGO, DESCRICAO, DESCONTOMAXIMO, OPERACAODAV, ATIVO) VALUES (1, 'DINHEIRO', 12.5, 1, 1);
INSERT INTO OPERACOES (CODIGO, DESCRICAO, DESCONTOMAXIMO, OPERACAODAV, ATIVO) VALUES (2, 'CARTAO', NULL, 1, 1);
INSERT INTO OPERACOES (CODIGO, DESCRICAO, DESCONTOMAXIMO, OPERACAODAV, ATIVO) VALUES (3, 'BOLETO', 0, 0, 1);
INSERT INTO OPERACOES (CODIGO, DESCRICAO, DESCONTOMAXIMO, OPERACAODAV, ATIVO) VALUES (4, 'CHEQUE', 0, 1, 0);
INSERT INTO OPERACOES (CODIGO, DESCRICAO, DESCONTOMAXIMO, OPERACAODAV, ATIVO) VALUES (5, 'PIX', 0, 2, 1);

INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, IDMOTORISTA, IDPROPRIETARIO) VALUES (1, 'CAMINHAO', 'ABC1234', 6, 1);
INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, IDMOTORISTA, IDPROPRIETARIO) VALUES (2, 'CARRO', 'XYZ9876', 999, 998);
INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, IDMOTORISTA, IDPROPRIETARIO) VALUES (3, 'MOTO', 'AB''C1', NULL, 1);
INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, IDMOTORISTA, IDPROPRIETARIO) VALUES (4, 'SEM PLACA', '', NULL, NULL);

INSERT INTO CONFIG (ID, PDV_NOMECLIENTECOMANDA, PDV_OBRIGANOMECOMANDA, PDV_USACOMANDA, OS_OBRIGABEM, DAV_LANCAOPERACAO)
VALUES (1, 2, 1, 1, 1, 0);

INSERT INTO COMANDAS (ID, CODIGO, CODIGODEBARRAS, IDPESSOA, NOMEPESSOA, OBS, ABERTA) VALUES (1, 10, '0010', 1, 'MESA DEZ', 'JANELA', 1);
INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, ABERTA) VALUES (2, 11, 999, 'SEM PESSOA', 1);
INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, ABERTA) VALUES (3, 12, 2, 'DOZE', 2);
INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, ABERTA) VALUES (4, 12, 2, 'DOZE FECHADA', 0);
INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, ABERTA) VALUES (5, 13, NULL, 'NULA', 1);
INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE, OBS, CANCELADO) VALUES (101, 1, 1, 3, 'PRODUTO 1', 2.5, 'SEM SAL', 0);
INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE, OBS, CANCELADO) VALUES (102, 1, 2, 3, 'PRODUTO 2', 1, NULL, 1);
INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE, OBS, CANCELADO) VALUES (103, 1, 3, NULL, 'PRODUTO 3', 0.125, NULL, 0);
INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE, OBS, CANCELADO) VALUES (104, 2, 1, 3, 'PRODUTO 1', 1, NULL, 0);
INSERT INTO COMANDASOPERACOES (ID, IDCOMANDA, IDOPERACAO, VALORTOTAL) VALUES (1, 1, 1, 10.25);
INSERT INTO COMANDASOPERACOES (ID, IDCOMANDA, IDOPERACAO, VALORTOTAL) VALUES (2, 1, 2, 10.25);
INSERT INTO COMANDASOPERACOES (ID, IDCOMANDA, IDOPERACAO, VALORTOTAL) VALUES (3, 3, 1, NULL);

INSERT INTO NF (CODIGO, DOCUMENTO, IDPESSOAS, NOMEPESSOA, MODELO, VALORPRODUTO, VALORSERVICO, VALORDESCONTO,
    VALOROUTROS, VALORTOTAL, IDVEICULO, COMB_PLACA, COMB_KMPLACA, IDMOTORISTA, DATAEMISSAO, OBSERVACAO, IDVENDEDOR)
VALUES (201, 1, 2, 'SILVA E FILHOS', '90', 100.5, 0.0001, 10, NULL, 90.5001, 1, 'ABC1234', 12345, 6,
    '2023-12-31', 'ENTREGAR', 3);
INSERT INTO NF (CODIGO, DOCUMENTO, IDPESSOAS, NOMEPESSOA, MODELO, VALORTOTAL, DATAEMISSAO, IDVENDEDOR)
VALUES (202, 2, 1, 'SILVANA', '92', 7, '2024-01-01', 3);
INSERT INTO NF (CODIGO, DOCUMENTO, IDPESSOAS, NOMEPESSOA, MODELO, IDMOTORISTA, IDVENDEDOR)
VALUES (203, 3, 2, 'D''AVILA & CIA', '93', 999, 1);
INSERT INTO NF (CODIGO, DOCUMENTO, NOMEPESSOA, MODELO, IDVENDEDOR) VALUES (204, 4, 'SEM VENDEDOR', '90', 999);
INSERT INTO NF (CODIGO, DOCUMENTO, NOMEPESSOA, MODELO, IDVENDEDOR) VALUES (205, 5, 'SEM PAF', '90', 3);
INSERT INTO NF (CODIGO, DOCUMENTO, NOMEPESSOA, MODELO, IDVENDEDOR) VALUES (206, 6, 'CANCELADO', '90', 3);
INSERT INTO NF (CODIGO, DOCUMENTO, NOMEPESSOA, MODELO, IDVENDEDOR) VALUES (207, 7, 'JA FISCAL', '90', 3);
INSERT INTO NF (CODIGO, DOCUMENTO, NOMEPESSOA, MODELO, IDVENDEDOR) VALUES (208, 8, 'NFCE', '65', 3);
UPDATE PAF_DAV SET STATUS = 'F' WHERE IDNF = 202;
DELETE FROM PAF_DAV WHERE IDNF = 205;
UPDATE PAF_DAV SET STATUS = 'C' WHERE IDNF = 206;
UPDATE PAF_DAV SET NUMERODOC = 5 WHERE IDNF = 207;
INSERT INTO PAF_DAV (IDNF, STATUS) VALUES (208, 'A');

INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, ENTREGADOR, DESCRICAO, QUANTIDADE, OBSITEM, VALORUNITARIO,
    DESCONTOS, DESCONTO_RATEIO, VALORLIQUIDO) VALUES (301, 201, 1, 3, 'PRODUTO 1', 2.5, 'EMBRULHAR', 40.2, 1, 0.5, 99);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, ENTREGADOR, DESCRICAO, QUANTIDADE, OBSITEM, VALORUNITARIO,
    DESCONTOS, DESCONTO_RATEIO, VALORLIQUIDO) VALUES (302, 201, 2, NULL, 'PRODUTO 2', 1, NULL, 1.5, 1, NULL, 1.5);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, DESCRICAO, QUANTIDADE, VALORUNITARIO, VALORLIQUIDO)
VALUES (303, 203, 3, 'PRODUTO 3', 1, 10, 10);
INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL, IDPLANOVENDA) VALUES (401, 201, 1, 'DINHEIRO', 50, 1);
INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL, IDPLANOVENDA) VALUES (402, 201, 2, 'CARTAO', 40.5, NULL);
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
    WHILE (I <= 55) DO BEGIN
        INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL) VALUES (500 + :I, 202, 1, 'PARCELA', 0.01);
        I = I + 1;
    END
END^
SET TERM ; ^
)SQL";

// A read method's answer: null, or a list holder in the transfer form.
class Resposta {
public:
    //! From the JSON text that a read method answers.
    explicit Resposta(const std::string& json) {
        // Invalid JSON leaves m_raiz null, so valida() is false and elementos() returns nothing.
        m_doc.Parse(json.c_str());
        m_raiz = m_doc.HasParseError() ? nullptr : &m_doc;
    }
    //! From an HTTP answer: the only element of its "result" array.
    static Resposta http(const std::string& body) {
        // Parses the whole HTTP body, then moves the root to the single element of "result". Any
        // other shape, including a result array of another size, makes the answer invalid.
        Resposta r(body);
        if (r.m_raiz && r.m_doc.IsObject() && r.m_doc.HasMember("result") &&
            r.m_doc["result"].IsArray() && r.m_doc["result"].Size() == 1)
            r.m_raiz = &r.m_doc["result"][0];
        else
            r.m_raiz = nullptr;
        return r;
    }
    bool valida() const { return m_raiz != nullptr; }
    // True only for a parsed answer that is JSON null, which the readers give when no row
    // qualifies.
    bool nula() const { return m_raiz && m_raiz->IsNull(); }
    //! The "fields" of each element of the holder's list (nullptr for an empty entry).
    std::vector<const platform::rest::JsonValue*> elementos() const {
        // Walks every member of the holder's "fields", such as FListaOperacao, and collects each
        // element's "fields" object. The pointers point into m_doc, so they are valid only while
        // this Resposta lives.
        std::vector<const platform::rest::JsonValue*> out;
        if (!m_raiz || !m_raiz->IsObject()) return out;
        const auto& campos = (*m_raiz)["fields"];
        for (auto m = campos.MemberBegin(); m != campos.MemberEnd(); ++m)
            for (const auto& e : m->value.GetArray())
                out.push_back(e.IsNull() ? nullptr : &e["fields"]);
        return out;
    }
    //! The FID of every element, in the order answered; empty for null.
    std::vector<int> ids() const {
        std::vector<int> out;
        // A null entry gives -1. An empty element that is an object with zeroed fields gives FID 0
        // instead, as ComandaItemsWithPaidTotal expects.
        for (auto* e : elementos()) out.push_back(e ? (*e)["FID"].GetInt() : -1);
        return out;
    }
    const platform::rest::JsonValue* raiz() const { return m_raiz; }

private:
    platform::rest::JsonDocument m_doc;
    const platform::rest::JsonValue* m_raiz = nullptr;
};

// Sorted copy, for cases where the order of the answer is not what is being checked.
std::vector<int> ordenados(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The fields of the element with that FID.
const platform::rest::JsonValue& elemento(const Resposta& r, int id) {
    // Returns the first element whose FID matches; when none does, the exception makes gtest
    // report the test as failed.
    for (auto* e : r.elementos())
        if (e && (*e)["FID"].GetInt() == id) return *e;
    throw std::runtime_error("no element " + std::to_string(id));
}

// Every object numbered 1, 2, 3... in the order written, depth first.
void numeracao(const platform::rest::JsonValue& v, int& proximo, bool& ok) {
    if (v.IsObject()) {
        if (v.HasMember("id")) ok = ok && v["id"].GetInt() == proximo++;
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) numeracao(m->value, proximo, ok);
    } else if (v.IsArray()) {
        for (const auto& e : v.GetArray()) numeracao(e, proximo, ok);
    }
}

// Uses a fresh connection, so the count reflects what the database holds after the reader calls,
// independent of the server.
int contaLinhas(const TestDatabase& db, const char* tabela) {
    platform::db::Connection conn(db.params());
    platform::db::Query q(conn);
    q.setSQL(std::string("SELECT COUNT(*) AS N FROM ") + tabela);
    q.open();
    return q.field("N").asInteger();
}

}  // namespace

// The cases only read, so the database is seeded once per suite, from the schema plus kLoja.
class ReadersTest : public testsupport::ServerSuite {
protected:
    static void SetUpTestSuite() { openServer(TestDatabase::Content::Schema, kLoja); }
    void SetUp() override { server->configure(*db); }
};

// Pages hold 50 of the 120 listed products. Page 3 skips 100 and gets 20, and page 4 skips 150 and
// gets none, so it answers null. A positive code filters to one product, so page 2 with code 5
// skips past that one row and is null too.
TEST_F(ReadersTest, ProductPages) {
    static const struct {
        int page, id;
        size_t linhas;  // 0: the answer is null
    } kCases[] = {
        {0, 0, 50},  {1, 0, 50},  {2, 0, 50},
        {3, 0, 20},  {4, 0, 0},   {-1, 0, 0},  // a negative skip count fails the statement
        {1, 5, 1},   {1, -3, 50},              // a code of 0 or below filters nothing
        {1, 121, 0},                           // inactive
        {1, 122, 0}, {1, 123, 0},              // permission needed, not only the value 1
        {2, 5, 0},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONProdutos(c.page, c.id));
        ASSERT_TRUE(r.valida());
        EXPECT_EQ(r.nula(), c.linhas == 0) << c.page << "/" << c.id;
        EXPECT_EQ(r.ids().size(), c.linhas) << c.page << "/" << c.id;
    }
    // Pages 1 to 3 together hold every listed product once; page 0 is page 1.
    std::vector<int> todos;
    // The sorted union must equal 1 to 120 exactly, which shows that no product is repeated or
    // skipped across page boundaries.
    for (int page : {1, 2, 3})
        for (int id : Resposta(s.GetJSONProdutos(page, 0)).ids()) todos.push_back(id);
    std::vector<int> esperados(120);
    for (int i = 0; i < 120; ++i) esperados[i] = i + 1;
    EXPECT_EQ(ordenados(todos), esperados);
    EXPECT_EQ(Resposta(s.GetJSONProdutos(0, 0)).ids(), Resposta(s.GetJSONProdutos(1, 0)).ids());
}

// Money fields are JSON numbers: 1234.5678 keeps its four decimals and 10 is written without a
// fraction. Product 4's null price, unit and barcode come out as 0 and "", and product 1's barcode
// is '789' joined to its code.
TEST_F(ReadersTest, ProductMoneyAsJsonNumbers) {
    static const struct {
        int id;
        const char* fields;
    } kCases[] = {
        {1,
         R"("fields":{"FID":1,"FDescricao":"PRODUTO 1","FEstoque":0,"FUnidade":"UN","FValor":1234.5678,"FBarras":"7891"})"},
        {2, R"("FValor":0.5,)"},
        {3, R"("FValor":10,)"},
        {4,
         R"("fields":{"FID":4,"FDescricao":"PRODUTO 4","FEstoque":0,"FUnidade":"","FValor":0,"FBarras":""})"},
    };
    for (const auto& c : kCases) {
        std::string body = server->get("GetJSONProdutos/1/" + std::to_string(c.id));
        EXPECT_NE(body.find(c.fields), std::string::npos) << body;
    }
}

// Role flags combine with AND, and a role counts only when its column is exactly 1. Persons join
// to their city, so 4 (city 999) and 8 (null city) never appear. Pages past the first, and
// negative ones, answer null.
TEST_F(ReadersTest, PersonRolesCombineAndJoinsDropRows) {
    static const struct {
        int id;
        bool cliente, vendedor, motorista;
        std::vector<int> esperados;  // empty: null
    } kCases[] = {
        {0, false, false, false, {1, 2, 3, 6, 7}},  // 4 has no city, 5 is inactive, 8 a null city
        {0, true, false, false, {1, 2}},            // 7 has CLIENTE 2: only 1 counts
        {0, false, true, false, {1, 3, 7}},
        {0, true, true, false, {1}},
        {0, false, false, true, {6}},
        {0, true, false, true, {}},
        {2, false, false, false, {2}},
        {3, true, false, false, {}},
        {5, false, false, false, {}},  // inactive, even by code
        {4, false, false, false, {}},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONPessoas(1, c.id, c.cliente, c.vendedor, c.motorista));
        EXPECT_EQ(r.nula(), c.esperados.empty()) << c.id;
        EXPECT_EQ(ordenados(r.ids()), c.esperados)
            << c.id << " " << c.cliente << c.vendedor << c.motorista;
    }
    EXPECT_TRUE(Resposta(s.GetJSONPessoas(2, 0, false, false, false)).nula());
    EXPECT_TRUE(Resposta(s.GetJSONPessoas(-1, 0, false, false, false)).nula());
}

// The field order is checked as one string. FCidade holds the joined city's name, FCPFCNPJ keeps
// the stored punctuation, a null FONE02 becomes "", and a flag is true only for the value 1:
// BLOQUEARVENDA 2 gives false, BLOQUEIALIMITE 1 gives true.
TEST_F(ReadersTest, PersonFieldsAndFlagsEqualToOne) {
    TServerMethods1 s;
    std::string json = s.GetJSONPessoas(1, 1, false, false, false);
    EXPECT_NE(
        json.find(
            R"("fields":{"FID":1,"FNome":"MARIA SILVA","FCPFCNPJ":"123.456.789-09","FRGIE":"RG1",)"
            R"("FEndereco":"RUA A","FBairro":"CENTRO","FCidade":"CURITIBA","FCep":"80000-000",)"
            R"("FTelefone1":"4133330000","FTelefone2":"","FCelular":"41999990000","FContato":"JOAO",)"
            R"("FLimite":1500.5,"FBloqueado":false,"FBloqueLimite":true,"FBloqueDebito":false,"FFJ":"F",)"
            R"("FMotorista":false,"FCliente":true,"FVendedor":true,"FConsultor":false})"),
        std::string::npos)
        << json;  // BLOQUEARVENDA 2 is not blocked
    Resposta seis(s.GetJSONPessoas(1, 6, false, false, false));
    ASSERT_EQ(seis.ids(), std::vector<int>{6});
    EXPECT_TRUE(elemento(seis, 6)["FConsultor"].GetBool());
    // Person 6 has no LIMITECREDITO set, and the limit reads as 0.
    EXPECT_EQ(elemento(seis, 6)["FLimite"].GetDouble(), 0);
    Resposta sete(s.GetJSONPessoas(1, 7, false, false, false));
    EXPECT_FALSE(elemento(sete, 7)["FCliente"].GetBool());
}

// Only active operations with OPERACAODAV exactly 1 are listed, and a given code narrows the list
// even on page 0. The exact HTTP answer shows a null DESCONTOMAXIMO coming out as 0, with ids 1
// for the holder and 2 for its element.
TEST_F(ReadersTest, Operations) {
    static const struct {
        int page, id;
        std::vector<int> esperados;
    } kCases[] = {
        {1, 0, {1, 2}},  // 3 not for DAVs, 4 inactive, 5 has OPERACAODAV 2
        {0, 2, {2}},    {1, 3, {}}, {1, 4, {}}, {1, 5, {}}, {2, 0, {}}, {-1, 0, {}},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONOperacoes(c.page, c.id));
        EXPECT_EQ(r.nula(), c.esperados.empty());
        EXPECT_EQ(ordenados(r.ids()), c.esperados) << c.page << "/" << c.id;
    }
    EXPECT_EQ(
        server->get("GetJSONOperacoes/1/2"),
        R"({"result":[{"type":"utOperacoes.TListaOperacao","id":1,"fields":{"FListaOperacao":[)"
        R"({"type":"utOperacoes.TOperacao","id":2,"fields":{"FID":2,"FDescricao":"CARTAO","FDescontoMaximo":0}}]}}]})");
    EXPECT_NE(server->get("GetJSONOperacoes/1/1").find(R"("FDescontoMaximo":12.5})"),
              std::string::npos);
}

// Filters by code, owner and plate. Blanks around the plate are trimmed and letter case does not
// matter, so " abc1234\t" finds vehicle 1. A plate of only blanks filters on the empty plate. Text
// shaped like SQL is matched as a plate, finds nothing, and the table keeps its four rows.
TEST_F(ReadersTest, VehiclesByPlateOwnerAndCode) {
    static const struct {
        int id, proprietario;
        const char* placa;
        std::vector<int> esperados;
    } kCases[] = {
        {0, 0, "", {1, 2, 3, 4}},
        {2, 0, "", {2}},
        {0, 1, "", {1, 3}},
        {0, 998, "", {2}},  // the filter tests the vehicle's own owner code
        {0, 0, " abc1234\t", {1}},
        {0, 0, "   ", {4}},  // only blanks: filters on the empty plate
        {0, 1, "xyz9876", {}},
        {0, 0, "ab'c1", {3}},  // a quote is part of the plate
        {0, 0, "X' OR '1'='1", {}},
        {0, 0, "' OR 1=1 --", {}},
        {0, 0, "A'; DELETE FROM CTE_VEICULOS; --", {}},
        {0, 0, "abc1234 and more text than the column holds", {}},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONVeiculos(1, c.id, c.proprietario, c.placa));
        EXPECT_EQ(r.nula(), c.esperados.empty()) << c.placa;
        EXPECT_EQ(ordenados(r.ids()), c.esperados)
            << c.id << "/" << c.proprietario << "/" << c.placa;
    }
    EXPECT_EQ(contaLinhas(*db, "CTE_VEICULOS"), 4);

    // Driver and owner come from the joined persons, never from the vehicle row.
    Resposta todos(s.GetJSONVeiculos(0, 0, 0, ""));
    const auto& um = elemento(todos, 1);
    EXPECT_EQ(um["FIDMotorista"].GetInt(), 6);
    EXPECT_STREQ(um["FNomeMotorista"].GetString(), "MOTORISTA SEIS");
    EXPECT_EQ(um["FIDProprietario"].GetInt(), 1);
    const auto& dois = elemento(todos, 2);
    EXPECT_EQ(dois["FIDMotorista"].GetInt(), 0);
    EXPECT_STREQ(dois["FNomeMotorista"].GetString(), "");
    EXPECT_EQ(dois["FIDProprietario"].GetInt(), 0);
    EXPECT_STREQ(elemento(todos, 3)["FPlaca"].GetString(), "AB'C1");
}

// Here any nonzero column is true: PDV_NOMECLIENTECOMANDA 2 counts, unlike the persons' flags.
// Every row of CONFIG is listed, and with no row at all the answer is null.
TEST_F(ReadersTest, SettingsFlagsAreNotZeroAndEveryRowIsRead) {
    TServerMethods1 s;
    EXPECT_EQ(
        s.GetJSONConfig(),
        R"({"type":"utConfig.TListaConfig","id":1,"fields":{"FListaConfig":[{"type":"utConfig.TConfig","id":2,)"
        R"("fields":{"FID":1,"FObrigaNomeCliente":true,"FUsaNomeCliente":true,"FObrigaTerItens":false,)"
        R"("FMostraItens":false,"FObrigaClienteCadastrado":false,"FDavPermiteMudarValorItem":false,)"
        R"("FDavPermiteDescontoTotal":false,"FDavOS":false,"FDavOSInformaBem":false,"FDavOperacoes":false,)"
        R"("FDavPrevenda":false,"FDavOrcamento":false,"FComanda":true,"FDavOSObrigaBem":true}}]}})");

    // The second row sets only two columns, so the remaining flags show how unset columns read.
    db->run("INSERT INTO CONFIG (ID, PDV_MOSTRAITENS, PAF_EMITEOS) VALUES (2, 1, 1);");
    Resposta duas(s.GetJSONConfig());
    EXPECT_EQ(ordenados(duas.ids()), (std::vector<int>{1, 2}));
    EXPECT_TRUE(elemento(duas, 2)["FMostraItens"].GetBool());
    EXPECT_TRUE(elemento(duas, 2)["FDavOS"].GetBool());
    EXPECT_FALSE(elemento(duas, 2)["FDavPrevenda"].GetBool());

    db->run("DELETE FROM CONFIG;");
    EXPECT_EQ(server->get("GetJSONConfig"), R"({"result":[null]})");
    // The DELETE also removed row 2, and putting row 1 back as kLoja had it keeps the other cases'
    // settings as seeded.
    db->run(
        "INSERT INTO CONFIG (ID, PDV_NOMECLIENTECOMANDA, PDV_OBRIGANOMECOMANDA, PDV_USACOMANDA, "
        "OS_OBRIGABEM, DAV_LANCAOPERACAO) VALUES (1, 2, 1, 1, 1, 0);");
}

// Comandas join to their person, so 2 (person 999) and 5 (null person) drop out, while closed
// comanda 4 is still listed. The number filters on CODIGO, so 12 gives both 3 and 4.
TEST_F(ReadersTest, ComandaPages) {
    static const struct {
        int page, numero;
        bool itens;
        std::vector<int> esperados;
    } kCases[] = {
        {1, 0, false, {1, 3, 4}},  // 2 has no person, 5 a null person; closed 4 is listed
        {0, 12, false, {3, 4}},   {1, 10, true, {1}}, {1, 11, false, {}},
        {1, 99, false, {}},       {2, 0, false, {}},  {-1, 0, false, {}},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONComandas(c.page, c.numero, c.itens));
        EXPECT_EQ(r.nula(), c.esperados.empty());
        EXPECT_EQ(ordenados(r.ids()), c.esperados) << c.page << "/" << c.numero;
    }
}

// FNomePessoa is the comanda's own NOMEPESSOA, not the person's name. Cancelled item 102 is left
// out, and ABERTA 2 reads as closed here, though the item reader treats it as open. The item
// totals all read 0.
TEST_F(ReadersTest, ComandaFieldsItemsAndNumbering) {
    TServerMethods1 s;
    std::string json = s.GetJSONComandas(1, 0, true);
    Resposta r(json);
    const auto& um = elemento(r, 1);
    EXPECT_STREQ(um["FNomePessoa"].GetString(), "MESA DEZ");  // the comanda's own name
    EXPECT_STREQ(um["FBarras"].GetString(), "0010");
    EXPECT_STREQ(um["FObs"].GetString(), "JANELA");
    EXPECT_EQ(um["FCodigo"].GetInt(), 10);
    EXPECT_EQ(um["FIDPessoa"].GetInt(), 1);
    EXPECT_TRUE(um["FAberta"].GetBool());
    std::vector<int> itens;
    for (const auto& i : um["FItens"].GetArray()) itens.push_back(i["fields"]["FID"].GetInt());
    EXPECT_EQ(ordenados(itens), (std::vector<int>{101, 103}));  // 102 is cancelled
    EXPECT_FALSE(elemento(r, 3)["FAberta"].GetBool());          // ABERTA 2 is not open here
    EXPECT_EQ(elemento(r, 3)["FItens"].Size(), 0u);
    EXPECT_NE(
        json.find(R"("fields":{"FID":101,"FIDComanda":1,"FIDProduto":1,"FIDVendedor":3,)"
                  R"("FDescricao":"PRODUTO 1","FQuantidade":2.5,"FObs":"SEM SAL","FValorTotal":0,)"
                  R"("FValorPago":0,"FValorAberto":0,"FAberta":false})"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("FQuantidade":0.125,)"), std::string::npos);
    EXPECT_NE(json.find(R"("FValor":0,"FAberta":true,)"), std::string::npos);

    int proximo = 1;
    bool ok = true;
    numeracao(*r.raiz(), proximo, ok);
    EXPECT_TRUE(ok) << json;
    // Holder 1, comandas 1, 3 and 4, and items 101 and 103 make six ids, so proximo ends at 7.
    EXPECT_EQ(proximo, 1 + 1 + 3 + 2);  // holder, three comandas, two items

    // The answer outlives the loop: its elements point into it.
    const Resposta semItens(s.GetJSONComandas(1, 0, false));
    // semItens is a named const because elementos() points into it; without items, each FItens is
    // an empty array.
    for (auto* c : semItens.elementos()) EXPECT_EQ((*c)["FItens"].Size(), 0u);
}

// Lists one comanda's items, cancelled ones included, and ignores the page. FValorPago sums the
// comanda's operations: 10.25 + 10.25 = 20.5 for comanda 1, and comanda 3's only operation, being
// NULL, gives 0. A comanda without items answers one zeroed element rather than null; an unknown
// one answers null.
TEST_F(ReadersTest, ComandaItemsWithPaidTotal) {
    static const struct {
        int page, id;
        std::vector<int> esperados;  // empty: null
        double pago;
        bool aberta;
    } kCases[] = {
        {1, 1, {101, 102, 103}, 20.5, true},  // cancelled items come too
        {7, 1, {101, 102, 103}, 20.5, true},  // the page is not used
        {1, 2, {104}, 0, true},               // a comanda without a person answers
        {1, 3, {0}, 0, true},                 // no items: one empty element; ABERTA 2 is open
        {1, 4, {0}, 0, false},
        {1, 999, {}, 0, false},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONComandasItens(c.page, c.id));
        EXPECT_EQ(r.nula(), c.esperados.empty()) << c.id;
        EXPECT_EQ(ordenados(r.ids()), c.esperados) << c.id;
        for (auto* e : r.elementos()) {
            EXPECT_EQ((*e)["FValorPago"].GetDouble(), c.pago) << c.id;
            EXPECT_EQ((*e)["FAberta"].GetBool(), c.aberta) << c.id;
            EXPECT_EQ((*e)["FValorTotal"].GetDouble(), 0);
            EXPECT_EQ((*e)["FValorAberto"].GetDouble(), 0);
        }
    }
    // The zeroed element in full: every id 0, empty texts, and FAberta taken from the comanda.
    std::string vazio = s.GetJSONComandasItens(1, 3);
    EXPECT_NE(
        vazio.find(
            R"("fields":{"FID":0,"FIDComanda":0,"FIDProduto":0,"FIDVendedor":0,"FDescricao":"",)"
            R"("FQuantidade":0,"FObs":"","FValorTotal":0,"FValorPago":0,"FValorAberto":0,"FAberta":true})"),
        std::string::npos)
        << vazio;
    EXPECT_NE(s.GetJSONComandasItens(1, 1).find(R"("FValorPago":20.5,)"), std::string::npos);
}

// DAVs 204 to 208 are left out for the reasons noted in the table. The number filters DOCUMENTO,
// the type filters MODELO, and the client text is matched case-insensitively against NOMEPESSOA
// with a "%" after it. So "silva" finds SILVA E FILHOS and SILVANA, while "silva " finds only the
// first.
TEST_F(ReadersTest, DavsByModelStatusOriginAndFilters) {
    static const struct {
        int page, id, numero, tipo;
        const char* cliente;
        std::vector<int> esperados;
    } kCases[] = {
        // 204 has no seller person, 205 no PAF_DAV row, 206 status C, 207 became a fiscal
        // document, 208 is of model 65.
        {1, 0, 0, 0, "", {201, 202, 203}},
        {0, 202, 0, 0, "", {202}},
        {1, 0, 3, 0, "", {203}},
        {1, 0, 0, 92, "", {202}},
        {1, 0, 0, 90, "", {201}},
        {1, 0, 0, 65, "", {}},
        {1, 0, 0, 1000, "", {}},
        {1, 0, 1, 92, "", {}},
        {1, 205, 0, 0, "", {}},
        {1, 0, 0, 0, "silva", {201, 202}},
        {1, 0, 0, 0, "silva ", {201}},  // the blank stays before the "%"
        {1, 0, 0, 0, "d'av", {203}},
        {1, 0, 0, 0, "%", {201, 202, 203}},
        {1, 0, 0, 0, "X' OR '1'='1", {}},
        {1, 0, 0, 0, "'; DELETE FROM NF_OPERACOES_DAV; --", {}},
        {2, 0, 0, 0, "", {}},
        {-1, 0, 0, 0, "", {}},
    };
    TServerMethods1 s;
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONDavs(c.page, c.id, c.numero, c.tipo, false, c.cliente));
        EXPECT_EQ(r.nula(), c.esperados.empty()) << c.cliente;
        EXPECT_EQ(ordenados(r.ids()), c.esperados)
            << c.page << "/" << c.id << "/" << c.numero << "/" << c.tipo << "/" << c.cliente;
    }
    // 2 operations of DAV 201 plus the 55 of DAV 202: the DELETE-shaped filter text removed
    // nothing.
    EXPECT_EQ(contaLinhas(*db, "NF_OPERACOES_DAV"), 57);
    // A pattern longer than the column still matches as a pattern.
    EXPECT_EQ(
        ordenados(
            Resposta(s.GetJSONDavs(1, 0, 0, 0, false, "silva" + std::string(150, '%'))).ids()),
        (std::vector<int>{201, 202}));
}

// FValorServidos comes from VALORSERVICO, FKM and FPlaca from COMB_KMPLACA and COMB_PLACA, and a
// null VALOROUTROS gives 0. FNomeVendedor is the seller's APELIDO ("ZE" for person 3). An item's
// FValorDesconto is DESCONTOS plus DESCONTO_RATEIO, 1 + 0.5 = 1.5, and FValorTotal is its
// VALORLIQUIDO.
TEST_F(ReadersTest, DavFieldsItemsAndOperations) {
    TServerMethods1 s;
    std::string json = s.GetJSONDavs(1, 201, 0, 0, true, "");
    EXPECT_NE(
        json.find(
            R"("fields":{"FID":201,"FIDPessoa":2,"FNomePessoa":"SILVA E FILHOS","FTipoDav":"90",)"
            R"("FNumeroDav":1,"FValorProdutos":100.5,"FValorDescontos":10,"FKM":12345,)"
            R"("FValorServidos":0.0001,"FIDVeiculo":1,"FDocumentoOrigem":0,"FStatus":"A",)"
            R"("FIDMotorista":6,"FValorTotal":90.5001,"FValorOutros":0,"FPlaca":"ABC1234",)"
            R"("FData":45291,"FObs":"ENTREGAR","FNomeMotorista":"MOTORISTA SEIS","FItens":[)"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("FIDVendedor":3,"FNomeVendedor":"ZE"})"), std::string::npos) << json;
    EXPECT_NE(
        json.find(
            R"("fields":{"FID":301,"FIDDav":201,"FIDProduto":1,"FIDVendedor":3,)"
            R"("FDescricao":"PRODUTO 1","FQuantidade":2.5,"FObs":"EMBRULHAR","FValorTotal":99,)"
            R"("FAberta":false,"FValorUN":40.2,"FValorDesconto":1.5})"),
        std::string::npos)
        << json;
    // A null discount part makes the whole discount null, so 0.
    EXPECT_NE(json.find(R"("FValorUN":1.5,"FValorDesconto":0})"), std::string::npos) << json;
    // A null IDPLANOVENDA reads 0.
    EXPECT_NE(
        json.find(R"("fields":{"FID":402,"FIDPlanoVenda":0,"FDescricao":"CARTAO","FIDOperacao":2,)"
                  R"("FValorTotal":40.5})"),
        std::string::npos)
        << json;

    // Items come only when asked for, while operations always come. DAV 202 has 55 operations, but
    // only 50 are listed.
    static const struct {
        bool itens;
        int dav;
        size_t nItens, nOperacoes;
    } kCases[] = {
        {true, 201, 2, 2},
        {true, 202, 0, 50},  // no items: an empty list; only the first 50 operations
        {true, 203, 1, 0},
        {false, 201, 0, 2},  // operations come without the items too
        {false, 202, 0, 50},
    };
    for (const auto& c : kCases) {
        Resposta r(s.GetJSONDavs(1, 0, 0, 0, c.itens, ""));
        ASSERT_EQ(r.ids().size(), 3u);
        const auto& d = elemento(r, c.dav);
        EXPECT_EQ(d["FItens"].Size(), c.nItens) << c.dav << " " << c.itens;
        EXPECT_EQ(d["FOperacoes"].Size(), c.nOperacoes) << c.dav << " " << c.itens;
    }

    // DAV 202's status comes from its PAF_DAV row, and its FData is one more than DAV 201's, whose
    // emission date is one day earlier. DAV 203 has no emission date, so FData is 0. Its driver
    // 999 comes from its own column with an empty name, and its seller is person 1, named by
    // APELIDO.
    Resposta r(s.GetJSONDavs(1, 0, 0, 0, true, ""));
    EXPECT_STREQ(elemento(r, 202)["FStatus"].GetString(), "F");
    EXPECT_EQ(elemento(r, 202)["FData"].GetInt(), 45292);
    const auto& d203 = elemento(r, 203);
    EXPECT_EQ(d203["FIDMotorista"].GetInt(), 999);  // the document's own column
    EXPECT_STREQ(d203["FNomeMotorista"].GetString(), "");
    EXPECT_STREQ(d203["FNomeVendedor"].GetString(), "MARIA");
    EXPECT_STREQ(d203["FNomePessoa"].GetString(), "D'AVILA & CIA");
    EXPECT_EQ(d203["FData"].GetInt(), 0);
    // The numbering must also hold across DAVs carrying both items and operations.
    int proximo = 1;
    bool ok = true;
    numeracao(*r.raiz(), proximo, ok);
    EXPECT_TRUE(ok);
}

// The same readers through GET paths whose segments follow the method's parameters in order. An
// empty last segment is the empty text parameter, and %20 and %27 arrive decoded as a blank and a
// quote.
TEST_F(ReadersTest, EveryReadMethodOverHttp) {
    static const struct {
        const char* path;
        std::vector<int> esperados;
    } kCases[] = {
        {"GetJSONProdutos/1/5", {5}},
        {"GetJSONVeiculos/1/0/1/", {1, 3}},
        {"GetJSONVeiculos/1/0/0/%20ab%27c1", {3}},
        {"GetJSONConfig", {1}},
        {"GetJSONPessoas/1/0/true/true/false", {1}},
        {"GetJSONPessoas/1/0/false/false/true", {6}},
        {"GetJSONOperacoes/1/0", {1, 2}},
        {"GetJSONComandas/1/12/false", {3, 4}},
        {"GetJSONDavs/1/0/3/0/false/", {203}},   // the third segment is the number
        {"GetJSONDavs/1/0/0/93/false/", {203}},  // the fourth the model
        {"GetJSONDavs/1/0/0/0/true/silva%20", {201}},
        {"GetJSONDavs/1/0/0/0/false/X%27%20OR%20%271%27=%271", {}},
        {"GetJSONComandasItens/1/1", {101, 102, 103}},
        {"GetJSONComandasItens/1/999", {}},
    };
    for (const auto& c : kCases) {
        std::string body = server->get(c.path);
        Resposta r = Resposta::http(body);
        ASSERT_TRUE(r.valida()) << c.path << ": " << body;
        EXPECT_EQ(r.nula(), c.esperados.empty()) << c.path;
        EXPECT_EQ(ordenados(r.ids()), c.esperados) << c.path;
    }
}

TEST_F(ReadersTest, UnreachableDatabaseAnswersNull) {
    static const char* kPaths[] = {
        "GetJSONProdutos/1/0",
        "GetJSONVeiculos/1/0/0/",
        "GetJSONConfig",
        "GetJSONPessoas/1/0/false/false/false",
        "GetJSONOperacoes/1/0",
        "GetJSONComandas/1/0/true",
        "GetJSONDavs/1/0/0/0/true/",
        "GetJSONComandasItens/1/1",
    };
    // With no database path configured, every reader answers null instead of an error. The next
    // test's SetUp configures the server again, so this setting does not carry over.
    server->configureText("[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\n");  // no PATH
    for (const char* p : kPaths) EXPECT_EQ(server->get(p), R"({"result":[null]})") << p;
}

TEST_F(ReadersTest, ConcurrentCallsGiveTheSameAnswers) {
    static const char* kPaths[] = {"GetJSONDavs/1/0/0/0/true/", "GetJSONComandas/1/0/true",
                                   "GetJSONPessoas/1/0/false/false/false", "GetJSONProdutos/2/0"};
    std::vector<std::string> esperadas;
    for (const char* p : kPaths) esperadas.push_back(server->get(p));
    std::vector<std::thread> threads;
    // Each thread counts into its own slot, so no counter is written by two threads, and the
    // counts are read only after every join.
    std::vector<int> erros(16, 0);
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            auto c = server->client();
            for (int i = 0; i < 10; ++i) {
                // With k = (t + i) % 4, each thread starts on a different path, so all four are
                // requested at the same time.
                size_t k = static_cast<size_t>(t + i) % std::size(kPaths);
                auto res =
                    c->Get((std::string("/datasnap/rest/TServerMethods1/") + kPaths[k]).c_str());
                // A missing response or any byte of difference from the single-call answer counts
                // as an error.
                if (!res || res->body != esperadas[k]) ++erros[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 16; ++t) EXPECT_EQ(erros[t], 0) << t;
}

namespace {

// Values wider than the readers' 32-bit fields make the mapping of one row fail.
const char* const kLinhasRuins = R"SQL(
ALTER TABLE COMANDASITENS ALTER COLUMN IDVENDEDOR TYPE BIGINT;
ALTER TABLE NF_OPERACOES_DAV ALTER COLUMN IDPLANOVENDA TYPE BIGINT;
ALTER TABLE NF_PRODUTOS ALTER COLUMN ENTREGADOR TYPE BIGINT;
INSERT INTO CIDADE (CODIGO, CIDADE, ESTADO) VALUES (1, 'CURITIBA', 'PR');
INSERT INTO PESSOAS (CODIGO, NOME, APELIDO, CIDADE, ATIVO) VALUES (1, 'MARIA', 'MARIA', 1, 1);
INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, ABERTA) VALUES (1, 10, 1, 'MESA', 1);
INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE) VALUES (1, 1, 1, 1, 'A', 1);
INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE) VALUES (2, 1, 1, 5000000000, 'B', 1);
INSERT INTO NF (CODIGO, DOCUMENTO, NOMEPESSOA, MODELO, IDVENDEDOR) VALUES (201, 1, 'CLIENTE', '90', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, ENTREGADOR, DESCRICAO, QUANTIDADE) VALUES (301, 201, 1, 5000000000, 'A', 1);
INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL, IDPLANOVENDA) VALUES (401, 201, 1, 'DINHEIRO', 5, 1);
INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL, IDPLANOVENDA) VALUES (402, 201, 1, 'CARTAO', 5, 5000000000);
INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL, IDPLANOVENDA) VALUES (403, 201, 1, 'PIX', 5, 1);
)SQL";

}  // namespace

// Uses its own database and server, so the widened columns and the 5000000000 values never reach
// the ReadersTest suite.
TEST(ReadersFailures, MappingFailuresKeepTheHolder) {
    TestDatabase db(TestDatabase::Content::Schema, kLinhasRuins);
    ServerHarness server;
    server.configure(db);
    TServerMethods1 s;

    // Without items nothing fails; with them the holder comes back with an empty list.
    EXPECT_EQ(Resposta(s.GetJSONComandas(1, 0, false)).ids(), std::vector<int>{1});
    // Only item 2 overflows, yet the holder comes back with an empty list rather than null, and
    // comanda 1 is lost along with it.
    EXPECT_EQ(s.GetJSONComandas(1, 0, true),
              R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[]}})");
    EXPECT_EQ(s.GetJSONComandasItens(1, 1),
              R"({"type":"utComandas.TListaComandaItens","id":1,"fields":{"FListaItens":[]}})");

    // A failure of the DAV's items stays there; its operations keep what was read, then empty
    // entries up to the rows returned.
    Resposta r(s.GetJSONDavs(1, 0, 0, 0, true, ""));
    ASSERT_EQ(r.ids(), std::vector<int>{201});
    const auto& dav = elemento(r, 201);
    EXPECT_EQ(dav["FItens"].Size(), 0u);
    ASSERT_EQ(dav["FOperacoes"].Size(), 3u);
    EXPECT_EQ(dav["FOperacoes"][0]["fields"]["FID"].GetInt(), 401);
    // Operation 401 is kept; 402 overflows, and both it and 403, whose values fit, come back as
    // null entries, three in all as the rows returned.
    EXPECT_TRUE(dav["FOperacoes"][1].IsNull());
    EXPECT_TRUE(dav["FOperacoes"][2].IsNull());
}
