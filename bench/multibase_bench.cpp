// The copy between the two databases at start-up: documents of a few items each, with a service,
// a payment, an installment and a return, and as many fiscal-printer documents, on both sides,
// each side numbering its rows from 1 (so every key of the main side is taken on the other),
// both embedded files made fresh from the schema. The copy runs as the program runs it (wait
// message, one commit per document with its child rows, integrity rows and digests; one per row
// of the other tables); each statement text is prepared once per attachment and then taken from
// its cache. Prints what the point-of-sale side holds afterwards against what it should (its
// own rows plus the copied ones), documents per second, the share of the run spent in commits,
// and how many statements were prepared.
// Usage: bench_multibase [documents] [items per document] [the point-of-sale side's own documents]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uMultiBase.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Statistics.h"
#include "platform/system/System.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

using testsupport::TestDatabase;

namespace {

// Documents numbered from primeiro, keyed from 1, with their items, a service, a payment, an
// installment and a return each, and as many fiscal-printer documents, made by the database
// itself in one statement.
std::string Documentos(int documentos, int itens, int primeiro) {
    const std::string n = std::to_string(itens);
    return "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE D INTEGER = 1; DECLARE I INTEGER; BEGIN "
           "WHILE (D <= " +
           std::to_string(documentos) +
           ") DO BEGIN "
           "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, DATAEMISSAO, HORA, VALORTOTAL, "
           "NOMEPESSOA) VALUES (:D, :D + " +
           std::to_string(primeiro - 1) +
           ", '65', 1, '2024-03-05', '10:20:30', 95, 'CLIENTE ' || :D); "
           "I = 1; WHILE (I <= " +
           n +
           ") DO BEGIN "
           "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, "
           "VALORTOTAL, DESCRICAO, CFOP, CSTICMS, DATAINCLUSAO) VALUES ((:D - 1) * " +
           n +
           " + :I, :D, MOD(:I, 10) + 1, :I, 9.5, 9.5 * :I, 'PRODUTO ' || :I, '5102', '00', "
           "'2024-03-05'); I = I + 1; END "
           "INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) "
           "VALUES (:D, :D, 'ENTREGA', 5); "
           "INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL) "
           "VALUES (:D, :D, 1, 'DINHEIRO', 95); "
           "INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) "
           "VALUES (:D, :D, 1, '2024-04-05', 95); "
           "INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDPRODUTO, QUANTIDADE, VALOR) "
           "VALUES (:D, :D, 1, 1, 9.5); "
           "INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5, DATAEMISSAO) "
           "VALUES (:D, :D + " +
           std::to_string(primeiro - 1) +
           ", 'MD5 ' || :D, '2024-03-05 10:20:30'); "
           "D = D + 1; END END^\nSET TERM ; ^\n";
}

std::string Produtos() {
    return "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE P INTEGER = 1; BEGIN WHILE (P <= 10) DO BEGIN "
           "INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (:P, 'PRODUTO ' || :P, 9.5); "
           "P = P + 1; END END^\nSET TERM ; ^\n";
}

std::string Contagem(const TestDatabase& db, const char* sql) {
    platform::db::Connection c(db.params());
    platform::db::Query q(c);
    q.setSQL(sql);
    q.open();
    return q.field(size_t{0}).asString();
}

double Ms(uint64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int Mede(int argc, char** argv) {
    const int documentos = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int itens = argc > 2 ? std::atoi(argv[2]) : 10;
    const int proprios = argc > 3 ? std::atoi(argv[3]) : documentos;
    if (documentos < 1 || itens < 1 || proprios < 0) {
        std::fprintf(stderr,
                     "usage: %s [documents] [items per document] [the other side's own "
                     "documents]\n",
                     argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);

    std::printf(
        "making the databases: %d documents of %d items, %d of the other side's own, "
        "both keyed from 1...\n",
        documentos, itens, proprios);
    std::fflush(stdout);
    // The main side's document numbers and COOs start where the other side's end: different
    // documents under the same keys.
    auto dados = std::make_unique<TestDatabase>(TestDatabase::Content::Schema,
                                                Documentos(documentos, itens, proprios + 1));
    auto pdv = std::make_unique<TestDatabase>(
        TestDatabase::Content::Schema,
        Produtos() + (proprios ? Documentos(proprios, itens, 1) : std::string()));
    platform::db::clearPool();

    {
        testsupport::TempDir pasta;
        testsupport::writeFile(pasta.file("zelkconfig.ini"),
                               std::string("[BANCO_DADOS]\nUSERBD=") + dados->user() +
                                   "\nPASSBD=" + dados->password() + "\nPATH=" + dados->location() +
                                   "\n[BANCO_PDV]\nUSERBD=" + pdv->user() + "\nPASSBD=" +
                                   pdv->password() + "\nPATH=" + pdv->location() + "\nIP=\n");
        platform::system::setProgramFolder(pasta.path());
        auto dm = std::make_unique<TdmConnection>();

        const platform::db::Statistics antes = platform::db::statistics();
        const auto inicio = std::chrono::steady_clock::now();
        SincronizaMultiBase();
        const auto fim = std::chrono::steady_clock::now();
        const platform::db::Statistics feito = platform::db::statistics() - antes;

        const double total =
            std::chrono::duration_cast<std::chrono::nanoseconds>(fim - inicio).count() / 1e6;
        // Every table of the copy: what the point-of-sale side holds, and what it should.
        const int todos = documentos + proprios;
        static const struct {
            const char* tabela;
            int porDocumento;  // 0: the items
        } kTabelas[] = {
            {"NF", 1},
            {"NF_PRODUTOS", 0},
            {"NF_SERVICOS", 1},
            {"NF_OPERACOES", 1},
            {"NF_FATURA", 1},
            {"NF_DEVOLUCOES", 1},
            {"ECF_DOCUMENTOSEMITIDOS", 1},
        };
        long long linhas = 0;
        for (const auto& t : kTabelas) {
            const int esperado = todos * (t.porDocumento ? t.porDocumento : itens);
            const std::string tem =
                Contagem(*pdv, (std::string("SELECT COUNT(*) FROM ") + t.tabela).c_str());
            std::printf("%-24s %8s rows (expected %d)\n", t.tabela, tem.c_str(), esperado);
            linhas += std::atoll(tem.c_str());
        }
        std::printf("%-24s %8lld rows (expected %d)\n", "all of them", linhas, todos * (itens + 6));
        // Every document whole, with its own rows only, and every copied row digested.
        const std::string n = std::to_string(itens);
        std::printf("documents without exactly their own rows: %s (expected 0)\n",
                    Contagem(*pdv, ("SELECT COUNT(*) FROM NF N WHERE (SELECT COUNT(*) FROM "
                                    "NF_PRODUTOS P WHERE P.IDNF = N.CODIGO) <> " +
                                    n +
                                    " OR (SELECT COUNT(*) FROM NF_SERVICOS S WHERE S.IDNF = "
                                    "N.CODIGO) <> 1 OR (SELECT COUNT(*) FROM NF_OPERACOES O "
                                    "WHERE O.IDNF = N.CODIGO) <> 1 OR (SELECT COUNT(*) FROM "
                                    "NF_FATURA F WHERE F.IDNF = N.CODIGO) <> 1 OR (SELECT "
                                    "COUNT(*) FROM NF_DEVOLUCOES D WHERE D.IDNF = N.CODIGO) <> 1")
                                       .c_str())
                        .c_str());
        std::printf("copied items without a digest: %s (expected 0)\n",
                    Contagem(*pdv, ("SELECT COUNT(*) FROM NF_PRODUTOS P JOIN NF N ON N.CODIGO = "
                                    "P.IDNF WHERE N.DOCUMENTO > " +
                                    std::to_string(proprios) + " AND P.MD5 IS NULL")
                                       .c_str())
                        .c_str());
        std::printf("integrity rows: %s (expected %d: NF %d, NFP %d, NFO %d, EDE %d)\n",
                    Contagem(*pdv, "SELECT COUNT(*) FROM INTEGRIDADE").c_str(),
                    documentos * (itens + 3), documentos, documentos * itens, documentos,
                    documentos);
        std::printf("time: %.0f ms, %.1f documents/s, %.2f ms per document\n", total,
                    documentos / (total / 1000), total / documentos);
        std::printf("commits: %llu (%.1f per document), %.0f ms, %.1f%% of the run\n",
                    static_cast<unsigned long long>(feito.commits),
                    static_cast<double>(feito.commits) / documentos, Ms(feito.commitNanoseconds),
                    100 * Ms(feito.commitNanoseconds) / total);
        std::printf("  of read-write transactions: %llu, %.0f ms, %.1f%% of the run\n",
                    static_cast<unsigned long long>(feito.writeCommits),
                    Ms(feito.writeCommitNanoseconds),
                    100 * Ms(feito.writeCommitNanoseconds) / total);
        std::printf("statements prepared: %llu (for %d rows)\n",
                    static_cast<unsigned long long>(feito.prepares), documentos * (itens + 1));
        dm.reset();
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
    pdv.reset();
    dados.reset();
    return 0;
}

int main(int argc, char** argv) {
    // A failure ends the run through the destructors, so that its files go with their folders.
    try {
        return Mede(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
}
