// Report printing of the server class and the comanda mirror, printed on the CUPS capture queues
// and read back as PDF text.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/printing/Printers.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/transfer/utComandas.h"
#include "tests/support/Database.h"
#include "tests/support/GuiTestMain.h"
#include "tests/support/ServerHarness.h"
#include "tests/support/TempDir.h"
#include "tests/support/cups/CaptureQueue.h"

namespace fs = std::filesystem;
namespace cups = testsupport::cups;
using testsupport::TempDir;
using testsupport::TestDatabase;

namespace {

// Title every mirror job must carry; espelhos skips a captured job with any other title, even when
// its text holds the token.
const char* const kTitulo = "comanda_espelho";

// Tokens are one word (no hyphen), so that a wrapped memo never splits them.
std::string novoToken() {
    // One generator for the whole program, seeded once from std::random_device, so tokens differ
    // between tests and between runs.
    static std::mt19937_64 rng(std::random_device{}());
    // The remainder is below 9000000000, so the number runs from 1000000000 to 9999999999 and
    // every token is "Q" plus exactly ten digits, e.g. "Q1000000000" at the low end.
    return "Q" + std::to_string(1000000000 + rng() % 9000000000ULL);
}

void escreve(const fs::path& caminho, const std::string& texto) {
    // Creates every missing folder on the way, so a test can write into relatorios or
    // relatorios/personalizados of a temporary folder that starts empty.
    fs::create_directories(caminho.parent_path());
    testsupport::writeFile(caminho.string(), texto);
}

std::string fonte(const std::string& relativo) {
    // Reads a file of the source tree, so a test can copy the real mirror template into its own
    // program folder.
    return testsupport::readFile(testsupport::sourceDir() + "/" + relativo);
}

// A small mirror template: a heading of static text (no brackets: that would be an expression
// unless meant as one) and one line per item with its description.
std::string modelo(const std::string& cabecalho, const std::string& impressora = "Default") {
    // The heading and the printer name go into XML attributes as given. The one data band repeats
    // for each row of the ITENS dataset and prints "ITEM " followed by the row's description,
    // which tests look for, e.g. "ITEM LINHA". PrintOptions.Printer takes the printer argument,
    // "Default" unless a test names another.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<TfrxReport Version="6.9" PrintOptions.Printer=")" +
           impressora + R"(" PrintOptions.ShowDialog="False" ScriptLanguage="PascalScript">
  <Datasets><item DataSet="frxDBDataset1" DataSetName="ITENS"/></Datasets>
  <TfrxReportPage Name="Page1" PaperWidth="80" PaperHeight="120" LeftMargin="3" RightMargin="3" TopMargin="3" BottomMargin="3">
    <TfrxReportTitle Name="ReportTitle1" Height="40" Top="0" Width="279">
      <TfrxMemoView Name="memCab" Left="0" Top="0" Width="279" Height="36" Font.Height="-12" Font.Name="Arial" Text=")" +
           cabecalho + R"("/>
    </TfrxReportTitle>
    <TfrxMasterData Name="MasterData1" Height="18" Top="60" Width="279" DataSet="frxDBDataset1" DataSetName="ITENS" RowCount="0">
      <TfrxMemoView Name="memDesc" Left="0" Top="0" Width="279" Height="18" Font.Height="-12" Font.Name="Arial" Text="ITEM [ITENS.&#34;DESCRICAO&#34;]"/>
    </TfrxMasterData>
  </TfrxReportPage>
</TfrxReport>
)";
}

// A captured job kept with the text read from it, so a test can check both the queue it reached
// and what it printed.
struct Espelho {
    cups::CapturedJob job;
    std::string texto;
};

// Mirror jobs (on any capture queue) whose text holds the token, waiting until `quantos` have
// arrived. Each job's text is read once; other programs' jobs stay where they are.
std::vector<Espelho> espelhos(const std::string& token, size_t quantos,
                              std::chrono::seconds prazo = std::chrono::seconds(20)) {
    // The mutex makes concurrent callers take turns. The static map keeps the text of each data
    // file for the whole program, so a job seen in an earlier pass or call is never converted
    // twice.
    static std::mutex mutex;
    static std::map<std::string, std::string> textos;  // data file -> text
    std::lock_guard lock(mutex);
    const auto limite = std::chrono::steady_clock::now() + prazo;
    for (;;) {
        std::vector<Espelho> achados;
        // A zero wait makes each pass just list the jobs present now; this loop does the waiting
        // itself.
        for (const auto& job : cups::waitForJobs(kTitulo, 0, std::chrono::milliseconds(0))) {
            if (job.title() != kTitulo) continue;
            auto it = textos.find(job.dataPath);
            // On the first sight of a data file its text is extracted and stored; later passes
            // reuse the stored text.
            if (it == textos.end()) it = textos.emplace(job.dataPath, cups::jobText(job)).first;
            if (it->second.find(token) != std::string::npos) achados.push_back({job, it->second});
        }
        // Returns once enough matching jobs are seen, or at the deadline with whatever matched,
        // which may be fewer or none, so callers check the count. Only the matched jobs are
        // removed; jobs holding other tokens stay queued for the calls that look for them.
        if (achados.size() >= quantos || std::chrono::steady_clock::now() >= limite) {
            for (const auto& e : achados) cups::removeJob(e.job);
            return achados;
        }
        // 100 ms between passes: with the default 20-second deadline that is about 200 passes
        // before giving up.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// One database for the program; each test seeds comandas of its own ids.
const TestDatabase& base() {
    // Built on the first call and shared by every test in the program. Tests use comanda ids 101
    // to 109, one set each, so their rows never meet.
    static TestDatabase db(TestDatabase::Content::SchemaAndDemo);
    return db;
}

struct Item {
    int produto;
    const char* quantidade;
    const char* descricao;  // "$" becomes the test's token
    const char* datahora;
};

// Builds one script, the open comanda first and then one COMANDASITENS row per item, each with
// seller 2 and not cancelled, and runs it in a single call. The quantity is pasted into the SQL as
// number text, e.g. "1.5".
void semeiaComanda(int id, int codigo, int pessoa, const std::vector<Item>& itens,
                   const std::string& token) {
    std::string sql =
        "INSERT INTO COMANDAS (ID, CODIGO, IDPESSOA, NOMEPESSOA, ABERTA, "
        "DATAABERTURA, EMPRESA) VALUES (" +
        std::to_string(id) + ", " + std::to_string(codigo) + ", " + std::to_string(pessoa) +
        ", 'MESA', 1, '2024-06-01 11:00:00', 1);\n";
    for (const auto& item : itens) {
        std::string descricao = item.descricao;
        // Only the first "$" is replaced: "PRIMEIRO$" becomes "PRIMEIRO" directly followed by the
        // token, which is the form the tests later search for.
        if (auto at = descricao.find('$'); at != std::string::npos) descricao.replace(at, 1, token);
        sql +=
            "INSERT INTO COMANDASITENS (IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, "
            "QUANTIDADE, CANCELADO, DATAHORA) VALUES (" +
            std::to_string(id) + ", " + std::to_string(item.produto) + ", 2, '" + descricao +
            "', " + item.quantidade + ", 0, '" + item.datahora + "');\n";
    }
    base().run(sql);
}

int idDoItem(const std::string& descricao) {
    // Opens a connection of its own on each call. The result is -1 when no item has exactly this
    // description.
    platform::db::Connection conexao(base().params());
    platform::db::Query q(conexao);
    q.setSQL("SELECT ID FROM COMANDASITENS WHERE DESCRICAO = :D");
    q.param("D").setString(descricao);
    q.open();
    return q.eof() ? -1 : q.field("ID").asInteger();
}

std::string iniDoBanco(const std::string& extra = {}) {
    const auto& db = base();
    // The database section comes first; extra sections such as "[CONFIG]\nLetraMapea=\n" are
    // appended after it.
    return db.iniSection() + extra;
}

// Runs the server class in a program folder of the test's own.
class ImpressaoTest : public ::testing::Test {
protected:
    // Skips the test when no scheduler is ready. Otherwise it builds the shared database, points
    // the program folder at this test's temporary folder and selects ZELK_T5, where a print with a
    // "Default" template lands.
    void SetUp() override {
        if (!cups::schedulerReady())
            GTEST_SKIP() << "no CUPS scheduler with the capture backend (run scripts/cups-test)";
        base();
        platform::system::setProgramFolder(m_programa.path());
        platform::printing::selectPrinter("ZELK_T5");
    }
    // Clears the program folder so nothing later keeps using this test's temporary folder after
    // TempDir removes it.
    void TearDown() override { platform::system::setProgramFolder({}); }

    fs::path programa() const { return m_programa.path(); }
    void configura(const std::string& extra = {}) {
        // zelkconfig.ini in the program folder holds the database section plus the case's extra
        // text.
        escreve(programa() / "zelkconfig.ini", iniDoBanco(extra));
    }
    static bool imprime(int id) {
        // A new server object for each print, so no state carries from one print to the next
        // within a test.
        TServerMethods1 servidor;
        return servidor.PostImprime(id);
    }

    TempDir m_programa;
};

TEST_F(ImpressaoTest, MirrorHoldsTheLastBatchOnTheRealTemplate) {
    const std::string token = novoToken();
    // The name has 30 characters; only the first 25 are expected on the mirror.
    base().run(
        "INSERT INTO PESSOAS (CODIGO, NOME, APELIDO, CLIENTE, ATIVO) VALUES (501, "
        "'ANA BEATRIZ DE OLIVEIRA SANTOS', 'ANA', 1, 1);");
    // Two batches ten minutes apart; the later one spreads over 40 seconds.
    semeiaComanda(101, 901, 501,
                  {{1, "2", "PRIMEIRO$", "2024-06-01 12:00:00"},
                   {4, "1", "SEGUNDO$", "2024-06-01 12:00:10"},
                   {3, "2", "TERCEIRO$", "2024-06-01 12:10:00"},
                   {5, "1.5", "QUARTO$", "2024-06-01 12:10:40"}},
                  token);
    // No extra section: LetraMapea is absent, and the real template sits in the program's
    // relatorios folder.
    configura();
    escreve(programa() / "relatorios" / "comanda_espelho.fr3",
            fonte("relatorios/comanda_espelho.fr3"));

    ASSERT_TRUE(imprime(101));

    // Exactly one job must match the token; a second mirror holding the earlier batch would also
    // match.
    auto jobs = espelhos(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    const std::string& texto = jobs[0].texto;
    EXPECT_EQ(jobs[0].job.queue, "ZELK_T5");
    EXPECT_EQ(jobs[0].job.copies(), 1);
    EXPECT_NE(texto.find("COMANDA 901"), std::string::npos) << texto;
    EXPECT_NE(texto.find("TERCEIRO" + token), std::string::npos) << texto;
    EXPECT_NE(texto.find("QUARTO" + token), std::string::npos) << texto;
    // Items stamped 12:00:00 and 12:00:10 belong to the earlier batch and must not print; only the
    // two items from 12:10 print.
    EXPECT_EQ(texto.find("PRIMEIRO" + token), std::string::npos) << texto;
    EXPECT_EQ(texto.find("SEGUNDO" + token), std::string::npos) << texto;
    // The person's name cut at 25 characters, each item's price times quantity, the seller.
    EXPECT_NE(texto.find("Cliente: ANA BEATRIZ DE OLIVEIRA S"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("SANTOS"), std::string::npos) << texto;
    EXPECT_NE(texto.find("50,00"), std::string::npos) << texto;  // 2 x 25.00
    EXPECT_NE(texto.find("14,25"), std::string::npos) << texto;  // 1.5 x 9.50
    // 64,25 is the sum of the two printed lines, 50,00 plus 14,25; the amounts use a comma as
    // decimal separator.
    EXPECT_NE(texto.find("64,25"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Vendedor: CARLOS ALBERTO DE SOUZA"), std::string::npos) << texto;
}

TEST_F(ImpressaoTest, TemplateLookupFollowsLetraMapeaAndThePlacesInOrder) {
    // Chooses which of a case's three folders a template file is written into: the program folder,
    // the base named by LetraMapea, or the current working folder.
    enum Raiz { Programa, Base, Atual };
    struct Modelo {
        Raiz raiz;
        const char* caminho;
        const char* marca;
    };
    // "$BASE" in the key stands for a folder of the test's own.
    static const struct {
        const char* caso;
        const char* letraMapea;  // nullptr: no key
        std::vector<Modelo> modelos;
        const char* esperado;
    } kCases[] = {
        {"missing key: c: names no folder here, nor one under the current folder",
         nullptr,
         {{Atual, "c:relatorios/personalizados/comanda_espelho.fr3", "ATUALPERS"},
          {Atual, "c:relatorios/comanda_espelho.fr3", "ATUALREL"},
          {Programa, "relatorios/personalizados/comanda_espelho.fr3", "PROGPERS"},
          {Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "PROGREL"},
        {"windows base with a backslash",
         "C:\\",
         {{Atual, "C:\\relatorios/personalizados/comanda_espelho.fr3", "ATUALPERS"},
          {Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "PROGREL"},
        {"empty key: customised templates of the program folder win",
         "",
         {{Programa, "relatorios/personalizados/comanda_espelho.fr3", "PROGPERS"},
          {Atual, "comanda_espelho", "CAMINHO"},
          {Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "PROGPERS"},
        {"empty key: the name as a path comes before the templates folder",
         "",
         {{Atual, "comanda_espelho", "CAMINHO"},
          {Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "CAMINHO"},
        {"folder key: customised templates under the base win",
         "$BASE/",
         {{Base, "relatorios/personalizados/comanda_espelho.fr3", "BASEPERS"},
          {Base, "relatorios/comanda_espelho.fr3", "BASEREL"},
          {Programa, "relatorios/personalizados/comanda_espelho.fr3", "PROGPERS"},
          {Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "BASEPERS"},
        {"folder key: the base's templates come before the program's",
         "$BASE/",
         {{Base, "relatorios/comanda_espelho.fr3", "BASEREL"},
          {Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "BASEREL"},
        {"folder key without templates: the program's",
         "$BASE/",
         {{Programa, "relatorios/comanda_espelho.fr3", "PROGREL"}},
         "PROGREL"},
    };

    // This item has no "$", so the token argument is unused; each case puts its own token in the
    // template heading instead.
    semeiaComanda(102, 902, 0, {{1, "1", "LINHA", "2024-06-01 13:00:00"}}, "");
    // Kept so the working folder can be restored, since each case moves into its own folder for
    // the Atual templates.
    const fs::path inicial = fs::current_path();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        // Fresh folders for every case, so templates written for one case never reach the next.
        TempDir programaDoCaso, baseDoCaso, atual;
        platform::system::setProgramFolder(programaDoCaso.path());
        fs::current_path(atual.path());
        const std::string token = novoToken();

        std::string chave;
        if (c.letraMapea) {
            chave = c.letraMapea;
            // "$BASE" is five characters long; it is replaced by the case's base folder, so
            // "$BASE/" becomes that folder's path followed by a slash.
            if (auto at = chave.find("$BASE"); at != std::string::npos)
                chave.replace(at, 5, baseDoCaso.path());
            chave = "[CONFIG]\nLetraMapea=" + chave + "\n";
        }
        escreve(fs::path(programaDoCaso.path()) / "zelkconfig.ini", iniDoBanco(chave));
        // Each template's heading reads "MARCA <mark> <token>", so the printed text shows which
        // file was chosen.
        for (const auto& m : c.modelos) {
            const fs::path raiz = m.raiz == Programa ? fs::path(programaDoCaso.path())
                                  : m.raiz == Base   ? fs::path(baseDoCaso.path())
                                                     : fs::path(atual.path());
            escreve(raiz / m.caminho, modelo(std::string("MARCA ") + m.marca + " " + token));
        }

        const bool resposta = imprime(102);
        // Restored before any ASSERT, so a failing case cannot leave the process inside a folder
        // that TempDir deletes.
        fs::current_path(inicial);
        EXPECT_TRUE(resposta);
        auto jobs = espelhos(token, 1);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_NE(jobs[0].texto.find(std::string("MARCA ") + c.esperado), std::string::npos)
            << jobs[0].texto;
        // The item line shows that the chosen file was also filled with the comanda's data.
        EXPECT_NE(jobs[0].texto.find("ITEM LINHA"), std::string::npos) << jobs[0].texto;
    }
}

TEST_F(ImpressaoTest, NoTemplateAnywherePrintsNothingAndAnswersTrue) {
    const std::string token = novoToken();
    semeiaComanda(103, 903, 0, {{1, "1", "SEM$", "2024-06-01 14:00:00"}}, token);
    // LetraMapea is empty and no template exists in any place that is searched.
    configura("[CONFIG]\nLetraMapea=\n");

    // The answer is true even though there is nothing to print.
    EXPECT_TRUE(imprime(103));

    // The same mirror once the template exists: a queue handles its jobs in order, so an
    // earlier job would arrive first.
    escreve(programa() / "relatorios" / "comanda_espelho.fr3", modelo("DEPOIS"));
    EXPECT_TRUE(imprime(103));
    auto jobs = espelhos(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_NE(jobs[0].texto.find("DEPOIS"), std::string::npos);
}

TEST_F(ImpressaoTest, DeclaredFunctionsAreEmptyAndTheMirrorVariablesAreSet) {
    const std::string token = novoToken();
    semeiaComanda(104, 904, 0, {{1, "1", "FUNC$", "2024-06-01 15:00:00"}}, token);
    configura("[CONFIG]\nLetraMapea=\n");
    // The heading calls eight declared functions separated by seven bars, then prints the comanda
    // id, four mirror variables and three ID columns of the item dataset.
    escreve(programa() / "relatorios" / "comanda_espelho.fr3",
            modelo("F([SONUMEROS('A1B2')]|[TIRAPONTO('1.2')]|[VALOREXTENSO(1)]|"
                   "[FormatarCPFCNPJ('1')]|[FormataFone('1')]|[NOMEMES(1, 1)]|"
                   "[CALCJUROS(1, 2)]|[DATAEXTENSO(Now)]) ID=[IDCOMANDA] "
                   "E=[ZELK_IDEMPRESA]/[ZELK_IDUSUARIO]/[ZELK_IDLOCALESTOQUE]/[EMPRESA] "
                   "C=[ITENS.&#34;ID&#34;]/[ITENS.&#34;IDCOMANDA&#34;]/[ITENS.&#34;ID_1&#34;]"));

    ASSERT_TRUE(imprime(104));

    auto jobs = espelhos(token, 1);
    ASSERT_EQ(jobs.size(), 1u);
    // Every function yields empty text, so only "F(" with the seven bars and ")" remains; ID is
    // the printed comanda, 104, and each of the four variables prints 0.
    EXPECT_NE(jobs[0].texto.find("F(|||||||) ID=104 E=0/0/0/0"), std::string::npos)
        << jobs[0].texto;
    // Both tables hold an ID: the comanda's keeps the name, the item's is "ID_1".
    EXPECT_NE(jobs[0].texto.find("C=104/104/" + std::to_string(idDoItem("FUNC" + token))),
              std::string::npos)
        << jobs[0].texto;
}

TEST_F(ImpressaoTest, MirrorGoesToThePrinterTheLastPrintSelected) {
    const std::string token = novoToken();
    semeiaComanda(105, 905, 0, {{1, "1", "DESTINO$", "2024-06-01 16:00:00"}}, token);
    configura("[CONFIG]\nLetraMapea=\n");
    const fs::path arquivo = programa() / "relatorios" / "comanda_espelho.fr3";
    static const struct {
        const char* caso;
        const char* impressoraDoModelo;
        const char* fila;
    } kCases[] = {
        {"a template with the default printer keeps the ticket's printer", "Default", "ZELK_T7"},
        {"a template naming a printer that is not installed changes nothing", "NAO_INSTALADA",
         "ZELK_T7"},
        {"a template naming an installed printer goes there, in any letter case", "zelk_t8",
         "ZELK_T8"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        // As a ticket print leaves it: its group's printer stays current after the print.
        platform::printing::withSelectedPrinter("ZELK_T7", [](const std::string&) {});
        // The template is rewritten for each case, with the case's printer name in
        // PrintOptions.Printer.
        escreve(arquivo, modelo(std::string("DESTINO ") + c.fila, c.impressoraDoModelo));

        ASSERT_TRUE(imprime(105));

        auto jobs = espelhos(token, 1);
        ASSERT_EQ(jobs.size(), 1u);
        // The job must reach the expected queue; in the last case "zelk_t8" resolves to ZELK_T8.
        EXPECT_EQ(jobs[0].job.queue, c.fila);
        // After the print, the current printer is the queue the mirror went to, so the template's
        // printer stays selected afterwards.
        EXPECT_EQ(platform::printing::currentPrinter(), c.fila);
    }
}

// Every line of the program's daily logs, as UTF-8.
std::string logDiario(const fs::path& programa) {
    // The error_code form turns a missing log folder into an empty result instead of an exception.
    // Files are read in directory order, so checks search the whole text.
    std::string tudo;
    std::error_code ec;
    for (const auto& f : fs::directory_iterator(programa / "log", ec))
        tudo += platform::text::cp1252ToUtf8(testsupport::readFile(f.path().string()));
    return tudo;
}

TEST_F(ImpressaoTest, PrintsThatFailAreLoggedWithTheTemplateAndNeverTakenForPrinted) {
    const std::string token = novoToken();
    semeiaComanda(109, 909, 0, {{1, "1", "LOG$", "2024-06-01 19:00:00"}}, token);
    // Group 71 prints to ZELK_T2 with one copy, and product 171 belongs to it, so the ticket item
    // below is routed to that group.
    base().run(
        "INSERT INTO GRUPOIMPRESSAO (ID, DESCRICAO, IMPRESSORA, IMPRESSORASECUNDARIA, COPIAS) "
        "VALUES (71, 'G71', 'ZELK_T2', NULL, 1);\n"
        "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, IDGRUPOIMPRESSAO) VALUES (171, 'P71', 71);");
    configura("[CONFIG]\nLetraMapea=\n");
    const fs::path espelho = programa() / "relatorios" / "comanda_espelho.fr3";
    const fs::path ticket = programa() / "relatorios" / "impressaooutros.fr3";
    // Files cut off in the middle, as a copy that broke off leaves them.
    const std::string inteiro = modelo("QUEBRADO " + token);
    // Half of the template's text, so the XML stops partway through.
    escreve(espelho, inteiro.substr(0, inteiro.size() / 2));
    escreve(ticket, inteiro.substr(0, inteiro.size() / 2));

    // The mirror's answer is as before; nothing reaches a printer.
    EXPECT_TRUE(imprime(109));
    // With the broken mirror template gone, the second print finds no template; both outcomes are
    // expected in the log.
    fs::remove(espelho);
    EXPECT_TRUE(imprime(109));
    // A two-second deadline is enough because no job is expected: neither print may produce one
    // holding the token.
    EXPECT_TRUE(espelhos(token, 1, std::chrono::seconds(2)).empty());

    // A kitchen ticket whose template is broken: the items are stored, the ticket is not
    // printed and says so.
    TListaComanda lista;
    auto comanda = std::make_unique<TComanda>();
    comanda->setID(109);
    auto item = std::make_unique<TComandaItens>();
    item->setID(-1);
    item->setIDComanda(109);
    item->setIDProduto(171);
    item->setIDVendedor(2);
    item->setDescricao("TICKET" + token);
    item->setQuantidade(platform::Currency::fromInt(1));
    comanda->Itens().push_back(std::move(item));
    lista.ListaComanda().push_back(std::move(comanda));
    platform::rest::JsonDocument json;
    // The list goes through its own JSON writer and is parsed back, giving the server method a
    // parsed value.
    json.Parse(ListaComandaToJSON(&lista).c_str());
    ASSERT_FALSE(json.HasParseError());
    {
        TServerMethods1 servidor;
        // The call still answers true although the ticket itself was not printed.
        EXPECT_TRUE(servidor.PostJSONComandasItens(&json));
    }

    const std::string log = logDiario(programa());
    // Each fragment must appear somewhere in the day's log: two report errors naming the files
    // that failed and one print error naming group 71, comanda 109 and the ticket template.
    for (const std::string& esperado : std::vector<std::string>{
             "tipo: ERRO NO RELATÓRIO descricao: template XML broken at line",
             "erro: " + espelho.string() + " |",
             "tipo: ERRO NO RELATÓRIO descricao: modelo de relatório não encontrado: "
             "comanda_espelho",
             "erro: " + ticket.string() + " |",
             std::string("tipo: ERRO NA IMPRESSÃO descricao: ticket do grupo 71 da comanda 109 não "
                         "foi impresso erro: ") +
                 ticket.string()})
        EXPECT_NE(log.find(esperado), std::string::npos) << esperado << " in\n" << log;
}

// The mirror as a client asks for it, over HTTP.
TEST(ImpressaoRestTest, PostImprimeOverHttp) {
    // This test has no fixture, so the scheduler check is repeated here.
    if (!cups::schedulerReady())
        GTEST_SKIP() << "no CUPS scheduler with the capture backend (run scripts/cups-test)";
    // The harness's server prints mirrors with a "Default" template to ZELK_T6.
    platform::printing::selectPrinter("ZELK_T6");
    const std::string token = novoToken();
    // The two items are half an hour apart, so they fall in separate batches and only LOTE is
    // expected on the mirror.
    semeiaComanda(
        107, 907, 4,
        {{1, "1", "ANTES$", "2024-06-01 18:00:00"}, {2, "1", "LOTE$", "2024-06-01 18:30:00"}},
        token);
    // Comanda 108 shares the token but is printed only later, under a template whose heading
    // carries a different token.
    semeiaComanda(108, 908, 987654, {{1, "1", "SEMPESSOA$", "2024-06-01 18:00:00"}}, token);

    testsupport::ServerHarness servidor;
    // The harness gets the shared database and has a program folder of its own, where the template
    // is copied next.
    servidor.configure(base());
    const fs::path arquivo = fs::path(servidor.programDir()) / "relatorios" / "comanda_espelho.fr3";
    escreve(arquivo, fonte("relatorios/comanda_espelho.fr3"));

    // A GET, and a POST with the name in quotes as the clients send it.
    EXPECT_EQ(servidor.get("PostImprime/107"), R"({"result":[true]})");
    EXPECT_EQ(servidor.post("%22PostImprime%22/107", ""), R"({"result":[true]})");
    // Two jobs: one from the GET and one from the POST, both for comanda 107.
    auto jobs = espelhos(token, 2);
    ASSERT_EQ(jobs.size(), 2u);
    for (const auto& e : jobs) {
        EXPECT_EQ(e.job.queue, "ZELK_T6");
        EXPECT_NE(e.texto.find("LOTE" + token), std::string::npos) << e.texto;
        EXPECT_EQ(e.texto.find("ANTES" + token), std::string::npos) << e.texto;
        EXPECT_NE(e.texto.find("Cliente: JOÃO PEREIRA DA SILVA"), std::string::npos) << e.texto;
    }

    // An unknown comanda, and one whose person is gone: an empty mirror, still true.
    for (const char* id : {"999999", "108"}) {
        SCOPED_TRACE(id);
        // A new token for each id, so the job printed for 999999 cannot be taken for the one
        // printed for 108.
        const std::string vazio = novoToken();
        escreve(arquivo, modelo("VAZIO " + vazio + " ID=[IDCOMANDA]"));
        EXPECT_EQ(servidor.get(std::string("PostImprime/") + id), R"({"result":[true]})");
        auto vazios = espelhos(vazio, 1);
        ASSERT_EQ(vazios.size(), 1u);
        EXPECT_NE(vazios[0].texto.find(std::string("ID=") + id), std::string::npos)
            << vazios[0].texto;
        // No "ITEM" line is expected: the mirror lists no item for either id.
        EXPECT_EQ(vazios[0].texto.find("ITEM"), std::string::npos) << vazios[0].texto;
    }

    // The database out of reach: false, and nothing printed.
    servidor.configureText("[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=" +
                           servidor.programDir() + "/nao_existe.fdb\n");
    EXPECT_EQ(servidor.get("PostImprime/107"), R"({"result":[false]})");
}

}  // namespace

int main(int argc, char** argv) { return testsupport::runGuiTests(argc, argv); }
