// Product pages (page 1, 50 rows) per second: over loopback HTTP, as a direct call of the read
// method, and as the raw rate of the same SELECT on a pooled attachment (prepared once, read-only
// read-committed transaction), measured in one run at 1 and 32 concurrent clients.
// Usage: bench_readers [seconds per measurement]
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/LoadDriver.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/Listener.h"
#include "server/ServerContainerUnit1.h"
#include "server/ServerMethodsUnit1.h"
#include "server/WebModuleUnit1.h"
#include "tests/support/Database.h"
#include "platform/system/System.h"

namespace {

// The one path used by the first-page check, the wrk run and HttpWork, so all three time the same
// request.
constexpr const char* kPath = "/datasnap/rest/TServerMethods1/GetJSONProdutos/1/0";

// 120 listed products and a few that the reader leaves out.
constexpr const char* kProdutos = R"SQL(
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
    WHILE (I <= 120) DO BEGIN
        INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, PRECO, CODIGOBARRAS, ATIVO, PRODUTOCOMPERMISSAO)
        VALUES (:I, 'PRODUTO DE TESTE NUMERO ' || :I, 'UN', :I + 0.99, '7890000000' || :I, 1, 0);
        I = I + 1;
    END
END^
SET TERM ; ^
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ATIVO, PRODUTOCOMPERMISSAO) VALUES (121, 'INATIVO', 0, 0);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, ATIVO, PRODUTOCOMPERMISSAO) VALUES (122, 'PERMISSAO', 1, 1);
)SQL";


// Exits with status 1, so one wrong answer ends the whole run instead of being counted in a rate.
[[noreturn]] void falha(const char* what) {
    std::fprintf(stderr, "unexpected answer: %s\n", what);
    std::exit(1);
}

// Each client gets its own keep-alive connection from makeContext. This work is used only when
// wrkRate gives a negative rate.
struct HttpWork {
    int port;
    size_t expectedSize;
    std::unique_ptr<httplib::Client> makeContext() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        return c;
    }
    // Only the body's length is checked against the first answer's. A failed request (null result)
    // or a body of another length stops the run.
    void once(std::unique_ptr<httplib::Client>& c) const {
        auto res = c->Get(kPath);
        if (!res || res->body.size() != expectedSize) falha("HTTP");
    }
};

// The read method on a new instance, as a request runs it, without the HTTP layer.
struct DirectWork {
    // The size of the first HTTP body. The wrapper `{"result":[` is 11 bytes and `]}` is 2, which
    // makes the 13 added below.
    size_t expectedSize;
    int makeContext() const { return 0; }
    void once(int&) const {
        // A new instance per call, so construction is part of each call's cost.
        TServerMethods1 s;
        // The answer wraps the list in {"result":[...]}.
        if (s.GetJSONProdutos(1, 0).size() + 13 != expectedSize) falha("direct");
    }
};

// Each client opens its own connection once, in makeContext, and reuses it for every call.
struct RawWork {
    platform::db::ConnectionParams params;
    std::unique_ptr<platform::db::Connection> makeContext() const {
        auto c = std::make_unique<platform::db::Connection>(params);
        c->open();
        return c;
    }
    void once(std::unique_ptr<platform::db::Connection>& c) const {
        platform::db::Query q(*c);
        q.setSQL(
            "SELECT FIRST 50 SKIP :SALTO * FROM PRODUTOS WHERE ATIVO = 1 AND "
            "PRODUTOCOMPERMISSAO = 0");
        // A skip of 0 selects the same first page that the HTTP path asks for.
        q.param("SALTO").setInteger(0);
        q.open();
        // 120 products match, so the first page holds 50 rows. Codes 121 and 122 fail the WHERE
        // clause.
        if (q.recordCount() != 50) falha("raw");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Defaults to 3 s. atof gives 0 for a non-numeric argument.
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    testsupport::TestDatabase db(testsupport::TestDatabase::Content::Schema, kProdutos);
    testsupport::TempDir programDir;
    // The ini is written into the program folder before CriaServerContainer runs, with the test
    // database's path.
    platform::system::setProgramFolder(programDir.path());
    testsupport::writeFile(
        programDir.file("zelkconfig.ini"),
        "[BANCO_DADOS]\nUSERBD=SYSDBA\nPASSBD=masterkey\nPATH=" + db.path() + "\n");

    CriaServerContainer();
    TWebModule1 modulo;
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulo.Dispatch(r); });
    // Port 0 lets the listener pick a free port, which port() reads back.
    if (!listener.start(0)) return 1;

    auto first = httplib::Client("127.0.0.1", listener.port()).Get(kPath);
    // The first page must contain `"FID":50,`, and its byte size becomes the expected size for the
    // direct and HTTP works.
    if (!first || first->body.find("\"FID\":50,") == std::string::npos) falha("first page");
    const size_t size = first->body.size();

    std::printf("GetJSONProdutos page 1 (50 rows, %zu bytes), embedded Firebird, %.1f s each\n",
                size, seconds);
    std::printf("%-8s %14s %14s %14s %8s\n", "clients", "raw query/s", "direct call/s",
                "HTTP call/s", "HTTP/raw");
    for (int clients : {1, 32}) {
        double raw = bench::rate(clients, seconds, RawWork{db.params()});
        double direct = bench::rate(clients, seconds, DirectWork{size});
        // A negative rate falls back to the in-process HttpWork clients.
        double http = bench::wrkRate(listener.port(), kPath, clients, seconds);
        if (http < 0) http = bench::rate(clients, seconds, HttpWork{listener.port(), size});
        // The last column is HTTP over raw. For example, 2,000 HTTP calls/s against 10,000 raw
        // queries/s prints 20%.
        std::printf("%-8d %14.0f %14.0f %14.0f %7.0f%%\n", clients, raw, direct, http,
                    100.0 * http / raw);
    }

    // The listener stops before LiberaServerContainer, the reverse of their start order.
    listener.stop();
    LiberaServerContainer();
    return 0;
}
