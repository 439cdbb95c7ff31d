// Supervisor authorisation against real USUARIOS, USUARIOS_ESPECIAIS and LOG_LIBERACAO rows of
// a fresh embedded database, through the connection data module and the real message dialog:
// an operator on a timer finds each dialog, types user and password into its boxes and
// presses its buttons.

#include "common/uPermissao.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uFechaPDV.h"
#include "common/uMD5.h"
#include "common/uMensagem.h"
#include "platform/datetime/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::TestDatabase;

namespace {

constexpr const char* kFalha = "não foi possível enviar a solicitação!";
// Expected inside the failure message's details when a refusal comes with no text from the caller;
// HasSubstr compares it byte for byte, so its mixed capitals must match exactly.
constexpr const char* kRecusaPadrao = "Esse uSUÁRio não tem permiSSÃO para isso";
// Prompts the dialog shows when the caller passes no request text; cases with a request text
// expect that text in their place.
constexpr const char* kPedeSenha = "Digite a senha com permissão:";
constexpr const char* kPedeCodigo = "Digite a senha de Segurança:";

// What the operators type; none of it may reach the daily log or the audit rows.
constexpr const char* kSegredos[] = {"pimenta42", "PIMENTA42", "cafe-7",      "CAFE-7",
                                     "918273",    "orfao-1",   "chute-errado"};

// The users: the logged cashier holds operation 112 with PERMITE 0; ADMIN ("123", the demo's
// stored digest) holds every operation; GERENTE is refused 112 but holds every other; JOÃO
// holds every operation; FISCAL releases 112 by security code; ORFAO has no person.
std::string Usuarios() {
    // Builds one INSERT. An empty security code becomes SQL NULL and any other is quoted. The
    // person is pasted unquoted, so ORFAO's "NULL" leaves IDPESSOA null.
    auto usuario = [](int codigo, const char* nome, const std::string& senha,
                      const std::string& codigoSegur, const char* pessoa) {
        return "INSERT INTO USUARIOS (CODIGO, USUARIO, SENHA, CODIGOSEGUR, IDPESSOA) VALUES (" +
               std::to_string(codigo) + ", '" + nome + "', '" + senha + "', " +
               (codigoSegur.empty() ? "NULL" : "'" + codigoSegur + "'") + ", " + pessoa + ");";
    };
    // Each digest is MD5Duplo of capitals. A typed password only matches after the dialog
    // upper-cases it, as the lower-case cases expect. The IDPESSOA values 11 to 15 are what
    // PessoaLiberou must hold when that user releases, for example GERENTE gives 13.
    return usuario(1, "CAIXA", MD5Duplo("NUNCA-DIGITADA"), "", "11") +
           usuario(2, "ADMIN", "D9840773233FA6B19FDE8CAF765402F5", "", "12") +
           usuario(3, "GERENTE", MD5Duplo("PIMENTA42"), "", "13") +
           usuario(4, "JOÃO", MD5Duplo("CAFE-7"), "", "14") +
           usuario(5, "FISCAL", MD5Duplo("OUTRA"), MD5Duplo("918273"), "15") +
           usuario(6, "ORFAO", MD5Duplo("ORFAO-1"), "", "NULL") +
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(1, 1, 112, 0);"
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(2, 2, 0, 1);"
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(3, 3, 112, 0);"
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(4, 3, 0, 1);"
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(5, 4, 0, 1);"
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(6, 5, 112, 1);"
           "INSERT INTO USUARIOS_ESPECIAIS (ID, IDUSUARIOS, IDCONFIGESPECIAL, PERMITE) VALUES "
           "(7, 6, 0, 1);";
}

// The static is built once per test binary and shared by every test, so LOG_LIBERACAO rows pile up
// across cases. Each check therefore counts only the rows after an ID it remembered first.
const TestDatabase& Banco() {
    static const TestDatabase db(TestDatabase::Content::Schema, Usuarios());
    return db;
}

// One audit row as the database holds it.
struct Auditoria {
    std::string tela, mensagem, detalhes;
    int codigo, sistema, liberou;
    // Only whether DATAHORA was filled is kept, since its value changes from run to run.
    bool dataHora;
};

// The audit rows written after the row `depois`, read on a connection of their own.
std::vector<Auditoria> AuditoriasApos(int depois) {
    // A connection of its own sees only committed rows. The transaction test relies on this to
    // show a row stays hidden until the main transaction commits.
    platform::db::Connection outra(Banco().params());
    platform::db::Query q(outra);
    q.setSQL("SELECT * FROM LOG_LIBERACAO WHERE ID > :ID ORDER BY ID");
    q.param("ID").setInteger(depois);
    q.open();
    std::vector<Auditoria> linhas;
    for (; !q.eof(); q.next())
        linhas.push_back({q.field("TELA").asString(), q.field("MENSAGEM").asString(),
                          q.field("MENSAGEMDETALHES").asString(),
                          q.field("CODIGOLIBERACAO").asInteger(),
                          q.field("USUARIOSISTEMA").asInteger(),
                          q.field("USUARIOLIBEROU").asInteger(), !q.field("DATAHORA").isNull()});
    return linhas;
}

int UltimaAuditoria() {
    platform::db::Connection outra(Banco().params());
    platform::db::Query q(outra);
    // COALESCE turns an empty table into 0, so the first case still compares against ID > 0 and
    // sees every row.
    q.setSQL("SELECT COALESCE(MAX(ID), 0) AS ID FROM LOG_LIBERACAO");
    q.open();
    return q.field("ID").asInteger();
}

// Types text one key at a time, as an operator does (the user box writes capitals).
void Digita(QLineEdit* caixa, const QString& texto) {
    // Text arrives as key events carrying the character and Key_unknown, not through setText.
    // Whatever the box does with typed keys, such as writing capitals, therefore applies to it.
    // Clearing first drops anything left from a previous case.
    caixa->setFocus();
    caixa->clear();
    for (QChar c : texto) {
        QKeyEvent desce(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent sobe(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(caixa, &desce);
        QApplication::sendEvent(caixa, &sobe);
    }
}

// Confirma types the user and password and submits them; Fecha closes the asking dialog
// unanswered.
enum class Resposta { Confirma, Fecha };

// The operator: answers the user-and-password or security-code dialog as told, closes every
// other message with its button, and notes what each showed.
class Operador {
public:
    struct Vista {
        eMSG tipo;
        std::string texto, janela, detalhes;
    };

    // Every 5 ms the timer looks for a visible message dialog. It fires only while an event loop
    // runs, so it answers the dialogs that PermissaoUsuario opens and waits on.
    Operador() {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Atende(); });
        m_timer.start();
    }

    // Left as Fecha, an operator closes every dialog, which the tests that expect refusal without
    // typing rely on.
    Resposta resposta = Resposta::Fecha;
    QString usuario, senha;
    std::vector<Vista> vistas;

private:
    void Atende() {
        TfrmMensagem* d = frmMensagem.data();
        // A dialog already answered is skipped while it stays visible over later ticks, so each is
        // recorded once. m_ultima is a QPointer, so it becomes null once that dialog is destroyed,
        // and a new dialog at the same address is not mistaken for it.
        if (!d || !d->isVisible() || d == m_ultima) return;
        m_ultima = d;
        vistas.push_back({d->Tipo(), d->lbMsg->text().toStdString(), d->windowTitle().toStdString(),
                          d->mmMsgExtendida->toPlainText().toStdString()});
        // The two asking kinds are typed into only when told to confirm. The security-code dialog
        // hides the user box, so only the code is typed there.
        const bool pede = d->Tipo() == MSG_PASSWORD || d->Tipo() == MSG_SECURITY;
        if (pede && resposta == Resposta::Confirma) {
            if (d->edUsuario->isVisible()) Digita(d->edUsuario, usuario);
            Digita(d->edEdit, senha);
            // Pressing btNao submits what was typed; the accepting cases come out true after it.
            QTest::mouseClick(d->btNao, Qt::LeftButton);
        } else if (d->btOk->isVisible()) {
            QTest::mouseClick(d->btOk, Qt::LeftButton);
        } else {
            d->reject();
        }
    }

    QTimer m_timer;
    QPointer<TfrmMensagem> m_ultima;
};

class Permissao : public ::testing::Test {
protected:
    void SetUp() override {
        const TestDatabase& db = Banco();
        // The temporary folder gets its own zelkconfig.ini and becomes the program folder before
        // the data module is built, so the module uses the test database.
        testsupport::writeFile(m_pasta.file("zelkconfig.ini"), db.iniSection());
        platform::system::setProgramFolder(m_pasta.path());
        // Alive during the construction, so any dialog shown there is closed instead of blocking.
        // The check below then fails on it.
        Operador vigia;  // the start-up shows nothing; were it to, it must not hang the test
        m_dm = std::make_unique<TdmConnection>();
        EXPECT_TRUE(vigia.vistas.empty());
    }
    void TearDown() override {
        // Open messages are closed first, then the module is destroyed before the pool is cleared
        // and the program folder is reset.
        FechaMensagens();
        m_dm.reset();
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    // The log of the day is named after the digits of today's date and read from cp1252. A missing
    // file gives empty text, so the checks fail instead of throwing.
    std::string Log() const {
        try {
            return platform::text::cp1252ToUtf8(testsupport::readFile(
                m_pasta.path() + "/log/" + SoNumeros(platform::dateToText(platform::now())) +
                ".zelkmoor"));
        } catch (const std::exception&) {
            return {};
        }
    }

    testsupport::TempDir m_pasta;
    std::unique_ptr<TdmConnection> m_dm;
};

}  // namespace

TEST_F(Permissao, EdgeCasesThroughTheDialog) {
    constexpr int kNenhum = -1;
    static const struct {
        const char* caso;
        int32_t operacao;
        int32_t usuario, funcionario, libera, porCodigo;  // who asks
        const char* recusa;
        const char* solicitacao;
        Resposta resposta;
        const char* usuarioDigitado;
        const char* senhaDigitada;
        bool resultado;
        int dialogo;           // the kind asked with, kNenhum: no dialog
        const char* pergunta;  // its text
        const char* erro;      // in the details of the failure message, null: no message
        int liberou;           // USUARIOLIBEROU of the one audit row, kNenhum: no row
        int userLiberou, pessoaLiberou;
    } kCasos[] = {
        {"the logged user holds the operation (PERMITE 0) and may release", 112, 1, 99, 1, 0, "",
         "", Resposta::Fecha, "", "", true, kNenhum, nullptr, nullptr, 1, 1, 99},
        {"the logged user holds every operation and may release", 77, 2, 98, 1, 0, "", "",
         Resposta::Fecha, "", "", true, kNenhum, nullptr, nullptr, 2, 2, 98},
        {"holding it without the switch still asks; closed: false, nothing", 112, 1, 99, 0, 0, "",
         "", Resposta::Fecha, "", "", false, MSG_PASSWORD, kPedeSenha, nullptr, kNenhum, 1, 99},
        {"the switch without the permission asks", 50, 1, 99, 1, 0, "", "Libera o desconto?",
         Resposta::Fecha, "", "", false, MSG_PASSWORD, "Libera o desconto?", nullptr, kNenhum, 1,
         99},
        {"password in lower case matches the stored upper-case one", 50, 1, 99, 0, 0, "", "",
         Resposta::Confirma, "gerente", "pimenta42", true, MSG_PASSWORD, kPedeSenha, nullptr, 3, 3,
         13},
        {"found for the operation with PERMITE 0: refused despite the general permission", 112, 1,
         99, 0, 0, "", "", Resposta::Confirma, "GERENTE", "PIMENTA42", false, MSG_PASSWORD,
         kPedeSenha, kRecusaPadrao, kNenhum, 3, 13},
        {"only the general permission: accepted for any operation", 112, 1, 99, 0, 0, "", "",
         Resposta::Confirma, "admin", "123", true, MSG_PASSWORD, kPedeSenha, nullptr, 2, 2, 12},
        {"accented user name as the box writes it", 9, 1, 99, 0, 0, "", "", Resposta::Confirma,
         "joão", "Cafe-7", true, MSG_PASSWORD, kPedeSenha, nullptr, 4, 4, 14},
        {"wrong password: the default refusal, the logged user stays", 112, 1, 99, 0, 0, "", "",
         Resposta::Confirma, "admin", "chute-errado", false, MSG_PASSWORD, kPedeSenha,
         kRecusaPadrao, kNenhum, 1, 99},
        {"wrong password with the caller's refusal", 112, 1, 99, 0, 0, "Sem acesso ao caixa", "",
         Resposta::Confirma, "admin", "chute-errado", false, MSG_PASSWORD, kPedeSenha,
         "Sem acesso ao caixa", kNenhum, 1, 99},
        {"a user name that would be SQL is only a name", 112, 1, 99, 0, 0, "", "",
         Resposta::Confirma, "x' or '1'='1", "' or ''='", false, MSG_PASSWORD, kPedeSenha,
         kRecusaPadrao, kNenhum, 1, 99},
        {"a user name longer than any stored one: the database's refusal, shown", 112, 1, 99, 0, 0,
         "", "", Resposta::Confirma, "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ", "x", false,
         MSG_PASSWORD, kPedeSenha, "string right truncation", kNenhum, 1, 99},
        {"right password of another user", 112, 1, 99, 0, 0, "", "", Resposta::Confirma, "ADMIN",
         "pimenta42", false, MSG_PASSWORD, kPedeSenha, kRecusaPadrao, kNenhum, 1, 99},
        {"security code alone identifies the user", 112, 1, 99, 0, 1, "", "", Resposta::Confirma,
         "", "918273", true, MSG_SECURITY, kPedeCodigo, nullptr, 5, 5, 15},
        {"security code with the caller's prompt", 112, 1, 99, 0, 1, "", "Autorize a sangria",
         Resposta::Confirma, "", "918273", true, MSG_SECURITY, "Autorize a sangria", nullptr, 5, 5,
         15},
        {"a password is no security code", 112, 1, 99, 0, 1, "", "", Resposta::Confirma, "",
         "pimenta42", false, MSG_SECURITY, kPedeCodigo, kRecusaPadrao, kNenhum, 1, 99},
        {"security-code dialog closed", 112, 1, 99, 0, 1, "", "", Resposta::Fecha, "", "", false,
         MSG_SECURITY, kPedeCodigo, nullptr, kNenhum, 1, 99},
        {"a releasing user with no person fails", 5, 1, 99, 0, 0, "", "", Resposta::Confirma,
         "orfao", "orfao-1", false, MSG_PASSWORD, kPedeSenha,
         "Could not convert variant of type (Null) into type for field IDPESSOA", kNenhum, 6, 99},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        Operador operador;
        operador.resposta = c.resposta;
        operador.usuario = QString::fromUtf8(c.usuarioDigitado);
        operador.senha = QString::fromUtf8(c.senhaDigitada);
        // -7 is a value no case expects, so each check shows whether the call wrote these fields.
        // For example, a wrong password must leave 1 and 99, the logged user. ORFAO must leave
        // user 6 but person 99, because the failure comes between the two writes.
        m_dm->ZelkParametros.UserLiberou = m_dm->ZelkParametros.PessoaLiberou = -7;
        const int antes = UltimaAuditoria();

        // The cases that open a dialog get their answer from the operator's timer during this
        // call.
        EXPECT_EQ(PermissaoUsuario(c.operacao, c.recusa, c.solicitacao, false, c.usuario,
                                   c.funcionario, c.libera, c.porCodigo),
                  c.resultado);

        // The recorded dialogs must come in order: first the asking dialog if any, then the
        // failure message if any. Any further one fails the size check below.
        size_t i = 0;
        if (c.dialogo != kNenhum) {
            ASSERT_GT(operador.vistas.size(), i) << "no dialog asked";
            EXPECT_EQ(operador.vistas[i].tipo, c.dialogo);
            EXPECT_EQ(operador.vistas[i].texto, c.pergunta);
            EXPECT_EQ(operador.vistas[i].janela, "PERMISSÃO DE USUÁRIO");
            ++i;
        }
        if (c.erro) {
            ASSERT_GT(operador.vistas.size(), i) << "no failure shown";
            EXPECT_EQ(operador.vistas[i].tipo, ERR_OTHER);
            EXPECT_EQ(operador.vistas[i].texto, "Não foi possível enviar a solicitação!");
            EXPECT_EQ(operador.vistas[i].janela, "OPS, ALGO DEU ERRADO!");
            EXPECT_THAT(operador.vistas[i].detalhes, HasSubstr(c.erro));
            ++i;
        }
        EXPECT_EQ(operador.vistas.size(), i) << "an unexpected message";

        // A granted release writes exactly one row with the request text, the logged user as
        // USUARIOSISTEMA and the releasing user as USUARIOLIBEROU; a refusal writes none.
        const std::vector<Auditoria> linhas = AuditoriasApos(antes);
        if (c.liberou == kNenhum) {
            EXPECT_TRUE(linhas.empty());
        } else {
            ASSERT_EQ(linhas.size(), 1u);
            EXPECT_EQ(linhas[0].tela, "NÃO IMPLEMENTADO");
            EXPECT_EQ(linhas[0].codigo, c.operacao);
            EXPECT_EQ(linhas[0].mensagem, c.solicitacao);
            EXPECT_EQ(linhas[0].detalhes, "");
            EXPECT_EQ(linhas[0].sistema, c.usuario);
            EXPECT_EQ(linhas[0].liberou, c.liberou);
            EXPECT_TRUE(linhas[0].dataHora);
        }
        EXPECT_EQ(m_dm->ZelkParametros.UserLiberou, c.userLiberou);
        EXPECT_EQ(m_dm->ZelkParametros.PessoaLiberou, c.pessoaLiberou);
    }

    // The dialogs logged their texts, never what was typed nor its digest.
    const std::string log = Log();
    // Checked once after every case has run, since all of them write to the same daily log.
    EXPECT_THAT(log, HasSubstr("tipo: PERMISSÃO DE USUÁRIO descricao: Digite a senha com"));
    for (const char* segredo : kSegredos) {
        EXPECT_THAT(log, Not(HasSubstr(segredo)));
        // Both the typed text and the digest it would be stored as, the capitals hashed twice,
        // must be absent.
        EXPECT_THAT(log, Not(HasSubstr(MD5Duplo(MaiusculasAZ(segredo)))));
    }
    // SenhaDigitada must be empty again once every call has returned.
    EXPECT_TRUE(SenhaDigitada.empty()) << "the typed password is not kept";
}

TEST_F(Permissao, TheDataModulesValuesAreTheDefaults) {
    Operador operador;
    m_dm->UsuarioLogado = 2;
    m_dm->FuncionarioLogado = 97;
    m_dm->UsuarioLogadoLibera = 1;
    const int antes = UltimaAuditoria();
    // With only the operation given, user 2, person 97 and the switch come from the module.
    // ADMIN's general permission therefore grants with no dialog, and the audit row and
    // PessoaLiberou carry 2 and 97.
    EXPECT_TRUE(PermissaoUsuario(31));
    EXPECT_TRUE(operador.vistas.empty());
    ASSERT_EQ(AuditoriasApos(antes).size(), 1u);
    EXPECT_EQ(AuditoriasApos(antes)[0].sistema, 2);
    EXPECT_EQ(m_dm->ZelkParametros.PessoaLiberou, 97);

    // Security-code mode from the module; the arguments win over it.
    m_dm->UsuarioLogadoLibera = 0;
    m_dm->LiberacaoPorCodigo = 1;
    // The module's LiberacaoPorCodigo opens the security-code dialog, which the operator closes,
    // so the call is refused. Passing 0 explicitly brings back the password dialog, as the order
    // of vistas shows.
    EXPECT_FALSE(PermissaoUsuario(31));
    EXPECT_FALSE(PermissaoUsuario(31, "", "", false, std::nullopt, std::nullopt, std::nullopt, 0));
    ASSERT_EQ(operador.vistas.size(), 2u);
    EXPECT_EQ(operador.vistas[0].tipo, MSG_SECURITY);
    EXPECT_EQ(operador.vistas[1].tipo, MSG_PASSWORD);
}

TEST_F(Permissao, TheAuditRowFollowsTheMainTransactionAndItsFailureStillGrants) {
    Operador operador;
    const int antes = UltimaAuditoria();
    // RegistraLiberacao writes inside the module's open transaction, so the row shows only after
    // this transaction commits.
    m_dm->FDTransaction1.StartTransaction();
    RegistraLiberacao("NÃO IMPLEMENTADO", "pedido", "", 112, 1, 2);
    EXPECT_TRUE(AuditoriasApos(antes).empty()) << "not committed here";
    m_dm->FDTransaction1.Commit();
    ASSERT_EQ(AuditoriasApos(antes).size(), 1u);
    EXPECT_EQ(AuditoriasApos(antes)[0].mensagem, "pedido");

    // A request text too long for its column: the row is lost, the release granted, no message.
    const int depois = UltimaAuditoria();
    // 1500 characters do not fit the request column, so the audit insert fails. The release is
    // granted all the same, and neither a row nor a message appears.
    EXPECT_TRUE(PermissaoUsuario(112, "", std::string(1500, 'x'), false, 1, 99, 1, 0));
    EXPECT_TRUE(AuditoriasApos(depois).empty());
    EXPECT_NO_THROW(RegistraLiberacao(std::string(500, 'T'), "", "", 1, 1, 1));
    EXPECT_TRUE(operador.vistas.empty());
}

TEST_F(Permissao, WithoutTheDataModuleItFails) {
    Operador operador;
    m_dm.reset();
    // With no data module the call refuses and shows the failure message, and RegistraLiberacao
    // returns without throwing.
    EXPECT_FALSE(PermissaoUsuario(112, "", "", false, 1, 99, 1, 0));
    ASSERT_EQ(operador.vistas.size(), 1u);
    EXPECT_EQ(operador.vistas[0].tipo, ERR_OTHER);
    EXPECT_EQ(operador.vistas[0].texto, "Não foi possível enviar a solicitação!");
    EXPECT_NO_THROW(RegistraLiberacao("T", "", "", 1, 1, 1));
}

// The user box of the dialog writes capitals of every letter; what reaches the comparison from
// elsewhere changes only a to z.
TEST(MaiusculasAZ, OnlyAToZChangeCase) {
    // For example "ÀÉ{|}~`az" gives "ÀÉ{|}~`AZ": only a to z change. The punctuation near them and
    // every accented letter, such as ã and ç, stay as they are.
    static const struct {
        const char* texto;
        const char* esperado;
    } kCasos[] = {
        {"joão", "JOãO"}, {"admin", "ADMIN"},         {"Pimenta-42 ç", "PIMENTA-42 ç"},
        {"", ""},         {"ÀÉ{|}~`az", "ÀÉ{|}~`AZ"},
    };
    for (const auto& c : kCasos) EXPECT_EQ(MaiusculasAZ(c.texto), c.esperado) << c.texto;
}

int main(int argc, char** argv) {
    // Set before the application object is created, because Qt picks its platform then, so the
    // dialogs can be shown with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
