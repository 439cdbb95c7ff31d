// The PAF-ECF file list against a real embedded database, in a program folder of its own with
// its zelkconfig.ini, key files and digests file; the signature checked by the openssl command.

#include "common/uConnectionPAF.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "common/uMensagem.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"
#include "tests/support/Database.h"
#include "tests/support/RsaKeys.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The twenty files in the list's order; the first is the program as started.
const std::vector<std::string> kNomes = {
    "PELMARINO",
    "capicom.dll",
    "companytec.dll",
    "DarumaFrameWork.dll",
    "dbxfb.dll",
    "DllInscE32.dll",
    "iconv.dll",
    "inpout32.dll",
    "LeituraMFDBin.dll",
    "libeay32.dll",
    "libxml2.dll",
    "libxmlsec.dll",
    "libxmlsec-openssl.dll",
    "libxslt.dll",
    "msvcr71.dll",
    "msxml5.dll",
    "msxml5r.dll",
    "QrCode_DarumaFramework.dll",
    "ssleay32.dll",
    "zlib1.dll",
};

std::string Digest(size_t i) {
    char d[33];
    std::snprintf(d, sizeof d, "%032zX", i + 0xA1);
    return d;
}

// The digests file of the tests: lower-case digests, some names in another letter case, a
// comment and a blank line, md5sum's binary mark on one line.
std::string ArquivoDigests() {
    std::string texto = "# digests\n\n";
    for (size_t i = 0; i < kNomes.size(); ++i) {
        std::string digest = Digest(i);
        for (char& c : digest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string nome = i == 0 ? "Pelmarino" : kNomes[i];
        if (nome == "capicom.dll") nome = "CAPICOM.DLL";
        texto += digest + (nome == "zlib1.dll" ? " *" : "  ") + nome + "\r\n";
    }
    return texto;
}

std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    size_t inicio = 0;
    for (size_t fim; (fim = texto.find("\r\n", inicio)) != std::string::npos; inicio = fim + 2)
        linhas.push_back(texto.substr(inicio, fim - inicio));
    return linhas;
}

constexpr const char* kDemo =
    "INSERT INTO DESENVOLVEDORA (ID, RAZAO, CNPJ, IE, IM, ESTADO, LAUDOPAF, VERSAOPAF) VALUES "
    "(1, 'ZELKMOOR SISTEMAS LTDA', '19.131.243/0001-97', '123.456.789.110', '98.765', 'SP', "
    "'ABC1234567', '1.0.0');";

class ListaPAF : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The table as the suite has it, but with a column that may be null.
        s_banco = new testsupport::TestDatabase(
            testsupport::TestDatabase::Content::Schema,
            "ALTER TABLE DESENVOLVEDORA ALTER COLUMN LAUDOPAF DROP NOT NULL;");
        s_chaves = new testsupport::TempDir;
        s_par = testsupport::makeRsaKeyFiles(s_chaves->path(), "paf");
    }
    static void TearDownTestSuite() {
        platform::db::clearPool();
        delete s_banco;
        delete s_chaves;
    }

    void SetUp() override {
        platform::system::setProgramFolder(m_pasta.path());
        fs::create_directories(m_pasta.file("chaves"));
        for (const auto& [de, para] : {std::pair{s_par.privatePath, "chaves/paf_privada.pem"},
                                       std::pair{s_par.publicPath, "chaves/paf_publica.pem"}})
            fs::copy_file(de, m_pasta.file(para), fs::copy_options::overwrite_existing);
        fs::create_directories(m_pasta.file("resources/paf"));
        writeFile(m_pasta.file(uConnectionPAF::kArquivoDigests), ArquivoDigests());
        Desenvolvedoras(kDemo);
    }
    void TearDown() override { platform::system::setProgramFolder({}); }

    static void Desenvolvedoras(const std::string& linhas) {
        s_banco->run("DELETE FROM DESENVOLVEDORA;\n" + linhas);
    }

    std::string Grava(const std::string& programa = "PELMARINO") {
        platform::dataset::QueryDataset fdqBusca(m_conexao);
        return uConnectionPAF::GravaListaPAF(fdqBusca, m_pasta.path(), programa, m_caminhoArqPAF);
    }

    std::string Arquivo() const { return m_pasta.file("PAF_ECF/PAF_N.txt"); }

    static inline testsupport::TestDatabase* s_banco = nullptr;
    static inline testsupport::TempDir* s_chaves = nullptr;
    static inline testsupport::RsaKeyFiles s_par;
    testsupport::TempDir m_pasta;
    platform::db::Connection m_conexao{s_banco->params()};
    std::string m_caminhoArqPAF;
};

TEST_F(ListaPAF, WritesTheRegisterNLinesAndTheirSignature) {
    EXPECT_EQ(Grava(), Arquivo());
    EXPECT_EQ(m_caminhoArqPAF, m_pasta.path() + "/PAF_ECF/");
    const std::string texto = readFile(Arquivo());
    const auto linhas = Linhas(texto);
    ASSERT_EQ(linhas.size(), 24u);  // N1, N2, twenty N3, N9, EAD

    static const struct {
        size_t linha;
        const char* esperado;
    } kFixas[] = {
        {0,
         "N1"
         "19131243000197"
         "123456789110  "
         "98765         "
         "ZELKMOOR SISTEMAS LTDA                            "},
        {1,
         "N2"
         "ABC1234567"
         "Pelmarino                                         "
         "1.0.0     "},
        {2,
         "N3"
         "PELMARINO                                         "
         "000000000000000000000000000000A1"},
        {3,
         "N3"
         "capicom.dll                                       "
         "000000000000000000000000000000A2"},
        {21,
         "N3"
         "zlib1.dll                                         "
         "000000000000000000000000000000B4"},
        {22,
         "N9"
         "19131243000197"
         "123456789110  "
         "000020"},
    };
    for (const auto& c : kFixas) {
        SCOPED_TRACE(c.linha);
        EXPECT_EQ(linhas[c.linha], c.esperado);
    }
    // Every listed file in its place, with its own digest.
    for (size_t i = 0; i < kNomes.size(); ++i) {
        SCOPED_TRACE(kNomes[i]);
        EXPECT_EQ(platform::text::trim(linhas[2 + i].substr(2, 50)), kNomes[i]);
        EXPECT_EQ(linhas[2 + i].substr(52), Digest(i));
    }

    // The EAD line: the public key recovers the digest of everything before it.
    const std::string& ead = linhas[23];
    ASSERT_EQ(ead.size(), 259u);
    const std::string assinado = texto.substr(0, texto.size() - ead.size() - 2);
    const std::string bloco =
        testsupport::recoverEadBlock(m_pasta.path(), ead.substr(3), s_par.publicPath);
    ASSERT_EQ(bloco.size(), 128u);
    EXPECT_EQ(bloco[0], '\x10');
    EXPECT_EQ(bloco.substr(1, 16), testsupport::opensslMd5(m_pasta.path(), assinado));
}

TEST_F(ListaPAF, DeveloperRowsAsTheDatabaseHoldsThem) {
    static const struct {
        const char* caso;
        std::string linhas;
        bool grava;
        const char* n1;  // the N1 line when written
        const char* n2;
    } kCasos[] = {
        {"state and name copied, numbers reduced to digits",
         "INSERT INTO DESENVOLVEDORA VALUES (7, 'Ação & Cia. Ltda', 'ab12.345/6789-0x1', "
         "'ISENTO', 'IM 4-5', 'rj', 'L-1', 'v2');",
         true,
         "N1"
         "00012345678901"
         "              "
         "45            "
         "A\xE7\xE3o & Cia. Ltda"
         "                                  ",
         "N2"
         "L-1       "
         "Pelmarino                                         "
         "v2        "},
        {"no developer", "", false, "", ""},
        {"null report number",
         "INSERT INTO DESENVOLVEDORA VALUES (1, 'Z', '1', '2', '3', 'SP', NULL, '1');", false, "",
         ""},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        fs::create_directories(m_pasta.file("PAF_ECF"));
        writeFile(Arquivo(), "lista anterior");
        Desenvolvedoras(c.linhas);
        if (!c.grava) {
            EXPECT_ANY_THROW(Grava());
            EXPECT_EQ(readFile(Arquivo()), "lista anterior");
            continue;
        }
        Grava();
        const auto linhas = Linhas(readFile(Arquivo()));
        ASSERT_EQ(linhas.size(), 24u);
        EXPECT_EQ(linhas[0], c.n1);
        EXPECT_EQ(linhas[1], c.n2);
    }
}

TEST_F(ListaPAF, SeveralDevelopersTakeTheFirstRowReturned) {
    // Without an order the database chooses which row comes first (deleted rows' space is
    // reused): the list takes that row whole, never a mix of two.
    Desenvolvedoras(
        std::string(kDemo) +
        "INSERT INTO DESENVOLVEDORA VALUES (2, 'OUTRA', '1', '2', '3', 'MG', 'X', 'Y');");
    Grava();
    platform::db::Query primeira(m_conexao);
    primeira.setSQL("SELECT * FROM DESENVOLVEDORA");
    primeira.open();
    const bool demo = primeira.field("ID").asInteger() == 1;
    const auto linhas = Linhas(readFile(Arquivo()));
    ASSERT_EQ(linhas.size(), 24u);
    EXPECT_EQ(linhas[0].substr(0, 16), demo ? "N119131243000197" : "N100000000000001");
    EXPECT_EQ(linhas[1].substr(0, 12), demo ? "N2ABC1234567" : "N2X         ");
    EXPECT_EQ(linhas[22].substr(0, 16), linhas[0].substr(0, 16).replace(0, 2, "N9"));
}

TEST_F(ListaPAF, FirstItemCarriesTheProgramNameAsStarted) {
    for (const char* programa : {"pelmarino", "PelMarino", "PELMARINO"}) {
        SCOPED_TRACE(programa);
        Grava(programa);
        EXPECT_EQ(Linhas(readFile(Arquivo()))[2].substr(2, 9), programa);
    }
}

TEST_F(ListaPAF, ListThatCannotBeWrittenRaisesWithItsPath) {
    // The folder's place taken by a file: the folder cannot be made and nothing is written.
    writeFile(m_pasta.file("PAF_ECF"), "");
    try {
        Grava();
        ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(m_pasta.path() + "/PAF_ECF/PAF_N.txt"));
    }
    // The file's place taken by a folder.
    fs::remove(m_pasta.file("PAF_ECF"));
    fs::create_directories(Arquivo() + "/x");
    EXPECT_ANY_THROW(Grava());
    EXPECT_TRUE(fs::is_directory(Arquivo()));
}

TEST_F(ListaPAF, KeysAreTakenFromTheFilesThatTheConfigurationNames) {
    fs::create_directories(m_pasta.file("outra/sub"));
    fs::copy_file(s_par.privatePath, m_pasta.file("outra/sub/privada.pem"));
    fs::copy_file(s_par.publicPath, m_pasta.file("outra/sub/publica.pem"));
    const std::string absoluta = s_par.privatePath;  // outside the program folder
    const std::string pasta = m_pasta.path();
    const struct {
        const char* caso;
        std::string ini;
        bool aceito;
        std::string privada;
    } kCasos[] = {
        {"no file: default names", "", true, pasta + "/chaves/paf_privada.pem"},
        {"no section: default names", "[CONFIG]\nLetraMapea=\n", true,
         pasta + "/chaves/paf_privada.pem"},
        {"Windows separators", "[PAF]\nCHAVE_PRIVADA=outra\\sub\\privada.pem\n", true,
         pasta + "/outra/sub/privada.pem"},
        {"climbing back in", "[paf]\nchave_privada=outra/../outra/sub/privada.pem\n", true,
         pasta + "/outra/sub/privada.pem"},
        {"absolute: the operator's choice", "[PAF]\nCHAVE_PRIVADA=" + absoluta + "\n", true,
         absoluta},
        {"leaves the folder", "[PAF]\nCHAVE_PRIVADA=..\\chave.pem\n", false, ""},
        {"leaves it further down", "[PAF]\nCHAVE_PRIVADA=outra/../../chave.pem\n", false, ""},
        {"the folder itself", "[PAF]\nCHAVE_PRIVADA=.\n", false, ""},
        {"set empty", "[PAF]\nCHAVE_PRIVADA=\n", false, ""},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        fs::remove(m_pasta.file("zelkconfig.ini"));
        if (!c.ini.empty()) writeFile(m_pasta.file("zelkconfig.ini"), c.ini);
        if (!c.aceito) {
            EXPECT_ANY_THROW(uConnectionPAF::ChavesPAF(pasta));
            EXPECT_ANY_THROW(Grava());
            continue;
        }
        EXPECT_EQ(uConnectionPAF::ChavesPAF(pasta).Privada, c.privada);
        EXPECT_NO_THROW(Grava());
    }
}

TEST_F(ListaPAF, MissingKeyOrDigestsLeaveTheEarlierList) {
    Grava();
    const std::string anterior = readFile(Arquivo());
    const std::string digests = m_pasta.file(uConnectionPAF::kArquivoDigests);
    std::string semZlib = ArquivoDigests();
    semZlib.resize(semZlib.rfind("zlib1.dll"));
    semZlib.resize(semZlib.rfind('\n') + 1);
    const struct {
        const char* caso;
        std::function<void()> prepara;
        const char* mensagem;
    } kCasos[] = {
        {"no private key", [&] { fs::remove(m_pasta.file("chaves/paf_privada.pem")); },
         "paf_privada.pem"},
        {"empty private key", [&] { writeFile(m_pasta.file("chaves/paf_privada.pem"), "\r\n"); },
         "paf_privada.pem"},
        {"no key in the key file",
         [&] { writeFile(m_pasta.file("chaves/paf_privada.pem"), "nada"); }, "PAF_N.txt"},
        {"no digests file", [&] { fs::remove(digests); }, "arquivos.md5"},
        {"a listed file without digest", [&] { writeFile(digests, semZlib); }, "zlib1.dll"},
        {"a line that is no digest",
         [&] { writeFile(digests, ArquivoDigests() + "123 extra.dll\n"); }, "Linha 23"},
        {"a file named twice",
         [&] { writeFile(digests, ArquivoDigests() + Digest(0) + "  ICONV.dll\n"); }, "iconv.dll"},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        SetUp();  // a fresh key and digests file
        c.prepara();
        try {
            Grava();
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_THAT(platform::text::upperAscii(e.what()),
                        ::testing::HasSubstr(platform::text::upperAscii(c.mensagem)));
        }
        EXPECT_EQ(readFile(Arquivo()), anterior);
    }
}

TEST_F(ListaPAF, ShippedDigestsFileListsEveryFile) {
    const auto arquivos = uConnectionPAF::ArquivosPAF(testsupport::sourceDir(), "Pelmarino");
    ASSERT_EQ(arquivos.size(), 20u);
    std::set<std::string> distintos;
    for (size_t i = 0; i < arquivos.size(); ++i) {
        SCOPED_TRACE(arquivos[i].fileName);
        EXPECT_EQ(platform::text::upperAscii(arquivos[i].fileName),
                  platform::text::upperAscii(kNomes[i]));
        EXPECT_EQ(arquivos[i].md5.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        distintos.insert(arquivos[i].md5);
    }
    EXPECT_EQ(distintos.size(), 20u);
}

TEST_F(ListaPAF, KeyHandlersHandOutTheConfiguredPairInCrLfLines) {
    static const struct {
        const char* caso;
        void (*handler)(std::string&);
        const char* primeira;
        size_t linhas;
    } kCasos[] = {
        {"PAFPAFGetKeyRSA", uConnectionPAF::PAFPAFGetKeyRSA, "-----BEGIN RSA PRIVATE KEY-----", 15},
        {"EADGetChavePrivada", uConnectionPAF::EADGetChavePrivada,
         "-----BEGIN RSA PRIVATE KEY-----", 15},
        {"EADGetChavePublica", uConnectionPAF::EADGetChavePublica, "-----BEGIN PUBLIC KEY-----", 6},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        for (const char* antes : {"", "qualquer coisa"}) {
            std::string chave = antes;
            c.handler(chave);
            EXPECT_EQ(chave.rfind(c.primeira, 0), 0u);
            const auto linhas = Linhas(chave + "\r\n");
            EXPECT_EQ(linhas.size(), c.linhas);
            EXPECT_EQ(chave.find('\n'), chave.find("\r\n") + 1);
            EXPECT_NE(chave.back(), '\n');
            for (const auto& l : linhas) EXPECT_LE(l.size(), 64u);
            std::string lf;
            for (char ch : readFile(m_pasta.file(c.linhas == 6 ? "chaves/paf_publica.pem"
                                                               : "chaves/paf_privada.pem")))
                if (ch != '\r') lf += ch;
            std::string semCr;
            for (char ch : chave)
                if (ch != '\r') semCr += ch;
            EXPECT_EQ(semCr + "\n", lf);
        }
    }
    fs::remove(m_pasta.file("chaves/paf_publica.pem"));
    std::string chave = "antes";
    EXPECT_ANY_THROW(uConnectionPAF::EADGetChavePublica(chave));
}

TEST_F(ListaPAF, CriaMD5appTellsTheOperatorWhichFileItWrote) {
    // The running test program stands for the sibling program: its name gets a digest.
    const std::string programa = fs::path(platform::system::programPath()).filename().string();
    std::string digests = ArquivoDigests();
    digests += Digest(99) + "  " + programa + "\n";
    writeFile(m_pasta.file(uConnectionPAF::kArquivoDigests), digests);

    std::string titulo, detalhes;
    QTimer procura;
    procura.setInterval(5);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        TfrmMensagem* d = frmMensagem.data();
        if (!d || !d->isVisible() || !titulo.empty()) return;
        titulo = d->windowTitle().toStdString();
        detalhes = d->mmMsgExtendida->toPlainText().toStdString();
        EXPECT_EQ(d->Tipo(), INF_OK);
        d->btOk->click();
    });
    procura.start();
    platform::dataset::QueryDataset fdqBusca(m_conexao);
    std::string caminho;
    uConnectionPAF::CriaMD5app(fdqBusca, caminho);
    procura.stop();
    EXPECT_EQ(titulo, "PAF-ECF");
    EXPECT_EQ(detalhes, Arquivo());
    EXPECT_EQ(Linhas(readFile(Arquivo()))[2].substr(2, programa.size()), programa);

    // A failure raises before any message.
    Desenvolvedoras("");
    bool mostrou = false;
    QObject::disconnect(&procura, nullptr, nullptr, nullptr);
    QObject::connect(&procura, &QTimer::timeout, [&] {
        if (frmMensagem.data()) {
            mostrou = true;
            FechaMensagens();
        }
    });
    procura.start();
    EXPECT_ANY_THROW(uConnectionPAF::CriaMD5app(fdqBusca, caminho));
    QApplication::processEvents();
    EXPECT_FALSE(mostrou);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
