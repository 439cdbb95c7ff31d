#include "common/uMultiBase.h"

#include "common/uConnection.h"

void SincronizaMultiBase() {
    // The copy itself comes with the two-database work; what it needs first is both databases,
    // and a failure to reach them leaves this routine.
    dmConnection->FDConnection1.Open();
    dmConnection->FDConnectionPDV.Open();
}
