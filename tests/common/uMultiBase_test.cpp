// The copy between the two databases on two real Firebird files (embedded, and once through
// the TCP server at start-up): documents one way with their integrity rows and digests, master
// tables the other way with the second database's triggers off, and what happens when a row is
// refused or the copy fails halfway, the program killed included (a child process). Message
// dialogs are answered by an operator on a timer.

#include "common/uMultiBase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"
#include "common/uFechaPDV.h"
#include "common/uMD5.h"
#include "common/uMensagem.h"
#include "platform/datetime/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/system/System.h"
#include "tests/common/ProgramaTeste.h"
#include "tests/support/Processos.h"
#include "tests/support/Database.h"

using testing::HasSubstr;
using testing::Not;
using testsupport::TestDatabase;

namespace {

constexpr const char* kRecusados =
    "Alguns registros não foram copiados entre as bases. Veja o detalhamento.";
constexpr const char* kLinhaEspera =
    "tipo: MULTI BASE descricao: Sincronizando tabelas, aguarde...";

// A fresh schema-only database for one case, with the case's statements; its pooled
// attachments go with it.
class Base : public TestDatabase {
public:
    explicit Base(const std::string& sql = {}, Engine engine = Engine::Embedded)
        : TestDatabase(Content::Schema, sql, engine) {}
    ~Base() { platform::db::clearPool(); }
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
};

// Each row a statement returns as one line, the values joined by "|" ("null" for a null),
// without the columns named in fora.
std::vector<std::string> LinhasDe(const Base& db, const std::string& sql,
                                  std::initializer_list<std::string_view> fora = {}) {
    platform::db::Connection c(db.params());
    platform::db::Query q(c);
    q.setSQL(sql);
    q.open();
    std::vector<std::string> linhas;
    for (; !q.eof(); q.next()) {
        std::string linha;
        bool primeira = true;
        for (size_t i = 0; i < q.fieldCount(); ++i) {
            if (std::find(fora.begin(), fora.end(), q.field(i).name()) != fora.end()) continue;
            linha += (primeira ? "" : "|") + (q.field(i).isNull() ? "null" : q.field(i).asString());
            primeira = false;
        }
        linhas.push_back(linha + "\n");
    }
    return linhas;
}

std::string Junta(const std::vector<std::string>& linhas) {
    std::string out;
    for (const std::string& l : linhas) out += l;
    return out;
}

// The rows a statement returns, one line each, in its order.
std::string Linhas(const Base& db, const std::string& sql) { return Junta(LinhasDe(db, sql)); }
std::string Valor(const Base& db, const std::string& sql) {
    std::string v = Linhas(db, sql);
    if (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

// The rows of a statement as Linhas gives them, without the named columns and in text order:
// rows whose keys the target chose compare by their contents.
std::string LinhasSem(const Base& db, const std::string& sql,
                      std::initializer_list<std::string_view> fora) {
    std::vector<std::string> linhas = LinhasDe(db, sql, fora);
    std::sort(linhas.begin(), linhas.end());
    return Junta(linhas);
}

// A document's child tables with their own key columns.
constexpr std::pair<const char*, const char*> kFilhas[] = {
    {"NF_PRODUTOS", "CODIGO"}, {"NF_SERVICOS", "CODIGO"}, {"NF_OPERACOES", "ID"},
    {"NF_FATURA", "ID"},       {"NF_DEVOLUCOES", "ID"},
};

// Each integrity row as its code and what it registers: a document by its number, an item or a
// payment by its document's number and its description, a fiscal-printer document by COO and
// digest; "null" when it registers no row.
constexpr const char* kIntegridadeSemChaves =
    "SELECT I.COD || ' ' || COALESCE(CASE I.COD "
    "WHEN 'NF' THEN (SELECT DOCUMENTO FROM NF WHERE CODIGO = I.CODID) "
    "WHEN 'NFP' THEN (SELECT N.DOCUMENTO || '/' || P.DESCRICAO FROM NF_PRODUTOS P "
    "  JOIN NF N ON N.CODIGO = P.IDNF WHERE P.CODIGO = I.CODID) "
    "WHEN 'NFO' THEN (SELECT N.DOCUMENTO || '/' || O.DESCRICAO FROM NF_OPERACOES O "
    "  JOIN NF N ON N.CODIGO = O.IDNF WHERE O.ID = I.CODID) "
    "WHEN 'EDE' THEN (SELECT COO || '/' || COALESCE(MD5, 'null') FROM ECF_DOCUMENTOSEMITIDOS "
    "  WHERE ID = I.CODID) END, 'null') AS REGISTRO FROM INTEGRIDADE I";

// A pointer of row C as what it names, by the named row's own keys: "NF 401/65/1" for a
// document, "NF 401/65/1 item 2" for an item (its place in its document in key order); null, 0
// and negative values as they are, "nada" when no row has that key.
std::string NomeiaDocumento(const char* coluna) {
    const std::string c = std::string("C.") + coluna;
    return "CASE WHEN " + c + " IS NULL THEN 'null' WHEN " + c + " <= 0 THEN CAST(" + c +
           " AS VARCHAR(12)) ELSE COALESCE((SELECT 'NF ' || O.DOCUMENTO || '/' || O.MODELO || '/' "
           "|| COALESCE(O.SERIE, 'null') FROM NF O WHERE O.CODIGO = " +
           c + "), 'nada') END AS " + coluna + "_NOMEIA";
}
std::string NomeiaItem(const char* coluna) {
    const std::string c = std::string("C.") + coluna;
    return "CASE WHEN " + c + " IS NULL THEN 'null' WHEN " + c + " <= 0 THEN CAST(" + c +
           " AS VARCHAR(12)) ELSE COALESCE((SELECT 'NF ' || O.DOCUMENTO || '/' || O.MODELO || '/' "
           "|| COALESCE(O.SERIE, 'null') || ' item ' || (SELECT COUNT(*) FROM NF_PRODUTOS Y WHERE "
           "Y.IDNF = I.IDNF AND Y.CODIGO <= I.CODIGO) FROM NF_PRODUTOS I JOIN NF O ON O.CODIGO = "
           "I.IDNF WHERE I.CODIGO = " +
           c + "), 'nada') END AS " + coluna + "_NOMEIA";
}
// The columns of a table's row C that point to other documents, as what they name.
std::string Nomeados(std::string_view tabela) {
    if (tabela == "NF") return ", " + NomeiaDocumento("IDNFBASEADA");
    if (tabela == "NF_PRODUTOS")
        return ", " + NomeiaDocumento("IDNFORIGEM") + ", " + NomeiaItem("IDNFPRODUTOORIGEM");
    if (tabela == "NF_DEVOLUCOES") return ", " + NomeiaDocumento("IDNFORIGEM");
    return {};
}

// The documents of a database whatever keys it gave them: each row with its contents, each
// child row with its document's number, model and series ("null" when it names no document),
// its pointers as what they name, the integrity rows as what they register, and the digests of
// the products.
std::string Documentos(const Base& db) {
    std::string s = "NF\n" + LinhasSem(db, "SELECT C.*" + Nomeados("NF") + " FROM NF C",
                                       {"CODIGO", "IDNFBASEADA"});
    for (const auto& [tabela, chave] : kFilhas)
        s += std::string(tabela) + "\n" +
             LinhasSem(db,
                       std::string("SELECT N.DOCUMENTO AS NF_DOCUMENTO, N.MODELO AS NF_MODELO, "
                                   "N.SERIE AS NF_SERIE, C.*") +
                           Nomeados(tabela) + " FROM " + tabela +
                           " C LEFT JOIN NF N ON N.CODIGO = C.IDNF",
                       {chave, "IDNF", "IDNFORIGEM", "IDNFPRODUTOORIGEM"});
    s += "ECF_DOCUMENTOSEMITIDOS\n" + LinhasSem(db, "SELECT * FROM ECF_DOCUMENTOSEMITIDOS", {"ID"});
    s += "INTEGRIDADE\n" + LinhasSem(db, kIntegridadeSemChaves, {});
    s += "PRODUTOS\n" + LinhasSem(db, "SELECT CODIGO, MD5 FROM PRODUTOS", {});
    return s;
}

constexpr const char* kTriggersInativos =
    "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$TRIGGER_INACTIVE = 1";

// The zelkconfig.ini of the program on the two databases.
std::string Ini(const Base& dados, const Base& pdv, const char* ip = "") {
    return dados.iniSection() + pdv.iniSection("BANCO_PDV") + "IP=" + ip + "\n";
}

// The program started on the two databases: FDConnection1 on the point-of-sale one,
// FDConnectionPDV on the main one, as the start-up configuration leaves them.
class Programa {
public:
    Programa(const Base& dados, const Base& pdv, const char* ip = "")
        : m_programa(Ini(dados, pdv, ip)) {
        m_dm = std::make_unique<TdmConnection>();
    }
    ~Programa() { m_dm.reset(); }

    TdmConnection& dm() { return *m_dm; }
    testsupport::OperadorTeste operador;

    //! How many wait messages of the copy the daily log holds.
    size_t Esperas() const {
        std::string log;
        try {
            log = testsupport::readFile(m_programa.pasta() + "/log/" +
                                        SoNumeros(platform::dateToText(platform::now())) +
                                        ".zelkmoor");
        } catch (const std::exception&) {
            return 0;
        }
        size_t n = 0;
        for (size_t p = log.find(kLinhaEspera); p != std::string::npos;
             p = log.find(kLinhaEspera, p + 1))
            ++n;
        return n;
    }

private:
    testsupport::ProgramaTeste m_programa;
    std::unique_ptr<TdmConnection> m_dm;
};

// What a run leaves in the two databases: documents, integrity rows and digests on the
// point-of-sale side, master tables on the main side.
std::string Estado(const Base& dados, const Base& pdv) {
    std::string s;
    for (const char* sql : {
             "SELECT * FROM NF ORDER BY CODIGO",
             "SELECT * FROM NF_PRODUTOS ORDER BY CODIGO",
             "SELECT * FROM NF_SERVICOS ORDER BY CODIGO",
             "SELECT * FROM NF_OPERACOES ORDER BY ID",
             "SELECT * FROM NF_FATURA ORDER BY ID",
             "SELECT * FROM NF_DEVOLUCOES ORDER BY ID",
             "SELECT * FROM ECF_DOCUMENTOSEMITIDOS ORDER BY ID",
             "SELECT * FROM INTEGRIDADE ORDER BY ID",
             "SELECT * FROM PRODUTOS ORDER BY CODIGO",
         })
        s += sql + std::string("\n") + Linhas(pdv, sql);
    for (const char* sql : {
             "SELECT * FROM CONFIG ORDER BY ID",
             "SELECT * FROM TRIBUTACAO ORDER BY CODIGO",
             "SELECT * FROM TRIBUTACAO_ITENS ORDER BY CODIGO",
             "SELECT * FROM UNIDADES ORDER BY CODIGO",
             "SELECT * FROM PRODUTOS ORDER BY CODIGO",
             "SELECT * FROM PESSOAS ORDER BY CODIGO",
         })
        s += sql + std::string("\n") + Linhas(dados, sql);
    return s;
}

// The one message of a run of the first case: document 555, which the point-of-sale side has
// under the same keys with another customer and without its item, is left alone and listed, at
// every start.
void SoO555Listado(const Programa& programa) {
    ASSERT_EQ(programa.operador.vistas.size(), 1u);
    const auto& m = programa.operador.vistas[0];
    EXPECT_EQ(m.tipo, MSG_WAR);
    EXPECT_EQ(m.texto, kRecusados);
    EXPECT_EQ(m.detalhes,
              "Documentos não copiados (a base principal tem outro documento com as mesmas "
              "chaves):\nNF CODIGO 3 (DOCUMENTO 555, MODELO 55, SERIE 2): a base principal tem "
              "NF CODIGO 30 com as mesmas chaves; diferem NOMEPESSOA, NF_PRODUTOS (1 linha na "
              "outra base, 0 na base principal)");
}

// ---- The two databases of the first case --------------------------------------------------

// The main database: documents 1 (three items, one line in each other child table), 2 (no
// series, no child rows) and 3 (already on the other side, with other contents); three
// fiscal-printer documents, one like the other side's, one with the same COO and another digest,
// one without a digest; old versions of some master rows; a trigger that refuses new units,
// which the copy must not meet, and one left inactive before the copy.
constexpr const char* kDadosPrincipal = R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, DATAEMISSAO, HORA, VALORTOTAL, NOMEPESSOA)
  VALUES (1, 101, '65', 1, '2024-03-05', '10:20:30', 28.5, 'ANA');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, VALORTOTAL, DESCRICAO)
  VALUES (1, 1, 1, 1, 9.5, 9.5, 'COCA-COLA 2L');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, VALORTOTAL, DESCRICAO)
  VALUES (2, 1, 1, 1, 9.5, 9.5, 'COCA-COLA 2L');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORUNITARIO, VALORTOTAL, DESCRICAO)
  VALUES (3, 1, 2, 1, 9.5, 9.5, 'SUCO');
INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (1, 1, 'ENTREGA', 5);
INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL) VALUES (1, 1, 1, 'DINHEIRO', 28.5);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (1, 1, 1, '2024-04-05', 28.5);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDPRODUTO, QUANTIDADE, VALOR) VALUES (1, 1, 2, 1, 9.5);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL) VALUES (2, 102, '65', NULL, 7);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (3, 555, '55', 2, 'NOVO');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, DESCRICAO) VALUES (4, 3, 1, 'OUTRO');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5, DATAEMISSAO) VALUES (1, 1000, 'AAA', '2024-03-05 10:00:00');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (2, 1000, 'BBB');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (3, 1001, NULL);
INSERT INTO CONFIG (ID, PDV_USACOMANDA) VALUES (1, 0);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (1, 'VELHO', 1);
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (1, 'ANTIGO');
CREATE EXCEPTION E_UNIDADE 'unidades novas recusadas';
SET TERM ^ ;
CREATE TRIGGER UNIDADES_RECUSA FOR UNIDADES ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
  EXCEPTION E_UNIDADE;
END^
SET TERM ; ^
ALTER TRIGGER CIDADE_BI INACTIVE;
)";

// The point-of-sale database: its own documents 50 (the highest key) and 30 (the main side's
// document 3 by its keys, other contents), the first fiscal-printer document, and the master
// rows the copy sends.
constexpr const char* kDadosPdv = R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (50, 900, '65', 1);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (30, 555, '55', 2, 'ANTIGO');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (40, 1000, 'AAA');
INSERT INTO CONFIG (ID, PDV_USACOMANDA) VALUES (1, 1);
INSERT INTO TRIBUTACAO (CODIGO, DESCRICAO, CSTICMS, ALIQUOTAICMS) VALUES (1, 'TRIBUTADO 18', '00', 18);
INSERT INTO TRIBUTACAO_ITENS (CODIGO, IDTRIBUTACAO, UF, CFOP, ALIQUOTAICMS) VALUES (1, 1, 'SP', '5102', 18);
INSERT INTO UNIDADES (CODIGO, SIGLA, DESCRICAO) VALUES (1, 'UN', 'UNIDADE');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (1, 'COCA-COLA 2L', 9.5);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (2, 'SUCO', 7);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (3, 'AGUA', 3);
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (1, 'MARIA');
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (2, 'JOSE');
)";

}  // namespace

TEST(SincronizaMultiBase, CopiesOnceAndRecognisesWhatItCopiedAtEveryLaterStart) {
    Base dados(kDadosPrincipal);
    Base pdv(kDadosPdv);
    std::string depoisDoPrimeiro;
    {
        Programa programa(dados, pdv);
        SincronizaMultiBase();
        SoO555Listado(programa);
        EXPECT_EQ(programa.Esperas(), 3u) << "one per copied document, then one for the rest";

        // Documents 1 and 2 are copied under the next keys of this side (after its 50), 3 is
        // left alone; the other side's own stay as they were.
        EXPECT_EQ(Linhas(pdv,
                         "SELECT CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA FROM NF "
                         "ORDER BY CODIGO"),
                  "30|555|55|2|ANTIGO\n50|900|65|1|null\n51|101|65|1|ANA\n52|102|65|null|null\n");
        EXPECT_EQ(Linhas(pdv, "SELECT DATAEMISSAO, HORA, VALORTOTAL FROM NF WHERE CODIGO = 51"),
                  Linhas(dados, "SELECT DATAEMISSAO, HORA, VALORTOTAL FROM NF WHERE CODIGO = 1"));
        // Every child row belongs to the copied document, none to the highest one (52).
        for (const auto& [tabela, chave] : kFilhas) {
            SCOPED_TRACE(tabela);
            const std::string sql = std::string("SELECT IDNF, COUNT(*) FROM ") + tabela +
                                    " GROUP BY IDNF ORDER BY IDNF";
            EXPECT_EQ(Linhas(pdv, sql), std::string(tabela) == "NF_PRODUTOS" ? "51|3\n" : "51|1\n");
        }
        // Each item has the digest of its own row: the two alike share theirs.
        const std::string md5 = Linhas(pdv, "SELECT CODIGO, MD5 FROM NF_PRODUTOS ORDER BY CODIGO");
        EXPECT_EQ(md5, "1|" + MD5Texto("119,59,5COCA-COLA 2L") + "\n2|" +
                           MD5Texto("119,59,5COCA-COLA 2L") + "\n3|" + MD5Texto("219,59,5SUCO") +
                           "\n");
        for (const char* tabela : {"NF_SERVICOS", "NF_OPERACOES", "NF_FATURA", "NF_DEVOLUCOES"})
            EXPECT_EQ(Valor(pdv, std::string("SELECT COUNT(*) FROM ") + tabela +
                                     " WHERE CHAR_LENGTH(MD5) = 32"),
                      "1")
                << tabela;
        EXPECT_EQ(Valor(pdv, "SELECT MD5 FROM NF_OPERACOES"), MD5Texto("1DINHEIRO28,5"));
        // The products the items name are digested; the others are not.
        EXPECT_EQ(
            Linhas(pdv, "SELECT CODIGO, MD5 FROM PRODUTOS ORDER BY CODIGO"),
            "1|" + MD5Texto("COCA-COLA 2LP9,5110") + "\n2|" + MD5Texto("SUCOP7110") + "\n3|null\n");

        // Fiscal-printer documents: the one without a digest and the one with another digest
        // join the one already there, under this side's next keys.
        EXPECT_EQ(Linhas(pdv, "SELECT ID, COO, MD5 FROM ECF_DOCUMENTOSEMITIDOS ORDER BY ID"),
                  "40|1000|AAA\n41|1000|BBB\n42|1001|null\n");
        // Integrity rows: the documents, the items, the payment and the fiscal-printer rows.
        EXPECT_EQ(Linhas(pdv, "SELECT COD, CODID FROM INTEGRIDADE ORDER BY COD, CODID"),
                  "EDE|40\nEDE|41\nEDE|42\nNF|51\nNF|52\nNFO|1\nNFP|1\nNFP|2\nNFP|3\n");

        // Master rows went the other way, inserted or overwritten, past the trigger that
        // refuses units; every trigger is active afterwards, the one inactive before too.
        EXPECT_EQ(Linhas(dados, "SELECT ID, PDV_USACOMANDA FROM CONFIG"), "1|1\n");
        EXPECT_EQ(Linhas(dados, "SELECT CODIGO, DESCRICAO, PRECO FROM PRODUTOS ORDER BY CODIGO"),
                  Linhas(pdv, "SELECT CODIGO, DESCRICAO, PRECO FROM PRODUTOS ORDER BY CODIGO"));
        EXPECT_EQ(Linhas(dados, "SELECT CODIGO, NOME FROM PESSOAS ORDER BY CODIGO"),
                  "1|MARIA\n2|JOSE\n");
        EXPECT_EQ(Linhas(dados, "SELECT * FROM UNIDADES"), Linhas(pdv, "SELECT * FROM UNIDADES"));
        EXPECT_EQ(Linhas(dados, "SELECT * FROM TRIBUTACAO_ITENS"),
                  Linhas(pdv, "SELECT * FROM TRIBUTACAO_ITENS"));
        EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
        depoisDoPrimeiro = Estado(dados, pdv);
    }
    {
        // The next start finds everything in place: nothing copied, digests unchanged.
        Programa programa(dados, pdv);
        SincronizaMultiBase();
        SoO555Listado(programa);
        EXPECT_EQ(programa.Esperas(), 1u) << "the one for the rest";
        EXPECT_EQ(Estado(dados, pdv), depoisDoPrimeiro);
        EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
    }
    {
        // A document added on the main side is the only one copied at the next start.
        dados.run(
            "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (4, 103, '65', 1);"
            "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) "
            "VALUES (5, 4, 3, 2, 'AGUA');"
            "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) "
            "VALUES (6, 4, 3, 1, 'AGUA');");
        Programa programa(dados, pdv);
        SincronizaMultiBase();
        SoO555Listado(programa);
        EXPECT_EQ(programa.Esperas(), 2u);
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF"), "5");
        EXPECT_EQ(Linhas(pdv,
                         "SELECT CODIGO, IDNF, MD5 FROM NF_PRODUTOS WHERE IDNF = 53 "
                         "ORDER BY CODIGO"),
                  "4|53|" + MD5Texto("32AGUA") + "\n5|53|" + MD5Texto("31AGUA") + "\n");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS"), "5");
        EXPECT_EQ(Valor(pdv, "SELECT MD5 FROM PRODUTOS WHERE CODIGO = 3"), MD5Texto("AGUAP3110"));
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM INTEGRIDADE WHERE COD = 'NFP'"), "5");
    }
}

TEST(SincronizaMultiBase, ARefusedDocumentOrChildRowRefusesTheWholeDocumentUntilTheTargetTakesIt) {
    Base dados(R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (1, 201, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (1, 1, 'A');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (2, 1, 'B');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (2, 202, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (3, 2, 'C');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (4, 2, 'D');
INSERT INTO NF_OPERACOES (ID, IDNF, DESCRICAO) VALUES (1, 2, 'PIX');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (3, 203, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (5, 3, 'E');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (6, 3, 'F');
)");
    // The other side has a document 2 of its own with its own item 6, and refuses, for as long
    // as RECUSA names them, document 202 and the item F (document 203's second).
    Base pdv(R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (2, 999, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (6, 2, 'PROPRIO');
CREATE TABLE RECUSA (TEXTO VARCHAR(20));
INSERT INTO RECUSA VALUES ('202');
INSERT INTO RECUSA VALUES ('F');
CREATE EXCEPTION E_RECUSA 'recusado pelo teste';
SET TERM ^ ;
CREATE TRIGGER NF_RECUSA FOR NF ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
  IF (EXISTS (SELECT 1 FROM RECUSA WHERE TEXTO = CAST(NEW.DOCUMENTO AS VARCHAR(20)))) THEN
    EXCEPTION E_RECUSA;
END^
CREATE TRIGGER NF_PRODUTOS_RECUSA FOR NF_PRODUTOS ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
  IF (EXISTS (SELECT 1 FROM RECUSA WHERE TEXTO = NEW.DESCRICAO)) THEN
    EXCEPTION E_RECUSA;
END^
SET TERM ; ^
)");
    constexpr const char* kItens =
        "SELECT N.DOCUMENTO, P.DESCRICAO, P.MD5 FROM NF_PRODUTOS P JOIN NF N ON N.CODIGO = P.IDNF "
        "ORDER BY 1, 2";
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("start " + std::to_string(vez));
        Programa programa(dados, pdv);
        SincronizaMultiBase();

        // Of documents 202 and 203 nothing at all: no row, no item (E, which the target took,
        // went back with its document), no payment, no integrity row; nothing reaches the
        // other side's own document.
        EXPECT_EQ(Linhas(pdv, "SELECT DOCUMENTO FROM NF ORDER BY DOCUMENTO"), "201\n999\n");
        EXPECT_EQ(Linhas(pdv, kItens),
                  "201|A|" + MD5Texto("A") + "\n201|B|" + MD5Texto("B") + "\n999|PROPRIO|null\n");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS"), "3");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_OPERACOES"), "0");
        EXPECT_EQ(LinhasSem(pdv, kIntegridadeSemChaves, {}), "NF 201\nNFP 201/A\nNFP 201/B\n");

        // Both refused documents are listed to the operator at every start: each is tried again.
        ASSERT_EQ(programa.operador.vistas.size(), 1u);
        const auto& m = programa.operador.vistas[0];
        EXPECT_EQ(m.tipo, MSG_WAR);
        EXPECT_EQ(m.texto, kRecusados);
        EXPECT_EQ(m.janela, "MULTI BASE");
        EXPECT_THAT(m.detalhes, HasSubstr("NF CODIGO 2 (DOCUMENTO 202, MODELO 65, SERIE 1)"));
        EXPECT_THAT(m.detalhes, HasSubstr("NF CODIGO 3 (DOCUMENTO 203, MODELO 65, SERIE 1) e as "
                                          "suas linhas: NF_PRODUTOS CODIGO 6: "));
        EXPECT_THAT(m.detalhes, HasSubstr("recusado pelo teste"));
        EXPECT_THAT(m.detalhes, Not(HasSubstr("CODIGO 5")));
    }

    // Once the target takes them, the next start copies both whole.
    pdv.run("DELETE FROM RECUSA;");
    Programa programa(dados, pdv);
    SincronizaMultiBase();
    EXPECT_TRUE(programa.operador.vistas.empty());
    EXPECT_EQ(Linhas(pdv, "SELECT DOCUMENTO FROM NF ORDER BY DOCUMENTO"), "201\n202\n203\n999\n");
    EXPECT_EQ(LinhasSem(pdv, kItens, {"MD5"}),
              "201|A\n201|B\n202|C\n202|D\n203|E\n203|F\n999|PROPRIO\n");
    EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS WHERE MD5 IS NULL"), "1");
    EXPECT_EQ(LinhasSem(pdv, kIntegridadeSemChaves, {}),
              "NF 201\nNF 202\nNF 203\nNFO 202/PIX\nNFP 201/A\nNFP 201/B\nNFP 202/C\n"
              "NFP 202/D\nNFP 203/E\nNFP 203/F\n");
}

// ---- Failures in the middle of a document -------------------------------------------------

namespace {

// Documents 1 (two items, a payment) and 2 (three items, one line in every other child table)
// on the main side; product 3 is named by document 2 alone.
constexpr const char* kDoisDocumentos = R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL) VALUES (1, 301, '65', 1, 16.5);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (1, 1, 1, 1, 'A');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (2, 1, 2, 1, 'B');
INSERT INTO NF_OPERACOES (ID, IDNF, DESCRICAO, VALORTOTAL) VALUES (1, 1, 'PIX', 16.5);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL) VALUES (2, 302, '65', 1, 20);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (3, 2, 2, 1, 'C');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (4, 2, 3, 2, 'D');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (5, 2, 3, 3, 'E');
INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (1, 2, 'ENTREGA', 5);
INSERT INTO NF_OPERACOES (ID, IDNF, DESCRICAO, VALORTOTAL) VALUES (2, 2, 'DINHEIRO', 20);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (1, 2, 1, '2024-04-05', 20);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDPRODUTO, QUANTIDADE, VALOR) VALUES (1, 2, 2, 1, 5);
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (1, 1000, 'AAA');
)";

// The point-of-sale side refuses an integrity row named in FALHA_TESTE, and the commit of a
// transaction that holds document 302 while FALHA_TESTE has a row 'COMMIT'.
constexpr const char* kPdvQueFalha = R"(
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (1, 'COCA-COLA 2L', 9.5);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (2, 'SUCO', 7);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (3, 'AGUA', 3);
INSERT INTO CONFIG (ID, PDV_USACOMANDA) VALUES (1, 1);
CREATE TABLE FALHA_TESTE (COD VARCHAR(10), CODID INTEGER);
CREATE EXCEPTION E_TESTE 'falha de teste';
SET TERM ^ ;
CREATE TRIGGER INTEGRIDADE_FALHA FOR INTEGRIDADE ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
  IF (EXISTS (SELECT 1 FROM FALHA_TESTE WHERE COD = NEW.COD AND CODID = NEW.CODID)) THEN
    EXCEPTION E_TESTE;
END^
CREATE TRIGGER COMMIT_FALHA ACTIVE ON TRANSACTION COMMIT POSITION 0 AS
BEGIN
  IF (EXISTS (SELECT 1 FROM FALHA_TESTE WHERE COD = 'COMMIT') AND
      EXISTS (SELECT 1 FROM NF WHERE DOCUMENTO = 302)) THEN
    EXCEPTION E_TESTE;
END^
SET TERM ; ^
)";

constexpr const char* kVariavelFilho = "ZELK_MULTIBASE_FILHO";

// The copy on the two databases in a child process that kills itself at the first database
// failure "falha de teste" (or the refusal of the check constraint FALHA_TESTE), as a power cut
// would, with the document's transaction open; the program's folder is pasta.
void CopiaQueMorre(const Base& dados, const Base& pdv, const testsupport::TempDir& pasta) {
    testsupport::writeFile(pasta.file("zelkconfig.ini"), Ini(dados, pdv));
    platform::db::clearPool();  // the child opens the files through the embedded engine
    testsupport::Processo::Opcoes opcoes;
    opcoes.ambiente = {std::string(kVariavelFilho) + "=" + pasta.path()};
    opcoes.saida = pasta.file("saida.txt");
    testsupport::Processo filho(
        {platform::system::programPath(), "--gtest_filter=SincronizaMultiBase.ComoFilho"}, opcoes);
    const std::optional<int> status = filho.espera(std::chrono::seconds(120));
    ASSERT_TRUE(status) << "the child did not end";
    ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL)
        << "status " << *status << "\n"
        << testsupport::readFile(pasta.file("saida.txt"));
}
void CopiaQueMorre(const Base& dados, const Base& pdv) {
    testsupport::TempDir pasta;
    CopiaQueMorre(dados, pdv, pasta);
}

}  // namespace

TEST(SincronizaMultiBase, AFailureInADocumentLeavesNoTraceOfItAndTheNextStartCopiesItWhole) {
    // What one undisturbed run leaves.
    std::string inteiros;
    {
        Base dados(kDoisDocumentos);
        Base pdv(kPdvQueFalha);
        Programa programa(dados, pdv);
        SincronizaMultiBase();
        ASSERT_TRUE(programa.operador.vistas.empty());
        inteiros = Documentos(pdv);
        ASSERT_THAT(inteiros, HasSubstr("NFP 302/E\n"));
    }

    static const struct {
        const char* onde;
        const char* falha;  // the row of FALHA_TESTE
        bool morre;         // the program is killed at the failure, before it can roll back
    } kCasos[] = {
        {"the document's integrity row, right after its row", "'NF', 2", false},
        {"an item's integrity row, among the items", "'NFP', 4", false},
        {"the payment's integrity row, after the items and services", "'NFO', 2", false},
        {"the commit of the document", "'COMMIT', 0", false},
        {"the program killed among the items", "'NFP', 4", true},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.onde);
        Base dados(kDoisDocumentos);
        Base pdv(kPdvQueFalha + std::string("INSERT INTO FALHA_TESTE VALUES (") + c.falha + ");");
        if (c.morre) {
            ASSERT_NO_FATAL_FAILURE(CopiaQueMorre(dados, pdv));
        } else {
            Programa programa(dados, pdv);
            SincronizaMultiBase();
            ASSERT_EQ(programa.operador.vistas.size(), 1u);
            const auto& m = programa.operador.vistas[0];
            EXPECT_EQ(m.tipo, ERR_OTHER);
            EXPECT_EQ(m.texto, "Não foi possível enviar a solicitação!");
            EXPECT_EQ(m.janela, "OPS, ALGO DEU ERRADO!");
            EXPECT_THAT(m.detalhes, HasSubstr("falha de teste"));
            // The failure names the document it stopped at.
            EXPECT_THAT(m.detalhes,
                        testing::StartsWith("NF CODIGO 2 (DOCUMENTO 302, MODELO 65, SERIE 1): "));
            // The rest of the run is not done, and the triggers are on.
            EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM ECF_DOCUMENTOSEMITIDOS"), "0");
            EXPECT_EQ(Valor(dados, "SELECT COUNT(*) FROM CONFIG"), "0");
            EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
        }

        // Document 1 is there whole; of document 2 nothing at all: no row, no child row, no
        // integrity row, no digest of the product that it alone names.
        EXPECT_EQ(Linhas(pdv, "SELECT CODIGO, DOCUMENTO FROM NF"), "1|301\n");
        EXPECT_EQ(Linhas(pdv, "SELECT CODIGO, IDNF FROM NF_PRODUTOS ORDER BY CODIGO"),
                  "1|1\n2|1\n");
        EXPECT_EQ(Linhas(pdv, "SELECT ID, IDNF FROM NF_OPERACOES"), "1|1\n");
        for (const char* tabela : {"NF_SERVICOS", "NF_FATURA", "NF_DEVOLUCOES"})
            EXPECT_EQ(Valor(pdv, std::string("SELECT COUNT(*) FROM ") + tabela), "0") << tabela;
        EXPECT_EQ(Linhas(pdv, "SELECT COD, CODID FROM INTEGRIDADE ORDER BY COD, CODID"),
                  "NF|1\nNFO|1\nNFP|1\nNFP|2\n");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS WHERE CHAR_LENGTH(MD5) = 32"), "2");
        EXPECT_EQ(Valor(pdv, "SELECT MD5 FROM PRODUTOS WHERE CODIGO = 3"), "null");

        // The next start copies document 2 whole, as an undisturbed run does (under other keys:
        // the failed attempt used some).
        pdv.run("DELETE FROM FALHA_TESTE;");
        Programa programa(dados, pdv);
        SincronizaMultiBase();
        EXPECT_TRUE(programa.operador.vistas.empty());
        EXPECT_EQ(Documentos(pdv), inteiros);
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM ECF_DOCUMENTOSEMITIDOS"), "1");
        EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
    }
}

// ---- Two databases numbered from 1 ----------------------------------------------------------

namespace {

// The main side's documents 401 (three items, one row in every other child table; its time the
// last instant of a year), 402 (two items, two installments, a return) and 403, and three
// fiscal-printer documents; every key from 1, as in any new database. Their pointers name
// documents of this side under keys the other side gives other documents: 401's return names
// 403 (copied after it), whose return names 401; 402's return and its item B402 name 401 and
// its item B401; 403 is based on document 900, and its item on 900's second item, which the
// other side has already (its own, same contents). A401 names nothing (0).
constexpr const char* kDocumentosDe1 = R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, DATAEMISSAO, HORA, VALORTOTAL, NOMEPESSOA)
  VALUES (1, 401, '65', 1, '2024-12-31', '23:59:59.9999', 30, 'ANA');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORTOTAL, DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM) VALUES (1, 1, 1, 1, 9.5, 'A401', 0, 0);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORTOTAL, DESCRICAO) VALUES (2, 1, 2, 2, 14, 'B401');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORTOTAL, DESCRICAO) VALUES (3, 1, 1, 1, 9.5, 'C401');
INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (1, 1, 'ENTREGA 401', 5);
INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL) VALUES (1, 1, 1, 'DINHEIRO 401', 30);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (1, 1, 1, '2025-01-31', 30);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, IDPRODUTO, QUANTIDADE, VALOR) VALUES (1, 1, 3, 2, 1, 11);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL) VALUES (2, 402, '65', 1, 40);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORTOTAL, DESCRICAO) VALUES (4, 2, 3, 1, 3, 'A402');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORTOTAL, DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM) VALUES (5, 2, 2, 1, 7, 'B402', 1, 2);
INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (2, 2, 'MONTAGEM 402', 30);
INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL) VALUES (2, 2, 2, 'CARTAO 402', 40);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (2, 2, 1, '2025-01-31', 20);
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VENCIMENTO, VALOR) VALUES (3, 2, 2, '2025-02-28', 20);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, IDPRODUTO, QUANTIDADE, VALOR) VALUES (2, 2, 1, 3, 1, 13);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL, IDNFBASEADA) VALUES (3, 403, '65', 1, 9.5, 4);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, VALORTOTAL, DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM) VALUES (6, 3, 1, 1, 9.5, 'A403', 4, 8);
INSERT INTO NF_OPERACOES (ID, IDNF, IDOPERACAO, DESCRICAO, VALORTOTAL) VALUES (3, 3, 3, 'PIX 403', 9.5);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, IDPRODUTO, QUANTIDADE, VALOR) VALUES (3, 3, 1, 1, 1, 2);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL) VALUES (4, 900, '65', 1, 12);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (7, 4, 1, 1, 'P900');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (8, 4, 3, 1, 'Q900');
INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO) VALUES (3, 4, 'S900');
INSERT INTO NF_OPERACOES (ID, IDNF, DESCRICAO) VALUES (4, 4, 'OP900');
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VALOR) VALUES (4, 4, 1, 12);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDPRODUTO, VALOR) VALUES (4, 4, 1, 1);
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (1, 1000, 'AAA');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (2, 1001, 'BBB');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (3, 1002, NULL);
)";

// The point-of-sale side, numbered from 1 too: documents 900 (a row in every child table) and
// 901, fiscal-printer documents 1 (its own) and 2 (the main side's first, already copied).
// It refuses a return of value 13 while RECUSA has a row, and fails ("falha de teste") on a
// second installment while FALHA_TESTE has one.
constexpr const char* kPdvDe1 = R"(
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (1, 'COCA-COLA 2L', 9.5);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (2, 'SUCO', 7);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO, PRECO) VALUES (3, 'AGUA', 3);
INSERT INTO CONFIG (ID, PDV_USACOMANDA) VALUES (1, 1);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, VALORTOTAL) VALUES (1, 900, '65', 1, 12);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (1, 1, 1, 1, 'P900');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, QUANTIDADE, DESCRICAO) VALUES (2, 1, 3, 1, 'Q900');
INSERT INTO NF_SERVICOS (CODIGO, IDNF, DESCRICAO) VALUES (1, 1, 'S900');
INSERT INTO NF_OPERACOES (ID, IDNF, DESCRICAO) VALUES (1, 1, 'OP900');
INSERT INTO NF_FATURA (ID, IDNF, PARCELA, VALOR) VALUES (1, 1, 1, 12);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDPRODUTO, VALOR) VALUES (1, 1, 1, 1);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (2, 901, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, DESCRICAO) VALUES (3, 2, 2, 'P901');
INSERT INTO NF_OPERACOES (ID, IDNF, DESCRICAO) VALUES (2, 2, 'OP901');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (1, 500, 'ZZZ');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (2, 1000, 'AAA');
CREATE TABLE RECUSA (VALOR NUMERIC(18,4));
CREATE TABLE FALHA_TESTE (PARCELA INTEGER);
CREATE EXCEPTION E_RECUSA 'recusado pelo teste';
CREATE EXCEPTION E_TESTE 'falha de teste';
SET TERM ^ ;
CREATE TRIGGER NF_DEVOLUCOES_RECUSA FOR NF_DEVOLUCOES ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
  IF (EXISTS (SELECT 1 FROM RECUSA WHERE VALOR = NEW.VALOR)) THEN
    EXCEPTION E_RECUSA;
END^
CREATE TRIGGER NF_FATURA_FALHA FOR NF_FATURA ACTIVE BEFORE INSERT POSITION 5 AS
BEGIN
  IF (EXISTS (SELECT 1 FROM FALHA_TESTE WHERE PARCELA = NEW.PARCELA)) THEN
    EXCEPTION E_TESTE;
END^
SET TERM ; ^
)";

// One document and its child rows, whatever their keys: the ones of the point-of-sale side
// against the main side's, digests left out (the main side has none).
// Pointers compare by what they name.
std::string Documento(const Base& db, int documento, bool comMD5) {
    std::string s = LinhasSem(db,
                              "SELECT C.*" + Nomeados("NF") +
                                  " FROM NF C WHERE C.DOCUMENTO = " + std::to_string(documento),
                              {"CODIGO", "IDNFBASEADA"});
    for (const auto& [tabela, chave] : kFilhas)
        s += std::string(tabela) + "\n" +
             LinhasSem(db,
                       std::string("SELECT C.*") + Nomeados(tabela) + " FROM " + tabela +
                           " C JOIN NF N ON N.CODIGO = C.IDNF WHERE N.DOCUMENTO = " +
                           std::to_string(documento),
                       {chave, "IDNF", "IDNFORIGEM", "IDNFPRODUTOORIGEM", comMD5 ? "" : "MD5"});
    return s;
}

}  // namespace

TEST(SincronizaMultiBase, TwoDatabasesNumberedFromOneGetEveryDocumentOnceAndWhole) {
    // What the point-of-sale side holds at the end, whatever keys it gave: its own documents as
    // they were, the main side's documents whole, each child row with its own document.
    std::string inteiros;
    static const struct {
        const char* caso;
        const char* prepara;  // statements on the point-of-sale side before the first run
        bool morre;           // the program is killed in the first run
    } kCasos[] = {
        {"a copy", "", false},
        {"a refused return in document 402", "INSERT INTO RECUSA VALUES (13);", false},
        {"the program killed at document 402's second installment",
         "INSERT INTO FALHA_TESTE VALUES (2);", true},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        Base dados(kDocumentosDe1);
        Base pdv(kPdvDe1 + std::string(c.prepara));
        const std::string proprios = Documento(pdv, 900, true) + Documento(pdv, 901, true);

        if (c.morre) {
            ASSERT_NO_FATAL_FAILURE(CopiaQueMorre(dados, pdv));
        } else {
            Programa programa(dados, pdv);
            SincronizaMultiBase();
            if (*c.prepara) {
                // The refused return takes its whole document back with it, and is listed.
                ASSERT_EQ(programa.operador.vistas.size(), 1u);
                const auto& m = programa.operador.vistas[0];
                EXPECT_EQ(m.tipo, MSG_WAR);
                EXPECT_THAT(m.detalhes,
                            HasSubstr("NF CODIGO 2 (DOCUMENTO 402, MODELO 65, SERIE 1) e as suas "
                                      "linhas: NF_DEVOLUCOES ID 2: "));
                EXPECT_THAT(m.detalhes, HasSubstr("recusado pelo teste"));
            } else {
                EXPECT_TRUE(programa.operador.vistas.empty());
            }
        }
        // Whatever happened to document 402, the other documents are whole (403 went with 401,
        // which names it), 402 is not there at all, and the side's own are untouched. Every
        // pointer names the document and item it names on the main side.
        const bool completo = !*c.prepara;
        EXPECT_EQ(Linhas(pdv, "SELECT DOCUMENTO FROM NF ORDER BY DOCUMENTO"),
                  completo ? "401\n402\n403\n900\n901\n" : "401\n403\n900\n901\n");
        EXPECT_EQ(Documento(pdv, 401, false), Documento(dados, 401, false));
        EXPECT_EQ(Documento(pdv, 403, false), Documento(dados, 403, false));
        EXPECT_THAT(Documento(pdv, 403, false), HasSubstr("NF 900/65/1 item 2"));
        if (!completo) {
            EXPECT_EQ(Valor(pdv,
                            "SELECT COUNT(*) FROM INTEGRIDADE WHERE COD = 'NF' AND CODID "
                            "NOT IN (SELECT CODIGO FROM NF)"),
                      "0");
            for (const auto& [tabela, chave] : kFilhas)
                EXPECT_EQ(Valor(pdv, std::string("SELECT COUNT(*) FROM ") + tabela +
                                         " WHERE IDNF NOT IN (SELECT CODIGO FROM NF WHERE "
                                         "DOCUMENTO IN (401, 403, 900, 901))"),
                          "0")
                    << tabela;
            EXPECT_THAT(LinhasSem(pdv, kIntegridadeSemChaves, {}), Not(HasSubstr("402")));
        }
        EXPECT_EQ(Documento(pdv, 900, true) + Documento(pdv, 901, true), proprios);

        // The next start, with nothing in the way, completes the copy; one more changes nothing.
        pdv.run("DELETE FROM RECUSA; DELETE FROM FALHA_TESTE;");
        for (int vez = 1; vez <= 2; ++vez) {
            SCOPED_TRACE("start " + std::to_string(vez) + " after");
            const std::string antes = Estado(dados, pdv);
            Programa programa(dados, pdv);
            SincronizaMultiBase();
            EXPECT_TRUE(programa.operador.vistas.empty());
            if (vez == 2 || completo) {
                EXPECT_EQ(Estado(dados, pdv), antes);
            }
        }
        for (int documento : {401, 402, 403}) {
            SCOPED_TRACE(documento);
            EXPECT_EQ(Documento(pdv, documento, false), Documento(dados, documento, false));
        }
        EXPECT_EQ(
            Linhas(pdv, "SELECT C.DESCRICAO" + Nomeados("NF_PRODUTOS") +
                            " FROM NF_PRODUTOS C WHERE C.DESCRICAO IN ('A401', 'B402') ORDER BY 1"),
            "A401|0|0\nB402|NF 401/65/1|NF 401/65/1 item 2\n");
        EXPECT_EQ(Documento(pdv, 900, true) + Documento(pdv, 901, true), proprios);
        // Every copied child row has the digest of its own row, the side's own rows none (the
        // main side's 900 is this side's own).
        for (const auto& [tabela, chave] : kFilhas)
            EXPECT_EQ(Linhas(pdv, std::string("SELECT N.DOCUMENTO < 900, COUNT(*) FROM ") + tabela +
                                      " C JOIN NF N ON N.CODIGO = C.IDNF WHERE C.MD5 IS NOT NULL "
                                      "GROUP BY 1 ORDER BY 1"),
                      Linhas(dados, std::string("SELECT TRUE, COUNT(*) FROM ") + tabela +
                                        " C JOIN NF N ON N.CODIGO = C.IDNF WHERE N.DOCUMENTO "
                                        "< 900 HAVING COUNT(*) > 0"))
                << tabela;
        // The digests cover the pointers as written on this side.
        const std::string nf401 = Valor(pdv, "SELECT CODIGO FROM NF WHERE DOCUMENTO = 401");
        const std::string b401 = Valor(pdv,
                                       "SELECT P.CODIGO FROM NF_PRODUTOS P JOIN NF N ON N.CODIGO "
                                       "= P.IDNF WHERE N.DOCUMENTO = 401 AND P.DESCRICAO = 'B401'");
        EXPECT_EQ(Valor(pdv,
                        "SELECT P.MD5 FROM NF_PRODUTOS P JOIN NF N ON N.CODIGO = P.IDNF "
                        "WHERE N.DOCUMENTO = 402 AND P.DESCRICAO = 'B402'"),
                  MD5Texto("217B402" + nf401 + b401));
        EXPECT_EQ(Valor(pdv,
                        "SELECT D.MD5 FROM NF_DEVOLUCOES D JOIN NF N ON N.CODIGO = D.IDNF "
                        "WHERE N.DOCUMENTO = 402"),
                  MD5Texto(nf401 + "3113"));
        EXPECT_EQ(Linhas(pdv, "SELECT COO, MD5 FROM ECF_DOCUMENTOSEMITIDOS ORDER BY COO"),
                  "500|ZZZ\n1000|AAA\n1001|BBB\n1002|null\n");
        EXPECT_EQ(LinhasSem(pdv, kIntegridadeSemChaves, {}),
                  "EDE 1000/AAA\nEDE 1001/BBB\nEDE 1002/null\nNF 401\nNF 402\nNF 403\n"
                  "NFO 401/DINHEIRO 401\nNFO 402/CARTAO 402\nNFO 403/PIX 403\n"
                  "NFP 401/A401\nNFP 401/B401\nNFP 401/C401\nNFP 402/A402\nNFP 402/B402\n"
                  "NFP 403/A403\n");
        if (inteiros.empty())
            inteiros = Documentos(pdv);
        else
            EXPECT_EQ(Documentos(pdv), inteiros);
    }
}

// The child of the case above in which the program is killed: the copy on the databases of the
// zelkconfig.ini in the folder named by ZELK_MULTIBASE_FILHO, dying at the first database
// failure as a power cut would, with the document's transaction open.
TEST(SincronizaMultiBase, ComoFilho) {
    const char* pasta = std::getenv(kVariavelFilho);
    if (!pasta)
        GTEST_SKIP() << "runs as the child of "
                        "AFailureInADocumentLeavesNoTraceOfItAndTheNextStartCopiesItWhole";
    platform::system::setProgramFolder(pasta);
    testsupport::OperadorTeste operador;
    auto dm = std::make_unique<TdmConnection>();
    const auto morre = [](TFDConnection&, const platform::db::Error& e) {
        const std::string texto = e.what();
        if (texto.find("falha de teste") != std::string::npos ||
            texto.find("FALHA_TESTE") != std::string::npos)
            ::raise(SIGKILL);
    };
    dm->FDConnection1.OnError = morre;
    dm->FDConnectionPDV.OnError = morre;
    SincronizaMultiBase();
    ADD_FAILURE() << "the copy ended without meeting the failure";
}

TEST(SincronizaMultiBase,
     AFailureAmongTheMasterTablesKeepsWhatWasWrittenAndSwitchesTheTriggersBackOn) {
    // The other side's units carry a column that the main side holds as a number.
    Base dados(R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (1, 301, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (1, 1, 'A');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (2, 1, 'B');
INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (1, 1000, 'AAA');
ALTER TABLE UNIDADES ADD EXTRA INTEGER;
ALTER TRIGGER CIDADE_BI INACTIVE;
)");
    Base pdv(R"(
ALTER TABLE UNIDADES ADD EXTRA VARCHAR(10);
INSERT INTO CONFIG (ID, PDV_USACOMANDA) VALUES (1, 1);
INSERT INTO TRIBUTACAO (CODIGO, DESCRICAO) VALUES (1, 'ISENTO');
INSERT INTO UNIDADES (CODIGO, SIGLA, EXTRA) VALUES (1, 'UN', 'abc');
INSERT INTO PRODUTOS (CODIGO, DESCRICAO) VALUES (1, 'COCA-COLA 2L');
)");
    // A failure among the master tables, with the triggers off: the documents and the tables
    // before it are copied, the ones after it are not, and the triggers are on again.
    Programa programa(dados, pdv);
    SincronizaMultiBase();
    ASSERT_EQ(programa.operador.vistas.size(), 1u);
    const auto& m = programa.operador.vistas[0];
    EXPECT_EQ(m.tipo, ERR_OTHER);
    EXPECT_EQ(m.texto, "Não foi possível enviar a solicitação!");
    EXPECT_THAT(m.detalhes, HasSubstr("abc"));
    EXPECT_EQ(Linhas(pdv, "SELECT CODIGO, IDNF FROM NF_PRODUTOS ORDER BY CODIGO"), "1|1\n2|1\n");
    EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM ECF_DOCUMENTOSEMITIDOS"), "1");
    EXPECT_EQ(Linhas(dados, "SELECT ID, PDV_USACOMANDA FROM CONFIG"), "1|1\n");
    EXPECT_EQ(Linhas(dados, "SELECT CODIGO, DESCRICAO FROM TRIBUTACAO"), "1|ISENTO\n");
    EXPECT_EQ(Valor(dados, "SELECT COUNT(*) FROM UNIDADES"), "0");
    EXPECT_EQ(Valor(dados, "SELECT COUNT(*) FROM PRODUTOS"), "0");
    EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
}

TEST(SincronizaMultiBase, ANamedTableOutsideTheCopyIsRefused) {
    Base dados;
    Base pdv;
    Programa programa(dados, pdv);
    static const struct {
        const char* tabela;
        const char* chave;
    } kCasos[] = {
        {"NF", "IDNF"},
        {"NF_PRODUTOS", "CODIGO"},
        {"NF_PRODUTOS WHERE 1=1 OR IDNF", "IDNF"},
        {"ECF_DOCUMENTOSEMITIDOS", "ID"},
        {"USUARIOS", "CODIGO"},
        {"PRODUTOS", "IDNF"},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(std::string(c.tabela) + "/" + c.chave);
        EXPECT_THROW(CopiaTabela(1, 1, c.tabela, c.chave), std::invalid_argument);
        EXPECT_THROW(CopiaCadastro(c.tabela, c.chave), std::invalid_argument);
    }
}

TEST(CopiaTabela, IntegrityRowsGoOverOncePerPair) {
    Base dados(
        "INSERT INTO INTEGRIDADE (ID, COD, CODID) VALUES (1, 'NF', 1);"
        "INSERT INTO INTEGRIDADE (ID, COD, CODID) VALUES (2, 'NFP', 1);"
        "INSERT INTO INTEGRIDADE (ID, COD, CODID) VALUES (3, 'NF', 2);");
    Base pdv("INSERT INTO INTEGRIDADE (ID, COD, CODID) VALUES (7, 'NF', 1);");
    Programa programa(dados, pdv);
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("call " + std::to_string(vez));
        CopiaTabela(0, 0, "INTEGRIDADE", "CODID");
        EXPECT_EQ(Linhas(pdv, "SELECT ID, COD, CODID FROM INTEGRIDADE ORDER BY ID"),
                  "2|NFP|1\n3|NF|2\n7|NF|1\n");
    }
}

TEST(CopiaCadastro, WalksATableOfAnySizeAPageAtATime) {
    // Persons 1 to 1001 on the point-of-sale side; the main side lacks the last one and has an
    // old name for 500, at the end of the first page.
    const auto pessoas = [](int ultima, int velha) {
        return "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE P INTEGER = 1; BEGIN WHILE (P <= " +
               std::to_string(ultima) +
               ") DO BEGIN INSERT INTO PESSOAS (CODIGO, NOME) VALUES (:P, IIF(:P = " +
               std::to_string(velha) +
               ", 'VELHO', 'P' || :P)); P = P + 1; END END^\n"
               "SET TERM ; ^\n";
    };
    Base dados(pessoas(1000, 500));
    Base pdv(pessoas(1001, 0));
    Programa programa(dados, pdv);
    CopiaCadastro("PESSOAS", "CODIGO");
    EXPECT_EQ(Valor(dados, "SELECT COUNT(*) FROM PESSOAS"), "1001");
    EXPECT_EQ(Linhas(dados,
                     "SELECT CODIGO, NOME FROM PESSOAS WHERE CODIGO IN (1, 500, 501, 1001) "
                     "ORDER BY CODIGO"),
              "1|P1\n500|P500\n501|P501\n1001|P1001\n");
}

TEST(SincronizaMultiBase, AProgramKilledAmongTheMasterTablesFindsTheTriggersOffAndSwitchesThemOn) {
    // The main side refuses a person named MORRE, with the triggers off: the child dies there.
    Base dados(
        "ALTER TABLE PESSOAS ADD CONSTRAINT FALHA_TESTE CHECK (NOME IS DISTINCT FROM 'MORRE');");
    Base pdv(R"(
INSERT INTO CONFIG (ID, PDV_USACOMANDA) VALUES (1, 1);
INSERT INTO PRODUTOS (CODIGO, DESCRICAO) VALUES (1, 'COCA-COLA 2L');
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (1, 'MARIA');
INSERT INTO PESSOAS (CODIGO, NOME) VALUES (2, 'MORRE');
)");
    testsupport::TempDir pasta;
    ASSERT_NO_FATAL_FAILURE(CopiaQueMorre(dados, pdv, pasta));
    // Killed halfway through the master tables (products done, persons not), and Firebird
    // cannot take a committed ALTER TRIGGER back: the triggers are off, and the note says so.
    EXPECT_EQ(Linhas(dados, "SELECT CODIGO, DESCRICAO FROM PRODUTOS"), "1|COCA-COLA 2L\n");
    EXPECT_EQ(Linhas(dados, "SELECT CODIGO, NOME FROM PESSOAS"), "1|MARIA\n");
    const std::string nota = pasta.file("zelkmultibase.triggers");
    ASSERT_TRUE(std::filesystem::exists(nota));
    ASSERT_NE(Valor(dados, kTriggersInativos), "0");

    // The next start switches them on before anything else, also when the copy does not run
    // (the host of the point-of-sale side out of reach); a later start finds nothing to do.
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("start " + std::to_string(vez));
        platform::system::setProgramFolder(pasta.path());
        {
            testsupport::OperadorTeste operador;
            auto dm = std::make_unique<TdmConnection>();
            EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
            EXPECT_EQ(Valor(dados,
                            "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME IN "
                            "('NF_BI', 'NF_PRODUTOS_BI') AND RDB$TRIGGER_INACTIVE = 0"),
                      "2");
            EXPECT_FALSE(std::filesystem::exists(nota));
            EXPECT_TRUE(operador.vistas.empty());
            EXPECT_EQ(Linhas(dados, "SELECT CODIGO, NOME FROM PESSOAS"), "1|MARIA\n");
        }
        platform::db::clearPool();
        platform::system::setProgramFolder({});
    }
}

TEST(SincronizaMultiBase, ATextTooLongForThisSideRefusesItsDocumentUntilItsColumnHoldsIt) {
    // The main side's item descriptions hold 300 characters and its observations 2,500; this
    // side's 250 and 2,000. Document 501 has an item of 300 characters, 502 an observation of
    // 2,500, 503 a return of 501; 504 an item of 250 characters with accents (they fit) whose
    // pointers, like its return's, name documents and items that neither side has.
    const std::string d300(300, 'D');
    const std::string o2500(2500, 'O');
    std::string c250;
    for (int i = 0; i < 125; ++i) c250 += "ÇA";
    Base dados(R"(
ALTER TABLE NF_PRODUTOS ALTER COLUMN DESCRICAO TYPE VARCHAR(300);
ALTER TABLE NF ALTER COLUMN OBSERVACAO TYPE VARCHAR(2500);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (1, 501, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (1, 1, 'CURTO');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (2, 1, ')" +
               d300 + R"(');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, OBSERVACAO) VALUES (2, 502, '65', 1, ')" +
               o2500 + R"(');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (3, 503, '65', 1);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, VALOR) VALUES (1, 3, 1, 5);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (4, 504, '65', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM)
  VALUES (3, 4, ')" +
               c250 + R"(', 99, 98);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, VALOR) VALUES (2, 4, 97, 1);
)");
    Base pdv;
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("start " + std::to_string(vez));
        Programa programa(dados, pdv);
        SincronizaMultiBase();
        // Nothing of 501, 502 and 503; 504 whole, its text not cut, its pointers null.
        EXPECT_EQ(Linhas(pdv, "SELECT DOCUMENTO FROM NF"), "504\n");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS"), "1");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_DEVOLUCOES"), "1");
        EXPECT_EQ(Linhas(pdv, "SELECT DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM FROM NF_PRODUTOS"),
                  c250 + "|null|null\n");
        EXPECT_EQ(Valor(pdv, "SELECT IDNFORIGEM FROM NF_DEVOLUCOES"), "null");
        EXPECT_EQ(LinhasSem(pdv, kIntegridadeSemChaves, {}), "NF 504\nNFP 504/" + c250 + "\n");

        // Each refusal names its document, the column and both lengths; the null pointers are
        // listed when they are written.
        ASSERT_EQ(programa.operador.vistas.size(), 1u);
        const auto& m = programa.operador.vistas[0];
        EXPECT_EQ(m.tipo, MSG_WAR);
        EXPECT_EQ(m.texto, kRecusados);
        EXPECT_THAT(m.detalhes, HasSubstr("NF CODIGO 1 (DOCUMENTO 501, MODELO 65, SERIE 1) e as "
                                          "suas linhas: NF_PRODUTOS CODIGO 2: o texto de "
                                          "DESCRICAO tem 300 caracteres e a coluna comporta 250"));
        EXPECT_THAT(m.detalhes, HasSubstr("NF CODIGO 2 (DOCUMENTO 502, MODELO 65, SERIE 1) e as "
                                          "suas linhas: o texto de OBSERVACAO tem 2500 caracteres "
                                          "e a coluna comporta 2000"));
        EXPECT_THAT(m.detalhes, HasSubstr("NF CODIGO 3 (DOCUMENTO 503, MODELO 65, SERIE 1): "
                                          "nomeia NF CODIGO 1, que não foi copiado"));
        const char* kAnulados[] = {
            "NF_PRODUTOS CODIGO 3 de NF CODIGO 4 (DOCUMENTO 504, MODELO 65, SERIE 1): IDNFORIGEM "
            "99 não existe em nenhuma das bases; gravado nulo",
            "NF_PRODUTOS CODIGO 3 de NF CODIGO 4 (DOCUMENTO 504, MODELO 65, SERIE 1): "
            "IDNFPRODUTOORIGEM 98 (item) não existe em nenhuma das bases; gravado nulo",
            "NF_DEVOLUCOES ID 2 de NF CODIGO 4 (DOCUMENTO 504, MODELO 65, SERIE 1): IDNFORIGEM "
            "97 não existe em nenhuma das bases; gravado nulo",
        };
        for (const char* a : kAnulados) {
            if (vez == 1)
                EXPECT_THAT(m.detalhes, HasSubstr(a));
            else
                EXPECT_THAT(m.detalhes, Not(HasSubstr(a)));
        }
    }

    // Once this side's columns hold them, the next start copies the three documents whole.
    pdv.run(
        "ALTER TABLE NF_PRODUTOS ALTER COLUMN DESCRICAO TYPE VARCHAR(300);"
        "ALTER TABLE NF ALTER COLUMN OBSERVACAO TYPE VARCHAR(2500);");
    Programa programa(dados, pdv);
    SincronizaMultiBase();
    EXPECT_TRUE(programa.operador.vistas.empty());
    for (int documento : {501, 502, 503}) {
        SCOPED_TRACE(documento);
        EXPECT_EQ(Documento(pdv, documento, false), Documento(dados, documento, false));
    }
    EXPECT_EQ(Valor(pdv,
                    "SELECT CHAR_LENGTH(DESCRICAO) FROM NF_PRODUTOS WHERE CODIGO = "
                    "(SELECT MAX(CODIGO) FROM NF_PRODUTOS WHERE DESCRICAO STARTING 'DDD')"),
              "300");
    EXPECT_EQ(Valor(pdv, "SELECT CHAR_LENGTH(OBSERVACAO) FROM NF WHERE DOCUMENTO = 502"), "2500");
    EXPECT_EQ(Valor(pdv, "SELECT MD5 FROM NF_PRODUTOS WHERE DESCRICAO STARTING 'DDD'"),
              MD5Texto(d300));
    EXPECT_EQ(Linhas(pdv, "SELECT CAST(C.VALOR AS INTEGER)" + Nomeados("NF_DEVOLUCOES") +
                              " FROM NF_DEVOLUCOES C ORDER BY 1"),
              "1|null\n5|NF 501/65/1\n");
}

namespace {
constexpr const char* kVariavelLimite = "ZELK_MULTIBASE_LIMITE";
}

TEST(SincronizaMultiBase, ADatabaseThatCannotGrowStopsTheCopyNamingTheDocument) {
    // Documents with long observations, to a point-of-sale side whose file may grow by little
    // more than a few of them (the child process copies under a file-size limit, as a full disk).
    std::string documentos =
        "SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE D INTEGER = 1; BEGIN "
        "WHILE (D <= 500) DO BEGIN "
        "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, OBSERVACAO) VALUES "
        "(:D, 700 + :D, '65', 1, RPAD('OBS ' || :D, 2000, 'O')); "
        "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, OBS, OBSITEM) "
        "VALUES (:D, :D, 'ITEM ' || :D, RPAD('A', 500, 'A'), "
        "RPAD('B', 500, 'B')); D = D + 1; END END^\nSET TERM ; ^\n";
    Base dados(documentos);
    Base pdv;
    const auto tamanho = std::filesystem::file_size(pdv.path());
    {
        testsupport::TempDir pasta;
        testsupport::writeFile(pasta.file("zelkconfig.ini"), Ini(dados, pdv));
        platform::db::clearPool();
        testsupport::Processo::Opcoes opcoes;
        opcoes.ambiente = {std::string(kVariavelFilho) + "=" + pasta.path(),
                           std::string(kVariavelLimite) + "=" + std::to_string(tamanho)};
        opcoes.saida = pasta.file("saida.txt");
        testsupport::Processo filho({platform::system::programPath(),
                                     "--gtest_filter=SincronizaMultiBase.ComoFilhoSemEspaco"},
                                    opcoes);
        const std::optional<int> status = filho.espera(std::chrono::seconds(120));
        ASSERT_TRUE(status) << "the child did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << testsupport::readFile(pasta.file("saida.txt"));
    }
    // Some documents went, each whole; the next start, with room, copies the rest.
    const std::string copiados = Valor(pdv, "SELECT COUNT(*) FROM NF");
    EXPECT_NE(copiados, "500");
    EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS"), copiados);
    EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM INTEGRIDADE WHERE COD = 'NF'"), copiados);
    Programa programa(dados, pdv);
    SincronizaMultiBase();
    EXPECT_TRUE(programa.operador.vistas.empty());
    EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF"), "500");
    EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM NF_PRODUTOS"), "500");
}

// The child of the case above: the copy with the point-of-sale side's file unable to grow past
// the size in ZELK_MULTIBASE_LIMITE.
TEST(SincronizaMultiBase, ComoFilhoSemEspaco) {
    const char* pasta = std::getenv(kVariavelFilho);
    const char* limite = std::getenv(kVariavelLimite);
    if (!pasta || !limite)
        GTEST_SKIP() << "runs as the child of ADatabaseThatCannotGrowStopsTheCopyNamingTheDocument";
    platform::system::setProgramFolder(pasta);
    testsupport::OperadorTeste operador;
    auto dm = std::make_unique<TdmConnection>();
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit tamanho{std::strtoul(limite, nullptr, 10), std::strtoul(limite, nullptr, 10)};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tamanho), 0);
    SincronizaMultiBase();
    ASSERT_EQ(operador.vistas.size(), 1u);
    const auto& m = operador.vistas[0];
    EXPECT_EQ(m.tipo, ERR_OTHER);
    EXPECT_THAT(m.detalhes,
                testing::ContainsRegex("^NF CODIGO [0-9]+ \\(DOCUMENTO [0-9]+, MODELO 65, SERIE "
                                       "1\\): "));
    EXPECT_THAT(m.detalhes, HasSubstr("I/O error"));
}

// ---- The note at start-up, and documents that their keys do not tell apart -------------------

namespace {

// How the main side is at a case's first start.
enum class Principal {
    Presente,
    ArquivoMovido,  // its file moved away
    HostMudo,       // its server's host drops every connection request
};

// A loopback port whose listener takes no connection and whose queue is full: it drops every
// connection request unanswered, as a host that is off behind a router does. A plain connect
// there waits for minutes.
class HostMudo {
public:
    HostMudo() : m_escuta(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_escuta < 0 || ::bind(m_escuta, reinterpret_cast<sockaddr*>(&a), n) != 0 ||
            ::listen(m_escuta, 0) != 0 ||
            ::getsockname(m_escuta, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            throw std::runtime_error("no listener");
        m_porta = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            m_fila.push_back(fd);
        }
    }
    ~HostMudo() {
        for (int fd : m_fila) ::close(fd);
        ::close(m_escuta);
    }
    HostMudo(const HostMudo&) = delete;
    HostMudo& operator=(const HostMudo&) = delete;
    uint16_t porta() const { return m_porta; }

private:
    int m_escuta;
    uint16_t m_porta = 0;
    std::vector<int> m_fila;
};

// The program in pasta started once on zelkconfig.ini (APP.BAT beside it notes that it ran):
// what the operator was shown and the company it read.
struct Inicio {
    std::vector<testsupport::OperadorTeste::Mensagem> vistas;
    int32_t empresa = -1;
};
Inicio Inicia(const testsupport::TempDir& pasta, const std::string& ini) {
    testsupport::writeFile(pasta.file("zelkconfig.ini"), ini);
    testsupport::writeFile(pasta.file("APP.BAT"), ": > \"$(dirname \"$0\")/rodou\"\n");
    std::filesystem::remove(pasta.file("rodou"));
    platform::system::setProgramFolder(pasta.path());
    Inicio inicio;
    {
        testsupport::OperadorTeste operador;
        auto dm = std::make_unique<TdmConnection>();
        inicio.empresa = dm->Empresa;
        inicio.vistas = operador.vistas;
    }
    platform::db::clearPool();
    platform::system::setProgramFolder({});
    return inicio;
}

bool AppBatRodou(const testsupport::TempDir& pasta) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(pasta.file("rodou"))) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string IniDoCaso(const Base& principal, const std::string& caminho, const Base& pdv,
                      const char* ip) {
    return std::string("[BANCO_DADOS]\nUSERBD=") + principal.user() +
           "\nPASSBD=" + principal.password() + "\nPATH=" + caminho + "\nEMPRESA=7\n" +
           pdv.iniSection("BANCO_PDV") + "IP=" + ip + "\n";
}

std::string LogDoDia(const testsupport::TempDir& pasta) {
    try {
        return testsupport::readFile(
            pasta.file("log/" + SoNumeros(platform::dateToText(platform::now())) + ".zelkmoor"));
    } catch (const std::exception&) {
        return {};
    }
}

// The note's lines, in its order; "sem nota" when there is none.
std::string Nota(const testsupport::TempDir& pasta) {
    const std::string arquivo = pasta.file("zelkmultibase.triggers");
    return std::filesystem::exists(arquivo) ? testsupport::readFile(arquivo) : "sem nota";
}

constexpr const char* kChaveX = "35240112345678000190550010000012341000000011";
constexpr const char* kChaveY = "35240198765432000110550010000012341000000022";
constexpr const char* kChaveZ = "35240155555555000155550010000013001000000033";

}  // namespace

TEST(SincronizaMultiBase,
     AStartGoesOnWithoutTheNotesDatabaseAndNoPointerTakesADocumentItsKeysCannotTell) {
    const std::string fornecedores = std::string(R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, CHAVENFE, NOMEPESSOA) VALUES (1, 1234, '55', 1, ')") +
                                     kChaveX + R"(', 'FORNECEDOR X');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, CHAVENFE, NOMEPESSOA) VALUES (2, 1234, '55', 1, ')" +
                                     kChaveY + R"(', 'FORNECEDOR Y');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDNFBASEADA) VALUES (3, 90, '65', 1, 2);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, CHAVENFE, NOMEPESSOA) VALUES (4, 1300, '55', 1, ')" +
                                     kChaveZ + R"(', 'FORNECEDOR Z');
)";
    const std::string fornecedoresAqui = std::string(R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, CHAVENFE, NOMEPESSOA) VALUES (7, 1234, '55', 1, ')") +
                                         kChaveX + R"(', 'FORNECEDOR X');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (8, 1300, '55', 1, 'FORNECEDOR Z');
)";
    const struct {
        const char* caso;
        std::string dados;     // the main side (BANCO_DADOS): the copy's source
        std::string pdv;       // the point-of-sale side: its target
        bool notaDaPrincipal;  // a copy left the main side's triggers off, and the note names it
        bool outraNaNota;      // it did so on a database X this program no longer runs on
        Principal principal;   // the main side at the first start
        const char* ip;        // of section BANCO_PDV: the copy runs when it answers
        const char* noLog;     // what the first start's daily log says of the note ("": nothing)
        std::string listados;  // the first start's warning ("": none)
        std::vector<std::pair<const char*, const char*>> naPdv;  // statement, rows after each start
    } kCasos[] = {
        {"the note, and the main side's file moved away",
         "",
         "",
         true,
         false,
         Principal::ArquivoMovido,
         "",
         "No such file or directory",
         "",
         {}},
        {"the note, and the main side's host silent",
         "",
         "",
         true,
         false,
         Principal::HostMudo,
         "",
         "atendeu na porta ",
         "",
         {}},
        {"a note of a database X, and a copy on this one",
         "",
         "",
         false,
         true,
         Principal::Presente,
         "127.0.0.1",
         "",
         "",
         {}},
        {"two documents of the point-of-sale side under the keys of the one a return names",
         R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (1, 70, '65', 1, 'ANA');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (1, 1, 'A70');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDNFBASEADA) VALUES (2, 71, '65', 1, 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM) VALUES (2, 2, 'R71', 1, 1);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, VALOR) VALUES (1, 2, 1, 5);
)",
         R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (3, 70, '65', 1, 'OUTRO');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (4, 70, '65', 1, 'ANA');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (4, 4, 'A70');
)",
         false,
         false,
         Principal::Presente,
         "127.0.0.1",
         "",
         "Ponteiros gravados nulos (as chaves do documento que nomeiam são de mais de um "
         "documento):\n"
         "NF CODIGO 2 (DOCUMENTO 71, MODELO 65, SERIE 1): IDNFBASEADA 1 nomeia NF CODIGO 1 "
         "(DOCUMENTO 70, MODELO 65, SERIE 1), cujas chaves nomeiam mais de um documento (NF "
         "CODIGO 3 e NF CODIGO 4 na base principal); gravado nulo\n"
         "NF_PRODUTOS CODIGO 2 de NF CODIGO 2 (DOCUMENTO 71, MODELO 65, SERIE 1): IDNFORIGEM 1 "
         "nomeia NF CODIGO 1 (DOCUMENTO 70, MODELO 65, SERIE 1), cujas chaves nomeiam mais de um "
         "documento (NF CODIGO 3 e NF CODIGO 4 na base principal); gravado nulo\n"
         "NF_PRODUTOS CODIGO 2 de NF CODIGO 2 (DOCUMENTO 71, MODELO 65, SERIE 1): "
         "IDNFPRODUTOORIGEM 1 (item) é de NF CODIGO 1 (DOCUMENTO 70, MODELO 65, SERIE 1), cujas "
         "chaves nomeiam mais de um documento (NF CODIGO 3 e NF CODIGO 4 na base principal); "
         "gravado nulo\n"
         "NF_DEVOLUCOES ID 1 de NF CODIGO 2 (DOCUMENTO 71, MODELO 65, SERIE 1): IDNFORIGEM 1 "
         "nomeia NF CODIGO 1 (DOCUMENTO 70, MODELO 65, SERIE 1), cujas chaves nomeiam mais de um "
         "documento (NF CODIGO 3 e NF CODIGO 4 na base principal); gravado nulo",
         {{"SELECT CODIGO, DOCUMENTO, NOMEPESSOA, IDNFBASEADA FROM NF ORDER BY CODIGO",
           "3|70|OUTRO|null\n4|70|ANA|null\n5|71|null|null\n"},
          {"SELECT DESCRICAO, IDNF, IDNFORIGEM, IDNFPRODUTOORIGEM FROM NF_PRODUTOS ORDER BY 1",
           "A70|4|null|null\nR71|5|null|null\n"},
          {"SELECT IDNF, IDNFORIGEM FROM NF_DEVOLUCOES", "5|null\n"}}},
        {"two documents without a number, one named by a return, the other by another",
         R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (1, NULL, '99', 1, 'PEDIDO A');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (1, 1, 'A');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (2, NULL, '99', 1, 'PEDIDO B');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO) VALUES (2, 2, 'B');
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDNFBASEADA) VALUES (3, 81, '65', 1, 2);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, IDNFORIGEM, IDNFPRODUTOORIGEM) VALUES (3, 3, 'R', 2, 2);
INSERT INTO NF_DEVOLUCOES (ID, IDNF, IDNFORIGEM, VALOR) VALUES (1, 3, 2, 5);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, IDNFBASEADA) VALUES (4, 82, '65', 1, 1);
)",
         "",
         false,
         false,
         Principal::Presente,
         "127.0.0.1",
         "",
         "Ponteiros gravados nulos (as chaves do documento que nomeiam são de mais de um "
         "documento):\n"
         "NF CODIGO 3 (DOCUMENTO 81, MODELO 65, SERIE 1): IDNFBASEADA 2 nomeia NF CODIGO 2 "
         "(DOCUMENTO nulo, MODELO 99, SERIE 1), cujas chaves nomeiam mais de um documento (NF "
         "CODIGO 1 e NF CODIGO 2 na outra base); gravado nulo\n"
         "NF_PRODUTOS CODIGO 3 de NF CODIGO 3 (DOCUMENTO 81, MODELO 65, SERIE 1): IDNFORIGEM 2 "
         "nomeia NF CODIGO 2 (DOCUMENTO nulo, MODELO 99, SERIE 1), cujas chaves nomeiam mais de "
         "um documento (NF CODIGO 1 e NF CODIGO 2 na outra base); gravado nulo\n"
         "NF_PRODUTOS CODIGO 3 de NF CODIGO 3 (DOCUMENTO 81, MODELO 65, SERIE 1): "
         "IDNFPRODUTOORIGEM 2 (item) é de NF CODIGO 2 (DOCUMENTO nulo, MODELO 99, SERIE 1), "
         "cujas chaves nomeiam mais de um documento (NF CODIGO 1 e NF CODIGO 2 na outra base); "
         "gravado nulo\n"
         "NF_DEVOLUCOES ID 1 de NF CODIGO 3 (DOCUMENTO 81, MODELO 65, SERIE 1): IDNFORIGEM 2 "
         "nomeia NF CODIGO 2 (DOCUMENTO nulo, MODELO 99, SERIE 1), cujas chaves nomeiam mais de "
         "um documento (NF CODIGO 1 e NF CODIGO 2 na outra base); gravado nulo\n\n"
         "Documentos não copiados (a base principal tem outro documento com as mesmas chaves):\n"
         "NF CODIGO 2 (DOCUMENTO nulo, MODELO 99, SERIE 1): outro documento desta cópia tomou as "
         "suas chaves: NF CODIGO 1 (DOCUMENTO nulo, MODELO 99, SERIE 1), gravado na base "
         "principal como NF CODIGO 1",
         {{"SELECT CODIGO, DOCUMENTO, NOMEPESSOA, IDNFBASEADA FROM NF ORDER BY CODIGO",
           "1|null|PEDIDO A|null\n2|81|null|null\n3|82|null|1\n"},
          {"SELECT DESCRICAO, IDNF, IDNFORIGEM, IDNFPRODUTOORIGEM FROM NF_PRODUTOS ORDER BY 1",
           "A|1|null|null\nR|2|null|null\n"},
          {"SELECT IDNF, IDNFORIGEM FROM NF_DEVOLUCOES", "2|null\n"}}},
        {"two suppliers' invoices under one number, and one entered here without its key",
         fornecedores,
         fornecedoresAqui,
         false,
         false,
         Principal::Presente,
         "127.0.0.1",
         "",
         "Documentos não copiados (a base principal tem outro documento com as mesmas chaves):\n"
         "NF CODIGO 4 (DOCUMENTO 1300, MODELO 55, SERIE 1): a base principal tem NF CODIGO 8 com "
         "as mesmas chaves; diferem CHAVENFE",
         {{"SELECT CODIGO, DOCUMENTO, NOMEPESSOA, IDNFBASEADA FROM NF ORDER BY CODIGO",
           "7|1234|FORNECEDOR X|null\n8|1300|FORNECEDOR Z|null\n9|1234|FORNECEDOR Y|null\n"
           "10|90|null|9\n"}}},
        {"a sale cancelled and a sale with another item, both left alone",
         R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA, STATUS, CANCELADA) VALUES (1, 60, '65', 1, 'ANA', 'C', 1);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (1, 1, 'COCA', 9.5);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (2, 61, '65', 1, 'JOSE');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (2, 2, 'AGUA', 3);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (3, 2, 'SUCO DE UVA', 7);
)",
         R"(
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA, STATUS, CANCELADA) VALUES (5, 60, '65', 1, 'ANA', 'F', 0);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (5, 5, 'COCA', 9.5);
INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE, NOMEPESSOA) VALUES (6, 61, '65', 1, 'JOSE');
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (6, 6, 'AGUA', 3);
INSERT INTO NF_PRODUTOS (CODIGO, IDNF, DESCRICAO, VALORTOTAL) VALUES (7, 6, 'SUCO', 7);
)",
         false,
         false,
         Principal::Presente,
         "127.0.0.1",
         "",
         "Documentos não copiados (a base principal tem outro documento com as mesmas chaves):\n"
         "NF CODIGO 1 (DOCUMENTO 60, MODELO 65, SERIE 1): a base principal tem NF CODIGO 5 com "
         "as mesmas chaves; diferem STATUS, CANCELADA\n"
         "NF CODIGO 2 (DOCUMENTO 61, MODELO 65, SERIE 1): a base principal tem NF CODIGO 6 com "
         "as mesmas chaves; diferem NF_PRODUTOS linha 2 (DESCRICAO)",
         {{"SELECT CODIGO, DOCUMENTO, STATUS, CANCELADA FROM NF ORDER BY CODIGO",
           "5|60|F|0\n6|61|null|0\n"},
          {"SELECT IDNF, DESCRICAO FROM NF_PRODUTOS ORDER BY CODIGO", "5|COCA\n6|AGUA\n6|SUCO\n"}}},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        Base dados(c.dados);
        Base pdv(c.pdv);
        Base outra;
        testsupport::TempDir pasta;
        std::optional<HostMudo> mudo;
        if (c.principal == Principal::HostMudo) mudo.emplace();
        // How the configuration names the main side, and so does the note.
        const std::string principal =
            mudo ? "127.0.0.1/" + std::to_string(mudo->porta()) + ":" + dados.path()
                 : dados.location();
        std::string nota;
        if (c.notaDaPrincipal) {
            dados.run("EXECUTE PROCEDURE ALTERA_TRIGGERS(1);");
            nota += principal + "\n";
        }
        if (c.outraNaNota) {
            outra.run("EXECUTE PROCEDURE ALTERA_TRIGGERS(1);");
            nota = outra.location() + "\n" + nota;
        }
        if (!nota.empty()) testsupport::writeFile(pasta.file("zelkmultibase.triggers"), nota);
        platform::db::clearPool();

        if (c.principal == Principal::ArquivoMovido)
            std::filesystem::rename(dados.path(), dados.path() + ".fora");
        const Inicio primeiro = Inicia(pasta, IniDoCaso(dados, principal, pdv, c.ip));
        if (c.principal == Principal::ArquivoMovido)
            std::filesystem::rename(dados.path() + ".fora", dados.path());

        // The start went on as without the note: the company read, APP.BAT run, nothing shown
        // but what the copy lists.
        EXPECT_EQ(primeiro.empresa, 7);
        EXPECT_TRUE(AppBatRodou(pasta));
        EXPECT_EQ(primeiro.vistas.size(), c.listados.empty() ? 0u : 1u);
        for (const auto& m : primeiro.vistas) {
            EXPECT_EQ(m.tipo, MSG_WAR);
            EXPECT_EQ(m.texto, kRecusados);
            EXPECT_EQ(m.detalhes, c.listados);
        }
        for (const auto& [sql, linhas] : c.naPdv) EXPECT_EQ(Linhas(pdv, sql), linhas) << sql;
        // A database away keeps its line and its triggers off, and the daily log says why; X's
        // line and triggers are X's alone.
        const bool alcancou = c.principal == Principal::Presente;
        std::string fica;
        if (c.outraNaNota) fica += outra.location() + "\n";
        if (c.notaDaPrincipal && !alcancou) fica += principal + "\n";
        EXPECT_EQ(Nota(pasta), fica.empty() ? "sem nota" : fica);
        EXPECT_EQ(Valor(dados, kTriggersInativos) == "0", !c.notaDaPrincipal || alcancou);
        if (c.outraNaNota) EXPECT_NE(Valor(outra, kTriggersInativos), "0");
        const std::string log = LogDoDia(pasta);
        if (*c.noLog) {
            EXPECT_THAT(log, HasSubstr("religados neste"));
            EXPECT_THAT(log, HasSubstr(principal));
            EXPECT_THAT(log, HasSubstr(c.noLog));
        } else {
            EXPECT_THAT(log, Not(HasSubstr("religados neste")));
        }
        if (mudo) continue;  // nothing reaches it under that name

        // The next start that reaches each database of the note switches its triggers on and
        // takes it out of the note; the copy finds the documents it copied and copies none again.
        const Inicio segundo = Inicia(pasta, IniDoCaso(dados, dados.location(), pdv, c.ip));
        EXPECT_EQ(segundo.empresa, 7);
        for (const auto& [sql, linhas] : c.naPdv) EXPECT_EQ(Linhas(pdv, sql), linhas) << sql;
        EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
        if (c.outraNaNota) {
            EXPECT_NE(Valor(outra, kTriggersInativos), "0");
            const Inicio emX = Inicia(pasta, IniDoCaso(outra, outra.location(), pdv, c.ip));
            EXPECT_TRUE(emX.vistas.empty());
            EXPECT_EQ(Valor(outra, kTriggersInativos), "0");
        }
        EXPECT_EQ(Nota(pasta), "sem nota");
    }
}

TEST(SincronizaMultiBase, ANoteItDidNotWriteIsReadBoundedAndNoneOfItsLinesIsLost) {
    // Lines of another program or database, with bytes no text has; a note too big to be a note
    // of this program; a FIFO under the note's name, which a plain read would wait on for ever.
    const std::string binaria = std::string("\x01\x02 lixo\0bin\xE1rio\r\n", 17) + "\n/outra.fdb";
    const std::string grande(64 * 1024 + 1, 'x');
    static const struct {
        const char* caso;
        bool fifo;
        bool grande;
        bool copiaOsCadastros;  // else the copy stops before the master tables, with a message
    } kCasos[] = {
        {"lines with bytes no text has", false, false, true},
        {"a note past the size of any note of this program", false, true, false},
        {"a FIFO under the note's name", true, false, false},
    };
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.caso);
        Base dados;
        Base pdv("INSERT INTO PESSOAS (CODIGO, NOME) VALUES (1, 'MARIA');");
        testsupport::TempDir pasta;
        const std::string nota = pasta.file("zelkmultibase.triggers");
        if (c.fifo)
            ASSERT_EQ(::mkfifo(nota.c_str(), 0644), 0);
        else
            testsupport::writeFile(nota, c.grande ? grande : binaria);

        // The start reads the company and runs APP.BAT all the same.
        const Inicio inicio = Inicia(pasta, IniDoCaso(dados, dados.location(), pdv, "127.0.0.1"));
        EXPECT_EQ(inicio.empresa, 7);
        EXPECT_TRUE(AppBatRodou(pasta));
        // The triggers went off only where the note could take the database's line.
        EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
        EXPECT_EQ(Linhas(dados, "SELECT NOME FROM PESSOAS"), c.copiaOsCadastros ? "MARIA\n" : "");
        if (c.copiaOsCadastros) {
            EXPECT_TRUE(inicio.vistas.empty());
            // Rewritten twice (the line added, then taken out), every line is there as it was.
            EXPECT_EQ(testsupport::readFile(nota),
                      std::string("\x01\x02 lixo\0bin\xE1rio\n", 16) + "/outra.fdb\n");
        } else {
            ASSERT_EQ(inicio.vistas.size(), 1u);
            EXPECT_EQ(inicio.vistas[0].tipo, ERR_OTHER);
            EXPECT_THAT(inicio.vistas[0].detalhes, HasSubstr("zelkmultibase.triggers"));
            if (c.fifo)
                EXPECT_TRUE(std::filesystem::is_fifo(nota));
            else
                EXPECT_EQ(testsupport::readFile(nota), grande);
        }
    }
}

TEST(SincronizaMultiBase, RunsAtStartUpThroughTheServer) {
    if (!testsupport::tcpServerAvailable()) GTEST_SKIP() << "no Firebird server on loopback";
    const auto tcp = TestDatabase::Engine::Tcp;
    Base dados(
        "INSERT INTO NF (CODIGO, DOCUMENTO, MODELO, SERIE) VALUES (7, 1, '65', 1);"
        "INSERT INTO NF_PRODUTOS (CODIGO, IDNF, CODIGOPRODUTO, DESCRICAO) "
        "VALUES (7, 7, 1, 'A');"
        "INSERT INTO ECF_DOCUMENTOSEMITIDOS (ID, COO, MD5) VALUES (1, 5, NULL);",
        tcp);
    Base pdv(
        "INSERT INTO PRODUTOS (CODIGO, DESCRICAO) VALUES (1, 'COCA-COLA 2L');"
        "INSERT INTO CONFIG (ID) VALUES (1);",
        tcp);
    for (int vez = 1; vez <= 2; ++vez) {
        SCOPED_TRACE("start " + std::to_string(vez));
        // The host answers, so creating the module runs the copy.
        Programa programa(dados, pdv, "127.0.0.1");
        EXPECT_TRUE(programa.operador.vistas.empty());
        EXPECT_TRUE(programa.dm().VERSAO_PRODUCAO);
        EXPECT_EQ(Linhas(pdv, "SELECT CODIGO, IDNF, MD5 FROM NF_PRODUTOS"),
                  "1|1|" + MD5Texto("1A") + "\n");
        EXPECT_EQ(Linhas(pdv, "SELECT COO, MD5 FROM ECF_DOCUMENTOSEMITIDOS"), "5|null\n");
        EXPECT_EQ(Valor(pdv, "SELECT COUNT(*) FROM INTEGRIDADE"), "3");
        EXPECT_EQ(Valor(pdv, "SELECT MD5 FROM PRODUTOS"), MD5Texto("COCA-COLA 2LP0110"));
        EXPECT_EQ(Linhas(dados, "SELECT CODIGO, DESCRICAO FROM PRODUTOS"), "1|COCA-COLA 2L\n");
        EXPECT_EQ(Valor(dados, "SELECT COUNT(*) FROM CONFIG"), "1");
        EXPECT_EQ(Valor(dados, kTriggersInativos), "0");
    }
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TAplicacao app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
