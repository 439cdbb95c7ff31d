#pragma once

// The screens of the wider suite that the data modules and the title-bar handlers ask about.
// This program never creates any of them, so the pointers stay null here; a desktop program of
// the suite that has the screens points them at its windows while they exist (tests do too).
//
//   if (frmNF && cdsFaturaNF.recNo() != frmNF->LinhaPicker()) frmNF->EscondePicker();
//   if (frmPDV && frmPDV->cdsProdutosNF().recordCount() > 0) ...  // a sale with items

#include <cstdint>

namespace platform::dataset {
class ClientDataset;
}

//! A screen of the wider suite.
class TTelaSuite {
public:
    virtual ~TTelaSuite() = default;
};

//! A screen with a date picker (DateTimePicker1) laid over its installment grid.
class TTelaParcelas : public TTelaSuite {
public:
    //! The installment row, counted from 1, that the picker edits.
    virtual int32_t LinhaPicker() const = 0;
    //! Hides DateTimePicker1.
    virtual void EscondePicker() = 0;
};

//! A sale screen whose items live in a dataset of its own.
class TTelaVenda : public TTelaSuite {
public:
    //! The items of the sale being entered.
    virtual platform::dataset::ClientDataset& cdsProdutosNF() = 0;
};

//! The fiscal document (NF) screen; null while it does not exist. Its items live in the
//! document datasets module's cdsProdutosNF.
extern TTelaParcelas* frmNF;
//! The DAV screen; null while it does not exist.
extern TTelaParcelas* frmDAV;
//! The PAF-ECF closing screen; null while it does not exist.
extern TTelaParcelas* frmFechaPaf;
//! The point-of-sale screen; null while it does not exist.
extern TTelaVenda* frmPDV;
//! The suite's second sale screen, whose items live in the document datasets module's
//! cdsProdutosNF; null while it does not exist. Only its existence is asked.
extern TTelaSuite* frmSegundaVenda;

//! The document datasets module's cdsProdutosNF (dmDataSets), or null while that module does
//! not exist. The module sets the answer when it is first made; before that there is none.
extern platform::dataset::ClientDataset* (*ItensDoDocumento)();
