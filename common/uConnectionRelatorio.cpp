// TdmConnection's report environment: its routines run on the TAmbienteRelatorio bound to the
// module's own members (common/uConnectionRelatorio*.cpp hold them).

#include "common/uConnection.h"

void TdmConnection::LimpaVarRel() { Relatorio.LimpaVarRel(); }

std::string TdmConnection::ShowArquivos() const { return Relatorio.ShowArquivos(); }

std::string TdmConnection::ConfigLogoEmpresa() const { return Relatorio.ConfigLogoEmpresa(); }

std::optional<platform::report::Value> TdmConnection::frxRelatorioUserFunction(
    const std::string& MethodName, const std::vector<platform::report::Value>& Params) {
    return Relatorio.frxRelatorioUserFunction(MethodName, Params);
}

bool TdmConnection::ShowReport() { return Relatorio.ShowReport(); }

void TdmConnection::ShowACBR() { Relatorio.ShowACBR(); }

bool TdmConnection::ImprimeNaoFiscal(const std::string& Texto) {
    return Relatorio.ImprimeNaoFiscal(Texto);
}

void TdmConnection::LimpaPrinterOption() { Relatorio.LimpaPrinterOption(); }

void TdmConnection::frxRelatorioPreview(platform::reportui::PreviewWindow& Sender) {
    Relatorio.frxRelatorioPreview(Sender);
}

void TdmConnection::ButtonClick() { Relatorio.ButtonClick(); }

void TdmConnection::GerenciadorEmail() { Relatorio.GerenciadorEmail(); }
