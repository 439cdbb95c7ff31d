// When the database cannot be reached, the methods answer as always (-1, null, false) and the
// operator learns why: one line on standard error and one in the daily log per method and
// message, at most once a second, without client values or the database password.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/Text.h"
#include "tests/support/ServerHarness.h"

using testsupport::ServerHarness;
using testsupport::TestDatabase;

namespace {

constexpr const char* kSenhaBanco = "Segredo-Do-Banco";
constexpr const char* kLoginCliente = "login-do-cliente";
constexpr const char* kSenhaCliente = "senha-do-cliente";
constexpr const char* kNomeCliente = "NOME-DO-CLIENTE";

// Standard error of the process, written into a file while it lives.
class CapturaErro {
public:
    CapturaErro() {
        std::fflush(stderr);
        m_antigo = ::dup(2);
        std::FILE* f = std::fopen(m_arquivo.c_str(), "w");
        ::dup2(::fileno(f), 2);
        std::fclose(f);
    }
    ~CapturaErro() { devolve(); }
    //! Gives standard error back and answers what was written to it.
    std::string texto() {
        devolve();
        return testsupport::readFile(m_arquivo);
    }

private:
    void devolve() {
        if (m_antigo < 0) return;
        std::fflush(stderr);
        ::dup2(m_antigo, 2);
        ::close(m_antigo);
        m_antigo = -1;
    }
    testsupport::TempDir m_pasta;
    std::string m_arquivo = m_pasta.file("stderr.txt");
    int m_antigo = -1;
};

std::vector<std::string> linhasCom(const std::string& texto, const std::string& trecho) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < texto.size()) {
        size_t fim = texto.find('\n', pos);
        if (fim == std::string::npos) fim = texto.size();
        std::string linha = texto.substr(pos, fim - pos);
        if (linha.find(trecho) != std::string::npos) out.push_back(linha);
        pos = fim + 1;
    }
    return out;
}

// Every daily log file of the program folder, as UTF-8.
std::string logDiario(const std::string& programa) {
    std::string out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(programa + "/log", ec))
        out += platform::text::cp1252ToUtf8(testsupport::readFile(e.path().string()));
    return out;
}

std::string pessoas() {
    return R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[)"
           R"({"type":"utPessoas.TPessoa","id":2,"fields":{"FNome":")" +
           std::string(kNomeCliente) + R"(","FCPFCNPJ":"12345678909"}}]}})";
}

}  // namespace

TEST(Failures, UnreachableDatabaseIsToldToTheOperatorOncePerSecond) {
    struct Caso {
        const char* nome;
        std::string ini;
        const char* mensagem;  // part of the database's message
        int chamadas;          // of each method, in a row; 1: of GetSessao only
    };
    std::vector<Caso> casos = {
        {"missing file",
         std::string("[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=") + kSenhaBanco +
             "\nPATH=/nonexistent/zelk.fdb\n",
         "/nonexistent/zelk.fdb", 3},
        {"server down",
         std::string("[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=") + kSenhaBanco +
             "\nPATH=127.0.0.1/1:/nonexistent/zelk.fdb\n",
         "127.0.0.1", 3},
    };
    // The Firebird server delays the answer to the fourth failed login in a row from one
    // address: one call of each method there.
    if (testsupport::tcpServerAvailable())
        casos.push_back({"wrong password",
                         std::string("[BANCO_DADOS]\nUSERBD=ZELKTEST\nPASSBD=") + kSenhaBanco +
                             "\nPATH=localhost:/nonexistent/zelk.fdb\n",
                         "password", 1});

    ServerHarness server;
    const std::string login = std::string("GetSessao/") + kLoginCliente + "/" + kSenhaCliente;
    static const struct {
        const char* metodo;
        bool post;
        const char* resposta;
    } kChamadas[] = {
        {"GetSessao", false, "{\"result\":[-1]}"},
        {"GetJSONProdutos", false, "{\"result\":[null]}"},
        {"PostJSONPessoas", true, "{\"result\":[false]}"},
    };
    auto chama = [&](const char* metodo, bool post) {
        if (post) return server.post(std::string("%22") + metodo + "%22", pessoas());
        return server.get(std::string(metodo) == "GetSessao" ? login : "GetJSONProdutos/1/0");
    };

    std::chrono::steady_clock::time_point primeiroDito;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        server.configureText(caso.ini);
        std::filesystem::remove_all(server.programDir() + "/log");
        CapturaErro captura;
        // The calls of each method in a row: the repeated failure is told once.
        const size_t metodos = caso.chamadas > 1 ? std::size(kChamadas) : 1;
        for (size_t m = 0; m < metodos; ++m)
            for (int i = 0; i < caso.chamadas; ++i) {
                const auto& c = kChamadas[m];
                EXPECT_EQ(chama(c.metodo, c.post), c.resposta) << c.metodo;
            }
        if (&caso == &casos.front()) primeiroDito = std::chrono::steady_clock::now();
        const std::string erro = captura.texto();
        const std::string log = logDiario(server.programDir());
        for (size_t m = 0; m < metodos; ++m) {
            const auto& c = kChamadas[m];
            SCOPED_TRACE(c.metodo);
            auto noErro = linhasCom(erro, std::string(": ") + c.metodo + ": ");
            ASSERT_EQ(noErro.size(), 1u) << erro;
            EXPECT_NE(noErro[0].find(caso.mensagem), std::string::npos) << noErro[0];
            auto noLog = linhasCom(log, std::string("descricao: ") + c.metodo + " erro: ");
            ASSERT_EQ(noLog.size(), 1u) << log;
            EXPECT_NE(noLog[0].find("tipo: BANCO DE DADOS INACESSÍVEL"), std::string::npos);
            EXPECT_NE(noLog[0].find(caso.mensagem), std::string::npos) << noLog[0];
        }
        for (const char* segredo : {kSenhaBanco, kLoginCliente, kSenhaCliente, kNomeCliente}) {
            EXPECT_EQ(erro.find(segredo), std::string::npos) << segredo;
            EXPECT_EQ(log.find(segredo), std::string::npos) << segredo;
        }
    }

    // A second later the same failure is told again.
    TestDatabase db(TestDatabase::Content::SchemaAndDemo);
    server.configureText(casos.front().ini);
    std::this_thread::sleep_until(primeiroDito + std::chrono::milliseconds(1100));
    {
        CapturaErro captura;
        EXPECT_EQ(chama("GetSessao", false), "{\"result\":[-1]}");
        EXPECT_EQ(linhasCom(captura.texto(), ": GetSessao: ").size(), 1u);
    }

    // A reachable database that finds nothing tells nothing.
    server.configure(db);
    CapturaErro captura;
    EXPECT_EQ(chama("GetSessao", false), "{\"result\":[-1]}");
    EXPECT_EQ(server.get("GetJSONProdutos/1/999999"), "{\"result\":[null]}");
    EXPECT_EQ(captura.texto(), "");
}

TEST(Failures, AFailureOfADatabaseThatAnswersIsNotToldAsUnreachable) {
    // No tables: every method fails on its statement, not on reaching the database.
    TestDatabase vazio(TestDatabase::Content::Empty);
    ServerHarness server;
    server.configure(vazio);
    CapturaErro captura;
    EXPECT_EQ(server.get("GetJSONProdutos/1/0"), "{\"result\":[null]}");
    EXPECT_EQ(server.post("%22PostJSONPessoas%22", pessoas()), "{\"result\":[false]}");
    EXPECT_EQ(server.get("GetSessao/ADMIN/123"), "{\"result\":[-1]}");
    EXPECT_EQ(captura.texto(), "");
}
