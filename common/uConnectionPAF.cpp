// TdmConnection's PAF-ECF file list. Until the PAF-ECF work fills it in, CriaMD5app reads the
// developer row and prepares the list's folder, and fails as the full routine does when the
// row is missing or incomplete.
#include <filesystem>
#include <initializer_list>

#include "common/uConnection.h"
#include "platform/system/System.h"

void TdmConnection::CriaMD5app() {
    fdqBusca.close();
    fdqBusca.clearSQL();
    fdqBusca.setSQL("SELECT * FROM DESENVOLVEDORA");
    fdqBusca.open();

    CaminhoArqPAF = platform::system::programFolder() + "/PAF_ECF/";
    std::error_code ignorado;  // a folder that cannot be made fails when the list is written
    std::filesystem::create_directories(CaminhoArqPAF, ignorado);

    // The header and identification records take these columns as texts: a missing row or a
    // null ends the routine.
    for (const char* coluna : {"ESTADO", "CNPJ", "IE", "IM", "RAZAO", "LAUDOPAF", "VERSAOPAF"})
        (void)fdqBusca.field(coluna).asString();
}
