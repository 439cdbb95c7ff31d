#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text of a static PIX payment code (BR Code, EMV merchant-presented mode). The routines are
// pure and may run on any thread. Lengths count UTF-16 code units, as the suite counts them.

//! The complete payload: the fields in the BR Code order, then "6304" and the CRC as four
//! upper-case hexadecimal digits. No value is trimmed, shortened or checked.
std::string GetPayLoadStatic(std::string_view Valor, std::string_view ChavePix,
                             std::string_view NomeRazao, std::string_view Descricao,
                             std::string_view Cidade, std::string_view TXID);

//! Identifier, length of the value (two digits below 100, three from 100 on) and value.
std::string FormataCampoEMV(std::string_view ID, std::string_view Valor);

//! Field 26: the PIX arrangement, the key and, when the description is not blank, the
//! description as passed.
std::string MontaContaPix(std::string_view ChavePix, std::string_view Descricao);

//! Field 62 holding the transaction id as subfield 05.
std::string MontaDadosAdicionais(std::string_view TXID);

//! CRC-16/CCITT-FALSE of the text, one byte per character: the low byte of its UTF-16 code unit
//! (the Latin-1 byte for Latin-1 text).
uint16_t CalculaCRC16(std::string_view Texto);
