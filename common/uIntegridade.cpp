#include "common/uIntegridade.h"

#include <array>
#include <stdexcept>
#include <string>

#include "common/uConnection.h"
#include "common/uMD5.h"
#include "platform/dataset/Dataset.h"
#include "platform/dataset/Field.h"
#include "platform/text/Text.h"

namespace {

// Statements are built only from these names, never from what a caller passes: a table or key
// that is not listed here is refused.
struct TabelaDigerida {
    const char* tabela;
    const char* chavePrimaria;
    //! The document key its rows share; null for a master table.
    const char* chaveDocumento;
};
constexpr std::array<TabelaDigerida, 6> kTabelasDigeridas = {{
    {"NF_PRODUTOS", "CODIGO", "IDNF"},
    {"NF_SERVICOS", "CODIGO", "IDNF"},
    {"NF_OPERACOES", "ID", "IDNF"},
    {"NF_FATURA", "ID", "IDNF"},
    {"NF_DEVOLUCOES", "ID", "IDNF"},
    {"PRODUTOS", "CODIGO", nullptr},
}};

// Fields that never enter a digest: keys, the digest itself and the update stamp, then the
// status flags, which change after the row is issued.
constexpr std::array<std::string_view, 5> kCamposDeControle = {"MD5", "DATA_ATUALIZACAO", "ID",
                                                               "IDNF", "CODIGO"};
constexpr std::array<std::string_view, 3> kCamposDeSituacao = {"STATUS", "CANCELADA",
                                                               "CANCELADOITEM"};

constexpr const char* kRegistraIntegridade =
    "UPDATE OR INSERT INTO INTEGRIDADE (ID, COD, CODID) VALUES (null, :tabela, :id) MATCHING "
    "(COD, CODID)";

template <size_t N>
bool Contem(const std::array<std::string_view, N>& nomes, const std::string& nome) {
    for (std::string_view n : nomes)
        if (n == nome) return true;
    return false;
}

std::string_view Aparado(const std::string& texto) {
    size_t inicio = 0, fim = texto.size();
    while (inicio < fim && static_cast<unsigned char>(texto[inicio]) <= 32) ++inicio;
    while (fim > inicio && static_cast<unsigned char>(texto[fim - 1]) <= 32) --fim;
    return std::string_view(texto).substr(inicio, fim - inicio);
}

const TabelaDigerida* Digerida(std::string_view tabela) {
    for (const TabelaDigerida& t : kTabelasDigeridas)
        if (platform::text::equalsIgnoreCase(tabela, t.tabela)) return &t;
    return nullptr;
}

// The key column as the table's own constant, or null when it is not one of its keys.
const char* ChaveDe(const TabelaDigerida& t, std::string_view chave) {
    if (platform::text::equalsIgnoreCase(chave, t.chavePrimaria)) return t.chavePrimaria;
    if (t.chaveDocumento && platform::text::equalsIgnoreCase(chave, t.chaveDocumento))
        return t.chaveDocumento;
    return nullptr;
}

// The commit the routines make after each row, on the data module's transaction, unless the
// caller commits the rows together with its own.
void ConfirmaTransacao(TdmConnection& dm, Confirmacao quem) {
    if (quem == Confirmacao::PeloChamador || !dm.FDTransaction1.Active()) return;
    dm.FDTransaction1.Commit();
    dm.FDTransaction1.StartTransaction();
}

}  // namespace

std::string TextoMD5Registro(const platform::dataset::Dataset& Registro) {
    std::string texto;
    for (size_t i = 0; i < Registro.fieldCount(); ++i) {
        const platform::dataset::Field& campo = Registro.field(i);
        if (Contem(kCamposDeControle, campo.name())) continue;
        if (campo.isNull()) continue;
        if (Contem(kCamposDeSituacao, campo.name())) continue;
        std::string valor = campo.asString();
        // Bytes are characters one by one, as the suite's programs read a binary blob as text;
        // the ones past 7 bits digest as "?" whatever they are.
        if (campo.type() == platform::dataset::FieldType::Blob)
            for (char& c : valor)
                if (static_cast<unsigned char>(c) >= 128) c = '?';
        texto += Aparado(valor);
    }
    return texto;
}

std::string GeraMD5Registro(const platform::dataset::Dataset& Registro) {
    return MD5Texto(TextoMD5Registro(Registro));
}

std::string GeraMD5Registro() { return GeraMD5Registro(dmConnection->fdqUpdate); }

bool AtualizaMD5(std::string_view Tabela, std::string_view Chave, int32_t Id, Confirmacao Quem) {
    bool atualizou = false;
    try {
        TdmConnection* dm = dmConnection;
        const TabelaDigerida* t = Digerida(Tabela);
        const char* chave = t ? ChaveDe(*t, Chave) : nullptr;
        if (!dm || !chave) return false;
        // Without the caller's transaction each digest would be committed on its own.
        if (Quem == Confirmacao::PeloChamador && !dm->FDTransaction1.Active()) return false;
        const std::string tabela = t->tabela;

        platform::dataset::QueryDataset& linhas = dm->fdqUpdate;
        linhas.close();
        if (Id > 0) {
            linhas.setSQL("SELECT * FROM " + tabela + " P WHERE P." + chave + " = :PARAM");
            linhas.params().at(0).setValue(Id);
        } else {
            linhas.setSQL("SELECT * FROM " + tabela + " WHERE ((MD5 IS NULL) OR (MD5 = ''))");
        }
        linhas.open();
        linhas.first();

        // Rows that share the key (a document's items) each keep their own digest: the row is
        // always written through its primary key.
        const std::string atualiza =
            "UPDATE " + tabela + " SET MD5 = :PARAM WHERE " + t->chavePrimaria + " = :PARAM1";
        while (!linhas.eof()) {
            const std::string md5 = GeraMD5Registro(linhas);
            try {
                const int32_t registro = linhas.field(t->chavePrimaria).asInteger();
                dm->cdsBusca.close();
                dm->cdsBusca.setCommandText(atualiza);
                platform::dataset::Params& p = dm->cdsBusca.params();
                p.clear();
                p.add("PARAM").setValue(md5);
                p.add("PARAM1").setValue(registro);
                dm->cdsBusca.execute();
            } catch (...) {
                // A row that cannot be written keeps its old digest; the others go on.
                dm->cdsBusca.close();
            }
            dm->cdsBusca.close();
            ConfirmaTransacao(*dm, Quem);
            atualizou = true;
            linhas.next();
        }
    } catch (...) {
        return false;
    }
    return atualizou;
}

void RegistraIntegridade(std::string_view Codigo, int32_t Id, Confirmacao Quem) {
    if (!dmConnection) throw std::logic_error("RegistraIntegridade needs the connection module");
    TdmConnection& dm = *dmConnection;
    if (Quem == Confirmacao::PeloChamador && !dm.FDTransaction1.Active())
        throw std::logic_error("RegistraIntegridade: the caller's transaction is not active");
    dm.cdsBusca.close();
    dm.cdsBusca.setCommandText(kRegistraIntegridade);
    platform::dataset::Params& p = dm.cdsBusca.params();
    p.clear();
    p.add("tabela").setValue(std::string(Codigo));
    p.add("id").setValue(Id);
    dm.cdsBusca.execute();
    ConfirmaTransacao(dm, Quem);
}
