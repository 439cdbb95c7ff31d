// The copy between the two databases at start-up: documents of a few items each on the main
// side, none on the point-of-sale side, both embedded files made fresh from the schema. The copy
// runs as the program runs it (wait message, one commit per document with its child rows,
// integrity rows and digests; one per row of the other tables); each statement text is
// prepared once per attachment and then taken from its cache. Prints documents per second, the share of the run spent in commits, and how many
// statements were prepared.
// Usage: bench_multibase [documents] [items per document]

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

// Documents with their items, made by the database itself in one statement.
std::string Documentos(int documentos, int itens) {
    return "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE D INTEGER = 1; DECLARE I INTEGER; BEGIN "
           "WHILE (D <= " +
           std::to_string(documentos) +
           ") DO BEGIN "
           "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, DATAEMISSAO, HORA, VALORTOTAL, "
           "NOMEPESSOA) VALUES (:D, :D, '65', 1, '2024-03-05', '10:20:30', 95, 'CLIENTE ' || :D); "
           "I = 1; WHILE (I <= " +
           std::to_string(itens) +
           ") DO BEGIN "
           "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, "
           "VALORTOTAL, DESCRICAO, CFOP, CSTICMS, DATAINCLUSAO) VALUES ((:D - 1) * " +
           std::to_string(itens) +
           " + :I, :D, MOD(:I, 10) + 1, :I, 9.5, 9.5 * :I, 'PRODUTO ' || :I, '5102', '00', "
           "'2024-03-05'); I = I + 1; END D = D + 1; END END^\nSET TERM ; ^\n";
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
    if (documentos < 1 || itens < 1) {
        std::fprintf(stderr, "usage: %s [documents] [items per document]\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);

    std::printf("making the databases: %d documents of %d items...\n", documentos, itens);
    std::fflush(stdout);
    auto dados = std::make_unique<TestDatabase>(TestDatabase::Content::Schema,
                                                Documentos(documentos, itens));
    auto pdv = std::make_unique<TestDatabase>(TestDatabase::Content::Schema, Produtos());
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
        std::printf("copied: %s documents, %s items (expected %d and %d)\n",
                    Contagem(*pdv, "SELECT COUNT(*) FROM NF").c_str(),
                    Contagem(*pdv, "SELECT COUNT(*) FROM NF_PRODUTOS").c_str(), documentos,
                    documentos * itens);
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
