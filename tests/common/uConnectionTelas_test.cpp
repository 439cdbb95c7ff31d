// The title-bar handlers of the suite's screens, on real windows of the offscreen platform: a
// window is made active, the handler runs, an operator on a timer answers the dialogs. The
// layout deletion works on a real "Config" folder beside the program and asks the real
// authorisation against a fresh embedded database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uFechaPDV.h"
#include "common/uMD5.h"
#include "common/uMensagem.h"
#include "common/uTelasSuite.h"
#include "common/ufrmTicket.h"
#include "datamodules/uDataSets.h"
#include "platform/datetime/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/system/System.h"
#include "tests/datamodules/ConexaoTeste.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

using testsupport::TestDatabase;
namespace fs = std::filesystem;

namespace {

// User 7 holds operation 112 (and may release himself when the switch says so).
const TestDatabase& Banco() {
    // Runs the data module's title-bar handlers against real offscreen windows: deleting the
    // active screen's saved layouts, help search, maximise, close, minimise and support ticket.
    // Each test builds a Programa, which writes zelkconfig.ini into a temporary program folder and
    // creates TdmConnection. The test then makes a named QWidget active with Tela, so the handler
    // acts on that window. An Operador polls every 5 ms for the current message dialog, records it
    // once and answers it as told, which lets blocking dialogs return. This database, with user 7
    // allowed special setting 112, is built on first use and shared by every test that asks for
    // it.
    static const TestDatabase db(
        TestDatabase::Content::Schema,
        "INSERT INTO USUARIOS (CODIGO, USUARIO, SENHA, IDPESSOA) VALUES (7, 'OPERADOR', '" +
            MD5Duplo("SEGREDO") +
            "', 70);"
            "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) "
            "VALUES (1, 7, 112, 1);");
    return db;
}

// An operator at the screen: notes every message dialog, types a password where one is asked,
// answers questions as told and closes the rest; wait messages are left to the program.
class Operador {
public:
    // One dialog as the operator saw it: its kind, main text and extended text.
    struct Vista {
        eMSG tipo;
        std::string texto, detalhes;
    };

    // Starts polling at once, so it is created just before the handler under test; destroying it
    // stops its timer.
    Operador() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Atende(); });
        m_timer.start();
    }

    bool confirma = true;         // MSG_CONF: "&Sim" or "&Não"
    const char* senha = nullptr;  // the password dialog: typed and confirmed, null: closed
    // Every dialog seen, wait messages included, in the order they appeared.
    std::vector<Vista> vistas;

    //! The kinds seen, wait messages aside: they do not wait for the operator, who may not
    //! see one before the next message replaces it (the daily log has them all).
    std::vector<eMSG> Tipos() const {
        std::vector<eMSG> t;
        for (const Vista& v : vistas)
            if (v.tipo != MSG_WAIT) t.push_back(v.tipo);
        return t;
    }

private:
    // Skips when there is no dialog, when it is hidden, or when it was already handled. Because
    // m_ultima becomes null once its dialog is deleted, a later dialog is always seen as new.
    void Atende() {
        TfrmMensagem* d = frmMensagem.data();
        if (!d || !d->isVisible() || d == m_ultima) return;
        m_ultima = d;
        vistas.push_back({d->Tipo(), d->lbMsg->text().toStdString(),
                          d->mmMsgExtendida->toPlainText().toStdString()});
        switch (d->Tipo()) {
            case MSG_WAIT:
                return;
            case MSG_CONF:
                QTest::mouseClick(confirma ? d->btSim : d->btNao, Qt::LeftButton);
                return;
            case MSG_PASSWORD:
                // Types OPERADOR and the password, then clicks btNao, which confirms in this
                // dialog.
                if (senha) {
                    d->edUsuario->setText("OPERADOR");
                    d->edEdit->setText(senha);
                    QTest::mouseClick(d->btNao, Qt::LeftButton);
                    return;
                }
                // With no password set, the dialog falls through to OK, which closes it.
                break;
            default:
                break;
        }
        // Errors, warnings and every other kind are dismissed with OK.
        QTest::mouseClick(d->btOk, Qt::LeftButton);
    }

    QTimer m_timer;
    QPointer<TfrmMensagem> m_ultima;
};

// A screen of the suite, shown and active.
std::unique_ptr<QWidget> Tela(const QString& nome, const QString& titulo = "Tela") {
    // Shows and activates a widget with the screen's object name, because the handlers act on
    // whichever window is active. The EXPECT fails the test if activation never happens.
    auto tela = std::make_unique<QWidget>();
    tela->setObjectName(nome);
    tela->setWindowTitle(titulo);
    tela->resize(300, 200);
    tela->show();
    tela->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(tela.get()));
    return tela;
}

// The program's folder with its zelkconfig.ini, and the data module made from it.
class Programa {
public:
    // Writes the ini file before setting the program folder and creating the module.
    explicit Programa(const std::string& ini) {
        testsupport::writeFile(m_pasta.file("zelkconfig.ini"), ini);
        platform::system::setProgramFolder(m_pasta.path());
        Operador vigia;  // the start-up shows nothing; were it to, it must not hang the test
        dm = std::make_unique<TdmConnection>();
        EXPECT_TRUE(vigia.vistas.empty());
    }
    // Closes dialogs while the module still exists, then releases the module, the pool and the
    // folder.
    ~Programa() {
        FechaMensagens();
        dm.reset();
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    const std::string& pasta() const { return m_pasta.path(); }
    // The daily log under log/, named from the digits of today's date.
    std::string log() const {
        return testsupport::readFile(m_pasta.path() + "/log/" +
                                     SoNumeros(platform::dateToText(platform::now())) +
                                     ".zelkmoor");
    }

    std::unique_ptr<TdmConnection> dm;

private:
    testsupport::TempDir m_pasta;
};

// The connection section of the shared database, used as the whole ini file.
std::string ComBanco() {
    const TestDatabase& db = Banco();
    return db.iniSection();
}

// Every entry under a folder but the daily log, as paths relative to it
// ("Config/7frmDAV.xml").
std::set<std::string> Entradas(const std::string& pasta) {
    // Lists every file and directory under the folder as a relative path, such as
    // Config/7frmDAV.xml. Anything whose first component is log is left out.
    std::set<std::string> nomes;
    for (const auto& e : fs::recursive_directory_iterator(pasta)) {
        const fs::path relativo = fs::relative(e.path(), pasta);
        if (*relativo.begin() != "log") nomes.insert(relativo.string());
    }
    return nomes;
}

// Layouts of user 7's frmDAV, of other users, of other screens (one whose name begins with
// frmDAV), a folder named like a layout, a link to a file outside, and files beside the
// program that a name leaving the folder would aim at.
void CriaLayouts(const std::string& pasta) {
    // A directory named like a layout, with a file inside it, to show that folders are kept.
    fs::create_directories(pasta + "/Config/7frmDAV.antigo");
    for (const char* nome :
         {"Config/7frmDAV.xml", "Config/7frmDAV.grdItens.ini", "Config/7FRMDAV.cfg",
          "Config/7frmDAV", "Config/7frmDAVItens.xml", "Config/17frmDAV.xml", "Config/8frmDAV.xml",
          "Config/7frmNF.xml", "Config/7.xml", "Config/7frmDAV.antigo/grade.xml", "frmDAV.xml",
          "alvo.txt"})
        testsupport::writeFile(pasta + "/" + nome, "layout");
    // A symlink inside Config to a file beside the program; the test expects only the link to be
    // removed.
    fs::create_symlink(pasta + "/alvo.txt", pasta + "/Config/7frmDAV.link");
}

// The confirmation text, compared byte for byte with what the handler shows.
constexpr const char* kConfirmacao =
    "Deseja excluir as configura??es de tela do usu?rio logado?\r\n\r\n"
    "Ao concordar, a tela ser? fechada ap?s a exclus?o das configura??es.";
constexpr const char* kNenhumArquivo = "N?o foram encontrados arquivos de configura??o.";

}  // namespace

// ---- Deleting the saved layouts -------------------------------------------------------------

TEST(btDeleteConfig, DeletesOnlyTheActiveScreensOwnLayouts) {
    Programa programa(ComBanco());
    programa.dm->UsuarioLogado = 7;
    // A value of 1 skips the password dialog, so the only question is the confirmation.
    programa.dm->UsuarioLogadoLibera = 1;
    CriaLayouts(programa.pasta());
    auto dav = Tela("frmDAV");
    // Reset so the test can tell that the handler set it.
    ConfigTelaExcluida = false;
    Operador operador;

    // Removes 7frmDAV.xml, 7frmDAV.grdItens.ini, 7FRMDAV.cfg despite its case, the bare 7frmDAV
    // file and the link. It keeps names that only share the prefix, other users' and other
    // screens' files, the 7frmDAV.antigo folder, and files outside Config.
    programa.dm->btDeleteConfig(nullptr);

    EXPECT_EQ(operador.Tipos(), (std::vector<eMSG>{MSG_CONF}));
    EXPECT_EQ(operador.vistas.at(0).texto, kConfirmacao);
    // The wait message may vanish before the operator's timer sees it, so the daily log is checked
    // for it instead.
    EXPECT_THAT(programa.log(), testing::HasSubstr("descricao: Excluindo arquivos, aguarde..."));
    EXPECT_EQ(Entradas(programa.pasta()),
              (std::set<std::string>{"zelkconfig.ini", "Config", "Config/7frmDAVItens.xml",
                                     "Config/17frmDAV.xml", "Config/8frmDAV.xml",
                                     "Config/7frmNF.xml", "Config/7.xml", "Config/7frmDAV.antigo",
                                     "Config/7frmDAV.antigo/grade.xml", "frmDAV.xml", "alvo.txt"}))
        << "the link went, not what it leads to";
    EXPECT_TRUE(ConfigTelaExcluida);
    EXPECT_FALSE(dav->isVisible()) << "the screen closes after the deletion";
    EXPECT_TRUE(frmMensagem.isNull()) << "the wait message is closed";
}

// Every row must leave the folder exactly as it was, with ConfigTelaExcluida still false and the
// screen still open.
TEST(btDeleteConfig, NothingGoesWithoutConsentOrFiles) {
    static const struct {
        const char* caso;
        const char* tela;
        int libera;
        const char* senha;  // typed in the password dialog, null: closed
        bool confirma;
        std::vector<eMSG> mensagens;
        const char* ultima;  // text of the last message (details for ERR_OTHER)
    } kCasos[] = {
        {"password dialog closed", "frmDAV", 0, nullptr, true, {MSG_PASSWORD}, "Deseja continuar?"},
        {"wrong password",
         "frmDAV",
         0,
         "errada",
         true,
         {MSG_PASSWORD, ERR_OTHER},
         "Voc? precisa de permiss?o para excluir arquivos de configura??o das tabelas"},
        {"not confirmed", "frmDAV", 1, nullptr, false, {MSG_CONF}, kConfirmacao},
        {"no layout of this screen",
         "frmNada",
         1,
         nullptr,
         true,
         {MSG_CONF, MSG_WAR},
         kNenhumArquivo},
        {"a name that leaves the folder",
         "frmX/../../frmDAV",
         1,
         nullptr,
         true,
         {MSG_CONF, MSG_WAR},
         kNenhumArquivo},
        {"a name with a separator in it",
         "frmDAV.grdItens",
         1,
         nullptr,
         true,
         {MSG_CONF, MSG_WAR},
         kNenhumArquivo},
        {"no name", "", 1, nullptr, true, {MSG_CONF, MSG_WAR}, kNenhumArquivo},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        Programa programa(ComBanco());
        programa.dm->UsuarioLogado = 7;
        // A value of 0 makes the handler ask for a password first.
        programa.dm->UsuarioLogadoLibera = c.libera;
        CriaLayouts(programa.pasta());
        // Joined into a path, the name that leaves the folder would list Config/7frmX/../../,
        // the program folder with its frmDAV.xml.
        fs::create_directories(programa.pasta() + "/Config/7frmX");
        // Taken after the extra 7frmX folder exists, so the comparison covers it too.
        const std::set<std::string> antes = Entradas(programa.pasta());
        auto tela = Tela(QString::fromUtf8(c.tela));
        ConfigTelaExcluida = false;
        Operador operador;
        operador.senha = c.senha;
        operador.confirma = c.confirma;

        programa.dm->btDeleteConfig(nullptr);

        EXPECT_EQ(operador.Tipos(), c.mensagens);
        ASSERT_FALSE(operador.vistas.empty());
        const Operador::Vista& ultima = operador.vistas.back();
        // ERR_OTHER rows compare the extended text; all other rows compare the main label.
        EXPECT_EQ(ultima.tipo == ERR_OTHER ? ultima.detalhes : ultima.texto, c.ultima);
        EXPECT_EQ(Entradas(programa.pasta()), antes);
        EXPECT_FALSE(ConfigTelaExcluida);
        EXPECT_TRUE(tela->isVisible());
    }
}

// ---- Help search ----------------------------------------------------------------------------

TEST(btHelpPesquisar, OpensTheSearchForTheScreensTitle) {
    // Each row sets SiteAjuda, or leaves it out, and expects exactly one URL: the base, then
    // faqs?&search= with the title percent-encoded and spaces as +, then &commit=Buscar. A
    // trailing slash on the base is not doubled, and a base with a path gets /faqs appended. Empty
    // values, non-http schemes, bases with a query and bases without a scheme all fall back to the
    // default help address.
    static const struct {
        const char* siteAjuda;  // null: no key
        const char* titulo;
        const char* endereco;
    } kCasos[] = {
        {nullptr, "Cadastro de Produtos",
         "https://ajuda.zelkmoor.com.br/faqs?&search=Cadastro+de+Produtos&commit=Buscar"},
        {"https://suporte.exemplo.com.br/", "Preço & Serviço #1 + 50%",
         "https://suporte.exemplo.com.br/faqs?&search=Pre%C3%A7o+%26+Servi%C3%A7o+%231+%2B+50%25"
         "&commit=Buscar"},
        {"http://10.0.0.5:8080/ajuda", "DAV",
         "http://10.0.0.5:8080/ajuda/faqs?&search=DAV&commit=Buscar"},
        {"", "a=b", "https://ajuda.zelkmoor.com.br/faqs?&search=a%3Db&commit=Buscar"},
        {"file:///etc", "x", "https://ajuda.zelkmoor.com.br/faqs?&search=x&commit=Buscar"},
        {"javascript:alert(1)", "x", "https://ajuda.zelkmoor.com.br/faqs?&search=x&commit=Buscar"},
        {"https://h.com/?busca=1", "x",
         "https://ajuda.zelkmoor.com.br/faqs?&search=x&commit=Buscar"},
        {"ajuda.zelkmoor.com.br", "x",
         "https://ajuda.zelkmoor.com.br/faqs?&search=x&commit=Buscar"},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.siteAjuda ? c.siteAjuda : "(no key)");
        Programa programa(c.siteAjuda ? std::string("[CONFIG]\nSiteAjuda=") + c.siteAjuda + "\n"
                                      : std::string("[CONFIG]\n"));
        std::vector<QUrl> abertos;
        // The opener is replaced, so nothing is really opened and the URL can be compared.
        programa.dm->AbreUrl = [&](const QUrl& u) {
            abertos.push_back(u);
            return true;
        };
        auto tela = Tela("frmProdutos", QString::fromUtf8(c.titulo));
        programa.dm->btHelpPesquisar(nullptr);
        ASSERT_EQ(abertos.size(), 1u);
        EXPECT_TRUE(abertos[0].isValid());
        EXPECT_EQ(abertos[0].toEncoded().toStdString(), c.endereco);
    }
}

// ---- Window state ---------------------------------------------------------------------------

TEST(btMaximizeTela, NormalMaximisesAnyOtherStateReturnsToNormal) {
    // An empty ini file, because these handlers need no configuration.
    Programa programa("");
    auto tela = Tela("frmDAV");
    static const struct {
        Qt::WindowStates antes, depois;
    } kCasos[] = {
        {Qt::WindowNoState, Qt::WindowMaximized},
        {Qt::WindowMaximized, Qt::WindowNoState},
        {Qt::WindowFullScreen, Qt::WindowNoState},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(static_cast<int>(c.antes));
        tela->setWindowState(c.antes);
        tela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tela.get()));
        programa.dm->btMaximizeTela(nullptr);
        // WindowActive is masked off, because the window is active while the state is compared.
        EXPECT_EQ(tela->windowState() & ~Qt::WindowActive, c.depois);
    }
}

// A screen that may refuse to close.
class TelaQueRecusa : public QWidget {
public:
    // While true, closeEvent rejects the close.
    bool recusa = true;

protected:
    void closeEvent(QCloseEvent* e) override { e->setAccepted(!recusa); }
};

TEST(btCloseTela, ClosesTheActiveScreenThroughItsOwnCloseEvent) {
    Programa programa("");
    auto outra = Tela("frmOutra");
    TelaQueRecusa tela;
    tela.show();
    tela.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tela));
    // The handler closes through the active window's close event, so the refusal keeps it visible.
    programa.dm->btCloseTela(nullptr);
    EXPECT_TRUE(tela.isVisible()) << "its close event said no";
    tela.recusa = false;
    programa.dm->btCloseTela(nullptr);
    EXPECT_FALSE(tela.isVisible());
    EXPECT_TRUE(outra->isVisible()) << "only the active screen";
}

// With no sale screen registered, the switch makes no difference: every window minimises and no
// dialog appears.
TEST(btMinimizeTela, WithNoSaleScreenTheProgramMinimises) {
    for (const bool comItens : {false, true}) {
        SCOPED_TRACE(comItens);
        Programa programa("");
        programa.dm->MinimizaTelaComItens = comItens;
        auto principal = Tela("frmMaster");
        auto tela = Tela("frmDAV");
        Operador operador;
        programa.dm->btMinimizeTela(nullptr);
        EXPECT_TRUE(principal->isMinimized());
        EXPECT_TRUE(tela->isMinimized());
        EXPECT_TRUE(operador.vistas.empty());
    }
}

// The suite's sale screens, set as a program of the suite sets them: the point of sale with
// its own items, the second sale screen and the document screen with theirs in dmDataSets.
// Each screen that exists answers in turn, and the last one asked decides.
TEST(btMinimizeTela, ASaleScreenWithItemsKeepsTheProgramOnScreen) {
    // A point-of-sale screen whose item list is its own one-field dataset.
    class TelaPDV : public TTelaVenda {
    public:
        TelaPDV() {
            itens.fieldDefs().add("IDPRODUTO", platform::dataset::FieldType::Integer);
            itens.createDataset();
        }
        platform::dataset::ClientDataset& cdsProdutosNF() override { return itens; }
        platform::dataset::ClientDataset itens;
    };
    // A document screen with trivial picker overrides; its items are kept in dmDataSets.
    class TelaNF : public TTelaParcelas {
    public:
        int32_t LinhaPicker() const override { return 1; }
        void EscondePicker() override {}
    };
    class TelaVenda : public TTelaSuite {};

    enum Itens { Nenhuma, SemItens, ComItens };  // Nenhuma: the screen does not exist
    static const struct {
        const char* nome;
        Itens pdv, segunda, nf;
        bool minimizaComItens;  // MINIMIZATELACOMITENS
        bool minimiza;
    } kCasos[] = {
        {"document screen with items", Nenhuma, Nenhuma, ComItens, false, false},
        {"document screen without items", Nenhuma, Nenhuma, SemItens, false, true},
        {"second sale screen with items", Nenhuma, ComItens, Nenhuma, false, false},
        {"point of sale with items", ComItens, Nenhuma, Nenhuma, false, false},
        {"point of sale without items", SemItens, Nenhuma, Nenhuma, false, true},
        {"point of sale empty, document with items", SemItens, Nenhuma, ComItens, false, false},
        {"point of sale with items, document empty", ComItens, Nenhuma, SemItens, false, true},
        {"document screen with items, switch on", Nenhuma, Nenhuma, ComItens, true, true},
    };
    // The shared database backs the dmDataSets module built for each row.
    const TestDatabase& db = Banco();
    testsupport::ConexaoTeste conexao(db.params());
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.nome);
        Programa programa("");
        programa.dm->MinimizaTelaComItens = c.minimizaComItens;
        // Made for each row and published through the global dmDataSets, which is cleared again at
        // the end of the row.
        TdmDataSets modulo(conexao);
        dmDataSets = &modulo;
        modulo.cdsProdutosNF.open();
        // The second sale screen and the document screen both read cdsProdutosNF, so one appended
        // record counts for either of them.
        if (c.segunda == ComItens || c.nf == ComItens) {
            modulo.cdsProdutosNF.append();
            modulo.cdsProdutosNF.post();
        }
        TelaPDV pdv;
        pdv.itens.open();
        if (c.pdv == ComItens) pdv.itens.appendRecord({5});
        TelaVenda segunda;
        TelaNF nf;
        // Each global points to a local screen only when the row says that screen exists; all are
        // cleared below before the locals go out of scope.
        frmPDV = c.pdv == Nenhuma ? nullptr : &pdv;
        frmSegundaVenda = c.segunda == Nenhuma ? nullptr : &segunda;
        frmNF = c.nf == Nenhuma ? nullptr : &nf;

        auto tela = Tela("frmNF");
        Operador operador;
        programa.dm->btMinimizeTela(nullptr);
        // For example, with the point of sale holding items and the document screen empty, the
        // document screen is asked last and has none, so the window minimises.
        EXPECT_EQ(tela->isMinimized(), c.minimiza);
        if (c.minimiza) {
            EXPECT_TRUE(operador.vistas.empty());
        } else {
            ASSERT_EQ(operador.vistas.size(), 1u);
            EXPECT_EQ(operador.vistas[0].tipo, MSG_WAR);
            EXPECT_EQ(operador.vistas[0].texto,
                      "Você não pode minimizar a tela com itens lançados");
        }
        frmPDV = nullptr;
        frmSegundaVenda = nullptr;
        frmNF = nullptr;
        dmDataSets = nullptr;
    }
}

// ---- Support ticket -------------------------------------------------------------------------

TEST(btTicketABRETICKET, AFreshEmptyWindowEachTimeNamedAfterTheScreen) {
    Programa programa("");
    auto tela = Tela("frmDAV");
    std::vector<QPointer<TfrmTicket>> vistos;
    std::vector<std::string> nomes;
    QTimer atende;
    atende.setInterval(5);
    // Rejects each new ticket window after noting the screen name it was given and checking that
    // it is modal with no parent.
    QObject::connect(&atende, &QTimer::timeout, [&] {
        TfrmTicket* t = frmTicket;
        // Comparing with the last pointer seen keeps one window from being counted twice.
        if (!t || !t->isVisible() || (!vistos.empty() && vistos.back() == t)) return;
        vistos.push_back(t);
        nomes.push_back(t->ParamCaptionTela);
        EXPECT_TRUE(t->isModal());
        EXPECT_EQ(t->parent(), nullptr);
        t->reject();
    });
    atende.start();
    for (int vez = 0; vez < 2; ++vez) {
        programa.dm->btTicketABRETICKET(nullptr);
        // frmTicket is null again once the handler returns.
        EXPECT_EQ(frmTicket, nullptr);
        // Runs pending deferred deletes so the released windows are destroyed and their QPointers
        // become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tela->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(tela.get()));
    }
    ASSERT_EQ(vistos.size(), 2u);
    EXPECT_TRUE(vistos[0].isNull() && vistos[1].isNull()) << "each one released";
    // Both windows were named after frmDAV, the screen active when the handler ran.
    EXPECT_EQ(nomes, (std::vector<std::string>{"frmDAV", "frmDAV"}));
}

// The offscreen platform is set before the application object exists, so real windows can be shown
// without a display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
