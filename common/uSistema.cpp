#include "common/uSistema.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/printing/Printers.h"
#include "platform/system/Ping.h"
#include "platform/text/Text.h"

bool ImpressoraExiste(const std::string& Impressora) {
    // A copy of the list of this moment: a queue added or removed meanwhile changes nothing here.
    const std::vector<std::string> impressoras = platform::printing::installedPrinters();
    return std::find(impressoras.begin(), impressoras.end(), Impressora) != impressoras.end();
}

bool HostAtivo(const std::string& Host) {
    // The suite's own address for "this machine": no packet, no wait.
    if (Host == "127.0.0.1") return true;
    return platform::system::ping(Host, std::chrono::milliseconds(500));
}

std::u16string StrToPWide(const std::string& Texto) { return platform::text::toUtf16(Texto); }
