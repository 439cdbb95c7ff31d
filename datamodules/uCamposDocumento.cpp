/*
 * Fills a field-definition list with the fixed columns of a document's header, items, payment
 * operations or installments. Each public function hands a table of name, type and size to Define,
 * which empties the list and then adds the entries in the given order, so each call replaces
 * whatever the list held before.
 */
#include "datamodules/uCamposDocumento.h"

#include <initializer_list>

using platform::dataset::FieldDefs;
using platform::dataset::FieldType;

namespace {

struct Campo {
    const char* nome;
    FieldType tipo;
    // Length of a Text field; every non-Text entry in these tables passes 0.
    int tamanho;
};

// Clearing first means calling a function twice on the same list leaves one copy of each field,
// not duplicates; the list order becomes the field order.
void Define(FieldDefs& campos, std::initializer_list<Campo> lista) {
    campos.clear();
    for (const Campo& c : lista) campos.add(c.nome, c.tipo, c.tamanho);
}

}  // namespace

void DefineCabecalhoDocumento(FieldDefs& Campos) {
    Define(Campos, {
                       {"CODIGO", FieldType::Integer, 0},
                       {"DOCUMENTO", FieldType::Integer, 0},
                       {"IDPESSOAS", FieldType::Integer, 0},
                       {"DATAEMISSAO", FieldType::Date, 0},
                       {"HORA", FieldType::Time, 0},
                       {"TIPO", FieldType::Text, 2},
                       {"MODELO", FieldType::Text, 3},
                       {"OPERACAO", FieldType::Integer, 0},
                       {"CHAVENFE", FieldType::Text, 44},
                       {"VALORPRODUTO", FieldType::Float, 0},
                       {"VALORTOTAL", FieldType::Float, 0},
                   });
}

void DefineItensDocumento(FieldDefs& Campos) {
    Define(Campos, {
                       {"CODIGO", FieldType::Integer, 0},
                       {"IDNF", FieldType::Integer, 0},
                       {"CODIGOPRODUTO", FieldType::Integer, 0},
                       {"DESCRICAO", FieldType::Text, 250},
                       {"CFOP", FieldType::Text, 4},
                       {"QUANTIDADE", FieldType::Float, 0},
                       {"VALORUNITARIO", FieldType::Float, 0},
                       {"VALORTOTAL", FieldType::Float, 0},
                       {"DESCONTOS", FieldType::Float, 0},
                   });
}

void DefineOperacoesDocumento(FieldDefs& Campos) {
    Define(Campos, {
                       {"ID", FieldType::Integer, 0},
                       {"IDNF", FieldType::Integer, 0},
                       {"IDOPERACAO", FieldType::Integer, 0},
                       {"DESCRICAO", FieldType::Text, 100},
                       {"VALORTOTAL", FieldType::Float, 0},
                       {"TIPOOP", FieldType::Text, 2},
                       {"IDPLANOVENDA", FieldType::Integer, 0},
                   });
}

void DefineParcelasDocumento(FieldDefs& Campos, int Escala) {
    Define(Campos, {
                       {"ID", FieldType::Integer, 0},
                       {"IDNF", FieldType::Integer, 0},
                       {"PARCELA", FieldType::Integer, 0},
                       {"VENCIMENTO", FieldType::Date, 0},
                   });
    // Added after Define's clear, so VALOR survives it and always comes last; 18 and Escala go to
    // addDecimal as the decimal's size and scale, e.g. 3 for NF_FATURA and 2 for NF_FATURA_DAV as
    // uDataSets.cpp passes them.
    Campos.addDecimal("VALOR", 18, Escala);
}
