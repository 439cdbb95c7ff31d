#include "common/uSistema.h"

#include <vector>

#include "printing/Printers.h"

bool ImpressoraExiste(const std::string& Impressora) {
    // A copy of the list of this moment: a queue added or removed meanwhile changes nothing here.
    const std::vector<std::string> impressoras = platform::printing::installedPrinters();
    for (auto it = impressoras.rbegin(); it != impressoras.rend(); ++it)
        if (*it == Impressora) return true;
    return false;
}
