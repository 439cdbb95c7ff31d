// Comanda items posted and deleted over the REST surface, against a real database and the CUPS
// capture queues: rows written, tickets printed (queue, copies, text), and calls that meet on
// one comanda at the same moment.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/uSistema.h"
#include "platform/dataset/Dataset.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/printing/Printers.h"
#include "server/methods/ComandaTickets.h"
#include "server/transfer/utComandas.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/ServerHarness.h"
#include "tests/support/cups/CaptureQueue.h"

namespace cups = testsupport::cups;
using platform::Currency;
using testsupport::ServerHarness;
using testsupport::TestDatabase;

namespace {

// Print groups on the capture queues, products in them, and users with and without the right
// to delete items. Keys stay clear of the demo data's.
const char* kSeed = R"SQL(
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (21, 'G21', 'ZELK_T1', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (22, 'G22', 'ZELK_T3', NULL, NULL);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (23, 'G23', '', 'ZELK_T3', 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (24, 'G24', 'NAO_INSTALADA', 'ZELK_T3', 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (25, 'G25', 'ZELK_T2', NULL, 2);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (26, 'G26', 'zelk_t3', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (31, 'G31', 'ZELK_T4', 'ZELK_T5', 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (32, 'G32', 'NAO_INSTALADA', 'ZELK_T5', 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (33, 'G33', 'zelk_t4', 'ZELK_T6', 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (34, 'G34', 'NAO1', 'NAO2', 3);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (35, 'G35', '', 'ZELK_T5', 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (41, 'G41', 'ZELK_T1', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (42, 'G42', 'ZELK_T2', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (43, 'G43', 'ZELK_T3', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (44, 'G44', 'ZELK_T4', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (45, 'G45', 'ZELK_T5', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (46, 'G46', 'ZELK_T6', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (47, 'G47', 'ZELK_T7', NULL, 1);
INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) VALUES (48, 'G48', 'ZELK_T8', NULL, 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (121, 'PRATO 21', 21);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (122, 'PRATO 22', 22);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (123, 'PRATO 23', 23);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (124, 'PRATO 24', 24);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (125, 'BEBIDA 25', 25);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (126, 'PRATO 26', 26);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (129, 'GRUPO SEM LINHA', 99);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (130, 'SEM GRUPO', NULL);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (131, 'SOPA DO DIA', 31);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (132, 'SUCO NATURAL', 32);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (133, 'SALADA', 33);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (134, 'PUDIM', 34);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (135, 'CAFE', 35);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (141, 'P41', 41);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (142, 'P42', 42);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (143, 'P43', 43);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (144, 'P44', 44);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (145, 'P45', 45);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (146, 'P46', 46);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (147, 'P47', 47);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (148, 'P48', 48);
INSERT INTO USUARIOS (CODIGO, USUARIO, SENHA, IDPESSOA) VALUES (4, 'PERMITENAO', NULL, 40);
INSERT INTO USUARIOS (CODIGO, USUARIO, SENHA, IDPESSOA) VALUES (5, 'OUTRACONFIG', NULL, 50);
INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES (10, 4, 28, 0);
INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES (11, 5, 27, 1);
)SQL";

// Person ids of the acting users (USUARIOS.IDPESSOA) and their codes.
constexpr int kPessoaAdmin = 1;    // code 1, every special configuration
// The tests pass these as person ids in the deletion URL. The other person ids used there (40, 50,
// 999) come straight from the seed's USUARIOS rows or match none of them.
constexpr int kPessoaGarcom = 2;   // code 2, none
constexpr int kPessoaGerente = 3;  // code 3, configuration 28

// Builds the whole body the REST layer answers with for a boolean, e.g. true gives
// {"result":[true]}. Tests compare whole strings, so any difference in spacing or order fails the
// comparison.
std::string resultado(bool v) {
    return std::string("{\"result\":[") + (v ? "true" : "false") + "]}";
}

// A comanda number no other test (nor an earlier run's leftover job) uses, printed on its
// tickets as "COMANDA <n>".
int novaComanda() {
    // Seeded from the device's entropy so that separate runs pick different numbers; the set only
    // remembers what this process has handed out.
    static std::mt19937 rng(std::random_device{}());
    static std::set<int> usadas;
    for (;;) {
        // rng() % 8999999 lies in 0..8999998, so n lies in 1000000..9999998 and always has seven
        // digits. Because of that, the token "COMANDA <n>" of one comanda can never be the start
        // of another's token, e.g. 1234567 against 12345678.
        int n = 1000000 + static_cast<int>(rng() % 8999999);
        // insert reports false for a number already handed out, and the loop draws again;
        // duplicates are thus only excluded within one run.
        if (usadas.insert(n).second) return n;
    }
}

// Defaults: seller 2 and an empty note, which is why most expected rows read "…|2|".
struct Item {
    int comanda;
    int produto;
    const char* descricao;
    const char* quantidade;
    int vendedor = 2;
    const char* obs = "";
};

// Each item carries its own comanda id, which may differ from the comanda it travels in (one test
// relies on that), and gets id -1. Quantities are parsed with Currency::parse and the result is
// dereferenced, so callers pass plain decimal text such as "0.5".
std::unique_ptr<TComanda> comanda(int id, int pessoa, const std::string& nome,
                                  const std::string& obs, const std::vector<Item>& itens) {
    auto c = std::make_unique<TComanda>();
    c->setID(id);
    c->setIDPessoa(pessoa);
    c->setNomePessoa(nome);
    c->setObs(obs);
    for (const Item& i : itens) {
        auto it = std::make_unique<TComandaItens>();
        it->setID(-1);
        it->setIDComanda(i.comanda);
        it->setIDProduto(i.produto);
        it->setIDVendedor(i.vendedor);
        it->setDescricao(i.descricao);
        it->setQuantidade(*Currency::parse(i.quantidade));
        it->setObs(i.obs);
        c->Itens().push_back(std::move(it));
    }
    return c;
}

// Takes the comandas by value and moves them into the list, so callers hand over their vector with
// std::move and it is empty afterwards.
std::string json(std::vector<std::unique_ptr<TComanda>> comandas) {
    TListaComanda lista;
    for (auto& c : comandas) lista.ListaComanda().push_back(std::move(c));
    return ListaComandaToJSON(&lista);
}

// A ticket read back from a capture queue.
struct Ticket {
    cups::CapturedJob job;
    std::string texto;
    long numero = 0;  // the spooler's job id: the order in which tickets were printed
};

// Waits until the spooler has handed every pending job to its queue, so that what a test
// printed is all in the capture folders.
void esperaSpooler() {
    // Bounded to 30 seconds; after that the caller reads whatever has already reached the capture
    // folders.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limite) {
        // lpstat -o lists the jobs still waiting. Empty output means none are left; a failed
        // command (no value) counts as not done, and the loop keeps polling.
        auto out = cups::runCommand("lpstat -o 2>/dev/null");
        if (out && out->empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Every ticket (title of one of the two ticket templates) whose text holds the token, in
// printing order; they are removed from the queues once read.
std::vector<Ticket> tickets(const std::string& token) {
    namespace fs = std::filesystem;
    // Keyed by data file and kept across calls. Jobs that did not match a token stay in the
    // queues, and their text is then extracted only once, however many later calls scan them
    // again.
    static std::map<std::string, std::string> textos;  // data file -> text
    esperaSpooler();
    std::vector<Ticket> achados;
    std::error_code ec;
    // The error_code overloads make a missing capture root or queue folder yield no entries
    // instead of throwing.
    for (const auto& fila : fs::directory_iterator(cups::kCaptureRoot, ec)) {
        for (const auto& f : fs::directory_iterator(fila.path(), ec)) {
            // A captured job is a .meta file and a .data file with the same stem; only the .meta
            // files drive the scan.
            if (f.path().extension() != ".meta") continue;
            auto meta = cups::readMeta(f.path());
            // rfind(…, 0) == 0 is a prefix test. "impressaooutrosdetelado" also starts with
            // "impressaooutros", so it admits both templates.
            if (meta["title"].rfind("impressaooutros", 0) != 0) continue;
            fs::path dados = f.path();
            dados.replace_extension(".data");
            cups::CapturedJob job{fila.path().filename().string(), dados.string(), meta};
            // try_emplace only inserts when the key is new, and only then is the job's text read
            // from its data file.
            auto [it, novo] = textos.try_emplace(job.dataPath);
            if (novo) it->second = cups::jobText(job);
            if (it->second.find(token) == std::string::npos) continue;
            // std::stol throws when the meta has no numeric "job" entry, which fails the test
            // instead of returning a ticket without an order.
            achados.push_back({job, it->second, std::stol(meta["job"])});
        }
    }
    // Directory order is unspecified, so the spooler's job ids give the printing order the tests
    // check, e.g. group 21's ticket before group 25's.
    std::sort(achados.begin(), achados.end(),
              [](const Ticket& a, const Ticket& b) { return a.numero < b.numero; });
    // Found jobs are removed, so a later call with the same or an overlapping token cannot count
    // them twice.
    for (const auto& t : achados) cups::removeJob(t.job);
    return achados;
}

bool contem(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

}  // namespace

// One server and database serve the whole suite; each test only reconfigures the server and resets
// the current printer, and isolates itself through its fresh comanda numbers.
class ComandasTest : public testsupport::ServerSuite {
protected:
    static void SetUpTestSuite() {
        // Loads the schema, the demo data and kSeed once for all tests.
        openServer(TestDatabase::Content::SchemaAndDemo, kSeed);
        namespace fs = std::filesystem;
        // Both ticket templates are copied next to the server's program, overwriting any earlier
        // copy, so the source tree's version is always the one printed.
        const fs::path origem = fs::path(testsupport::sourceDir()) / "relatorios";
        const fs::path destino = fs::path(server->programDir()) / "relatorios";
        fs::create_directories(destino);
        for (const char* nome : {"impressaooutros.fr3", "impressaooutrosdetelado.fr3"})
            fs::copy_file(origem / nome, destino / nome, fs::copy_options::overwrite_existing);
    }
    void SetUp() override {
        // Every test in the suite depends on the capture queues, so all of them are skipped
        // together rather than failing when no scheduler is ready.
        if (!cups::schedulerReady())
            GTEST_SKIP() << "no CUPS scheduler with the capture backend (run scripts/cups-test)";
        // Reapplied before each test.
        server->configure(*db);
        // Prints that select no printer go here.
        ASSERT_TRUE(platform::printing::selectPrinter("ZELK_T7"));
    }

    // The method name goes in the URL with URL-encoded quotes (%22); the returned value is the
    // answer's body.
    static std::string posta(const std::string& corpo) {
        return server->post("%22PostJSONComandasItens%22", corpo);
    }
    // The reason is placed in the path as given, so callers pass it already URL-encoded, e.g.
    // "MOTIVO%20" followed by the number. An empty reason leaves the path ending in a slash.
    static std::string deleta(int item, int pessoa, const std::string& motivoUrl) {
        return server->get("PostDeletaItem/" + std::to_string(item) + "/" + std::to_string(pessoa) +
                           "/" + motivoUrl);
    }

    // Opens a connection of its own for each call. It answers -1 both for no row and for a null
    // first column; e.g. MAX(ID) over an empty table gives -1.
    static int inteiro(const std::string& sql) {
        platform::db::Connection conn(db->params());
        platform::db::Query q(conn);
        q.setSQL(sql);
        q.open();
        return q.eof() ? -1 : q.field(size_t{0}).asIntegerOr(-1);
    }
    // Rows of COMANDASITENS of a comanda, in insertion order: "produto|descricao|qtd|vend|obs".
    static std::vector<std::string> itens(int idComanda) {
        platform::db::Connection conn(db->params());
        platform::db::Query q(conn);
        q.setSQL(
            "SELECT IDPRODUTO, DESCRICAO, QUANTIDADE, IDVENDEDOR, OBS, DATAHORA FROM COMANDASITENS "
            "WHERE IDCOMANDA = :C ORDER BY ID");
        q.param("C").setInteger(idComanda);
        q.open();
        std::vector<std::string> out;
        for (; !q.eof(); q.next()) {
            // Every stored row must carry a timestamp, although neither the post nor criaItem
            // supplies one.
            EXPECT_FALSE(q.field("DATAHORA").isNull());
            // Currency's text drops trailing zeros in the expected rows: a quantity of 2 reads "2"
            // and one of half reads "0.5".
            out.push_back(std::to_string(q.field("IDPRODUTO").asInteger()) + "|" +
                          q.field("DESCRICAO").asString() + "|" +
                          q.field("QUANTIDADE").asCurrency().toString() + "|" +
                          std::to_string(q.field("IDVENDEDOR").asInteger()) + "|" +
                          q.field("OBS").asString());
        }
        return out;
    }
    // A comanda row of our own, closed, so that posting visibly reopens it.
    static int criaComanda() {
        // CODIGO takes the last five digits, e.g. 1234567 gives 34567. Person 0, 'ANTES' and
        // ABERTA 0 are the values a post must visibly replace.
        const int id = novaComanda();
        db->run("INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, OBS, ABERTA) VALUES (" +
                std::to_string(id) + ", " + std::to_string(id % 100000) +
                ", 0, 'ANTES', 'ANTES', 0);");
        return id;
    }
    static std::string cabecalho(int id) {
        platform::db::Connection conn(db->params());
        platform::db::Query q(conn);
        q.setSQL("SELECT IDPESSOA, NOMEPESSOA, OBS, ABERTA FROM COMANDAS WHERE ID = :ID");
        q.param("ID").setInteger(id);
        q.open();
        // Lets a test tell a missing comanda row apart from one with empty fields.
        if (q.eof()) return "<none>";
        return std::to_string(q.field("IDPESSOA").asInteger()) + "|" +
               q.field("NOMEPESSOA").asString() + "|" + q.field("OBS").asString() + "|" +
               std::to_string(q.field("ABERTA").asInteger());
    }
    // A stored item of our own; its id.
    static int criaItem(int idComanda, int produto, const char* descricao) {
        // Seller 3 and quantity 2.5 are what the deletion log and the cancellation ticket are
        // checked against. The row's ID is then read back as the table's highest ID.
        db->run(
            "INSERT INTO COMANDASITENS (IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE) "
            "VALUES (" +
            std::to_string(idComanda) + ", " + std::to_string(produto) + ", 3, '" + descricao +
            "', 2.5);");
        return inteiro("SELECT MAX(ID) FROM COMANDASITENS");
    }
    // Polls the engine's monitoring tables until a statement starting with this text is running
    // (waiting for a row lock, in these tests).
    static bool esperaComando(const std::string& inicio) {
        // Waits at most 30 seconds and answers false when the statement never shows up, which the
        // callers assert only after joining their thread.
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < limite) {
            // The prefix must match the start of the server's statement text exactly as the server
            // sends it. The counting query starts with SELECT, so it never matches itself.
            if (inteiro("SELECT COUNT(*) FROM MON$STATEMENTS S WHERE S.MON$STATE = 1 AND "
                        "S.MON$SQL_TEXT STARTING WITH '" +
                        inicio + "'") > 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Adiciona's last field is the group: A and C go to group 5, B and D to group 2. Grupos lists each
// group once, in ascending order.
TEST(LinhasTicket, GroupsAscendPostingOrderKeptWithinAGroup) {
    TLinhasTicket linhas;
    linhas.Adiciona({1, 10, Currency::fromInt(1), 7, "A", "obs A", 5});
    linhas.Adiciona({2, 11, Currency::fromInt(2), 8, "B", "obs B", 2});
    linhas.Adiciona({3, 12, Currency::fromInt(3), 9, "C", "obs C", 5});
    linhas.Adiciona({4, 13, Currency::fromInt(4), 6, "D", "obs D", 2});
    EXPECT_EQ(linhas.Grupos(), (std::vector<int32_t>{2, 5}));
    ASSERT_NE(linhas.PrimeiraDoGrupo(5), nullptr);
    EXPECT_EQ(linhas.PrimeiraDoGrupo(5)->DESCRICAO, "A");
    EXPECT_EQ(linhas.PrimeiraDoGrupo(2)->DESCRICAO, "B");
    // A group with no line answers nullptr rather than an empty line.
    EXPECT_EQ(linhas.PrimeiraDoGrupo(3), nullptr);

    // Every line of every group, in group order, is what each group's ticket reads.
    auto tabela = linhas.Tabela();
    ASSERT_EQ(tabela->recordCount(), 4u);
    const size_t desc = tabela->field("DESCRICAO").index(),
                 grupo = tabela->field("IDGRUPO").index();
    std::string ordem;
    for (size_t r = 0; r < 4; ++r)
        ordem += tabela->valueAt(r, desc).asString() + tabela->valueAt(r, grupo).asString();
    // Rows sorted by group, and by posting order within a group: B and D (group 2), then A and C
    // (group 5).
    EXPECT_EQ(ordem, "B2D2A5C5");
    for (const char* campo : {"IDPRODUTO", "IDCOMANDA", "QUANTIDADE", "IDVENDEDOR", "OBS"})
        EXPECT_NE(tabela->findField(campo), nullptr) << campo;

    // After Limpa nothing remains, neither lines nor groups.
    linhas.Limpa();
    EXPECT_TRUE(linhas.Vazia());
    EXPECT_TRUE(linhas.Grupos().empty());
}

// The lookup neither folds letter case nor trims spaces, and an empty name is never found.
TEST_F(ComandasTest, PrinterExistsOnlyUnderItsExactName) {
    static const struct {
        const char* nome;
        bool existe;
    } kCases[] = {
        {"ZELK_T1", true},   {"zelk_t1", false}, {"ZELK_T1 ", false},
        {" ZELK_T1", false}, {"", false},        {"NAO_INSTALADA", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(ImpressoraExiste(c.nome), c.existe) << c.nome;
}

TEST_F(ComandasTest, OneTicketPerGroupInAscendingGroupOrder) {
    const int id = criaComanda();
    const std::string k = std::to_string(id);
    std::vector<std::unique_ptr<TComanda>> lista;
    // Product 130 has no print group and product 999 has no product row. Only products 121 (group
    // 21) and 125 (group 25) lead to tickets, and the two ARROZ and BIFE lines share group 21.
    lista.push_back(comanda(id, 4, "JOSÉ", "SEM CEBOLA " + k,
                            {{id, 125, "CERVEJA", "2"},
                             {id, 121, "BIFE", "1", 3, "MAL PASSADO"},
                             {id, 130, "PAO", "3"},
                             {id, 999, "INEXISTENTE", "1"},
                             {id, 121, "ARROZ", "0.5"}}));
    // Posting also reopens the closed comanda and overwrites its header, as the next check shows.
    EXPECT_EQ(posta(json(std::move(lista))), resultado(true));

    EXPECT_EQ(cabecalho(id), "4|JOSÉ|SEM CEBOLA " + k + "|1");
    EXPECT_EQ(itens(id), (std::vector<std::string>{"125|CERVEJA|2|2|", "121|BIFE|1|3|MAL PASSADO",
                                                   "130|PAO|3|2|", "999|INEXISTENTE|1|2|",
                                                   "121|ARROZ|0.5|2|"}));

    auto t = tickets("COMANDA " + k);
    ASSERT_EQ(t.size(), 2u);
    // Group 21 first: the kitchen, with its two lines in posting order; the ticket's seller is
    // its first line's.
    EXPECT_EQ(t[0].job.queue, "ZELK_T1");
    // One copy, as in group 21's COPIAS.
    EXPECT_EQ(t[0].job.copies(), 1);
    EXPECT_TRUE(contem(t[0].texto, "Setor: 21")) << t[0].texto;
    EXPECT_TRUE(contem(t[0].texto, "Vendedor: 3")) << t[0].texto;
    EXPECT_LT(t[0].texto.find("BIFE"), t[0].texto.find("ARROZ")) << t[0].texto;
    EXPECT_TRUE(contem(t[0].texto, "MAL PASSADO")) << t[0].texto;
    for (const char* outro : {"CERVEJA", "PAO", "INEXISTENTE"})
        EXPECT_FALSE(contem(t[0].texto, outro)) << outro;
    // Group 25: the bar, two copies.
    EXPECT_EQ(t[1].job.queue, "ZELK_T2");
    // Group 25's COPIAS of 2 reaches the spooler as the job's copy count.
    EXPECT_EQ(t[1].job.copies(), 2);
    EXPECT_TRUE(contem(t[1].texto, "CERVEJA")) << t[1].texto;
    EXPECT_FALSE(contem(t[1].texto, "BIFE")) << t[1].texto;
}

TEST_F(ComandasTest, GroupsWithoutATicketAndPrinterChoice) {
    const int id = criaComanda();
    const std::string k = std::to_string(id);
    std::vector<std::unique_ptr<TComanda>> lista;
    // Person 0 and empty name and note: the header update still runs with these values.
    lista.push_back(comanda(id, 0, "", "",
                            {{id, 122, "COPIAS NULAS", "1"},
                             {id, 123, "SEM IMPRESSORA", "1"},
                             {id, 124, "NAO INSTALADA", "1"},
                             {id, 126, "OUTRA CAIXA", "1"},
                             {id, 129, "GRUPO SEM LINHA", "1"}}));
    EXPECT_EQ(posta(json(std::move(lista))), resultado(true));
    EXPECT_EQ(itens(id).size(), 5u);

    static const struct {
        const char* queue;
        const char* setor;
        const char* linha;
    } kEsperados[] = {
        {"ZELK_T7", "Setor: 24", "NAO INSTALADA"},  // not installed: the current printer
        {"ZELK_T3", "Setor: 26", "OUTRA CAIXA"},    // the name in other letter case is found
    };
    auto t = tickets("COMANDA " + k);
    // Group 22 (null copies), 23 (no printer) and 99 (no group row) print nothing.
    ASSERT_EQ(t.size(), std::size(kEsperados));
    for (size_t i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].job.queue, kEsperados[i].queue);
        EXPECT_TRUE(contem(t[i].texto, kEsperados[i].setor)) << t[i].texto;
        EXPECT_TRUE(contem(t[i].texto, kEsperados[i].linha)) << t[i].texto;
    }
    // The last ticket's printer stays current for prints that select none.
    EXPECT_EQ(platform::printing::currentPrinter(), "ZELK_T3");
}

TEST_F(ComandasTest, EachComandaGetsItsOwnTicketsAndItemsGoUnderTheirOwnComanda) {
    const int a = criaComanda(), b = criaComanda(), outra = novaComanda();
    std::vector<std::unique_ptr<TComanda>> lista;
    // Comanda a keeps everything under its own id, as a contrast to b.
    lista.push_back(comanda(a, 1, "A", "A", {{a, 121, "FRANGO", "1"}}));
    // The item names another comanda than the one it travels in: it is stored there, and the
    // ticket says so.
    lista.push_back(comanda(b, 2, "B", "B", {{outra, 121, "PEIXE", "1"}, {b, 121, "MASSA", "2"}}));
    // A comanda without a row and without items leaves no trace in the tables or the queues.
    lista.push_back(comanda(novaComanda(), 0, "", "", {}));  // no row, no items: nothing happens
    EXPECT_EQ(posta(json(std::move(lista))), resultado(true));

    EXPECT_EQ(itens(a), (std::vector<std::string>{"121|FRANGO|1|2|"}));
    EXPECT_EQ(itens(b), (std::vector<std::string>{"121|MASSA|2|2|"}));
    EXPECT_EQ(itens(outra), (std::vector<std::string>{"121|PEIXE|1|2|"}));
    // The header of b is written although none of its items is stored under b.
    EXPECT_EQ(cabecalho(b), "2|B|B|1");

    auto ta = tickets("COMANDA " + std::to_string(a));
    ASSERT_EQ(ta.size(), 1u);
    EXPECT_TRUE(contem(ta[0].texto, "FRANGO"));
    EXPECT_FALSE(contem(ta[0].texto, "PEIXE"));
    // Group 21's ticket for comanda b is found under outra's number, the comanda of its first
    // line, and it also holds b's own MASSA line.
    auto tb = tickets("COMANDA " + std::to_string(outra));
    ASSERT_EQ(tb.size(), 1u);
    EXPECT_TRUE(contem(tb[0].texto, "PEIXE"));
    EXPECT_TRUE(contem(tb[0].texto, "MASSA"));
    EXPECT_FALSE(contem(tb[0].texto, "FRANGO"));
}

TEST_F(ComandasTest, AFailingItemKeepsWhatWasWrittenBeforeIt) {
    const int id = criaComanda(), seguinte = criaComanda();
    const std::string longa(251, 'X');  // one character more than the column holds
    std::vector<std::unique_ptr<TComanda>> lista;
    lista.push_back(comanda(id, 5, "FALHA", "FALHA",
                            {{id, 121, "PRIMEIRO", "1"},
                             {id, 121, "SEGUNDO", "1"},
                             {id, 121, longa.c_str(), "1"},
                             {id, 121, "QUARTO", "1"}}));
    lista.push_back(comanda(seguinte, 5, "DEPOIS", "DEPOIS", {{seguinte, 121, "NUNCA", "1"}}));
    // The insert of the too-long description fails and the whole call answers false.
    EXPECT_EQ(posta(json(std::move(lista))), resultado(false));

    EXPECT_EQ(cabecalho(id), "5|FALHA|FALHA|1");
    // The items before the failing one stay stored, the header update stands, and QUARTO is never
    // written.
    EXPECT_EQ(itens(id), (std::vector<std::string>{"121|PRIMEIRO|1|2|", "121|SEGUNDO|1|2|"}));
    EXPECT_EQ(cabecalho(seguinte), "0|ANTES|ANTES|0");  // the comandas after it are not handled
    EXPECT_TRUE(itens(seguinte).empty());
    // No ticket is printed for the comanda whose posting failed, not even for the lines that were
    // stored.
    EXPECT_TRUE(tickets("COMANDA " + std::to_string(id)).empty());
}

TEST_F(ComandasTest, AnswersForWhatIsNoComandaList) {
    static const struct {
        const char* corpo;
        bool resposta;
    } kCases[] = {
        {"null", false},
        {R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[]}})", true},
        {R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[]}})", false},
        {R"("texto")", false},
    };
    const int antes = inteiro("SELECT COUNT(*) FROM COMANDASITENS");
    for (const auto& c : kCases) EXPECT_EQ(posta(c.corpo), resultado(c.resposta)) << c.corpo;
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM COMANDASITENS"), antes);
}

// A device's header update that meets another transaction's uncommitted update of the same
// comanda waits for it, and once that commits, goes through instead of failing the post.
TEST_F(ComandasTest, HeaderUpdateWaitsForAConcurrentUpdateAndThenGoesThrough) {
    const int id = criaComanda();
    platform::db::Connection conn(db->params());
    // A separate transaction updates the same comanda row and keeps it uncommitted, so that the
    // server's header update has to wait on that row.
    platform::db::Transaction outra(conn);
    outra.start();
    platform::db::Query q(conn, &outra);
    q.setSQL("UPDATE COMANDAS SET OBS = 'CAIXA' WHERE ID = :ID");
    q.param("ID").setInteger(id);
    q.execute();

    std::string resposta;
    // The post runs on its own thread because it blocks until the other transaction ends.
    std::thread posta_([&] {
        std::vector<std::unique_ptr<TComanda>> lista;
        lista.push_back(comanda(id, 6, "ESPERA", "ESPERA", {{id, 130, "AGUA", "1"}}));
        resposta = posta(json(std::move(lista)));
    });
    // Commit only once the server's update is seen running, which shows the post really waited.
    const bool esperou = esperaComando("update COMANDAS");
    outra.commit();
    posta_.join();
    // Asserted after the join, so that the thread is never left running when the wait timed out.
    ASSERT_TRUE(esperou);
    EXPECT_EQ(resposta, resultado(true));
    // The post's values replace the 'CAIXA' note the other transaction committed first.
    EXPECT_EQ(cabecalho(id), "6|ESPERA|ESPERA|1");
    EXPECT_EQ(itens(id), (std::vector<std::string>{"130|AGUA|1|2|"}));
}

// Eight devices post to one comanda at once, over HTTP: every item is stored once, every call
// answers true, and every group's ticket reaches that group's printer with that group's lines.
TEST_F(ComandasTest, ConcurrentPostsToOneComanda) {
    const int id = criaComanda();
    const std::string k = std::to_string(id);
    constexpr int kThreads = 8, kRodadas = 3;
    std::atomic<int> falhas{0};
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        threads.emplace_back([&, t] {
            // For t from 1 to 8: proprio is 141..148, and vizinho is the next thread's product,
            // wrapping round. t=3 gives 143 and 144; t=8 gives 148 and 141.
            const int proprio = 140 + t, vizinho = 140 + t % kThreads + 1;
            for (int r = 0; r < kRodadas; ++r) {
                // Descriptions encode thread, round and group, e.g. "T3R0G43" for t=3, r=0,
                // product 143. This makes every stored row distinct and shows which group a line
                // belongs to.
                const std::string a = "T" + std::to_string(t) + "R" + std::to_string(r) + "G" +
                                      std::to_string(proprio - 100);
                const std::string b = "T" + std::to_string(t) + "R" + std::to_string(r) + "G" +
                                      std::to_string(vizinho - 100);
                std::vector<std::unique_ptr<TComanda>> lista;
                lista.push_back(
                    comanda(id, t, "T" + std::to_string(t), "",
                            {{id, proprio, a.c_str(), "1", t}, {id, vizinho, b.c_str(), "1", t}}));
                if (posta(json(std::move(lista))) != resultado(true)) ++falhas;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(falhas.load(), 0);

    auto linhas = itens(id);
    // 8 threads × 3 rounds × 2 items = 48 rows.
    EXPECT_EQ(linhas.size(), size_t{kThreads * kRodadas * 2});
    std::set<std::string> distintas(linhas.begin(), linhas.end());
    // A duplicate row would shrink the set, and a lost row the list; both sizes must stay 48.
    EXPECT_EQ(distintas.size(), linhas.size());

    auto t = tickets("COMANDA " + k);
    // Each post spans two groups and so prints two tickets: 48 tickets in all.
    ASSERT_EQ(t.size(), size_t{kThreads * kRodadas * 2});
    std::map<std::string, int> porFila;
    for (const auto& ticket : t) {
        // ZELK_Tn prints group 4n, and only lines of that group.
        const std::string n = ticket.job.queue.substr(std::string("ZELK_T").size());
        ++porFila[ticket.job.queue];
        EXPECT_TRUE(contem(ticket.texto, "Setor: 4" + n)) << ticket.job.queue << "\n"
                                                          << ticket.texto;
        // Every "G4" in the text must be followed by this queue's digit, so a line of another
        // group inside a ticket fails here.
        for (size_t at = ticket.texto.find("G4"); at != std::string::npos;
             at = ticket.texto.find("G4", at + 1))
            EXPECT_EQ(ticket.texto.substr(at, 3), "G4" + n) << ticket.job.queue << "\n"
                                                            << ticket.texto;
    }
    // Each queue gets its own thread's 3 tickets plus the previous thread's 3 neighbour tickets:
    // 6.
    for (int q = 1; q <= kThreads; ++q)
        EXPECT_EQ(porFila["ZELK_T" + std::to_string(q)], 2 * kRodadas) << q;
}

TEST_F(ComandasTest, DeletionNeedsThePermissionOfAKnownUser) {
    static const struct {
        int pessoa;
        bool permitido;
        const char* porque;
    } kCases[] = {
        {kPessoaAdmin, true, "configuration 0 grants every one"},
        {kPessoaGerente, true, "configuration 28"},
        {40, true, "a row for 28 that says no still grants it"},
        {kPessoaGarcom, false, "no special row"},
        {50, false, "a row for another configuration"},
        {999, false, "no user with that person id gets no rights"},
    };
    for (const auto& c : kCases) {
        const int id = novaComanda();
        const int item = criaItem(id, 130, "SEM GRUPO");
        // The server answers true exactly when it deletes the item.
        EXPECT_EQ(deleta(item, c.pessoa, "teste"), resultado(c.permitido)) << c.porque;
        // The item disappears only when the deletion is allowed, and only then is one log row
        // written. The log row is found by the deleted item's id in IDCOMANDALOG.
        EXPECT_EQ(inteiro("SELECT COUNT(*) FROM COMANDASITENS WHERE ID = " + std::to_string(item)),
                  c.permitido ? 0 : 1)
            << c.porque;
        EXPECT_EQ(inteiro("SELECT COUNT(*) FROM COMANDASITENSLOG WHERE IDCOMANDALOG = " +
                          std::to_string(item)),
                  c.permitido ? 1 : 0)
            << c.porque;
    }
}

TEST_F(ComandasTest, DeletionLogsTheItemAndPrintsTheCancellation) {
    const int id = novaComanda();
    const std::string k = std::to_string(id);
    const int item = criaItem(id, 131, "SOPA COM TORRADA");
    // With an empty reason, both the log row and the ticket carry DELETEADO VIA APP.
    EXPECT_EQ(deleta(item, kPessoaGerente, ""), resultado(true));
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM COMANDASITENS WHERE ID = " + std::to_string(item)), 0);

    platform::db::Connection conn(db->params());
    platform::db::Query q(conn);
    q.setSQL("SELECT * FROM COMANDASITENSLOG WHERE IDCOMANDALOG = :ID");
    q.param("ID").setInteger(item);
    q.open();
    ASSERT_FALSE(q.eof());
    // IDUSUARIO stays 0, while IDUSERDELETE holds the acting user's code, 3 for person 3.
    EXPECT_EQ(q.field("IDUSUARIO").asInteger(), 0);
    EXPECT_FALSE(q.field("DATAHORA").isNull());
    EXPECT_EQ(q.field("IDPRODUTO").asInteger(), 131);
    EXPECT_EQ(q.field("DESCRICAO").asString(), "SOPA COM TORRADA");  // the item's own
    EXPECT_EQ(q.field("QUANTIDADE").asCurrency().toString(), "2.5");
    EXPECT_EQ(q.field("IDCOMANDA").asInteger(), id);
    EXPECT_EQ(q.field("MOTIVO").asString(), "DELETEADO VIA APP");
    EXPECT_EQ(q.field("IDUSERDELETE").asInteger(), 3);  // the acting user's code
    q.next();
    EXPECT_TRUE(q.eof());

    auto t = tickets("COMANDA " + k);
    ASSERT_EQ(t.size(), 1u);
    // Group 31's first printer, ZELK_T4, is installed and is used; its secondary is not.
    EXPECT_EQ(t[0].job.queue, "ZELK_T4");
    EXPECT_EQ(t[0].job.title().rfind("impressaooutrosdetelado", 0), 0u);
    // The ticket names the product's own description, not the stored item's "SOPA COM TORRADA" as
    // in the log.
    EXPECT_TRUE(contem(t[0].texto, "131 - SOPA DO DIA")) << t[0].texto;  // the product's
    EXPECT_TRUE(contem(t[0].texto, "DELETEADO VIA APP")) << t[0].texto;
    EXPECT_TRUE(contem(t[0].texto, "Vendedor: 3")) << t[0].texto;
    EXPECT_TRUE(contem(t[0].texto, "Setor: 31")) << t[0].texto;
}

TEST_F(ComandasTest, CancellationGoesToTheFirstInstalledPrinter) {
    static const struct {
        int produto;
        const char* fila;  // nullptr: no ticket
        int copias;
        const char* porque;
    } kCases[] = {
        {132, "ZELK_T5", 1, "first printer not installed: the secondary"},
        {133, "ZELK_T6", 1, "first printer installed in other letter case: the secondary"},
        {134, "ZELK_T7", 3, "neither installed: the current printer"},
        {135, nullptr, 0, "no first printer: no ticket, even with a secondary"},
        {130, nullptr, 0, "product without a group"},
        {999, nullptr, 0, "product that does not exist"},
    };
    for (const auto& c : kCases) {
        // Reselected each round because a printed ticket can leave its printer current, and the
        // third case expects ZELK_T7 to be the current printer.
        ASSERT_TRUE(platform::printing::selectPrinter("ZELK_T7"));
        const int id = novaComanda();
        const int item = criaItem(id, c.produto, "ITEM");
        // The reason contains the fresh comanda number, so the ticket is found by the reason
        // itself, and it travels encoded with %20 for the space.
        const std::string motivo = "MOTIVO " + std::to_string(id);
        EXPECT_EQ(deleta(item, kPessoaAdmin, "MOTIVO%20" + std::to_string(id)), resultado(true))
            << c.porque;
        auto t = tickets(motivo);
        // For these products the deletion still answers true; only the ticket is missing.
        if (!c.fila) {
            EXPECT_TRUE(t.empty()) << c.porque;
            continue;
        }
        ASSERT_EQ(t.size(), 1u) << c.porque;
        EXPECT_EQ(t[0].job.queue, c.fila) << c.porque;
        EXPECT_EQ(t[0].job.copies(), c.copias) << c.porque;
    }
}

TEST_F(ComandasTest, DeletingAnItemTwiceOrAMissingOne) {
    const int id = novaComanda();
    const int item = criaItem(id, 130, "UMA VEZ");
    EXPECT_EQ(deleta(item, kPessoaAdmin, "x"), resultado(true));
    // The second deletion finds no row and answers false without writing another log row; item id
    // 0 does the same.
    EXPECT_EQ(deleta(item, kPessoaAdmin, "x"), resultado(false));
    EXPECT_EQ(deleta(0, kPessoaAdmin, "x"), resultado(false));
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM COMANDASITENSLOG WHERE IDCOMANDALOG = " +
                      std::to_string(item)),
              1);
}

// Two devices delete one item at the same moment: the second waits for the first, whose
// deletion then stands; the second answers false and leaves no log row of its own.
TEST_F(ComandasTest, ConcurrentDeletionOfOneItemLogsItOnce) {
    const int id = novaComanda();
    const int item = criaItem(id, 130, "DISPUTADO");
    platform::db::Connection conn(db->params());
    platform::db::Transaction primeira(conn);
    primeira.start();
    platform::db::Query q(conn, &primeira);
    // A plain DELETE in an uncommitted transaction holds the row and, unlike the server's
    // deletion, writes no log row.
    q.setSQL("DELETE FROM COMANDASITENS WHERE ID = :ID");
    q.param("ID").setInteger(item);
    q.execute();

    std::string resposta;
    std::thread segunda([&] { resposta = deleta(item, kPessoaAdmin, "segunda"); });
    // The server's deletion statement uses the alias CI, which is part of the prefix that is
    // waited for.
    const bool esperou = esperaComando("DELETE FROM COMANDASITENS CI");
    primeira.commit();
    segunda.join();
    ASSERT_TRUE(esperou);
    // Once the first transaction commits, the server's deletion finds nothing, answers false, and
    // leaves the log empty for this item.
    EXPECT_EQ(resposta, resultado(false));
    EXPECT_EQ(inteiro("SELECT COUNT(*) FROM COMANDASITENSLOG WHERE IDCOMANDALOG = " +
                      std::to_string(item)),
              0);
}

// The shared support main runs these tests with the GUI application that printing relies on.
int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
