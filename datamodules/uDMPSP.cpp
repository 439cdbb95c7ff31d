/*
 * The global PSP module, null until start-up assigns it.
 */
#include "datamodules/uDMPSP.h"

TDMPSP* DMPSP = nullptr;
