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
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/uConnection.h"
#include "common/uFechaPDV.h"
#include "common/uIntegridade.h"
#include "common/uMensagem.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/dataset/Value.h"
#include "platform/db/Attachment.h"
#include "platform/db/Error.h"
#include "platform/system/Fd.h"
#include "platform/system/Ping.h"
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
// Lines of the daily log, which alone hears of the note at start-up.
constexpr const char* kTriggersSeguemDesligados =
    "Triggers não religados neste início; a nota fica para o próximo que alcançar a base ";
constexpr const char* kNotaNaoAtualizada =
    "Triggers religados, mas a nota não foi atualizada; o próximo início os religa de novo: ";

// ---- What is copied -----------------------------------------------------------------------

constexpr const char* kDocumentos = "NF";
constexpr const char* kCodigoDocumento = "CODIGO";
constexpr const char* kGeradorDocumento = "GEN_NF_ID";
// A document's keys: DOCUMENTO, MODELO and SERIE, a null matching a null, so that a document
// without a series is found again at the next start. Two fiscal documents that both carry an
// access key (CHAVENFE) and whose access keys differ are two documents whatever their numbers:
// each supplier numbers its own invoices. Where either carries none, the numbers alone decide.
// The documents under them come in key order, ordered by an expression of the key: ordered by
// the key itself, Firebird walks the whole primary key index for the few rows the keys' index
// finds.
constexpr const char* kMesmasChaves =
    " WHERE DOCUMENTO IS NOT DISTINCT FROM :PARAM AND MODELO IS NOT DISTINCT FROM :PARAM1 AND "
    "SERIE IS NOT DISTINCT FROM :SERIE AND (:SEMCHAVE = 1 OR COALESCE(TRIM(CHAVENFE), '') = '' "
    "OR TRIM(CHAVENFE) = CAST(:CHAVENFE AS VARCHAR(1000))) ORDER BY CODIGO + 0 ROWS 6";
constexpr const char* kChaveNFe = "CHAVENFE";
// An access key longer than this is no access key that a column here can hold.
constexpr size_t kChaveNFeMaxima = 1000;
// Of the documents under one document's keys this many are named, of the one more that
// kMesmasChaves reads.
constexpr size_t kMesmasChavesNomeadas = 5;
// The documents here under a document's keys, the lowest key first.
const std::string kBuscaDocumento = std::string("SELECT * FROM NF") + kMesmasChaves;
// Their keys alone. Also the copied document found again, which it lacked a moment ago: it
// must be the one row just written, under the key it was given.
const std::string kDocumentoAqui = std::string("SELECT CODIGO FROM NF") + kMesmasChaves;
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

//! What a pointer to a document of the other side is written as here.
struct Destino {
    enum class Tipo {
        Aqui,     // the key here of the very document it names
        Nenhum,   // null: the other side has no such document (or item)
        Ambiguo,  // null: its keys name more than one document, so none is known to be it
    };
    Tipo tipo = Tipo::Nenhum;
    int32_t chave = 0;   // Aqui
    std::string motivo;  // Ambiguo: the document named, and which documents its keys name

    static Destino aqui(int32_t chave) { return {Tipo::Aqui, chave, {}}; }
    static Destino ambiguo(std::string motivo) { return {Tipo::Ambiguo, 0, std::move(motivo)}; }
};

//! One run of the copy.
struct Execucao {
    Lista recusas;     // rows and documents the target refused: tried again at the next start
    Lista anulados;    // pointers written as null: the document they name is in neither base
    Lista ambiguos;    // pointers written as null: the keys of what they name name others too
    Lista diferentes;  // documents left alone: this side has another one under their keys

    //! A document of the other side (its CODIGO) and what a pointer to it is written as here.
    std::unordered_map<int32_t, Destino> destinoDe;
    //! The documents this run wrote here (their key here), each with the document of the other
    //! side it was copied from (its CODIGO there, described).
    std::unordered_map<int32_t, std::pair<int32_t, std::string>> copiadoDe;
    //! Documents of the other side refused in this run, with the ones that need them: neither
    //! tried nor listed again before the next start.
    std::unordered_set<int32_t> recusados;

    void lembra(int32_t origem, Destino destino) {
        if (destinoDe.size() >= kDocumentosLembrados) destinoDe.clear();
        destinoDe[origem] = std::move(destino);
    }
    void copiou(int32_t origem, int32_t novo, const std::string& descricao) {
        lembra(origem, Destino::aqui(novo));
        if (copiadoDe.size() >= kDocumentosLembrados) copiadoDe.clear();
        copiadoDe[novo] = {origem, descricao};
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
            "Ponteiros gravados nulos (as chaves do documento que nomeiam são de mais de um "
            "documento):",
            ambiguos);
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
// on its own, and a note beside the program names the database whose triggers a copy switched
// off, one database a line, as FDConnectionPDV names it. A database's line is on disk before its
// triggers go off and leaves the note only once they are on again; a program killed in between
// finds it at its next start and switches them on before anything else.
//
// The folder may serve several configurations and programs, each on its own database: the note
// is read and replaced whole under a lock of the folder, keeping every other database's line,
// and replaced by a rename of a file already on disk, so that a crash leaves the old note or the
// new one, never a part of either.
constexpr const char* kNotaTriggers = "zelkmultibase.triggers";
// A note of this program names a few databases. A bigger file, or one that is no regular file,
// is not its own to rewrite: it is reported, and nothing of it is lost.
constexpr size_t kTamanhoMaximoNota = 64 * 1024;
// How long a program waits for another that is rewriting the note.
constexpr auto kEsperaPelaNota = std::chrono::seconds(5);
// How long the start waits for the server of a database whose triggers a copy left off.
constexpr auto kEsperaPeloServidor = std::chrono::seconds(3);

std::string ArquivoNotaTriggers() {
    return platform::system::programFolder() + "/" + kNotaTriggers;
}

std::string ErroDoSistema(const std::string& oque) { return oque + ": " + std::strerror(errno); }

//! The program folder, locked against the other programs that rewrite the note, for as long as
//! the object lives. Throws when the folder cannot be opened or stays locked.
class TravaDaNota {
public:
    TravaDaNota()
        : m_pasta(::open(platform::system::programFolder().c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_pasta.get() < 0)
            throw std::runtime_error(
                ErroDoSistema("Não foi possível abrir " + platform::system::programFolder()));
        const auto limite = std::chrono::steady_clock::now() + kEsperaPelaNota;
        while (::flock(m_pasta.get(), LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= limite)
                throw std::runtime_error(
                    ErroDoSistema(std::string("Não foi possível reservar ") + kNotaTriggers));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    //! The folder, to make a rename in it durable.
    int pasta() const { return m_pasta.get(); }

private:
    platform::system::Fd m_pasta;  // its lock goes with it
};

//! The lines of the note as they are written (each database's name; empty lines left out); none
//! when there is no note. Throws when the note cannot be read, is no regular file or is bigger
//! than a note of this program can be.
std::optional<std::vector<std::string>> LeNota() {
    const std::string arquivo = ArquivoNotaTriggers();
    // Without blocking: a FIFO under the note's name must not hold the start.
    const platform::system::Fd f(
        ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
    if (f.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw std::runtime_error(ErroDoSistema("Não foi possível ler " + arquivo));
    }
    struct stat estado {};
    if (::fstat(f.get(), &estado) != 0)
        throw std::runtime_error(ErroDoSistema("Não foi possível ler " + arquivo));
    if (!S_ISREG(estado.st_mode))
        throw std::runtime_error(arquivo + " não é um arquivo comum; não foi lido nem alterado");
    std::string texto;
    std::array<char, 8192> bloco;
    for (;;) {
        const ssize_t n = ::read(f.get(), bloco.data(), bloco.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(ErroDoSistema("Não foi possível ler " + arquivo));
        if (n == 0) break;
        if (texto.size() + static_cast<size_t>(n) > kTamanhoMaximoNota)
            throw std::runtime_error(arquivo + " tem mais de " +
                                     std::to_string(kTamanhoMaximoNota) +
                                     " bytes e não é uma nota deste programa; não foi alterado");
        texto.append(bloco.data(), static_cast<size_t>(n));
    }
    std::vector<std::string> linhas;
    for (size_t inicio = 0; inicio < texto.size();) {
        const size_t fim = std::min(texto.find('\n', inicio), texto.size());
        std::string linha = texto.substr(inicio, fim - inicio);
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (!linha.empty()) linhas.push_back(std::move(linha));
        inicio = fim + 1;
    }
    return linhas;
}

//! Replaces the note by one with these lines, durably, or removes it when there are none; the
//! caller holds the folder's lock. Throws when it cannot, leaving the note as it was.
void GravaNota(const TravaDaNota& trava, const std::vector<std::string>& linhas) {
    const std::string arquivo = ArquivoNotaTriggers();
    if (linhas.empty()) {
        if (::unlink(arquivo.c_str()) != 0 && errno != ENOENT)
            throw std::runtime_error(ErroDoSistema("Não foi possível remover " + arquivo));
    } else {
        std::string texto;
        for (const std::string& l : linhas) texto += l + "\n";
        if (texto.size() > kTamanhoMaximoNota)
            throw std::runtime_error(arquivo + " passaria de " +
                                     std::to_string(kTamanhoMaximoNota) + " bytes");
        const std::string temporario = arquivo + ".novo";
        std::string falha;
        {
            const platform::system::Fd f(::open(
                temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
            if (f.get() < 0)
                throw std::runtime_error(ErroDoSistema("Não foi possível criar " + temporario));
            if (::write(f.get(), texto.data(), texto.size()) !=
                    static_cast<ssize_t>(texto.size()) ||
                ::fsync(f.get()) != 0)
                falha = ErroDoSistema("Não foi possível gravar " + temporario);
        }
        if (falha.empty() && ::rename(temporario.c_str(), arquivo.c_str()) != 0)
            falha = ErroDoSistema("Não foi possível gravar " + arquivo);
        if (!falha.empty()) {
            ::unlink(temporario.c_str());
            throw std::runtime_error(falha);
        }
    }
    ::fsync(trava.pasta());
}

//! Adds the database to the note, durably; throws when it cannot (the triggers then stay on).
void AnotaTriggersDesligados(const std::string& banco) {
    if (banco.empty() || banco.find_first_of("\r\n") != std::string::npos)
        throw std::runtime_error("O nome da base não cabe numa linha de " +
                                 std::string(kNotaTriggers) + ": " + banco);
    const TravaDaNota trava;
    std::vector<std::string> linhas = LeNota().value_or(std::vector<std::string>());
    if (std::find(linhas.begin(), linhas.end(), banco) != linhas.end()) return;
    linhas.push_back(banco);
    GravaNota(trava, linhas);
}

//! Takes the database out of the note, its triggers being on; a note that names no database at
//! all goes with it. A failure goes to the daily log: the next start finds the line and switches
//! the triggers on again, which changes nothing.
void RetiraDaNota(const std::string& banco) {
    try {
        const TravaDaNota trava;
        const std::optional<std::vector<std::string>> nota = LeNota();
        if (!nota) return;
        std::vector<std::string> linhas = *nota;
        linhas.erase(std::remove(linhas.begin(), linhas.end(), banco), linhas.end());
        if (linhas.size() != nota->size() || linhas.empty()) GravaNota(trava, linhas);
    } catch (const std::exception& e) {
        RegistraLogDiario(kTituloAguarde, kNotaNaoAtualizada + banco, e.what());
    }
}

//! Whether the note says that the database's triggers were left off: it names it, or names no
//! database at all (then it names the database of whoever finds it). Throws when the note cannot
//! be read.
bool NotaNomeia(const std::string& banco) {
    const std::optional<std::vector<std::string>> nota = LeNota();
    return nota && (nota->empty() || std::find(nota->begin(), nota->end(), banco) != nota->end());
}

void DesligaTriggers(TdmConnection& dm) {
    AnotaTriggersDesligados(dm.FDConnectionPDV.Params().get("Database"));
    AlteraTriggers(dm, kDesligaTriggers);
}

void LigaTriggers(TdmConnection& dm) {
    AlteraTriggers(dm, kLigaTriggers);
    RetiraDaNota(dm.FDConnectionPDV.Params().get("Database"));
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

std::string SemEspacos(std::string texto) {
    const size_t inicio = texto.find_first_not_of(' ');
    if (inicio == std::string::npos) return {};
    return texto.substr(inicio, texto.find_last_not_of(' ') - inicio + 1);
}

//! A document's keys, as its row holds them.
struct ChavesDocumento {
    std::array<std::optional<std::string>, 3> campos;  // kCamposDocumento; none for a null
    std::string chaveNFe;                              // without spaces; empty when none

    explicit ChavesDocumento(const Dataset& documento) {
        for (size_t i = 0; i < kCamposDocumento.size(); ++i) {
            const platform::dataset::Field& f = documento.field(kCamposDocumento[i]);
            if (!f.isNull()) campos[i] = SemEspacos(f.asString());
        }
        const platform::dataset::Field* chave = documento.findField(kChaveNFe);
        if (chave && !chave->isNull()) chaveNFe = SemEspacos(chave->asString());
    }
    //! Whether the two documents' keys cannot tell them apart (kMesmasChaves).
    bool mesmas(const ChavesDocumento& outro) const {
        return campos == outro.campos &&
               (chaveNFe.empty() || outro.chaveNFe.empty() || chaveNFe == outro.chaveNFe);
    }
};

//! Opens a statement that selects by a document's keys (kMesmasChaves) with this document's.
void BuscaPelaChave(QueryDataset& consulta, const std::string& sql, const Dataset& documento) {
    consulta.close();
    consulta.setSQL(sql);
    for (size_t i = 0; i < kCamposDocumento.size(); ++i)
        consulta.params().at(i).setValue(documento.field(kCamposDocumento[i]).value());
    std::string chave = ChavesDocumento(documento).chaveNFe;
    // A key too long for any column here matches none of the keys there are here.
    if (chave.size() > kChaveNFeMaxima) chave = " ";
    consulta.params().at(3).setValue(chave.empty() ? 1 : 0);
    consulta.params().at(4).setValue(chave);
    consulta.open();
}

//! The keys (CODIGO) of the documents a statement of BuscaPelaChave found, in its order.
std::vector<int32_t> Codigos(QueryDataset& consulta) {
    std::vector<int32_t> codigos;
    for (consulta.first(); !consulta.eof(); consulta.next())
        codigos.push_back(consulta.field(kCodigoDocumento).asInteger());
    return codigos;
}

//! "NF CODIGO 3 e NF CODIGO 4", the first few of them.
std::string NomeiaDocumentos(const std::vector<int32_t>& codigos) {
    std::string t;
    const size_t n = std::min(codigos.size(), kMesmasChavesNomeadas);
    for (size_t i = 0; i < n; ++i)
        t += std::string(i == 0                              ? ""
                         : i + 1 == n && n == codigos.size() ? " e "
                                                             : ", ") +
             "NF CODIGO " + std::to_string(codigos[i]);
    if (n < codigos.size()) t += " e outros";
    return t;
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
// the document it names there, found by its keys; an item as the key of the item with the same
// number (its place in key order) in that document. Keys that name more than one document, here
// or there, are no identity: such a pointer is written null and listed, unless this run copied
// the very document it names. The documents a pointer needs that are not here yet are copied
// first, in the same transaction as the one that points to them, so that a pointer never names
// a document that a failure took back. 0 and negative values name nothing (the suite writes 0
// for "none") and go over as they are.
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
    "SELECT CODIGO, DOCUMENTO, MODELO, SERIE, CHAVENFE FROM NF WHERE CODIGO = :PARAM";
// An item's document and its number in it: its place among the document's items in key order.
constexpr const char* kLugarDoItem =
    "SELECT P.IDNF, (SELECT COUNT(*) FROM NF_PRODUTOS O WHERE O.IDNF = P.IDNF AND O.CODIGO <= "
    "P.CODIGO) AS NUMERO FROM NF_PRODUTOS P WHERE P.CODIGO = :PARAM";
constexpr const char* kItemAqui =
    "SELECT CODIGO FROM NF_PRODUTOS WHERE IDNF = :PARAM ORDER BY CODIGO ROWS :PARAM1 TO :PARAM2";

constexpr const char* kMudou =
    "a outra base mudou durante a cópia; o documento será copiado no próximo início";

// Columns that are not a document's contents when it is compared with this side's one under
// the same keys, besides each table's own keys: the digest and the update stamp, which each
// side writes for itself. Its state (STATUS, CANCELADA) and its child rows are its contents.
constexpr std::array<const char*, 2> kForaDoConteudo = {"MD5", "DATA_ATUALIZACAO"};
// Of a child table's rows that differ, this many are named.
constexpr size_t kLinhasDiferentesNomeadas = 3;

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
    explicit DocumentoNovo(const Dataset& linha)
        : origem(linha.field(kCodigoDocumento).asInteger()),
          descricao(DescreveDocumento(linha)),
          chaves(linha) {}

    int32_t origem = 0;
    std::string descricao;
    ChavesDocumento chaves;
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
        m_docs.emplace_back(linha);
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

    //! What tells document la of the other side from document aqui of this side that has its
    //! keys, joined by ", ": the columns of its row, the child rows that differ and the child
    //! tables with more or fewer rows; empty when they hold the same document. Child rows compare
    //! by their place in their document, pointers by the documents they name.
    std::string Diferencas(const Dataset& la, const Dataset& aqui) {
        std::string t = ColunasDiferentes(kDocumentos, kCodigoDocumento, la, aqui);
        for (const FilhaDocumento& f : kFilhas) {
            const std::string filha = FilhaDiferente(f, la.field(kCodigoDocumento).asInteger(),
                                                     aqui.field(kCodigoDocumento).asInteger());
            if (!filha.empty()) t += (t.empty() ? "" : ", ") + filha;
        }
        return t;
    }

    //! The document being resolved or written when a failure came.
    std::string EmCurso() const {
        return m_emCurso < m_docs.size() ? m_docs[m_emCurso].descricao : std::string();
    }
    const std::string& recusa() const { return m_recusa; }

    //! What this copy wrote becomes known to the run: the documents' keys here, the pointers
    //! written as null.
    void Conclui() {
        for (const DocumentoNovo& d : m_docs) m_execucao.copiou(d.origem, d.novo, d.descricao);
        for (std::string& a : m_anulados) m_execucao.anulados.anota(std::move(a));
        for (std::string& a : m_ambiguos) m_execucao.ambiguos.anota(std::move(a));
        m_anulados.clear();
        m_ambiguos.clear();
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

    //! Finds what a pointer to document codigo of the other side is written as here: the
    //! document copied from that very row in this run, or the only document under its keys on
    //! both sides; null when the other side has no such document, or when its keys name more
    //! than one. One that is there and under its keys not here joins this copy when it copies
    //! the missing ones (quem, the document that names it, then needs it). False, with the
    //! reason in m_recusa, when it cannot be had.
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
            m_documento[codigo] = Destino();
            m_execucao.lembra(codigo, Destino());
            return true;
        }
        QueryDataset aqui(m_dm.FDConnection1.Conexao(), Transacao(m_dm.FDTransaction1));
        BuscaPelaChave(aqui, kDocumentoAqui, la);
        if (!aqui.isEmpty()) {
            // What is found here stays so for the run: a document copied later that the keys
            // would also name has keys that name this one there too, so it is named there by
            // more than one already.
            const Destino destino = Identifica(la, Codigos(aqui));
            m_documento[codigo] = destino;
            m_execucao.lembra(codigo, destino);
            return true;
        }
        if (!m_copiaOsQueFaltam) {
            m_recusa = "nomeia " + DescreveDocumento(la) + ", que ainda não foi copiado";
            return false;
        }
        // A document of this copy under the same keys would leave it out when it is written.
        const ChavesDocumento chaves(la);
        for (const DocumentoNovo& d : m_docs)
            if (d.chaves.mesmas(chaves)) {
                m_documento[codigo] = Destino::ambiguo(
                    DescreveDocumento(la) + ", cujas chaves nomeiam mais de um documento (" +
                    NomeiaDocumentos({std::min(d.origem, codigo), std::max(d.origem, codigo)}) +
                    " na outra base)");
                return true;
            }
        if (m_docs.size() >= kDocumentosPorCopia) {
            m_recusa = "nomeia, com os documentos que estes nomeiam, mais de " +
                       std::to_string(kDocumentosPorCopia) + " documentos ainda não copiados";
            return false;
        }
        m_posicao[codigo] = m_docs.size();
        m_docs.emplace_back(la);
        Precisa(quem, m_docs.size() - 1);
        return true;
    }

    //! What a pointer to document la of the other side, whose keys name the documents aqui
    //! here, is written as: the one of them when it is the only one, and la the only document
    //! under its keys there too.
    Destino Identifica(const Dataset& la, const std::vector<int32_t>& aqui) {
        if (aqui.size() > 1)
            return Destino::ambiguo(DescreveDocumento(la) +
                                    ", cujas chaves nomeiam mais de um documento (" +
                                    NomeiaDocumentos(aqui) + " na base principal)");
        QueryDataset irmaos = NaOrigem();
        BuscaPelaChave(irmaos, kDocumentoAqui, la);
        const std::vector<int32_t> naOrigem = Codigos(irmaos);
        if (naOrigem.size() > 1)
            return Destino::ambiguo(DescreveDocumento(la) +
                                    ", cujas chaves nomeiam mais de um documento (" +
                                    NomeiaDocumentos(naOrigem) + " na outra base)");
        return Destino::aqui(aqui.front());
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

    //! What a pointer to document codigo there is written as here; none when it was not
    //! resolved (the other side changed since).
    std::optional<Destino> DocumentoAqui(int32_t codigo) const {
        if (const auto p = m_posicao.find(codigo); p != m_posicao.end())
            return Destino::aqui(m_docs[p->second].novo);
        const auto d = m_documento.find(codigo);
        if (d == m_documento.end()) return std::nullopt;
        return d->second;
    }

    //! What a pointer to item codigo there is written as here, as DocumentoAqui: the item of the
    //! same number in the document its document is here; none of that number, or no such
    //! item there, is Nenhum.
    std::optional<Destino> ItemAqui(int32_t codigo) {
        for (const DocumentoNovo& d : m_docs)
            if (const auto k = d.itemNovo.find(codigo); k != d.itemNovo.end())
                return Destino::aqui(k->second);
        const auto l = m_item.find(codigo);
        if (l == m_item.end()) return std::nullopt;
        if (!l->second) return Destino();
        if (m_posicao.count(l->second->documento)) return std::nullopt;
        const std::optional<Destino> documento = DocumentoAqui(l->second->documento);
        if (!documento || documento->tipo != Destino::Tipo::Aqui) return documento;
        QueryDataset aqui(m_dm.FDConnection1.Conexao(), Transacao(m_dm.FDTransaction1));
        aqui.setSQL(kItemAqui);
        aqui.params().at(0).setValue(documento->chave);
        aqui.params().at(1).setValue(l->second->numero);
        aqui.params().at(2).setValue(l->second->numero);
        aqui.open();
        if (aqui.isEmpty()) return Destino();
        return Destino::aqui(aqui.field(kCodigoDocumento).asInteger());
    }

    //! Adds to trocas the pointers of a row of the table as written here; a pointer to nothing
    //! in either base, or to a document that its keys do not tell from another, becomes null
    //! and is noted, naming the row (onde). False when a pointer was not resolved: the other
    //! side changed since.
    bool Traduz(const char* tabela, const Dataset& linha, const std::string& onde,
                std::vector<Troca>& trocas) {
        for (const Ponteiro& p : kPonteiros) {
            if (!Igual(tabela, p.tabela)) continue;
            const std::optional<int32_t> v = Apontado(linha, p.coluna);
            if (!v) continue;
            const std::optional<Destino> aqui = p.item ? ItemAqui(*v) : DocumentoAqui(*v);
            if (!aqui) return false;
            const std::string ponteiro = onde + ": " + p.coluna + " " + std::to_string(*v);
            switch (aqui->tipo) {
                case Destino::Tipo::Aqui:
                    trocas.push_back({p.coluna, Value::integer(aqui->chave)});
                    break;
                case Destino::Tipo::Nenhum:
                    m_anulados.push_back(ponteiro + (p.item ? " (item)" : "") +
                                         " não existe em nenhuma das bases; gravado nulo");
                    trocas.push_back({p.coluna, Value()});
                    break;
                case Destino::Tipo::Ambiguo:
                    m_ambiguos.push_back(ponteiro + (p.item ? " (item) é de " : " nomeia ") +
                                         aqui->motivo + "; gravado nulo");
                    trocas.push_back({p.coluna, Value()});
                    break;
            }
        }
        return true;
    }

    //! The columns of row la of a table there (their names, joined by ", ") that differ from
    //! those of row aqui here, its keys, digest and update stamp left out; pointers compare by
    //! what they name, and one whose document its keys do not tell is no difference.
    std::string ColunasDiferentes(const char* tabela, const char* chavePrimaria, const Dataset& la,
                                  const Dataset& aqui) {
        const bool filha = !Igual(tabela, kDocumentos);
        std::string colunas;
        for (size_t i = 0; i < la.fieldCount(); ++i) {
            const platform::dataset::Field& campo = la.field(i);
            bool fora = Igual(campo.name(), chavePrimaria) ||
                        (filha && Igual(campo.name(), kChaveDocumento));
            for (const char* n : kForaDoConteudo) fora = fora || Igual(campo.name(), n);
            const platform::dataset::Field* outro = aqui.findField(campo.name());
            if (fora || !outro) continue;
            bool igual = campo.isNull() == outro->isNull() &&
                         (campo.isNull() || campo.asString() == outro->asString());
            for (const Ponteiro& p : kPonteiros) {
                if (!Igual(p.tabela, tabela) || !Igual(campo.name(), p.coluna)) continue;
                const std::optional<int32_t> v = Apontado(la, p.coluna);
                if (!v) continue;
                const bool achou = p.item ? ResolveItem(*v, kNenhum) : Resolve(*v, kNenhum);
                const std::optional<Destino> esperado =
                    achou ? (p.item ? ItemAqui(*v) : DocumentoAqui(*v)) : std::nullopt;
                if (!esperado)
                    igual = false;
                else if (esperado->tipo == Destino::Tipo::Aqui)
                    igual = !outro->isNull() && outro->value().asInt64() == esperado->chave;
                else if (esperado->tipo == Destino::Tipo::Nenhum)
                    igual = outro->isNull();
                else
                    igual = true;
            }
            if (!igual) colunas += (colunas.empty() ? "" : ", ") + campo.name();
        }
        return colunas;
    }

    //! How the rows of a child table of document la there differ from those of document aqui
    //! here, row by row in key order: the first few rows that differ, with their columns, and
    //! how many rows each has when that differs; empty when they are the same.
    std::string FilhaDiferente(const FilhaDocumento& f, int32_t la, int32_t aqui) {
        // Ordered as kMesmasChaves is, for the same reason.
        const std::string sql = std::string("SELECT * FROM ") + f.tabela + " WHERE " +
                                kChaveDocumento + " = :PARAM ORDER BY " + f.chavePrimaria + " + 0";
        QueryDataset a = NaOrigem();
        a.setSQL(sql);
        a.params().at(0).setValue(la);
        a.open();
        QueryDataset b(m_dm.FDConnection1.Conexao(), Transacao(m_dm.FDTransaction1));
        b.setSQL(sql);
        b.params().at(0).setValue(aqui);
        b.open();
        size_t numero = 0, diferentes = 0;
        std::string linhas;
        for (a.first(), b.first(); !a.eof() && !b.eof(); a.next(), b.next()) {
            ++numero;
            const std::string colunas = ColunasDiferentes(f.tabela, f.chavePrimaria, a, b);
            if (colunas.empty() || ++diferentes > kLinhasDiferentesNomeadas) continue;
            linhas += (linhas.empty() ? "" : ", ") + std::string(f.tabela) + " linha " +
                      std::to_string(numero) + " (" + colunas + ")";
        }
        if (diferentes > kLinhasDiferentesNomeadas)
            linhas += " e mais " + std::to_string(diferentes - kLinhasDiferentesNomeadas) +
                      " linhas de " + f.tabela;
        size_t naOrigem = numero, naPrincipal = numero;
        for (; !a.eof(); a.next()) ++naOrigem;
        for (; !b.eof(); b.next()) ++naPrincipal;
        if (naOrigem == naPrincipal) return linhas;
        const std::string contagem = std::string(f.tabela) + " (" + std::to_string(naOrigem) +
                                     (naOrigem == 1 ? " linha" : " linhas") + " na outra base, " +
                                     std::to_string(naPrincipal) + " na base principal)";
        return linhas.empty() ? contagem : contagem + ", " + linhas;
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
        m_ambiguos.clear();
    }

    TdmConnection& m_dm;
    Execucao& m_execucao;
    const bool m_copiaOsQueFaltam;
    std::vector<DocumentoNovo> m_docs;
    std::unordered_map<int32_t, size_t> m_posicao;  // a document there -> its place in m_docs
    //! Documents there outside this copy -> what a pointer to them is written as here.
    std::unordered_map<int32_t, Destino> m_documento;
    std::unordered_map<int32_t, std::optional<LugarItem>> m_item;
    std::vector<std::string> m_anulados;
    std::vector<std::string> m_ambiguos;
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
            // Copied before, or this side's own: left alone. Listed when another document of
            // this run took its keys, or when no document here under its keys holds what it
            // holds.
            const std::vector<int32_t> aqui = Codigos(dm.fdqSINC);
            for (int32_t chave : aqui)
                if (const auto c = execucao.copiadoDe.find(chave);
                    c != execucao.copiadoDe.end() && c->second.first != codigo) {
                    execucao.diferentes.anota(
                        DescreveDocumento(origem) +
                        ": outro documento desta cópia tomou as suas chaves: " + c->second.second +
                        ", gravado na base principal como NF CODIGO " + std::to_string(chave));
                    return;
                }
            copia.emplace(dm, execucao, false);
            std::string diferem;
            for (dm.fdqSINC.first(); !dm.fdqSINC.eof(); dm.fdqSINC.next()) {
                std::string diferenca = copia->Diferencas(origem, dm.fdqSINC);
                if (diferenca.empty()) return;
                if (diferem.empty()) diferem = std::move(diferenca);
            }
            execucao.diferentes.anota(
                DescreveDocumento(origem) + ": a base principal tem " + NomeiaDocumentos(aqui) +
                " com as mesmas chaves; " +
                (aqui.size() > 1 ? "de NF CODIGO " + std::to_string(aqui.front()) + " " : "") +
                "diferem " + diferem);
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

bool ReligaTriggersMultiBase() {
    if (!dmConnection) return true;
    TdmConnection& dm = *dmConnection;
    const std::string banco = dm.FDConnectionPDV.Params().get("Database");
    try {
        // The lines of other databases (the configuration changed since) stay until a program on
        // each one finds its own.
        if (!NotaNomeia(banco)) return true;
        // A host that drops the connection request holds an attach for minutes, whatever time-out
        // the attach is given; one whose server accepts and says nothing holds it for that
        // time-out. Either way the start goes on without the switch.
        const std::string alvo = dm.FDConnectionPDV.Params().attachTarget();
        if (const auto servidor = platform::db::serverAddress(alvo);
            servidor &&
            !platform::system::connects(servidor->host, servidor->port, kEsperaPeloServidor))
            throw std::runtime_error(
                "O servidor " + servidor->host + " não atendeu na porta " +
                std::to_string(servidor->port) + " em " +
                std::to_string(std::chrono::seconds(kEsperaPeloServidor).count()) + " segundos");
        LigaTriggers(dm);
        return true;
    } catch (const std::exception& e) {
        RegistraLogDiario(kTituloAguarde, kTriggersSeguemDesligados + banco, e.what());
    } catch (...) {
        RegistraLogDiario(kTituloAguarde, kTriggersSeguemDesligados + banco, "");
    }
    return false;
}
