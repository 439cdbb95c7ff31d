// The server's report printing: one road for every print (Imprime), the instance's report and
// its script environment, and the lookup, load and print of a template on the machine's
// printers (ImprimeModelo, which takes everything it prints as arguments; the data-module
// members prmRelatorio and PerguntaRel carry them to it).

#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "common/uFechaPDV.h"
#include "common/uFuncoesRelatorio.h"
#include "platform/dataset/Dataset.h"
#include "platform/ini/IniFile.h"
#include "platform/report/Report.h"
#include "platform/system/System.h"
#include "server/methods/ServerMethodsUnit1.h"

namespace {

// A base written for Windows ("c:", "C:\ZELK\", "\\SERVIDOR\ZELK\") names no folder on this
// platform: "c:relatorios/..." would be a folder called "c:relatorios" under whatever folder
// the server happens to run in. The places built on such a base are skipped.
bool BaseDoWindows(const std::string& base) {
    if (base.size() >= 2 && std::isalpha(static_cast<unsigned char>(base[0])) && base[1] == ':')
        return true;
    return base.rfind("\\\\", 0) == 0;
}

// Only a bare name is joined to the template folders, so that no name reaches outside them.
bool NomeSimples(const std::string& nome) {
    return !nome.empty() && nome != "." && nome != ".." &&
           nome.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

const char* const kTituloErro = "ERRO NO RELATÓRIO";
const char* const kTituloAviso = "AVISO NO RELATÓRIO";

// A print that fails, or prints less than its template holds, is never silent: the program's
// log output and the daily log both get a line naming the template.
void Registra(const char* titulo, const std::string& texto, const std::string& modelo) {
    std::cerr << titulo << ": " << modelo << ": " << texto << std::endl;
    RegistraLogDiario(titulo, texto, modelo);
}

void RegistraProblemas(const platform::report::Report& relatorio, const std::string& modelo) {
    for (const std::string& erro : relatorio.errors()) Registra(kTituloErro, erro, modelo);
    for (const std::string& aviso : relatorio.warnings()) Registra(kTituloAviso, aviso, modelo);
}

bool ArquivoExiste(const std::string& caminho) {
    if (caminho.empty() || caminho.find('\0') != std::string::npos) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(caminho, ec);
}

// The base of the templates from "LetraMapea", then the first of the places below that holds
// the file. `caminho` ends as the path found, or the last one tried.
bool LocalizaModelo(const std::string& Modelo, std::string& caminho) {
    const std::string pastaPrograma = platform::system::programFolder() + "/";
    platform::ini::IniFile ini(pastaPrograma + "zelkconfig.ini");
    std::string base = ini.readString("CONFIG", "LetraMapea", "c:");
    if (base.empty()) base = pastaPrograma;

    // The template is named by the server's own prints, never by a client; a name that is
    // not bare is only tried as the path it is.
    const bool simples = NomeSimples(Modelo);
    const bool baseValida = !BaseDoWindows(base);
    const std::string& nome = Modelo;
    struct Lugar {
        bool valido;
        std::string caminho;
    };
    const Lugar lugares[] = {
        {simples && baseValida, base + "relatorios/personalizados/" + nome + ".fr3"},
        {true, nome},
        {simples && baseValida, base + "relatorios/" + nome + ".fr3"},
        {simples, pastaPrograma + "relatorios/" + nome + ".fr3"},
    };
    for (const Lugar& lugar : lugares) {
        if (!lugar.valido) continue;
        caminho = lugar.caminho;
        if (ArquivoExiste(lugar.caminho)) return true;
    }
    return false;
}

// Loads the template found, sets the copy count and, with the switch on, prints without a
// dialog. Answers the empty text when the print reached its printer, otherwise the path.
std::string ImprimeArquivo(platform::report::Report& relatorio, const std::string& caminho,
                           const TPerguntaRel& Pergunta, int Copias,
                           const std::string& Impressora) {
    if (!relatorio.loadFromFile(caminho)) {
        RegistraProblemas(relatorio, caminho);
        return caminho;
    }
    if (Copias > 0) relatorio.printOptions().copies = Copias;
    if (Pergunta.Ativo) {
        relatorio.printOptions().showDialog = false;
        if (!Pergunta.Impressora.empty()) relatorio.printOptions().printer = Pergunta.Impressora;
        // print() lays the ticket out for the printer's own resolution, so the lines on paper
        // are the lines the layout made room for.
        try {
            relatorio.print(Impressora);
        } catch (const std::exception& e) {
            // A broken template, a run past its limits or a printer error: not printed, and
            // caminho keeps the path to tell the caller so.
            RegistraProblemas(relatorio, caminho);
            if (relatorio.errors().empty()) Registra(kTituloErro, e.what(), caminho);
            return caminho;
        }
        RegistraProblemas(relatorio, caminho);
    }
    return {};
}

// Finds, loads and prints a template: the base of the templates from "LetraMapea", the first of
// its places that holds the file, the copy count after the load, and with the switch on,
// the print without a dialog. Answers the empty text when the print reached its printer;
// otherwise the last path tried, the reason written to the logs. Never throws.
std::string ImprimeModelo(platform::report::Report& relatorio, const std::string& Modelo,
                          const TPerguntaRel& Pergunta, int Copias, const std::string& Impressora) {
    std::string caminho = Modelo;
    try {
        // A template that is nowhere prints nothing and the caller goes on, but the shop
        // learns that its ticket was not printed.
        if (!LocalizaModelo(Modelo, caminho)) {
            Registra(kTituloErro, "modelo de relatório não encontrado: " + Modelo, caminho);
            return caminho;
        }
        return ImprimeArquivo(relatorio, caminho, Pergunta, Copias, Impressora);
    } catch (const std::exception& e) {
        // A print failure is never the caller's failure, but it is never silent either.
        Registra(kTituloErro, e.what(), caminho);
    }
    return caminho;
}

}  // namespace

platform::report::Report& TServerMethods1::frxRelatorio() {
    if (!m_relatorio) m_relatorio = std::make_unique<platform::report::Report>();
    return *m_relatorio;
}

void TServerMethods1::DataSetRelatorio(std::shared_ptr<const platform::dataset::Dataset> dados) {
    frxRelatorio().setDataset("ITENS", std::move(dados));
}

void TServerMethods1::PreparaVariaveisRelatorio() {
    try {
        auto& script = frxRelatorio().script();
        script.clear();
        for (const char* nome : {"ZELK_IDEMPRESA", "ZELK_IDUSUARIO", "ZELK_IDLOCALESTOQUE"})
            script.addVariable(nome, "Integer", platform::report::Value::integer(0));
        // Declared without bodies: templates that call them compile, and on the server every
        // call yields an empty value.
        for (const TDeclaracaoRelatorio& f : kDeclaracoesRelatorio)
            if (f.Servidor) script.declareFunction(f.Declaracao, "ZELKMOOR", "");
    } catch (const std::exception&) {
        // A print goes on without its environment rather than failing the call.
    }
}

std::string TServerMethods1::Imprime(const TImpressao& Impressao) {
    PreparaVariaveisRelatorio();
    auto& script = frxRelatorio().script();
    for (const TVariavelRelatorio& v : Impressao.Variaveis)
        script.addVariable(v.Nome, v.Tipo, v.Valor);
    // Selected when the print starts, under the printing lock, so that a print of another call
    // at the same moment cannot move it elsewhere.
    ImpressoraRelatorio = Impressao.Impressora;
    CopiasRelatorio = Impressao.Copias;
    DataSetRelatorio(Impressao.Itens);
    prmRelatorio = Impressao.Modelo;
    PerguntaRel.Ativo = true;
    ImprimeRelatorio();
    PerguntaRel.Ativo = false;
    return prmRelatorio;
}

void TServerMethods1::ImprimeRelatorio() {
    prmRelatorio = ImprimeModelo(frxRelatorio(), prmRelatorio, PerguntaRel, CopiasRelatorio,
                                 ImpressoraRelatorio);
}
