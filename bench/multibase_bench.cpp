// The copy between the two databases at start-up: documents of a few items each, with a service,
// a payment, an installment and a return, and as many fiscal-printer documents, on both sides,
// each side numbering its rows from 1 (so every key of the main side is taken on the other),
// both embedded files made fresh from the schema. The copy runs as the program runs it (wait
// message, one commit per document with its child rows, integrity rows and digests; one per row
// of the other tables); each statement text is prepared once per attachment and then taken from
// its cache. The main side's documents point to each other as a shop's do (returns, items and
// based-on documents naming documents copied before or after them, documents the other side
// already has, and documents neither side has), and a few hold a text the other side's column
// cannot. Prints how every pointer came over (translated to the same document, set to null and
// listed, or wrong), the documents refused, what the point-of-sale side holds afterwards
// against what it should (its own rows plus the copied ones), documents per second, the share
// of the run spent in commits, and how many statements were prepared.
// Usage: bench_multibase [documents] [items per document] [the point-of-sale side's own documents]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uMultiBase.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Statistics.h"
#include "platform/system/System.h"
#include "tests/common/ProgramaTeste.h"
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

// What makes the main side's documents point to each other, as shops' databases do: returns,
// items and based-on documents that name documents copied before or after them, documents the
// other side already has (the first ones of its own, whose rows the main side holds too, under
// the same keys, without their child rows: each is listed as another document), and documents
// that neither side has; and every 200th document with an item
// description of 300 characters, which the other side's column (250) cannot hold.
std::string Ponteiros(int documentos, int itens, int proprios) {
    const std::string n = std::to_string(documentos);
    const std::string i = std::to_string(itens);
    const int comuns = std::min(proprios, 50);
    const std::string c = std::to_string(std::max(comuns, 1));
    std::string sql =
        "ALTER TABLE NF_PRODUTOS ALTER COLUMN DESCRICAO TYPE VARCHAR(300);\n"
        "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE D INTEGER = 1; BEGIN WHILE (D <= " +
        std::to_string(comuns) +
        ") DO BEGIN INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, DATAEMISSAO, HORA, "
        "VALORTOTAL, NOMEPESSOA) VALUES (" +
        n +
        " + :D, :D, '65', 1, '2024-03-05', '10:20:30', 95, 'CLIENTE ' || :D); D = D + 1; END "
        "END^\nSET TERM ; ^\n";
    // A document of the other side's own: one of the common ones.
    const std::string comum = comuns ? n + " + MOD(IDNF, " + c + ") + 1" : "NULL";
    const std::string comumNF = comuns ? n + " + MOD(CODIGO, " + c + ") + 1" : "NULL";
    sql +=
        "UPDATE NF_DEVOLUCOES SET IDNFORIGEM = CASE "
        "WHEN MOD(IDNF, 10) = 1 THEN " +
        comum + " WHEN MOD(IDNF, 10) IN (2, 3) THEN IIF(IDNF < " + n +
        ", IDNF + 1, 1) "
        "WHEN MOD(IDNF, 10) IN (4, 5) THEN IIF(IDNF > 1, IDNF - 1, 2) "
        "WHEN MOD(IDNF, 50) = 6 THEN 9000000 + IDNF END WHERE IDNF <= " +
        n + ";\n";
    sql += "UPDATE NF SET IDNFBASEADA = CASE WHEN MOD(CODIGO, 20) = 7 THEN " + comumNF +
           " WHEN MOD(CODIGO, 20) = 8 THEN IIF(CODIGO < " + n +
           ", CODIGO + 1, 1) WHEN MOD(CODIGO, 100) = 9 THEN 0 END WHERE CODIGO <= " + n + ";\n";
    // The third item of every fifth document names the same item of the document before it.
    sql +=
        "UPDATE NF_PRODUTOS SET IDNFORIGEM = IIF(IDNF > 1, IDNF - 1, 2), IDNFPRODUTOORIGEM = "
        "CODIGO + IIF(IDNF > 1, -" +
        i + ", " + i + ") WHERE MOD(CODIGO - 1, " + i +
        ") = 2 AND MOD(IDNF, 10) IN (0, 6) AND IDNF <= " + n + ";\n";
    sql +=
        "UPDATE NF_PRODUTOS SET DESCRICAO = RPAD('LONGO ', 300, 'X') WHERE MOD(IDNF, 200) = 99 "
        "AND MOD(CODIGO - 1, " +
        i + ") = 0 AND IDNF <= " + n + ";\n";
    return sql;
}

// Each pointer of the documents of a database as what it names, by the named rows' own keys,
// keyed by the pointing row (its document's number, and an item's number in it): "NF 12/65/1",
// "NF 12/65/1 item 3", "nada" for a key no row has, "null".
std::string Nomeia(const char* coluna, bool item) {
    const std::string c = std::string("C.") + coluna;
    const std::string alvo =
        item ? "(SELECT 'NF ' || O.DOCUMENTO || '/' || O.MODELO || '/' || O.SERIE || ' item ' || "
               "(SELECT COUNT(*) FROM NF_PRODUTOS Y WHERE Y.IDNF = I.IDNF AND Y.CODIGO <= "
               "I.CODIGO) FROM NF_PRODUTOS I JOIN NF O ON O.CODIGO = I.IDNF WHERE I.CODIGO = " +
                   c + ")"
             : "(SELECT 'NF ' || O.DOCUMENTO || '/' || O.MODELO || '/' || O.SERIE FROM NF O WHERE "
               "O.CODIGO = " +
                   c + ")";
    return "CASE WHEN " + c + " IS NULL THEN 'null' WHEN " + c + " <= 0 THEN CAST(" + c +
           " AS VARCHAR(12)) ELSE COALESCE(" + alvo + ", 'nada') END";
}

// Rows whose pointers are null or 0 are left out unless todas.
std::map<std::string, std::string> Nomeados(const TestDatabase& db, bool todas) {
    const std::string item =
        "' item ' || (SELECT COUNT(*) FROM NF_PRODUTOS Y WHERE Y.IDNF = C.IDNF AND Y.CODIGO <= "
        "C.CODIGO)";
    const std::string consultas[] = {
        "SELECT 'NF ' || C.DOCUMENTO || ' IDNFBASEADA', " + Nomeia("IDNFBASEADA", false) +
            " FROM NF C" + (todas ? "" : " WHERE C.IDNFBASEADA > 0"),
        "SELECT 'NF ' || N.DOCUMENTO || " + item + " || ' IDNFORIGEM', " +
            Nomeia("IDNFORIGEM", false) + " FROM NF_PRODUTOS C JOIN NF N ON N.CODIGO = C.IDNF" +
            (todas ? "" : " WHERE C.IDNFORIGEM > 0"),
        "SELECT 'NF ' || N.DOCUMENTO || " + item + " || ' IDNFPRODUTOORIGEM', " +
            Nomeia("IDNFPRODUTOORIGEM", true) +
            " FROM NF_PRODUTOS C JOIN NF N ON N.CODIGO = C.IDNF" +
            (todas ? "" : " WHERE C.IDNFPRODUTOORIGEM > 0"),
        "SELECT 'NF ' || N.DOCUMENTO || ' DEVOLUCAO IDNFORIGEM', " + Nomeia("IDNFORIGEM", false) +
            " FROM NF_DEVOLUCOES C JOIN NF N ON N.CODIGO = C.IDNF" +
            (todas ? "" : " WHERE C.IDNFORIGEM > 0"),
    };
    std::map<std::string, std::string> nomeados;
    platform::db::Connection conexao(db.params());
    for (const std::string& sql : consultas) {
        platform::db::Query q(conexao);
        q.setSQL(sql);
        q.open();
        for (; !q.eof(); q.next()) nomeados[q.field(size_t{0}).asString()] = q.field(1).asString();
    }
    return nomeados;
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
    auto dados = std::make_unique<TestDatabase>(
        TestDatabase::Content::Schema,
        Documentos(documentos, itens, proprios + 1) + Ponteiros(documentos, itens, proprios));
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
        testsupport::OperadorTeste operador;

        const platform::db::Statistics antes = platform::db::statistics();
        const auto inicio = std::chrono::steady_clock::now();
        SincronizaMultiBase();
        const auto fim = std::chrono::steady_clock::now();
        const platform::db::Statistics feito = platform::db::statistics() - antes;

        const double total =
            std::chrono::duration_cast<std::chrono::nanoseconds>(fim - inicio).count() / 1e6;
        // The pointers: each one the main side's documents hold, against what the same row
        // names on this side, both by the named documents' own keys.
        const std::map<std::string, std::string> la = Nomeados(*dados, false);
        const std::map<std::string, std::string> aqui = Nomeados(*pdv, true);
        size_t traduzidos = 0, anulados = 0, errados = 0, ausentes = 0, aNada = 0;
        for (const auto& [linha, nomeia] : la) {
            const auto a = aqui.find(linha);
            if (nomeia == "nada") ++aNada;
            if (a == aqui.end())
                ++ausentes;
            else if (nomeia == "nada")
                ++(a->second == "null" ? anulados : errados);
            else
                ++(a->second == nomeia ? traduzidos : errados);
        }
        // What the end-of-run message lists, section by section.
        std::map<std::string, size_t> listados;
        size_t porTamanho = 0;
        for (const auto& m : operador.vistas) {
            std::string secao;
            size_t inicio = 0;
            const std::string& t = m.detalhes;
            while (inicio <= t.size()) {
                const size_t fim = std::min(t.find('\n', inicio), t.size());
                const std::string linha = t.substr(inicio, fim - inicio);
                inicio = fim + 1;
                if (linha.empty()) {
                    secao.clear();
                } else if (secao.empty()) {
                    secao = linha;
                } else if (linha.rfind("... e mais ", 0) == 0) {
                    listados[secao] += std::strtoul(linha.c_str() + 11, nullptr, 10);
                } else {
                    ++listados[secao];
                    if (linha.find("o texto de") != std::string::npos) ++porTamanho;
                }
            }
        }
        const int copiados = std::atoi(
            Contagem(
                *pdv,
                ("SELECT COUNT(*) FROM NF WHERE DOCUMENTO > " + std::to_string(proprios)).c_str())
                .c_str());
        const int recusados = documentos - copiados;
        std::printf(
            "pointers of the main side's documents: %zu (%zu to a document of neither side)\n",
            la.size(), aNada);
        std::printf("  translated, naming the same document or item: %zu\n", traduzidos);
        std::printf("  set to null (neither side has what they name): %zu\n", anulados);
        std::printf("  naming another document or item: %zu (expected 0)\n", errados);
        std::printf("  in documents not copied: %zu\n", ausentes);
        for (const auto& [secao, n] : listados)
            std::printf("listed: %zu under \"%s\"\n", n, secao.c_str());
        std::printf("documents not copied: %d (refused for a text too long: %zu, listed)\n",
                    recusados, porTamanho);

        // Every table of the copy: what the point-of-sale side holds, and what it should.
        const int todos = copiados + proprios;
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
            const int esperado = std::string(t.tabela) == "ECF_DOCUMENTOSEMITIDOS"
                                     ? documentos + proprios
                                     : todos * (t.porDocumento ? t.porDocumento : itens);
            const std::string tem =
                Contagem(*pdv, (std::string("SELECT COUNT(*) FROM ") + t.tabela).c_str());
            std::printf("%-24s %8s rows (expected %d)\n", t.tabela, tem.c_str(), esperado);
            linhas += std::atoll(tem.c_str());
        }
        std::printf("%-24s %8lld rows (expected %d)\n", "all of them", linhas,
                    todos * (itens + 5) + documentos + proprios);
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
                    copiados * (itens + 2) + documentos, copiados, copiados * itens, copiados,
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

        // A later start finds every document again and copies none twice; each one left alone
        // is compared with the one this side has under its keys.
        const size_t vistas = operador.vistas.size();
        const platform::db::Statistics antesDeNovo = platform::db::statistics();
        const auto inicioDeNovo = std::chrono::steady_clock::now();
        SincronizaMultiBase();
        const platform::db::Statistics feitoDeNovo = platform::db::statistics() - antesDeNovo;
        const double deNovo = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now() - inicioDeNovo)
                                  .count() /
                              1e6;
        std::printf(
            "a later start: %.0f ms, %.2f ms per document of the main side, %llu commits "
            "(%.0f ms); NF %s rows (expected %d), %zu message(s)\n",
            deNovo, deNovo / documentos, static_cast<unsigned long long>(feitoDeNovo.commits),
            Ms(feitoDeNovo.commitNanoseconds), Contagem(*pdv, "SELECT COUNT(*) FROM NF").c_str(),
            todos, operador.vistas.size() - vistas);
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
