#include "common/uTicket.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "common/uDadosBanco.h"
#include "platform/ini/IniFile.h"
#include "platform/system/Shell.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

// Declared in the order the suite releases them at the end of the program.
TTIPOLANCAMENTO varTipoLancamento;
TvarROTAS varRotas;
std::vector<TPRODUTO_CONTROLE> ListaProdutoControle;
std::vector<TManifestoDest> ListaManifestoDest;
std::vector<TProdutoEstoque> ListaProdutoEstoque;
TBoletoRemessas varBoletoRemessas;
std::vector<TRecordSincDPL> ListaSincDPL;
std::vector<TRecordDeleteDPL> ListaDeleteDPL;
std::vector<TMOEDA_COTACAO> ListaMoedaCotacao;
std::vector<TRecordProdutoGrade> ListaProdutoGrade;
std::vector<TUPDATETABELAS> ListaUpdateTabelas;
std::vector<TDadosFB5_0> ListaDadosFB5_0;
TCONVERTER_PARA_NF varConverterParaNF;

std::string NomeMes(uint16_t Mes, int Abrevia) {
    static constexpr std::array<std::string_view, 12> kMeses = {
        "Janeiro", "Fevereiro", "Março",    "Abril",   "Maio",     "Junho",
        "Julho",   "Agosto",    "Setembro", "Outubro", "Novembro", "Dezembro"};
    if (Mes < 1 || Mes > 12) return {};
    std::string_view nome = kMeses[Mes - 1];
    if (Abrevia == 0) return std::string(nome);
    return platform::text::fromUtf16(platform::text::toUtf16(nome).substr(0, 3));
}

void TBoletoRemessas::Clear() {
    ID = 0;
    NUMEROORDEM = 0;
    DATA = 0;
    QUANTIDADE = 0;
    IDCARTEIRABOLETO = 0;
    VALORTOTAL = platform::Currency();
    IDBANCO = 0;
    BANCO.clear();
}

void TUPDATETABELAS::Clear() {
    // The record may be an element of the list: move the elements out first so that nothing
    // of *this is touched after it is gone.
    std::vector<TUPDATETABELAS> antigos;
    antigos.swap(ListaUpdateTabelas);
}

void PreencheParametrosConexao(platform::db::ConnectionParams& Params, const std::string& Usuario,
                               const std::string& Senha, const std::string& Banco) {
    Params.clear();
    Params.set("DriverID", "FB");
    Params.set("User_Name", Usuario);
    Params.set("Password", Senha);
    Params.set("CharacterSet", "ISO8859_1");
    Params.set("Database", Banco);
}

std::string SecaoBanco(int32_t Secao) {
    return Secao == 0 ? "BANCO_DADOS" : "BANCO_DADOS" + std::to_string(Secao);
}

void ConfiguraConexaoPrincipal(int32_t Secao, platform::db::ConnectionParams& FDConnection1) {
    const platform::ini::IniFile ini(platform::system::programFolder() + "/zelkconfig.ini");
    ConfiguraConexaoPrincipal(ini, Secao, FDConnection1);
}

void ConfiguraConexaoPrincipal(const platform::ini::IniFile& ini, int32_t Secao,
                               platform::db::ConnectionParams& FDConnection1) {
    const std::string secao = SecaoBanco(Secao);

    const std::string usuario = ini.readString(secao, "USERBD");
    const std::string senha = ini.readString(secao, "PASSBD");
    PreencheParametrosConexao(FDConnection1, usuario, senha, ini.readString(secao, "PATH"));

    DadosBanco.DriverID = "FB";
    DadosBanco.User_Name = usuario;
    DadosBanco.Password = senha;
    DadosBanco.CharacterSet = "ISO8859_1";
    DadosBanco.Database = ini.readString(secao, "CAMINHO");
    DadosBanco.IDEmpresa = ini.readInteger(secao, "EMPRESA", 0);
    DadosBanco.Server = ini.readString(secao, "IP");
    DadosBanco.Protocolo = "TCPIP";
}

bool ProgramaPAF(const std::string& CaminhoPrograma) {
    const size_t barra = CaminhoPrograma.rfind('/');
    const std::string nome =
        barra == std::string::npos ? CaminhoPrograma : CaminhoPrograma.substr(barra + 1);
    return platform::text::upperAscii(nome) == platform::text::upperAscii(kProgramaPAF);
}

void ExecutaAppBat() {
    // The shell is asked only for a file that is there: a missing batch file is the usual case
    // and must cost nothing.
    const std::string arquivo = platform::system::programFolder() + "/APP.BAT";
    std::error_code erro;
    if (!std::filesystem::is_regular_file(arquivo, erro)) return;
    platform::system::runDetached(arquivo);
}
