// The report environment of the connection data module on a demo database, with its windows on
// the offscreen platform, driven as an operator would: timers find the message dialog, the
// preview, the e-mail form and the designer, read them and close them.

#include "common/uConnectionRelatorio.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "common/uConnection.h"
#include "common/uEmail.h"
#include "common/uFechaPDV.h"
#include "common/uFuncoesRelatorio.h"
#include "common/uMensagem.h"
#include "common/uTicket.h"
#include "datamodules/uPayload.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "platform/ini/IniFile.h"
#include "platform/printing/Printers.h"
#include "platform/report/Report.h"
#include "platform/reportui/DesignerWindow.h"
#include "platform/reportui/PreviewWindow.h"
#include "platform/system/System.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"
#include "tests/support/cups/CaptureQueue.h"

namespace fs = std::filesystem;
namespace rp = platform::report;
namespace cups = testsupport::cups;

namespace {

// ---- Driving the windows -------------------------------------------------------------------

// Runs `acao` once, on the first visible top-level window of type T, from the event loop: the
// windows the code under test opens are modal, so the test acts from a timer.
template <class T>
void QuandoAbrir(std::function<void(T&)> acao) {
    // The timer has no parent, so it outlives this call. It polls every 10 ms until a matching
    // window turns up, then frees itself with deleteLater; if no such window ever shows, it keeps
    // polling.
    auto* timer = new QTimer;
    timer->setInterval(10);
    // The lambda captures the timer and a copy of acao by value because it runs from the event
    // loop long after QuandoAbrir has returned.
    QObject::connect(timer, &QTimer::timeout, [timer, acao] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            T* janela = dynamic_cast<T*>(w);
            // Windows of other types and hidden ones are skipped, so a window that is closed but
            // not yet destroyed is never taken.
            if (!janela || !janela->isVisible()) continue;
            // The timer stops before acao runs because acao may open another modal window and spin
            // a nested event loop; a running timer would fire again there and act on the same
            // window twice.
            timer->stop();
            timer->deleteLater();
            acao(*janela);
            return;
        }
    });
    timer->start();
}

// Reads the message dialog that opens next and closes it.
struct Mensagem {
    // This is set only when a dialog was actually found, so tests can tell no message at all from
    // a message with empty text.
    bool mostrada = false;
    // This keeps MSG_ERR until a dialog is read, so an unread Mensagem never looks like an
    // informational one.
    eMSG tipo = MSG_ERR;
    std::string texto, titulo, detalhes;
};
// Call this before the code that shows the dialog: it only arms a timer. m is captured by
// reference and must outlive the dialog.
void LeMensagem(Mensagem& m) {
    QuandoAbrir<TfrmMensagem>([&m](TfrmMensagem& d) {
        m.mostrada = true;
        m.tipo = d.Tipo();
        m.texto = d.lbMsg->text().toStdString();
        m.titulo = d.windowTitle().toStdString();
        m.detalhes = d.mmMsgExtendida->toPlainText().toStdString();
        // Clicking OK ends the modal dialog, so the call under test that opened it can return.
        d.btOk->click();
    });
}

// A window left open by a failing test is closed, so no test can hang.
class Vigia {
public:
    // A Vigia lives on a test's stack, and its QTimer member goes away with it; the 30-second
    // timeout fires only if the test is still running then.
    Vigia() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            ADD_FAILURE() << "a window was still open";
            // Only visible QDialog windows are closed with done(0), which ends their modal loops
            // so the blocked call returns and the test can finish.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(0);
        });
        // This is single shot: after 30 s the failure is recorded once and the open dialogs are
        // closed once.
        m_timer.start(30000);
    }

private:
    QTimer m_timer;
};

// ---- The module's members ----------------------------------------------------------------

const char* const kModeloTeste =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<TfrxReport Version=\"6.9\" PrintOptions.ShowDialog=\"%s\" ScriptText.Text=\"begin&#13;&#10;"
    "end.\">\n"
    "  <TfrxReportPage Name=\"Page1\" PaperWidth=\"120\" PaperHeight=\"100\" LeftMargin=\"5\" "
    "RightMargin=\"5\" TopMargin=\"5\" BottomMargin=\"5\">\n"
    "    <TfrxReportTitle Name=\"ReportTitle1\" Height=\"80\" Top=\"18.9\">\n"
    "      <TfrxMemoView Name=\"Memo1\" Left=\"0\" Top=\"0\" Width=\"400\" Height=\"18\" "
    "Text=\"[frxDBDataset1.&#34;RAZAO&#34;]\"/>\n"
    "      <TfrxMemoView Name=\"Memo2\" Left=\"0\" Top=\"20\" Width=\"400\" Height=\"18\" "
    "Text=\"[VALOREXTENSO(&#60;frxDBDataset1.&#34;CODIGO&#34;&#62;)] [PARAM_X]\"/>\n"
    "      <TfrxMemoView Name=\"Memo3\" Left=\"0\" Top=\"40\" Width=\"400\" Height=\"18\" "
    "Text=\"%s\"/>\n"
    "    </TfrxReportTitle>\n"
    "  </TfrxReportPage>\n"
    "</TfrxReport>\n";

// This fills the two %s of kModeloTeste in order: "True" or "False" for PrintOptions.ShowDialog,
// then the mark as Memo3's text. For example, ModeloTeste(false, "M") yields a template that
// prints without a dialog and shows "M" under the company lines.
std::string ModeloTeste(bool dialogo, const std::string& marca) {
    char texto[4096];
    // snprintf writes at most 4095 characters plus the terminator into texto.
    std::snprintf(texto, sizeof texto, kModeloTeste, dialogo ? "True" : "False", marca.c_str());
    return texto;
}

// The fixture owns every variable the report environment refers to, so each test drives the
// environment by assigning these members directly.
class Relatorio : public testsupport::DatabaseSuite {
protected:
    static void SetUpTestSuite() {
        // The demo database is opened once for the whole suite, so changes a test makes to it,
        // such as BANCO_PIX, must be undone by that test.
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo);
    }

    void SetUp() override {
        // Templates named without a path are searched under this temporary program folder's
        // relatorios subfolder.
        platform::system::setProgramFolder(programa.path());
        fs::create_directories(programa.path() + "/relatorios");
        conexao = std::make_unique<platform::db::Connection>(db->params());
        fdqBusca = std::make_unique<platform::dataset::QueryDataset>(*conexao);
        fdqEmpresa = std::make_unique<platform::dataset::QueryDataset>(*conexao);
        // fdqEmpresa selects company 1 by parameter; the printed output later expects that row's
        // name and CODIGO.
        fdqEmpresa->addSQL("SELECT * FROM EMPRESA");
        fdqEmpresa->addSQL("WHERE CODIGO = :PARAM");
        fdqEmpresa->params().byName("PARAM").setValue(1);
        // LetraMapea points at the base temporary folder with a trailing slash; the tests read it
        // back through ShowArquivos and the logo paths.
        Configura("LetraMapea=" + base.path() + "/");
        // The environment holds these members by reference, so later assignments to prmRelatorio,
        // PerguntaRel, DirRel, Empresa or Tag are seen by it. Its last member is a callback that
        // reads janela each time, so setting janela later takes effect at the next LimpaVarRel.
        ambiente = std::make_unique<TAmbienteRelatorio>(TAmbienteRelatorio{
            relatorio, *conexao, *fdqBusca, *fdqEmpresa, configini, DirRel, AtivaRelatorio,
            param_zelkmoor, param_valor, prmRelatorio, prmRelatorioACBR, PerguntaRel, Empresa, Tag,
            [this] { return janela; }});
        // These two assignments can follow the construction because the environment refers to
        // these members rather than holding copies of them.
        PerguntaRel.AtivoDireto = true;
        Empresa = 1;
    }
    void TearDown() override { FechaMensagens(); }

    // The module keeps its configuration object: a new configuration replaces its contents.
    void Configura(const std::string& config) {
        // The text is wrapped in a [CONFIG] section, so Configura("") leaves no LetraMapea key at
        // all. With that empty config, ShowArquivos answers "C:\\".
        auto lido = platform::ini::IniFile::fromText("[CONFIG]\n" + config + "\n");
        // The object is replaced in place rather than re-created because the environment was given
        // configini itself.
        if (configini)
            *configini = std::move(lido);
        else
            configini = std::make_unique<platform::ini::IniFile>(std::move(lido));
    }
    static void Escreve(const std::string& caminho, const std::string& texto) {
        // Parent folders are created first, so nested template and logo paths can be written in
        // one call.
        fs::create_directories(fs::path(caminho).parent_path());
        testsupport::writeFile(caminho, texto);
    }
    std::string Programa(const std::string& nome) const {
        // For example, Programa("postef") gives <program folder>/relatorios/postef.fr3.
        return programa.path() + "/relatorios/" + nome + ".fr3";
    }

    testsupport::TempDir programa, base;
    std::unique_ptr<platform::db::Connection> conexao;
    std::unique_ptr<platform::dataset::QueryDataset> fdqBusca, fdqEmpresa;
    std::unique_ptr<platform::ini::IniFile> configini;
    rp::Report relatorio;
    std::string DirRel, AtivaRelatorio, param_zelkmoor, param_valor, prmRelatorio, prmRelatorioACBR;
    uConnection::TPerguntaRel PerguntaRel;
    int32_t Empresa = 0;
    int Tag = 0;
    // janela stays empty unless a test sets it; while empty, the environment behaves as if there
    // were no main window.
    std::optional<TJanelaRelatorio> janela;
    std::unique_ptr<TAmbienteRelatorio> ambiente;
};

// A job of a capture queue with that title whose text holds the mark.
std::optional<cups::CapturedJob> Trabalho(
    const std::string& fila, const std::string& titulo, const std::string& marca,
    std::chrono::milliseconds espera = std::chrono::seconds(15)) {
    // Trabalho keeps scanning the queue's capture folder until the deadline, so a job that the
    // scheduler writes late is still found.
    const auto limite = std::chrono::steady_clock::now() + espera;
    while (std::chrono::steady_clock::now() < limite) {
        // The error_code overload turns a missing queue folder into an empty scan instead of an
        // exception.
        std::error_code ec;
        for (const auto& f :
             fs::directory_iterator(std::string(cups::kCaptureRoot) + "/" + fila, ec)) {
            // Each job is a .meta file with a .data file beside it of the same stem; the metadata
            // is checked first, and the data is built from the same path.
            if (f.path().extension() != ".meta") continue;
            auto meta = cups::readMeta(f.path());
            if (meta["title"] != titulo) continue;
            fs::path dados = f.path();
            dados.replace_extension(".data");
            cups::CapturedJob job{fila, dados.string(), meta};
            // The mark tells this run's job apart from other jobs with the same title left on the
            // queue.
            if (cups::jobText(job).find(marca) != std::string::npos) return job;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // A nullopt answer means nothing matched within espera. Tests that expect no job pass a short
    // espera to stay quick.
    return std::nullopt;
}

}  // namespace

// ---- The script environment --------------------------------------------------------------

TEST_F(Relatorio, FunctionsAnswerFromTemplateExpressions) {
    // LimpaVarRel fills the report's script with the functions and variables that the assertions
    // below read.
    ambiente->LimpaVarRel();
    // Every declaration of the table, under the suite's category; the suite's fourteen come
    // first, in its order.
    const auto& funcoes = relatorio.script().functions();
    // Every entry of kDeclaracoesRelatorio is registered. Only the first fourteen are checked by
    // name, but every function is checked for its category and an empty description.
    ASSERT_EQ(funcoes.size(), std::size(kDeclaracoesRelatorio));
    static const char* const kNomes[] = {
        "SONUMEROS",      "TIRAPONTO", "VALOREXTENSO", "FormatarCPFCNPJ",  "FormataFone",
        "NOMEMES",        "CALCJUROS", "DATAEXTENSO",  "StrDateToSQLDate", "GetPayLoadStatic",
        "FormatValorPix", "SoNumeros", "BuscaEstoque", "QuotedString"};
    for (size_t i = 0; i < std::size(kNomes); ++i)
        EXPECT_STREQ(kDeclaracoesRelatorio[i].Nome, kNomes[i]);
    for (size_t i = 0; i < funcoes.size(); ++i) {
        EXPECT_EQ(funcoes[i].name, kDeclaracoesRelatorio[i].Nome);
        EXPECT_EQ(funcoes[i].category, "ZELKMOOR");
        EXPECT_TRUE(funcoes[i].description.empty());
    }
    // Index 9 is GetPayLoadStatic, the only declaration whose full text is compared.
    EXPECT_EQ(funcoes[9].declaration,
              "function GetPayLoadStatic(Valor, ChavePix, NomeRazao, Descricao, Cidade, TXID : "
              "String) : String");

    // DATA is 5 March 2024, which the NOMEMES and DATAEXTENSO cases format.
    relatorio.script().addVariable("DATA", "TDateTime",
                                   rp::Value::date(platform::encodeDate(2024, 3, 5)));
    // The expected PIX payload comes from calling the function directly. The template case feeds
    // the same key through the ZELK_CHAVEPIX variable, so both must agree.
    const std::string payload =
        GetPayLoadStatic("10.00", "45723174000110", "SABOR E MOTOR", "", "SAO PAULO", "***");
    static const struct {
        const char* expressao;
        std::string esperado;
    } kCasos[] = {
        {"[SONUMEROS('12.345-6')]", "123456"},
        {"[SoNumeros('a1b2')]", "12"},
        {"[sonumeros('x9')]", "9"},
        {"[TIRAPONTO('1.234.567')]", "1234567"},
        {"[VALOREXTENSO(1234.56)]",
         "UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"},
        {"[FormatarCPFCNPJ('45723174000110')]", "45.723.174/0001-10"},
        {"[FORMATAFONE('11987654321')]", FormataFone("11987654321")},
        {"[NOMEMES(<DATA>, 1)]", "Mar"},
        {"[NomeMes(<DATA>, 0)]", "Março"},
        {"[FormatFloat('0.00', CALCJUROS(1000, 2.5))]", "2,10"},  // company 1: day by day
        {"[DATAEXTENSO(<DATA>)]", "5 de Março de 2024"},
        {"[StrDateToSQLDate('25/12/2024')]", "25.12.2024"},
        {"[GetPayLoadStatic('10.00', <ZELK_CHAVEPIX>, 'SABOR E MOTOR', '', 'SAO PAULO', '***')]",
         payload},
        {"[FormatValorPix('1234,56')]", "1234.56"},
        {"[BUSCAESTOQUE(4)]", "168"},
        {"[BuscaEstoque(999)]", "0"},
        {"[QuotedString('O''Brien')]", "'O''Brien'"},
        {"[quotedstring('x')]", "'x'"},
        {"[ZELK_CHAVEPIX]", "45723174000110"},
        {"[NAODECLARADA(1)]fim", "fim"},
    };
    // Each case is rendered through a one-memo template, so the functions are tested as the engine
    // calls them from a report.
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.expressao);
        // The expression is HTML-escaped because it goes inside an XML attribute, where quotes and
        // < > would otherwise break the markup. The 1100-wide memo without word wrap keeps the
        // result on one line, so the page text equals it exactly.
        const std::string xml =
            "<?xml version=\"1.0\"?><TfrxReport><TfrxReportPage Name=\"P\" PaperWidth=\"300\" "
            "LeftMargin=\"0\" RightMargin=\"0\" TopMargin=\"0\" BottomMargin=\"0\">"
            "<TfrxReportTitle Name=\"T\" Height=\"20\" Top=\"0\"><TfrxMemoView Name=\"M\" "
            "Left=\"0\" Top=\"0\" Width=\"1100\" Height=\"18\" WordWrap=\"False\" Text=\"" +
            QString::fromStdString(c.expressao).toHtmlEscaped().toStdString() +
            "\"/></TfrxReportTitle></TfrxReportPage></TfrxReport>";
        ASSERT_TRUE(relatorio.loadFromText(xml));
        relatorio.prepare();
        EXPECT_TRUE(relatorio.errors().empty());
        EXPECT_EQ(relatorio.preparedPages().pageText(0), c.esperado);
    }
    // The dispatcher itself: names without regard to case, unknown names left to the engine.
    EXPECT_EQ(ambiente->frxRelatorioUserFunction("tiraponto", {rp::Value::text("1.2")})->toString(),
              "12");
    // An unknown name returns nullopt, so the engine can resolve the name itself.
    EXPECT_FALSE(ambiente->frxRelatorioUserFunction("OUTRA", {}).has_value());
    // A known function called without its arguments throws ExpressionError instead of returning a
    // value.
    EXPECT_THROW(ambiente->frxRelatorioUserFunction("VALOREXTENSO", {}), rp::ExpressionError);
}

TEST_F(Relatorio, ScriptVariablesFollowTheMainWindowAndThePixKey) {
    // Without the main window, only the PIX key.
    ambiente->LimpaVarRel();
    // With no main window, only the PIX key is defined.
    EXPECT_EQ(relatorio.script().variables().size(), 1u);
    EXPECT_EQ(relatorio.script().variable("ZELK_CHAVEPIX")->toString(), "45723174000110");

    // With it: its company, user and stock location, the report folder and the logo (the CNPJ's
    // beats the generic one, PNG beats JPEG).
    Escreve(base.path() + "/Relatorios/Logos/LogoEmpresa.jpeg", "x");
    Escreve(base.path() + "/Relatorios/Logos/45723174000110.jpg", "x");
    Escreve(base.path() + "/Relatorios/Logos/45723174000110.png", "x");
    // The environment reads janela through its callback, so LimpaVarRel must run again before the
    // new values appear.
    janela = TJanelaRelatorio{3, 9, 2, 1, "45.723.174/0001-10"};
    ambiente->LimpaVarRel();
    const rp::Script& s = relatorio.script();
    EXPECT_EQ(s.variable("ZELK_IDEMPRESA")->toInt(), 3);
    EXPECT_EQ(s.variable("ZELK_IDUSUARIO")->toInt(), 9);
    EXPECT_EQ(s.variable("ZELK_IDLOCALESTOQUE")->toInt(), 2);
    EXPECT_EQ(s.variable("ZELK_RELATORIOS")->toString(), base.path() + "/Relatorios/");
    EXPECT_EQ(s.variable("ZELK_LOGOEMPRESA")->toString(),
              base.path() + "/Relatorios/Logos/45723174000110.png");
    // There are six variables: the PIX key, the three ids, the report folder and the logo.
    EXPECT_EQ(s.variables().size(), 6u);
    // The stock of the report function is the main window's company and location.
    EXPECT_EQ(
        ambiente->frxRelatorioUserFunction("BuscaEstoque", {rp::Value::integer(4)})->toMoney(),
        BuscaEstoque(*conexao, 4, 1, 2));

    // Without a CNPJ the generic logo; with a Windows base (the default "C:\") none at all.
    janela->fdqEmpresaCNPJ.clear();
    EXPECT_EQ(ambiente->ConfigLogoEmpresa(), base.path() + "/Relatorios/Logos/LogoEmpresa.jpeg");
    // With no LetraMapea key, the base is the "C:\\" default, and no logo is looked up there.
    Configura("");
    EXPECT_EQ(ambiente->ShowArquivos(), "C:\\");
    EXPECT_EQ(ambiente->ConfigLogoEmpresa(), "");
    // An empty LetraMapea falls back to the program folder, with a slash added.
    Configura("LetraMapea=");
    EXPECT_EQ(ambiente->ShowArquivos(), programa.path() + "/");
    EXPECT_EQ(ambiente->BaseRelatorios(), programa.path() + "/");
    // With no key, BaseRelatorios answers "c:", which LocalizaRelatorio treats as a Windows base
    // and skips.
    Configura("");
    EXPECT_EQ(ambiente->BaseRelatorios(), "c:");

    // No active key: an empty one. No PIX table: LimpaVarRel fails.
    db->run("UPDATE BANCO_PIX SET ATIVO = 0;");
    ambiente->LimpaVarRel();
    EXPECT_EQ(relatorio.script().variable("ZELK_CHAVEPIX")->toString(), "");
    // This restores the row because the suite shares one database across its tests.
    db->run("UPDATE BANCO_PIX SET ATIVO = 1;");
    platform::db::ConnectionParams semBanco = db->params();
    // The connection points at a database file that does not exist, so any query on it fails.
    semBanco.set("Database", programa.file("nao-existe.fdb"));
    platform::db::Connection quebrada(semBanco);
    TAmbienteRelatorio outro{relatorio,   quebrada,     *fdqBusca,        *fdqEmpresa,
                             configini,   DirRel,       AtivaRelatorio,   param_zelkmoor,
                             param_valor, prmRelatorio, prmRelatorioACBR, PerguntaRel,
                             Empresa,     Tag};
    // This environment is built without the main-window callback, and LimpaVarRel lets the
    // connection's failure escape as an exception.
    EXPECT_ANY_THROW(outro.LimpaVarRel());
}

TEST_F(Relatorio, MainWindowIsFoundByName) {
    // While no widget named frmMaster exists, there is no main-window data.
    EXPECT_FALSE(JanelaPrincipalRelatorio().has_value());
    // The window is found by object name alone and read through dynamic properties.
    QWidget frmMaster;
    frmMaster.setObjectName("frmMaster");
    frmMaster.setProperty("EmpresaLogada", 5);
    frmMaster.setProperty("fdqEmpresaCNPJ", "11.222.333/0001-81");
    const auto dados = JanelaPrincipalRelatorio();
    ASSERT_TRUE(dados.has_value());
    EXPECT_EQ(dados->EmpresaLogada, 5);
    // LocalEstoque is 0 because no property was set for it.
    EXPECT_EQ(dados->LocalEstoque, 0);
    EXPECT_EQ(dados->fdqEmpresaCNPJ, "11.222.333/0001-81");
}

// ---- Finding templates -------------------------------------------------------------------

TEST_F(Relatorio, LookUpTable) {
    // The search order is the base's personalizados folder, then the base's relatorios folder,
    // then the program's relatorios folder.
    const std::string b = base.path() + "/", p = programa.path() + "/";
    Escreve(b + "relatorios/personalizados/vendas.fr3", "x");
    Escreve(b + "relatorios/vendas.fr3", "x");
    Escreve(b + "relatorios/caixa.fr3", "x");
    Escreve(p + "relatorios/postef.fr3", "x");
    Escreve(p + "relatorios/caixa.fr3", "x");
    Escreve(b + "fora.fr3", "x");
    Escreve(b + "fora.txt", "x");
    using L = TBuscaRelatorio;
    static const struct {
        const char* caso;
        std::string base, nome;
        bool achou;
        L::TLugar lugar;
        std::string caminho;
    } kCasos[] = {
        {"the customer's wins", b, "vendas", true, L::Personalizados,
         b + "relatorios/personalizados/vendas.fr3"},
        {"then the base's", b, "caixa", true, L::Base, b + "relatorios/caixa.fr3"},
        {"then the program's", b, "postef", true, L::Programa, p + "relatorios/postef.fr3"},
        {"Windows base skipped", "c:", "caixa", true, L::Programa, p + "relatorios/caixa.fr3"},
        {"UNC base skipped", "\\\\SERVIDOR\\ZELK\\", "vendas", false, L::Nenhum,
         p + "relatorios/vendas.fr3"},
        {"missing: the last path tried", b, "nenhum", false, L::Nenhum,
         p + "relatorios/nenhum.fr3"},
        {"a full path the caller chose", b, b + "fora.fr3", true, L::CaminhoDado, b + "fora.fr3"},
        {"a full path that is no template", b, b + "fora.txt", false, L::Nenhum, b + "fora.txt"},
        {"a full path that does not exist", b, b + "nada.fr3", false, L::Nenhum, b + "nada.fr3"},
        {"a full path that steps back", b, b + "relatorios/../fora.fr3", false, L::Nenhum,
         b + "relatorios/../fora.fr3"},
        {"leaving the folder", b, "../fora", false, L::Nenhum, "../fora"},
        {"a folder in the name", b, "personalizados/vendas", false, L::Nenhum,
         "personalizados/vendas"},
        {"a Windows path in the name", b, "..\\..\\fora", false, L::Nenhum, "..\\..\\fora"},
        {"dot dot", b, "..", false, L::Nenhum, ".."},
        {"empty", b, "", false, L::Nenhum, ""},
        {"a NUL", b, std::string("vendas\0x", 8), false, L::Nenhum, std::string("vendas\0x", 8)},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        // The third argument is the program folder, used as the last place to search.
        const TBuscaRelatorio r = LocalizaRelatorio(c.base, c.nome, p);
        EXPECT_EQ(r.Achou, c.achou);
        EXPECT_EQ(r.Lugar, c.lugar);
        EXPECT_EQ(r.Caminho, c.caminho);
    }
}

// ShowReport on a missing or escaping name shows an error, copies the details into prmRelatorio
// and leaves the report unloaded.
TEST_F(Relatorio, TemplateNotFoundOrLeavingItsFolderShowsTheMessage) {
    Vigia vigia;
    static const struct {
        const char* nome;
        bool caminho;  // details: the last path tried, else the name
    } kCasos[] = {{"inexistente", true}, {"../../etc/passwd", false}};
    // A reader is armed in each pass because QuandoAbrir acts on one window only.
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        Mensagem m;
        LeMensagem(m);
        prmRelatorio = c.nome;
        // The message dialog is modal, so this call returns only after LeMensagem's timer has
        // clicked OK.
        ambiente->ShowReport();
        ASSERT_TRUE(m.mostrada);
        EXPECT_EQ(m.tipo, ERR_OTHER);
        EXPECT_EQ(m.texto, "Arquivo de relatório n?o encontrado!");
        EXPECT_EQ(m.titulo, "ERRO NO RELAT?RIO");
        const std::string esperado =
            c.caminho ? programa.path() + "/relatorios/" + c.nome + ".fr3" : std::string(c.nome);
        EXPECT_EQ(m.detalhes, esperado);
        EXPECT_EQ(prmRelatorio, esperado);
        EXPECT_FALSE(relatorio.isLoaded());
    }
}

TEST_F(Relatorio, ShowACBRLeavesThePathForTheFiscalComponents) {
    Vigia vigia;
    // DirRel is the base here, so the customer's personalizados folder is searched first.
    DirRel = base.path() + "/";
    Escreve(DirRel + "relatorios/personalizados/danfe.fr3", "x");
    Escreve(Programa("nfce"), "x");
    relatorio.printOptions().showDialog = false;
    prmRelatorioACBR = "danfe";
    // ShowACBR only resolves the name: it leaves the full path in prmRelatorioACBR for the fiscal
    // components to use.
    ambiente->ShowACBR();
    EXPECT_EQ(prmRelatorioACBR, DirRel + "relatorios/personalizados/danfe.fr3");
    EXPECT_FALSE(relatorio.printOptions().showDialog);  // the customer's: left as it was
    prmRelatorioACBR = "nfce";
    // A template from the program folder gets showDialog set back to true.
    ambiente->ShowACBR();
    EXPECT_EQ(prmRelatorioACBR, Programa("nfce"));
    EXPECT_TRUE(relatorio.printOptions().showDialog);
    Mensagem m;
    LeMensagem(m);
    prmRelatorioACBR = "nfe";
    // A missing name shows the message and still leaves the last path tried in prmRelatorioACBR.
    ambiente->ShowACBR();
    ASSERT_TRUE(m.mostrada);
    EXPECT_EQ(m.texto, "Arquivo de relat?rio n?o encontrado!");
    EXPECT_EQ(prmRelatorioACBR, Programa("nfe"));
}

// ---- Running reports ---------------------------------------------------------------------

TEST_F(Relatorio, CardReceiptPrintsDirectlyOnTheNamedPrinter) {
    // These tests need a CUPS scheduler with capture queues; without one, the test is skipped
    // rather than failed.
    if (!cups::schedulerReady()) GTEST_SKIP() << "no CUPS scheduler with the capture backend";
    Vigia vigia;
    fs::copy_file(testsupport::sourceDir() + "/relatorios/postef.fr3", Programa("postef"));
    // A unique token per run makes Trabalho match only this run's jobs.
    const std::string marca = cups::uniqueToken("TEF");
    PerguntaRel.Impressora = "ZELK_T5";
    // ImprimeNaoFiscal prints the text through the postef template on PerguntaRel.Impressora, then
    // leaves PerguntaRel.Ativo set and prmRelatorio empty.
    ambiente->ImprimeNaoFiscal("COMPROVANTE " + marca + "\r\nVALOR: R$ 12,34\r\nAUTORIZACAO 77");
    EXPECT_TRUE(PerguntaRel.Ativo);
    EXPECT_TRUE(prmRelatorio.empty());
    const auto job = Trabalho("ZELK_T5", "postef", marca);
    ASSERT_TRUE(job.has_value()) << "no job on ZELK_T5";
    const std::string texto = cups::jobText(*job);
    EXPECT_NE(texto.find("VALOR: R$ 12,34"), std::string::npos) << texto;
    EXPECT_NE(texto.find("AUTORIZACAO 77"), std::string::npos) << texto;
    EXPECT_EQ(job->copies(), 1);
    // The job is removed so later searches on this queue cannot match it.
    cups::removeJob(*job);

    // Another template printed directly after it: the company row, a report function over it
    // and the caller's variable.
    Escreve(Programa("direto"), ModeloTeste(false, marca));
    PerguntaRel.Impressora = "ZELK_T6";
    param_zelkmoor = "PARAM_X";
    param_valor = "'valor do chamador'";
    prmRelatorio = "direto";
    // The print is direct because AtivoDireto was set in SetUp and a printer is named.
    ambiente->ShowReport();
    const auto direto = Trabalho("ZELK_T6", "direto", marca);
    ASSERT_TRUE(direto.has_value());
    const std::string t = cups::jobText(*direto);
    for (const char* esperado : {"SABOR & MOTOR", "UM REAL valor do chamador"})
        EXPECT_NE(t.find(esperado), std::string::npos) << esperado << " in\n" << t;
    cups::removeJob(*direto);

    // Not asked to print directly, but the template wants no print dialog: it is laid out and
    // printed at once, on the printer it names.
    std::string semDialogo = ModeloTeste(false, marca + "-SEM-DIALOGO");
    // This inserts a Printer attribute just before ShowDialog, as a replace of zero length, so the
    // template itself names ZELK_T7.
    semDialogo.replace(semDialogo.find("PrintOptions.ShowDialog"), 0,
                       "PrintOptions.Printer=\"ZELK_T7\" ");
    Escreve(Programa("semdialogo"), semDialogo);
    // With Ativo false, the direct path is not taken; only the template's own ShowDialog="False"
    // sends the print to the printer.
    PerguntaRel.Ativo = false;
    prmRelatorio = "semdialogo";
    ambiente->ShowReport();
    const auto semPergunta = Trabalho("ZELK_T7", "semdialogo", marca + "-SEM-DIALOGO");
    ASSERT_TRUE(semPergunta.has_value());
    cups::removeJob(*semPergunta);

    // Without "postef" anywhere: the message, nothing printed.
    fs::remove(Programa("postef"));
    Mensagem m;
    LeMensagem(m);
    ambiente->ImprimeNaoFiscal("NAO IMPRIME " + marca);
    EXPECT_TRUE(m.mostrada);
    // A 2-second wait is enough to show that no job appeared.
    EXPECT_FALSE(
        Trabalho("ZELK_T5", "postef", "NAO IMPRIME " + marca, std::chrono::seconds(2)).has_value());
}

// A receipt for a printer that is not installed is not printed, and says so: it never goes
// to the printer of the receipt before it, which stays the current printer. A name that
// differs from an installed queue only in letter case is that queue.
TEST_F(Relatorio, CardReceiptForAPrinterNotInstalledIsNotPrinted) {
    // The cases cover a name no queue has, a leading space, a path-like name and a name differing
    // from ZELK_T6 only in case.
    if (!cups::schedulerReady()) GTEST_SKIP() << "no CUPS scheduler with the capture backend";
    static const struct {
        const char* impressora;
        const char* fila;  // where it prints; null: nowhere
    } kCasos[] = {
        {"ZELK_NAO_INSTALADA", nullptr},
        {" ZELK_T5", nullptr},
        {"ZELK_T5/../ZELK_T6", nullptr},
        {"zelk_t6", "ZELK_T6"},
    };
    Vigia vigia;
    fs::copy_file(testsupport::sourceDir() + "/relatorios/postef.fr3", Programa("postef"));
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.impressora);
        // A receipt on ZELK_T5 comes first, so ZELK_T5 is the current printer when the failing
        // name is tried.
        const std::string anterior = cups::uniqueToken("ANTERIOR");
        PerguntaRel.Impressora = "ZELK_T5";
        ASSERT_TRUE(ambiente->ImprimeNaoFiscal("VIA " + anterior));
        const auto primeiro = Trabalho("ZELK_T5", "postef", anterior);
        ASSERT_TRUE(primeiro.has_value());
        cups::removeJob(*primeiro);

        const std::string marca = cups::uniqueToken("TEF");
        PerguntaRel.Impressora = c.impressora;
        Mensagem m;
        // The message reader is armed only when a failure is expected; otherwise no dialog would
        // ever come to close it.
        if (!c.fila) LeMensagem(m);
        // ImprimeNaoFiscal returns true only when the receipt was printed.
        EXPECT_EQ(ambiente->ImprimeNaoFiscal("COMPROVANTE " + marca), c.fila != nullptr);
        if (c.fila) {
            const auto job = Trabalho(c.fila, "postef", marca);
            ASSERT_TRUE(job.has_value());
            cups::removeJob(*job);
            continue;
        }
        EXPECT_TRUE(m.mostrada);
        EXPECT_EQ(m.tipo, ERR_OTHER);
        EXPECT_EQ(m.texto, "Não foi possível imprimir o relatório!");
        EXPECT_THAT(m.detalhes, ::testing::HasSubstr(c.impressora));
        // The failed receipt must appear on none of these queues, including the one just used; a
        // 1-second wait is enough to check each.
        for (const char* fila : {"ZELK_T5", "ZELK_T6", "ZELK_PADRAO"})
            EXPECT_FALSE(Trabalho(fila, "postef", marca, std::chrono::seconds(1)).has_value())
                << fila;
    }
}

TEST_F(Relatorio, PreviewSendsTheReportByEmailAndDeletesThePdf) {
    Vigia vigia;
    const std::string marca = "MARCA-DA-PREVIA";
    Escreve(Programa("previa"), ModeloTeste(true, marca));
    prmRelatorio = "previa";
    std::string pdf;
    bool pdfAberto = false, guarda = false, formulario = false, apagado = false;
    // ShowReport blocks in the modal preview, so the whole user session runs from this timer.
    QuandoAbrir<platform::reportui::PreviewWindow>([&](platform::reportui::PreviewWindow& p) {
        EXPECT_EQ(p.pageCount(), 1);
        auto* botao = p.findChild<QToolButton*>("btEnviarEmail");
        ASSERT_NE(botao, nullptr);
        EXPECT_EQ(botao->text(), "Enviar Email");
        // The e-mail form is modal, so its reader must be armed before the click that opens it.
        QuandoAbrir<TfrmEmail>([&](TfrmEmail& f) {
            // The form must be the one frmEmail points at, opened with Relatorio 999.
            formulario = &f == frmEmail && f.Relatorio == 999;
            ASSERT_EQ(f.grAnexos->rowCount(), 1);
            pdf = f.grAnexos->item(0, 1)->text().toStdString();
            // The PDF is read while the form is open, to show that it existed and held the mark
            // and the company name.
            const auto texto = cups::runCommand("pdftotext -layout '" + pdf + "' -");
            pdfAberto = texto && texto->find(marca) != std::string::npos &&
                        texto->find("SABOR & MOTOR") != std::string::npos;
            // A second click while the e-mail is prepared does nothing.
            EXPECT_EQ(Tag, 1);
            ambiente->ButtonClick();
            guarda = frmEmail == &f && Tag == 1;
            f.btFechar->click();
        });
        botao->click();
        // Once the click returns, the form is closed and the PDF must already be deleted.
        apagado = !pdf.empty() && !fs::exists(pdf);
        EXPECT_EQ(frmEmail, nullptr);
        EXPECT_EQ(Tag, 0);
        // Closing the preview is what lets ShowReport return.
        p.acFechar->trigger();
    });
    ambiente->ShowReport();
    EXPECT_TRUE(formulario);
    EXPECT_EQ(fs::path(pdf).parent_path(), fs::path(programa.path() + "/Relatorios"));
    EXPECT_EQ(fs::path(pdf).filename().string().rfind("RELATORIO", 0), 0u) << pdf;
    EXPECT_TRUE(pdfAberto) << "the PDF existed while the form was open";
    EXPECT_TRUE(guarda);
    EXPECT_TRUE(apagado) << "the PDF is gone afterwards";
    // ShowReport clears prmRelatorio after a run.
    EXPECT_TRUE(prmRelatorio.empty());
}

// Another run's PDFs (every number the suite would draw) are neither taken nor deleted.
TEST_F(Relatorio, EmailPdfNeverTakesAnotherRunsFile) {
    Vigia vigia;
    Escreve(Programa("previa"), ModeloTeste(true, "x"));
    const std::string pasta = programa.path() + "/Relatorios/";
    // RELATORIO0 to RELATORIO99 already exist, so the module must pick the first free number,
    // RELATORIO100.pdf.
    for (int n = 0; n < 100; ++n)
        Escreve(pasta + "RELATORIO" + std::to_string(n) + ".pdf", "de outra estação");
    prmRelatorio = "previa";
    std::string pdf;
    QuandoAbrir<platform::reportui::PreviewWindow>([&](platform::reportui::PreviewWindow& p) {
        QuandoAbrir<TfrmEmail>([&](TfrmEmail& f) {
            pdf = f.grAnexos->item(0, 1)->text().toStdString();
            f.btFechar->click();
        });
        p.findChild<QToolButton*>("btEnviarEmail")->click();
        p.acFechar->trigger();
    });
    ambiente->ShowReport();
    EXPECT_EQ(pdf, pasta + "RELATORIO100.pdf");
    EXPECT_FALSE(fs::exists(pdf));
    // Each existing file keeps its own content, showing that none was overwritten.
    for (int n = 0; n < 100; ++n)
        EXPECT_EQ(testsupport::readFile(pasta + "RELATORIO" + std::to_string(n) + ".pdf"),
                  "de outra estação");
}

TEST_F(Relatorio, EmailFailureIsShownAndTheGuardReset) {
    Vigia vigia;
    Escreve(Programa("previa"), ModeloTeste(true, "x"));
    // "Relatorios" beside the program is a file: the PDF has nowhere to go.
    Escreve(programa.path() + "/Relatorios", "não é uma pasta");
    prmRelatorio = "previa";
    Mensagem m;
    QuandoAbrir<platform::reportui::PreviewWindow>([&](platform::reportui::PreviewWindow& p) {
        // The reader is armed inside the preview, before the click whose failure shows the
        // message.
        LeMensagem(m);
        p.findChild<QToolButton*>("btEnviarEmail")->click();
        // After a failure, the guard Tag and frmEmail are back to their idle values, so another
        // click would work.
        EXPECT_EQ(Tag, 0);
        EXPECT_EQ(frmEmail, nullptr);
        p.acFechar->trigger();
    });
    ambiente->ShowReport();
    EXPECT_TRUE(m.mostrada);
    EXPECT_EQ(m.tipo, ERR_OTHER);
}

TEST_F(Relatorio, DesignModeShowsTheScriptAndOpensTheDesigner) {
    Vigia vigia;
    Escreve(Programa("desenho"), ModeloTeste(true, "x"));
    // AtivaRelatorio "S" switches ShowReport to design mode: first a message with the template's
    // script, then the designer.
    AtivaRelatorio = "S";
    prmRelatorio = "desenho";
    Mensagem m;
    bool designer = false;
    LeMensagem(m);
    QuandoAbrir<platform::reportui::DesignerWindow>([&](platform::reportui::DesignerWindow& d) {
        // Three objects in the first band are Memo1, Memo2 and Memo3 of the test template.
        designer = d.isLoaded() && d.path() == Programa("desenho") &&
                   d.spec().pages.at(0).bands.at(0).objects.size() == 3;
        d.reject();  // nothing changed: closes without asking
    });
    ambiente->ShowReport();
    ASSERT_TRUE(m.mostrada);
    EXPECT_EQ(m.tipo, INF_OTHER);
    EXPECT_EQ(m.texto, "Desing de relatório ativo, mais detalhes abaixo");
    EXPECT_EQ(m.titulo, "RELATÓRIOS ZELKMOOR");
    EXPECT_EQ(m.detalhes, "Begin\nend.");  // as the dialog shows every text
    EXPECT_TRUE(designer);
    EXPECT_TRUE(prmRelatorio.empty());
}

// LimpaPrinterOption clears the chosen printer and restores one copy, the print dialog and the
// default printer.
TEST_F(Relatorio, LimpaPrinterOptionResetsThePrintOptions) {
    PerguntaRel.Impressora = "ZELK_T7";
    relatorio.printOptions().copies = 3;
    relatorio.printOptions().showDialog = false;
    relatorio.printOptions().printer = "ZELK_T7";
    ambiente->LimpaPrinterOption();
    EXPECT_TRUE(PerguntaRel.Impressora.empty());
    EXPECT_EQ(relatorio.printOptions().copies, 1);
    EXPECT_TRUE(relatorio.printOptions().showDialog);
    const std::string padrao = platform::printing::systemDefaultPrinter();
    // With no system default printer, the report's printer is the literal "Default", while the
    // current printer stays empty.
    EXPECT_EQ(relatorio.printOptions().printer, padrao.empty() ? "Default" : padrao);
    EXPECT_EQ(platform::printing::currentPrinter(), padrao);
}

TEST_F(Relatorio, StockLookUpAnswersZeroOnFailure) {
    // On the demo data, product 4 has 168 in stock, and an unknown product has none.
    EXPECT_EQ(BuscaEstoque(*conexao, 4, 0, 0), platform::Currency::fromInt(168));
    EXPECT_EQ(BuscaEstoque(*conexao, 999, 0, 0), platform::Currency());
    platform::db::ConnectionParams semBanco = db->params();
    semBanco.set("Database", programa.file("nao-existe.fdb"));
    platform::db::Connection quebrada(semBanco);
    // A failing connection gives zero instead of an exception.
    EXPECT_EQ(BuscaEstoque(quebrada, 4, 0, 0), platform::Currency());
}

// The data module made as the program makes it: its report routines work on its own report
// component, queries, fields and zelkconfig.ini.
TEST_F(Relatorio, TheDataModuleRunsItsReportsOnItsOwnMembers) {
    Vigia vigia;
    // The module reads zelkconfig.ini from the program folder: the database section, company 1 and
    // an empty LetraMapea.
    testsupport::writeFile(programa.file("zelkconfig.ini"),
                           db->iniSection() + "EMPRESA=1\n[CONFIG]\nLetraMapea=\n");
    auto dm = std::make_unique<TdmConnection>();
    ASSERT_TRUE(dm->VERSAO_PRODUCAO) << "the module's creation went through";
    EXPECT_EQ(dm->frxRelatorio.script().functions().size(), std::size(kDeclaracoesRelatorio));
    // The empty LetraMapea makes the program folder the base.
    EXPECT_EQ(dm->Relatorio.ShowArquivos(), programa.path() + "/");
    EXPECT_EQ(dm->Relatorio.ConfigLogoEmpresa(), "");
    // CALCJUROS on the module's work query, for the company of zelkconfig.ini.
    const auto juros = dm->Relatorio.frxRelatorioUserFunction(
        "calcjuros", {rp::Value::money(platform::Currency::fromInt(1000)),
                      rp::Value::money(*platform::Currency::parse("2.5"))});
    ASSERT_TRUE(juros.has_value());
    EXPECT_EQ(juros->toMoney(), *platform::Currency::parse("2.1"));
    // The lookup leaves its SQL on the module's own fdqBusca, which shows that this query was the
    // one used.
    EXPECT_EQ(dm->fdqBusca.sql(), "SELECT * FROM JUROS");

    Mensagem m;
    LeMensagem(m);
    dm->prmRelatorio = "nenhum";
    dm->Relatorio.ShowReport();
    EXPECT_TRUE(m.mostrada);
    EXPECT_EQ(dm->prmRelatorio, programa.path() + "/relatorios/nenhum.fr3");

    // The rest of the test needs CUPS and is dropped without one.
    if (!cups::schedulerReady()) return;
    fs::copy_file(testsupport::sourceDir() + "/relatorios/postef.fr3", Programa("postef"));
    const std::string marca = cups::uniqueToken("MODULO");
    dm->PerguntaRel.Impressora = "ZELK_T8";
    dm->Relatorio.ImprimeNaoFiscal("VIA DO CLIENTE " + marca);
    const auto job = Trabalho("ZELK_T8", "postef", marca);
    ASSERT_TRUE(job.has_value());
    cups::removeJob(*job);
    // The module is destroyed before the pool is cleared, so no connection it holds is still open.
    dm.reset();
    platform::db::clearPool();
}

int main(int argc, char** argv) {
    // The platform must be set before QApplication is constructed, because it is chosen then;
    // offscreen lets the windows run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
