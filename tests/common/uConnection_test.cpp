// The connection data module as the program makes it at start-up: zelkconfig.ini beside the
// program, real embedded databases (two for the swap), a database that refuses connections,
// APP.BAT run through the shell, and the message dialogs answered by an operator on a timer.

#include "common/uConnection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/uDadosBanco.h"
#include "common/uEventosAplicacao.h"
#include "common/uFechaPDV.h"
#include "common/uMensagem.h"
#include "common/uTicket.h"
#include "common/uTicketGui.h"
#include "platform/datetime/DateTime.h"
#include "platform/dataset/Error.h"
#include "platform/db/ClientLibrary.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"
#include "tests/support/Database.h"
#include "tests/support/RsaKeys.h"
#include "tests/support/TempDir.h"

using testing::HasSubstr;
using testsupport::TestDatabase;

namespace {

using namespace std::chrono_literals;

// Compared word for word with the dialog's label in the start-up and triage tests, so this text
// has to match what the module shows for a fatal pattern.
constexpr const char* kIntegridade =
    "Para garantir a integridade dos dados, o sistema será encerrado. Por favor, execute-o "
    "novamente!";
// Expected for errors that carry no driver mark, such as "Connection lost" or an empty text in the
// triage table, and it always comes with the "OCORREU UM ERRO" title.
constexpr const char* kFalhaConexao =
    "Houve uma falha com a conexão de banco de dados. O Sistema será encerrado para garantir a "
    "integridado dos dados.";
// Expected only when the copy between the two databases fails at start-up, with no title and no
// details.
constexpr const char* kFaltaCadastro = "Erro ao acessar o banco de dados. Falta o cadastro!";

// An operator at the screen: answers every message dialog as it shows, and notes it.
class Operador {
public:
    // One dialog as the operator saw it: the kind from Tipo(), the heading from pnTiraAlerta2, the
    // message from lbMsg, the window title, and the extended text from mmMsgExtendida.
    struct Mensagem {
        eMSG tipo;
        std::string cabecalho, texto, janela, detalhes;
    };

    // The timer fires only while some event loop runs, so a dialog is answered from within
    // whatever loop keeps it on screen; a 5 ms interval keeps the tests quick.
    Operador() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            TfrmMensagem* d = frmMensagem.data();
            // m_ultima is a QPointer, so once an answered dialog is destroyed it reads null, and a
            // new dialog created at the same address is still noted. A dialog that is still
            // visible in the few ticks after its click is not recorded twice.
            if (!d || !d->isVisible() || d == m_ultima) return;
            m_ultima = d;
            vistas.push_back({d->Tipo(), d->pnTiraAlerta2->text().toStdString(),
                              d->lbMsg->text().toStdString(), d->windowTitle().toStdString(),
                              d->mmMsgExtendida->toPlainText().toStdString()});
            // A dialog with a visible OK button is accepted through it; one without, such as a
            // wait message, is closed with reject().
            if (d->btOk->isVisible())
                d->btOk->click();
            else
                d->reject();
        });
        // Recording starts with the Operador and stops when it goes out of scope, so each test
        // sees only the dialogs shown during its own lifetime.
        m_timer.start();
    }

    // Kept in the order the dialogs appeared; the tests read [0] as the first one shown.
    std::vector<Mensagem> vistas;

private:
    QTimer m_timer;
    QPointer<TfrmMensagem> m_ultima;
};

// The program's folder, with its zelkconfig.ini (none when the text is null).
class Programa {
public:
    // The ini is written before the folder is set, and every test builds its Programa before its
    // module, so the module finds its configuration when it is created.
    explicit Programa(const char* ini) {
        if (ini) escreve("zelkconfig.ini", ini);
        platform::system::setProgramFolder(m_pasta.path());
    }
    // The c_str() pointer is used only during the delegated constructor, while ini is still alive.
    explicit Programa(const std::string& ini) : Programa(ini.c_str()) {}
    // The members, the temporary folder among them, are destroyed after this body runs, so the
    // pool is cleared before the files go. Resetting the program folder keeps later tests from
    // reading this folder.
    ~Programa() {
        // The module gave its attachments to the pool; the files go with the folders.
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    const std::string& pasta() const { return m_pasta.path(); }
    std::string arquivo(const std::string& nome) const { return m_pasta.file(nome); }
    void escreve(const std::string& nome, const std::string& texto) const {
        testsupport::writeFile(m_pasta.file(nome), texto);
    }
    // The log file sits under log/ and is named with SoNumeros applied to today's date text, plus
    // ".zelkmoor". If nothing was logged yet, the read throws and this returns an empty string, so
    // a HasSubstr check fails instead of aborting the test.
    std::string log() const {
        try {
            return testsupport::readFile(m_pasta.path() + "/log/" +
                                         SoNumeros(platform::dateToText(platform::now())) +
                                         ".zelkmoor");
        } catch (const std::exception&) {
            return {};
        }
    }

private:
    testsupport::TempDir m_pasta;
};

// The extra lines are appended directly after the section text, so they fall inside that same
// section. For example, Secao(db, "BANCO_DADOS", "EMPRESA=1\n") adds EMPRESA=1 to [BANCO_DADOS].
std::string Secao(const TestDatabase& db, const char* nome, const std::string& extra = {}) {
    return db.iniSection(nome) + extra;
}

// The suite's databases, made once for the program: the main one with an active PIX key and the
// developer row, and a second one with a PIX key of its own and no developer row.
const TestDatabase& Principal() {
    // This is a function-local static, so it is built on first use and shared by every later test
    // in the run. Row 1 is the only active key, and the start-up tests expect it. Row 2 is
    // inactive and is what the WorkDatasets test reads with ATIVO = 0; the two rows together give
    // that test its count of 2.
    static const TestDatabase db(
        TestDatabase::Content::Schema,
        "INSERT INTO BANCO_PIX (ID, IDBANCO, TIPOCHAVEPIX, CHAVEPIX, ATIVO) "
        "VALUES (1, 1, 2, '45723174000110', 1);"
        "INSERT INTO BANCO_PIX (ID, IDBANCO, TIPOCHAVEPIX, CHAVEPIX, ATIVO) "
        "VALUES (2, 1, 2, 'inativa', 0);"
        "INSERT INTO DESENVOLVEDORA (ID, RAZAO, CNPJ, IE, IM, ESTADO, LAUDOPAF, VERSAOPAF) "
        "VALUES (1, 'ZELKMOOR SISTEMAS LTDA', '19.131.243/0001-97', '123', '98765', 'SP', "
        "'ABC1234567', '1.0.0');");
    return db;
}
const TestDatabase& Pdv() {
    static const TestDatabase db(
        TestDatabase::Content::Schema,
        "INSERT INTO BANCO_PIX (ID, IDBANCO, TIPOCHAVEPIX, CHAVEPIX, ATIVO) "
        "VALUES (1, 1, 1, ' pdv@chave.com.br ', 1);");
    return db;
}

// Runs the message loop: true when it ended at once, because the application had been asked
// to end.
bool LacoTermina() {
    // The watchdog ends the loop with code 9 after 10 s and sets vigia. So true means some other
    // exit(0) or quit ended the loop before the watchdog did. An end with any other code also
    // gives false.
    bool vigia = false;
    QTimer t;
    t.setSingleShot(true);
    QObject::connect(&t, &QTimer::timeout, [&] {
        vigia = true;
        QCoreApplication::exit(9);
    });
    t.start(10000);
    const int r = QCoreApplication::exec();
    return r == 0 && !vigia;
}

// A loopback port that refuses connections: bound, never listening.
class PortaFechada {
public:
    // sin_port is left at zero by the value-initialised sockaddr_in, so the kernel picks a free
    // loopback port. getsockname reads that port back. The socket is never put to listen, so
    // connections to it are refused, and keeping it bound stops anything else from taking the
    // port.
    PortaFechada() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_porta = ntohs(a.sin_port);
    }
    ~PortaFechada() { ::close(m_fd); }
    int porta() const { return m_porta; }

private:
    int m_fd = -1;
    int m_porta = 0;
};

// The condition is checked before the clock on each turn, so a condition that turns true at the
// deadline still counts as success. It polls every 10 ms and returns false once the limit has
// passed.
bool Espera(const std::function<bool()>& condicao, std::chrono::milliseconds limite = 10s) {
    const auto fim = std::chrono::steady_clock::now() + limite;
    while (!condicao()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool Existe(const std::string& caminho) { return std::filesystem::exists(caminho); }

using Parametros = std::vector<std::pair<std::string, std::string>>;

// The module's parameter list is compared as a vector, so the names, their order and their values
// must all match. With no database configured, all three variable values are empty.
Parametros Esperados(const std::string& usuario, const std::string& senha,
                     const std::string& banco) {
    return {{"DriverID", "FB"},
            {"User_Name", usuario},
            {"Password", senha},
            {"CharacterSet", "ISO8859_1"},
            {"Database", banco}};
}

}  // namespace

// ---- Settings of zelkconfig.ini -------------------------------------------------------------

TEST(DataModuleCreate, ReadsTheSettingsOfTheConfigurationFile) {
    // Traces from the table: EMPRESA=DOZE reads as 0 and EMPRESA=12 as 12. FORCA_FOCUS_TEF=2 turns
    // the TEF focus off while FORCA_FOCUS=1 turns the other on. Comunicador=1 in a lower-case
    // [config] section counts, so section and key names match in any case. LetraMapea present but
    // empty gives the program folder plus "/", and an absent one gives "c:".
    static const struct {
        const char* ini;                    // null: no file
        std::vector<const char*> arquivos;  // files made beside the program
        const char* dirRel;                 // null: the program folder followed by "/"
        bool forcaFocus, forcaFocusTEF, comunicador, minimiza;
        int empresa;
    } kCasos[] = {
        {nullptr, {}, "c:", false, true, false, false, 0},
        {"[BANCO_DADOS]\nEMPRESA=DOZE\n", {}, "c:", false, true, false, false, 0},
        {"[BANCO_DADOS]\nEMPRESA=12\n", {}, "c:", false, true, false, false, 12},
        {"[CONFIG]\nLetraMapea=\n", {}, nullptr, false, true, false, false, 0},
        {"[CONFIG]\nLetraMapea=/srv/relatorios/\n",
         {},
         "/srv/relatorios/",
         false,
         true,
         false,
         false,
         0},
        {"[CONFIG]\nFORCA_FOCUS_TEF=2\nFORCA_FOCUS=1\n", {}, "c:", true, false, false, false, 0},
        {"[CONFIG]\nFORCA_FOCUS_TEF=1\nFORCA_FOCUS=2\n", {}, "c:", false, true, false, false, 0},
        {"[CONFIG]\nMINIMIZATELACOMITENS=2\nComunicador=2\n",
         {},
         "c:",
         false,
         true,
         false,
         true,
         0},
        {"[config]\ncomunicador=1\nminimizatelacomitens=0\n",
         {},
         "c:",
         false,
         true,
         true,
         false,
         0},
        {nullptr, {"PDV.XML"}, "c:", false, true, false, false, 0},
        {nullptr,
         {"DAV.XML", "NFSP.XML", "NFET.XML", "PDV.XML", "libfbclient.so"},
         "c:",
         false,
         true,
         false,
         false,
         0},
    };
    // Each case gets a fresh folder, operator and module. DadosBanco is global and the module
    // writes into it (IDEmpresa, Protocolo), so it is reset here to keep one case's values out of
    // the next.
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.ini ? c.ini : "(no zelkconfig.ini)");
        Programa programa(c.ini);
        for (const char* a : c.arquivos) programa.escreve(a, "");
        Operador operador;
        DadosBanco = TDataBase{};
        auto dm = std::make_unique<TdmConnection>();
        // Creating the module publishes it in the global dmConnection, and destroying it clears
        // that pointer again, as checked after the loop.
        EXPECT_EQ(dmConnection, dm.get());

        EXPECT_EQ(dm->DirRel, c.dirRel ? c.dirRel : programa.pasta() + "/");
        EXPECT_EQ(dm->ZelkParametros.ForcaFocus, c.forcaFocus);
        EXPECT_EQ(dm->ZelkParametros.ForcaFocusTEF, c.forcaFocusTEF);
        EXPECT_EQ(dm->Comunicador, c.comunicador);
        EXPECT_EQ(dm->MinimizaTelaComItens, c.minimiza);
        EXPECT_EQ(dm->Empresa, c.empresa);
        EXPECT_EQ(DadosBanco.IDEmpresa, c.empresa);

        // Gives a file's full path only when the case created it, and an empty string otherwise.
        // The module's grid settings pick up an XML file only when it sits beside the program.
        auto caminho = [&](const char* nome) {
            for (const char* a : c.arquivos)
                if (std::string(a) == nome) return programa.arquivo(nome);
            return std::string();
        };
        EXPECT_EQ(dm->ZelkParametros.GridItensDAV, caminho("DAV.XML"));
        EXPECT_EQ(dm->ZelkParametros.GridItensNFSP, caminho("NFSP.XML"));
        EXPECT_EQ(dm->ZelkParametros.GridItensNFET, caminho("NFET.XML"));
        EXPECT_EQ(dm->ZelkParametros.GridItensPDV, caminho("PDV.XML"));
        const std::string aoLado = caminho("libfbclient.so");
        // A libfbclient.so beside the program takes precedence over the system client library.
        EXPECT_EQ(dm->FDPhysFBDriverLink1.VendorLib,
                  aoLado.empty() ? platform::db::clientLibraryPath() : aoLado);
        EXPECT_THAT(platform::db::clientLibraryPath(), HasSubstr("libfbclient"));

        // No database is configured: its first use fails quietly and ends the creation there.
        if (!c.ini || std::string(c.ini).find("PATH") == std::string::npos) {
            // With no PATH, the main connection has every parameter empty, and both flags that
            // depend on reaching the database stay false.
            EXPECT_EQ(dm->FDConnection1.Params().items(), Esperados("", "", ""));
            EXPECT_FALSE(dm->VERSAO_PRODUCAO);
            EXPECT_FALSE(dm->PerguntaRel.AtivoDireto);
        }
        // These two values are expected in every case, whatever the file says.
        EXPECT_EQ(DadosBanco.Protocolo, "TCPIP");
        EXPECT_EQ(DadosBanco.DriverID, "FB");
        // The streamed text is evaluated only when the expectation fails, that is, when vistas is
        // not empty, so [0] is valid there.
        EXPECT_TRUE(operador.vistas.empty()) << operador.vistas[0].texto;
        EXPECT_FALSE(TerminoAplicacaoPedido());
    }
    // By now each case's unique_ptr has destroyed its module.
    EXPECT_EQ(dmConnection, nullptr);
}

// With no configuration, nothing is opened. This test checks the defaults and that each connection
// is wired to its own transaction object; the names are used as spelled in the module.
TEST(DataModuleCreate, FieldsStartEmpty) {
    Programa programa(nullptr);
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    EXPECT_EQ(dm->estadoSimuladoEcf, tpsLivre);
    EXPECT_EQ(dm->VariaveisMovimento, tvmTotal);
    EXPECT_EQ(dm->TEFValor, platform::Currency());
    EXPECT_TRUE(dm->AtivaRelatorio.empty());
    EXPECT_TRUE(dm->CaminhoArqPAF.empty());
    EXPECT_FALSE(dm->PerguntaRel.Ativo);
    EXPECT_EQ(dm->ZelkParametros.UserLiberou, 0);
    EXPECT_FALSE(dm->FDConnection1.Connected());
    EXPECT_FALSE(dm->FDConnectionPDV.Connected());
    EXPECT_FALSE(dm->FDConnection2.Connected());
    EXPECT_EQ(dm->FDConnection1.Transaction, &dm->FDTransaction1);
    EXPECT_EQ(dm->FDConnectionPDV.Transaction, &dm->FDTransectionPDV);
}

// Bad files read as the defaults: no crash, no hang, no message about them.
TEST(DataModuleCreate, ABrokenConfigurationFileReadsAsTheDefaults) {
    // A 10 MiB value, used below as a database path.
    const std::string grande(10 * 1024 * 1024, 'x');
    // The array form keeps the embedded NUL bytes. sizeof minus one drops only the terminator,
    // whereas a strlen-based append would stop at the first NUL.
    static const char kLixo[] = "\n\0\0\0[BANCO_DADOS]\x01\x02\nEMPRESA=\xFF\xFE\n";
    std::string binario = "[CONFIG]\n";
    // 4096 bytes that cycle through all 256 byte values sixteen times.
    for (int i = 0; i < 4096; ++i) binario += static_cast<char>(i % 256);
    binario.append(kLixo, sizeof kLixo - 1);
    // In "junk lines", FORCA_FOCUS_TEF=2 comes before any section header, so it does not reach
    // [CONFIG] and the TEF focus keeps its default of true. In "missing sections", EMPRESA=3 has
    // no section, so Empresa stays 0. In "long numbers", the 65536 sevens read as 0.
    static const struct {
        const char* nome;
        std::string texto;
    } kCasos[] = {
        {"junk lines",
         "isto nao e ini\n=\n==2\n[\n[]\n]]\n;;\nFORCA_FOCUS_TEF=2\n"
         "LetraMapea\n\t\t\n\r\n"},
        {"binary bytes", binario},
        {"10 MB database path", "[BANCO_DADOS]\nUSERBD=u\nPATH=" + grande + "\n"},
        {"long numbers", "[BANCO_DADOS]\nEMPRESA=" + std::string(65536, '7') +
                             "\n[CONFIG]\nFORCA_FOCUS_TEF=" + std::string(100, '1') + "\n"},
        {"a long line", std::string(65536, '[') + "\n" + std::string(65536, '=')},
        {"missing sections", "USERBD=u\nPATH=/x.fdb\nEMPRESA=3\n"},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        Programa programa(c.texto);
        Operador operador;
        auto dm = std::make_unique<TdmConnection>();
        EXPECT_EQ(dm->Empresa, 0);
        EXPECT_TRUE(dm->ZelkParametros.ForcaFocusTEF);
        EXPECT_FALSE(dm->Comunicador);
        EXPECT_FALSE(dm->VERSAO_PRODUCAO);
        EXPECT_FALSE(TerminoAplicacaoPedido());
        // Details are cut to 200 characters because a message in these cases could carry the 10
        // MiB path.
        for (const auto& m : operador.vistas)
            ADD_FAILURE() << "message shown: " << m.texto << " / " << m.detalhes.substr(0, 200);
    }
}

// ---- The database at start-up ---------------------------------------------------------------

TEST(DataModuleCreate, FirstUseOfTheMainConnectionReadsThePixKey) {
    // CAMINHO is what sets DadosBanco.Database. The report script receives the active key, not the
    // inactive row's.
    const TestDatabase& db = Principal();
    Programa programa(Secao(db, "BANCO_DADOS", "EMPRESA=1\nCAMINHO=" + db.path() + "\n"));
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    EXPECT_TRUE(dm->FDConnection1.Connected());
    const auto chave = dm->frxRelatorio.script().variable("ZELK_CHAVEPIX");
    ASSERT_TRUE(chave.has_value());
    EXPECT_EQ(chave->toString(), "45723174000110");
    // Both flags turn true only after the PIX read succeeded; compare the missing-table test,
    // where both stay false.
    EXPECT_TRUE(dm->VERSAO_PRODUCAO);
    EXPECT_TRUE(dm->PerguntaRel.AtivoDireto);
    EXPECT_FALSE(dm->PerguntaRel.Ativo);
    EXPECT_EQ(dm->Empresa, 1);
    EXPECT_EQ(DadosBanco.Database, db.path());
    // With no [BANCO_PDV] section, the second connection is never opened.
    EXPECT_FALSE(dm->FDConnectionPDV.Connected());
    EXPECT_TRUE(operador.vistas.empty());

    // An ordinary database error later: no message, and it reaches the code that failed.
    dm->fdqBusca.setSQL("SELECT * FROM NAO_EXISTE");
    EXPECT_THROW(dm->fdqBusca.open(), platform::db::Error);
    EXPECT_TRUE(operador.vistas.empty());
    EXPECT_FALSE(TerminoAplicacaoPedido());
}

// The empty database has no tables, so the PIX read fails. The settings read before it are kept,
// while the flags set after it are not. This fixes the order in which the module's creation runs
// its steps.
TEST(DataModuleCreate, AMissingPixTableStopsTheCreationQuietly) {
    TestDatabase db(TestDatabase::Content::Empty);
    Programa programa(Secao(db, "BANCO_DADOS", "EMPRESA=8\n") +
                      "[CONFIG]\nLetraMapea=\nFORCA_FOCUS_TEF=2\n");
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    EXPECT_TRUE(operador.vistas.empty());
    EXPECT_FALSE(TerminoAplicacaoPedido());
    // What came before the report environment was done, what follows was not.
    EXPECT_EQ(dm->Empresa, 8);
    EXPECT_EQ(dm->DirRel, programa.pasta() + "/");
    EXPECT_FALSE(dm->ZelkParametros.ForcaFocusTEF);
    EXPECT_FALSE(dm->VERSAO_PRODUCAO);
    EXPECT_FALSE(dm->PerguntaRel.AtivoDireto);
    EXPECT_FALSE(dm->frxRelatorio.script().variable("ZELK_CHAVEPIX").has_value());
}

TEST(DataModuleCreate, AnUnreachableDatabaseEndsTheProgramAfterTheWarning) {
    PortaFechada porta;
    // A host/port:path string whose port is the refused one, so the driver reports a network
    // failure.
    const std::string banco = "127.0.0.1/" + std::to_string(porta.porta()) + ":/nada/zelk.fdb";
    Programa programa("[BANCO_DADOS]\nUSERBD=u\nPASSBD=p\nPATH=" + banco + "\n");
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    // Exactly one dialog: the warning, with no second message for the same failure.
    ASSERT_EQ(operador.vistas.size(), 1u);
    const auto& m = operador.vistas[0];
    EXPECT_EQ(m.tipo, MSG_WAR);
    EXPECT_EQ(m.cabecalho, "CUIDADO");
    EXPECT_EQ(m.texto, kIntegridade);
    EXPECT_EQ(m.janela, "OPS, ALGO DEU ERRADO!");
    EXPECT_THAT(m.detalhes, HasSubstr("[FireDAC][Phys][FB]"));
    EXPECT_THAT(m.detalhes, HasSubstr("Unable to complete network request to host"));
    EXPECT_FALSE(dm->VERSAO_PRODUCAO);
    EXPECT_FALSE(dm->FDConnection1.Connected());
    // The same driver text is also written to today's log file.
    EXPECT_THAT(programa.log(), HasSubstr("Unable to complete network request to host"));
    // The end goes through the message loop, as closing the main window does.
    EXPECT_TRUE(TerminoAplicacaoPedido());
    // The end request is carried out by the message loop, and once the loop has run, the request
    // is no longer pending, so later tests start clean.
    EXPECT_TRUE(LacoTermina());
    EXPECT_FALSE(TerminoAplicacaoPedido());
}

// ---- The second database ----------------------------------------------------------------------

TEST(ConfiguraConexao, ASecondDatabaseTakesTheMainConnection) {
    // Only a loopback IP in [BANCO_PDV] runs the copy and opens the second connection. An empty IP
    // or another address still swaps the two connections' parameters without copying. Afterwards
    // FDConnection1 works on the PDV database and FDConnectionPDV on the main one, while
    // DadosBanco keeps the main path.
    const TestDatabase& principal = Principal();
    const TestDatabase& pdv = Pdv();
    static const struct {
        const char* ip;
        bool copia;  // the copy between the two runs and opens the second connection
    } kCasos[] = {{"", false}, {"198.51.100.7", false}, {"127.0.0.1", true}};
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.ip);
        // The IP line follows the [BANCO_PDV] section text, so it belongs to that section.
        Programa programa(
            Secao(principal, "BANCO_DADOS", "CAMINHO=" + principal.path() + "\nEMPRESA=2\n") +
            pdv.iniSection("BANCO_PDV") + "IP=" + c.ip + "\n");
        Operador operador;
        auto dm = std::make_unique<TdmConnection>();
        EXPECT_EQ(dm->FDConnection1.Params().items(),
                  Esperados(pdv.user(), pdv.password(), pdv.location()));
        EXPECT_EQ(dm->FDConnectionPDV.Params().items(),
                  Esperados(principal.user(), principal.password(), principal.location()));
        // The main connection really works on the second database: its PIX key is read.
        const auto chave = dm->frxRelatorio.script().variable("ZELK_CHAVEPIX");
        ASSERT_TRUE(chave.has_value());
        // The PDV key is read without the spaces it is stored with.
        EXPECT_EQ(chave->toString(), "pdv@chave.com.br");
        EXPECT_EQ(dm->FDConnectionPDV.Connected(), c.copia);
        // The sending group works on the second connection, now the main database.
        dm->fdqEnvia.setSQL("SELECT CHAVEPIX FROM BANCO_PIX WHERE ATIVO = 1");
        dm->cdsEnvia.open();
        EXPECT_EQ(dm->cdsEnvia.field("CHAVEPIX").asString(), "45723174000110");
        dm->cdsEnvia.close();
        // The private connections keep the main database.
        EXPECT_EQ(DadosBanco.Database, principal.path());
        EXPECT_EQ(dm->Empresa, 2);
        EXPECT_TRUE(dm->VERSAO_PRODUCAO);
        // Nothing for the operator but the copy's own wait message, when it runs.
        for (const auto& m : operador.vistas) {
            EXPECT_TRUE(c.copia);
            EXPECT_EQ(m.tipo, MSG_WAIT);
            EXPECT_EQ(m.texto, "Sincronizando tabelas, aguarde...");
            EXPECT_EQ(m.janela, "MULTI BASE");
        }
    }
}

// Both paths point at files that do not exist, and the loopback IP makes the copy run. The swap
// has already been applied when the copy fails. Only the copy's own message appears, Empresa stays
// 0 because the later steps were skipped, and no end of the program is requested.
TEST(ConfiguraConexao, AFailureLeavingTheCopySkipsTheRest) {
    Programa programa(
        "[BANCO_DADOS]\nPATH=/nada/principal.fdb\nEMPRESA=5\n"
        "[BANCO_PDV]\nPATH=/nada/pdv.fdb\nIP=127.0.0.1\n");
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    ASSERT_GE(operador.vistas.size(), 1u);
    const auto& m = operador.vistas[0];
    EXPECT_EQ(m.tipo, ERR_OTHER);
    EXPECT_EQ(m.texto, kFaltaCadastro);
    EXPECT_EQ(m.janela, "OCORREU UM ERRO");  // no title: the kind's heading
    EXPECT_EQ(m.detalhes, "");
    EXPECT_EQ(operador.vistas.size(), 1u) << "database errors of the copy are not shown";
    EXPECT_EQ(dm->Empresa, 0);  // steps after the copy did not run
    EXPECT_EQ(dm->FDConnection1.Params().get("Database"), "/nada/pdv.fdb");
    EXPECT_FALSE(TerminoAplicacaoPedido());
}

// The module's creation reads only [BANCO_DADOS], which gives Empresa 1. ConfiguraConexao(3) then
// reads [BANCO_DADOS3]: PATH goes to the connection, CAMINHO and USERBD go to DadosBanco, and
// EMPRESA goes to the module.
TEST(ConfiguraConexao, ANumberedSectionGivesTheMainDatabase) {
    Programa programa(
        "[BANCO_DADOS]\nUSERBD=principal\nPATH=/principal.fdb\nEMPRESA=1\n"
        "[BANCO_DADOS3]\nUSERBD=tres\nPASSBD=s3\nPATH=/tres.fdb\nCAMINHO=/c3.fdb\nEMPRESA=3\n"
        "[BANCO_PDV3]\nPATH=/nunca.fdb\n");
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    EXPECT_EQ(dm->Empresa, 1);
    ConfiguraConexao(3);
    EXPECT_EQ(dm->FDConnection1.Params().items(), Esperados("tres", "s3", "/tres.fdb"));
    EXPECT_EQ(DadosBanco.Database, "/c3.fdb");
    EXPECT_EQ(DadosBanco.User_Name, "tres");
    EXPECT_EQ(dm->Empresa, 3);
    // [BANCO_PDV3] is present but not applied, so the second connection's Database stays empty.
    EXPECT_TRUE(dm->FDConnectionPDV.Params().get("Database").empty());
    EXPECT_TRUE(operador.vistas.empty());
}

// ---- APP.BAT ----------------------------------------------------------------------------------

TEST(ExecutaAppBat, RunsTheBatchFileBesideTheProgramWithoutWaiting) {
    // The script records its pid and its open descriptors, marks that it started, then waits up to
    // 400 × 0.05 s = 20 s for "continua" before marking that it ran.
    Programa programa(nullptr);
    // The script notes its descriptors, then waits for the test's word.
    programa.escreve("APP.BAT",
                     "d=$(dirname \"$0\")\n"
                     "echo $$ > \"$d/pid\"\n"
                     "ls -l /proc/$$/fd > \"$d/fds\"\n"
                     ": > \"$d/iniciou\"\n"
                     "i=0\n"
                     "while [ ! -e \"$d/continua\" ] && [ $i -lt 400 ]; do sleep 0.05; "
                     "i=$((i+1)); done\n"
                     ": > \"$d/rodou\"\n");
    // A file the program holds open without close-on-exec, as a database lock may be.
    const int segredo = ::open(programa.arquivo("segredo.lock").c_str(), O_CREAT | O_RDWR, 0600);
    // This descriptor is opened without O_CLOEXEC, so it stays open across exec unless the launch
    // closes it.
    ASSERT_GE(segredo, 0);
    {
        // Inside this block the module is created and destroyed, and the script is already
        // started, before the descriptor is closed.
        Operador operador;
        auto dm = std::make_unique<TdmConnection>();
        EXPECT_TRUE(operador.vistas.empty());
    }
    ::close(segredo);
    // "iniciou" present while "rodou" is absent shows that creation returned while the script was
    // still waiting for its word.
    ASSERT_TRUE(Espera([&] { return Existe(programa.arquivo("iniciou")); }));
    EXPECT_FALSE(Existe(programa.arquivo("rodou"))) << "the program waited for the script";
    const pid_t pid = std::stoi(testsupport::readFile(programa.arquivo("pid")));
    programa.escreve("continua", "");
    // The kill only ends a script that is still running; once "rodou" exists, the script has
    // finished its work.
    EXPECT_TRUE(Espera([&] { return Existe(programa.arquivo("rodou")); }));
    ::kill(pid, SIGKILL);

    // ls -l prints each descriptor as "n -> target", so the lines prove that the standard
    // descriptors point at /dev/null and that the lock file was not inherited.
    const std::string fds = testsupport::readFile(programa.arquivo("fds"));
    EXPECT_THAT(fds, testing::Not(HasSubstr("segredo.lock")));
    EXPECT_THAT(fds, HasSubstr("0 -> /dev/null"));
    EXPECT_THAT(fds, HasSubstr("1 -> /dev/null"));
    EXPECT_THAT(fds, HasSubstr("2 -> /dev/null"));
}

// The match on the file name is case-sensitive, so a lower-case app.bat is not run. The 200 ms
// wait gives a started shell time to create "rodou".
TEST(ExecutaAppBat, NoBatchFileNoShell) {
    Programa programa("[BANCO_DADOS]\nEMPRESA=4\n");
    programa.escreve("app.bat", ": > \"$(dirname \"$0\")/rodou\"\n");  // another name
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    EXPECT_EQ(dm->Empresa, 4);
    EXPECT_TRUE(operador.vistas.empty());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(Existe(programa.arquivo("rodou")));
}

// ---- The error triage ---------------------------------------------------------------------------

TEST(TrataErroBanco, FatalPatternsFirstThenTheDriversMark) {
    // The fatal patterns match in any case and whether or not the driver mark comes first; each
    // gives a warning and a true result. Other errors that carry the mark, in any case, show
    // nothing and return false. Errors without the mark, the empty text included, show
    // kFalhaConexao and return true.
    static const struct {
        const char* erro;
        bool mostra;
        eMSG tipo;
        const char* texto;
        const char* janela;
        bool encerra;
    } kCasos[] = {
        {"Access violation at address 0040", true, MSG_WAR, kIntegridade, "OPS, ALGO DEU ERRADO!",
         true},
        {"dataset not in edit or insert mode", true, MSG_WAR, kIntegridade, "OPS, ALGO DEU ERRADO!",
         true},
        {"[FireDAC][Phys][FB]Dataset not in edit or insert mode", true, MSG_WAR, kIntegridade,
         "OPS, ALGO DEU ERRADO!", true},
        {"[FireDAC][Phys][FB]unable to complete network request to host \"srv\"", true, MSG_WAR,
         kIntegridade, "OPS, ALGO DEU ERRADO!", true},
        {"[FireDAC][Phys][FB]Dynamic SQL Error\nTable unknown\nBANCO_PIX", false, MSG_ERR, "", "",
         false},
        {"[firedac][phys][fb]violation of PRIMARY or UNIQUE KEY", false, MSG_ERR, "", "", false},
        {"Connection lost", true, MSG_ERR, kFalhaConexao, "OCORREU UM ERRO", true},
        {"", true, MSG_ERR, kFalhaConexao, "OCORREU UM ERRO", true},
    };
    // One folder serves every case, but a new Operador is made per case, so each case counts only
    // its own dialogs.
    Programa programa(nullptr);
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.erro);
        Operador operador;
        // The return value says whether the program should end. The triage itself requests
        // nothing, as checked after the loop.
        EXPECT_EQ(TrataErroBanco(c.erro), c.encerra);
        ASSERT_EQ(operador.vistas.size(), c.mostra ? 1u : 0u);
        if (!c.mostra) continue;
        const auto& m = operador.vistas[0];
        EXPECT_EQ(m.tipo, c.tipo);
        EXPECT_EQ(m.texto, c.texto);
        EXPECT_EQ(m.janela, c.janela);
        // The details show the error passed through NormalizaTexto, not the raw text.
        EXPECT_EQ(m.detalhes, NormalizaTexto(c.erro));
    }
    EXPECT_FALSE(TerminoAplicacaoPedido()) << "the triage itself ends nothing";
}

// A failure on the second connection is thrown to the caller with no dialog and no end request.
TEST(TrataErroBanco, OnlyTheMainConnectionPassesIt) {
    PortaFechada porta;
    Programa programa(nullptr);
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    dm->FDConnectionPDV.Params().set(
        "Database", "127.0.0.1/" + std::to_string(porta.porta()) + ":/nada/zelk.fdb");
    EXPECT_THROW(dm->FDConnectionPDV.Open(), platform::db::Error);
    EXPECT_TRUE(operador.vistas.empty());
    EXPECT_FALSE(TerminoAplicacaoPedido());
}

// ---- Commits, the message loop, the backup memo ---------------------------------------------

// ---- Work datasets and transactions -----------------------------------------------------------

TEST(WorkDatasets, SearchGroupsShareTheirHandlers) {
    // These datasets share their handlers, so a change to one is seen through another, as the
    // steps below show.
    const TestDatabase& db = Principal();
    Programa programa(Secao(db, "BANCO_DADOS"));
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();

    // No index order of an earlier use survives an open of fdqBusca or fdqBusca2.
    dm->fdqBusca.setSQL("SELECT ID, CHAVEPIX FROM BANCO_PIX WHERE ATIVO = :ATIVO");
    // The :ATIVO placeholder created this parameter, and 0 selects the inactive row.
    dm->fdqBusca.params().byName("ATIVO").setValue(0);
    dm->fdqBusca.setIndexFieldNames("CHAVEPIX");
    dm->fdqBusca.open();
    // The index order set before the open has been cleared by the open itself.
    EXPECT_EQ(dm->fdqBusca.indexFieldNames(), "");
    EXPECT_EQ(dm->fdqBusca.field("CHAVEPIX").asString(), "inativa");
    // Closing either query empties fdqBusca's parameters.
    dm->fdqBusca.close();
    EXPECT_TRUE(dm->fdqBusca.params().empty());
    // The :ID placeholder gives fdqBusca a parameter again, so the empty check after fdqBusca2
    // closes shows that this close cleared it.
    dm->fdqBusca.setSQL("SELECT ID FROM BANCO_PIX WHERE ID = :ID");
    dm->fdqBusca2.setSQL("SELECT ID FROM BANCO_PIX");
    dm->fdqBusca2.open();
    dm->fdqBusca2.close();
    EXPECT_TRUE(dm->fdqBusca.params().empty());

    // The client datasets of both groups take their own statements, and closing either closes
    // fdqBusca.
    dm->cdsBusca.setCommandText("SELECT ID, CHAVEPIX FROM BANCO_PIX ORDER BY ID");
    dm->cdsBusca.open();
    // Principal holds two BANCO_PIX rows.
    EXPECT_EQ(dm->cdsBusca.recordCount(), 2u);
    dm->fdqBusca.setSQL("SELECT ID FROM BANCO_PIX");
    dm->fdqBusca.open();
    dm->cdsBusca2.setCommandText("SELECT ID FROM BANCO_PIX");
    dm->cdsBusca2.open();
    dm->cdsBusca2.close();
    // fdqBusca was opened, and closing cdsBusca2 closed it too.
    EXPECT_FALSE(dm->fdqBusca.active());
    dm->cdsXML.setCommandText("SELECT ID FROM BANCO_PIX");
    EXPECT_NO_THROW(dm->cdsXML.open());
    dm->cdsUpdate.setCommandText("SELECT ID FROM BANCO_PIX");
    EXPECT_THROW(dm->cdsUpdate.open(), platform::dataset::Error) << "the update group takes none";
    EXPECT_TRUE(operador.vistas.empty());
}

// cidades opens a connection of its own for each call, so it sees only committed rows. That makes
// it the check for what the module's transaction has committed.
TEST(WorkDatasets, QueriesFollowTheMainTransaction) {
    const TestDatabase& db = Pdv();
    Programa programa(Secao(db, "BANCO_DADOS"));
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    auto cidades = [&](int codigo) {
        platform::db::Connection outra(db.params());
        platform::db::Query q(outra);
        q.setSQL("SELECT COUNT(*) AS N FROM CIDADE WHERE CODIGO = :C");
        q.param("C").setInteger(codigo);
        q.open();
        return q.field("N").asInteger();
    };
    auto insere = [&](int codigo) {
        dm->fdqUpdate.setSQL("INSERT INTO CIDADE (CODIGO, CIDADE, ESTADO) VALUES (:C, 'X', 'SP')");
        dm->fdqUpdate.params().byName("C").setValue(codigo);
        dm->fdqUpdate.execute();
    };

    // Outside an explicit transaction, the insert is visible to the other connection at once.
    insere(901);  // no transaction started: the statement commits by itself
    EXPECT_EQ(cidades(901), 1);

    dm->FDTransaction1.StartTransaction();
    insere(902);
    EXPECT_EQ(cidades(902), 0) << "inside FDTransaction1, not yet committed";
    // A commit that keeps the transaction: the handler commits it and starts another.
    dm->FDConnection1.CommitRetaining();
    EXPECT_EQ(cidades(902), 1);
    ASSERT_TRUE(dm->FDTransaction1.Active());
    insere(903);
    dm->FDTransaction1.Rollback();
    EXPECT_EQ(cidades(903), 0);

    // The client dataset writes its changes back through the provider.
    dm->fdqUpdate.setSQL("SELECT * FROM CIDADE WHERE CODIGO = :C");
    dm->cdsUpdate.fetchParams();
    dm->cdsUpdate.params().at(0).setValue(904);
    dm->cdsUpdate.open();
    dm->cdsUpdate.append();
    dm->cdsUpdate.field("CODIGO").setValue(904);
    dm->cdsUpdate.field("CIDADE").setValue("Nova");
    dm->cdsUpdate.field("ESTADO").setValue("MG");
    dm->cdsUpdate.post();
    EXPECT_EQ(dm->cdsUpdate.applyUpdates(0), 0);
    EXPECT_EQ(cidades(904), 1);
    EXPECT_TRUE(operador.vistas.empty());
}

// Both throws escape their timer callbacks, yet the 20 ms timer still runs, so the loop outlived
// them. The log is in cp1252 and is converted so the accented text can be matched. An exception of
// a type that is not an std::exception is logged as unknown.
TEST(ApplicationEvents1Exception, AnUncaughtFailureIsLoggedAndTheLoopGoesOn) {
    Programa programa(nullptr);
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    bool depois = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("falha que ninguém pegou"); });
    QTimer::singleShot(0, [] { throw 42; });
    QTimer::singleShot(20, [&] {
        depois = true;
        QCoreApplication::exit(0);
    });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(depois);
    EXPECT_TRUE(operador.vistas.empty());
    const std::string log = platform::text::cp1252ToUtf8(programa.log());
    EXPECT_THAT(log,
                HasSubstr("tipo: EXCEÇÃO NÃO TRATADA descricao: falha que ninguém pegou erro: "));
    EXPECT_THAT(log, HasSubstr("descricao: Exceção desconhecida"));
}

// The main window is found by its object name even though it is never shown, and the memo is found
// among its children. The new text goes on a line after the existing content. Without such a
// window, the call does nothing.
TEST(DataBaseBackupProgress, AppendsToTheMainWindowsMemo) {
    Programa programa(nullptr);
    auto dm = std::make_unique<TdmConnection>();
    dm->DataBaseBackupProgress("sem janela");  // no main window: nothing
    QWidget janela;
    janela.setObjectName("frmMaster");
    auto* memo = new QPlainTextEdit(&janela);
    memo->setObjectName("mmBackup");
    memo->setPlainText("mmBackup");
    dm->DataBaseBackupProgress("gbak: writing table PRODUTOS");
    EXPECT_EQ(memo->toPlainText().toStdString(), "mmBackup\ngbak: writing table PRODUTOS");
}

// ---- The PAF-ECF file list under the sibling program's name -----------------------------------

namespace {

// This test program, copied under another name into a folder of its own, runs one scenario of
// ProgramaPAF.ComoFilho there; answers its exit code (-1: it had to be killed).
int RodaComo(const std::string& executavel, const std::string& cenario) {
    // Any ZELK_CENARIO_PAF already set is dropped so the child sees exactly this scenario. env
    // holds pointers into ambiente's strings and is built only after ambiente is complete, so the
    // vector does not reallocate under them. ambiente must also outlive posix_spawn. The filter
    // runs only ComoFilho in the child.
    std::vector<std::string> ambiente = {"ZELK_CENARIO_PAF=" + cenario};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ZELK_CENARIO_PAF=", 0) != 0) ambiente.emplace_back(*e);
    std::vector<char*> env;
    for (auto& a : ambiente) env.push_back(a.data());
    env.push_back(nullptr);
    std::string filtro = "--gtest_filter=ProgramaPAF.ComoFilho";
    std::vector<char*> argv = {const_cast<char*>(executavel.c_str()), filtro.data(), nullptr};
    pid_t pid = -1;
    // -2 means the spawn itself failed, as distinct from -1 for a killed or signalled child.
    if (posix_spawn(&pid, executavel.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0)
        return -2;
    int status = 0;
    const auto fim = std::chrono::steady_clock::now() + 120s;
    // Polls every 20 ms for up to 120 s. A child that ran past the limit is killed and reaped.
    // Because the child runs under a gtest filter, exit code 0 means its ComoFilho passed.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > fim) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The last path component must equal the sibling's name exactly, apart from case. An extension, a
// suffix, or the name used only as a folder does not count, and an empty path gives false.
TEST(ProgramaPAF, TheSiblingsNameInAnyCase) {
    static const struct {
        const char* caminho;
        bool paf;
    } kCasos[] = {
        {"/opt/zelk/Pelmarino", true},
        {"/opt/zelk/PELMARINO", true},
        {"pelmarino", true},
        {"/opt/zelk/Pelmarino.exe", false},
        {"/opt/zelk/Pelmarino2", false},
        {"/opt/Pelmarino/comunicador", false},
        {"", false},
    };
    for (const auto& c : kCasos) EXPECT_EQ(ProgramaPAF(c.caminho), c.paf) << c.caminho;
}

// The test binary is copied once and then hard-linked under each scenario's name. Each scenario's
// folder receives the ini, the key pair and the digest list the child reads beside its program.
TEST(ProgramaPAF, WritesTheListWhenRunningUnderTheSiblingsName) {
    const TestDatabase& comLinha = Principal();
    const TestDatabase& semLinha = Pdv();
    // The child opens the databases through the embedded engine: this process lets them go.
    platform::db::clearPool();
    testsupport::TempDir raiz;
    const std::string original = raiz.file("original");
    std::filesystem::copy_file(platform::system::programPath(), original);
    // What the list needs beside the program: the signing pair and the files' digests.
    const auto chaves = testsupport::makeRsaKeyFiles(raiz.path(), "paf");
    static const struct {
        const char* nome;
        bool semDesenvolvedora;
        const char* cenario;
    } kCasos[] = {
        {"PELMARINO", false, "lista"},
        {"pelmarino", true, "semDesenvolvedora"},
        {"Pelmarino2", false, "outro"},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        // The folder is named after the scenario and becomes the child's program folder.
        const std::string pasta = raiz.file(c.cenario);
        std::filesystem::create_directory(pasta);
        // The semDesenvolvedora scenario uses the PDV database, which has no DESENVOLVEDORA row.
        const TestDatabase& db = c.semDesenvolvedora ? semLinha : comLinha;
        testsupport::writeFile(pasta + "/zelkconfig.ini", Secao(db, "BANCO_DADOS", "EMPRESA=4\n"));
        std::filesystem::create_directories(pasta + "/chaves");
        std::filesystem::copy_file(chaves.privatePath, pasta + "/chaves/paf_privada.pem");
        std::filesystem::copy_file(chaves.publicPath, pasta + "/chaves/paf_publica.pem");
        std::filesystem::create_directories(pasta + "/resources/paf");
        std::filesystem::copy_file(testsupport::sourceDir() + "/resources/paf/arquivos.md5",
                                   pasta + "/resources/paf/arquivos.md5");
        const std::string executavel = pasta + "/" + c.nome;
        // Through the hard link, the child's program path ends in c.nome, which is what
        // ProgramaPAF is given. Two of the names match in a different case, and "Pelmarino2" does
        // not match at all.
        std::filesystem::create_hard_link(original, executavel);
        EXPECT_EQ(RodaComo(executavel, c.cenario), 0);
    }
}

// With no scenario in the environment, as in an ordinary run, this test is reported as skipped.
TEST(ProgramaPAF, ComoFilho) {
    const char* cenario = std::getenv("ZELK_CENARIO_PAF");
    if (!cenario)
        GTEST_SKIP() << "runs as the child of WritesTheListWhenRunningUnderTheSiblingsName";
    const std::string c = cenario;
    const std::string pasta = platform::system::programFolder();
    Operador operador;
    auto dm = std::make_unique<TdmConnection>();
    if (c == "lista") {
        EXPECT_EQ(dm->CaminhoArqPAF, pasta + "/PAF_ECF/");
        const std::string lista = testsupport::readFile(pasta + "/PAF_ECF/PAF_N.txt");
        // The expected start is "N1" followed by the digits of the CNPJ in the developer row.
        EXPECT_EQ(lista.substr(0, 16), "N119131243000197");
        EXPECT_NE(lista.find("\r\nN3PELMARINO "), std::string::npos) << "the name as started";
        EXPECT_EQ(dm->Empresa, 4);
        ASSERT_EQ(operador.vistas.size(), 1u);
        const auto& m = operador.vistas[0];
        EXPECT_EQ(m.tipo, INF_OK);
        EXPECT_EQ(m.texto, "Gerando MD5! Requisito XI [PAF-ECF]");
        EXPECT_EQ(m.janela, "PAF-ECF");
        EXPECT_EQ(m.detalhes, pasta + "/PAF_ECF/PAF_N.txt");
    } else if (c == "semDesenvolvedora") {
        // The failed list shows an error dialog, and the steps after it do not run. The production
        // flag is set anyway, so the database had been reached before the list was written.
        ASSERT_EQ(operador.vistas.size(), 1u);
        const auto& m = operador.vistas[0];
        EXPECT_EQ(m.tipo, ERR_OTHER);
        EXPECT_EQ(m.texto, "MD5 não GERADO! VERIFIQUE AS PERMISSÕES DE ESCRITA DO APLICATIVO");
        EXPECT_EQ(m.janela, "PAF-ECF");
        EXPECT_FALSE(m.detalhes.empty());
        EXPECT_EQ(dm->Empresa, 0);  // the steps after the list did not run
        EXPECT_TRUE(dm->VERSAO_PRODUCAO) << "the module's creation goes on";
    } else {
        // A name that does not match writes no list and creates no PAF_ECF folder.
        EXPECT_TRUE(dm->CaminhoArqPAF.empty());
        EXPECT_FALSE(std::filesystem::exists(pasta + "/PAF_ECF"));
        EXPECT_EQ(dm->Empresa, 4);
        EXPECT_TRUE(operador.vistas.empty());
    }
    // The module is destroyed and the pool cleared before the child exits, so its attachments are
    // released.
    dm.reset();
    platform::db::clearPool();
}

// The offscreen platform lets the widgets and dialogs work without a display. The application
// object is built before the tests run, because their timers, dialogs and exec() calls need it.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
