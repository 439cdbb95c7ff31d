// Throughput of every reader and of the login check as clients grow, in one run: the raw rate
// of the reader's own statements on pooled attachments in both transaction modes (a read-only
// transaction per statement, and the read transaction held per attachment), the read method
// called in-process on 1, 8 and 32 threads, and the server over loopback HTTP (wrk) at 1, 8,
// 32, 64 and 256 connections with the median and 99th percentile and the requests refused;
// with the embedded engine and through the Firebird server on loopback (when it runs), and
// the HTTP rate as a share of the better raw rate.
//
// Usage: bench_throughput [options]
//   -d SECONDS      length of each HTTP measurement (whole seconds, default 1); in-process
//                   measurements take a quarter of it
//   -r RUNS         measure each cell RUNS times and keep the median (default 1)
//   -k LIMIT        CHAMADASBANCO for the server (calls inside the database at once);
//                   default: the program's own default
//   -e ENGINES      "embedded", "tcp" or "embedded,tcp" (default both)
//   -m METHODS      comma-separated names (GetSessao, GetJSONProdutos, ...); default all
//   -c CLIENTS      HTTP connection counts (default 1,8,32,64,256; "none" for no HTTP)
//   -t THREADS      in-process thread counts (default 1,8,32; "none" for no in-process)
//   --no-raw        leave out the raw rates
//   --no-pin        do not keep two cores apart for wrk
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/LoadDriver.h"
#include "common/uMD5.h"
#include "common/uTicket.h"
#include "platform/db/Admission.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/rest/Listener.h"
#include "platform/system/System.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

using platform::db::Connection;
using platform::db::ConnectionParams;
using platform::db::Query;
using platform::db::Reads;

// Beside the demo data: pages that fill up (120 products, persons and vehicles), 50 comandas
// of 4 items and 24 DAVs of 4 items and one operation each (a page of DAVs with their items
// runs 49 statements).
constexpr const char* kCarga = R"SQL(
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
DECLARE J INTEGER;
BEGIN
    WHILE (I <= 120) DO BEGIN
        INSERT INTO PRODUTOS (CODIGO, DESCRICAO, UNIDADE, PRECO, CODIGOBARRAS, ATIVO, PRODUTOCOMPERMISSAO)
        VALUES (1000 + :I, 'PRODUTO DE CARGA NUMERO ' || :I, 'UN', :I + 0.99, '7891000' || :I, 1, 0);
        INSERT INTO PESSOAS (CODIGO, NOME, APELIDO, ENDERECO, NUMERORUA, BAIRRO, CIDADE, CEP, FONE01,
            CELULAR, PESSOAFISICAJURIDICA, CPFCNPJ, RGIE, CLIENTE, FUNCIONARIO, VENDEDOR, MOTORISTA,
            CONSULTOR, ATIVO, LIMITECREDITO, BLOQUEARVENDA, BLOQUEIALIMITE, BLOQUEIADEBITO)
        VALUES (1000 + :I, 'CLIENTE DE CARGA ' || :I, 'CARGA ' || :I, 'RUA DAS FLORES', :I, 'CENTRO', 1,
            '01001000', '1133334444', '11999990000', 'F', '00000000000', '', 1, 0, 0, 0, 0, 1, 500, 0, 0, 0);
        INSERT INTO CTE_VEICULOS (CODIGO, DESCRICAO, PLACA, EMPRESA, IDMOTORISTA, IDPROPRIETARIO)
        VALUES (1000 + :I, 'VEICULO DE CARGA ' || :I, 'CRG' || (1000 + :I), 0, 6, 1000 + :I);
        I = I + 1;
    END
    I = 1;
    WHILE (I <= 50) DO BEGIN
        INSERT INTO COMANDAS (ID, CODIGO, CODIGODEBARRAS, IDPESSOA, NOMEPESSOA, OBS, ABERTA, DATAABERTURA, EMPRESA)
        VALUES (1000 + :I, 100 + :I, '00000' || (100 + :I), 4, 'MESA ' || :I, '', 1, '2024-05-10 19:00:00', 1);
        J = 1;
        WHILE (J <= 4) DO BEGIN
            INSERT INTO COMANDASITENS (ID, IDCOMANDA, IDPRODUTO, IDVENDEDOR, DESCRICAO, QUANTIDADE, OBS, CANCELADO, DATAHORA)
            VALUES (NULL, 1000 + :I, 1000 + :J, 2, 'PRODUTO DE CARGA NUMERO ' || :J, :J, '', 0, '2024-05-10 19:05:00');
            J = J + 1;
        END
        INSERT INTO COMANDASOPERACOES (ID, IDCOMANDA, IDOPERACAO, DESCRICAO, VALORTOTAL, DATAHORA)
        VALUES (NULL, 1000 + :I, 1, 'DINHEIRO', 5, '2024-05-10 19:40:00');
        I = I + 1;
    END
    I = 1;
    WHILE (I <= 22) DO BEGIN
        INSERT INTO NF (CODIGO, DOCUMENTO, IDPESSOAS, NOMEPESSOA, DATAEMISSAO, MODELO, VALORSERVICO,
            VALORPRODUTO, VALORDESCONTO, VALOROUTROS, VALORTOTAL, OBSERVACAO, IDVENDEDOR, IDMOTORISTA,
            COMB_PLACA, COMB_KMPLACA, IDVEICULO)
        VALUES (1000 + :I, 100 + :I, 4, 'CLIENTE DE CARGA ' || :I, '2024-06-01', '92', 0, 40, 0, 0, 40,
            'DAV DE CARGA', 2, 0, '', 0, 0);
        J = 1;
        WHILE (J <= 4) DO BEGIN
            INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, VALORTOTAL,
                DESCONTOS, DESCRICAO, DESCONTO_RATEIO, VALORLIQUIDO, ENTREGADOR, OBSITEM)
            VALUES (NULL, 1000 + :I, 1000 + :J, 1, 10, 10, 0, 'PRODUTO DE CARGA NUMERO ' || :J, 0, 10, 2, '');
            J = J + 1;
        END
        INSERT INTO NF_OPERACOES_DAV (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL, TIPOOP, IDPLANOVENDA)
        VALUES (NULL, 1000 + :I, 1, 'DINHEIRO', 40, 'DI', 1);
        I = I + 1;
    END
END^
SET TERM ; ^
)SQL";

// The statements of each reader, as it runs them, on one connection; the rows read.
size_t LeTudo(Query& q) {
    // Every reader counts rows through this helper. recordCount after open is the rows read, and
    // the total is later compared run by run.
    q.open();
    return q.recordCount();
}

// The login statement for ADMIN, as GetSessao runs it.
size_t Sessao(Connection& c) {
    Query q(c);
    q.setSQL(sentencas::kUsuarioPorLogin);
    q.param("PARAM").setString("ADMIN");
    return LeTudo(q);
}

// The first page of a paged reader: SALTO 0 means no rows are skipped.
size_t Pagina(Connection& c, const char* sql) {
    Query q(c);
    q.setSQL(sql);
    q.param("SALTO").setInteger(0);
    return LeTudo(q);
}

// One page of comandas, then the items of each comanda on the page. The items query is built once
// and only its IDCOMANDA parameter changes per row. The count is page rows plus every item row, so
// with the four items kCarga gives each comanda it grows by four per comanda on the page.
size_t Comandas(Connection& c) {
    Query q(c), itens(c);
    q.setSQL(sentencas::kPaginaComandas);
    q.param("SALTO").setInteger(0);
    size_t n = LeTudo(q);
    itens.setSQL(sentencas::kItensComanda);
    for (q.first(); !q.eof(); q.next()) {
        itens.param("IDCOMANDA").setInteger(q.field("ID").asInteger());
        n += LeTudo(itens);
    }
    return n;
}

// Comanda 1001 is the first one kCarga inserts (1000 + 1), so both statements always find rows.
size_t ComandaItens(Connection& c) {
    Query pago(c), q(c);
    pago.setSQL(sentencas::kPagoComanda);
    pago.param("ID").setInteger(1001);
    q.setSQL(sentencas::kItensComandaAberta);
    q.param("ID").setInteger(1001);
    return LeTudo(pago) + LeTudo(q);
}

// One page statement plus two per DAV (its items and its operations). A page of 24 DAVs therefore
// runs 1 + 24 × 2 = 49 statements.
size_t Davs(Connection& c) {
    Query q(c), itens(c), operacoes(c);
    q.setSQL(sentencas::kPaginaDavs);
    q.param("SALTO").setInteger(0);
    size_t n = LeTudo(q);
    itens.setSQL(sentencas::kItensDav);
    // The operations statement is the base text followed by the filter text, joined before it is
    // prepared once for the loop.
    operacoes.setSQL(std::string(sentencas::kOperacoesDav) + sentencas::kFiltroOperacoesDav);
    for (q.first(); !q.eof(); q.next()) {
        const int id = q.field("CODIGO").asInteger();
        itens.param("ID").setInteger(id);
        n += LeTudo(itens);
        // SALTO is set again on every row together with ID, so each DAV's operations are read from
        // their first row.
        operacoes.param("SALTO").setInteger(0);
        operacoes.param("ID").setInteger(id);
        n += LeTudo(operacoes);
    }
    return n;
}

// One method under load: its REST path, its call on a server instance, and its statements.
struct Carga {
    const char* nome;
    const char* caminho;  // after /datasnap/rest/TServerMethods1/
    std::function<std::string(TServerMethods1&)> chamada;
    std::function<size_t(Connection&)> bruta;
};

// The table is built once on first use and then shared; main takes pointers to its entries, which
// stay valid because it is a static that never changes.
const std::vector<Carga>& Cargas() {
    static const std::vector<Carga> cargas = {
        {"GetSessao", "GetSessao/ADMIN/123",
         [](TServerMethods1& s) { return std::to_string(s.GetSessao("ADMIN", "123")); }, Sessao},
        {"GetJSONProdutos", "GetJSONProdutos/1/0",
         [](TServerMethods1& s) { return s.GetJSONProdutos(1, 0); },
         [](Connection& c) { return Pagina(c, sentencas::kPaginaProdutos); }},
        {"GetJSONPessoas", "GetJSONPessoas/1/0/false/false/false",
         [](TServerMethods1& s) { return s.GetJSONPessoas(1, 0, false, false, false); },
         [](Connection& c) { return Pagina(c, sentencas::kPaginaPessoas); }},
        {"GetJSONVeiculos", "GetJSONVeiculos/1/0/0/",
         [](TServerMethods1& s) { return s.GetJSONVeiculos(1, 0, 0, ""); },
         [](Connection& c) { return Pagina(c, sentencas::kPaginaVeiculos); }},
        {"GetJSONConfig", "GetJSONConfig", [](TServerMethods1& s) { return s.GetJSONConfig(); },
         [](Connection& c) {
             Query q(c);
             q.setSQL(sentencas::kConfig);
             return LeTudo(q);
         }},
        {"GetJSONOperacoes", "GetJSONOperacoes/1/0",
         [](TServerMethods1& s) { return s.GetJSONOperacoes(1, 0); },
         [](Connection& c) { return Pagina(c, sentencas::kPaginaOperacoes); }},
        {"GetJSONComandas", "GetJSONComandas/1/0/true",
         [](TServerMethods1& s) { return s.GetJSONComandas(1, 0, true); }, Comandas},
        {"GetJSONDavs", "GetJSONDavs/1/0/0/0/true/",
         [](TServerMethods1& s) { return s.GetJSONDavs(1, 0, 0, 0, true, ""); }, Davs},
        {"GetJSONComandasItens", "GetJSONComandasItens/1/1001",
         [](TServerMethods1& s) { return s.GetJSONComandasItens(1, 1001); }, ComandaItens},
    };
    return cargas;
}

// Every failure ends the process with status 1, so no partial table is left looking like a
// finished run.
[[noreturn]] void Falha(const std::string& o_que) {
    std::fprintf(stderr, "bench_throughput: %s\n", o_que.c_str());
    std::exit(1);
}

// The defaults match the usage text at the top of the file. limite 0 leaves CHAMADASBANCO out of
// the ini, and an empty metodos means every method.
struct Opcoes {
    double segundos = 1;
    int rodadas = 1;
    int limite = 0;  // 0: the program's default
    std::vector<std::string> motores = {"embedded", "tcp"};
    std::vector<std::string> metodos;
    std::vector<int> conexoes = {1, 8, 32, 64, 256};
    std::vector<int> threads = {1, 8, 32};
    bool fixaNucleos = true;
    bool bruta = true;
};

// Splits on commas and drops empty items, so "a,,b," gives {"a", "b"}.
std::vector<std::string> Lista(const char* texto) {
    std::vector<std::string> v;
    std::stringstream ss(texto);
    for (std::string item; std::getline(ss, item, ',');)
        if (!item.empty()) v.push_back(item);
    return v;
}

// Keeps only the positive numbers. "none" parses as 0 and is dropped, so the list comes out empty
// and that kind of measurement is skipped.
std::vector<int> Numeros(const char* texto) {
    std::vector<int> v;
    for (const auto& s : Lista(texto))
        if (std::atoi(s.c_str()) > 0) v.push_back(std::atoi(s.c_str()));
    return v;
}

// valor takes the next argument and advances i past it, so option values are never read as
// options. -d and -r are raised to at least 1; -k is taken as given.
Opcoes LeOpcoes(int argc, char** argv) {
    Opcoes o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto valor = [&]() -> const char* {
            if (i + 1 >= argc) Falha("missing value after " + a);
            return argv[++i];
        };
        if (a == "-d")
            o.segundos = std::max(1.0, std::atof(valor()));
        else if (a == "-r")
            o.rodadas = std::max(1, std::atoi(valor()));
        else if (a == "-k")
            o.limite = std::atoi(valor());
        else if (a == "-e")
            o.motores = Lista(valor());
        else if (a == "-m")
            o.metodos = Lista(valor());
        else if (a == "-c")
            o.conexoes = Numeros(valor());
        else if (a == "-t")
            o.threads = Numeros(valor());
        else if (a == "--no-pin")
            o.fixaNucleos = false;
        else if (a == "--no-raw")
            o.bruta = false;
        else
            Falha("unknown option " + a + " (see the top of bench/throughput_bench.cpp)");
    }
    return o;
}

// The median of `rodadas` measurements, by rate.
template <typename M, typename F>
M Mediana(int rodadas, F&& mede, double M::*taxa) {
    std::vector<M> v;
    for (int i = 0; i < rodadas; ++i) v.push_back(mede());
    std::sort(v.begin(), v.end(), [&](const M& a, const M& b) { return a.*taxa < b.*taxa; });
    return v[v.size() / 2];
}

// The raw statements on a connection of each thread's own, held open: no admission, no server.
struct Bruta {
    ConnectionParams params;
    const Carga* carga;
    size_t linhas;
    // The worker index is not used: every worker opens its own held connection, which it keeps for
    // the whole measurement.
    std::unique_ptr<Connection> makeContext(int) const {
        auto c = std::make_unique<Connection>(params, Reads::Held);
        c->open();
        return c;
    }
    bool run(std::unique_ptr<Connection>& c) const { return carga->bruta(*c) == linhas; }
};

// The read method on a new server instance per call, as a request runs it without HTTP.
struct EmProcesso {
    const Carga* carga;
    std::string resposta;
    int makeContext(int) const { return 0; }
    bool run(int&) const {
        TServerMethods1 s;
        return carga->chamada(s) == resposta;
    }
};

// pior32_64 stays -1 until a 32- or 64-connection HTTP run is measured; the summary prints 0 for
// it then.
struct Linha {
    std::string motor, metodo;
    double melhorBruta = 0, http32 = 0, p99_32 = 0, melhorHttp = 0, pior32_64 = -1;
};

}  // namespace

int main(int argc, char** argv) {
    const Opcoes o = LeOpcoes(argc, argv);
    // With pinning, two cores are set aside for wrk and named in the header; an empty string
    // prints "shared with the server".
    const std::string nucleosCarga = o.fixaNucleos ? bench::reserveCoresForLoad(2) : std::string();
    const double emProcesso = o.segundos / 4;
    const auto inicio = std::chrono::steady_clock::now();

    testsupport::TempDir pasta;
    platform::system::setProgramFolder(pasta.path());
    CriaServerContainer();
    // Requests go through the web module handler set up with WebModuleClass; FreeModules at the
    // end releases what it created.
    TWebRequestHandler modulos;
    modulos.SetWebModuleClass(WebModuleClass);
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulos.HandleRequest(r); });
    std::string erro;
    if (!listener.start(0, &erro)) Falha("listener: " + erro);

    std::printf(
        "Throughput of the readers and the login check; HTTP %.0f s and in-process %.1f s "
        "per cell, median of %d; wrk on cores %s\n",
        o.segundos, emProcesso, o.rodadas,
        nucleosCarga.empty() ? "shared with the server" : nucleosCarga.c_str());
    std::printf(
        "raw: the reader's statements on pooled attachments (per-stmt: a read-only "
        "transaction per statement; held: the read transaction held per attachment)\n");

    std::vector<Linha> resumo;
    for (const std::string& motor : o.motores) {
        const bool tcp = motor == "tcp";
        // Without a Firebird server on loopback the tcp engine is reported as skipped, and the
        // other engines still run.
        if (tcp && !testsupport::tcpServerAvailable()) {
            std::printf(
                "\n== through the Firebird server: skipped, no server on loopback "
                "(scripts/firebird-test starts it)\n");
            continue;
        }
        // Reached only when the name is not "tcp", so any name other than the two known ones stops
        // the run.
        if (!tcp && motor != "embedded") Falha("unknown engine " + motor);
        // Each engine gets a fresh database with the schema, the demo data and kCarga, so every
        // method reads full pages.
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::SchemaAndDemo, kCarga,
                                     tcp ? testsupport::TestDatabase::Engine::Tcp
                                         : testsupport::TestDatabase::Engine::Embedded);
        // The ini is rewritten per engine before ConfiguracaoAtual runs, and the admission limit
        // read after it is the one printed and restored after the raw runs.
        testsupport::writeFile(
            pasta.file("zelkconfig.ini"),
            db.iniSection() + (o.limite ? "CHAMADASBANCO=" + std::to_string(o.limite) + "\n" : ""));
        ConfiguracaoAtual();
        const int limite = platform::db::admissionLimit();
        std::printf("\n== %s (%s), admission limit %d\n",
                    tcp ? "through the Firebird server on loopback" : "embedded engine",
                    db.location().c_str(), limite);

        for (const Carga& carga : Cargas()) {
            if (!o.metodos.empty() &&
                std::find(o.metodos.begin(), o.metodos.end(), carga.nome) == o.metodos.end())
                continue;
            const std::string caminho =
                std::string("/datasnap/rest/TServerMethods1/") + carga.caminho;
            // The listener may still be working off the connections of the last measurement.
            std::unique_ptr<httplib::Response> primeira;
            // Up to 20 tries 500 ms apart, each on a new client with a 10 s read timeout. A failed
            // or non-200 answer is retried, and only a 200 answer ends the loop.
            for (int tentativa = 0; tentativa < 20 && !primeira; ++tentativa) {
                httplib::Client cliente("127.0.0.1", listener.port());
                cliente.set_read_timeout(10, 0);
                auto r = cliente.Get(caminho.c_str());
                if (r && r->status == 200)
                    primeira = std::make_unique<httplib::Response>(r.value());
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            if (!primeira) Falha(std::string(carga.nome) + ": no answer");
            std::string resposta;
            {
                // The expected answer comes from a direct call. "null" and "-1" are rejected
                // outright, and HTTP must answer exactly {"result":[answer]}.
                TServerMethods1 s;
                resposta = carga.chamada(s);
            }
            if (resposta == "null" || resposta == "-1" ||
                primeira->body != "{\"result\":[" + resposta + "]}")
                Falha(std::string(carga.nome) + ": unexpected answer " +
                      primeira->body.substr(0, 200));
            size_t linhas = 0;
            {
                // The rows read here on a held connection become the count every raw run must
                // reproduce.
                Connection c(db.params(), Reads::Held);
                linhas = carga.bruta(c);
            }
            std::printf("\n%s: %zu bytes, %zu rows read\n", carga.nome, primeira->body.size(),
                        linhas);

            Linha linha{motor, carga.nome};
            // Raw rates: the engine alone, without the admission that the server applies.
            platform::db::setAdmissionLimit(0);
            // Per-statement transactions run first, then held ones. With --no-raw the break leaves
            // the loop before either mode runs, and melhorBruta stays 0.
            for (bool held : {false, true}) {
                if (!o.bruta) break;
                platform::db::setHeldReadTransactions(held);
                std::printf("  raw %-8s", held ? "held" : "per-stmt");
                for (int t : o.threads) {
                    bench::Measure m = Mediana<bench::Measure>(
                        o.rodadas,
                        [&] {
                            return bench::measure(t, emProcesso,
                                                  Bruta{db.params(), &carga, linhas});
                        },
                        &bench::Measure::perSecond);
                    if (m.failed)
                        Falha(std::string(carga.nome) + ": raw statements read other rows");
                    // The better raw rate is the maximum over both modes and every thread count,
                    // and the HTTP shares below are taken against it.
                    linha.melhorBruta = std::max(linha.melhorBruta, m.perSecond);
                    std::printf("  %3d: %7.0f/s", t, m.perSecond);
                }
                std::printf("\n");
            }
            // The server's own settings come back before any server measurement: held read
            // transactions and the admission limit read for this engine.
            platform::db::setHeldReadTransactions(true);
            platform::db::setAdmissionLimit(limite);
            // The server starts from a pool of its own size, not with the raw threads' attachments.
            platform::db::clearPool();

            if (!o.threads.empty()) std::printf("  in-process  ");
            for (int t : o.threads) {
                bench::Measure m = Mediana<bench::Measure>(
                    o.rodadas,
                    [&] {
                        return bench::measure(t, emProcesso, EmProcesso{&carga, resposta});
                    },
                    &bench::Measure::perSecond);
                if (m.failed)
                    Falha(std::string(carga.nome) + ": in-process call answered otherwise");
                std::printf("  %3d: %7.0f/s p99 %5.1f ms", t, m.perSecond, m.p99ms);
            }
            if (!o.threads.empty()) std::printf("\n");
            if (!o.conexoes.empty())
                std::printf("  %-6s %10s %9s %9s %9s %8s\n", "HTTP", "good/s", "p50 ms", "p99 ms",
                            "refused", "of raw");
            // Each connection count is the median of the runs by good answers per second.
            // wrkMeasure gets the expected body size, and any answer of another size marks the run
            // wrong.
            for (int c : o.conexoes) {
                bench::HttpMeasure h = Mediana<bench::HttpMeasure>(
                    o.rodadas,
                    [&] {
                        return bench::wrkMeasure(listener.port(), caminho, c, o.segundos,
                                                 primeira->body.size(), nucleosCarga);
                    },
                    &bench::HttpMeasure::goodPerSecond);
                // A negative rate means wrk is not installed. The remaining connection counts are
                // skipped, and melhorHttp stays 0, so the summary leaves this method out.
                if (h.goodPerSecond < 0) {
                    std::printf("  wrk is not installed: no HTTP measurements\n");
                    break;
                }
                if (h.wrong) Falha(std::string(carga.nome) + ": HTTP answers of another size");
                // The last column is this rate as a share of the better raw rate; for example,
                // 3000/s against 12000/s prints 25%.
                std::printf("  %-6d %10.0f %9.2f %9.2f %9ld %7.0f%%\n", c, h.goodPerSecond, h.p50ms,
                            h.p99ms, h.refused, 100.0 * h.goodPerSecond / linha.melhorBruta);
                linha.melhorHttp = std::max(linha.melhorHttp, h.goodPerSecond);
                if (c == 32) {
                    linha.http32 = h.goodPerSecond;
                    linha.p99_32 = h.p99ms;
                }
                // The worse of the 32- and 64-connection rates, kept as the lower of the two when
                // both are measured.
                if (c == 32 || c == 64)
                    linha.pior32_64 = linha.pior32_64 < 0
                                          ? h.goodPerSecond
                                          : std::min(linha.pior32_64, h.goodPerSecond);
            }
            resumo.push_back(linha);
        }
        platform::db::clearPool();  // the server's file is closed before it goes
    }

    std::printf(
        "\nSummary: HTTP at 32 connections against the better raw rate; the worse of 32 "
        "and 64 connections against the best HTTP rate\n");
    std::printf("%-9s %-21s %10s %10s %7s %9s %8s\n", "engine", "method", "raw best/s", "HTTP 32/s",
                "of raw", "p99 32", "32-64");
    for (const Linha& l : resumo) {
        // Rows without any HTTP measurement are left out.
        if (l.melhorHttp <= 0) continue;
        // The last column compares the worse of 32 and 64 connections with the best HTTP rate. For
        // example, best 5000/s, 4500/s at 32 and 4000/s at 64 print 80%.
        std::printf("%-9s %-21s %10.0f %10.0f %6.0f%% %6.1f ms %7.0f%%\n", l.motor.c_str(),
                    l.metodo.c_str(), l.melhorBruta, l.http32, 100.0 * l.http32 / l.melhorBruta,
                    l.p99_32, l.pior32_64 < 0 ? 0.0 : 100.0 * l.pior32_64 / l.melhorHttp);
    }

    std::printf("\n%.0f s in all\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count());
    // The listener stops before the modules and the container are freed, so no request runs on
    // released objects.
    listener.stop();
    modulos.FreeModules();
    LiberaServerContainer();
    return 0;
}
