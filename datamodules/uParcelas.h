#pragma once

// The spread of a changed installment over the later ones, shared by the document datasets
// module (NF and DAV installments) and the PAF module (NF installments).
//
//   cdsFaturaDAV.edit();
//   cdsFaturaDAV.field("VALOR").setValue(Currency::fromInt(40));   // installment 1 of 3
//   DistribuiParcelas(cdsFaturaDAV, Currency::fromInt(100), 1);    // 2 and 3 become 30 each
//
// Rows are expected in ascending PARCELA order, numbered 1 to n. The installments up to the
// changed one keep their values; each later one gets the quota (what is left of the total
// divided by the number of later installments, at four decimals, ties to even) and the last
// one what is left. A field of fewer decimals stores each quota at its own scale (ties to
// even); what is left is taken from the values as stored, so the installments always add up
// to the total at the field's scale.

#include <cstdint>

#include "platform/dataset/Dataset.h"
#include "platform/money/Currency.h"

//! Spreads the rest of ValorTotal over the installments after Parcela; does nothing unless the
//! dataset is in edit state. Moving to the first row posts the pending change (a failing post
//! passes on). Fields: PARCELA (integer), VALOR (money at any scale). False, with nothing
//! changed (the pending change stays pending), when Parcela is outside 1 to the number of
//! installments; the caller tells the operator.
bool DistribuiParcelas(platform::dataset::Dataset& Parcelas, platform::Currency ValorTotal,
                       int32_t Parcela);
