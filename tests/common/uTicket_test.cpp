/*
 * Tests month names, the Clear methods of two records and the empty starting state of the unit's
 * global lists, then ConfiguracaoAtual's rereading of zelkconfig.ini. The configuration fixture
 * makes a temporary folder the program folder in SetUp and resets it in TearDown. Each test
 * writes, replaces or deletes the file and reads BANCO_DADOS/PATH through ConfiguracaoAtual, both
 * on the calling thread and on a new thread. LeiturasConfiguracao counts parses, so a test can
 * show that an unchanged file is served without reading it again. The last test expects the
 * database admission limit to follow CHAMADASBANCO.
 */
#include "common/uTicket.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/db/Admission.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

TEST(NomeMes, NamesAndAbbreviations) {
    static const struct {
        int mes;
        int abrevia;
        const char* esperado;
    } kCases[] = {
        {1, 0, "Janeiro"},  {2, 0, "Fevereiro"}, {3, 0, "Março"},     {4, 0, "Abril"},
        {5, 0, "Maio"},     {6, 0, "Junho"},     {7, 0, "Julho"},     {8, 0, "Agosto"},
        {9, 0, "Setembro"}, {10, 0, "Outubro"},  {11, 0, "Novembro"}, {12, 0, "Dezembro"},
        {1, 1, "Jan"},      {3, 1, "Mar"},       {5, -1, "Mai"},      {12, 7, "Dez"},
        {0, 0, ""},         {13, 1, ""},         {65535, 0, ""},
    };
    // Months outside 1 to 12, as far as 65535, give an empty name. Any nonzero abrevia, even -1 or
    // 7, gives the three-letter form.
    for (const auto& c : kCases)
        EXPECT_EQ(NomeMes(static_cast<uint16_t>(c.mes), c.abrevia), c.esperado) << c.mes;
}

TEST(TBoletoRemessas, ClearZeroesEverything) {
    TBoletoRemessas b{1, 2, 45000.5, 3, 4, platform::Currency::fromInt(10), 5, "Banco"};
    // Every field is zeroed, the currency and the bank name included.
    b.Clear();
    EXPECT_EQ(b.ID, 0);
    EXPECT_EQ(b.NUMEROORDEM, 0);
    EXPECT_EQ(b.DATA, 0);
    EXPECT_EQ(b.QUANTIDADE, 0);
    EXPECT_EQ(b.IDCARTEIRABOLETO, 0);
    EXPECT_EQ(b.VALORTOTAL, platform::Currency());
    EXPECT_EQ(b.IDBANCO, 0);
    EXPECT_TRUE(b.BANCO.empty());
}

TEST(TUPDATETABELAS, ClearEmptiesUnitList) {
    ListaUpdateTabelas = {{1, "PRODUTOS", "u", true, 2, 1}, {2, "PESSOAS", "v", false, 3, 3}};
    TUPDATETABELAS avulso{9, "NF", "w", true, 5, 4};
    // Clear on any record empties the whole global ListaUpdateTabelas and leaves that record's own
    // fields as they were.
    avulso.Clear();
    EXPECT_TRUE(ListaUpdateTabelas.empty());
    EXPECT_EQ(avulso.IDTABELAS, 9);
    EXPECT_EQ(avulso.TABELA, "NF");

    // called on an element of the list itself
    ListaUpdateTabelas = {{1, "PRODUTOS", "u", true, 2, 1}, {2, "PESSOAS", "v", false, 3, 3}};
    ListaUpdateTabelas[1].Clear();
    EXPECT_TRUE(ListaUpdateTabelas.empty());
}

TEST(UnitVariables, StartEmpty) {
    EXPECT_TRUE(varTipoLancamento.TIPO.empty());
    EXPECT_EQ(varTipoLancamento.VALOR, platform::Currency());
    EXPECT_EQ(varRotas.ID, 0);
    EXPECT_FALSE(varRotas.NOVODELIVERY);
    EXPECT_TRUE(ListaProdutoControle.empty());
    EXPECT_TRUE(ListaManifestoDest.empty());
    EXPECT_TRUE(ListaProdutoEstoque.empty());
    EXPECT_EQ(varBoletoRemessas.ID, 0);
    EXPECT_TRUE(ListaSincDPL.empty());
    EXPECT_TRUE(ListaDeleteDPL.empty());
    EXPECT_TRUE(ListaMoedaCotacao.empty());
    EXPECT_TRUE(ListaProdutoGrade.empty());
    EXPECT_TRUE(ListaDadosFB5_0.empty());
    EXPECT_TRUE(varConverterParaNF.MODELO.empty());
}

// ---- zelkconfig.ini as it stands ----------------------------------------------------------------

class ConfiguracaoAtualTest : public ::testing::Test {
protected:
    void SetUp() override { platform::system::setProgramFolder(m_pasta.path()); }
    void TearDown() override { platform::system::setProgramFolder({}); }

    std::string arquivo() const { return m_pasta.file("zelkconfig.ini"); }
    void escreve(const std::string& path) {
        testsupport::writeFile(arquivo(), "[BANCO_DADOS]\nPATH=" + path + "\n");
    }
    static std::string caminho() { return ConfiguracaoAtual()->readString("BANCO_DADOS", "PATH"); }

    testsupport::TempDir m_pasta;
};

TEST_F(ConfiguracaoAtualTest, EveryChangeIsSeenByTheNextCall) {
    escreve("/a.fdb");
    ASSERT_EQ(caminho(), "/a.fdb");
    // Another thread keeps the reading it made before the changes below.
    std::thread([] { EXPECT_EQ(caminho(), "/a.fdb"); }).join();

    enum class Como { Reescreve, Substitui, Apaga };
    static const struct {
        Como como;
        const char* path;
        const char* esperado;
    } kCasos[] = {
        {Como::Reescreve, "/b.fdb", "/b.fdb"},  // same size, within the same second
        {Como::Reescreve, "/b.fdb", "/b.fdb"},  // the same text again
        {Como::Reescreve, "/c.fdb", "/c.fdb"},
        {Como::Reescreve, "/longo/dd.fdb", "/longo/dd.fdb"},
        {Como::Substitui, "/e.fdb", "/e.fdb"},  // a new file renamed over it
        {Como::Apaga, "", ""},
        {Como::Reescreve, "/f.fdb", "/f.fdb"},  // and made again
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.path);
        switch (c.como) {
            case Como::Reescreve:
                escreve(c.path);
                break;
            case Como::Substitui: {
                const std::string novo = m_pasta.file("novo.ini");
                testsupport::writeFile(novo, std::string("[BANCO_DADOS]\nPATH=") + c.path + "\n");
                // Renaming a new file over the old one replaces the file instead of rewriting it,
                // and the change must still be seen.
                ASSERT_EQ(std::rename(novo.c_str(), arquivo().c_str()), 0);
                break;
            }
            case Como::Apaga:
                ASSERT_EQ(std::remove(arquivo().c_str()), 0);
                break;
        }
        // A new thread must see the change too, so no thread keeps a stale reading once the file
        // has changed.
        EXPECT_EQ(caminho(), c.esperado);
        std::thread([&] { EXPECT_EQ(caminho(), c.esperado); }).join();
    }
}

// A file that has not changed is not parsed again; a change that leaves its size and its
// modification time as they were (the time set back by hand) is still seen.
TEST_F(ConfiguracaoAtualTest, AnUnchangedFileIsNotParsedAgain) {
    // A fixed time far in the past, used so that the second write can carry the same time as the
    // first.
    const timespec antiga[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
    escreve("/a.fdb");
    ASSERT_EQ(utimensat(AT_FDCWD, arquivo().c_str(), antiga, 0), 0);
    // Until its last change is older than the file system's clock could blur, it is read anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(caminho(), "/a.fdb");
    // The counter must stay the same through 100 further reads of the unchanged file.
    const uint64_t leituras = LeiturasConfiguracao();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(caminho(), "/a.fdb");
    EXPECT_EQ(LeiturasConfiguracao(), leituras);

    escreve("/b.fdb");
    // "/a.fdb" and "/b.fdb" are the same length, so size and time both match the earlier file, and
    // the new path must still be read.
    ASSERT_EQ(utimensat(AT_FDCWD, arquivo().c_str(), antiga, 0), 0);
    EXPECT_EQ(caminho(), "/b.fdb");
}

TEST_F(ConfiguracaoAtualTest, TheAdmissionLimitFollowsTheFile) {
    const int padrao = platform::db::defaultAdmissionLimit();
    static const struct {
        const char* linha;
        int limite;  // -2: the default
    } kCasos[] = {
        {"CHAMADASBANCO=3", 3},  {"", -2},
        {"CHAMADASBANCO=-1", 0}, {"CHAMADASBANCO=12", 12},
        {"CHAMADASBANCO=0", -2}, {"CHAMADASBANCO=dez", -2},
    };
    for (const auto& c : kCasos) {
        testsupport::writeFile(arquivo(),
                               std::string("[BANCO_DADOS]\nPATH=/x.fdb\n") + c.linha + "\n");
        // Called only to apply the file, since the limit is read back from the database layer.
        ConfiguracaoAtual();
        EXPECT_EQ(platform::db::admissionLimit(), c.limite == -2 ? padrao : c.limite) << c.linha;
    }
}

}  // namespace
