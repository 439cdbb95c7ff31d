// The network drive of section MAPEA: built into zelk_common_gui (it shows its failures).
#include "common/uUnidadeRede.h"

#include <algorithm>
#include <filesystem>

#include "common/uMensagem.h"
#include "platform/ini/IniFile.h"
#include "platform/system/NetworkDrive.h"
#include "platform/system/System.h"

namespace {

using platform::system::DriveResult;

// The failure texts of the network drive, keyed by the codes of the Windows calls.
const struct {
    // Compared with the DriveResult value cast to int, so a row's text is shown for the result
    // whose integer equals this code.
    int codigo;
    const char* texto;
} kFalhasUnidade[] = {
    {5, "Acesso negado."},
    {66, "O tipo de dispositivo e o tipo de recurso não são compatíveis."},
    {67, "Nome do servidor não é válido ou não pode ser localizado."},
    {85, "A letra do drive especificada já está conectada."},
    {86, "Senha especificada inválida."},
    {1200, "Letra inválida."},
    {1202, "Uma entrada para o dispositivo especificado já está no perfil do usuário."},
    {1203,
     "A operação não foi concluída porque a rede não foi inicializada ou caminho é inválido."},
    {1205, "Conexão permanente não disponível."},
    {1206, "Formato incorreto de parâmetros."},
    {1208, "Erro de rede."},
    {1222, "A rede não está presente."},
};

// Linear search of kFalhasUnidade; null when the result has no row.
const char* TextoFalhaUnidade(DriveResult resultado) {
    for (const auto& f : kFalhasUnidade)
        if (f.codigo == static_cast<int>(resultado)) return f.texto;
    // MapeiaUnidade takes a null text as success, so a result outside the table raises no message
    // and answers true.
    return nullptr;
}

}  // namespace

bool MapeiaUnidade() {
    const std::string arquivo = platform::system::programFolder() + "/zelkconfig.ini";
    std::error_code ec;
    // The error_code overload makes a failed check read as a missing file instead of throwing.
    if (!std::filesystem::exists(arquivo, ec)) return false;
    const platform::ini::IniFile ini(arquivo);
    if (ini.readString("MAPEA", "SERVIDOR").empty()) return false;

    platform::system::NetworkShare unidade;
    unidade.remote = ini.readString("MAPEA", "SERVIDOR");
    unidade.mountPoint = ini.readString("MAPEA", "UNIDADE");
    unidade.user = ini.readString("MAPEA", "USUARIO");
    unidade.password = ini.readString("MAPEA", "SENHA");

    // Unmounts whatever share sits at the mount point first, so an earlier mapping there does not
    // block the new one; the outcome of this call is not checked.
    platform::system::disconnectNetworkDrive(unidade.mountPoint);
    const DriveResult resultado = platform::system::connectNetworkDrive(unidade);
    // The local copy of the password is overwritten with zeros as soon as the connect call has
    // returned.
    std::fill(unidade.password.begin(), unidade.password.end(), '\0');
    const char* falha = TextoFalhaUnidade(resultado);
    // Only a result with a row in the table counts as a failure: for example code 85 shows "A
    // letra do drive especificada já está conectada." and answers false.
    if (resultado == DriveResult::Connected || !falha) return true;
    MostraMensagem(ERR_OTHER, "não foi possível enviar a solicitação!", "OPS, ALGO DEU ERRADO!",
                   falha, "", 0, "999", false);
    return false;
}
