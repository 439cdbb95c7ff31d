#pragma once

// The report environment of the connection data module: the script every report template
// finds (LimpaVarRel: six script variables and fourteen report functions, answered by
// frxRelatorioUserFunction), the template look-up (the customer's "relatorios/personalizados/",
// then "relatorios/" under the base folder, then "relatorios/" beside the program), and the run
// of a report: the designer, a direct print, or the preview with its "Enviar Email" button.
//
//   dmConnection->Relatorio.LimpaVarRel();
//   dmConnection->prmRelatorio = "vendas";
//   dmConnection->Relatorio.ShowReport();                        // designs, prints or previews
//   dmConnection->Relatorio.ImprimeNaoFiscal("COMPROVANTE...");  // "postef", to the printer
//
// The data module holds one TAmbienteRelatorio, Relatorio, bound to its own members; tests bind
// one to members of their own.
//
// Paths: the suite writes its folders for Windows; here the separator is "/". A base folder
// written for Windows ("c:", "C:\ZELK\", "\\SERVIDOR\ZELK\") names no folder on this platform,
// so the places built on it are skipped. Templates are looked for by bare name only, or by the
// full path of an existing ".fr3" file; a name that would leave its folder is refused with the
// not-found message.
//
// Main thread only: the report component, its windows and the message dialog belong to it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/money/Currency.h"
#include "platform/report/Value.h"

namespace platform::db {
class Connection;
}
namespace platform::dataset {
class QueryDataset;
}
namespace platform::ini {
class IniFile;
}
namespace platform::report {
class Report;
}
namespace platform::reportui {
class PreviewWindow;
}

// The server class has a report switch of its own under the same name: this unit's one lives
// in the unit's namespace, as the two records live in two units.
namespace uConnection {
//! The module's report switch.
struct TPerguntaRel {
    //! Print at once, without a preview.
    bool Ativo = false;
    //! Printer name; empty for the default printer. A direct print to a name that no
    //! installed printer bears prints nothing.
    std::string Impressora;
    //! Print without the print dialog.
    bool AtivoDireto = false;
};
}  // namespace uConnection

//! What the report routines read of the main window (frmMaster) while it exists.
struct TJanelaRelatorio {
    int32_t EmpresaLogada = 0;
    int32_t IDFuncionario = 0;
    int32_t LocalEstoque = 0;
    int32_t fdqEmpresaCODIGO = 0;
    std::string fdqEmpresaCNPJ;
};

//! The main window's values: the application's top-level widget named "frmMaster", read from
//! its properties of those names (one it does not have reads 0 or empty); nullopt when there
//! is no such window.
std::optional<TJanelaRelatorio> JanelaPrincipalRelatorio();

//! Where a template was looked for and what came of it.
struct TBuscaRelatorio {
    //! Where it was found: the path as given, the customer's folder, the base's, the program's.
    enum TLugar { Nenhum, CaminhoDado, Personalizados, Base, Programa };
    bool Achou = false;
    TLugar Lugar = Nenhum;
    //! The file found, or the last path tried (the name itself when it was refused).
    std::string Caminho;
};

//! The template look-up: Nome + ".fr3" in Base + "relatorios/personalizados/", then in
//! Base + "relatorios/", then in PastaPrograma + "relatorios/" (PastaPrograma ends with "/").
//! Base is joined as it is written; a Windows-style or empty Base is skipped. A Nome that is
//! the full path of an existing ".fr3" file is found as it is; any other Nome with a path in
//! it, "..", "." or a NUL is refused (Achou false, Caminho the name).
TBuscaRelatorio LocalizaRelatorio(const std::string& Base, const std::string& Nome,
                                  const std::string& PastaPrograma);

//! Whether a base folder is written for Windows ("c:", "C:\", "\\SERVIDOR\...") and so names
//! no folder here.
bool BaseDoWindows(const std::string& Base);

//! The data module's report part: its report component, connection, work and company queries,
//! configuration file and fields, by reference. The data module hands out one; tests make one
//! of their own.
struct TAmbienteRelatorio {
    platform::report::Report& frxRelatorio;
    //! The main connection: the PIX key, the stock and the e-mail attachments are read on it.
    platform::db::Connection& FDConnection1;
    //! The shared work query: CalcJuros reads JUROS on it.
    platform::dataset::QueryDataset& fdqBusca;
    //! "SELECT * FROM EMPRESA WHERE CODIGO = :PARAM": the report dataset "frxDBDataset1".
    platform::dataset::QueryDataset& fdqEmpresa;
    //! zelkconfig.ini beside the program, as the module holds it; none reads as a file
    //! without keys.
    const std::unique_ptr<platform::ini::IniFile>& configini;
    std::string& DirRel;
    std::string& AtivaRelatorio;
    std::string& param_zelkmoor;
    std::string& param_valor;
    std::string& prmRelatorio;
    std::string& prmRelatorioACBR;
    uConnection::TPerguntaRel& PerguntaRel;
    //! The company of the configuration (key EMPRESA): its CONFIG row holds FIN_JUROSSIMPLES.
    int32_t& Empresa;
    //! 1 while an e-mail is being prepared.
    int& Tag;
    //! The main window's values (the application's, unless a test gives its own).
    std::function<std::optional<TJanelaRelatorio>()> JanelaPrincipal = JanelaPrincipalRelatorio;

    //! The base folder of logos and of ZELK_RELATORIOS: key LetraMapea of section CONFIG
    //! (default "C:\"); the program folder with its "/" when the key is empty.
    std::string ShowArquivos() const;
    //! The template base of ShowReport: key LetraMapea of section CONFIG (default "c:"); the
    //! program folder with its "/" when the key is empty.
    std::string BaseRelatorios() const;
    //! The company logo under ShowArquivos() + "Relatorios/Logos/": "LogoEmpresa" or the
    //! company's CNPJ digits (while the main window exists) with ".jpeg", ".jpg" or ".png", the
    //! last that exists in that order; empty when none does.
    std::string ConfigLogoEmpresa() const;
    //! Resets the report and its script, adds the script variables (the first five only while
    //! the main window exists) and declares the report functions, answered by
    //! frxRelatorioUserFunction. Throws when the PIX key cannot be read.
    void LimpaVarRel();
    //! The report functions' dispatcher: the routine of the declared name (any letter case)
    //! with the arguments converted to its types; nullopt for a name it does not know. Throws
    //! ExpressionError for missing arguments; CalcJuros's database failures pass on.
    std::optional<platform::report::Value> frxRelatorioUserFunction(
        const std::string& MethodName, const std::vector<platform::report::Value>& Params);

    //! Looks prmRelatorio up, loads it, sets the variable param_zelkmoor to param_valor and then
    //! opens the designer (AtivaRelatorio "S"), prints (PerguntaRel.Ativo, or a template without
    //! its print dialog) or shows the preview; prmRelatorio is emptied. A template that is not
    //! found shows "Arquivo de relatório n?o encontrado!" and prmRelatorio keeps the last path
    //! tried. A report that cannot be printed or shown says why in the message dialog. True
    //! when the report went out (designed, printed or previewed); false when it did not.
    bool ShowReport();
    //! Looks prmRelatorioACBR up under DirRel for the fiscal components and leaves the path
    //! found in it; nothing is loaded.
    void ShowACBR();
    //! Prints the text through the template "postef", directly (VAR_TEXTO); false, with the
    //! reason shown, when it did not print.
    bool ImprimeNaoFiscal(const std::string& Texto);
    //! Default printer, one copy, print dialog on; PerguntaRel.Impressora emptied.
    void LimpaPrinterOption();

    //! Adds the "Enviar Email" button to the toolbar of an open preview.
    void frxRelatorioPreview(platform::reportui::PreviewWindow& Preview);
    //! Runs GerenciadorEmail, unless one is running already.
    void ButtonClick();
    //! Exports the prepared report to a PDF in "Relatorios/" beside the program, shows the
    //! e-mail form with it as the attachment, and deletes the file when the form closes,
    //! whatever happens.
    void GerenciadorEmail();
};
