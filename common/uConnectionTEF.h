#pragma once

// The connection data module's answers to the card-payment component (TEF) and its fiscal
// printer handlers. There is no fiscal printer: the module keeps a simulated printer state,
// answers the TEF component's requests and questions from it, and prints each card receipt as
// a non-fiscal text.
//
//     TEventosFiscais eventos(estadoSimuladoEcf, TEFValor,
//                             [](const std::string& texto) { ImprimeNaoFiscal(texto); });
//     eventos.Vincula(TEF);                 // the eight TEF events
//     estadoSimuladoEcf = tpsVenda;         // a sale screen opened a sale
//     TEF.pay(valor, "03", coo);            // subtotal: the state becomes tpsPagamento
//     TEF.finishReceipt();                  // tpsLivre, receipts printed, then tpsRelatorio
//
// After a linked receipt or a managerial report the state stays tpsRelatorio ("R"); the TEF
// component asks then to close the report and requires "L", which these handlers never
// answer: the screen that drives a payment sets estadoSimuladoEcf for the next sale.
//
// Main thread: the handlers show the message dialog and let pending window events run.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/fiscal/FiscalPrinter.h"
#include "platform/fiscal/TefClient.h"
#include "platform/money/Currency.h"

//! The state of the fiscal printer that the card-payment events simulate.
enum tEstadoEcfSimulado {
    tpsLivre,
    tpsVenda,
    tpsSubTotal,
    tpsTotalPagar,
    tpsPagamento,
    tpsRelatorio,
};

//! Prints a text at once, without a print dialog (the module's ImprimeNaoFiscal, template
//! "postef"); throws when it cannot.
using TImprimeNaoFiscal = std::function<void(const std::string& Texto)>;

class TEventosFiscais {
public:
    //! Answers from and changes `estadoSimuladoEcf`, reads `TEFValor`, prints through `imprime`
    //! (an empty one fails every print).
    TEventosFiscais(tEstadoEcfSimulado& estadoSimuladoEcf, const platform::Currency& TEFValor,
                    TImprimeNaoFiscal imprime);

    //! Binds the eight TEF handlers to the component's events.
    void Vincula(platform::fiscal::TefClient& TEF);

    // ---- TEF events ------------------------------------------------------------------------

    //! Lets pending window events run once; never interrupts the wait.
    void TEFAguardaResp(const std::string& Arquivo, int SegundosTimeOut, bool& Interromper);
    //! The tear-off pause (TearOffCopy) lasts 3.0 to 3.2 s, with window events running every
    //! 200 ms; every kind then lets pending events run once. The text is shown to nobody and
    //! AModalResult keeps the component's default.
    void TEFExibeMsg(platform::fiscal::MessageKind Operacao, const std::string& Mensagem,
                     platform::fiscal::ModalResult& AModalResult);
    //! Printer requests, answered from the simulated state (1 done, 0 failed).
    void TEFComandaECF(platform::fiscal::PrinterCommand Operacao,
                       const platform::fiscal::TefResponse* Resp, int& RetornoECF);
    //! The state becomes tpsPagamento; DescAcre is not applied.
    void TEFComandaECFSubtotaliza(double DescAcre, int& RetornoECF);
    //! Always done; the state stays.
    void TEFComandaECFAbreVinculado(const std::string& COO, const std::string& IndiceECF,
                                    double Valor, int& RetornoECF);
    //! Prints the receipt's lines as one text (each line ended by a line break) under the
    //! wait message; 1 when printed, 0 when the print failed (the wait message closed either
    //! way). Every copy prints the same.
    void TEFComandaECFImprimeVia(platform::fiscal::ReceiptKind TipoRelatorio, int Via,
                                 const std::vector<std::string>& ImagemComprovante,
                                 int& RetornoECF);
    //! The printer's subtotal (TEFValor, "0" while paying), state letter and amount due ("0").
    void TEFInfoECF(platform::fiscal::PrinterQuestion Operacao, std::string& RetornoECF);
    //! Nothing.
    void TEFAntesFinalizarRequisicao(platform::fiscal::TefRequest& Req);

    // ---- Fiscal printer events: published, attached to nothing ---------------------------

    static void ECFDepoisCancelaCupom(platform::fiscal::FiscalPrinter& Sender);
    static void ECFDepoisLeituraX(platform::fiscal::FiscalPrinter& Sender);
    static void ECFDepoisReducaoZ(platform::fiscal::FiscalPrinter& Sender);
    static void ECFMsgPoucoPapel(platform::fiscal::FiscalPrinter& Sender);
    //! Tells the operator "Impressora sem papel papel!" (title "RETORNO ECF").
    static void ECFErrorSemPapel(platform::fiscal::FiscalPrinter& Sender);
    static void ECFDepoisEfetuaPagamento(const std::string& CodFormaPagto, double Valor,
                                         const std::string& Observacao, bool ImprimeVinculado);
    static void ECFDepoisEfetuaPagamentoNaoFiscal(const std::string& CodFormaPagto, double Valor,
                                                  const std::string& Observacao,
                                                  bool ImprimeVinculado);
    static void ECFDepoisSangria(double Valor, const std::string& Obs,
                                 const std::string& DescricaoCNF, const std::string& DescricaoFPG);
    static void ECFDepoisSuprimento(double Valor, const std::string& Obs,
                                    const std::string& DescricaoCNF,
                                    const std::string& DescricaoFPG);
    //! Result keeps the caller's value.
    static void ECFMsgRetentar(const std::string& Mensagem, const std::string& Situacao,
                               bool& Result);
    //! Takes nothing and answers true.
    static bool ECFDadosRelECF(int32_t IDECF, const std::string& Operacao,
                               const std::string& Indicador, const std::string& Denominacao,
                               platform::Currency ValorPgto, platform::Currency ValorEstorno);

private:
    tEstadoEcfSimulado& m_estado;
    const platform::Currency& m_valor;
    TImprimeNaoFiscal m_imprime;
};
