/*
 * Checks the Pix static payload builders. FormataCampoEMV writes an id, the value's length in
 * characters (two digits, or three from 100 up) and the value unchanged. MontaContaPix and
 * MontaDadosAdicionais nest such fields inside fields 26 and 62. CalculaCRC16 hashes the text with
 * ã entering as a single byte. GetPayLoadStatic joins the fields and ends with "6304" and four
 * uppercase hex digits, the CRC of everything before them.
 */
#include "datamodules/uPayload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lengths count characters, not bytes: "São Paulo" is 9, so "09", and "€" is 1.
TEST(FormataCampoEMV, WritesLengthInCharacters) {
    static const struct {
        std::string id, valor, esperado;
    } kCases[] = {
        {"54", "", "5400"},
        {"54", "10.00", "540510.00"},
        {"54", "10,00", "540510,00"},  // amounts are not reformatted
        {"59", "123456789", "5909123456789"},
        {"59", "1234567890", "59101234567890"},
        {"60", "São Paulo", "6009São Paulo"},  // "ã" is one character, two UTF-8 bytes
        {"60", "€", "6001€"},
    };
    for (const auto& c : kCases) EXPECT_EQ(FormataCampoEMV(c.id, c.valor), c.esperado) << c.valor;

    // At 99 characters the length is "99", at 100 it becomes "100" with no cap.
    std::string cem(100, 'x');
    EXPECT_EQ(FormataCampoEMV("26", cem), "26100" + cem);
    std::string noventaENove(99, 'x');
    EXPECT_EQ(FormataCampoEMV("26", noventaENove), "2699" + noventaENove);
}

// Blank descriptions, including tabs and line breaks, drop subfield 02 entirely. A real one adds
// "02", two length digits and the text, so "Mesa 4" adds 4 + 6 = 10 and moves the outer length
// from 36 to 46.
TEST(MontaContaPix, DescriptionOnlyWhenNotBlank) {
    static const struct {
        std::string descricao, esperado;
    } kCases[] = {
        {"", "26360014br.gov.bcb.pix0114+5511999990000"},
        {"   ", "26360014br.gov.bcb.pix0114+5511999990000"},
        {"\t\r\n ", "26360014br.gov.bcb.pix0114+5511999990000"},
        {"Mesa 4", "26460014br.gov.bcb.pix0114+55119999900000206Mesa 4"},
        // written untrimmed, leading blanks counted
        {"  Pedido 5", "26500014br.gov.bcb.pix0114+55119999900000210  Pedido 5"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(MontaContaPix("+5511999990000", c.descricao), c.esperado) << c.descricao;
}

// Even an empty id still writes subfield 05 with length 00, which makes the outer length 04.
TEST(MontaDadosAdicionais, WrapsTransactionId) {
    EXPECT_EQ(MontaDadosAdicionais(""), "62040500");
    EXPECT_EQ(MontaDadosAdicionais("***"), "62070503***");
}

// An empty input yields 0xFFFF, the initial value, because no byte is processed.
TEST(CalculaCRC16, CcittFalse) {
    static const struct {
        std::string texto;
        uint16_t esperado;
    } kCases[] = {
        {"", 0xFFFF},
        {"123456789", 0x29B1},  // the algorithm's check value
        // the Banco Central's sample static payload, up to its "6304"
        {"00020126580014br.gov.bcb.pix0136123e4567-e12b-12d1-a456-42665544000052040000530398"
         "65802BR5913Fulano de Tal6008BRASILIA62070503***6304",
         0x1D3D},
        // "ã" enters as the single byte 0xE3, not as its UTF-8 bytes (which would give 0xE390)
        {"São Paulo", 0x5704},
    };
    for (const auto& c : kCases) EXPECT_EQ(CalculaCRC16(c.texto), c.esperado) << c.texto;
}

TEST(GetPayLoadStatic, BuildsWholePayload) {
    // "Padaria Pão Quente" is 18 characters, hence "5918", and the amount appears exactly as
    // passed.
    EXPECT_EQ(GetPayLoadStatic("10.50", "loja@exemplo.com.br", "Padaria Pão Quente", "Pedido 42",
                               "São Paulo", "PDV1"),
              "00020101021226540014br.gov.bcb.pix0119loja@exemplo.com.br0209Pedido 4252040000"
              "5303986540510.505802BR5918Padaria Pão Quente6009São Paulo62080504PDV1630441BC");
}

TEST(GetPayLoadStatic, EmptyValuesStillWrittenAndCrcRecomputes) {
    static const struct {
        const char* valor;
        const char* descricao;
        const char* txid;
        const char* trecho;  // a piece the payload must contain
    } kCases[] = {
        {"", "", "***", "52040000530398654005802BR"},
        {"1,5", " ", "", "54031,5"},
        {"0.01", "x", "", "62040500"},
    };
    for (const auto& c : kCases) {
        // Empty name and city still produce "5900" and "6000". An empty amount still writes
        // "5400", and "1,5" keeps its comma.
        std::string p = GetPayLoadStatic(c.valor, "chave", "", c.descricao, "", c.txid);
        SCOPED_TRACE(p);
        EXPECT_NE(p.find(c.trecho), std::string::npos);
        EXPECT_NE(p.find("59006000"), std::string::npos);  // empty name and city stay
        ASSERT_GE(p.size(), 8u);
        EXPECT_EQ(p.substr(p.size() - 8, 4), "6304");
        char hex[5];
        // Recomputes the CRC over everything except the last four characters, with uppercase
        // "%04X" hex, so any change in the fields before it must change the suffix.
        snprintf(hex, sizeof hex, "%04X", CalculaCRC16(p.substr(0, p.size() - 4)));
        EXPECT_EQ(p.substr(p.size() - 4), hex);
    }
}

}  // namespace
