#pragma once

// The fields of the in-memory copies of a document that the suite's document and PAF-ECF
// screens fill: header, items and payment operations, named after the columns of NF,
// NF_PRODUTOS and NF_OPERACOES_DAV so that rows copy over by name. Money and quantities of the
// in-memory copies are floating point, as the screens show them; the installments keep the
// decimals of their tables.

#include "platform/dataset/FieldDef.h"

//! The document header (NF).
void DefineCabecalhoDocumento(platform::dataset::FieldDefs& Campos);
//! The document's items (NF_PRODUTOS).
void DefineItensDocumento(platform::dataset::FieldDefs& Campos);
//! The document's payment operations (NF_OPERACOES_DAV).
void DefineOperacoesDocumento(platform::dataset::FieldDefs& Campos);
//! Installments (NF_FATURA, NF_FATURA_DAV): VALOR a decimal at the table's scale.
void DefineParcelasDocumento(platform::dataset::FieldDefs& Campos, int Escala);
