// The PAF-ECF file list. The developer row comes from the database, the digests from a data
// file that ships with the sibling program's build, and the signing key from a file that the
// operator names: none of them is built into the program. Everything that can fail is read and
// checked before the list's file is replaced, so a failed start-up leaves the last good list.
#include "common/uConnectionPAF.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "common/uFechaPDV.h"
#include "common/uMensagem.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/fiscal/Error.h"
#include "platform/ini/IniFile.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

namespace uConnectionPAF {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSqlDesenvolvedora = "SELECT * FROM DESENVOLVEDORA";
constexpr const char* kNomePAF = "Pelmarino";

// The files of the sibling program that requirement XI lists, in the list's order. The first
// entry stands for the running program itself and takes its name as started.
constexpr std::array<const char*, 20> kArquivos = {
    kNomePAF,
    "capicom.dll",
    "companytec.dll",
    "DarumaFrameWork.dll",
    "dbxfb.dll",
    "DllInscE32.dll",
    "iconv.dll",
    "inpout32.dll",
    "LeituraMFDBin.dll",
    "libeay32.dll",
    "libxml2.dll",
    "libxmlsec.dll",
    "libxmlsec-openssl.dll",
    "libxslt.dll",
    "msvcr71.dll",
    "msxml5.dll",
    "msxml5r.dll",
    "QrCode_DarumaFramework.dll",
    "ssleay32.dll",
    "zlib1.dll",
};

// The key settings: zelkconfig.ini key, default file and what the messages call it.
struct ChaveConfig {
    const char* chave;
    const char* padrao;
    std::string TChavesPAF::*campo;
};
constexpr const char* kSecaoChaves = "PAF";
const ChaveConfig kChaves[] = {
    {"CHAVE_PRIVADA", "chaves\\paf_privada.pem", &TChavesPAF::Privada},
    {"CHAVE_PUBLICA", "chaves\\paf_publica.pem", &TChavesPAF::Publica},
};

// A PEM key of any usual size is a few kilobytes; the digests file a few hundred bytes a line.
constexpr std::uintmax_t kMaxChave = 64 * 1024;
constexpr std::uintmax_t kMaxDigests = 256 * 1024;

std::string LeArquivo(const std::string& caminho, std::uintmax_t limite, const char* oque) {
    std::error_code erro;
    const auto tamanho = fs::file_size(caminho, erro);
    if (erro) throw std::runtime_error(std::string(oque) + " não encontrado: " + caminho);
    if (tamanho > limite)
        throw std::runtime_error(std::string(oque) + " grande demais: " + caminho);
    std::ifstream in(caminho, std::ios::binary);
    std::ostringstream texto;
    texto << in.rdbuf();
    if (!in || in.bad()) throw std::runtime_error(std::string(oque) + " ilegível: " + caminho);
    return texto.str();
}

// A path of the configuration inside the program folder: relative ones may not climb out of it.
std::string CaminhoNaPasta(const std::string& pasta, std::string valor, const char* chave) {
    std::replace(valor.begin(), valor.end(), '\\', '/');
    if (valor.empty())
        throw std::runtime_error(std::string("zelkconfig.ini [") + kSecaoChaves + "] " + chave +
                                 " está vazia");
    const fs::path caminho(valor);
    if (caminho.is_absolute()) return caminho.lexically_normal().string();
    const fs::path base = fs::path(pasta).lexically_normal();
    const fs::path completo = (base / caminho).lexically_normal();
    const fs::path relativo = completo.lexically_relative(base);
    if (relativo.empty() || *relativo.begin() == ".." || relativo == ".")
        throw std::runtime_error(std::string("zelkconfig.ini [") + kSecaoChaves + "] " + chave +
                                 " sai da pasta do programa: " + valor);
    return completo.string();
}

bool Hexadecimal(std::string_view s) {
    return s.size() == 32 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The digests file read into name (upper-cased) -> digest (upper-cased).
std::map<std::string, std::string> LeDigests(const std::string& caminho) {
    std::istringstream texto(LeArquivo(caminho, kMaxDigests, "Arquivo de MD5 do PAF-ECF"));
    std::map<std::string, std::string> digests;
    std::string linha;
    for (int numero = 1; std::getline(texto, linha); ++numero) {
        const std::string limpa = platform::text::trim(linha);
        if (limpa.empty() || limpa[0] == '#') continue;
        const size_t espaco = limpa.find_first_of(" \t");
        std::string nome =
            espaco == std::string::npos ? "" : platform::text::trim(limpa.substr(espaco));
        if (!nome.empty() && nome[0] == '*') nome.erase(0, 1);  // md5sum's binary mark
        const std::string digest = limpa.substr(0, espaco);
        if (!Hexadecimal(digest) || nome.empty())
            throw std::runtime_error("Linha " + std::to_string(numero) + " inválida em " + caminho);
        if (!digests.emplace(platform::text::upperAscii(nome), platform::text::upperAscii(digest))
                 .second)
            throw std::runtime_error(nome + " aparece duas vezes em " + caminho);
    }
    return digests;
}

std::string Texto(platform::dataset::QueryDataset& q, const char* coluna) {
    return q.field(coluna).asString();
}

}  // namespace

TChavesPAF ChavesPAF(const std::string& PastaPrograma) {
    const platform::ini::IniFile ini(PastaPrograma + "/zelkconfig.ini");
    TChavesPAF chaves;
    for (const ChaveConfig& c : kChaves)
        chaves.*c.campo =
            CaminhoNaPasta(PastaPrograma, ini.readString(kSecaoChaves, c.chave, c.padrao), c.chave);
    return chaves;
}

std::string LeChavePAF(const std::string& Caminho) {
    std::string texto = LeArquivo(Caminho, kMaxChave, "Arquivo de chave do PAF-ECF");
    std::string linhas;
    std::istringstream in(texto);
    std::string linha;
    while (std::getline(in, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (!linhas.empty()) linhas += "\r\n";
        linhas += linha;
    }
    while (linhas.size() >= 2 && linhas.compare(linhas.size() - 2, 2, "\r\n") == 0)
        linhas.resize(linhas.size() - 2);
    if (platform::text::trim(linhas).empty())
        throw std::runtime_error("Arquivo de chave do PAF-ECF vazio: " + Caminho);
    return linhas;
}

std::vector<platform::fiscal::ListedFile> ArquivosPAF(const std::string& PastaPrograma,
                                                      const std::string& NomePrograma) {
    const std::string caminho = PastaPrograma + "/" + kArquivoDigests;
    const auto digests = LeDigests(caminho);
    std::vector<platform::fiscal::ListedFile> arquivos;
    for (size_t i = 0; i < kArquivos.size(); ++i) {
        const std::string nome = i == 0 ? NomePrograma : kArquivos[i];
        const auto achado = digests.find(platform::text::upperAscii(nome));
        if (achado == digests.end())
            throw std::runtime_error("MD5 de " + nome + " ausente em " + caminho);
        arquivos.push_back({nome, achado->second});
    }
    return arquivos;
}

void PreencherHeader(platform::dataset::QueryDataset& fdqBusca,
                     platform::fiscal::DeveloperHeader& Header) {
    Header.uf = Texto(fdqBusca, "ESTADO");
    Header.cnpj = SoNumeros(Texto(fdqBusca, "CNPJ"));
    Header.ie = SoNumeros(Texto(fdqBusca, "IE"));
    Header.im = SoNumeros(Texto(fdqBusca, "IM"));
    Header.legalName = Texto(fdqBusca, "RAZAO");
}

std::string GravaListaPAF(platform::dataset::QueryDataset& fdqBusca,
                          const std::string& PastaPrograma, const std::string& NomePrograma,
                          std::string& CaminhoArqPAF) {
    fdqBusca.close();
    fdqBusca.clearSQL();
    fdqBusca.setSQL(kSqlDesenvolvedora);
    fdqBusca.open();

    CaminhoArqPAF = PastaPrograma + "/" + kPastaPAF;
    std::error_code ignorado;  // a folder that cannot be made fails when the file is written
    fs::create_directories(CaminhoArqPAF, ignorado);

    platform::fiscal::RegisterN lista;
    PreencherHeader(fdqBusca, lista.header);
    lista.identification = {Texto(fdqBusca, "LAUDOPAF"), kNomePAF, Texto(fdqBusca, "VERSAOPAF")};
    lista.files = ArquivosPAF(PastaPrograma, NomePrograma);

    const TChavesPAF chaves = ChavesPAF(PastaPrograma);
    const std::string arquivo = CaminhoArqPAF + kArquivoPAF;
    try {
        platform::fiscal::writeRegisterN(arquivo, lista, LeChavePAF(chaves.Privada));
    } catch (const platform::fiscal::FiscalFileError& e) {
        throw std::runtime_error(std::string("Não foi possível gravar ") + arquivo + ": " +
                                 e.what());
    }
    return arquivo;
}

void CriaMD5app(platform::dataset::QueryDataset& fdqBusca, std::string& CaminhoArqPAF) {
    const std::string programa = fs::path(platform::system::programPath()).filename().string();
    const std::string arquivo =
        GravaListaPAF(fdqBusca, platform::system::programFolder(), programa, CaminhoArqPAF);
    MostraMensagem(INF_OK, "Gerando MD5! Requisito XI [PAF-ECF]", "PAF-ECF", arquivo, "", 0, "999",
                   false);
}

void PAFPAFGetKeyRSA(std::string& Chave) {
    Chave = LeChavePAF(ChavesPAF(platform::system::programFolder()).Privada);
}

void EADGetChavePrivada(std::string& Chave) {
    Chave = LeChavePAF(ChavesPAF(platform::system::programFolder()).Privada);
}

void EADGetChavePublica(std::string& Chave) {
    Chave = LeChavePAF(ChavesPAF(platform::system::programFolder()).Publica);
}

}  // namespace uConnectionPAF
