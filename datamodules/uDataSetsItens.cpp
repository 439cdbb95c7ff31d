// The arithmetic of an imported item (factor, quantity, unit price) and of a returned
// quantity. The values are floating point, as the import and return screens show them.
//
// A zero original quantity leaves no defined result: the factor would give a zero quantity and
// a unit price divided by it, and a quantity would give a factor divided by it. Rather than
// store an infinite or undefined number, the handler refuses the value just typed (the field
// goes back to its previous value, which sets off no handler), keeps the rest of the item as it
// was and tells the operator. Results that overflow are refused the same way.

#include <cmath>
#include <string>

#include "common/uMensagem.h"
#include "datamodules/uDataSets.h"

using platform::Currency;
using platform::dataset::Field;
using platform::dataset::Value;

namespace {

enum class Recusa { Nenhuma, QuantidadeOriginalZero, ForaDosLimites };

// What the operator reads when a value is refused, by handler and reason.
struct Aviso {
    const char* campo;
    Recusa motivo;
    const char* texto;
};
const Aviso kAvisos[] = {
    {"FATOR", Recusa::QuantidadeOriginalZero,
     "Não é possível aplicar o fator: a quantidade original do item é zero."},
    {"FATOR", Recusa::ForaDosLimites,
     "Não é possível aplicar o fator: a quantidade ou o valor unitário do item ficariam fora "
     "dos limites."},
    {"QUANTIDADE", Recusa::QuantidadeOriginalZero,
     "Não é possível recalcular o item com esta quantidade: a quantidade original do item é "
     "zero."},
    {"QUANTIDADE", Recusa::ForaDosLimites,
     "Não é possível recalcular o item com esta quantidade: o valor unitário ou o fator do item "
     "ficariam fora dos limites."},
};

const char* const kPerguntaFator =
    "Não é possível utilizar fator em 2 lugares. Deseja remover o fator do cadastro de "
    "produtos?";
const char* const kSqlFatorProduto =
    "SELECT PRODUTOS.FATORCONVERSAO FROM PRODUTOS WHERE PRODUTOS.CODIGO = :IDPRODUTO";
const char* const kSqlRemoveFatorProduto =
    "UPDATE PRODUTOS SET PRODUTOS.FATORCONVERSAO = 1 WHERE PRODUTOS.CODIGO = :IDPRODUTO";

// QUANTIDADE and VALORUNITARIO for a factor.
struct PorFator {
    double QUANTIDADE = 0;
    double VALORUNITARIO = 0;
    Recusa recusa = Recusa::Nenhuma;
};
PorFator CalculaPorFator(double quantidadeOriginal, double fator, double valorTotal) {
    if (quantidadeOriginal == 0) return {0, 0, Recusa::QuantidadeOriginalZero};
    const double quantidade = quantidadeOriginal * fator;
    const double unitario = valorTotal / quantidade;
    if (quantidade == 0 || !std::isfinite(quantidade) || !std::isfinite(unitario))
        return {0, 0, Recusa::ForaDosLimites};
    return {quantidade, unitario, Recusa::Nenhuma};
}

// VALORUNITARIO and FATOR for a quantity other than zero.
struct PorQuantidade {
    double VALORUNITARIO = 0;
    double FATOR = 0;
    Recusa recusa = Recusa::Nenhuma;
};
PorQuantidade CalculaPorQuantidade(double quantidade, double quantidadeOriginal,
                                   double valorTotal) {
    if (quantidadeOriginal == 0) return {0, 0, Recusa::QuantidadeOriginalZero};
    const double unitario = valorTotal / quantidade;
    const double fator = quantidade / quantidadeOriginal;
    if (!std::isfinite(unitario) || !std::isfinite(fator)) return {0, 0, Recusa::ForaDosLimites};
    return {unitario, fator, Recusa::Nenhuma};
}

// "Produto : <code> - <description>", the item as the factor question names it.
std::string Produto(platform::dataset::ClientDataset& itens) {
    return "Produto : " + itens.field("CODIGOEMPRESA").displayText() + " - " +
           itens.field("DESCRICAO").displayText();
}

void AvisaRecusa(const char* campo, Recusa motivo, platform::dataset::ClientDataset& itens) {
    for (const Aviso& a : kAvisos) {
        if (std::string_view(a.campo) != campo || a.motivo != motivo) continue;
        MostraMensagem(MSG_WAR, a.texto, "", Produto(itens), "", 0, "999", false);
        return;
    }
}

}  // namespace

void TdmDataSets::cdsXMLItensFATORChange(const Value& Anterior) {
    if (m_restaurando || Campo != "FATOR") return;
    Field& FATOR = cdsXMLItens.field("FATOR");
    if (!(FATOR.asFloat() > 0)) return;
    Field& QUANTIDADEORIGINAL = cdsXMLItens.field("QUANTIDADEORIGINAL");
    Field& VALORTOTAL = cdsXMLItens.field("VALORTOTAL");

    // Checked before the product register is touched: a factor that cannot be used must not
    // cost the product its own.
    const PorFator antes =
        CalculaPorFator(QUANTIDADEORIGINAL.asFloat(), FATOR.asFloat(), VALORTOTAL.asFloat());
    if (antes.recusa != Recusa::Nenhuma) {
        const Value anterior = Anterior;
        Restaura(FATOR, anterior);
        AvisaRecusa("FATOR", antes.recusa, cdsXMLItens);
        return;
    }

    // A factor may stand in the product register or on the item, not in both. Any failure
    // here (a code that is no product number, the database, the dialog) leaves the item's
    // factor as typed and the arithmetic below still runs.
    try {
        const std::string codigo = cdsXMLItens.field("CODIGOEMPRESA").displayText();
        fdqBusca.close();
        fdqBusca.clearSQL();
        fdqBusca.addSQL(kSqlFatorProduto);
        fdqBusca.params().at(0).setValue(Value::text(codigo));
        fdqBusca.open();
        if (!fdqBusca.isEmpty()) {
            const Field& fatorConversao = fdqBusca.field("FATORCONVERSAO");
            const bool produtoTemFator =
                fatorConversao.isNull() || fatorConversao.asCurrency() != Currency::fromInt(1);
            if (produtoTemFator && FATOR.asFloat() != 1) {
                MostraMensagem(MSG_CONF, kPerguntaFator, "", Produto(cdsXMLItens), "", 0, "999",
                               false);
                if (RetornoMensagem == 6) {
                    // Committed with the main connection's next commit, with the import.
                    fdqBusca3.close();
                    fdqBusca3.clearSQL();
                    fdqBusca3.addSQL(kSqlRemoveFatorProduto);
                    fdqBusca3.params().at(0).setValue(Value::text(codigo));
                    SegueTransacao(m_conexao, fdqBusca3);
                    fdqBusca3.execute();
                } else {
                    FATOR.setValue(1.0);  // runs this handler again for 1
                }
            }
        }
    } catch (...) {
    }

    // The factor may be 1 now; a refusal of the run for 1 has already been told.
    const PorFator conta =
        CalculaPorFator(QUANTIDADEORIGINAL.asFloat(), FATOR.asFloat(), VALORTOTAL.asFloat());
    if (conta.recusa != Recusa::Nenhuma) return;
    cdsXMLItens.field("QUANTIDADE").setValue(conta.QUANTIDADE);
    cdsXMLItens.field("VALORUNITARIO").setValue(conta.VALORUNITARIO);
}

void TdmDataSets::cdsXMLItensQUANTIDADEChange(const Value& Anterior) {
    if (m_restaurando || Campo != "QUANTIDADE") return;
    Field& QUANTIDADE = cdsXMLItens.field("QUANTIDADE");
    const double quantidade = QUANTIDADE.asFloat();
    const bool recalcula = TipoNF != "DE" && TipoNF != "DS";

    // A zero quantity stands for 1, so a quantity that cannot be used is refused before the
    // zero is replaced (the run for 1 no longer knows the value before the zero).
    PorQuantidade conta;
    if (recalcula) {
        conta = CalculaPorQuantidade(quantidade == 0 ? 1 : quantidade,
                                     cdsXMLItens.field("QUANTIDADEORIGINAL").asFloat(),
                                     cdsXMLItens.field("VALORTOTAL").asFloat());
        if (conta.recusa != Recusa::Nenhuma) {
            const Value anterior = Anterior;
            Restaura(QUANTIDADE, anterior);
            AvisaRecusa("QUANTIDADE", conta.recusa, cdsXMLItens);
            return;
        }
    }
    if (quantidade == 0) {
        QUANTIDADE.setValue(1.0);  // the run for 1 does the rest
        return;
    }
    if (!recalcula) return;
    cdsXMLItens.field("VALORUNITARIO").setValue(conta.VALORUNITARIO);
    cdsXMLItens.field("FATOR").setValue(conta.FATOR);
}

void TdmDataSets::cdsControleDevQUANTIDADEChange() {
    Field& QUANTIDADE = cdsControleDev.field("QUANTIDADE");
    const double devolvida = QUANTIDADE.asFloat();
    const double disponivel = cdsControleDev.field("QUANTIDADEANTERIOR").asFloat();
    const bool foraDoLimite = devolvida > disponivel || devolvida < 0 || std::isnan(devolvida);
    // Once clamped the quantity equals the available one, which ends the clamping even when
    // the available quantity is itself below zero.
    if (foraDoLimite && devolvida != disponivel) {
        QUANTIDADE.setValue(disponivel);  // runs this handler again for it
        return;
    }
    cdsControleDev.field("QUANTIDADESALDO").setValue(disponivel - devolvida);
}
