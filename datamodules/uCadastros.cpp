/*
 * Keeps a package's QUANTIDADE, VALORUNITARIO and VALORTOTAL consistent. The constructor binds
 * each field's change event to a handler, each handler passes its rule's index to Recalcula, and
 * Recalcula looks the rule up in kRegras and writes the target field. While that write happens, a
 * flag stops the target's own handler from recalculating in turn. The query, provider and client
 * dataset are chained, so the client dataset edits the PRODUTO_PACOTE rows the query selects.
 */
#include "datamodules/uCadastros.h"

using platform::Currency;
using platform::dataset::Field;
using platform::dataset::FieldChange;
using platform::dataset::FieldType;

TdmCadastros* dmCadastros = nullptr;

namespace {

// What each changed field gives, when it and the other operand are above zero.
struct Regra {
    const char* alterado;
    const char* outro;
    const char* destino;
    Currency (*conta)(Currency alterado, Currency outro);
};
// Rows are ordered as the enum below, whose values index this array, so the two must change
// together.
const Regra kRegras[] = {
    {"QUANTIDADE", "VALORUNITARIO", "VALORTOTAL",
     [](Currency quantidade, Currency unitario) { return unitario * quantidade; }},
    {"VALORUNITARIO", "QUANTIDADE", "VALORTOTAL",
     [](Currency unitario, Currency quantidade) { return unitario * quantidade; }},
    {"VALORTOTAL", "QUANTIDADE", "VALORUNITARIO",
     [](Currency total, Currency quantidade) { return total / quantidade; }},
};
enum { kQuantidade, kValorUnitario, kValorTotal };

}  // namespace

TdmCadastros::TdmCadastros(TConexaoModulos& Conexao)
    : fdqPacote(Conexao.FDConnection1()), dspPacote(fdqPacote), cdsPacote(dspPacote) {
    SegueSempre(Conexao, fdqPacote);
    fdqPacote.setSQL("SELECT * FROM PRODUTO_PACOTE P WHERE P.IDPRODUTO = :PARAM");
    cdsPacote.params().add("PARAM", FieldType::Integer);

    // The package's fields exist before the first open, so that their handlers can be bound;
    // opening takes the table's structure and keeps them.
    auto& campos = cdsPacote.fieldDefs();
    campos.add("ID", FieldType::Integer);
    campos.add("IDPRODUTO", FieldType::Integer);
    campos.add("IDPRODUTOITEM", FieldType::Integer);
    for (const char* nome : {"QUANTIDADE", "VALORUNITARIO", "VALORTOTAL"})
        campos.addDecimal(nome, 18, 3);
    cdsPacote.createDataset();
    cdsPacote.close();
    cdsPacote.field("QUANTIDADE").events().onChange = [this](const FieldChange&) {
        cdsPacoteQUANTIDADEChange();
    };
    cdsPacote.field("VALORUNITARIO").events().onChange = [this](const FieldChange&) {
        cdsPacoteVALORUNITARIOChange();
    };
    cdsPacote.field("VALORTOTAL").events().onChange = [this](const FieldChange&) {
        cdsPacoteVALORTOTALChange();
    };
}

TdmCadastros::~TdmCadastros() {
    // Clears the global only when it points at this module, leaving another instance's pointer
    // untouched.
    if (dmCadastros == this) dmCadastros = nullptr;
}

void TdmCadastros::cdsPacoteQUANTIDADEChange() { Recalcula(kQuantidade); }

void TdmCadastros::cdsPacoteVALORUNITARIOChange() { Recalcula(kValorUnitario); }

void TdmCadastros::cdsPacoteVALORTOTALChange() { Recalcula(kValorTotal); }

void TdmCadastros::Recalcula(int Indice) {
    // A change made by another handler's write stops here, so one edit runs at most one
    // recalculation.
    if (FDisableChangeEvents) return;
    const Regra& r = kRegras[Indice];
    const Currency alterado = cdsPacote.field(r.alterado).asCurrency();
    // A changed value of zero or below leaves the other fields as they are; for example a quantity
    // set to 0 keeps the old total.
    if (alterado <= Currency()) return;
    // The destructor clears the flag on every exit from here, including when setValue throws.
    struct Silencio {
        bool& flag;
        explicit Silencio(bool& f) : flag(f) { flag = true; }
        ~Silencio() { flag = false; }
    } silencio(FDisableChangeEvents);
    const Currency outro = cdsPacote.field(r.outro).asCurrency();
    // For example, with VALORTOTAL set to 10 and QUANTIDADE 3, the result 10 / 3 is 3.3333 at four
    // decimals, and VALORUNITARIO keeps 3.333.
    if (outro > Currency()) cdsPacote.field(r.destino).setValue(r.conta(alterado, outro));
}
