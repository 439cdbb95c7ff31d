/*
 * Defines the three screen pointers, each starting null.
 */
#include "datamodules/uTelasSuite.h"

TTelaParcelas* frmNF = nullptr;
TTelaParcelas* frmDAV = nullptr;
TTelaParcelas* frmFechaPaf = nullptr;
