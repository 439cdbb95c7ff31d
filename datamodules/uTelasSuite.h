#pragma once

// The document screens of the wider suite whose date pickers the data modules hide. This
// program never creates any of them, so the pointers stay null here; a desktop program of the
// suite that has the screens points them at its windows while they exist.
//
//   if (frmNF && cdsFaturaNF.recNo() != frmNF->LinhaPicker()) frmNF->EscondePicker();

#include <cstdint>

//! A screen with a date picker (DateTimePicker1) laid over its installment grid.
class TTelaParcelas {
public:
    virtual ~TTelaParcelas() = default;
    //! The installment row, counted from 1, that the picker edits.
    virtual int32_t LinhaPicker() const = 0;
    //! Hides DateTimePicker1.
    virtual void EscondePicker() = 0;
};

//! The fiscal document (NF) screen; null while it does not exist.
extern TTelaParcelas* frmNF;
//! The DAV screen; null while it does not exist.
extern TTelaParcelas* frmDAV;
//! The PAF-ECF closing screen; null while it does not exist.
extern TTelaParcelas* frmFechaPaf;
