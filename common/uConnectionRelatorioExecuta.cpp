// The run of a report: the template look-up, then the designer, a direct print or the preview.
// Failures end here, at the desktop's edge: the operator sees them in the message dialog and the
// daily log keeps them; what a template holds that the engine does not draw goes to the log.

#include <QFile>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common/uConnectionRelatorio.h"
#include "common/uFechaPDV.h"
#include "common/uMensagem.h"
#include "common/uSistemaGui.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/printing/Printers.h"
#include "platform/report/Report.h"
#include "platform/reportui/DesignerWindow.h"
#include "platform/reportui/PreviewWindow.h"
#include "platform/reportui/PrintDialog.h"
#include "platform/system/System.h"

namespace {

const char* const kTituloErro = "ERRO NO RELATÓRIO";
const char* const kTituloAviso = "AVISO NO RELATÓRIO";

std::string Problemas(const platform::report::Report& relatorio, const std::string& porque) {
    std::string texto = porque;
    for (const std::string& erro : relatorio.errors())
        if (texto.find(erro) == std::string::npos) texto += (texto.empty() ? "" : "\n") + erro;
    return texto;
}

void RegistraAvisos(const platform::report::Report& relatorio) {
    for (const std::string& aviso : relatorio.warnings())
        RegistraLogDiario(kTituloAviso, aviso, relatorio.templateName());
}

void MostraFalha(const char* texto, const platform::report::Report& relatorio,
                 const std::string& porque) {
    MostraMensagem(ERR_OTHER, texto, kTituloErro, Problemas(relatorio, porque), "", 0, "999",
                   false);
}

// Opens the template for reading and closes it again, as the design mode does around the
// designer: a file that cannot be read ends the report with an input/output error.
void AbreEFecha(const std::string& caminho) {
    QFile arquivo(QString::fromStdString(caminho));
    if (!arquivo.open(QIODevice::ReadOnly))
        throw std::runtime_error("I/O error: cannot read " + caminho + ": " +
                                 arquivo.errorString().toStdString());
}

// Prints the prepared report on the printer of its options, through the print dialog when the
// options ask for it; false when the operator cancelled.
bool Imprime(platform::report::Report& relatorio, bool dialogo) {
    auto& opcoes = relatorio.printOptions();
    if (dialogo) {
        platform::reportui::PrintDialog dialog;
        dialog.setPrinter(opcoes.printer);
        dialog.setCopies(opcoes.copies);
        if (dialog.exec() != QDialog::Accepted) return false;
        opcoes.printer = dialog.printer();
        opcoes.copies = dialog.copies();
    }
    relatorio.print();
    return true;
}

// False, with the reason shown, when the report did not go to the printer.
bool ImprimeOuAvisa(platform::report::Report& relatorio, bool dialogo) {
    try {
        return Imprime(relatorio, dialogo);
    } catch (const std::exception& e) {
        MostraFalha("Não foi possível imprimir o relatório!", relatorio, e.what());
        return false;
    }
}

}  // namespace

namespace {

// The designer on the template (AtivaRelatorio "S"); true when it opened.
bool Desenha(platform::report::Report& relatorio, const std::string& caminho) {
    const auto* modelo = relatorio.templateSpec();
    MostraMensagem(INF_OTHER, "Desing de relatório ativo, mais detalhes abaixo",
                   "RELATÓRIOS ZELKMOOR", modelo ? modelo->scriptText : std::string(), "", 0, "999",
                   false);
    AbreEFecha(caminho);
    platform::reportui::DesignerWindow designer(caminho);
    const bool abriu = designer.isLoaded();
    if (abriu)
        designer.exec();
    else
        MostraMensagem(ERR_OTHER, "Não foi possível abrir o relatório no designer!", kTituloErro,
                       designer.loadError(), "", 0, "999", false);
    AbreEFecha(caminho);
    return abriu;
}

// A print at once (PerguntaRel.Ativo) on the printer asked for; true when it printed.
bool ImprimeNaImpressora(platform::report::Report& relatorio,
                         const uConnection::TPerguntaRel& pergunta) {
    relatorio.printOptions().showDialog = !pergunta.AtivoDireto;
    // A printer named but not installed prints nothing: the job must never go to the
    // printer that happens to be selected (a card receipt on another counter's printer).
    const std::string impressora = pergunta.Impressora.empty()
                                       ? std::string()
                                       : platform::printing::findInstalled(pergunta.Impressora);
    if (!pergunta.Impressora.empty() && impressora.empty()) {
        MostraFalha("Não foi possível imprimir o relatório!", relatorio,
                    "A impressora \"" + pergunta.Impressora + "\" não está instalada.");
        return false;
    }
    if (!impressora.empty()) relatorio.printOptions().printer = impressora;
    relatorio.prepare();
    RegistraAvisos(relatorio);
    return ImprimeOuAvisa(relatorio, relatorio.printOptions().showDialog);
}

// The preview, with its "Enviar Email" button; true when it was shown.
bool MostraPrevia(TAmbienteRelatorio& ambiente, platform::report::Report& relatorio,
                  const std::string& caminho) {
    relatorio.prepare();
    RegistraAvisos(relatorio);
    if (!relatorio.errors().empty()) {
        MostraFalha("Não foi possível gerar o relatório!", relatorio, "");
        return false;
    }
    platform::reportui::PreviewWindow preview(relatorio.sharedPages(),
                                              std::filesystem::path(caminho).stem().string());
    preview.onPrint = [&relatorio] { ImprimeOuAvisa(relatorio, true); };
    ambiente.frxRelatorioPreview(preview);
    preview.exec();
    return true;
}

}  // namespace

bool TAmbienteRelatorio::ShowReport() {
    LiberaEntrada();
    fdqEmpresa.close();
    fdqEmpresa.open();
    // The report reads fdqEmpresa where it stands when it runs; the data module owns it.
    frxRelatorio.setDataset("frxDBDataset1", std::shared_ptr<const platform::dataset::Dataset>(
                                                 std::shared_ptr<void>(), &fdqEmpresa));

    const TBuscaRelatorio busca =
        LocalizaRelatorio(BaseRelatorios(), prmRelatorio, platform::system::programFolder() + "/");
    prmRelatorio = busca.Caminho;
    if (!busca.Achou) {
        MostraMensagem(ERR_OTHER, "Arquivo de relatório n?o encontrado!", "ERRO NO RELAT?RIO",
                       busca.Caminho, "", 0, "999", false);
        return false;
    }

    auto& relatorio = frxRelatorio;
    bool saiu = false;
    const bool carregou = relatorio.loadFromFile(prmRelatorio);
    if (!param_zelkmoor.empty()) relatorio.setVariable(param_zelkmoor, param_valor);
    RegistraAvisos(relatorio);

    if (AtivaRelatorio == "S") {
        saiu = Desenha(relatorio, prmRelatorio);
    } else if (!carregou) {
        MostraFalha("Não foi possível carregar o relatório!", relatorio, "");
    } else if (PerguntaRel.Ativo) {
        saiu = ImprimeNaImpressora(relatorio, PerguntaRel);
    } else if (relatorio.printOptions().showDialog) {
        saiu = MostraPrevia(*this, relatorio, prmRelatorio);
    } else {
        // A template that asks for no print dialog prints at once; it is laid out first, so
        // what prints is this template and not the pages of an earlier run.
        relatorio.prepare();
        RegistraAvisos(relatorio);
        saiu = ImprimeOuAvisa(relatorio, false);
    }
    prmRelatorio.clear();
    return saiu;
}

bool TAmbienteRelatorio::ImprimeNaoFiscal(const std::string& Texto) {
    LimpaVarRel();
    frxRelatorio.script().addVariable("VAR_TEXTO", "String", platform::report::Value::text(Texto));
    prmRelatorio = "postef";
    PerguntaRel.Ativo = true;
    return ShowReport();
}

void TAmbienteRelatorio::LimpaPrinterOption() {
    PerguntaRel.Impressora.clear();
    platform::printing::resetCurrentPrinter();
    const std::string padrao = platform::printing::systemDefaultPrinter();
    auto& opcoes = frxRelatorio.printOptions();
    opcoes.printer = padrao.empty() ? "Default" : padrao;
    opcoes.copies = 1;
    opcoes.showDialog = true;
}
