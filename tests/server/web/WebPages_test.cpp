// The web pages in a real browser: Debian's Chromium, headless, driven through its DevTools
// protocol over the pipe it offers (--remote-debugging-pipe: JSON messages ended by a NUL byte
// on its descriptors 3 and 4, no WebSocket needed). It loads the start page and logs in with the
// demo user, then the test page, where it calls three methods through the page's own controls.

#include <gtest/gtest.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/methods/ServerMethodsUnit1.h"
#include "server/web/WebFileDispatcher.h"
#include "tests/support/Processos.h"
#include "tests/support/ServerHarness.h"

namespace fs = std::filesystem;
using testsupport::Processo;
using testsupport::ServerHarness;
using testsupport::TempDir;
using testsupport::TestDatabase;

namespace {

std::string jsonTexto(const std::string& s) {
    platform::rest::JsonBuffer buf;
    platform::rest::JsonWriter w(buf);
    w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    return buf.GetString();
}

// Waits in the page, up to 10 s, for a condition to give a true value, and answers it.
const char kEspera[] = R"JS(
const espera = (condicao) => new Promise((ok, falha) => {
  const inicio = Date.now();
  (function olha() {
    let valor;
    try { valor = condicao(); } catch (e) {}
    if (valor) ok(valor);
    else if (Date.now() - inicio > 10000) falha(new Error("timed out waiting for " + condicao));
    else setTimeout(olha, 25);
  })();
});
)JS";

// A headless Chromium with a fresh profile, on a closed network.
class Navegador {
public:
    explicit Navegador(const std::string& chromium) {
        int entrada[2];
        int saida[2];
        if (::pipe2(entrada, O_CLOEXEC) != 0 || ::pipe2(saida, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_processo.emplace(
            std::vector<std::string>{
                chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + m_perfil.path(), "--remote-debugging-pipe",
                "about:blank"},
            Processo::Opcoes{{}, m_perfil.file("chromium.log"), {{entrada[0], 3}, {saida[1], 4}}});
        ::close(entrada[0]);
        ::close(saida[1]);
        m_escrita = entrada[1];
        m_leitura = saida[0];
    }
    ~Navegador() {
        try {
            comando("Browser.close", "{}", {}, std::chrono::seconds(3));
        } catch (const std::exception&) {
        }
        m_processo->espera(std::chrono::seconds(3));
        ::close(m_escrita);
        ::close(m_leitura);
    }

    //! Sends a command (to a page when a session is given) and answers its result; throws on an
    //! error answer or when no answer comes in time. Events are skipped.
    platform::rest::JsonDocument comando(
        const std::string& metodo, const std::string& parametros, const std::string& sessao = {},
        std::chrono::milliseconds limite = std::chrono::seconds(20)) {
        const int id = ++m_ultimoId;
        std::string msg = "{\"id\":" + std::to_string(id) + ",\"method\":" + jsonTexto(metodo) +
                          ",\"params\":" + parametros;
        if (!sessao.empty()) msg += ",\"sessionId\":" + jsonTexto(sessao);
        msg += "}";
        msg.push_back('\0');
        for (size_t feito = 0; feito < msg.size();) {
            ssize_t n = ::write(m_escrita, msg.data() + feito, msg.size() - feito);
            if (n <= 0) throw std::runtime_error("the browser closed its pipe");
            feito += static_cast<size_t>(n);
        }
        const auto fim = std::chrono::steady_clock::now() + limite;
        while (true) {
            platform::rest::JsonDocument resposta;
            resposta.Parse(proximaMensagem(fim).c_str());
            if (!resposta.IsObject() || !resposta.HasMember("id") || resposta["id"].GetInt() != id)
                continue;
            if (resposta.HasMember("error"))
                throw std::runtime_error(metodo + ": " + resposta["error"]["message"].GetString());
            platform::rest::JsonDocument resultado;
            resultado.CopyFrom(resposta["result"], resultado.GetAllocator());
            return resultado;
        }
    }

    //! Runs an async function body in the page (with `espera` at hand) and answers the text it
    //! returns; a thrown error fails with its message.
    std::string avalia(const std::string& sessao, const std::string& corpo) {
        const std::string expressao = "(async () => {" + std::string(kEspera) + corpo + "})()";
        auto r = comando("Runtime.evaluate",
                         "{\"expression\":" + jsonTexto(expressao) +
                             ",\"awaitPromise\":true,\"returnByValue\":true}",
                         sessao);
        if (r.HasMember("exceptionDetails")) {
            const auto& d = r["exceptionDetails"];
            std::string texto = d["text"].GetString();
            if (d.HasMember("exception") && d["exception"].HasMember("description"))
                texto += " " + std::string(d["exception"]["description"].GetString());
            throw std::runtime_error(texto);
        }
        const auto& v = r["result"];
        return v.HasMember("value") && v["value"].IsString() ? v["value"].GetString() : "";
    }

    //! Opens a page and answers the session that drives it.
    std::string abrePagina() {
        auto alvo = comando("Target.createTarget", R"({"url":"about:blank"})");
        auto sessao = comando(
            "Target.attachToTarget",
            "{\"targetId\":" + jsonTexto(alvo["targetId"].GetString()) + ",\"flatten\":true}");
        return sessao["sessionId"].GetString();
    }

    //! Loads the address in the page and waits until it is complete.
    void navega(const std::string& sessao, const std::string& url) {
        auto r = comando("Page.navigate", "{\"url\":" + jsonTexto(url) + "}", sessao);
        if (r.HasMember("errorText")) throw std::runtime_error(r["errorText"].GetString());
        avalia(sessao, "return await espera(() => location.href === " + jsonTexto(url) +
                           " && document.readyState === 'complete' && 'ok');");
    }

    std::string log() const {
        try {
            return testsupport::readFile(m_perfil.file("chromium.log"));
        } catch (const std::exception&) {
            return {};
        }
    }

private:
    std::string proximaMensagem(std::chrono::steady_clock::time_point fim) {
        while (true) {
            size_t nul = m_buffer.find('\0');
            if (nul != std::string::npos) {
                std::string msg = m_buffer.substr(0, nul);
                m_buffer.erase(0, nul + 1);
                return msg;
            }
            const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(
                fim - std::chrono::steady_clock::now());
            if (resta.count() <= 0) throw std::runtime_error("the browser did not answer in time");
            pollfd p{m_leitura, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
            char buf[65536];
            ssize_t n = ::read(m_leitura, buf, sizeof buf);
            if (n <= 0) throw std::runtime_error("the browser closed its pipe");
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }

    TempDir m_perfil;
    std::optional<Processo> m_processo;
    int m_escrita = -1;
    int m_leitura = -1;
    int m_ultimoId = 0;
    std::string m_buffer;
};

}  // namespace

TEST(Browser, StartPageLoginAndTestPageCalls) {
    const std::string chromium = testsupport::programaNoPath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";

    TestDatabase db(TestDatabase::Content::SchemaAndDemo);
    ServerHarness server;
    server.configure(db);
    fs::create_symlink(testsupport::sourceDir() + "/resources/templates",
                       server.programDir() + "/templates");
    fs::create_symlink(testsupport::sourceDir() + "/resources", server.programDir() + "/resources");
    TWebFileDispatcher::RegistraLigacoes(server.programDir());  // as the program's start-up does
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());

    Navegador navegador(chromium);
    try {
        const std::string pagina = navegador.abrePagina();

        // The start page, with its client script, the window's picture and the link to the test
        // page that a local browser gets.
        navegador.navega(pagina, base + "/");
        EXPECT_EQ(navegador.avalia(pagina, "return document.title;"),
                  "Comunicador Quillora - Servidor de Aplicativo");
        EXPECT_EQ(navegador.avalia(pagina, "return typeof TServerMethods1;"), "function");
        EXPECT_EQ(
            navegador.avalia(pagina,
                             "return document.querySelector('a[href=\"/ServerFunctionInvoker\"]')"
                             ".textContent;"),
            "Server Functions");
        EXPECT_EQ(navegador.avalia(pagina,
                                   "const r = await fetch('/resources/imagens/servidor.png');"
                                   "return r.status + ' ' + r.headers.get('content-type');"),
                  "200 image/x-png");

        // Logging in through the page's form, as a person would.
        static const struct {
            const char* login;
            const char* senha;
            const char* resultado;
        } kLogins[] = {
            {"ADMIN", "123", "Usuário válido: pessoa 1."},
            {"ADMIN", "errada", "Usuário ou senha inválidos."},
        };
        for (const auto& l : kLogins) {
            SCOPED_TRACE(std::string(l.login) + "/" + l.senha);
            EXPECT_EQ(
                navegador.avalia(pagina,
                                 "const saida = document.getElementById('resultado');"
                                 "saida.textContent = '';"
                                 "document.getElementById('login').value = " +
                                     jsonTexto(l.login) +
                                     ";"
                                     "document.getElementById('senha').value = " +
                                     jsonTexto(l.senha) +
                                     ";"
                                     "document.getElementById('verificar').click();"
                                     "return await espera(() => saida.textContent !== '...' && "
                                     "saida.textContent);"),
                l.resultado);
        }

        // The test page lists every method; three are called through its controls.
        navegador.navega(pagina, base + "/ServerFunctionInvoker");
        EXPECT_EQ(navegador.avalia(pagina,
                                   "return String(await espera(() => "
                                   "document.querySelectorAll('details').length));"),
                  std::to_string(TServerMethods1::Classe().methods.size()));
        static const struct {
            const char* metodo;
            const char* valores;  // a JavaScript array, one value per parameter
            const char* contem;   // a part of the answer the page shows
            bool inteira;         // the whole answer
        } kChamadas[] = {
            {"GetSessao", "['ADMIN', '123']", "1", true},
            {"GetJSONProdutos", "['1', '0']", "X-BÚRGUER", false},
            {"GetJSONOperacoes", "['1', '0']", "DINHEIRO", false},
            {"GetJSONVeiculos", "['1', '0', '0', '']", "ABC1D23", false},
        };
        for (const auto& c : kChamadas) {
            SCOPED_TRACE(c.metodo);
            const std::string saida = navegador.avalia(
                pagina,
                "const bloco = [...document.querySelectorAll('details')].find(d => "
                "d.querySelector('summary').textContent.startsWith(" +
                    jsonTexto(std::string(c.metodo) + "(") +
                    "));"
                    "const entradas = bloco.querySelectorAll('.param input, .param textarea');"
                    "const valores = " +
                    c.valores +
                    ";"
                    "valores.forEach((v, i) => { entradas[i].value = v; });"
                    "const saida = bloco.querySelector('pre');"
                    "bloco.querySelector('button').click();"
                    "return await espera(() => saida.textContent !== '...' && "
                    "saida.textContent);");
            if (c.inteira) {
                EXPECT_EQ(saida, c.contem);
            } else {
                EXPECT_NE(saida.find(c.contem), std::string::npos) << saida;
            }
            EXPECT_EQ(saida.find("Erro"), std::string::npos) << saida;
        }
    } catch (const std::exception& e) {
        FAIL() << e.what() << "\nChromium's log:\n" << navegador.log();
    }
}
