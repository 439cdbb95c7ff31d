/*
 * Builds the text of a static PIX code. Each field is an identifier, a length and a value. Fields
 * 26 and 62 nest their subfields the same way. Field 63 closes the text and holds a CRC computed
 * over everything before it, including that field's own identifier and length. Every routine
 * returns a new string and keeps no state.
 */
#include "datamodules/uPayload.h"

#include "platform/text/Text.h"

namespace {

constexpr std::string_view ID_PAYLOAD_FORMAT_INDICATOR = "00";
constexpr std::string_view ID_POINT_OF_INITIATION_METHOD = "01";
constexpr std::string_view ID_MERCHANT_ACCOUNT_INFORMATION = "26";
constexpr std::string_view ID_MERCHANT_ACCOUNT_INFORMATION_GUI = "00";
constexpr std::string_view ID_MERCHANT_ACCOUNT_INFORMATION_KEY = "01";
constexpr std::string_view ID_MERCHANT_ACCOUNT_INFORMATION_DESCRIPTION = "02";
constexpr std::string_view ID_MERCHANT_CATEGORY_CODE = "52";
constexpr std::string_view ID_TRANSACTION_CURRENCY = "53";
constexpr std::string_view ID_TRANSACTION_AMOUNT = "54";
constexpr std::string_view ID_COUNTRY_CODE = "58";
constexpr std::string_view ID_MERCHANT_NAME = "59";
constexpr std::string_view ID_MERCHANT_CITY = "60";
constexpr std::string_view ID_ADDITIONAL_DATA_FIELD_TEMPLATE = "62";
constexpr std::string_view ID_ADDITIONAL_DATA_FIELD_TEMPLATE_TXID = "05";
constexpr std::string_view ID_CRC16 = "63";

// The arrangement's identifier fixed by the Banco Central's BR Code manual.
constexpr std::string_view PIX_GUI = "br.gov.bcb.pix";

}  // namespace

std::string FormataCampoEMV(std::string_view ID, std::string_view Valor) {
    size_t tamanho = platform::text::utf16Length(Valor);
    std::string out(ID);
    // The length counts UTF-16 units, not bytes, and is zero-padded only below 10: ID "00" with
    // value "01" gives "000201", while a value of 100 units gives a three-digit length.
    if (tamanho < 10) out += '0';
    out += std::to_string(tamanho);
    out += Valor;
    return out;
}

std::string MontaContaPix(std::string_view ChavePix, std::string_view Descricao) {
    std::string conta = FormataCampoEMV(ID_MERCHANT_ACCOUNT_INFORMATION_GUI, PIX_GUI) +
                        FormataCampoEMV(ID_MERCHANT_ACCOUNT_INFORMATION_KEY, ChavePix);
    // The blank test trims, but the description is written untrimmed.
    if (!platform::text::trim(Descricao).empty())
        conta += FormataCampoEMV(ID_MERCHANT_ACCOUNT_INFORMATION_DESCRIPTION, Descricao);
    return FormataCampoEMV(ID_MERCHANT_ACCOUNT_INFORMATION, conta);
}

std::string MontaDadosAdicionais(std::string_view TXID) {
    return FormataCampoEMV(ID_ADDITIONAL_DATA_FIELD_TEMPLATE,
                           FormataCampoEMV(ID_ADDITIONAL_DATA_FIELD_TEMPLATE_TXID, TXID));
}

uint16_t CalculaCRC16(std::string_view Texto) {
    // The register starts at 0xFFFF and gets no final inversion; each byte enters its top half and
    // is shifted out most significant bit first.
    uint16_t crc = 0xFFFF;
    for (char16_t unidade : platform::text::toUtf16(Texto)) {
        crc ^= static_cast<uint16_t>((unidade & 0xFF) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

std::string GetPayLoadStatic(std::string_view Valor, std::string_view ChavePix,
                             std::string_view NomeRazao, std::string_view Descricao,
                             std::string_view Cidade, std::string_view TXID) {
    std::string payload =
        FormataCampoEMV(ID_PAYLOAD_FORMAT_INDICATOR, "01") +
        FormataCampoEMV(ID_POINT_OF_INITIATION_METHOD, "12") + MontaContaPix(ChavePix, Descricao) +
        FormataCampoEMV(ID_MERCHANT_CATEGORY_CODE, "0000") +
        FormataCampoEMV(ID_TRANSACTION_CURRENCY, "986") +
        FormataCampoEMV(ID_TRANSACTION_AMOUNT, Valor) + FormataCampoEMV(ID_COUNTRY_CODE, "BR") +
        FormataCampoEMV(ID_MERCHANT_NAME, NomeRazao) + FormataCampoEMV(ID_MERCHANT_CITY, Cidade) +
        MontaDadosAdicionais(TXID);
    // The CRC field's identifier and its length of four are appended before the CRC is computed,
    // because the check covers them too.
    payload += ID_CRC16;
    payload += "04";
    static const char kHex[] = "0123456789ABCDEF";
    uint16_t crc = CalculaCRC16(payload);
    // Always four digits, from the highest nibble down: 0x0A2B gives "0A2B".
    for (int shift = 12; shift >= 0; shift -= 4) payload += kHex[(crc >> shift) & 0xF];
    return payload;
}
