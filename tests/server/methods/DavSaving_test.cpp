// DAVs posted over HTTP as the client devices post them, checked column by column in the
// database: the document row, the new items, the operations, the numbering, the vehicle
// register and what stays stored when a DAV of the list fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/uTicket.h"
#include "common/uTicketGui.h"
#include "platform/datetime/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "server/transfer/utDavs.h"
#include "server/transfer/utVeiculos.h"
#include "tests/support/ServerHarness.h"

using testsupport::ServerHarness;
using testsupport::TestDatabase;

namespace {

// Marker for "the column must be SQL NULL"; confere compares the expected text with it, so a
// column whose literal expected value were this very text could not be checked as text.
constexpr const char* kNulo = "<null>";
// Marker for "a date of the current day": confere compares the whole-day parts of the stored value
// and of platform::now(), so the time of day is ignored.
constexpr const char* kHoje = "<hoje>";
// Marker for "any non-null value": used where the value depends on the database, such as a new
// row's generated key or the stored hour.
constexpr const char* kPreenchido = "<preenchido>";

// The literal columns of a DAV's document row.
static const struct {
    // Column name as the query returns it in the SELECT * rows that linhas builds; confere fails
    // with the name when the column is absent.
    const char* coluna;
    // Expected text, or one of the three markers above; numbers written here also match stored
    // forms such as "0.0000", because confere compares both as doubles.
    const char* valor;
} kDocumentoFixo[] = {
    {"EMISSOR", kNulo},
    {"CHAVENFE", ""},
    {"OPERACAO", "99999"},
    {"VALORCONSUMO", "0"},
    {"VALORENERGIA", "0"},
    {"VALORSERVICO", "0"},
    {"BASEICMS", "0"},
    {"BASEICMSST", "0"},
    {"BASEPIS", "0"},
    {"BASECOFINS", "0"},
    {"BASEIPI", "0"},
    {"VALORICMS", "0"},
    {"VALORICMSST", "0"},
    {"VALORPIS", "0"},
    {"VALORCOFINS", "0"},
    {"VALORIPI", "0"},
    {"VALORFRETE_SOMADO", "0"},
    {"VALOROUTROS_SOMADO", "0"},
    {"VALOROUTROS", "0"},
    {"STATUS", "100"},
    {"PROTOCOLO", ""},
    {"RECIBO", kNulo},
    {"HORARECIBO", "06/04/2019 15:15:24"},
    {"OBSERVACAOFISCO", ""},
    {"TIPOFRETE", "0"},
    {"IDTRANSPORTADOR", "0"},
    {"PLACA", ""},
    {"UFVEICULO", ""},
    {"RNTC", kNulo},
    {"QUANTIDADEVOLUME", kNulo},
    {"ESPECIEVOLUME", kNulo},
    {"MARCAVOLUME", kNulo},
    {"NUMEROVOLUME", kNulo},
    {"PESOLVOLUME", "0"},
    {"PESOBVOLUME", "0"},
    {"DATA_ATUALIZACAO", kHoje},
    {"UFDESEMBARQUE", ""},
    {"LOCALDESEMBARQUE", ""},
    {"FUNCIONARIO", "1"},
    {"IDAPTO", "0"},
    {"EMPRESA", "0"},
    {"IDVIAGEM", "0"},
    {"IDCAIXA", "0"},
    {"LOCALENTREGA", ""},
    {"COMISSAO", "0"},
    {"REQUISITANTE", ""},
    {"IDPLANOVENDA", "1"},
    {"IDORIGEM", "1"},
    {"ENTREGA", "0"},
    {"RETIRADA", "1"},
    {"NFPROPRIA", "1"},
    {"HORASAIDA", kNulo},
    {"IDECF", "0"},
    {"PERCENTUALIMP", kNulo},
    {"IMPOSTOS_NAC", "0"},
    {"IMPOSTOS_IMP", "0"},
    {"IMPOSTOS_EST", "0"},
    {"IMPOSTOS_MUN", "0"},
    {"IDNFBASEADA", "0"},
    {"OSKMINICIAL", kNulo},
    {"OSKMFINAL", kNulo},
    {"CANCELADA", "0"},
    {"MD5", kNulo},
    {"CRZ", "0"},
    {"COO", "0"},
    {"CCF", "0"},
    {"FINALIDADE", "1"},
    {"TIPOCARTEIRA", ""},
    {"PISCOFINSSOMADO", kNulo},
    {"EMEDICAO", "0"},
    {"DATAFISCAL", kNulo},
    {"IDREPRESENTANTE", "0"},
    {"IMPOSTOSTOTAIS", "0"},
    {"VALORDINHEIRO", "0"},
    {"VALORPRAZO", "0"},
    {"VALORCDEBITO", "0"},
    {"VALORCCREDITO", "0"},
    {"VALORCCORRENTE", "0"},
    {"IDEQUIPAMENTO", "0"},
    {"EQUIPAMENTODESCRICAO", kNulo},
    {"IDCOMANDA", "0"},
    {"ALIQUOTAISS", "0"},
    {"BASEISS", "0"},
    {"VALORISS", "0"},
    {"DATAMANIFESTO", kNulo},
    {"STATUSMANIFESTO", "0"},
    {"EVENTOMANIFESTO", kNulo},
    {"XEVENTOMANIFESTO", ""},
    {"PROTOCOLOMANIFESTO", kNulo},
    {"BLOQ_CLIENTEBLOQUEADO", "0"},
    {"BLOQ_PARCELAABAIXO", "0"},
    {"BLOQ_PARCELAACIMA", "0"},
    {"BLOQ_DESCONTOCLIENTE", "0"},
    {"BLOQ_DESCONTOTOTAL", "0"},
    {"XMOTIVO", kNulo},
    {"IDNFWEB", "0"},
    {"SINCRONIZADO", "0"},
    {"CRT", kNulo},
    {"ENTREGAFUTURA", kNulo},
    {"IDLOCALESTOQUE", "0"},
    {"VALORFORA", "0"},
    {"COUVERT", kNulo},
    {"IDDUE", kNulo},
    {"VALORCOUTROS", kNulo},
    {"QUANTIDADECOUVERT", kNulo},
    {"QUANTIDADETAXA", kNulo},
    {"STATUS_DELIVERY", kNulo},
    {"VALORICMSDESONERADO", kNulo},
    {"VALORUNIT_COUVERT", kNulo},
    {"INTERESTADUAL", kNulo},
    {"VALORDESCONTOS_SERV", kNulo},
};

// The literal columns of a DAV's item row.
static const struct {
    // Same shape as kDocumentoFixo, checked against each written NF_PRODUTOS row.
    const char* coluna;
    const char* valor;
} kItemFixo[] = {
    {"CFOP", "5102"},
    {"CSTICMS", "0"},
    {"CSTPIS", "0"},
    {"CSTCOFINS", "49"},
    {"CSTIPI", "53"},
    {"BASEICMS", "0"},
    {"BASEICMSST", "0"},
    {"BASEPIS", "0"},
    {"BASECOFINS", "0"},
    {"BASEIPI", "0"},
    {"ALIQUOTAICMS", "0"},
    {"ALIQUOTAICMSST", "0"},
    {"ALIQUOTAPIS", "0"},
    {"ALIQUOTACOFINS", "0"},
    {"ALIQUOTAIPI", "0"},
    {"VALORICMS", "0"},
    {"VALORICMSST", "0"},
    {"VALORPIS", "0"},
    {"VALORCOFINS", "0"},
    {"VALORIPI", "0"},
    {"VALORCUSTO", "0"},
    {"TIPOBCICMS", "3"},
    {"TIPOBCICMSST", "-1"},
    {"CORINGAICMS", "0"},
    {"CORINGAICMSST", "0"},
    {"REDUCAOICMS", "0"},
    {"DESCONTO_RATEIO", "0"},
    {"SEGURO", "0"},
    {"OUTROS", "0"},
    {"FRETE", "0"},
    {"OBS", kNulo},
    {"BASEIMPORTACAO", "0"},
    {"VALORADUANEIRO", "0"},
    {"VALORIMPOSTOIMPORTACAO", "0"},
    {"VALORIOF", "0"},
    {"ATUALIZAESTOQUE", "1"},
    {"TIPONF", "SP"},
    {"CANCELADA", "0"},
    {"EMPRESA", "0"},
    {"COMISSAO", "0"},
    {"IMPOSTOAPROX", "0"},
    {"IDTANQUE", "0"},
    {"COMB_ENCERRANTEF", "0"},
    {"VALORCUSTOMEDIO", "0"},
    {"IDBICO", "1"},
    {"COMB_ENCERRANTEI", "0"},
    {"IMPESTIMADO_NAC", "0"},
    {"IMPESTIMADO_IMP", "0"},
    {"IMPESTIMADO_EST", "0"},
    {"IMPESTIMADO_MUN", "0"},
    {"ENTREGADOR", "0"},
    {"REQUISITANTE", "0"},
    {"MD5", "0"},
    {"CHAVEEXPORTA", kNulo},
    {"OBSITEM", ""},
    {"CANCELADOITEM", "0"},
    {"PISCOFINSSOMADO", kNulo},
    {"DATAINCLUSAO", kHoje},
    {"NRE", kNulo},
    {"IDITEMCOMANDA", "0"},
    {"BASEISS", "0"},
    {"VALORISS", "0"},
    {"ALIQUOTAISS", "0"},
    {"SALDOANTERIOR", kNulo},
    {"SALDOPOSTERIOR", kNulo},
    {"IDNFORIGEM", "0"},
    {"IDNFPRODUTOORIGEM", "0"},
    {"ALIQUOTAUFDESTINO", "0"},
    {"ALIQUOTAFUNDOPROBREZA", "0"},
    {"BASEUFDESTINO", "0"},
    {"BASEFUNDOPOBREZA", "0"},
    {"ENQUADRAMENTOIPI", "999"},
    {"BLOQ_ESTOQUE", "0"},
    {"BLOQ_DESCONTO", "0"},
    {"BLOQ_VALIDADE", "0"},
    {"IDNFPRODUTOSWEB", "0"},
    {"SINCRONIZADO", "0"},
    {"VALORFORA", "0"},
    {"IDTRIBUTACAOITENS", "1"},
    {"CODIGOBENEFICIO", kNulo},
    {"CALCULO1_M2", kNulo},
    {"CALCULO2_M2", kNulo},
    {"VALORDIGITADO", "0"},
    {"VALORORIGINAL", "0"},
    {"NUMITEMORIGEM", "0"},
    {"NUMDOCORIGEM", "0"},
    {"ICMSDESONERADO", "0"},
};

// A stored vehicle without description: reading it must fail the DAV.
const char* kSemente = R"(
INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO)
VALUES (60, NULL, 'NUL0A00', 3, 1, 1);
)";

// One column of one fetched row. texto is filled only when the value is not null, and dia stays 0
// when the field cannot be read as a date, so a kHoje check on such a column fails.
struct Valor {
    bool nulo = true;
    std::string texto;
    double dia = 0;
};
using Linha = std::map<std::string, Valor>;

// Turns the decimal literals of the posts into the Currency values the DAV setters take; every
// caller here passes a fixed literal.
platform::Currency dinheiro(const char* texto) { return *platform::Currency::parse(texto); }

// One item as the client sends it. NewDavWritesEveryColumn expects only the items with a negative
// id to be written, and those with a positive or zero id to be skipped. The amounts are text so
// that the same literal serves for the post and for the expected column.
struct ItemPost {
    int id;
    int produto;
    std::string descricao;
    const char* quantidade;
    const char* unitario;
    const char* total;
    const char* desconto;
};
// One payment operation of a DAV; valor is text for the same reason as in ItemPost.
struct OperacaoPost {
    int id;
    int operacao;
    const char* valor;
    std::string descricao;
};
// The defaults are the values NewDavWritesEveryColumn expects in the document row: IDPESSOAS 4,
// IDVENDEDOR 2, IDMOTORISTA 6, COMB_KMPLACA 12345 and OBSERVACAO. tipo "92" maps to model 2, and
// numero 0 lets the model give the next number.
struct DavPost {
    int id = 0;
    std::string tipo = "92";
    int numero = 0;
    std::string placa;
    std::vector<ItemPost> itens;
    std::vector<OperacaoPost> operacoes;
    int pessoa = 4;
    std::string nome = "JOÃO DA SILVA";
    int vendedor = 2;
    int motorista = 6;
    int km = 12345;
    std::string obs = "ENTREGAR À TARDE";
};

// Builds one TDav per DavPost, with its items and operations, and serializes the whole list with
// ListaDavToJSON, which is the body PostJSONDavs takes. The header amounts are the same for every
// DAV: products 100.5 minus discount 10.25 plus other 3.1 gives the total 93.35.
std::string lista(const std::vector<DavPost>& davs) {
    TListaDav l;
    for (const auto& d : davs) {
        auto dav = std::make_unique<TDav>();
        dav->setID(d.id);
        dav->setTipoDav(d.tipo);
        dav->setNumeroDav(d.numero);
        dav->setPlaca(d.placa);
        dav->setIDPessoa(d.pessoa);
        dav->setNomePessoa(d.nome);
        dav->setIDVendedor(d.vendedor);
        dav->setIDMotorista(d.motorista);
        dav->setKM(d.km);
        dav->setObs(d.obs);
        dav->setValorProdutos(dinheiro("100.5"));
        dav->setValorDescontos(dinheiro("10.25"));
        dav->setValorOutros(dinheiro("3.1"));
        dav->setValorTotal(dinheiro("93.35"));
        // Read by no writer: they must not reach the rows.
        dav->setIDVeiculo(777);
        // NewDavWritesEveryColumn expects IDVEICULO to come from the plate lookup and the PAF_DAV
        // status to be "F", so either of these values turning up in a row fails there.
        dav->setStatus("X");
        for (const auto& i : d.itens) {
            auto item = std::make_unique<TDavItens>();
            item->setID(i.id);
            item->setIDProduto(i.produto);
            item->setDescricao(i.descricao);
            // The four item amounts go through dinheiro, so a literal such as "12.3456" keeps its
            // four decimals in the post.
            item->setQuantidade(dinheiro(i.quantidade));
            item->setValorUN(dinheiro(i.unitario));
            item->setValorTotal(dinheiro(i.total));
            item->setValorDesconto(dinheiro(i.desconto));
            dav->Itens().push_back(std::move(item));
        }
        for (const auto& o : d.operacoes) {
            auto op = std::make_unique<TDavOperacao>();
            op->setID(o.id);
            op->setIDOperacao(o.operacao);
            op->setValorTotal(dinheiro(o.valor));
            op->setDescricao(o.descricao);
            // Every operation is posted with plan 9, yet the test expects IDPLANOVENDA 1 in each
            // stored operation.
            op->setIDPlanoVenda(9);
            dav->Operacoes().push_back(std::move(op));
        }
        l.ListaDav().push_back(std::move(dav));
    }
    return ListaDavToJSON(&l);
}

// True only for a non-empty string that strtod reads to its end: "10.2500" gives 10.25, while
// "ABC1D23" stops at 'A' and gives false.
bool numero(const std::string& s, double& v) {
    char* fim = nullptr;
    v = std::strtod(s.c_str(), &fim);
    return !s.empty() && *fim == '\0';
}

// ASSERT_* here returns only from this helper, so the calling test goes on with its next column.
// The checks run in order: presence, the null marker, non-null, the day marker, then a numeric
// compare when both sides parse (expected "10.25" equals stored "10.2500"), and otherwise an exact
// text compare.
void confere(const Linha& linha, const std::string& coluna, const std::string& esperado) {
    auto it = linha.find(coluna);
    ASSERT_NE(it, linha.end()) << coluna;
    const Valor& v = it->second;
    if (esperado == kNulo) {
        EXPECT_TRUE(v.nulo) << coluna << " = " << v.texto;
        return;
    }
    ASSERT_FALSE(v.nulo) << coluna << " is null, expected " << esperado;
    if (esperado == kPreenchido) return;
    if (esperado == kHoje) {
        // floor drops the fraction of the day held in the double date values, so any hour of the
        // current day passes.
        EXPECT_EQ(std::floor(v.dia), std::floor(platform::now())) << coluna;
        return;
    }
    double a, b;
    // Compares as numbers only when both sides parse, so text columns such as "SP" or "ABC1D23"
    // fall through to the string compare.
    if (numero(esperado, a) && numero(v.texto, b))
        EXPECT_DOUBLE_EQ(a, b) << coluna << " = " << v.texto;
    else
        EXPECT_EQ(v.texto, esperado) << coluna;
}

}  // namespace

// The server and the database are opened once for the whole suite, so each test sees the rows, the
// generator value and the model numbers left by the tests before it. That is why the tests read
// baselines such as gerador() and ultimoNumero() before they post, instead of using fixed keys.
class DavsTest : public testsupport::ServerSuite {
protected:
    // Seeds the demo schema plus kSemente's vehicle row, then points the server's configuration at
    // the test database with an empty IP before it configures the connection.
    static void SetUpTestSuite() {
        openServer(TestDatabase::Content::SchemaAndDemo, kSemente);
        server->configureText(db->iniSection() + "CAMINHO=" + db->path() + "\nIP=\n");
        // As the program's start-up does before the listener can start.
        ConfiguraConexao(0);
    }

    // The default path is the method name, quoted and URL-encoded; the body goes as is, and the
    // server's answer text is returned for comparison with kVerdadeiro or kFalso.
    static std::string posta(const std::string& corpo,
                             const std::string& caminho = "%22PostJSONDavs%22") {
        return server->post(caminho, corpo);
    }
    // Shortcut that serializes the DAVs with lista and posts them to PostJSONDavs.
    static std::string posta(const std::vector<DavPost>& davs) { return posta(lista(davs)); }

    // Opens its own connection for each call and copies every row into a map by column name, so
    // the rows stay valid after the query closes. Every non-null field is also tried as a date,
    // and a failure leaves dia at 0.
    static std::vector<Linha> linhas(const std::string& sql) {
        platform::db::Connection conn(db->params());
        platform::db::Query q(conn);
        q.setSQL(sql);
        q.open();
        std::vector<Linha> out;
        for (; !q.eof(); q.next()) {
            Linha l;
            for (size_t i = 0; i < q.fieldCount(); ++i) {
                Valor v;
                auto f = q.field(i);
                v.nulo = f.isNull();
                if (!v.nulo) {
                    v.texto = f.asString();
                    try {
                        v.dia = f.asDateTime();
                    } catch (const std::exception&) {
                    }
                }
                l[q.fieldName(i)] = v;
            }
            out.push_back(std::move(l));
        }
        return out;
    }
    // Linha is a std::map, so begin() is the column with the smallest name, not the first one
    // selected; callers therefore select a single column. The result is "<no row>" for an empty
    // result and kNulo for a null value.
    static std::string valor(const std::string& sql) {
        auto l = linhas(sql);
        if (l.empty()) return "<no row>";
        const Valor& v = l.front().begin()->second;
        return v.nulo ? kNulo : v.texto;
    }
    // std::stoi throws on "<no row>" or "<null>", so a missing row ends the test with an exception
    // instead of a wrong number.
    static int inteiro(const std::string& sql) { return std::stoi(valor(sql)); }
    // GEN_ID with step 0 reads the NF key generator without moving it. The tests take gerador() +
    // 1 as the key of the next new DAV, which holds only while nothing else draws a key in
    // between.
    static int gerador() { return inteiro("SELECT GEN_ID(GEN_NF_ID, 0) FROM RDB$DATABASE"); }
    // Last number given by a model: the test expects DOC_PRODUCAO to follow each new DAV of the
    // model.
    static int ultimoNumero(int idModelo) {
        return inteiro("SELECT DOC_PRODUCAO FROM MODELO WHERE CODIGO = " +
                       std::to_string(idModelo));
    }
    // Returns an empty Linha when there is no row; callers assert that it is not empty before
    // confere, which would otherwise fail on every column.
    static Linha documento(int codigo) {
        auto l = linhas("SELECT * FROM NF WHERE CODIGO = " + std::to_string(codigo));
        return l.empty() ? Linha{} : l.front();
    }
};

namespace {
// The answers of the post method, as exact text: a list stored whole, or a failure.
const std::string kVerdadeiro = "{\"result\":[true]}";
const std::string kFalso = "{\"result\":[false]}";
}  // namespace

// Only an empty DAV list answers true. A null body, a null in the path, a vehicle list and a bare
// string all answer false, and none of them may add an NF row.
TEST_F(DavsTest, WhatThePostCarries) {
    const int documentos = inteiro("SELECT COUNT(*) FROM NF");
    static const struct {
        const char* caminho;
        const char* corpo;
        const std::string& resposta;
    } kCasos[] = {
        {"%22PostJSONDavs%22", R"({"type":"utDavs.TListaDav","id":1,"fields":{"FListaDav":[]}})",
         kVerdadeiro},
        {"%22PostJSONDavs%22", "null", kFalso},
        {"%22PostJSONDavs%22/null", "", kFalso},
        {"%22PostJSONDavs%22",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[]}})", kFalso},
        {"%22PostJSONDavs%22", R"("texto")", kFalso},
    };
    // The body goes into the failure message, so a failing case names itself.
    for (const auto& c : kCasos) EXPECT_EQ(posta(c.corpo, c.caminho), c.resposta) << c.corpo;
    // Unchanged count: the rejected bodies wrote nothing, and the empty list wrote no row either.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM NF"), documentos);
}

TEST_F(DavsTest, NewDavWritesEveryColumn) {
    // Type "92" is numbered by model 2, so the new row should carry the next key and the model's
    // next number.
    const int chave = gerador() + 1;
    const int numero = ultimoNumero(2) + 1;
    DavPost dav;
    dav.placa = "ABC1D23";
    // Ids 7 and 0 are expected to be skipped and ids -1 and -2 written in their order, as IDORDEM
    // 1 and 2. Product 9999 does not exist, so its product columns are expected to be null.
    dav.itens = {{7, 3, "JA GUARDADO", "1", "1", "1", "0"},
                 {-1, 1, "FILTRO DE OLEO", "2.5", "12.3456", "30.864", "0.5"},
                 {0, 2, "ID ZERO", "1", "1", "1", "0"},
                 {-2, 9999, "PRODUTO DESCONHECIDO", "1", "7", "7", "0"}};
    // Both operations are expected to be stored, the one with id 0 as well; operation 99 gets no
    // TIPOOP.
    dav.operacoes = {{-1, 1, "50", "DINHEIRO"}, {0, 99, "43.35", "SEM OPERACAO"}};
    ASSERT_EQ(posta({dav}), kVerdadeiro);

    const Linha nf = documento(chave);
    ASSERT_FALSE(nf.empty());
    // Columns whose value does not depend on the post.
    for (const auto& c : kDocumentoFixo) confere(nf, c.coluna, c.valor);
    // Columns taken from the post or from the database. VALORDESCONTOS_NF holds the header
    // discount 10.25, while VALORDESCONTOS_PROD stays 0 despite the item discount of 0.5.
    const std::map<std::string, std::string> parametros = {
        {"CODIGO", std::to_string(chave)},
        {"DOCUMENTO", std::to_string(numero)},
        {"IDPESSOAS", "4"},
        {"DATAENTRADA", kHoje},
        {"DATAEMISSAO", kHoje},
        {"HORA", kPreenchido},
        {"TIPO", "OR"},
        {"MODELO", "92"},
        {"VALORPRODUTO", "100.5"},
        {"VALORTOTAL", "93.35"},
        {"VALORFRETE", "0"},
        {"VALORDESCONTO", "10.25"},
        {"VALORACRESCIMO", "3.1"},
        {"SERIE", "1"},
        {"AMBIENTE", "1"},
        {"EMISSAO", "1"},
        {"OBSERVACAO", "ENTREGAR À TARDE"},
        {"IDVENDEDOR", "2"},
        {"NOMEPESSOA", "JOÃO DA SILVA"},
        {"CNPJDIGITADO", "00000000000"},
        {"IDMODELO", "2"},
        {"TOTALITENS", "0"},
        {"VALORDESCONTOS_PROD", "0"},
        {"VALORDESCONTOS_NF", "10.25"},
        {"IDMOTORISTA", "6"},
        {"COMB_PLACA", "ABC1D23"},
        {"COMB_KMPLACA", "12345"},
        {"IDVEICULO", "1"},
    };
    for (const auto& [coluna, esperado] : parametros) confere(nf, coluna, esperado);
    EXPECT_EQ(kDocumentoFixo[0].coluna, std::string("EMISSOR"));
    // The two lists must count 139 checks together, so a column added to or dropped from either
    // list without the other shows up here.
    EXPECT_EQ(std::size(kDocumentoFixo) + parametros.size(), 139u);

    // The model's counter now holds the number this DAV received.
    EXPECT_EQ(ultimoNumero(2), numero);
    // A type 92 DAV is expected to leave a PAF_DAV row with status "F".
    EXPECT_EQ(valor("SELECT STATUS FROM PAF_DAV WHERE IDNF = " + std::to_string(chave)), "F");

    // Only the two new items, numbered 1 and 2; products completed from the database.
    auto itens = linhas("SELECT * FROM NF_PRODUTOS WHERE IDNF = " + std::to_string(chave) +
                        " ORDER BY IDORDEM");
    // Two rows: the items with id 7 and 0 were not written.
    ASSERT_EQ(itens.size(), 2u);
    // Product 1 as the database's product search returns it; its columns are the expected values
    // of the first item's product columns.
    auto produto =
        linhas("SELECT * FROM BUSCA_PRODUTOS(1,'P',1,0,0,CURRENT_DATE, CURRENT_DATE,0)").front();
    // A null product column becomes kNulo, so confere then expects the item column to be null too.
    auto deProduto = [&](const char* coluna) {
        const Valor& v = produto.at(coluna);
        return v.nulo ? std::string(kNulo) : v.texto;
    };
    static const struct {
        const char* coluna;
        const char* produtoColuna;
    } kDoProduto[] = {
        {"UNIDADE", "UNIDADE"},
        {"NCM", "NCMSTRING"},
        {"COD_PRODUTO", "CODIGOGERENCIAL"},
        {"CEST", "CEST"},
        {"ORIGEM_CST", "TRIBUTACAO"},
        {"ESTOQUEANTERIOR", "ESTOQUE"},
        {"ESTOQUEANTERIORNF", "ESTOQUETOTAL"},
        {"UNIDADETRIBUTADA", "UNTRIBUTADA"},
        {"VALORUNATUAL", "PRECO"},
    };
    struct Esperado {
        const char* produto;
        const char* descricao;
        const char* quantidade;
        const char* unitario;
        const char* total;
        const char* desconto;
    };
    const Esperado esperados[] = {{"1", "FILTRO DE OLEO", "2.5", "12.3456", "30.864", "0.5"},
                                  {"9999", "PRODUTO DESCONHECIDO", "1", "7", "7", "0"}};
    // Item 0 is product 1, whose columns come from the search. Item 1 is the unknown product 9999,
    // for which every kDoProduto column must be null.
    for (size_t i = 0; i < itens.size(); ++i) {
        SCOPED_TRACE(i);
        for (const auto& c : kItemFixo) confere(itens[i], c.coluna, c.valor);
        const Esperado& e = esperados[i];
        const std::map<std::string, std::string> p = {
            {"CODIGO", kPreenchido},
            {"IDNF", std::to_string(chave)},
            {"CODIGOPRODUTO", e.produto},
            {"QUANTIDADE", e.quantidade},
            {"VALORUNITARIO", e.unitario},
            {"VALORTOTAL", e.total},
            {"DESCONTOS", e.desconto},
            {"DESCRICAO", e.descricao},
            {"PESO", "0"},
            {"IDORDEM", std::to_string(i + 1)},
            {"QUANTIDADETRIBUTAVEL", e.quantidade},
            {"VALORUNITARIOTRIBUTAVEL", e.unitario},
            {"VALORLIQUIDO", e.total},
        };
        // The taxable quantity and unit price repeat the posted ones, and VALORLIQUIDO equals the
        // posted total, e.g. 30.864 for 2.5 × 12.3456.
        for (const auto& [coluna, esperado] : p) confere(itens[i], coluna, esperado);
        for (const auto& c : kDoProduto)
            confere(itens[i], c.coluna, i == 0 ? deProduto(c.produtoColuna) : kNulo);
        // Same guard as for the document: 109 column checks for each item row.
        EXPECT_EQ(std::size(kItemFixo) + p.size() + std::size(kDoProduto), 109u);
    }

    // Sorted by value, so 50 comes before 43.35 and matches kOperacoes' order.
    auto operacoes = linhas("SELECT * FROM NF_OPERACOES_DAV WHERE IDNF = " + std::to_string(chave) +
                            " ORDER BY VALORTOTAL DESC");
    ASSERT_EQ(operacoes.size(), 2u);
    static const struct {
        const char* idOperacao;
        const char* valor;
        const char* descricao;
        const char* tipo;
    } kOperacoes[] = {{"1", "50", "DINHEIRO", "DI"}, {"99", "43.35", "SEM OPERACAO", kNulo}};
    // Every operation is expected with plan 1 whatever the post carried, and with a positive
    // generated ID.
    for (size_t i = 0; i < operacoes.size(); ++i) {
        confere(operacoes[i], "ID", kPreenchido);
        confere(operacoes[i], "IDOPERACAO", kOperacoes[i].idOperacao);
        confere(operacoes[i], "VALORTOTAL", kOperacoes[i].valor);
        confere(operacoes[i], "DESCRICAO", kOperacoes[i].descricao);
        confere(operacoes[i], "TIPOOP", kOperacoes[i].tipo);
        confere(operacoes[i], "IDPLANOVENDA", "1");
        EXPECT_GT(std::stoi(operacoes[i].at("ID").texto), 0);
    }
}

// Each case posts one DAV and checks the number it received, its model, the
// series/environment/emission triple, whether the model counter moved, and the PAF_DAV status.
TEST_F(DavsTest, NumberingByModelAndOwnNumber) {
    static const struct {
        const char* tipo;
        int numero;
        int idModelo;
        bool proximo;         // the model's next number, else the DAV's own (or 0)
        bool registraNumero;  // MODELO receives the number
        const char* pafDav;   // status afterwards; nullptr: no row
        const char* serieAmbienteEmissao;
    } kCasos[] = {
        {"92", 0, 2, true, true, "F", "1/1/1"},       {"90", 0, 1, true, true, "A", "1/1/1"},
        {"93", 15, 3, false, false, "F", "1/1/1"},    {"92", -1, 2, true, false, "F", "1/1/1"},
        {"99", 0, 0, false, false, nullptr, "0/0/1"},
    };
    // The cases share the suite's counters, so each one reads its baselines just before its own
    // post.
    for (const auto& c : kCasos) {
        SCOPED_TRACE(std::string(c.tipo) + " " + std::to_string(c.numero));
        const int chave = gerador() + 1;
        const int antes = c.idModelo ? ultimoNumero(c.idModelo) : 0;
        DavPost dav;
        dav.tipo = c.tipo;
        dav.numero = c.numero;
        ASSERT_EQ(posta({dav}), kVerdadeiro);
        const Linha nf = documento(chave);
        ASSERT_FALSE(nf.empty());
        // Worked values: "93" with number 15 keeps 15; "92" with -1 gets antes + 1 yet leaves
        // MODELO unchanged; "99" maps to no model and gets 0.
        const int esperado = c.proximo ? antes + 1 : (c.numero > 0 ? c.numero : 0);
        confere(nf, "DOCUMENTO", std::to_string(esperado));
        confere(nf, "IDMODELO", std::to_string(c.idModelo));
        confere(nf, "MODELO", c.tipo);
        EXPECT_EQ(
            nf.at("SERIE").texto + "/" + nf.at("AMBIENTE").texto + "/" + nf.at("EMISSAO").texto,
            c.serieAmbienteEmissao);
        // Model 0 has no MODELO row to check.
        if (c.idModelo) {
            EXPECT_EQ(ultimoNumero(c.idModelo), c.registraNumero ? esperado : antes);
        }
        // Types 92 and 93 leave "F", 90 leaves "A", and 99 leaves no PAF_DAV row at all.
        EXPECT_EQ(valor("SELECT STATUS FROM PAF_DAV WHERE IDNF = " + std::to_string(chave)),
                  c.pafDav ? c.pafDav : "<no row>");
    }
}

// The stored document is changed first, so that the re-post resetting DATAENTRADA, FUNCIONARIO and
// CANCELADA shows in the row.
TEST_F(DavsTest, StoredDavPostedAgainGetsOnlyItsNewItem) {
    db->run(
        "UPDATE NF SET DATAENTRADA = '2020-01-01', FUNCIONARIO = 9, CANCELADA = 1 WHERE "
        "CODIGO = 3;");
    auto guardados = linhas("SELECT * FROM NF_PRODUTOS WHERE IDNF = 3 ORDER BY CODIGO");
    ASSERT_FALSE(guardados.empty());
    const int documentoAntes = inteiro("SELECT DOCUMENTO FROM NF WHERE CODIGO = 3");
    const int chaveAntes = gerador();

    DavPost dav;
    dav.id = 3;
    dav.tipo = "93";
    dav.numero = documentoAntes;
    // The stored items come back under their own keys with changed values; the test expects them
    // to stay as stored.
    for (const auto& g : guardados)
        dav.itens.push_back(
            {std::stoi(g.at("CODIGO").texto), 1, "MUDADO NO CLIENTE", "9", "9", "81", "0"});
    // The new item is expected with IDORDEM 1 even though the document already has items.
    dav.itens.push_back({-1, 2, "ITEM NOVO", "1", "5", "5", "0"});
    ASSERT_EQ(posta({dav}), kVerdadeiro);

    // Re-posting a stored key draws no value from the generator.
    EXPECT_EQ(gerador(), chaveAntes);  // a stored key takes no new one
    const Linha nf = documento(3);
    confere(nf, "DATAENTRADA", kHoje);
    confere(nf, "FUNCIONARIO", "1");
    confere(nf, "CANCELADA", "0");
    confere(nf, "DOCUMENTO", std::to_string(documentoAntes));

    auto depois = linhas("SELECT * FROM NF_PRODUTOS WHERE IDNF = 3 ORDER BY CODIGO");
    ASSERT_EQ(depois.size(), guardados.size() + 1);
    // Rows are compared in CODIGO order; the new item sorts last because its key is newer.
    for (size_t i = 0; i < guardados.size(); ++i) {
        EXPECT_EQ(depois[i].at("DESCRICAO").texto, guardados[i].at("DESCRICAO").texto);
        EXPECT_EQ(depois[i].at("QUANTIDADE").texto, guardados[i].at("QUANTIDADE").texto);
    }
    confere(depois.back(), "DESCRICAO", "ITEM NOVO");
    // Numbered from 1, as in a new DAV, not after the stored items.
    confere(depois.back(), "IDORDEM", "1");
}

TEST_F(DavsTest, VehicleRegisterFollowsThePlate) {
    // Removes the rows without a plate, so the first plateless post below starts with none.
    db->run("DELETE FROM CTE_VEICULOS WHERE PLACA = '' OR PLACA = '0';");
    // Posts one DAV with person 5 and the given driver, checks that the plate is kept as posted,
    // and returns the vehicle key written in the document.
    auto veiculoDoDav = [&](const std::string& placa, int motorista) {
        const int chave = gerador() + 1;
        DavPost dav;
        dav.placa = placa;
        dav.motorista = motorista;
        dav.pessoa = 5;
        EXPECT_EQ(posta({dav}), kVerdadeiro) << placa;
        const Linha nf = documento(chave);
        EXPECT_EQ(nf.at("COMB_PLACA").texto, placa);
        return std::stoi(nf.at("IDVEICULO").texto);
    };
    const int total = inteiro("SELECT COUNT(*) FROM CTE_VEICULOS");
    // A lower-case description; the DAV post is expected to leave it upper-cased and otherwise
    // unchanged.
    db->run("UPDATE CTE_VEICULOS SET DESCRICAO = 'gol branco' WHERE CODIGO = 2;");

    // Found by its plate: key and description kept, the rest from the DAV.
    EXPECT_EQ(veiculoDoDav("BRA2E19", 6), 2);
    // Row 2 now carries the DAV's driver 6, the owner 5 from the DAV's person, and company 0.
    auto v2 = linhas("SELECT * FROM CTE_VEICULOS WHERE CODIGO = 2").front();
    confere(v2, "PLACA", "BRA2E19");
    confere(v2, "EMPRESA", "0");
    confere(v2, "IDMOTORISTA", "6");
    confere(v2, "IDPROPRIETARIO", "5");
    confere(v2, "DESCRICAO", "GOL BRANCO");
    // The register's columns that a DAV does not carry keep their stored values.
    confere(v2, "RENAVAM", "09876543210");
    confere(v2, "UF", "SP");
    // The same plate in lower case finds the same row.
    EXPECT_EQ(veiculoDoDav("bra2e19", 1), 2);
    EXPECT_EQ(valor("SELECT PLACA FROM CTE_VEICULOS WHERE CODIGO = 2"), "BRA2E19");

    // Not found: a new row, found again on the next post in either case.
    const int novo = veiculoDoDav("xyz-9k88", 6);
    // A new key, above the demo rows; the row's plate and description are the plate upper-cased.
    EXPECT_GT(novo, 2);
    EXPECT_EQ(veiculoDoDav("XYZ-9K88", 6), novo);
    auto vn = linhas("SELECT * FROM CTE_VEICULOS WHERE CODIGO = " + std::to_string(novo)).front();
    confere(vn, "PLACA", "XYZ-9K88");
    confere(vn, "DESCRICAO", "XYZ-9K88");
    confere(vn, "EMPRESA", "0");

    // Without a plate: the first post makes a blank row that it cannot find again by "0"; the
    // next ones use it.
    EXPECT_EQ(veiculoDoDav("", 6), 0);
    const int vazio = inteiro("SELECT CODIGO FROM CTE_VEICULOS WHERE PLACA = ''");
    EXPECT_EQ(veiculoDoDav("", 6), vazio);
    // Two rows were added: the new plate and the blank one.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM CTE_VEICULOS"), total + 2);
}

// Three DAVs in one post: the first is clean; the second has a second item with a 300-character
// description that is expected to fail; the third would carry number 4242.
TEST_F(DavsTest, FailingDavRollsBackToItsLastDurableStep) {
    const int chave = gerador() + 1;
    DavPost primeiro;
    primeiro.itens = {{-1, 1, "PRIMEIRO", "1", "1", "1", "0"}};
    DavPost segundo;
    segundo.itens = {{-1, 1, "CABE", "1", "1", "1", "0"},
                     {-2, 1, std::string(300, 'X'), "1", "1", "1", "0"}};
    segundo.operacoes = {{-1, 1, "1", "NAO CHEGA"}};
    DavPost terceiro;
    terceiro.tipo = "90";
    terceiro.numero = 4242;
    // One failing DAV makes the whole answer false.
    ASSERT_EQ(posta({primeiro, segundo, terceiro}), kFalso);

    // The first DAV whole; the second's row, number and first item, each made durable before
    // the failure; nothing of the third.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM NF_PRODUTOS WHERE IDNF = " + std::to_string(chave)), 1);
    // The second DAV's row is still there under the next key, and the model counter equals its
    // number.
    EXPECT_EQ(valor("SELECT MODELO FROM NF WHERE CODIGO = " + std::to_string(chave + 1)), "92");
    EXPECT_EQ(ultimoNumero(2),
              inteiro("SELECT DOCUMENTO FROM NF WHERE CODIGO = " + std::to_string(chave + 1)));
    // Only the item before the failing one was kept, and none of the operations, which would have
    // come after the items.
    EXPECT_EQ(
        valor("SELECT LIST(DESCRICAO) FROM NF_PRODUTOS WHERE IDNF = " + std::to_string(chave + 1)),
        "CABE");
    EXPECT_EQ(
        inteiro("SELECT COUNT(*) FROM NF_OPERACOES_DAV WHERE IDNF = " + std::to_string(chave + 1)),
        0);
    // The third DAV was never reached.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM NF WHERE DOCUMENTO = 4242"), 0);
}

// The row with key 5 is captured as model/number/total, so any change to it by the post shows.
TEST_F(DavsTest, KeyOfAFiscalDocumentIsRefused) {
    const std::string antes = valor(
        "SELECT MODELO || '/' || DOCUMENTO || '/' || VALORTOTAL FROM "
        "NF WHERE CODIGO = 5");
    DavPost fiscal;
    fiscal.id = 5;
    // A key that belongs to a document of another kind is refused, and its row is left as it was.
    EXPECT_EQ(posta({fiscal}), kFalso);
    EXPECT_EQ(valor("SELECT MODELO || '/' || DOCUMENTO || '/' || VALORTOTAL FROM NF WHERE "
                    "CODIGO = 5"),
              antes);

    // A stored DAV's key and a key not yet used are taken as they come.
    DavPost guardado;
    // A stored DAV's key and a key never used are both written under the posted key.
    guardado.id = 1;
    guardado.tipo = "90";
    guardado.numero = 1;
    DavPost novo;
    novo.id = 900000;
    novo.numero = 7;
    EXPECT_EQ(posta({guardado, novo}), kVerdadeiro);
    EXPECT_EQ(valor("SELECT MODELO FROM NF WHERE CODIGO = 900000"), "92");

    // A register row without description cannot be read: the DAV fails.
    DavPost semDescricao;
    // The plate of kSemente's row, whose description is null.
    semDescricao.placa = "NUL0A00";
    semDescricao.numero = 8;
    EXPECT_EQ(posta({semDescricao}), kFalso);
}

// Eight threads post one type 92 DAV each at once. Each thread writes only its own slot of
// respostas, so the answers need no lock.
TEST_F(DavsTest, ConcurrentPostsOfOneModelTakeDistinctNumbers) {
    const int antes = ultimoNumero(2);
    const int chaveAntes = gerador();
    constexpr int kPosts = 8;
    std::vector<std::string> respostas(kPosts);
    std::vector<std::thread> threads;
    for (int t = 0; t < kPosts; ++t)
        threads.emplace_back([&, t] {
            DavPost dav;
            dav.tipo = "92";
            dav.obs = "CONCORRENTE " + std::to_string(t);
            respostas[t] = posta({dav});
        });
    for (auto& th : threads) th.join();
    for (const auto& r : respostas) EXPECT_EQ(r, kVerdadeiro);

    // Every model 92 row newer than the baseline key; the numbers must run antes+1 … antes+8
    // without gaps or repeats.
    auto rows = linhas("SELECT DOCUMENTO FROM NF WHERE CODIGO > " + std::to_string(chaveAntes) +
                       " AND MODELO = '92' ORDER BY DOCUMENTO");
    ASSERT_EQ(rows.size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i)
        EXPECT_EQ(rows[i].at("DOCUMENTO").texto, std::to_string(antes + 1 + i));
    // The model counter advanced once per post.
    EXPECT_EQ(ultimoNumero(2), antes + kPosts);
}

// Tablets post at the same moment. Every DAV without a plate writes the one blank row of the
// vehicle register, and a stored DAV posted again by two tablets at once writes its document,
// status and operation rows twice: a post that meets another's uncommitted change of such a row
// waits for it and is then stored, never lost.
TEST_F(DavsTest, ConcurrentPostsOfSharedRowsAreAllStored) {
    // Eight clients with three new DAVs each: 24 new DAVs in all.
    constexpr int kClientes = 8;
    constexpr int kNovosPorCliente = 3;
    std::vector<DavPost> guardados;
    // Stores eight DAVs one after another, numbered 7000 to 7007. Each one's key and its
    // operation's ID are kept, so the re-posts update these rows instead of adding new ones.
    for (int i = 0; i < kClientes; ++i) {
        DavPost dav;
        dav.numero = 7000 + i;
        dav.obs = "GUARDADO " + std::to_string(i);
        dav.operacoes = {{-1, 1, "93.35", "DINHEIRO"}};
        const int chave = gerador() + 1;
        ASSERT_EQ(posta({dav}), kVerdadeiro);
        dav.id = chave;
        dav.operacoes[0].id =
            inteiro("SELECT ID FROM NF_OPERACOES_DAV WHERE IDNF = " + std::to_string(chave));
        guardados.push_back(dav);
    }

    // Each client posts its new DAVs and two stored ones, each of which another client posts
    // at the same time: 24 new DAVs and 16 posts of stored ones.
    std::vector<std::vector<std::string>> respostas(kClientes);
    // Barrier: each thread builds its posts, then yields until all eight are ready, so the posts
    // overlap.
    std::atomic<int> prontos{0};
    std::vector<std::thread> clientes;
    for (int t = 0; t < kClientes; ++t)
        clientes.emplace_back([&, t] {
            std::vector<DavPost> posts;
            for (int k = 0; k < kNovosPorCliente; ++k) {
                DavPost novo;
                novo.obs = "CLIENTE " + std::to_string(t) + " DAV " + std::to_string(k);
                novo.itens = {{-1, 1, "NOVO", "1", "1", "1", "0"}};
                posts.push_back(novo);
            }
            // Client t re-posts DAV t and DAV t+1 (with 7 wrapping to 0), so each stored DAV is
            // posted by two clients at once.
            for (int outro : {t, (t + 1) % kClientes}) {
                DavPost denovo = guardados[outro];
                denovo.obs = "DE NOVO POR " + std::to_string(t);
                denovo.itens = {{-1, 1, "ACRESCIMO DE " + std::to_string(t), "1", "1", "1", "0"}};
                posts.push_back(denovo);
            }
            ++prontos;
            while (prontos < kClientes) std::this_thread::yield();
            // Each DAV goes in a post of its own: first the three new ones, then the two re-posts.
            for (const auto& p : posts) respostas[t].push_back(posta({p}));
        });
    for (auto& c : clientes) c.join();
    for (int t = 0; t < kClientes; ++t)
        for (size_t i = 0; i < respostas[t].size(); ++i)
            EXPECT_EQ(respostas[t][i], kVerdadeiro) << "client " << t << ", post " << i;

    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM NF WHERE OBSERVACAO LIKE 'CLIENTE %'"),
              kClientes * kNovosPorCliente);
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM NF_PRODUTOS I JOIN NF N ON N.CODIGO = I.IDNF "
                      "WHERE N.OBSERVACAO LIKE 'CLIENTE %'"),
              kClientes * kNovosPorCliente);
    // 24 distinct numbers: the concurrent new DAVs did not share a number.
    EXPECT_EQ(inteiro("SELECT COUNT(DISTINCT DOCUMENTO) FROM NF WHERE OBSERVACAO LIKE 'CLIENTE %'"),
              kClientes * kNovosPorCliente);
    for (const auto& g : guardados) {
        SCOPED_TRACE(g.id);
        const std::string chave = std::to_string(g.id);
        // Posted again by its own client and by the one before it.
        const int proprio = g.numero - 7000;
        const int anterior = (proprio + kClientes - 1) % kClientes;
        // The new items are sorted by description, e.g. "ACRESCIMO DE 0+ACRESCIMO DE 7" for DAV 0;
        // single digits sort the same as text and as numbers.
        EXPECT_EQ(valor("SELECT LIST(DESCRICAO, '+') FROM (SELECT DESCRICAO FROM NF_PRODUTOS "
                        "WHERE IDNF = " +
                        chave + " ORDER BY DESCRICAO)"),
                  "ACRESCIMO DE " + std::to_string(std::min(proprio, anterior)) + "+ACRESCIMO DE " +
                      std::to_string(std::max(proprio, anterior)));
        // Only the prefix is checked, because which of the two clients wrote last is not fixed.
        EXPECT_EQ(
            valor("SELECT SUBSTRING(OBSERVACAO FROM 1 FOR 12) FROM NF WHERE CODIGO = " + chave),
            "DE NOVO POR ");
        // The operation was re-posted with its stored ID, so it is still a single row.
        EXPECT_EQ(inteiro("SELECT COUNT(*) FROM NF_OPERACOES_DAV WHERE IDNF = " + chave), 1);
    }
}

// Plates are compared by their letters and digits, upper-cased, on both sides; the register
// keeps the spelling it has, so every later spelling finds the same row.
TEST_F(DavsTest, PlateSpellingsFindOneVehicle) {
    // Two stored plates: one without separators in upper case, one with a dash in lower case.
    db->run(
        "INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO) "
        "VALUES (70, 'ONIX PRATA', 'QFS1U23', 0, 1, 1);"
        "INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO) "
        "VALUES (71, 'saveiro', 'rtx-4b56', 0, 1, 1);");
    static const struct {
        const char* placa;
        int codigo;
        const char* guardada;  // the register's plate afterwards
    } kCasos[] = {
        {"qfs-1u23", 70, "QFS1U23"},  {"QFS1U23", 70, "QFS1U23"},  {"QFS 1U23", 70, "QFS1U23"},
        {"qfs.1u.23", 70, "QFS1U23"}, {"RTX4B56", 71, "rtx-4b56"}, {"Rtx 4b56", 71, "rtx-4b56"},
    };
    const int veiculos = inteiro("SELECT COUNT(*) FROM CTE_VEICULOS");
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.placa);
        const int chave = gerador() + 1;
        DavPost dav;
        dav.placa = c.placa;
        // Every case uses number 5000; the test checks only the vehicle links.
        dav.numero = 5000;
        ASSERT_EQ(posta({dav}), kVerdadeiro);
        const Linha nf = documento(chave);
        confere(nf, "IDVEICULO", std::to_string(c.codigo));
        confere(nf, "COMB_PLACA", c.placa);  // the document keeps the plate as posted
        EXPECT_EQ(
            valor("SELECT PLACA FROM CTE_VEICULOS WHERE CODIGO = " + std::to_string(c.codigo)),
            c.guardada);
    }
    // No spelling added a row.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM CTE_VEICULOS"), veiculos);
    // The DAV post upper-cases the description of a row it finds, while its plate keeps the stored
    // spelling.
    EXPECT_EQ(valor("SELECT DESCRICAO FROM CTE_VEICULOS WHERE CODIGO = 71"), "SAVEIRO");

    // A plate that is not stored yet is one new row for all its spellings.
    DavPost primeiro;
    primeiro.placa = "mno-7p89";
    primeiro.numero = 5001;
    ASSERT_EQ(posta({primeiro}), kVerdadeiro);
    DavPost segundo = primeiro;
    segundo.placa = "MNO7P89";
    ASSERT_EQ(posta({segundo}), kVerdadeiro);
    // The second spelling found the row made by the first one.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM CTE_VEICULOS"), veiculos + 1);
    // The new row keeps the first spelling, upper-cased.
    EXPECT_EQ(valor("SELECT LIST(PLACA) FROM CTE_VEICULOS WHERE PLACA CONTAINING 'P89'"),
              "MNO-7P89");
    // Both documents point to the same vehicle.
    EXPECT_EQ(valor("SELECT COUNT(DISTINCT IDVEICULO) FROM NF WHERE COMB_PLACA CONTAINING 'P89'"),
              "1");
}

// The vehicle writer finds a stored plate by its letters and digits as the DAVs do, and leaves
// it in the spelling it posted; a DAV after it, in a third spelling, finds that same row and
// keeps that spelling. No spelling makes a second row.
TEST_F(DavsTest, VehicleWriterAndDavsShareOneRowPerPlate) {
    // Per case: a row stored before (or none), a post through the vehicle writer, then a DAV in a
    // third spelling. E.g. stored "JKW1D23", written "jkw.1d23", which leaves "JKW.1D23"; the DAV
    // "jkw-1d23" then finds that row and changes nothing.
    static const struct {
        const char* guardada;  // the register's row before; null: none
        const char* postada;   // through PostJSONVeiculos
        const char* doDav;     // the DAV's plate afterwards
        const char* chave;     // the plate's letters and digits
        const char* final;     // the row's plate at the end
    } kCasos[] = {
        {"JKW1D23", "jkw.1d23", "jkw-1d23", "JKW1D23", "JKW.1D23"},
        {"jkx-2e34", "JKX2E34", "jkx 2e34", "JKX2E34", "JKX2E34"},
        {"JKY.3F45", "jky-3f45", "JKY3F45", "JKY3F45", "JKY-3F45"},
        {"JKZ 4G56", "jkz4g56", "J.K.Z-4G56", "JKZ4G56", "JKZ4G56"},
        {nullptr, "jkv-5h67", "JKV.5H67", "JKV5H67", "JKV-5H67"},
    };
    // Every row whose plate has these letters and digits.
    auto porChave = [&](const std::string& chave) {
        // Removes only '-', '.' and ' ' before upper-casing, the same separators as in kCasos.
        return "SELECT CODIGO, PLACA, DESCRICAO FROM CTE_VEICULOS WHERE "
               "UPPER(REPLACE(REPLACE(REPLACE(PLACA, '-', ''), '.', ''), ' ', '')) = '" +
               chave + "'";
    };
    // A register row stored directly, keyed past the highest; its key.
    auto guarda = [&](const std::string& descricao, const std::string& placa) {
        // MAX + 100 leaves room, so the direct insert cannot collide with the key of a row added
        // later. EMPRESA 3 differs from the 0 the DAVs write.
        const int codigo = inteiro("SELECT MAX(CODIGO) FROM CTE_VEICULOS") + 100;
        db->run(
            "INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, "
            "IDPROPRIETARIO) VALUES (" +
            std::to_string(codigo) + ", '" + descricao + "', '" + placa + "', 3, 1, 1)");
        return codigo;
    };
    // One vehicle posted through the vehicle writer; its answer.
    auto postaVeiculo = [&](std::unique_ptr<TVeiculo> v) {
        TListaVeiculo veiculos;
        veiculos.ListaVeiculo().push_back(std::move(v));
        return posta(ListaVeiculoToJSON(&veiculos), "%22PostJSONVeiculos%22");
    };
    // Each case's DAV carries its own number, starting from 5100.
    int numero = 5100;
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.postada);
        // Zero when no row was stored, so the key is then taken from the row the vehicle writer
        // made.
        int codigo = c.guardada ? guarda("ANTES", c.guardada) : 0;
        auto v = std::make_unique<TVeiculo>();
        v->setDescricao("caminhonete");
        v->setPlaca(c.postada);
        v->setIDMotorista(6);
        v->setIDProprietario(4);
        ASSERT_EQ(postaVeiculo(std::move(v)), kVerdadeiro);
        auto depois = linhas(porChave(c.chave));
        ASSERT_EQ(depois.size(), 1u);
        // With a stored row, the writer must keep its key; without one, the new row's key becomes
        // the one the DAV must find.
        if (codigo)
            EXPECT_EQ(depois.front().at("CODIGO").texto, std::to_string(codigo));
        else
            codigo = std::stoi(depois.front().at("CODIGO").texto);
        // The writer's spelling, upper-cased, replaces the stored one: "jkx-2e34" becomes
        // "JKX2E34".
        EXPECT_EQ(depois.front().at("PLACA").texto, c.final);
        // The description is also upper-cased.
        EXPECT_EQ(depois.front().at("DESCRICAO").texto, "CAMINHONETE");

        // The DAV must point to that same row and leave both its count and its spelling unchanged.
        const int chave = gerador() + 1;
        DavPost dav;
        dav.placa = c.doDav;
        dav.numero = numero++;
        ASSERT_EQ(posta({dav}), kVerdadeiro);
        confere(documento(chave), "IDVEICULO", std::to_string(codigo));
        depois = linhas(porChave(c.chave));
        ASSERT_EQ(depois.size(), 1u);
        EXPECT_EQ(depois.front().at("CODIGO").texto, std::to_string(codigo));
        EXPECT_EQ(depois.front().at("PLACA").texto, c.final);
    }

    // An empty plate is searched as "0": it never takes over a row stored without a plate,
    // and each post registers a row of its own.
    guarda("SEM PLACA GUARDADO", "");
    const int vazias = inteiro("SELECT COUNT(*) FROM CTE_VEICULOS WHERE PLACA = ''");
    // Each plateless post adds one more blank row: vazias + 1, then vazias + 2.
    for (int vez = 1; vez <= 2; ++vez) {
        auto v = std::make_unique<TVeiculo>();
        v->setDescricao("sem placa postado");
        ASSERT_EQ(postaVeiculo(std::move(v)), kVerdadeiro);
        EXPECT_EQ(inteiro("SELECT COUNT(*) FROM CTE_VEICULOS WHERE PLACA = ''"), vazias + vez);
    }
    // The row stored directly still has its own description, so neither post rewrote it.
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM CTE_VEICULOS WHERE DESCRICAO = 'SEM PLACA GUARDADO'"),
              1);
}
