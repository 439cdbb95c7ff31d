#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/datetime/DateTime.h"
#include "platform/money/Currency.h"

namespace platform::dataset {
class QueryDataset;
}

// The suite's utility unit: text, number and document helpers, amounts in words and the PIX
// transaction record. The helpers keep no state: the server calls several of them on request
// threads. Texts are UTF-8; lengths and positions count UTF-16 code units, as the suite does.

// ---- Character filters and replacements -------------------------------------------------------

//! The digits 0-9 of the text, in their order.
std::string SoNumeros(std::string_view Texto);
//! The capital letters A-Z and the digits 0-9 of the text, in their order.
std::string SomenteLetrasNumeros(std::string_view Texto);
//! The text without its full stops; "0" for an empty text.
std::string TiraPonto(std::string_view Texto);
//! The text in single quotes, each single quote inside doubled.
std::string QuotedString(std::string_view S);
//! Every "/" replaced by "." (a day/month/year date in the form SQL texts use).
std::string StrDateToSQLDate(std::string_view varData);
//! Every "," replaced by "." (the amount of a PIX payload).
std::string FormatValorPix(std::string_view Valor);

// ---- Document and telephone formatting --------------------------------------------------------

//! Punctuated CPF for 11 characters, CNPJ for 14, by position only; empty for other lengths.
std::string FormatarCPFCNPJ(std::string_view Texto);
//! The text's digits in the telephone mask chosen by their count (8 to 14); empty when there
//! are no digits; the text unchanged for other counts.
std::string FormataFone(std::string_view Texto);
//! The value formatted by an edit mask "pattern[;flag[;blank]]"; positions the value does not
//! reach become blanks.
std::string AplicaMascara(std::string_view Mascara, std::string_view Valor);

// ---- Check digits -----------------------------------------------------------------------------

//! True when the first 11 characters are digits, not all equal, with both CPF check digits
//! right.
bool ValidaCPF(std::string_view CPF);
//! True when the first 14 characters are digits with both CNPJ check digits right.
bool ValidaCNPJ(std::string_view CNPJ);

// ---- Amounts and dates in words ---------------------------------------------------------------

//! A group of three digits in words ("105" gives "CENTO E CINCO"); empty for "000" or for a
//! text that is not a group of up to three digits.
std::string CentenaExtenso(std::string_view Grupo);
//! The amount in Portuguese words, in reais and centavos (currency names left out when
//! Moeda is false).
std::string ValorExtenso(bool Moeda, platform::Currency Valor);
//! The date in words: "5 de Março de 2024".
std::string DataExtenso(platform::DateTime Data);

// ---- Interest ----------------------------------------------------------------------------------

//! The interest on Valor over Dias days at the rate of JUROS (TAXA, monthly percent, of the first
//! row; null counts as 0): daily rate = TAXA / 100 / 30, each quotient rounded to four decimals.
//! The mode is FIN_JUROSSIMPLES of the company's CONFIG row (CONFIG.EMPRESA = Empresa), read at
//! each call (no row counts as 0): not 0 charges (Valor x rate) x Dias, 0 charges Valor x rate
//! once for each day started. 0, without touching the database, when Dias is not above 0, and
//! when JUROS has no row. JUROS is read on the work query fdqBusca, which stays open on it.
//! Database failures pass on (as db::Error or dataset::Error); std::overflow_error when the
//! interest passes the money range.
platform::Currency CalcJuros(platform::dataset::QueryDataset& fdqBusca, int32_t Empresa,
                             platform::Currency Valor, platform::Currency Dias);

// ---- Daily message log -----------------------------------------------------------------------

//! Appends "| evento: <dd/mm/yyyy hh:nn:ss> tipo: <Titulo> descricao: <Texto> erro: <Detalhes> |"
//! and CR LF to log/<ddmmyyyy>.zelkmoor beside the program, in Windows-1252. The line goes out
//! in one append, so programs and threads sharing the day file never interleave within a line.
//! Never raises and never blocks: a folder or file that cannot be written, or a day file that
//! is no regular file (a FIFO, a device), loses the line silently.
void RegistraLogDiario(std::string_view Titulo, std::string_view Texto, std::string_view Detalhes);

// ---- PIX transaction record -------------------------------------------------------------------

struct TDadosPIX {
    std::string TXID;
    std::string ETEID;
    int32_t TIPOCHAVEPIX = 0;
    std::string CHAVEPIX;
    int32_t PSP = 0;
    std::string RECEBEDOR_NOME;
    std::string RECEBEDOR_CEP;
    std::string RECEBEDOR_CIDADE;
    std::string RECEBEDOR_UF;
    std::string PAGADOR_NOME;
    std::string PAGADOR_CPFCNPJ;
    std::string VALOR;
    int32_t IDBANCO = 0;
    int32_t DURACAO_PIX = 0;
    int32_t IDPIX = 0;
    int32_t IDBANCO_PIX = 0;
    bool PIX_CANCELADO = false;
    bool PIX_APROVADO = false;
    bool QRCODE_DINAMICO = false;
    bool QRCODE_ESTATICO = false;
    std::string CNPJ;
    std::string RAZAO;
    std::string DESCRICAO;
    std::string CIDADE;
    std::string BANCO;
    std::string DATA;
    std::string HORA;
    std::string IDPESSOA;
    std::string NOMEPESSOA;
    std::string QRCODETXT;
    bool PDVNF = false;

    //! Resets the record for a new transaction: ids to -1, the duration to 5 minutes, texts
    //! empty, flags false; the key type is kept.
    void Clear();
};

// Unit-level state of the desktop side (main thread only).
extern TDadosPIX DadosPIX;
extern std::string TextoPIX;
