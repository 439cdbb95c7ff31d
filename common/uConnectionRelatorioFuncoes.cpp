// The script environment that every report template finds: the script variables, the report
// functions declared in the suite's order and the dispatcher that answers them.

#include <QApplication>
#include <QVariant>
#include <QWidget>
#include <cmath>
#include <cstdint>

#include "common/uConnectionRelatorio.h"
#include "common/uFechaPDV.h"
#include "common/uFuncoesRelatorio.h"
#include "common/uTicket.h"
#include "datamodules/uPayload.h"
#include "platform/datetime/DateTime.h"
#include "platform/db/Query.h"
#include "platform/report/Expression.h"
#include "platform/report/Report.h"
#include "platform/text/Text.h"

namespace {

using platform::report::ExpressionError;
using platform::report::Value;
using Argumentos = std::vector<Value>;

// Picks one active Pix key with its spaces trimmed. LimpaVarRel puts an empty key into
// ZELK_CHAVEPIX when no row is active.
constexpr const char* kSqlChavePix =
    "SELECT FIRST 1 TRIM(P.CHAVEPIX) AS CHAVEPIX FROM BANCO_PIX P WHERE P.ATIVO = 1";

// Counts only the minimum. Extra arguments pass silently, and a short list throws ExpressionError,
// which reaches the report engine through frxRelatorioUserFunction.
void Exige(const Argumentos& a, size_t n, const char* funcao) {
    if (a.size() < n)
        throw ExpressionError(std::string(funcao) + " needs " + std::to_string(n) + " argument(s)");
}

// A String value gives its raw text as it stands, and any other type gives its toString form. Each
// routine that takes text reads its arguments through this.
std::string Texto(const Value& v) {
    return v.type() == platform::report::ValueType::String ? v.rawText() : v.toString();
}

using Rotina = Value (*)(TAmbienteRelatorio&, const Argumentos&);

Value RelSoNumeros(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "SoNumeros");
    return Value::text(SoNumeros(Texto(a[0])));
}
Value RelTiraPonto(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "TiraPonto");
    return Value::text(TiraPonto(Texto(a[0])));
}
Value RelValorExtenso(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "ValorExtenso");
    return Value::text(ValorExtenso(true, a[0].toMoney()));
}
Value RelFormatarCPFCNPJ(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "FormatarCPFCNPJ");
    return Value::text(FormatarCPFCNPJ(Texto(a[0])));
}
Value RelFormataFone(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "FormataFone");
    return Value::text(FormataFone(Texto(a[0])));
}
Value RelNomeMes(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 2, "NomeMes");
    // Takes only the month from the date in the first argument. Any nonzero second argument
    // becomes 1, and zero becomes 0.
    const auto partes = platform::decodeDateTime(a[0].toDate());
    return Value::text(
        NomeMes(static_cast<uint16_t>(partes.month), static_cast<int>(a[1].toInt() != 0)));
}
// Reads the data module's fdqBusca and Empresa, so it answers for the company loaded there when
// the script runs.
Value RelCalcJuros(TAmbienteRelatorio& m, const Argumentos& a) {
    Exige(a, 2, "CalcJuros");
    return Value::money(CalcJuros(m.fdqBusca, m.Empresa, a[0].toMoney(), a[1].toMoney()));
}
Value RelDataExtenso(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "DataExtenso");
    return Value::text(DataExtenso(a[0].toDate()));
}
Value RelStrDateToSQLDate(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "StrDateToSQLDate");
    return Value::text(StrDateToSQLDate(Texto(a[0])));
}
// Needs all six arguments, and each one is read as text.
Value RelGetPayLoadStatic(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 6, "GetPayLoadStatic");
    return Value::text(GetPayLoadStatic(Texto(a[0]), Texto(a[1]), Texto(a[2]), Texto(a[3]),
                                        Texto(a[4]), Texto(a[5])));
}
Value RelFormatValorPix(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "FormatValorPix");
    return Value::text(FormatValorPix(Texto(a[0])));
}
Value RelBuscaEstoque(TAmbienteRelatorio& m, const Argumentos& a) {
    Exige(a, 1, "BuscaEstoque");
    // The main window's company and stock location; without the window, company 0 and
    // location 0.
    const TJanelaRelatorio janela =
        (m.JanelaPrincipal ? m.JanelaPrincipal() : std::nullopt).value_or(TJanelaRelatorio{});
    // The first argument is cut to 32 bits before the stock look-up.
    return Value::money(BuscaEstoque(m.FDConnection1, static_cast<int32_t>(a[0].toInt()),
                                     janela.fdqEmpresaCODIGO, janela.LocalEstoque));
}
Value RelQuotedString(TAmbienteRelatorio&, const Argumentos& a) {
    Exige(a, 1, "QuotedString");
    return Value::text(QuotedString(Texto(a[0])));
}

// One row per script name. The name is compared without case at dispatch.
struct TRotinaRelatorio {
    const char* Nome;
    Rotina Funcao;
};

// The routine that answers each report function of kDeclaracoesRelatorio, by its name; both
// SoNumeros declarations reach one routine.
constexpr TRotinaRelatorio kRotinas[] = {
    {"SONUMEROS", RelSoNumeros},
    {"TIRAPONTO", RelTiraPonto},
    {"VALOREXTENSO", RelValorExtenso},
    {"FormatarCPFCNPJ", RelFormatarCPFCNPJ},
    {"FormataFone", RelFormataFone},
    {"NOMEMES", RelNomeMes},
    {"CALCJUROS", RelCalcJuros},
    {"DATAEXTENSO", RelDataExtenso},
    {"StrDateToSQLDate", RelStrDateToSQLDate},
    {"GetPayLoadStatic", RelGetPayLoadStatic},
    {"FormatValorPix", RelFormatValorPix},
    {"BuscaEstoque", RelBuscaEstoque},
    {"QuotedString", RelQuotedString},
};

// Is constexpr so that the static_assert below can walk both tables while compiling.
template <class Linha, size_t N>
constexpr bool TemNome(const Linha (&tabela)[N], const char* nome) {
    for (const Linha& l : tabela)
        if (MesmoNomeRelatorio(l.Nome, nome)) return true;
    return false;
}
// Checks both directions. A name added to only one of kDeclaracoesRelatorio and kRotinas stops the
// build.
constexpr bool RotinasDasDeclaracoes() {
    for (const TDeclaracaoRelatorio& d : kDeclaracoesRelatorio)
        if (!TemNome(kRotinas, d.Nome)) return false;
    for (const TRotinaRelatorio& r : kRotinas)
        if (!TemNome(kDeclaracoesRelatorio, r.Nome)) return false;
    return true;
}
static_assert(RotinasDasDeclaracoes(),
              "every declared report function needs its routine, and every routine a declaration");

// A property the window lacks reads as 0, so an unset field never stops a report.
int32_t Inteiro(const QWidget& janela, const char* nome) {
    const QVariant v = janela.property(nome);
    return v.isValid() ? v.toInt() : 0;
}

}  // namespace

// Gives no window when the application has no widgets or no top-level window is named frmMaster.
// The first frmMaster found answers. A missing CNPJ property gives empty text.
std::optional<TJanelaRelatorio> JanelaPrincipalRelatorio() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return std::nullopt;
    for (QWidget* janela : QApplication::topLevelWidgets()) {
        if (janela->objectName() != QLatin1String("frmMaster")) continue;
        TJanelaRelatorio dados;
        dados.EmpresaLogada = Inteiro(*janela, "EmpresaLogada");
        dados.IDFuncionario = Inteiro(*janela, "IDFuncionario");
        dados.LocalEstoque = Inteiro(*janela, "LocalEstoque");
        dados.fdqEmpresaCODIGO = Inteiro(*janela, "fdqEmpresaCODIGO");
        dados.fdqEmpresaCNPJ = janela->property("fdqEmpresaCNPJ").toString().toStdString();
        return dados;
    }
    return std::nullopt;
}

// Each run starts from an empty report and script. The function handler is installed again because
// clear may drop it, and the declarations come last, after the variables.
void TAmbienteRelatorio::LimpaVarRel() {
    frxRelatorio.clear();
    auto& script = frxRelatorio.script();
    script.clear();
    frxRelatorio.setUserFunctionHandler(
        [this](const std::string& nome, const std::vector<Value>& argumentos) {
            return frxRelatorioUserFunction(nome, argumentos);
        });

    const std::string pasta = ShowArquivos() + "Relatorios/";
    const std::string logo = ConfigLogoEmpresa();
    // The five ZELK_ variables above exist only when the main window is found. A template that
    // reads them without that window finds them undeclared.
    if (const auto janela = JanelaPrincipal ? JanelaPrincipal() : std::nullopt) {
        script.addVariable("ZELK_IDEMPRESA", "Integer", Value::integer(janela->EmpresaLogada));
        script.addVariable("ZELK_IDUSUARIO", "Integer", Value::integer(janela->IDFuncionario));
        script.addVariable("ZELK_IDLOCALESTOQUE", "Integer", Value::integer(janela->LocalEstoque));
        script.addVariable("ZELK_RELATORIOS", "String", Value::text(pasta));
        script.addVariable("ZELK_LOGOEMPRESA", "String", Value::text(logo));
    }

    std::string chave;
    {
        // The query is closed when this block ends, before the functions are declared.
        platform::db::Query busca(FDConnection1);
        busca.setSQL(kSqlChavePix);
        busca.open();
        if (!busca.eof()) chave = busca.field("CHAVEPIX").asStringOr("");
    }
    script.addVariable("ZELK_CHAVEPIX", "String", Value::text(chave));

    // Every function is declared under the one category ZELKMOOR, in the table's order.
    for (const TDeclaracaoRelatorio& f : kDeclaracoesRelatorio)
        script.declareFunction(f.Declaracao, "ZELKMOOR", "");
}

// Names are compared without case, so SONUMEROS matches SoNumeros. The first routine found
// answers.
std::optional<Value> TAmbienteRelatorio::frxRelatorioUserFunction(
    const std::string& MethodName, const std::vector<Value>& Params) {
    // The suite runs every branch whose name matches; the only name declared twice (SoNumeros)
    // reaches one routine that keeps no state, so the first match answers the same.
    for (const TRotinaRelatorio& r : kRotinas)
        if (platform::text::equalsIgnoreCase(MethodName, r.Nome)) return r.Funcao(*this, Params);
    // A name that is in neither table gets no value back here.
    return std::nullopt;
}
