// The report environment (TAmbienteRelatorio), where it finds its files: the base folder, the
// company logo and the template look-up of the data module and of the fiscal components. Its
// run, its script and its e-mail button are in uConnectionRelatorioExecuta.cpp,
// uConnectionRelatorioFuncoes.cpp and uConnectionRelatorioEmail.cpp.
#include "common/uConnectionRelatorio.h"

#include <cctype>
#include <filesystem>

#include "common/uFechaPDV.h"
#include "common/uMensagem.h"
#include "common/uSistemaGui.h"
#include "platform/ini/IniFile.h"
#include "platform/report/Report.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

namespace {

bool ArquivoExiste(const std::string& caminho) {
    if (caminho.empty() || caminho.find('\0') != std::string::npos) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(caminho, ec);
}

std::string PastaPrograma() { return platform::system::programFolder() + "/"; }

// A name joined to the template folders must stay inside them: one plain file name.
bool NomeSimples(const std::string& nome) {
    return !nome.empty() && nome != "." && nome != ".." &&
           nome.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// A path the caller chose: absolute, no step back, an existing template file.
bool CaminhoDeModelo(const std::string& nome) {
    if (nome.empty() || nome[0] != '/' || nome.find('\0') != std::string::npos) return false;
    for (const auto& parte : std::filesystem::path(nome))
        if (parte == "..") return false;
    const std::string extensao = std::filesystem::path(nome).extension().string();
    return platform::text::equalsIgnoreCase(extensao, ".fr3") && ArquivoExiste(nome);
}

std::string LetraMapea(const platform::ini::IniFile* ini, const char* padrao) {
    const std::string valor =
        ini ? ini->readString("CONFIG", "LetraMapea", padrao) : std::string(padrao);
    return valor.empty() ? PastaPrograma() : valor;
}

}  // namespace

bool BaseDoWindows(const std::string& Base) {
    if (Base.size() >= 2 && std::isalpha(static_cast<unsigned char>(Base[0])) && Base[1] == ':')
        return true;
    return Base.rfind("\\\\", 0) == 0;
}

TBuscaRelatorio LocalizaRelatorio(const std::string& Base, const std::string& Nome,
                                  const std::string& PastaPrograma) {
    TBuscaRelatorio busca;
    busca.Caminho = Nome;
    if (CaminhoDeModelo(Nome)) {
        busca.Achou = true;
        busca.Lugar = TBuscaRelatorio::CaminhoDado;
        return busca;
    }
    if (!NomeSimples(Nome)) return busca;
    const bool base = !Base.empty() && !BaseDoWindows(Base);
    const struct {
        bool valido;
        std::string caminho;
        TBuscaRelatorio::TLugar lugar;
    } kLugares[] = {
        {base, Base + "relatorios/personalizados/" + Nome + ".fr3",
         TBuscaRelatorio::Personalizados},
        {base, Base + "relatorios/" + Nome + ".fr3", TBuscaRelatorio::Base},
        {true, PastaPrograma + "relatorios/" + Nome + ".fr3", TBuscaRelatorio::Programa},
    };
    for (const auto& lugar : kLugares) {
        if (!lugar.valido) continue;
        busca.Caminho = lugar.caminho;
        if (ArquivoExiste(lugar.caminho)) {
            busca.Achou = true;
            busca.Lugar = lugar.lugar;
            return busca;
        }
    }
    return busca;
}

std::string TAmbienteRelatorio::ShowArquivos() const { return LetraMapea(configini.get(), "C:\\"); }

std::string TAmbienteRelatorio::ConfigLogoEmpresa() const {
    std::string logo;
    std::string cnpj;
    if (const auto janela = JanelaPrincipal ? JanelaPrincipal() : std::nullopt)
        cnpj = SoNumeros(janela->fdqEmpresaCNPJ);
    const std::string base = ShowArquivos();
    if (BaseDoWindows(base)) return logo;
    std::vector<std::string> nomes = {"LogoEmpresa"};
    if (!cnpj.empty()) nomes.push_back(cnpj);
    // The last one that exists wins: a logo named after the CNPJ beats the generic one, PNG
    // beats JPG beats JPEG.
    for (const std::string& nome : nomes)
        for (const char* extensao : {".jpeg", ".jpg", ".png"}) {
            const std::string caminho = base + "Relatorios/Logos/" + nome + extensao;
            if (ArquivoExiste(caminho)) logo = caminho;
        }
    return logo;
}

void TAmbienteRelatorio::ShowACBR() {
    LiberaEntrada();
    const TBuscaRelatorio busca = LocalizaRelatorio(DirRel, prmRelatorioACBR, PastaPrograma());
    if (busca.Lugar != TBuscaRelatorio::CaminhoDado &&
        busca.Lugar != TBuscaRelatorio::Personalizados)
        frxRelatorio.printOptions().showDialog = true;
    prmRelatorioACBR = busca.Caminho;
    if (!busca.Achou)
        MostraMensagem(ERR_OTHER, "Arquivo de relat?rio n?o encontrado!", "ERRO NO RELAT?RIO",
                       busca.Caminho, "", 0, "999", false);
}

std::string TAmbienteRelatorio::BaseRelatorios() const { return LetraMapea(configini.get(), "c:"); }
