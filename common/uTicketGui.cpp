// The routines of uTicket that show messages: the start-up configuration and the database error
// triage. Built into zelk_common_gui.
#include "common/uTicketGui.h"

#include <array>
#include <exception>
#include <string_view>

#include "common/uConnection.h"
#include "common/uMensagem.h"
#include "common/uMultiBase.h"
#include "common/uSistema.h"
#include "common/uTicket.h"
#include "common/uUnidadeRede.h"
#include "platform/ini/IniFile.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

namespace {

constexpr const char* kFaltaCadastro = "Erro ao acessar o banco de dados. Falta o cadastro!";
constexpr const char* kMD5NaoGerado =
    "MD5 não GERADO! VERIFIQUE AS PERMISSÕES DE ESCRITA DO APLICATIVO";

// The triage: the first pattern found in the upper-cased text decides; an empty pattern takes
// any text. The fatal patterns come first, so that they win over the driver's marker that
// database errors also carry.
struct Triagem {
    std::string_view padrao;
    bool mostra;
    eMSG tipo;
    const char* texto;
    const char* titulo;
    bool encerra;
};
constexpr const char* kIntegridade =
    "Para garantir a integridade dos dados, o sistema será encerrado. Por favor, execute-o "
    "novamente!";
constexpr const char* kFalhaConexao =
    "Houve uma falha com a conexão de banco de dados. O Sistema será encerrado para garantir a "
    "integridado dos dados.";
constexpr std::array<Triagem, 5> kTriagem = {{
    {"ACCESS VIOLATION", true, MSG_WAR, kIntegridade, "OPS, ALGO DEU ERRADO!", true},
    {"NOT IN EDIT", true, MSG_WAR, kIntegridade, "OPS, ALGO DEU ERRADO!", true},
    {"UNABLE TO COMPLETE NETWORK REQUEST TO HOST", true, MSG_WAR, kIntegridade,
     "OPS, ALGO DEU ERRADO!", true},
    // An ordinary error of the database: its caller deals with it.
    {"[FIREDAC][PHYS][FB]", false, MSG_ERR, "", "", false},
    // Anything else is a failure of the connection itself, whose state is then unknown; the
    // message says that the system closes, and it does.
    {"", true, MSG_ERR, kFalhaConexao, "", true},
}};

// Steps that the routine runs on the data module's connections. A failure leaves the steps
// after it undone and reaches ConfiguraConexao's one message.
void Configura(TdmConnection& dm, int32_t Secao) {
    const std::string secao = SecaoBanco(Secao);
    const platform::ini::IniFile ini(platform::system::programFolder() + "/zelkconfig.ini");

    // The main connection and the global record, from the main section.
    dm.FDConnection1.Close();
    ConfiguraConexaoPrincipal(ini, Secao, dm.FDConnection1.Params());

    // With a second database the main connection works on it, and the second connection on the
    // main one: the orientation the copy between them expects.
    if (!ini.readString("BANCO_PDV", "PATH").empty()) {
        try {
            dm.FDConnectionPDV.Close();
            PreencheParametrosConexao(
                dm.FDConnectionPDV.Params(), ini.readString("BANCO_PDV", "USERBD"),
                ini.readString("BANCO_PDV", "PASSBD"), ini.readString("BANCO_PDV", "PATH"));
            dm.FDConnection1.Params() = dm.FDConnectionPDV.Params();
            dm.FDConnectionPDV.Close();
            PreencheParametrosConexao(dm.FDConnectionPDV.Params(), ini.readString(secao, "USERBD"),
                                      ini.readString(secao, "PASSBD"),
                                      ini.readString(secao, "PATH"));
        } catch (...) {
            // What was set stays set.
        }
    }

    // Triggers a copy left off when the program ended in its middle go on before anything
    // else, whether or not the copy runs this time. With that database away the start goes on
    // as it would without the note, which waits for a start that reaches it.
    if (!ini.readString("BANCO_PDV", "PATH").empty()) ReligaTriggersMultiBase();

    if (!ini.readString("BANCO_PDV", "PATH").empty() &&
        HostAtivo(ini.readString("BANCO_PDV", "IP")))
        SincronizaMultiBase();

    if (ProgramaPAF(platform::system::programPath())) {
        try {
            dm.CriaMD5app();
        } catch (const std::exception& e) {
            MostraMensagem(ERR_OTHER, kMD5NaoGerado, "PAF-ECF", e.what(), "", 0, "999", false);
            return;
        } catch (...) {
            MostraMensagem(ERR_OTHER, kMD5NaoGerado, "PAF-ECF", "", "", 0, "999", false);
            return;
        }
    }

    dm.Empresa = ini.readInteger(secao, "EMPRESA", 0);
    ExecutaAppBat();
    MapeiaUnidade();
}

}  // namespace

void ConfiguraConexao(int32_t Secao) {
    TdmConnection* dm = dmConnection;
    if (!dm) {
        try {
            platform::db::ConnectionParams semModulo;
            ConfiguraConexaoPrincipal(Secao, semModulo);
        } catch (...) {
            // What was set stays; the private connections report their own failure on use.
        }
        return;
    }
    try {
        Configura(*dm, Secao);
    } catch (...) {
        try {
            MostraMensagem(ERR_OTHER, kFaltaCadastro, "", "", "", 0, "999", false);
        } catch (...) {
            // The data module's creation goes on all the same.
        }
    }
}

bool TrataErroBanco(const std::string& Mensagem) {
    const std::string texto = platform::text::upperAscii(Mensagem);
    for (const Triagem& t : kTriagem) {
        if (texto.find(t.padrao) == std::string::npos) continue;
        if (t.mostra) MostraMensagem(t.tipo, t.texto, t.titulo, Mensagem, "", 0, "999", false);
        return t.encerra;
    }
    return false;  // not reached: the last pattern takes any text
}
