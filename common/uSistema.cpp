#include "common/uSistema.h"

#include <algorithm>
#include <vector>

#include "platform/printing/Printers.h"

bool ImpressoraExiste(const std::string& Impressora) {
    // A copy of the list of this moment: a queue added or removed meanwhile changes nothing here.
    const std::vector<std::string> impressoras = platform::printing::installedPrinters();
    return std::find(impressoras.begin(), impressoras.end(), Impressora) != impressoras.end();
}
