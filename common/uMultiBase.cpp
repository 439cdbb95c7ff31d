#include "common/uMultiBase.h"

// Transaction policy: a document is copied as one transaction of FDTransaction1. Its NF row, its
// child rows, their integrity rows and digests are written inside it (the integrity routines are
// told to leave the commit to us) and committed once, when the document is complete; a failure
// anywhere in between, or the process ending, rolls all of it back. A document the next start
// finds by its keys is therefore always whole, and one it does not find is copied whole: nothing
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
// start, not finding the document, tries it again whole. Another refused row is noted and left
// out.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/uConnection.h"
#include "common/uIntegridade.h"
#include "common/uMensagem.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/dataset/Value.h"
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
// The copied document found by the same keys, which it lacked a moment ago: it must be the one
// row just written, under the key it was given.
constexpr const char* kDocumentoCopiado =
    "SELECT CODIGO FROM NF WHERE DOCUMENTO IS NOT DISTINCT FROM :PARAM AND MODELO IS NOT "
    "DISTINCT FROM :PARAM1 AND SERIE IS NOT DISTINCT FROM :SERIE";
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

// ---- Rows the target refused ----------------------------------------------------------------

// Listed to the operator at the end of the run; a long list is cut, its size kept.
constexpr size_t kRecusasListadas = 50;

struct Recusas {
    std::vector<std::string> linhas;
    size_t total = 0;

    void anota(std::string linha) {
        ++total;
        if (linhas.size() < kRecusasListadas) linhas.push_back(std::move(linha));
    }
    std::string texto() const {
        std::string t;
        for (const std::string& l : linhas) t += (t.empty() ? "" : "\n") + l;
        if (total > linhas.size())
            t += "\n... e mais " + std::to_string(total - linhas.size()) + " registros.";
        return t;
    }
};
Recusas g_recusas;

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
std::string GravaAlteracoes(ClientDataset& destino) {
    if (destino.applyUpdates(0) == 0) return {};
    const auto& erros = destino.lastApply().errors;
    return erros.empty() ? std::string("recusado pelo banco") : erros.front().message;
}

//! A value written instead of the source row's own.
struct Troca {
    const char* campo;
    Value valor;
};

//! Writes the source row through the client dataset as a new row: every field of the same
//! name, then the ones given. The refusal's text, or empty when the row was written.
std::string Insere(ClientDataset& destino, const Dataset& origem,
                   std::initializer_list<Troca> trocas = {}) {
    destino.close();
    destino.open();
    destino.clear();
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

//! The rows of one child table of document idOrigem, attached to idNovo under keys of the
//! target's own, with their integrity rows and digests, inside the caller's transaction of
//! FDTransaction1. Stops at the first row the target refuses and answers its description (the
//! caller rolls the document back); empty when every row went in.
std::string CopiaFilha(TdmConnection& dm, const FilhaDocumento& f, int32_t idOrigem,
                       int32_t idNovo) {
    const std::string selecao =
        std::string("SELECT * FROM ") + f.tabela + " WHERE " + kChaveDocumento + " = :PARAM";
    auto seleciona = [&](QueryDataset& consulta, int32_t id) {
        consulta.close();
        consulta.setSQL(selecao);
        consulta.params().at(0).setValue(id);
    };

    QueryDataset origem(dm.FDConnectionPDV.Conexao(), Transacao(dm.FDTransectionPDV));
    seleciona(origem, idOrigem);
    origem.open();
    if (origem.isEmpty()) return {};

    // Rows the new document already has in this table stay as they are, and none is added.
    seleciona(dm.fdqUpdate, idNovo);
    dm.fdqUpdate.open();
    if (dm.fdqUpdate.isEmpty()) {
        for (origem.first(); !origem.eof(); origem.next()) {
            const int32_t chave = NovaChave(dm, f.gerador);
            seleciona(dm.fdqUpdate, idNovo);
            const std::string recusa = Insere(dm.cdsUpdate, origem,
                                              {{f.chavePrimaria, Value::integer(chave)},
                                               {kChaveDocumento, Value::integer(idNovo)}});
            if (!recusa.empty())
                return std::string(f.tabela) + " " + f.chavePrimaria + " " +
                       Texto(origem, f.chavePrimaria) + ": " + recusa;
        }
    }

    // The integrity rows and digests of every row the document now has here, once the table's
    // last row is in. Registering and digesting all of them again after each copied row would
    // end in the same rows and digests: inside the document's transaction nothing else changes
    // them meanwhile. So each is written once, each product digested once.
    if (f.codigoIntegridade) {
        seleciona(dm.fdqXML, idNovo);
        dm.fdqXML.open();
        std::set<int32_t> digeridos;
        for (dm.fdqXML.first(); !dm.fdqXML.eof(); dm.fdqXML.next()) {
            RegistraIntegridade(f.codigoIntegridade, dm.fdqXML.field(f.chavePrimaria).asInteger(),
                                Confirmacao::PeloChamador);
            // An item without a product has no product to digest.
            const platform::dataset::Field& alvo = dm.fdqXML.field(f.campoMD5);
            if (!alvo.isNull() && digeridos.insert(alvo.asInteger()).second)
                AtualizaMD5(f.tabelaMD5, f.chaveMD5, alvo.asInteger(), Confirmacao::PeloChamador);
        }
    }
    RegistraIntegridade("NF", idNovo, Confirmacao::PeloChamador);
    AtualizaMD5(f.tabela, kChaveDocumento, idNovo, Confirmacao::PeloChamador);
    return {};
}

void CopiaDocumento(TdmConnection& dm, const Dataset& origem) {
    BuscaPelaChave(dm.fdqSINC, kBuscaDocumento, origem);
    if (!dm.fdqSINC.isEmpty()) return;

    MostraAguarde();
    TransacaoDocumento transacao(dm.FDTransaction1);
    const int32_t novo = NovaChave(dm, kGeradorDocumento);
    const std::string recusa =
        Insere(dm.cdsSINC, origem, {{kCodigoDocumento, Value::integer(novo)}});
    if (!recusa.empty()) {
        g_recusas.anota(DescreveDocumento(origem) + " e as suas linhas: " + recusa);
        return;
    }
    BuscaPelaChave(dm.fdqBusca, kDocumentoCopiado, origem);
    if (dm.fdqBusca.recordCount() != 1 || dm.fdqBusca.field(kCodigoDocumento).isNull() ||
        dm.fdqBusca.field(kCodigoDocumento).asInteger() != novo) {
        // Written, but not to be found again by its keys under its own key (a trigger of the
        // target changed them): kept, it would be copied once more at every start, or its
        // rows attached to another document.
        g_recusas.anota(DescreveDocumento(origem) +
                        ": não encontrado pela sua chave depois de gravado; o documento não foi "
                        "copiado");
        return;
    }
    RegistraIntegridade("NF", novo, Confirmacao::PeloChamador);
    const int32_t codigo = origem.field(kCodigoDocumento).asInteger();
    for (const FilhaDocumento& f : kFilhas) {
        const std::string recusaFilha = CopiaFilha(dm, f, codigo, novo);
        if (!recusaFilha.empty()) {
            // The document goes whole or not at all: the rows written so far are rolled back
            // with it, and the next start tries it again.
            g_recusas.anota(DescreveDocumento(origem) + " e as suas linhas: " + recusaFilha);
            return;
        }
    }
    transacao.Confirma();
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
                    g_recusas.anota(tabela + " " + a.chavePrimaria + " " +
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
                // One table of a document, whole or not at all, as a document is copied.
                TransacaoDocumento transacao(dm.FDTransaction1);
                const std::string recusa = CopiaFilha(dm, f, IdOrigem, IdNovo);
                if (!recusa.empty()) {
                    g_recusas.anota("NF CODIGO " + std::to_string(IdOrigem) + ", as linhas de " +
                                    f.tabela + ": " + recusa);
                    return;
                }
                transacao.Confirma();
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
                dm.cdsEnvia.edit();
                dm.cdsEnvia.assignFieldsByName(origem);
                dm.cdsEnvia.post();
                recusa = GravaAlteracoes(dm.cdsEnvia);
            }
            if (!recusa.empty())
                g_recusas.anota(tabela + " " + c->chave + " " + Texto(origem, c->chave) + ": " +
                                recusa);
        });
}

void SincronizaMultiBase() {
    if (!dmConnection) throw std::logic_error("SincronizaMultiBase needs the connection module");
    TdmConnection& dm = *dmConnection;
    g_recusas = {};
    bool falhou = false;
    std::string falha;
    try {
        PercorreTabela(dm.FDConnectionPDV, dm.FDTransectionPDV, kDocumentos, kCodigoDocumento,
                       [&](const Dataset& documento) { CopiaDocumento(dm, documento); });
        MostraAguarde();
        CopiaTabela(0, 0, "ECF_DOCUMENTOSEMITIDOS", "COO");
        AlteraTriggers(dm, kDesligaTriggers);
        for (const TabelaCadastro& c : kCadastros) CopiaCadastro(c.tabela, c.chave);
        AlteraTriggers(dm, kLigaTriggers);
        FechaMensagens();
    } catch (const std::exception& e) {
        falhou = true;
        falha = e.what();
    } catch (...) {
        falhou = true;
    }
    if (falhou) {
        // Also when the failure came before the triggers were switched off; a failure here
        // leaves the routine.
        AlteraTriggers(dm, kLigaTriggers);
        std::string detalhes = falha;
        if (g_recusas.total) detalhes += "\n\n" + g_recusas.texto();
        MostraMensagem(ERR_OTHER, kFalha, kTituloFalha, detalhes, "", 0, "999", false);
        return;
    }
    if (g_recusas.total)
        MostraMensagem(MSG_WAR, kRecusados, kTituloAguarde, g_recusas.texto(), "", 0, "999", false);
}
