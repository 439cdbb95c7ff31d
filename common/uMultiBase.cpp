#include "common/uMultiBase.h"

// Transaction policy: a document is copied as one transaction of FDTransaction1, together with
// the documents it points to that the target lacks. Their NF rows, child rows, integrity rows and
// digests are written inside it (the integrity routines are told to leave the commit to us) and
// committed once, when all are complete; a failure anywhere in between, or the process ending,
// rolls all of it back. A document the next start finds by its keys is therefore always whole,
// and its pointers name documents that are there; one it does not find is copied whole: nothing
// is left half-way that a later start would take for done.
//
// A fiscal-printer document is written with its integrity row in one transaction of its own.
// Everything else runs under the commit settings of its connection (each statement in one of
// its own, unless the connection's transaction was started by someone). There a row written
// before a failure is complete by itself: a fiscal-printer document gets its integrity row at
// every start whether or not it was copied then, and a master row is overwritten at every
// start.
//
// Keys: the two databases number their rows each on its own, both from 1, so a copied row's keys
// mean nothing in the target. A copied document, each of its child rows and each fiscal-printer
// document take a key of the target's own, the next value of the table's generator, the one
// the table's insert trigger would take; the document's id is that value, never the highest key
// of the table, which may be another document's. Copied rows are recognised by their matching
// columns, never by their keys.
//
// The target may refuse a row (a constraint, a trigger): applying an in-memory dataset reports
// that instead of throwing, and undoes that row alone. A refused document row or child row
// refuses its whole document: the transaction is rolled back, the refusal listed, and the next
// start, not finding the document, tries it again whole. So does a text longer than the
// target's column, which the dataset layer would cut: the copy checks every text before it
// assigns it, and the dataset layer keeps cutting for its other callers. Another refused row is
// noted and left out. A database that cannot write (a full disk) is no refusal: it ends the run.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/uConnection.h"
#include "common/uIntegridade.h"
#include "common/uMensagem.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/dataset/Value.h"
#include "platform/db/Error.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

namespace {

using platform::dataset::ClientDataset;
using platform::dataset::Dataset;
using platform::dataset::QueryDataset;
using platform::dataset::Value;

constexpr const char* kAguarde = "Sincronizando tabelas, aguarde...";
constexpr const char* kTituloAguarde = "MULTI BASE";
constexpr const char* kFalha = "não foi possível enviar a solicitação!";
constexpr const char* kTituloFalha = "OPS, ALGO DEU ERRADO!";
constexpr const char* kRecusados =
    "Alguns registros não foram copiados entre as bases. Veja o detalhamento.";

// ---- What is copied -----------------------------------------------------------------------

constexpr const char* kDocumentos = "NF";
constexpr const char* kCodigoDocumento = "CODIGO";
constexpr const char* kGeradorDocumento = "GEN_NF_ID";
// A null matches a null: a document without a series is found again at the next start.
constexpr const char* kBuscaDocumento =
    "SELECT * FROM NF WHERE DOCUMENTO IS NOT DISTINCT FROM :PARAM AND MODELO IS NOT DISTINCT "
    "FROM :PARAM1 AND SERIE IS NOT DISTINCT FROM :SERIE";
// The key of the document here under the same keys, the lowest first. Also the copied
// document found again, which it lacked a moment ago: it must be the one row just written,
// under the key it was given.
constexpr const char* kDocumentoAqui =
    "SELECT CODIGO FROM NF WHERE DOCUMENTO IS NOT DISTINCT FROM :PARAM AND MODELO IS NOT "
    "DISTINCT FROM :PARAM1 AND SERIE IS NOT DISTINCT FROM :SERIE ORDER BY CODIGO";
constexpr std::array<const char*, 3> kCamposDocumento = {"DOCUMENTO", "MODELO", "SERIE"};
constexpr const char* kChaveDocumento = "IDNF";

// Firebird keeps its trigger catalogue read-only; the schema's procedure switches the user
// triggers with ALTER TRIGGER, effective at the commit.
constexpr const char* kAlteraTriggers = "EXECUTE PROCEDURE ALTERA_TRIGGERS(:PARAM)";
constexpr int kDesligaTriggers = 1;
constexpr int kLigaTriggers = 0;

//! A document's child table, in the order the documents copy them.
struct FilhaDocumento {
    const char* tabela;
    const char* chavePrimaria;
    const char* gerador;  // the generator of its key in the target
    // The rows registered one by one after each copied row, with the digest refreshed for
    // each (null: none).
    const char* codigoIntegridade;
    const char* tabelaMD5;
    const char* chaveMD5;
    const char* campoMD5;  // the column of the registered row that names the digested row
};
constexpr std::array<FilhaDocumento, 5> kFilhas = {{
    {"NF_PRODUTOS", "CODIGO", "GEN_NF_PRODUTOS_ID", "NFP", "PRODUTOS", "CODIGO", "CODIGOPRODUTO"},
    {"NF_SERVICOS", "CODIGO", "GEN_NF_SERVICOS_ID", nullptr, nullptr, nullptr, nullptr},
    {"NF_OPERACOES", "ID", "GEN_NF_OPERACOES_ID", "NFO", "NF_OPERACOES", "ID", "ID"},
    {"NF_FATURA", "ID", "GEN_NF_FATURA_ID", nullptr, nullptr, nullptr, nullptr},
    {"NF_DEVOLUCOES", "ID", "GEN_NF_DEVOLUCOES_ID", nullptr, nullptr, nullptr, nullptr},
}};

//! A table copied whole, a row counting as present when the target has one with equal key and
//! second column.
struct TabelaAvulsa {
    const char* tabela;
    const char* chave;
    const char* segunda;
    const char* chavePrimaria;
    const char* gerador;            // null: the source's key is kept
    const char* codigoIntegridade;  // null: no integrity row
};
constexpr std::array<TabelaAvulsa, 2> kAvulsas = {{
    {"ECF_DOCUMENTOSEMITIDOS", "COO", "MD5", "ID", "GEN_ECF_DOCUMENTOSEMITIDOS_ID", "EDE"},
    {"INTEGRIDADE", "CODID", "COD", "ID", nullptr, nullptr},
}};

struct TabelaCadastro {
    const char* tabela;
    const char* chave;
};
constexpr std::array<TabelaCadastro, 6> kCadastros = {{
    {"CONFIG", "ID"},
    {"TRIBUTACAO", "CODIGO"},
    {"TRIBUTACAO_ITENS", "CODIGO"},
    {"UNIDADES", "CODIGO"},
    {"PRODUTOS", "CODIGO"},
    {"PESSOAS", "CODIGO"},
}};

bool Igual(std::string_view a, const char* b) { return platform::text::equalsIgnoreCase(a, b); }

// ---- What the run tells the operator at its end ----------------------------------------------

// Each list is shown at the end of the run; a long list is cut, its size kept.
constexpr size_t kLinhasListadas = 50;

struct Lista {
    std::vector<std::string> linhas;
    size_t total = 0;

    void anota(std::string linha) {
        ++total;
        if (linhas.size() < kLinhasListadas) linhas.push_back(std::move(linha));
    }
    std::string texto() const {
        std::string t;
        for (const std::string& l : linhas) t += (t.empty() ? "" : "\n") + l;
        if (total > linhas.size())
            t += "\n... e mais " + std::to_string(total - linhas.size()) + " registros.";
        return t;
    }
};

// Remembered documents of the other side: what a pointer to them becomes here. Past this many
// the memory is dropped and the databases asked again.
constexpr size_t kDocumentosLembrados = 100000;

//! One run of the copy.
struct Execucao {
    Lista recusas;     // rows and documents the target refused: tried again at the next start
    Lista anulados;    // pointers written as null: the document they name is in neither base
    Lista diferentes;  // documents left alone: this side has another one under their keys

    //! A document of the other side (its CODIGO) and the key of the same document here (found
    //! by its DOCUMENTO, MODELO and SERIE); none when the other side has no such document.
    std::unordered_map<int32_t, std::optional<int32_t>> destinoDe;
    //! Documents of the other side refused in this run, with the ones that need them: neither
    //! tried nor listed again before the next start.
    std::unordered_set<int32_t> recusados;

    void lembra(int32_t origem, std::optional<int32_t> destino) {
        if (destinoDe.size() >= kDocumentosLembrados) destinoDe.clear();
        destinoDe[origem] = destino;
    }
    std::string texto() const {
        std::string t;
        auto secao = [&](const char* titulo, const Lista& l) {
            if (!l.total) return;
            t += (t.empty() ? "" : "\n\n") + std::string(titulo) + "\n" + l.texto();
        };
        secao("Recusados (tentados de novo a cada início):", recusas);
        secao("Ponteiros gravados nulos (o documento que nomeiam não existe em nenhuma das bases):",
              anulados);
        secao(
            "Documentos não copiados (a base principal tem outro documento com as mesmas chaves):",
            diferentes);
        return t;
    }
};
Execucao g_execucao;

std::string Texto(const Dataset& registro, const char* campo) {
    const platform::dataset::Field* f = registro.findField(campo);
    if (!f) return "?";
    return f->isNull() ? "nulo" : f->asString();
}

// ---- Steps shared by the walks ---------------------------------------------------------------

void MostraAguarde() {
    MostraMensagem(MSG_WAIT, kAguarde, kTituloAguarde, "", "", 0, "999", false);
}

// The transaction a private query follows: its connection's, while someone keeps it started.
platform::db::Transaction* Transacao(TFDTransaction& t) {
    return t.Active() ? &t.Transacao() : nullptr;
}

// Whole tables are read a page at a time, in key order: a table of any size takes the memory of
// one page.
constexpr int kLinhasPorPagina = 500;

//! Calls cada for every row of the table, walked in the order of its key column (which holds no
//! null), with the connection's transaction while it is started.
void PercorreTabela(TFDConnection& conexao, TFDTransaction& transacao, const std::string& tabela,
                    const char* chave, const std::function<void(const Dataset&)>& cada) {
    const std::string primeiras = "SELECT FIRST " + std::to_string(kLinhasPorPagina) + " * FROM " +
                                  tabela + " ORDER BY " + chave;
    const std::string seguintes = "SELECT FIRST " + std::to_string(kLinhasPorPagina) + " * FROM " +
                                  tabela + " WHERE " + chave + " > :PARAM ORDER BY " + chave;
    QueryDataset pagina(conexao.Conexao(), Transacao(transacao));
    pagina.setSQL(primeiras);
    for (;;) {
        pagina.open();
        size_t linhas = 0;
        Value ultima;
        for (pagina.first(); !pagina.eof(); pagina.next(), ++linhas) {
            cada(pagina);
            ultima = pagina.field(chave).value();
        }
        if (linhas < static_cast<size_t>(kLinhasPorPagina) || ultima.isNull()) return;
        pagina.setSQL(seguintes);
        pagina.params().at(0).setValue(ultima);
    }
}

//! Applies the client dataset's change log: the refusal's text, or empty when it was written.
//! Throws platform::db::Error when the database itself failed.
std::string GravaAlteracoes(ClientDataset& destino) {
    if (destino.applyUpdates(0) == 0) return {};
    const auto& erros = destino.lastApply().errors;
    if (erros.empty()) return "recusado pelo banco";
    // The database could not write at all (a full disk) or went away: not a refusal of the
    // row, which the next rows would meet again, but a failure that ends the run.
    const platform::db::Error erro(erros.front().message, erros.front().code);
    if (erro.isIoError() || erro.isConnectionLost()) throw erro;
    return erros.front().message;
}

//! A value written instead of the source row's own.
struct Troca {
    const char* campo;
    Value valor;
};

//! The first text of the source row that the target's column of the same name cannot hold
//! whole, described; empty when every one fits. The dataset layer would cut it to the column,
//! and the copy would then store, and digest, a text that is not the row's.
std::string TextoQueNaoCabe(const Dataset& destino, const Dataset& origem,
                            const std::vector<Troca>& trocas) {
    for (size_t i = 0; i < destino.fieldCount(); ++i) {
        const platform::dataset::Field& campo = destino.field(i);
        const int cabe = campo.def().size;
        if (campo.type() != platform::dataset::FieldType::Text || cabe <= 0) continue;
        bool trocado = false;
        for (const Troca& t : trocas) trocado = trocado || Igual(campo.name(), t.campo);
        const platform::dataset::Field* valor = origem.findField(campo.name());
        if (trocado || !valor || valor->isNull()) continue;
        const size_t tem = platform::text::utf16Length(valor->asString());
        if (tem > static_cast<size_t>(cabe))
            return "o texto de " + campo.name() + " tem " + std::to_string(tem) +
                   " caracteres e a coluna comporta " + std::to_string(cabe);
    }
    return {};
}

//! Writes the source row through the client dataset as a new row: every field of the same
//! name, then the ones given. The refusal's text, or empty when the row was written.
std::string Insere(ClientDataset& destino, const Dataset& origem,
                   const std::vector<Troca>& trocas = {}) {
    destino.close();
    destino.open();
    destino.clear();
    std::string longo = TextoQueNaoCabe(destino, origem, trocas);
    if (!longo.empty()) return longo;
    destino.append();
    destino.assignFieldsByName(origem);
    for (const Troca& t : trocas) destino.field(t.campo).setValue(t.valor);
    destino.post();
    return GravaAlteracoes(destino);
}

//! The next value of a generator of FDConnection1's database: the key it gives a new row. A
//! generator is outside every transaction: a value taken for a row that is then rolled back is
//! simply not used again.
int32_t NovaChave(TdmConnection& dm, const char* gerador) {
    dm.fdqBusca.close();
    dm.fdqBusca.setSQL(std::string("SELECT NEXT VALUE FOR ") + gerador +
                       " AS CHAVE FROM RDB$DATABASE");
    dm.fdqBusca.open();
    const int64_t chave = dm.fdqBusca.field("CHAVE").asLargeInt();
    dm.fdqBusca.close();
    if (chave < 1 || chave > INT32_MAX)
        throw std::runtime_error(std::string("O gerador ") + gerador +
                                 " passou do limite das chaves: " + std::to_string(chave));
    return static_cast<int32_t>(chave);
}

void AlteraTriggers(TdmConnection& dm, int estado) {
    dm.fdqEnvia.close();
    dm.fdqEnvia.clearSQL();
    dm.fdqEnvia.setSQL(kAlteraTriggers);
    dm.fdqEnvia.params().at(0).setValue(estado);
    dm.fdqEnvia.execute();
    // The switch takes effect when its transaction commits.
    if (dm.FDTransectionPDV.Active()) dm.FDTransectionPDV.CommitRetaining();
}

// Firebird applies ALTER TRIGGER when its transaction commits: switched off in the transaction
// that copies, the triggers would still fire on every row it writes. So the switch is committed
// on its own, and a note beside the program says that this program switched them off. The note
// is written, on disk, before they go off and removed once they are on again; a program killed
// in between finds it at its next start and switches them on before anything else.
constexpr const char* kNotaTriggers = "zelkmultibase.triggers";

std::string ArquivoNotaTriggers() {
    return platform::system::programFolder() + "/" + kNotaTriggers;
}

std::string ErroDoSistema(const std::string& oque) { return oque + ": " + std::strerror(errno); }

//! Writes the note, naming the database, and makes it durable; throws when it cannot.
void AnotaTriggersDesligados(const std::string& banco) {
    const std::string arquivo = ArquivoNotaTriggers();
    const std::string temporario = arquivo + ".novo";
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(ErroDoSistema("Não foi possível criar " + temporario));
    const std::string texto = banco + "\n";
    const bool escrito =
        ::write(fd, texto.data(), texto.size()) == static_cast<ssize_t>(texto.size()) &&
        ::fsync(fd) == 0;
    const std::string falha =
        escrito ? std::string() : ErroDoSistema("Não foi possível gravar " + temporario);
    ::close(fd);
    if (!escrito || ::rename(temporario.c_str(), arquivo.c_str()) != 0) {
        const std::string motivo =
            escrito ? ErroDoSistema("Não foi possível gravar " + arquivo) : falha;
        ::unlink(temporario.c_str());
        throw std::runtime_error(motivo);
    }
    const int pasta =
        ::open(platform::system::programFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (pasta >= 0) {
        ::fsync(pasta);
        ::close(pasta);
    }
}

//! The database the note names; empty when there is no note.
std::string BancoDaNota() {
    std::FILE* f = std::fopen(ArquivoNotaTriggers().c_str(), "rb");
    if (!f) return {};
    char linha[4096];
    std::string banco;
    if (std::fgets(linha, sizeof linha, f)) banco = linha;
    std::fclose(f);
    while (!banco.empty() && (banco.back() == '\n' || banco.back() == '\r')) banco.pop_back();
    // A note that names nothing still says that the triggers were left off.
    return banco.empty() ? std::string("?") : banco;
}

void DesligaTriggers(TdmConnection& dm) {
    AnotaTriggersDesligados(dm.FDConnectionPDV.Params().get("Database"));
    AlteraTriggers(dm, kDesligaTriggers);
}

void LigaTriggers(TdmConnection& dm) {
    AlteraTriggers(dm, kLigaTriggers);
    ::unlink(ArquivoNotaTriggers().c_str());
}

// ---- Documents -----------------------------------------------------------------------------

//! One document's copy as one transaction of FDTransaction1, for as long as the object lives:
//! Confirma() commits it, going away without it rolls it back. FDTransaction1 is left as it was
//! found, active or not; work a caller had pending in it is committed first, as the first
//! integrity row would have committed it.
class TransacaoDocumento {
public:
    explicit TransacaoDocumento(TFDTransaction& transacao)
        : m_transacao(transacao), m_estavaAtiva(transacao.Active()) {
        if (m_estavaAtiva) m_transacao.Commit();
        m_transacao.StartTransaction();
    }
    ~TransacaoDocumento() {
        // Failures here are the failure already on its way (a lost connection) or follow from
        // it; the database undoes an unfinished transaction by itself.
        try {
            if (m_transacao.Active()) m_transacao.Rollback();
        } catch (...) {
        }
        try {
            if (m_estavaAtiva && !m_transacao.Active()) m_transacao.StartTransaction();
        } catch (...) {
        }
    }
    TransacaoDocumento(const TransacaoDocumento&) = delete;
    TransacaoDocumento& operator=(const TransacaoDocumento&) = delete;

    void Confirma() { m_transacao.Commit(); }

private:
    TFDTransaction& m_transacao;
    bool m_estavaAtiva;
};

void BuscaPelaChave(QueryDataset& consulta, const char* sql, const Dataset& documento) {
    consulta.close();
    consulta.setSQL(sql);
    for (size_t i = 0; i < kCamposDocumento.size(); ++i)
        consulta.params().at(i).setValue(documento.field(kCamposDocumento[i]).value());
    consulta.open();
}

std::string DescreveDocumento(const Dataset& documento) {
    return "NF CODIGO " + Texto(documento, "CODIGO") + " (DOCUMENTO " +
           Texto(documento, "DOCUMENTO") + ", MODELO " + Texto(documento, "MODELO") + ", SERIE " +
           Texto(documento, "SERIE") + ")";
}

// ---- Pointers between documents -------------------------------------------------------------

// Columns of the copied tables that hold the key of another document (NF.CODIGO) or of an item
// (NF_PRODUTOS.CODIGO). The two databases number their rows each on its own, so a key written
// there names here whatever row happens to have it. A pointer is written as the key, here, of
// the document it names there, found by its DOCUMENTO, MODELO and SERIE; an item as the key of
// the item with the same number (its place in key order) in that document. The documents a
// pointer needs that are not here yet are copied first, in the same transaction as the one
// that points to them, so that a pointer never names a document that a failure took back. 0 and
// negative values name nothing (the suite writes 0 for "none") and go over as they are.
struct Ponteiro {
    const char* tabela;
    const char* coluna;
    bool item;  // names an item of NF_PRODUTOS, else a document of NF
};
constexpr std::array<Ponteiro, 4> kPonteiros = {{
    {"NF", "IDNFBASEADA", false},
    {"NF_PRODUTOS", "IDNFORIGEM", false},
    {"NF_PRODUTOS", "IDNFPRODUTOORIGEM", true},
    {"NF_DEVOLUCOES", "IDNFORIGEM", false},
}};
constexpr const char* kItens = "NF_PRODUTOS";
constexpr const char* kGeradorItens = "GEN_NF_PRODUTOS_ID";

// A document and the ones it needs go in one transaction; past this many it is refused.
constexpr size_t kDocumentosPorCopia = 5000;

constexpr const char* kDocumentoNaOrigem = "SELECT * FROM NF WHERE CODIGO = :PARAM";
constexpr const char* kChavesNaOrigem =
    "SELECT CODIGO, DOCUMENTO, MODELO, SERIE FROM NF WHERE CODIGO = :PARAM";
// An item's document and its number in it: its place among the document's items in key order.
constexpr const char* kLugarDoItem =
    "SELECT P.IDNF, (SELECT COUNT(*) FROM NF_PRODUTOS O WHERE O.IDNF = P.IDNF AND O.CODIGO <= "
    "P.CODIGO) AS NUMERO FROM NF_PRODUTOS P WHERE P.CODIGO = :PARAM";
constexpr const char* kItemAqui =
    "SELECT CODIGO FROM NF_PRODUTOS WHERE IDNF = :PARAM ORDER BY CODIGO ROWS :PARAM1 TO :PARAM2";

constexpr const char* kMudou =
    "a outra base mudou durante a cópia; o documento será copiado no próximo início";

// Columns that are not a document's contents when it is compared with this side's one under
// the same keys: those its digest leaves out (keys, digest, update stamp, status flags).
constexpr std::array<const char*, 8> kForaDoConteudo = {
    "MD5", "DATA_ATUALIZACAO", "ID", "IDNF", "CODIGO", "STATUS", "CANCELADA", "CANCELADOITEM"};

//! The key a pointer holds; none for null, 0 and negative values, which name nothing.
std::optional<int32_t> Apontado(const Dataset& linha, const char* coluna) {
    const platform::dataset::Field* f = linha.findField(coluna);
    if (!f || f->isNull()) return std::nullopt;
    const int64_t v = f->value().asInt64();
    if (v <= 0 || v > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(v);
}

//! Keys of a table's own generator, n in a row: the first of them.
int32_t ReservaChaves(TdmConnection& dm, const char* gerador, size_t n) {
    if (n == 0) return 0;
    dm.fdqBusca.close();
    dm.fdqBusca.setSQL(std::string("SELECT GEN_ID(") + gerador + ", " + std::to_string(n) +
                       ") AS CHAVE FROM RDB$DATABASE");
    dm.fdqBusca.open();
    const int64_t ultima = dm.fdqBusca.field("CHAVE").asLargeInt();
    dm.fdqBusca.close();
    const int64_t primeira = ultima - static_cast<int64_t>(n) + 1;
    if (primeira < 1 || ultima > INT32_MAX)
        throw std::runtime_error(std::string("O gerador ") + gerador +
                                 " passou do limite das chaves: " + std::to_string(ultima));
    return static_cast<int32_t>(primeira);
}

//! A document of the other side that this copy writes here.
struct DocumentoNovo {
    DocumentoNovo(int32_t codigo, std::string texto)
        : origem(codigo), descricao(std::move(texto)) {}

    int32_t origem = 0;
    std::string descricao;
    int32_t novo = 0;
    std::vector<int32_t> itens;                     // its items' keys there, in key order
    std::unordered_map<int32_t, int32_t> itemNovo;  // an item's key there -> here
    std::vector<size_t> precisa;                    // the documents of this copy it names
};

//! Where an item of the other side is: its document there and its number in it (from 1).
struct LugarItem {
    int32_t documento;
    int32_t numero;
};

//! One transaction of the document copy: a document of the walk with the documents it needs
//! that are not here yet (or, for CopiaTabela, one child table of a document). First every
//! pointer is resolved, then keys are taken and the rows written, the needed documents first.
class Copia {
public:
    Copia(TdmConnection& dm, Execucao& execucao, bool copiaOsQueFaltam)
        : m_dm(dm), m_execucao(execucao), m_copiaOsQueFaltam(copiaOsQueFaltam) {}

    //! Copies the document of the walk, whose row there is linha.
    void Executa(const Dataset& linha) {
        m_posicao[linha.field(kCodigoDocumento).asInteger()] = 0;
        m_docs.emplace_back(linha.field(kCodigoDocumento).asInteger(), DescreveDocumento(linha));
        for (size_t i = 0; i < m_docs.size(); ++i) {
            m_emCurso = i;
            if (!LePonteiros(i, i == 0 ? &linha : nullptr)) return Recusa(i, false);
        }

        TransacaoDocumento transacao(m_dm.FDTransaction1);
        for (DocumentoNovo& d : m_docs) {
            d.novo = NovaChave(m_dm, kGeradorDocumento);
            // In key order, so that each item keeps its number in its document.
            const int32_t primeira = ReservaChaves(m_dm, kGeradorItens, d.itens.size());
            for (size_t k = 0; k < d.itens.size(); ++k)
                d.itemNovo[d.itens[k]] = primeira + static_cast<int32_t>(k);
        }
        for (size_t i = m_docs.size(); i-- > 0;) {
            m_emCurso = i;
            m_recusa = InsereDocumento(i, i == 0 ? &linha : nullptr);
            if (!m_recusa.empty()) return Recusa(i, true);
        }
        transacao.Confirma();
        Conclui();
    }

    //! For CopiaTabela: resolves the pointers of the rows of one child table of document
    //! idOrigem, copying no document. False (see recusa()) when one names a document that is
    //! there and not here yet.
    bool PreparaFilha(const FilhaDocumento& f, int32_t idOrigem) {
        return LePonteirosFilha(f, idOrigem, kNenhum);
    }

    //! The rows of one child table of document idOrigem, attached to idNovo under keys of the
    //! target's own (an item of a document of this copy under the key taken for it), pointers
    //! translated, with their integrity rows and digests, inside the caller's transaction of
    //! FDTransaction1. Stops at the first row the target refuses and answers its description
    //! (the caller rolls the document back); empty when every row went in.
    std::string CopiaFilha(const FilhaDocumento& f, int32_t idOrigem, int32_t idNovo,
                           const DocumentoNovo* doc) {
        TdmConnection& dm = m_dm;
        const std::string selecao = std::string("SELECT * FROM ") + f.tabela + " WHERE " +
                                    kChaveDocumento + " = :PARAM ORDER BY " + f.chavePrimaria;
        auto seleciona = [&](QueryDataset& consulta, int32_t id) {
            consulta.close();
            consulta.setSQL(selecao);
            consulta.params().at(0).setValue(id);
        };
        const bool itens = doc && Igual(f.tabela, kItens);

        QueryDataset origem(dm.FDConnectionPDV.Conexao(), Transacao(dm.FDTransectionPDV));
        seleciona(origem, idOrigem);
        origem.open();
        if (origem.isEmpty()) {
            if (itens && !doc->itens.empty()) return kMudou;
            return {};
        }

        // Rows the new document already has in this table stay as they are, and none is added.
        seleciona(dm.fdqUpdate, idNovo);
        dm.fdqUpdate.open();
        if (dm.fdqUpdate.isEmpty()) {
            size_t copiados = 0;
            for (origem.first(); !origem.eof(); origem.next(), ++copiados) {
                const std::string linha = std::string(f.tabela) + " " + f.chavePrimaria + " " +
                                          Texto(origem, f.chavePrimaria);
                int32_t chave = 0;
                if (itens) {
                    const auto k = doc->itemNovo.find(origem.field(f.chavePrimaria).asInteger());
                    if (k == doc->itemNovo.end()) return linha + ": " + kMudou;
                    chave = k->second;
                } else {
                    chave = NovaChave(dm, f.gerador);
                }
                std::vector<Troca> trocas = {{f.chavePrimaria, Value::integer(chave)},
                                             {kChaveDocumento, Value::integer(idNovo)}};
                const std::string onde =
                    linha + " de " +
                    (doc ? doc->descricao : "NF CODIGO " + std::to_string(idOrigem));
                if (!Traduz(f.tabela, origem, onde, trocas)) return linha + ": " + kMudou;
                seleciona(dm.fdqUpdate, idNovo);
                const std::string recusa = Insere(dm.cdsUpdate, origem, trocas);
                if (!recusa.empty()) return linha + ": " + recusa;
            }
            if (itens && copiados != doc->itens.size()) return kMudou;
        }

        // The integrity rows and digests of every row the document now has here, once the
        // table's last row is in. Registering and digesting all of them again after each copied
        // row would end in the same rows and digests: inside the document's transaction nothing
        // else changes them meanwhile. So each is written once, each product digested once.
        if (f.codigoIntegridade) {
            seleciona(dm.fdqXML, idNovo);
            dm.fdqXML.open();
            std::set<int32_t> digeridos;
            for (dm.fdqXML.first(); !dm.fdqXML.eof(); dm.fdqXML.next()) {
                RegistraIntegridade(f.codigoIntegridade,
                                    dm.fdqXML.field(f.chavePrimaria).asInteger(),
                                    Confirmacao::PeloChamador);
                // An item without a product has no product to digest.
                const platform::dataset::Field& alvo = dm.fdqXML.field(f.campoMD5);
                if (!alvo.isNull() && digeridos.insert(alvo.asInteger()).second)
                    AtualizaMD5(f.tabelaMD5, f.chaveMD5, alvo.asInteger(),
                                Confirmacao::PeloChamador);
            }
        }
        RegistraIntegridade("NF", idNovo, Confirmacao::PeloChamador);
        // Digested as written here: the pointers as translated.
        AtualizaMD5(f.tabela, kChaveDocumento, idNovo, Confirmacao::PeloChamador);
        return {};
    }

    //! The columns (their names, joined by ", ") in which document la of the other side differs
    //! from document aqui of this side that has its keys; empty when they hold the same
    //! document. Pointers compare by the documents they name.
    std::string Diferencas(const Dataset& la, const Dataset& aqui) {
        std::string colunas;
        for (size_t i = 0; i < la.fieldCount(); ++i) {
            const platform::dataset::Field& campo = la.field(i);
            bool fora = false;
            for (const char* n : kForaDoConteudo) fora = fora || campo.name() == n;
            const platform::dataset::Field* outro = aqui.findField(campo.name());
            if (fora || !outro) continue;
            bool igual = campo.isNull() == outro->isNull() &&
                         (campo.isNull() || campo.asString() == outro->asString());
            for (const Ponteiro& p : kPonteiros) {
                if (!Igual(p.tabela, kDocumentos) || !Igual(campo.name(), p.coluna)) continue;
                const std::optional<int32_t> v = Apontado(la, p.coluna);
                if (!v) continue;
                const bool achou = p.item ? ResolveItem(*v, kNenhum) : Resolve(*v, kNenhum);
                const std::optional<Value> esperado =
                    achou ? (p.item ? ItemAqui(*v) : DocumentoAqui(*v)) : std::nullopt;
                igual = esperado &&
                        (esperado->isNull()
                             ? outro->isNull()
                             : !outro->isNull() && outro->value().asInt64() == esperado->asInt64());
            }
            if (!igual) colunas += (colunas.empty() ? "" : ", ") + campo.name();
        }
        return colunas;
    }

    //! The document being resolved or written when a failure came.
    std::string EmCurso() const {
        return m_emCurso < m_docs.size() ? m_docs[m_emCurso].descricao : std::string();
    }
    const std::string& recusa() const { return m_recusa; }

    //! What this copy wrote becomes known to the run: the documents' keys here, the pointers
    //! written as null.
    void Conclui() {
        for (const DocumentoNovo& d : m_docs) m_execucao.lembra(d.origem, d.novo);
        for (std::string& a : m_anulados) m_execucao.anulados.anota(std::move(a));
        m_anulados.clear();
    }

private:
    static constexpr size_t kNenhum = static_cast<size_t>(-1);

    QueryDataset NaOrigem() {
        return QueryDataset(m_dm.FDConnectionPDV.Conexao(), Transacao(m_dm.FDTransectionPDV));
    }

    //! Reads the row there of document codigo into lida; null when the other side no longer
    //! has it.
    const Dataset* LeDocumento(int32_t codigo, std::optional<QueryDataset>& lida) {
        lida.emplace(m_dm.FDConnectionPDV.Conexao(), Transacao(m_dm.FDTransectionPDV));
        lida->setSQL(kDocumentoNaOrigem);
        lida->params().at(0).setValue(codigo);
        lida->open();
        return lida->isEmpty() ? nullptr : &*lida;
    }

    void Precisa(size_t quem, size_t qual) {
        if (quem != kNenhum && quem != qual) m_docs[quem].precisa.push_back(qual);
    }

    //! Finds the document codigo of the other side here, or that the other side has no such
    //! document; one that is there and not here joins this copy when it copies the missing ones
    //! (quem, the document that names it, then needs it). False, with the reason in m_recusa,
    //! when it cannot be had.
    bool Resolve(int32_t codigo, size_t quem) {
        if (const auto p = m_posicao.find(codigo); p != m_posicao.end()) {
            Precisa(quem, p->second);
            return true;
        }
        if (m_documento.count(codigo)) return true;
        if (m_execucao.recusados.count(codigo)) {
            m_recusa = "nomeia NF CODIGO " + std::to_string(codigo) + ", que não foi copiado";
            return false;
        }
        if (const auto c = m_execucao.destinoDe.find(codigo); c != m_execucao.destinoDe.end()) {
            m_documento[codigo] = c->second;
            return true;
        }
        QueryDataset la = NaOrigem();
        la.setSQL(kChavesNaOrigem);
        la.params().at(0).setValue(codigo);
        la.open();
        if (la.isEmpty()) {
            m_documento[codigo] = std::nullopt;
            m_execucao.lembra(codigo, std::nullopt);
            return true;
        }
        QueryDataset aqui(m_dm.FDConnection1.Conexao(), Transacao(m_dm.FDTransaction1));
        BuscaPelaChave(aqui, kDocumentoAqui, la);
        if (!aqui.isEmpty()) {
            const int32_t chave = aqui.field(kCodigoDocumento).asInteger();
            m_documento[codigo] = chave;
            m_execucao.lembra(codigo, chave);
            return true;
        }
        if (!m_copiaOsQueFaltam) {
            m_recusa = "nomeia " + DescreveDocumento(la) + ", que ainda não foi copiado";
            return false;
        }
        if (m_docs.size() >= kDocumentosPorCopia) {
            m_recusa = "nomeia, com os documentos que estes nomeiam, mais de " +
                       std::to_string(kDocumentosPorCopia) + " documentos ainda não copiados";
            return false;
        }
        m_posicao[codigo] = m_docs.size();
        m_docs.emplace_back(codigo, DescreveDocumento(la));
        Precisa(quem, m_docs.size() - 1);
        return true;
    }

    bool ResolveItem(int32_t item, size_t quem) {
        auto l = m_item.find(item);
        if (l == m_item.end()) {
            QueryDataset la = NaOrigem();
            la.setSQL(kLugarDoItem);
            la.params().at(0).setValue(item);
            la.open();
            std::optional<LugarItem> lugar;
            if (!la.isEmpty())
                lugar = LugarItem{la.field("IDNF").asInteger(),
                                  static_cast<int32_t>(la.field("NUMERO").asLargeInt())};
            l = m_item.emplace(item, lugar).first;
        }
        return !l->second || Resolve(l->second->documento, quem);
    }

    //! Resolves every pointer of one child table's rows of document codigo there; with quem,
    //! the document of this copy, also notes its items.
    bool LePonteirosFilha(const FilhaDocumento& f, int32_t codigo, size_t quem) {
        std::string colunas;
        for (const Ponteiro& p : kPonteiros)
            if (Igual(f.tabela, p.tabela)) colunas += std::string(", ") + p.coluna;
        const bool itens = quem != kNenhum && Igual(f.tabela, kItens);
        if (colunas.empty() && !itens) return true;
        QueryDataset la = NaOrigem();
        la.setSQL(std::string("SELECT ") + f.chavePrimaria + colunas + " FROM " + f.tabela +
                  " WHERE " + kChaveDocumento + " = :PARAM ORDER BY " + f.chavePrimaria);
        la.params().at(0).setValue(codigo);
        la.open();
        for (la.first(); !la.eof(); la.next()) {
            if (itens) m_docs[quem].itens.push_back(la.field(f.chavePrimaria).asInteger());
            for (const Ponteiro& p : kPonteiros) {
                if (!Igual(f.tabela, p.tabela)) continue;
                const std::optional<int32_t> v = Apontado(la, p.coluna);
                if (v && !(p.item ? ResolveItem(*v, quem) : Resolve(*v, quem))) return false;
            }
        }
        return true;
    }

    //! Resolves every pointer of document i (its row there: linha, or read here).
    bool LePonteiros(size_t i, const Dataset* linha) {
        const int32_t codigo = m_docs[i].origem;
        std::optional<QueryDataset> lida;
        if (!linha && !(linha = LeDocumento(codigo, lida))) {
            m_recusa = kMudou;
            return false;
        }
        for (const Ponteiro& p : kPonteiros) {
            if (!Igual(p.tabela, kDocumentos)) continue;
            const std::optional<int32_t> v = Apontado(*linha, p.coluna);
            if (v && !(p.item ? ResolveItem(*v, i) : Resolve(*v, i))) return false;
        }
        for (const FilhaDocumento& f : kFilhas)
            if (!LePonteirosFilha(f, codigo, i)) return false;
        return true;
    }

    //! The key here of document codigo there: null when the other side has no such document;
    //! none when it was not resolved (the other side changed since).
    std::optional<Value> DocumentoAqui(int32_t codigo) const {
        if (const auto p = m_posicao.find(codigo); p != m_posicao.end())
            return Value::integer(m_docs[p->second].novo);
        const auto d = m_documento.find(codigo);
        if (d == m_documento.end()) return std::nullopt;
        return d->second ? Value::integer(*d->second) : Value();
    }

    //! The key here of item codigo there, as DocumentoAqui; null also when the document here
    //! has no item of that number.
    std::optional<Value> ItemAqui(int32_t codigo) {
        for (const DocumentoNovo& d : m_docs)
            if (const auto k = d.itemNovo.find(codigo); k != d.itemNovo.end())
                return Value::integer(k->second);
        const auto l = m_item.find(codigo);
        if (l == m_item.end()) return std::nullopt;
        if (!l->second) return Value();
        if (m_posicao.count(l->second->documento)) return std::nullopt;
        const std::optional<Value> documento = DocumentoAqui(l->second->documento);
        if (!documento || documento->isNull()) return documento;
        QueryDataset aqui(m_dm.FDConnection1.Conexao(), Transacao(m_dm.FDTransaction1));
        aqui.setSQL(kItemAqui);
        aqui.params().at(0).setValue(*documento);
        aqui.params().at(1).setValue(l->second->numero);
        aqui.params().at(2).setValue(l->second->numero);
        aqui.open();
        return aqui.isEmpty() ? Value() : aqui.field(kCodigoDocumento).value();
    }

    //! Adds to trocas the pointers of a row of the table as written here; a pointer to nothing
    //! in either base becomes null and is noted, naming the row (onde). False when a pointer
    //! was not resolved: the other side changed since.
    bool Traduz(const char* tabela, const Dataset& linha, const std::string& onde,
                std::vector<Troca>& trocas) {
        for (const Ponteiro& p : kPonteiros) {
            if (!Igual(tabela, p.tabela)) continue;
            const std::optional<int32_t> v = Apontado(linha, p.coluna);
            if (!v) continue;
            const std::optional<Value> aqui = p.item ? ItemAqui(*v) : DocumentoAqui(*v);
            if (!aqui) return false;
            if (aqui->isNull())
                m_anulados.push_back(onde + ": " + p.coluna + " " + std::to_string(*v) +
                                     (p.item ? " (item)" : "") +
                                     " não existe em nenhuma das bases; gravado nulo");
            trocas.push_back({p.coluna, *aqui});
        }
        return true;
    }

    //! Writes document i of this copy (its row there: linha, or read here) with its child rows,
    //! integrity rows and digests; the refusal's text, or empty when it went in.
    std::string InsereDocumento(size_t i, const Dataset* linha) {
        const DocumentoNovo& d = m_docs[i];
        std::optional<QueryDataset> lida;
        if (!linha && !(linha = LeDocumento(d.origem, lida))) return kMudou;
        MostraAguarde();
        BuscaPelaChave(m_dm.fdqSINC, kBuscaDocumento, *linha);
        if (!m_dm.fdqSINC.isEmpty())
            return "gravado nesta base por outro programa durante a cópia; o documento não foi "
                   "copiado de novo";
        std::vector<Troca> trocas = {{kCodigoDocumento, Value::integer(d.novo)}};
        if (!Traduz(kDocumentos, *linha, d.descricao, trocas)) return kMudou;
        const std::string recusa = Insere(m_dm.cdsSINC, *linha, trocas);
        if (!recusa.empty()) return recusa;
        BuscaPelaChave(m_dm.fdqBusca, kDocumentoAqui, *linha);
        if (m_dm.fdqBusca.recordCount() != 1 || m_dm.fdqBusca.field(kCodigoDocumento).isNull() ||
            m_dm.fdqBusca.field(kCodigoDocumento).asInteger() != d.novo) {
            // Written, but not to be found again by its keys under its own key (a trigger of
            // the target changed them): kept, it would be copied once more at every start, or
            // its rows attached to another document.
            return "não encontrado pela sua chave depois de gravado; o documento não foi copiado";
        }
        RegistraIntegridade("NF", d.novo, Confirmacao::PeloChamador);
        for (const FilhaDocumento& f : kFilhas) {
            const std::string recusaFilha = CopiaFilha(f, d.origem, d.novo, &d);
            if (!recusaFilha.empty()) return recusaFilha;
        }
        return {};
    }

    //! Document i was refused (written: by the target, else while its pointers were resolved):
    //! the copy is rolled back, i and the documents of the copy that need it, directly or not,
    //! are listed and left for the next start; the others are tried when the walk reaches them.
    void Recusa(size_t i, bool gravando) {
        std::vector<bool> fora(m_docs.size(), false);
        fora[i] = true;
        for (bool mudou = true; mudou;) {
            mudou = false;
            for (size_t j = 0; j < m_docs.size(); ++j)
                for (size_t k : m_docs[j].precisa)
                    if (!fora[j] && fora[k]) fora[j] = mudou = true;
        }
        m_execucao.recusas.anota(m_docs[i].descricao + (gravando ? " e as suas linhas: " : ": ") +
                                 m_recusa);
        m_execucao.recusados.insert(m_docs[i].origem);
        for (size_t j = 0; j < m_docs.size(); ++j) {
            if (j == i || !fora[j]) continue;
            m_execucao.recusas.anota(m_docs[j].descricao + ": nomeia " + m_docs[i].descricao +
                                     ", que não foi copiado");
            m_execucao.recusados.insert(m_docs[j].origem);
        }
        m_anulados.clear();
    }

    TdmConnection& m_dm;
    Execucao& m_execucao;
    const bool m_copiaOsQueFaltam;
    std::vector<DocumentoNovo> m_docs;
    std::unordered_map<int32_t, size_t> m_posicao;  // a document there -> its place in m_docs
    //! Documents there outside this copy -> their key here (none: the other side has none).
    std::unordered_map<int32_t, std::optional<int32_t>> m_documento;
    std::unordered_map<int32_t, std::optional<LugarItem>> m_item;
    std::vector<std::string> m_anulados;
    std::string m_recusa;
    size_t m_emCurso = kNenhum;
};

void CopiaDocumento(TdmConnection& dm, const Dataset& origem) {
    Execucao& execucao = g_execucao;
    const int32_t codigo = origem.field(kCodigoDocumento).asInteger();
    // Refused in this run, with a document that needs it: tried again at the next start.
    if (execucao.recusados.count(codigo)) return;
    std::optional<Copia> copia;
    try {
        BuscaPelaChave(dm.fdqSINC, kBuscaDocumento, origem);
        if (!dm.fdqSINC.isEmpty()) {
            // Copied before, or this side's own: left alone, and listed when it is another
            // document under the same keys.
            execucao.lembra(codigo, dm.fdqSINC.field(kCodigoDocumento).asInteger());
            copia.emplace(dm, execucao, false);
            const std::string diferem = copia->Diferencas(origem, dm.fdqSINC);
            if (!diferem.empty())
                execucao.diferentes.anota(DescreveDocumento(origem) + ": a base principal tem " +
                                          "NF CODIGO " + Texto(dm.fdqSINC, kCodigoDocumento) +
                                          " com as mesmas chaves; diferem " + diferem);
            return;
        }
        copia.emplace(dm, execucao, true);
        copia->Executa(origem);
    } catch (const std::exception& e) {
        // A failure of the database itself (a full disk, a lost connection) ends the run: it
        // names the document it stopped at, as a refusal does.
        const std::string qual =
            copia && !copia->EmCurso().empty() ? copia->EmCurso() : DescreveDocumento(origem);
        throw std::runtime_error(qual + ": " + e.what());
    }
}

// ---- Fiscal-printer documents and integrity rows -------------------------------------------

void CopiaAvulsa(TdmConnection& dm, const TabelaAvulsa& a) {
    const std::string tabela = a.tabela;
    const std::string condicao = std::string(" WHERE ") + a.chave +
                                 " IS NOT DISTINCT FROM :PARAM AND " + a.segunda +
                                 " IS NOT DISTINCT FROM :PARAM1";
    const std::string busca = "SELECT * FROM " + tabela + condicao;
    const std::string copiado =
        std::string("SELECT ") + a.chavePrimaria + " FROM " + tabela + condicao;
    auto seleciona = [&](QueryDataset& consulta, const std::string& sql, const Value& chave,
                         const Value& segunda) {
        consulta.close();
        consulta.setSQL(sql);
        consulta.params().at(0).setValue(chave);
        consulta.params().at(1).setValue(segunda);
        consulta.open();
    };

    PercorreTabela(
        dm.FDConnectionPDV, dm.FDTransectionPDV, tabela, a.chavePrimaria,
        [&](const Dataset& origem) {
            // The key goes over as the integer read, a null as a null.
            Value chave = origem.field(a.chave).value();
            if (!chave.isNull()) chave = Value::integer(origem.field(a.chave).asInteger());
            const Value segunda = origem.field(a.segunda).value();

            // A fiscal-printer document and its integrity row are written together: one commit
            // for both, and never the one without the other.
            std::optional<TransacaoDocumento> transacao;
            if (a.codigoIntegridade) transacao.emplace(dm.FDTransaction1);
            seleciona(dm.fdqUpdate, busca, chave, segunda);
            if (dm.fdqUpdate.isEmpty()) {
                const std::string recusa =
                    a.gerador
                        ? Insere(dm.cdsUpdate, origem,
                                 {{a.chave, chave},
                                  {a.chavePrimaria, Value::integer(NovaChave(dm, a.gerador))}})
                        : Insere(dm.cdsUpdate, origem, {{a.chave, chave}});
                if (!recusa.empty())
                    g_execucao.recusas.anota(tabela + " " + a.chavePrimaria + " " +
                                             Texto(origem, a.chavePrimaria) + " (" + a.chave + " " +
                                             Texto(origem, a.chave) + "): " + recusa);
            }
            if (!a.codigoIntegridade) return;
            // The row that stands for the source row in the target, copied now or
            // before.
            seleciona(dm.fdqXML, copiado, chave, segunda);
            for (dm.fdqXML.first(); !dm.fdqXML.eof(); dm.fdqXML.next())
                RegistraIntegridade(a.codigoIntegridade,
                                    dm.fdqXML.field(a.chavePrimaria).asInteger(),
                                    Confirmacao::PeloChamador);
            transacao->Confirma();
        });
}

}  // namespace

void CopiaTabela(int32_t IdOrigem, int32_t IdNovo, std::string_view Tabela,
                 std::string_view Chave) {
    TdmConnection& dm = *dmConnection;
    for (const TabelaAvulsa& a : kAvulsas)
        if (Igual(Tabela, a.tabela) && Igual(Chave, a.chave)) return CopiaAvulsa(dm, a);
    if (Igual(Chave, kChaveDocumento))
        for (const FilhaDocumento& f : kFilhas)
            if (Igual(Tabela, f.tabela)) {
                // One table of a document, whole or not at all, as a document is copied; its
                // pointers name documents already here, as they are written nowhere else.
                const std::string linhas =
                    "NF CODIGO " + std::to_string(IdOrigem) + ", as linhas de " + f.tabela + ": ";
                Copia copia(dm, g_execucao, false);
                if (!copia.PreparaFilha(f, IdOrigem)) {
                    g_execucao.recusas.anota(linhas + copia.recusa());
                    return;
                }
                TransacaoDocumento transacao(dm.FDTransaction1);
                const std::string recusa = copia.CopiaFilha(f, IdOrigem, IdNovo, nullptr);
                if (!recusa.empty()) {
                    g_execucao.recusas.anota(linhas + recusa);
                    return;
                }
                transacao.Confirma();
                copia.Conclui();
                return;
            }
    throw std::invalid_argument("Tabela fora da cópia entre bases: " + std::string(Tabela) + "." +
                                std::string(Chave));
}

void CopiaCadastro(std::string_view Tabela, std::string_view Chave) {
    const TabelaCadastro* c = nullptr;
    for (const TabelaCadastro& t : kCadastros)
        if (Igual(Tabela, t.tabela) && Igual(Chave, t.chave)) c = &t;
    if (!c)
        throw std::invalid_argument("Cadastro fora da cópia entre bases: " + std::string(Tabela) +
                                    "." + std::string(Chave));
    TdmConnection& dm = *dmConnection;
    const std::string tabela = c->tabela;

    PercorreTabela(
        dm.FDConnection1, dm.FDTransaction1, tabela, c->chave, [&](const Dataset& origem) {
            const Value chave = origem.field(c->chave).value();
            dm.fdqEnvia.close();
            dm.fdqEnvia.setSQL("SELECT * FROM " + tabela + " WHERE " + c->chave + " = :PARAM");
            dm.fdqEnvia.params().at(0).setValue(chave);
            dm.fdqEnvia.open();

            std::string recusa;
            if (dm.fdqEnvia.isEmpty()) {
                dm.cdsEnvia.params().clear();
                recusa = Insere(dm.cdsEnvia, origem);
            } else {
                dm.cdsEnvia.fetchParams();
                dm.cdsEnvia.close();
                dm.cdsEnvia.params().at(0).setValue(chave);
                dm.cdsEnvia.open();
                recusa = TextoQueNaoCabe(dm.cdsEnvia, origem, {});
                if (recusa.empty()) {
                    dm.cdsEnvia.edit();
                    dm.cdsEnvia.assignFieldsByName(origem);
                    dm.cdsEnvia.post();
                    recusa = GravaAlteracoes(dm.cdsEnvia);
                }
            }
            if (!recusa.empty())
                g_execucao.recusas.anota(tabela + " " + c->chave + " " + Texto(origem, c->chave) +
                                         ": " + recusa);
        });
}

void SincronizaMultiBase() {
    if (!dmConnection) throw std::logic_error("SincronizaMultiBase needs the connection module");
    TdmConnection& dm = *dmConnection;
    g_execucao = {};
    bool falhou = false;
    std::string falha;
    try {
        PercorreTabela(dm.FDConnectionPDV, dm.FDTransectionPDV, kDocumentos, kCodigoDocumento,
                       [&](const Dataset& documento) { CopiaDocumento(dm, documento); });
        MostraAguarde();
        CopiaTabela(0, 0, "ECF_DOCUMENTOSEMITIDOS", "COO");
        DesligaTriggers(dm);
        for (const TabelaCadastro& c : kCadastros) CopiaCadastro(c.tabela, c.chave);
        LigaTriggers(dm);
        FechaMensagens();
    } catch (const std::exception& e) {
        falhou = true;
        falha = e.what();
    } catch (...) {
        falhou = true;
    }
    const std::string lista = g_execucao.texto();
    g_execucao = {};
    if (falhou) {
        // Also when the failure came before the triggers were switched off; a failure here
        // leaves the routine.
        LigaTriggers(dm);
        std::string detalhes = falha;
        if (!lista.empty()) detalhes += "\n\n" + lista;
        MostraMensagem(ERR_OTHER, kFalha, kTituloFalha, detalhes, "", 0, "999", false);
        return;
    }
    if (!lista.empty())
        MostraMensagem(MSG_WAR, kRecusados, kTituloAguarde, lista, "", 0, "999", false);
}

void ReligaTriggersMultiBase() {
    if (!dmConnection) return;
    TdmConnection& dm = *dmConnection;
    const std::string banco = BancoDaNota();
    // The note of another database (the configuration changed since) stays until a program on
    // that database finds it.
    if (banco.empty() || (banco != "?" && banco != dm.FDConnectionPDV.Params().get("Database")))
        return;
    LigaTriggers(dm);
}
