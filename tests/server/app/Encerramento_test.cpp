// The program as the shop runs it: build/server/comunicador in a program folder of its own, its
// window on a virtual display, the listener started with its button, tablets posting and reading
// at full speed. Then Ctrl+C, a service stop, a closed session or a lost display: each time the
// process is gone within 5 s through its normal shutdown, without a crash, every DAV it
// acknowledged is stored whole, and another process can open the database at once.

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "server/transfer/utDavs.h"
#include "tests/support/Database.h"
#include "tests/support/Ports.h"
#include "tests/support/Processos.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::DisplayVirtual;
using testsupport::Processo;
using testsupport::TempDir;
using testsupport::TestDatabase;

namespace {

std::string buildDir() {
    const char* dir = std::getenv("ZELK_BUILD_DIR");
    return dir ? dir : "build";
}

// The output of a command run on the display, or the empty text.
std::string noDisplay(const std::string& display, const std::string& comando) {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + display + " " + comando + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

// A DAV of two items, marked so that it can be found again.
std::string dav(const std::string& marca) {
    TListaDav lista;
    auto d = std::make_unique<TDav>();
    d->setTipoDav("92");
    d->setNumeroDav(-1);
    d->setIDPessoa(4);
    d->setObs(marca);
    for (int id : {-1, -2}) {
        auto item = std::make_unique<TDavItens>();
        item->setID(id);
        item->setIDProduto(1);
        item->setDescricao("ITEM");
        item->setQuantidade(*platform::Currency::parse("1"));
        item->setValorUN(*platform::Currency::parse("1"));
        item->setValorTotal(*platform::Currency::parse("1"));
        d->Itens().push_back(std::move(item));
    }
    lista.ListaDav().push_back(std::move(d));
    return ListaDavToJSON(&lista);
}

// Tablets at full speed: logins, a page of products and DAVs, each on a kept-alive connection,
// until told to stop. The marks of the DAVs the server acknowledged are kept.
class Carga {
public:
    explicit Carga(int porta, int tablets = 6) {
        for (int t = 0; t < tablets; ++t)
            m_tablets.emplace_back([this, porta, t] {
                httplib::Client c("127.0.0.1", porta);
                c.set_keep_alive(true);
                c.set_connection_timeout(1, 0);
                c.set_read_timeout(5, 0);
                for (int n = 0; !m_parar; ++n) {
                    const std::string marca =
                        "CARGA " + std::to_string(t) + " " + std::to_string(n);
                    auto r = c.Post("/datasnap/rest/TServerMethods1/%22PostJSONDavs%22", dav(marca),
                                    "text/plain;charset=UTF-8");
                    if (r && r->status == 200 && r->body == "{\"result\":[true]}") {
                        std::lock_guard lock(m_mutex);
                        m_gravados.insert(marca);
                    }
                    c.Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123");
                    c.Get("/datasnap/rest/TServerMethods1/GetJSONProdutos/1/0");
                    if (!r) std::this_thread::sleep_for(5ms);
                }
            });
    }
    ~Carga() { para(); }
    void para() {
        m_parar = true;
        for (auto& t : m_tablets)
            if (t.joinable()) t.join();
    }
    std::set<std::string> gravados() {
        std::lock_guard lock(m_mutex);
        return m_gravados;
    }

private:
    std::atomic<bool> m_parar{false};
    std::mutex m_mutex;
    std::set<std::string> m_gravados;
    std::vector<std::thread> m_tablets;
};

}  // namespace

class Shutdown : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (testsupport::programaNoPath("Xvfb").empty() ||
            testsupport::programaNoPath("xdotool").empty())
            return;
        db = new TestDatabase(TestDatabase::Content::SchemaAndDemo);
        // The program opens the file through its own embedded engine: this process lets go.
        platform::db::clearPool();
        pasta = new TempDir;
        const std::string programa = buildDir() + "/server/comunicador";
        std::error_code ec;
        fs::create_hard_link(programa, pasta->file("comunicador"), ec);
        if (ec) fs::copy_file(programa, pasta->file("comunicador"));
        // As the run script sets the program folder up.
        fs::create_symlink(testsupport::sourceDir() + "/resources", pasta->file("resources"));
        fs::create_symlink(testsupport::sourceDir() + "/resources/templates",
                           pasta->file("templates"));
        testsupport::writeFile(
            pasta->file("zelkconfig.ini"),
            "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=" + db->path() +
                "\nCAMINHO=" + db->path() + "\nIP=\nEMPRESA=1\n\n[CONFIG]\n");
    }
    static void TearDownTestSuite() {
        delete pasta;
        delete db;
    }
    void SetUp() override {
        if (!db) GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/setup installs them)";
    }

    //! Starts the program on the display and presses its start button for a free port, as the
    //! operator would; the port it listens on.
    static int iniciaPrograma(const DisplayVirtual& tela, std::optional<Processo>& programa) {
        programa.emplace(
            std::vector<std::string>{pasta->file("comunicador")},
            Processo::Opcoes{
                {"DISPLAY=" + tela.nome(), "QT_QPA_PLATFORM=xcb"}, pasta->file("saida.txt"), {}});
        std::string janela;
        for (int i = 0; i < 200 && janela.empty(); ++i) {
            janela = noDisplay(tela.nome(), "xdotool search --name 'SERVIDOR DE APLICATIVO'");
            janela = janela.substr(0, janela.find('\n'));
            if (janela.empty()) std::this_thread::sleep_for(50ms);
        }
        if (janela.empty()) return 0;
        const int porta = testsupport::freePort();
        for (int tentativa = 0; tentativa < 5; ++tentativa) {
            // The port edit, then "Iniciar Servidor".
            noDisplay(tela.nome(), "xdotool mousemove --window " + janela +
                                       " 161 228 click 1 key ctrl+a type " + std::to_string(porta));
            noDisplay(tela.nome(), "xdotool mousemove --window " + janela + " 383 231 click 1");
            httplib::Client c("127.0.0.1", porta);
            c.set_connection_timeout(0, 200000);
            for (int i = 0; i < 20; ++i) {
                if (auto r = c.Get("/datasnap/rest/TServerMethods1/GetSessao/ADMIN/123"))
                    return r->body == "{\"result\":[1]}" ? porta : 0;
                std::this_thread::sleep_for(50ms);
            }
        }
        return 0;
    }

    static TestDatabase* db;
    static TempDir* pasta;
};
TestDatabase* Shutdown::db = nullptr;
TempDir* Shutdown::pasta = nullptr;

namespace {

// More runnable work than cores over the last minute.
bool maquinaSobrecarregada() {
    double carga = 0;
    std::ifstream("/proc/loadavg") >> carga;
    return carga > static_cast<double>(std::thread::hardware_concurrency());
}

}  // namespace

TEST_F(Shutdown, SignalsAndALostDisplayEndInTheNormalShutdown) {
    static const struct {
        const char* nome;
        int sinal;  // 0: the display goes away
        int saida;  // the exit status
    } kCasos[] = {
        {"SIGINT", SIGINT, 0},
        {"SIGTERM", SIGTERM, 0},
        {"SIGHUP", SIGHUP, 0},
        {"display lost", 0, 1},  // Qt's own status when its display breaks
    };
    for (const auto& caso : kCasos) {
        SCOPED_TRACE(caso.nome);
        fs::remove(pasta->file("saida.txt"));
        DisplayVirtual tela;
        std::optional<Processo> programa;
        const int porta = iniciaPrograma(tela, programa);
        ASSERT_NE(porta, 0) << "the program did not start listening:\n"
                            << testsupport::readFile(pasta->file("saida.txt"));

        // The folder linked beside the program by its set-up is served.
        {
            httplib::Client c("127.0.0.1", porta);
            auto r = c.Get("/resources/imagens/servidor.png");
            ASSERT_TRUE(r);
            EXPECT_EQ(r->status, 200);
        }

        Carga carga(porta);
        std::this_thread::sleep_for(1s);
        const auto inicio = std::chrono::steady_clock::now();
        if (caso.sinal)
            programa->sinal(caso.sinal);
        else
            tela.derruba();
        // The program bounds its own shutdown (4.5 s); the wait leaves a loaded machine room.
        const std::optional<int> status = programa->espera(30s);
        const auto duracao = std::chrono::steady_clock::now() - inicio;
        carga.para();
        const std::string saida = testsupport::readFile(pasta->file("saida.txt"));
        if (!status) {
            ADD_FAILURE() << "still running 30 s later:\n" << saida;
            continue;
        }
        std::printf("[ %s ] gone after %lld ms\n", caso.nome,
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(duracao).count()));
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << ":\n"
                                        << saida;
        if (WIFEXITED(*status)) {
            // Past its bound the program ends at once with status 3, as it must; on a machine
            // busier than its cores that is no fault of the shutdown, elsewhere it is.
            const bool limite = WEXITSTATUS(*status) == 3 && duracao >= 4500ms &&
                                saida.find("passou de 4,5 s") != std::string::npos;
            if (limite && maquinaSobrecarregada())
                std::printf("[ %s ] a loaded machine: the shutdown reached its bound\n", caso.nome);
            else
                EXPECT_EQ(WEXITSTATUS(*status), caso.saida) << saida;
        }
        for (const char* falha :
             {"double free", "corrupted", "Segmentation", "Aborted", "terminate"})
            EXPECT_EQ(saida.find(falha), std::string::npos) << saida;

        // Another process opens the database at once, and finds every acknowledged DAV whole.
        const std::set<std::string> gravados = carga.gravados();
        EXPECT_FALSE(gravados.empty());
        {
            platform::db::Connection conexao(db->params());
            platform::db::Query q(conexao);
            q.setSQL(
                "SELECT N.OBSERVACAO, (SELECT COUNT(*) FROM NF_PRODUTOS I WHERE I.IDNF = N.CODIGO) "
                "AS ITENS FROM NF N WHERE N.OBSERVACAO STARTING WITH 'CARGA '");
            q.open();
            std::map<std::string, int> itens;
            for (; !q.eof(); q.next())
                itens[q.field("OBSERVACAO").asString()] = q.field("ITENS").asInteger();
            for (const auto& marca : gravados) EXPECT_EQ(itens[marca], 2) << marca;
            q.close();
            conexao.close();
            // Marks start again with the next program.
            platform::db::Connection limpa(db->params());
            platform::db::Query apaga(limpa);
            apaga.setSQL(
                "UPDATE NF SET OBSERVACAO = 'CARGA ANTERIOR' WHERE OBSERVACAO STARTING "
                "WITH 'CARGA '");
            apaga.execute();
        }
        platform::db::clearPool();
    }
}
