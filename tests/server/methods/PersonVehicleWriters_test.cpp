// Persons and vehicles registered by the client devices, posted over HTTP as the clients do and
// checked row by row in the database.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/Http.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utVeiculos.h"
#include "tests/support/ServerHarness.h"

using testsupport::ServerHarness;
using testsupport::TestDatabase;

namespace {

// The template gets values in columns of every type, so that copying it shows; CPFNOTA 0 shows
// that new persons get 1 in its place. One stored person has an empty document.
const char* kSemente = R"(
UPDATE PESSOAS SET EMAIL = 'loja@exemplo.com.br', FONE02 = '1122223333', CONTATO = 'BALCAO',
    HORA1 = '08:00:00', DESC_AVISTA = 2.5, ES_DATAINICIO = '2020-01-02', DATANASCIMENTO = '1990-03-04',
    MOSTRAULTIMAVENDA = 1, CPFNOTA = 0, LIMITECREDITO = 150.75, IDLISTAPRECO = 3
WHERE CODIGO = 0;
INSERT INTO PESSOAS (CODIGO, NOME, APELIDO, CPFCNPJ, PESSOAFISICAJURIDICA, CIDADE, ATIVO)
VALUES (50, 'SEM DOCUMENTO', 'SEM DOCUMENTO', '', 'F', 1, 1);
INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO, RENAVAM, UF)
VALUES (50, 'CAMINHAO BAU', 'XYZ9A88', 5, 1, 2, '55555555555', 'MG');
)";

using Linha = std::map<std::string, std::string>;

// Filled positionally by brace initialisers throughout the tests, so the field order nome,
// documento, rgie, endereco, fone, celular is the order of every posted case; reordering the
// fields would silently swap the posted values.
struct Pessoa {
    std::string nome, documento, rgie, endereco, fone, celular;
};
// motorista and proprietario are posted as ids and are expected back unchanged in IDMOTORISTA and
// IDPROPRIETARIO of the row the writer leaves.
struct Veiculo {
    std::string descricao, placa;
    int motorista, proprietario;
};

// Builds the list the clients send and serialises it with ListaPessoaToJSON; each TPessoa is moved
// into the list's container, so the list must only live until the JSON is made. An empty vector
// gives a list with no entries, which the writer answers true for.
std::string listaPessoas(const std::vector<Pessoa>& pessoas) {
    TListaPessoa lista;
    for (const auto& p : pessoas) {
        auto o = std::make_unique<TPessoa>();
        o->setNome(p.nome);
        o->setCPFCNPJ(p.documento);
        o->setRGIE(p.rgie);
        o->setEndereco(p.endereco);
        o->setTelefone1(p.fone);
        o->setCelular(p.celular);
        // Read by no writer: they must not leak into the row.
        o->setBairro("BAIRRO POSTADO");
        o->setTelefone2("999");
        o->setFJ("J");
        lista.ListaPessoa().push_back(std::move(o));
    }
    return ListaPessoaToJSON(&lista);
}

// Same construction for vehicles; the description and plate are passed as written, so the tests
// can check the writer's upper-casing and plate matching.
std::string listaVeiculos(const std::vector<Veiculo>& veiculos) {
    TListaVeiculo lista;
    for (const auto& v : veiculos) {
        auto o = std::make_unique<TVeiculo>();
        o->setID(2);  // not read: the plate decides the row
        o->setDescricao(v.descricao);
        o->setPlaca(v.placa);
        o->setIDMotorista(v.motorista);
        o->setIDProprietario(v.proprietario);
        lista.ListaVeiculo().push_back(std::move(o));
    }
    return ListaVeiculoToJSON(&lista);
}

// Wraps a value the way the server answers a method call, so result("true") is {"result":[true]}.
std::string result(const std::string& value) { return "{\"result\":[" + value + "]}"; }

// Prefix of the method class's paths, needed only where a test talks to the raw HTTP client and
// must build the whole path itself.
const std::string kBase = "/datasnap/rest/TServerMethods1/";

}  // namespace

// One server and one database serve the whole suite, seeded once with kSemente, so every case sees
// the rows earlier cases wrote; the tests therefore find their own rows by comparing the highest
// key before and after a post, not by absolute counts.
class WritersTest : public testsupport::ServerSuite {
protected:
    static void SetUpTestSuite() { openServer(TestDatabase::Content::SchemaAndDemo, kSemente); }
    // Points the server at the suite database before every test, which also undoes any other
    // configuration a test may have set.
    void SetUp() override { server->configure(*db); }

    //! A POST as the clients send it: the method name in double quotes, the list as the body.
    static std::string post(const std::string& metodo, const std::string& corpo) {
        // "%22" is a URL-encoded double quote: the quoted name selects the method as named,
        // whereas an unquoted POST is looked up under a prefixed name (see the 500 answer checked
        // in PostsThatAreNoListOfTheMethodsClass).
        return server->post("%22" + metodo + "%22", corpo);
    }

    // Reads every row through a connection of its own into a column-name to text map; NULL becomes
    // "<null>" so a null can be told apart from an empty string in comparisons.
    static std::vector<Linha> linhas(const std::string& sql) {
        platform::db::Connection conn(db->params());
        platform::db::Query q(conn);
        q.setSQL(sql);
        q.open();
        std::vector<Linha> out;
        for (; !q.eof(); q.next()) {
            Linha l;
            for (size_t i = 0; i < q.fieldCount(); ++i)
                l[q.fieldName(i)] = q.field(i).isNull() ? "<null>" : q.field(i).asString();
            out.push_back(std::move(l));
        }
        return out;
    }
    // Records a failure unless exactly one row comes back, but still returns the first row, or an
    // empty map, so the calling test can go on and report more.
    static Linha linha(const std::string& sql) {
        auto l = linhas(sql);
        EXPECT_EQ(l.size(), 1u) << sql;
        return l.empty() ? Linha{} : l.front();
    }
    // Takes begin() of a std::map, which is the alphabetically first column, so it is only
    // predictable for the single-column queries it is given here.
    static int inteiro(const std::string& sql) { return std::stoi(linha(sql).begin()->second); }
    static int maiorCodigo(const char* tabela) {
        return inteiro(std::string("SELECT MAX(CODIGO) AS M FROM ") + tabela);
    }
    // With the key read by maiorCodigo before a post, this returns just the rows that post added,
    // lowest key first.
    static std::vector<Linha> pessoasApos(int codigo) {
        return linhas("SELECT * FROM PESSOAS WHERE CODIGO > " + std::to_string(codigo) +
                      " ORDER BY CODIGO");
    }
};

// Each case posts one person and compares the whole new row with template row 0: columns listed in
// postos must hold the normalised posted value, and every other column must equal the template's.
// Example: "(11) 3030-4040" is stored as "1130304040", "111.222.333-96" as "11122233396", and the
// name is upper-cased into both NOME and APELIDO.
TEST_F(WritersTest, NewPersonIsACopyOfTheTemplate) {
    static const struct {
        Pessoa posted;
        const char *nome, *endereco, *fone, *celular, *tipo, *documento, *rgie;
    } kCases[] = {
        {{"maria das graças", "111.222.333-96", "12.345.678-x", "rua dos andradas, 10",
          "(11) 3030-4040", "+55 11 91234-5678"},
         "MARIA DAS GRAÇAS",
         "RUA DOS ANDRADAS, 10",
         "1130304040",
         "5511912345678",
         "F",
         "11122233396",
         "12345678"},
        {{"Padaria Nova Ltda", "45.723.174/0001-10", "244.123.456.119", "Av. Brasil", "", ""},
         "PADARIA NOVA LTDA",
         "AV. BRASIL",
         "",
         "",
         "J",
         "45723174000110",
         "244123456119"},
        {{"", "24681357928", "", "", "", ""}, "DIVERSOS", "RUA", "", "", "F", "24681357928", ""},
        // Documents that fail their check, or are too short for one, are stored as none.
        {{"cpf errado", "12345678900", "", "x", "", ""},
         "CPF ERRADO",
         "X",
         "",
         "",
         "F",
         "00000000000",
         ""},
        {{"curto", "1234", "", "x", "", ""}, "CURTO", "X", "", "", "F", "00000000000", ""},
        {{"cnpj errado", "45723174000111", "", "x", "", ""},
         "CNPJ ERRADO",
         "X",
         "",
         "",
         "F",
         "00000000000",
         ""},
        {{"doze digitos", "457231740001", "", "x", "", ""},
         "DOZE DIGITOS",
         "X",
         "",
         "",
         "F",
         "00000000000",
         ""},
        // Persons without a document are never matched to a stored one (the template and
        // person 8 hold eleven zeros, person 50 an empty document).
        {{"zeros", "00000000000", "", "x", "", ""}, "ZEROS", "X", "", "", "F", "00000000000", ""},
        {{"zeros com pontos", "000.000.000-00", "", "x", "", ""},
         "ZEROS COM PONTOS",
         "X",
         "",
         "",
         "F",
         "00000000000",
         ""},
        {{"sem documento", "", "", "x", "", ""},
         "SEM DOCUMENTO",
         "X",
         "",
         "",
         "F",
         "00000000000",
         ""},
    };
    // Read once before the loop; the cases only add rows, so row 0 stays the reference for all of
    // them.
    const Linha modelo = linha("SELECT * FROM PESSOAS WHERE CODIGO = 0");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.posted.nome + " / " + c.posted.documento);
        const int antes = maiorCodigo("PESSOAS");
        ASSERT_EQ(post("PostJSONPessoas", listaPessoas({c.posted})), result("true"));
        auto novas = pessoasApos(antes);
        ASSERT_EQ(novas.size(), 1u);
        const Linha& nova = novas.front();
        // CPFNOTA is expected as "1" although kSemente set the template's to 0, so copying the
        // template alone would fail this check.
        const Linha postos = {
            {"NOME", c.nome},         {"APELIDO", c.nome},    {"ENDERECO", c.endereco},
            {"FONE01", c.fone},       {"CELULAR", c.celular}, {"PESSOAFISICAJURIDICA", c.tipo},
            {"CPFCNPJ", c.documento}, {"RGIE", c.rgie},       {"CPFNOTA", "1"}};
        for (const auto& [coluna, valor] : modelo) {
            // The key is newly assigned and the timestamp column is left out of the comparison.
            if (coluna == "CODIGO" || coluna == "DATAHORA_ATUALIZACAO") continue;
            auto posto = postos.find(coluna);
            // at() throws if the new row lacks a template column; both rows come from SELECT * on
            // the same table, so they hold the same columns.
            EXPECT_EQ(nova.at(coluna), posto != postos.end() ? posto->second : valor) << coluna;
        }
    }
}

// Posting a document already stored, whatever its punctuation, changes neither that row nor the
// highest key: the person is matched and the posted name, address and phones are not written. Rows
// 4 and 5 come from the demo content.
TEST_F(WritersTest, KnownDocumentIsLeftAsItIs) {
    static const struct {
        int codigo;
        const char* documento;
    } kCases[] = {
        {4, "529.982.247-25"},
        {4, "52998224725"},
        {5, "11.222.333/0001-81"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.documento);
        const std::string sql = "SELECT * FROM PESSOAS WHERE CODIGO = " + std::to_string(c.codigo);
        // The whole row is kept, so an overwrite of any single column shows in the comparison
        // after the post.
        const Linha antes = linha(sql);
        const int maior = maiorCodigo("PESSOAS");
        EXPECT_EQ(post("PostJSONPessoas",
                       listaPessoas({{"outro nome", c.documento, "1", "outra rua", "1", "2"}})),
                  result("true"));
        EXPECT_EQ(linha(sql), antes);
        EXPECT_EQ(maiorCodigo("PESSOAS"), maior);
    }

    // Eleven zeros are searched as "123456": only a person stored under that finds them.
    db->run(
        "INSERT INTO PESSOAS (CODIGO, NOME, CPFCNPJ) VALUES (100000, 'CHAVE 123456', '123456');");
    // Taken after row 100000 is inserted, so an unchanged maximum means the eleven zeros matched
    // that row instead of adding a person.
    const int maior = maiorCodigo("PESSOAS");
    EXPECT_EQ(post("PostJSONPessoas", listaPessoas({{"zeros", "00000000000", "", "", "", ""}})),
              result("true"));
    EXPECT_EQ(maiorCodigo("PESSOAS"), maior);
    // Without this delete, later posts of eleven zeros, such as those in the next test, would
    // match row 100000 instead of adding persons.
    db->run("DELETE FROM PESSOAS WHERE CODIGO = 100000;");
}

// An invalid document and eleven zeros are each posted twice, and each post must add a row stored
// with eleven zeros. A valid document, though, is matched even within the same list.
TEST_F(WritersTest, PersonsWithoutValidDocumentAreRegisteredAgainEachTime) {
    for (const char* documento : {"98765432101", "00000000000"}) {
        SCOPED_TRACE(documento);
        const int antes = maiorCodigo("PESSOAS");
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(
                post("PostJSONPessoas", listaPessoas({{"repetida", documento, "", "", "", ""}})),
                result("true"));
        auto novas = pessoasApos(antes);
        ASSERT_EQ(novas.size(), 2u);
        // The failing check replaces the posted document, so "98765432101" is also stored as
        // eleven zeros.
        for (const auto& n : novas) EXPECT_EQ(n.at("CPFCNPJ"), "00000000000");
    }

    // A valid document posted twice in one list: the second finds the first.
    const int antes = maiorCodigo("PESSOAS");
    EXPECT_EQ(post("PostJSONPessoas", listaPessoas({{"primeira", "555.666.777-20", "", "", "", ""},
                                                    {"segunda", "55566677720", "", "", "", ""}})),
              result("true"));
    auto novas = pessoasApos(antes);
    ASSERT_EQ(novas.size(), 1u);
    // The name is still PRIMEIRA, so the second entry found the first row and left it as it was,
    // unlike vehicles, where a repeated plate takes the second entry's values.
    EXPECT_EQ(novas.front().at("NOME"), "PRIMEIRA");
}

// The third person is made to fail in one of two ways, either a name one character longer than
// NOME or a phone one digit longer than FONE01. Either way the answer is false, and neither valid
// person posted before it remains: the list is stored whole or not at all.
TEST_F(WritersTest, AFailingPersonLeavesNoneOfTheListStored) {
    const std::string longo(101, 'A');  // one more than NOME holds
    static const char* kFalhas[] = {"nome", "fone"};
    for (const char* falha : kFalhas) {
        SCOPED_TRACE(falha);
        Pessoa terceira{"terceira", "", "", "", "", ""};
        if (std::string(falha) == "nome")
            terceira.nome = longo;
        else
            terceira.fone = "123456789012345678901";  // 21 digits, FONE01 holds 20
        const int antes = maiorCodigo("PESSOAS");
        EXPECT_EQ(
            post("PostJSONPessoas", listaPessoas({{"primeira", "135.792.468-28", "", "", "", ""},
                                                  {"segunda", "32165498791", "", "", "", ""},
                                                  terceira})),
            result("false"));
        // The check is made twice: by the highest key, and by the two documents, which would be
        // stored as digits only.
        EXPECT_EQ(maiorCodigo("PESSOAS"), antes);
        EXPECT_EQ(inteiro("SELECT COUNT(*) AS N FROM PESSOAS WHERE CPFCNPJ IN "
                          "('13579246828', '32165498791')"),
                  0);
    }
}

// Bodies that are not a list of the class the method takes all answer false and store nothing.
// They cover the other method's list, null, a string, an array, a number, a single TPessoa, an
// unknown type and a list holding a null entry.
TEST_F(WritersTest, PostsThatAreNoListOfTheMethodsClass) {
    const std::string pessoas = listaPessoas({{"nao gravar", "98765432000198", "", "", "", ""}});
    const std::string veiculos = listaVeiculos({{"nao gravar", "NAO1G23", 1, 1}});
    static const struct {
        const char* metodo;
        std::string corpo;
    } kCases[] = {
        {"PostJSONPessoas", veiculos},
        {"PostJSONVeiculos", pessoas},
        {"PostJSONPessoas", "null"},
        {"PostJSONVeiculos", "null"},
        {"PostJSONPessoas", R"("texto")"},
        {"PostJSONPessoas", "[1, 2]"},
        {"PostJSONVeiculos", "42"},
        {"PostJSONPessoas", R"({"type":"utPessoas.TPessoa","id":1,"fields":{"FNome":"X"}})"},
        {"PostJSONPessoas", R"({"type":"utNada.TNada","id":1,"fields":{}})"},
        {"PostJSONVeiculos",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[null]}})"},
    };
    const int pessoasAntes = maiorCodigo("PESSOAS");
    const int veiculosAntes = maiorCodigo("CTE_VEICULOS");
    for (const auto& c : kCases) {
        EXPECT_EQ(post(c.metodo, c.corpo), result("false")) << c.metodo << " " << c.corpo;
    }

    // A list given as a path segment arrives as a JSON string.
    EXPECT_EQ(server->get("PostJSONPessoas/" + platform::rest::urlEncode(pessoas)),
              result("false"));
    EXPECT_EQ(server->get("PostJSONVeiculos/" + platform::rest::urlEncode(veiculos)),
              result("false"));
    EXPECT_EQ(maiorCodigo("PESSOAS"), pessoasAntes);
    EXPECT_EQ(maiorCodigo("CTE_VEICULOS"), veiculosAntes);

    // Without quotes a POST asks for the prefixed name, which does not exist.
    auto res = server->client()->Post((kBase + "PostJSONPessoas").c_str(), pessoas,
                                      "text/plain;charset=UTF-8");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(
        res->body,
        R"({"error":"TServerMethods1.updatePostJSONPessoas method not found in the server method list"})");
    EXPECT_EQ(maiorCodigo("PESSOAS"), pessoasAntes);

    // The list as the only element of "_parameters", and an empty list.
    EXPECT_EQ(post("PostJSONPessoas", "{\"_parameters\":[" + pessoas + "]}"), result("true"));
    EXPECT_EQ(inteiro("SELECT COUNT(*) AS N FROM PESSOAS WHERE CPFCNPJ = '98765432000198'"), 1);
    EXPECT_EQ(post("PostJSONPessoas", listaPessoas({})), result("true"));
    EXPECT_EQ(post("PostJSONVeiculos", listaVeiculos({})), result("true"));
}

// Each step posts one vehicle. A known plate updates that row in place, keeping the highest key,
// while a new plate adds a row above every key. The row must hold the description and plate
// upper-cased and EMPRESA 0, and RENAVAM is kept from the stored row, or null for a new one.
// Example: XYZ9A88 matches seeded row 50, whose EMPRESA 5 becomes 0, drivers 1 and 2 become 3 and
// 7, and RENAVAM stays 55555555555.
TEST_F(WritersTest, VehiclesAreWrittenByPlate) {
    // Each step posts one vehicle; the row it must leave is found by its key: an existing one,
    // or 0 for a new row.
    static const struct {
        Veiculo posted;
        int codigo;  // 0: a new row
        const char *descricao, *placa, *renavam;
    } kCases[] = {
        {{"volkswagen gol 1.0 branco", "BRA2E19", 6, 5},
         2,
         "VOLKSWAGEN GOL 1.0 BRANCO",
         "BRA2E19",
         "09876543210"},
        {{"caminhão baú", "XYZ9A88", 3, 7}, 50, "CAMINHÃO BAÚ", "XYZ9A88", "55555555555"},
        {{"honda cg 160", "fgh4i56", 6, 4}, 0, "HONDA CG 160", "FGH4I56", "<null>"},
        {{"sem placa", "", 0, 0}, 0, "SEM PLACA", "", "<null>"},
        {{"sem placa", "", 0, 0}, 0, "SEM PLACA", "", "<null>"},  // "" is searched as "0"
        {{"placa antiga", "abc-1234", 1, 2}, 0, "PLACA ANTIGA", "ABC-1234", "<null>"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.posted.descricao + " / " + c.posted.placa);
        const int antes = maiorCodigo("CTE_VEICULOS");
        ASSERT_EQ(post("PostJSONVeiculos", listaVeiculos({c.posted})), result("true"));
        // A new row takes the next key of the database, which is above every key so far.
        const int depois = maiorCodigo("CTE_VEICULOS");
        if (c.codigo)
            EXPECT_EQ(depois, antes);
        else
            EXPECT_GT(depois, antes);
        // For a new row, its key is the new maximum taken just after the post.
        const int codigo = c.codigo ? c.codigo : depois;
        const Linha esperada = {
            {"CODIGO", std::to_string(codigo)},
            {"DESCRICAO", c.descricao},
            {"PLACA", c.placa},
            {"EMPRESA", "0"},
            {"IDMOTORISTA", std::to_string(c.posted.motorista)},
            {"IDPROPRIETARIO", std::to_string(c.posted.proprietario)},
            {"RENAVAM", c.renavam},
        };
        Linha gravada = linha(
            "SELECT CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO, RENAVAM "
            "FROM CTE_VEICULOS WHERE CODIGO = " +
            std::to_string(codigo));
        EXPECT_EQ(gravada, esperada);
    }

    // The plate stored upper-cased is found again when posted in lower case, as it was first.
    const int codigo = inteiro("SELECT CODIGO FROM CTE_VEICULOS WHERE PLACA = 'FGH4I56'");
    const int antes = maiorCodigo("CTE_VEICULOS");
    EXPECT_EQ(post("PostJSONVeiculos", listaVeiculos({{"honda cg 160 vermelha", "fgh4i56", 1, 1}})),
              result("true"));
    EXPECT_EQ(maiorCodigo("CTE_VEICULOS"), antes);
    EXPECT_EQ(linha("SELECT DESCRICAO FROM CTE_VEICULOS WHERE CODIGO = " + std::to_string(codigo))
                  .at("DESCRICAO"),
              "HONDA CG 160 VERMELHA");

    // A new plate twice in one list is one row: the second finds the first.
    EXPECT_EQ(post("PostJSONVeiculos",
                   listaVeiculos({{"um", "DUP1L23", 1, 1}, {"dois", "DUP1L23", 2, 2}})),
              result("true"));
    // Only one row holds the plate, and it carries the second entry's description and driver, so
    // the second entry updated the row the first one created.
    EXPECT_EQ(linhas("SELECT DESCRICAO, IDMOTORISTA FROM CTE_VEICULOS WHERE PLACA = 'DUP1L23'"),
              (std::vector<Linha>{{{"DESCRICAO", "DOIS"}, {"IDMOTORISTA", "2"}}}));
}

// The third vehicle's 101-character description makes the post fail. No row is added, and row 1,
// read whole beforehand, must be unchanged, so an update by an earlier entry of the list would
// show.
TEST_F(WritersTest, AFailingVehicleLeavesNoneOfTheListStored) {
    const Linha conhecido = linha("SELECT * FROM CTE_VEICULOS WHERE CODIGO = 1");
    const int antes = maiorCodigo("CTE_VEICULOS");
    EXPECT_EQ(post("PostJSONVeiculos", listaVeiculos({{"novo", "NOV1O23", 1, 1},
                                                      {"alterado", "ABC1D23", 2, 2},
                                                      {std::string(101, 'D'), "FAL1H23", 1, 1}})),
              result("false"));
    EXPECT_EQ(maiorCodigo("CTE_VEICULOS"), antes);
    EXPECT_EQ(linha("SELECT * FROM CTE_VEICULOS WHERE CODIGO = 1"), conhecido);
}

// The vehicle writer compares plates as the DAV writer does: letters and digits, upper-cased,
// on both sides; the row found takes the spelling posted, upper-cased.
TEST_F(WritersTest, VehiclePlateSpellingsFindOneRow) {
    // Rows 80 and 81 are written directly, one of them lower-case with a dash, so the writer must
    // match spellings on both sides and not only the posted one.
    db->run(
        "INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO) "
        "VALUES (80, 'ONIX', 'QFS1U23', 0, 1, 1);"
        "INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO) "
        "VALUES (81, 'SAVEIRO', 'rtx-4b56', 0, 1, 1);");
    // The cases run in order against row 80, and each post rewrites its plate to the posted
    // spelling upper-cased, with punctuation kept. The next spelling still finds the row because
    // only letters and digits are compared.
    static const struct {
        const char* placa;
        int codigo;
        const char* guardada;
    } kCases[] = {
        {"qfs-1u23", 80, "QFS-1U23"},
        {"QFS1U23", 80, "QFS1U23"},
        {"Qfs 1U.23", 80, "QFS 1U.23"},
        {"RTX4B56", 81, "RTX4B56"},
    };
    const int antes = maiorCodigo("CTE_VEICULOS");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.placa);
        ASSERT_EQ(post("PostJSONVeiculos", listaVeiculos({{"de novo", c.placa, 4, 5}})),
                  "{\"result\":[true]}");
        EXPECT_EQ(linha("SELECT PLACA, DESCRICAO FROM CTE_VEICULOS WHERE CODIGO = " +
                        std::to_string(c.codigo)),
                  (Linha{{"PLACA", c.guardada}, {"DESCRICAO", "DE NOVO"}}));
    }
    // The highest key is unchanged after all four posts, so none of the spellings added a row.
    EXPECT_EQ(maiorCodigo("CTE_VEICULOS"), antes);
}
