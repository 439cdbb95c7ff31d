// The card-payment component's requests answered without a fiscal printer. Each request is one
// row of a table: the state it leaves the simulated printer in and the time a real printer
// would take. No request ever passes a failure on to the component: a failure is the answer 0.
#include "common/uConnectionTEF.h"

#include <QCoreApplication>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "common/uMensagem.h"

namespace {

using platform::fiscal::MessageKind;
using platform::fiscal::PrinterCommand;
using platform::fiscal::PrinterQuestion;
using platform::fiscal::ReceiptKind;
using namespace std::chrono_literals;

// One row of the simulated printer: which command it is, the state that command leaves behind, and
// how long the answer waits.
struct EfeitoComando {
    PrinterCommand operacao;
    std::optional<tEstadoEcfSimulado> novoEstado;  // none: unchanged
    std::chrono::milliseconds espera;
};
// Each command appears once. A command that is not listed makes TEFComandaECF answer 0.
constexpr EfeitoComando kComandos[] = {
    {PrinterCommand::OpenManagerialReport, std::nullopt, 0ms},
    {PrinterCommand::CloseManagerialReport, tpsRelatorio, 0ms},
    {PrinterCommand::FeedLines, std::nullopt, 200ms},  // the time a printer takes to feed
    {PrinterCommand::SubtotalReceipt, std::nullopt, 0ms},
    {PrinterCommand::CloseReceipt, tpsLivre, 0ms},
    {PrinterCommand::CloseLinkedReceipt, tpsRelatorio, 0ms},
    {PrinterCommand::CancelReceipt, std::nullopt, 0ms},
    {PrinterCommand::PrintPayments, std::nullopt, 0ms},
};

struct LetraEstado {
    tEstadoEcfSimulado estado;
    const char* letra;
};
// Subtotal and total-to-pay both answer O. A state that is not listed leaves the answer untouched.
constexpr LetraEstado kLetras[] = {
    {tpsLivre, "L"},     {tpsVenda, "V"},    {tpsPagamento, "P"},
    {tpsRelatorio, "R"}, {tpsSubTotal, "O"}, {tpsTotalPagar, "O"},
};

// A tear-off pause of 3000 ms is taken in 200 ms steps, about 15 steps, and the window is
// repainted between them.
constexpr auto kPausaDestaque = 3000ms;
constexpr auto kPassoDestaque = 200ms;

// Keeps the desktop responsive while the card component waits.
void ProcessaMensagens() { QCoreApplication::processEvents(); }

// The amount in the regional form of the suite's desktops: shortest text, decimal comma, no
// thousands separator.
std::string ValorRegional(platform::Currency valor) {
    // Replaces every dot with a comma, so a text of 12.5 becomes 12,5.
    std::string texto = valor.toString();
    for (char& c : texto)
        if (c == '.') c = ',';
    return texto;
}

}  // namespace

TEventosFiscais::TEventosFiscais(tEstadoEcfSimulado& estadoSimuladoEcf,
                                 const platform::Currency& TEFValor, TImprimeNaoFiscal imprime)
    : m_estado(estadoSimuladoEcf), m_valor(TEFValor), m_imprime(std::move(imprime)) {}

// Each handler captures this, so the object must outlive every use the TefClient makes of it.
void TEventosFiscais::Vincula(platform::fiscal::TefClient& TEF) {
    TEF.onWaitResponse = [this](const std::string& a, int s, bool& i) { TEFAguardaResp(a, s, i); };
    TEF.onMessage = [this](MessageKind k, const std::string& m, platform::fiscal::ModalResult& r) {
        TEFExibeMsg(k, m, r);
    };
    TEF.onPrinterCommand = [this](PrinterCommand o, const platform::fiscal::TefResponse* r,
                                  int& ret) { TEFComandaECF(o, r, ret); };
    TEF.onSubtotal = [this](double d, int& ret) { TEFComandaECFSubtotaliza(d, ret); };
    TEF.onOpenLinkedReceipt = [this](const std::string& coo, const std::string& indice,
                                     double valor, int& ret) {
        TEFComandaECFAbreVinculado(coo, indice, valor, ret);
    };
    TEF.onPrintCopy = [this](ReceiptKind k, int via, const std::vector<std::string>& linhas,
                             int& ret) { TEFComandaECFImprimeVia(k, via, linhas, ret); };
    TEF.onPrinterInfo = [this](PrinterQuestion q, std::string& ret) { TEFInfoECF(q, ret); };
    TEF.onBeforeFinishRequest = [this](platform::fiscal::TefRequest& r) {
        TEFAntesFinalizarRequisicao(r);
    };
}

// Ignores the file and the timeout and never sets Interromper. It only lets the event loop run.
void TEventosFiscais::TEFAguardaResp(const std::string& Arquivo, int SegundosTimeOut,
                                     bool& Interromper) {
    ProcessaMensagens();
}

// No message is shown and AModalResult is left as it came. Only a tear-off copy waits, and every
// kind of message ends with one pump of the event loop.
void TEventosFiscais::TEFExibeMsg(MessageKind Operacao, const std::string& Mensagem,
                                  platform::fiscal::ModalResult& AModalResult) {
    if (Operacao == MessageKind::TearOffCopy) {
        const auto prazo = std::chrono::steady_clock::now() + kPausaDestaque;
        // The loop runs at least once and ends only after the deadline has passed.
        do {
            std::this_thread::sleep_for(kPassoDestaque);
            ProcessaMensagens();
        } while (std::chrono::steady_clock::now() <= prazo);
    }
    ProcessaMensagens();
}

// Resp is not read. The command's row alone decides the wait and the new state.
void TEventosFiscais::TEFComandaECF(PrinterCommand Operacao,
                                    const platform::fiscal::TefResponse* Resp, int& RetornoECF) {
    try {
        const EfeitoComando* efeito = nullptr;
        for (const EfeitoComando& e : kComandos)
            if (e.operacao == Operacao) efeito = &e;
        if (!efeito) throw std::invalid_argument("pedido desconhecido à impressora fiscal");
        // Only FeedLines waits, for 200 ms. CloseReceipt frees the printer, and the two report
        // closings leave it in the report state.
        if (efeito->espera > 0ms) std::this_thread::sleep_for(efeito->espera);
        if (efeito->novoEstado) m_estado = *efeito->novoEstado;
        RetornoECF = 1;
    } catch (...) {
        RetornoECF = 0;
    }
}

// Moves to the payment state whatever the amount. After this, the Subtotal question answers 0.
void TEventosFiscais::TEFComandaECFSubtotaliza(double DescAcre, int& RetornoECF) {
    m_estado = tpsPagamento;
    RetornoECF = 1;
}

// Always succeeds, and nothing about the receipt is kept.
void TEventosFiscais::TEFComandaECFAbreVinculado(const std::string& COO,
                                                 const std::string& IndiceECF, double Valor,
                                                 int& RetornoECF) {
    RetornoECF = 1;
}

// Only managerial and linked copies reach m_imprime. Any other kind answers 1 without printing.
void TEventosFiscais::TEFComandaECFImprimeVia(ReceiptKind TipoRelatorio, int Via,
                                              const std::vector<std::string>& ImagemComprovante,
                                              int& RetornoECF) {
    MostraMensagem(MSG_WAIT, "Imprimindo comprovante TEF... Aguarde o TEF finalizar.", "", "", "",
                   0, "999", false);
    try {
        if (TipoRelatorio == ReceiptKind::Managerial || TipoRelatorio == ReceiptKind::Linked) {
            std::string texto;
            // Each line ends with a newline, so the lines A and B give the text A, newline, B,
            // newline.
            for (const std::string& linha : ImagemComprovante) texto += linha + "\n";
            if (!m_imprime) throw std::runtime_error("impressão de comprovantes indisponível");
            m_imprime(texto);
        }
        RetornoECF = 1;
        FechaMensagens();
    } catch (...) {
        // The wait message is closed on the failure path as well, before the answer 0.
        FechaMensagens();
        RetornoECF = 0;
    }
}

// The switch has no default branch, so a question outside these three leaves RetornoECF as it
// came.
void TEventosFiscais::TEFInfoECF(PrinterQuestion Operacao, std::string& RetornoECF) {
    switch (Operacao) {
        case PrinterQuestion::Subtotal:
            // In the payment state the subtotal reads 0. In every other state it is the amount
            // given to the constructor.
            RetornoECF = m_estado == tpsPagamento ? "0" : ValorRegional(m_valor);
            break;
        case PrinterQuestion::State:
            for (const LetraEstado& l : kLetras)
                if (l.estado == m_estado) RetornoECF = l.letra;
            break;
        case PrinterQuestion::AmountDue:
            RetornoECF = "0";
            break;
    }
}

// The printer events below do nothing. The one exception is the out-of-paper event, which shows a
// message.
void TEventosFiscais::TEFAntesFinalizarRequisicao(platform::fiscal::TefRequest& Req) {}

void TEventosFiscais::ECFDepoisCancelaCupom(platform::fiscal::FiscalPrinter& Sender) {}
void TEventosFiscais::ECFDepoisLeituraX(platform::fiscal::FiscalPrinter& Sender) {}
void TEventosFiscais::ECFDepoisReducaoZ(platform::fiscal::FiscalPrinter& Sender) {}
void TEventosFiscais::ECFMsgPoucoPapel(platform::fiscal::FiscalPrinter& Sender) {}

void TEventosFiscais::ECFErrorSemPapel(platform::fiscal::FiscalPrinter& Sender) {
    MostraMensagem(INF_OTHER, "Impressora sem papel papel!", "RETORNO ECF", "", "", 0, "999",
                   false);
}

void TEventosFiscais::ECFDepoisEfetuaPagamento(const std::string& CodFormaPagto, double Valor,
                                               const std::string& Observacao,
                                               bool ImprimeVinculado) {}
void TEventosFiscais::ECFDepoisEfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto,
                                                        double Valor, const std::string& Observacao,
                                                        bool ImprimeVinculado) {}
void TEventosFiscais::ECFDepoisSangria(double Valor, const std::string& Obs,
                                       const std::string& DescricaoCNF,
                                       const std::string& DescricaoFPG) {}
void TEventosFiscais::ECFDepoisSuprimento(double Valor, const std::string& Obs,
                                          const std::string& DescricaoCNF,
                                          const std::string& DescricaoFPG) {}
void TEventosFiscais::ECFMsgRetentar(const std::string& Mensagem, const std::string& Situacao,
                                     bool& Result) {}

bool TEventosFiscais::ECFDadosRelECF(int32_t IDECF, const std::string& Operacao,
                                     const std::string& Indicador, const std::string& Denominacao,
                                     platform::Currency ValorPgto,
                                     platform::Currency ValorEstorno) {
    // Always reports success, whatever the values.
    return true;
}
