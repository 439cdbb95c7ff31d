// DAVs of 10 items posted per second over loopback HTTP, at 1 and 8 concurrent clients, against
// the same post made in-process on a server instance (no HTTP), measured in one run. Each client
// posts new DAVs with its own plate; "own number" DAVs bring their number, "model number" DAVs
// take the model's next one and record it (all clients then update one MODELO row).
// Usage: bench_dav [seconds per measurement]
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/LoadDriver.h"
#include "common/uTicket.h"
#include "common/uTicketGui.h"
#include "platform/rest/Listener.h"
#include "platform/system/System.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/transfer/utDavs.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Database.h"

namespace {

// Serializes a list holding one DAV of 10 items and one payment operation; own numbering gives the
// DAV number 1000 + cliente, the other gives it 0, and the plate also varies by client (for
// example, client 3 gets number 1003 and plate BNC1003).
std::string davJson(int cliente, bool numeroProprio) {
    TListaDav lista;
    auto dav = std::make_unique<TDav>();
    dav->setTipoDav("92");
    dav->setNumeroDav(numeroProprio ? 1000 + cliente : 0);
    dav->setIDPessoa(4);
    dav->setNomePessoa("CLIENTE DE CARGA");
    dav->setIDVendedor(2);
    dav->setIDMotorista(6);
    dav->setPlaca("BNC" + std::to_string(1000 + cliente));
    dav->setValorProdutos(platform::Currency::fromDouble(100));
    dav->setValorTotal(platform::Currency::fromDouble(100));
    for (int i = 0; i < 10; ++i) {
        auto item = std::make_unique<TDavItens>();
        item->setID(-1 - i);
        // Products cycle through 1 to 10, so each of the 10 items names a different product.
        item->setIDProduto(1 + i % 10);
        item->setDescricao("ITEM " + std::to_string(i));
        item->setQuantidade(platform::Currency::fromDouble(1));
        item->setValorUN(platform::Currency::fromDouble(10));
        item->setValorTotal(platform::Currency::fromDouble(10));
        dav->Itens().push_back(std::move(item));
    }
    auto op = std::make_unique<TDavOperacao>();
    op->setIDOperacao(1);
    op->setValorTotal(platform::Currency::fromDouble(100));
    op->setDescricao("DINHEIRO");
    dav->Operacoes().push_back(std::move(op));
    lista.ListaDav().push_back(std::move(dav));
    return ListaDavToJSON(&lista);
}

// Each client gets its own keep-alive connection and a prebuilt body, so a timed run only sends
// the post and checks the answer.
struct HttpWork {
    int port;
    bool numeroProprio;
    struct Context {
        std::unique_ptr<httplib::Client> client;
        std::string body;
    };
    Context makeContext(int t) const {
        // The index t reaches davJson, which picks this client's DAV number and plate.
        Context c{std::make_unique<httplib::Client>("127.0.0.1", port), davJson(t, numeroProprio)};
        c.client->set_keep_alive(true);
        c.client->set_tcp_nodelay(true);
        return c;
    }
    bool run(Context& c) const {
        auto res = c.client->Post("/datasnap/rest/TServerMethods1/%22PostJSONDavs%22", c.body,
                                  "text/plain;charset=UTF-8");
        // A request that fails gives no response, and any body other than exactly
        // {"result":[true]} also counts as false.
        return res && res->body == "{\"result\":[true]}";
    }
};

// The JSON is parsed once per client, while each run builds a fresh TServerMethods1 and posts the
// same parsed document.
struct InProcessWork {
    bool numeroProprio;
    platform::rest::JsonDocument makeContext(int t) const {
        platform::rest::JsonDocument d;
        d.Parse(davJson(t, numeroProprio).c_str());
        return d;
    }
    bool run(platform::rest::JsonDocument& d) const {
        TServerMethods1 instancia;
        return instancia.PostJSONDavs(&d);
    }
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    testsupport::TestDatabase db(testsupport::TestDatabase::Content::SchemaAndDemo);
    testsupport::TempDir programDir;
    platform::system::setProgramFolder(programDir.path());
    // Both PATH and CAMINHO point at the test database, in the program folder set just above,
    // before ConfiguraConexao is called.
    testsupport::writeFile(programDir.file("zelkconfig.ini"),
                           "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=" + db.path() +
                               "\nCAMINHO=" + db.path() + "\n");
    ConfiguraConexao(0);

    CriaServerContainer();
    TWebModule1 modulo;
    // Every request goes to the single web module; the listener starts on port 0, and
    // listener.port() supplies the real port to the HTTP clients.
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulo.Dispatch(r); });
    if (!listener.start(0)) return 1;

    std::printf(
        "PostJSONDavs, one DAV of 10 items and 1 operation, embedded Firebird, %.1f s "
        "per measurement\n",
        seconds);
    std::printf("%-13s %-8s %14s %14s %8s %8s\n", "numbering", "clients", "in-process/s",
                "HTTP DAV/s", "ratio", "false");
    // This gives four rows, own and model numbering at 1 and 8 clients, and in each row the
    // in-process rate is taken before the HTTP one.
    for (bool proprio : {true, false}) {
        for (int clients : {1, 8}) {
            bench::Rate local = bench::countedRate(clients, seconds, InProcessWork{proprio});
            bench::Rate http =
                bench::countedRate(clients, seconds, HttpWork{listener.port(), proprio});
            // The ratio is HTTP over in-process as a percentage (400/s against 500/s prints 80%),
            // and the last column adds the failures of both sides.
            std::printf("%-13s %-8d %14.0f %14.0f %7.0f%% %8ld\n",
                        proprio ? "own number" : "model number", clients, local.perSecond,
                        http.perSecond, 100.0 * http.perSecond / local.perSecond,
                        local.failed + http.failed);
        }
    }

    // Teardown reverses setup: the listener stops taking requests before the server container is
    // released.
    listener.stop();
    LiberaServerContainer();
    return 0;
}
