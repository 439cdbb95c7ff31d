/*
 * Checks RegistraLogDiario, which adds one line per call to a day file named log/<today's date in
 * digits>.zelkmoor under the program folder. Each test points the program folder at its own
 * temporary directory, then reads the file back and splits it into lines on CRLF. The tests cover
 * the line layout and its Windows-1252 bytes, line breaks inside a text, a folder that cannot be
 * made, and 800 long lines written at once by four processes of four threads each, none of which
 * may break into another.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/uFechaPDV.h"
#include "platform/datetime/DateTime.h"
#include "platform/system/System.h"
#include "tests/support/TempDir.h"

namespace {

// The day file's path as the logger builds it: only the digits of today's date text, which the
// first test checks are eight, followed by the .zelkmoor extension.
std::string diaArquivo(const std::string& pasta) {
    return pasta + "/log/" + SoNumeros(platform::dateToText(platform::now())) + ".zelkmoor";
}

// Splits on CRLF only, so a lone LF stays inside its line; a final CRLF adds no empty entry, so
// "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::string> linhas(const std::string& texto) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < texto.size()) {
        size_t fim = texto.find("\r\n", i);
        if (fim == std::string::npos) fim = texto.size();
        out.push_back(texto.substr(i, fim - i));
        // When no CRLF is left, fim is the text's size and i passes it by two, which ends the
        // loop.
        i = fim + 2;
    }
    return out;
}

class LogDiario : public ::testing::Test {
protected:
    // A fresh temporary folder for every test, so each one starts with no day file and reads only
    // its own lines.
    void SetUp() override { platform::system::setProgramFolder(m_dir.path()); }
    testsupport::TempDir m_dir;
};

TEST_F(LogDiario, DayFileNameLineLayoutAndEncoding) {
    // The description is passed as UTF-8 and expected back in single Windows-1252 bytes.
    RegistraLogDiario("OPS, ALGO DEU ERRADO!", "n\xC3\xA3o foi poss\xC3\xADvel", "detalhe");
    // Empty type and error still give a full line, with an empty field between the labels, as
    // checked on the second line.
    RegistraLogDiario("", "segunda", "");
    const std::string arquivo = diaArquivo(m_dir.path());
    ASSERT_TRUE(std::filesystem::exists(arquivo)) << arquivo;
    EXPECT_THAT(arquivo, ::testing::MatchesRegex(".*/log/[0-9]{8}\\.zelkmoor"));

    const std::string texto = testsupport::readFile(arquivo);
    // Checked before splitting, because linhas drops the final CRLF and could not show whether it
    // was missing.
    ASSERT_EQ(texto.substr(texto.size() - 2), "\r\n");
    auto l = linhas(texto);
    ASSERT_EQ(l.size(), 2u);
    // Windows-1252: "não foi possível" in single bytes.
    EXPECT_THAT(l[0], ::testing::MatchesRegex(
                          "\\| evento: [0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                          "tipo: OPS, ALGO DEU ERRADO! descricao: n\xE3o foi poss\xEDvel "
                          "erro: detalhe \\|"));
    EXPECT_THAT(l[1], ::testing::HasSubstr(" tipo:  descricao: segunda erro:  |"));
}

TEST_F(LogDiario, LineBreaksInTheTextSpreadOverLines) {
    // The CRLF inside the description is written as it is, so the reader sees one entry ending at
    // "um" and another starting at "dois".
    RegistraLogDiario("T", "um\r\ndois", "");
    auto l = linhas(testsupport::readFile(diaArquivo(m_dir.path())));
    ASSERT_EQ(l.size(), 2u);
    EXPECT_THAT(l[0], ::testing::EndsWith("descricao: um"));
    EXPECT_EQ(l[1], "dois erro:  |");
}

TEST_F(LogDiario, UnwritableFolderLosesTheLineSilently) {
    // A file where the folder should be: nothing can be created under it.
    testsupport::writeFile(m_dir.file("log"), "not a folder");
    EXPECT_NO_THROW(RegistraLogDiario("T", "texto", "d"));
    // The blocking file keeps its contents: the call made nothing under it and did not overwrite
    // it.
    EXPECT_EQ(testsupport::readFile(m_dir.file("log")), "not a folder");
}

TEST_F(LogDiario, ProcessesAndThreadsNeverInterleaveWithinALine) {
    const std::string longo(20000, 'x');
    // 4 processes times 4 threads times 50 calls gives 800 lines, each carrying a 20,000-character
    // description.
    constexpr int kProcesses = 4, kThreads = 4, kLines = 50;
    std::vector<pid_t> filhos;
    for (int p = 0; p < kProcesses; ++p) {
        // Each child creates its threads after the fork, so the writers really are separate
        // processes, each with its own threads.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> ts;
            for (int t = 0; t < kThreads; ++t)
                ts.emplace_back([&, t] {
                    // p is captured by reference from the parent's loop; the fork gave the child
                    // its own copy, which no longer changes.
                    for (int i = 0; i < kLines; ++i)
                        RegistraLogDiario("P" + std::to_string(p) + "T" + std::to_string(t), longo,
                                          "fim");
                });
            for (auto& t : ts) t.join();
            // _exit skips static destructors and atexit handlers, so a child never returns into
            // the test runner or runs its teardown.
            _exit(0);
        }
        filhos.push_back(pid);
    }
    for (pid_t pid : filhos) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Any child that did not exit with 0 fails the test before the file is read.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto l = linhas(testsupport::readFile(diaArquivo(m_dir.path())));
    // A count below 800 means lines were lost; a higher count means a line was split.
    ASSERT_EQ(l.size(), static_cast<size_t>(kProcesses * kThreads * kLines));
    // Each line whole: "| evento: ... tipo: P<n>T<n> descricao: <20,000 x> erro: fim |". Checked
    // by hand: a regular expression over a line this long recurses deeper than a stack allows.
    const std::string fim = " descricao: " + std::string(20000, 'x') + " erro: fim |";
    auto inteira = [&](const std::string& linha) {
        const size_t n = linha.size();
        // "| evento: " is 10 characters and " tipo: PnTn" is 11, so a line must be at least those
        // two plus the fixed tail.
        if (linha.rfind("| evento: ", 0) != 0 || n < 10 + 11 + fim.size()) return false;
        if (linha.compare(n - fim.size(), fim.size(), fim) != 0) return false;
        // The 11 characters before the tail hold the writer's tag, for example " tipo: P1T2".
        const std::string tipo = linha.substr(n - fim.size() - 11, 11);  // " tipo: P1T2"
        auto digito = [](char c) { return c >= '0' && c <= '9'; };
        // Single digits suffice because both p and t stay below 4.
        return tipo.compare(0, 8, " tipo: P") == 0 && digito(tipo[8]) && tipo[9] == 'T' &&
               digito(tipo[10]);
    };
    for (const auto& linha : l) ASSERT_TRUE(inteira(linha)) << linha.substr(0, 80);
}

}  // namespace
