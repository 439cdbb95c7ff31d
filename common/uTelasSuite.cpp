/*
 * Defines the suite's screen pointers, all starting null, and an items look-up that answers null
 * until reassigned.
 */
#include "common/uTelasSuite.h"

TTelaParcelas* frmNF = nullptr;
TTelaParcelas* frmDAV = nullptr;
TTelaParcelas* frmFechaPaf = nullptr;
TTelaVenda* frmPDV = nullptr;
TTelaSuite* frmSegundaVenda = nullptr;

namespace {
platform::dataset::ClientDataset* Nenhum() { return nullptr; }
}  // namespace

// Starts at Nenhum rather than null, so callers can always call it.
platform::dataset::ClientDataset* (*ItensDoDocumento)() = &Nenhum;
