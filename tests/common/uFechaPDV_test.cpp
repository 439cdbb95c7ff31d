/*
 * Tests the helpers that close a sale. These are text filters, SQL quoting, CPF/CNPJ and phone
 * formatting, input masks, check-digit validation, amounts and dates in words, resetting PIX data,
 * and interest calculation. Most tests are tables of input and expected output run through
 * functions that need no database. The interest tests run CalcJuros against a demo embedded
 * database; their fixture resets the CONFIG switch and JUROS rate before each test, and the cases
 * then change them.
 */
#include "common/uFechaPDV.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/dataset/QueryDataset.h"
#include "platform/datetime/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/db/Error.h"
#include "platform/money/Currency.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace {

using platform::Currency;

// Dereferences the parse result unchecked, so it is called only with literals that parse.
Currency reais(const char* texto) { return *Currency::parse(texto); }

// SoNumeros keeps ASCII digits only. SomenteLetrasNumeros keeps upper-case ASCII letters and
// digits, so "abc-123" gives "123". TiraPonto removes only dots, yet turns an empty text into "0",
// while "..." becomes "".
TEST(Filtros, KeepOnlyTheirCharacters) {
    static const struct {
        std::string texto, numeros, letrasNumeros, semPonto;
    } kCases[] = {
        {"", "", "", "0"},
        {"a1-b2 c3", "123", "123", "a1-b2 c3"},
        {"abc", "", "", "abc"},
        {"abc-123", "123", "123", "abc-123"},
        {"ABC-1D23", "123", "ABC1D23", "ABC-1D23"},
        {"ABC.1234", "1234", "ABC1234", "ABC1234"},
        {"1.234.567", "1234567", "1234567", "1234567"},
        {"1..2", "12", "12", "12"},
        {"..5", "5", "5", "5"},
        {"...", "", "", ""},
        {"ÁÇÃO-9½²", "9", "O9", "ÁÇÃO-9½²"},  // accented capitals and other digits are dropped
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(SoNumeros(c.texto), c.numeros);
        EXPECT_EQ(SomenteLetrasNumeros(c.texto), c.letrasNumeros);
        EXPECT_EQ(TiraPonto(c.texto), c.semPonto);
    }
}

// QuotedString wraps in single quotes and doubles each inner quote, so "O'Brien" gives
// "'O''Brien'". StrDateToSQLDate turns each '/' into '.'. FormatValorPix turns the comma into a
// dot but keeps the thousands dots, so "1.234,56" gives "1.234.56".
TEST(Substituicoes, QuotesDatesAndAmounts) {
    static const struct {
        std::string texto, aspas, data, pix;
    } kCases[] = {
        {"", "''", "", ""},
        {"'", "''''", "'", "'"},
        {"O'Brien", "'O''Brien'", "O'Brien", "O'Brien"},
        {"''x'", "'''''x'''", "''x'", "''x'"},
        {"25/12/2024", "'25/12/2024'", "25.12.2024", "25/12/2024"},
        {"1.234,56", "'1.234,56'", "1.234,56", "1.234.56"},
        {"1234,56", "'1234,56'", "1234,56", "1234.56"},
        {"d'água/ç", "'d''água/ç'", "d'água.ç", "d'água/ç"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(QuotedString(c.texto), c.aspas);
        EXPECT_EQ(StrDateToSQLDate(c.texto), c.data);
        EXPECT_EQ(FormatValorPix(c.texto), c.pix);
    }
}

// Length in characters decides, not bytes: 11 takes the 3.3.3-2 pattern, 14 takes 2.3.3/4-2, and
// any other length gives "". Characters are not checked, so "123.456.789-01" is cut as a CNPJ.
TEST(FormatarCPFCNPJ, CutsByLengthOnly) {
    static const struct {
        std::string texto, esperado;
    } kCases[] = {
        {"", ""},
        {"abcdefghijk", "abc.def.ghi-jk"},
        {"52998224725", "529.982.247-25"},
        {"abcdefghijklmn", "ab.cde.fgh/ijkl-mn"},
        {"11222333000181", "11.222.333/0001-81"},
        {"123.456.789-01", "12.3.4.56./789--01"},  // a punctuated CPF has 14 characters
        {"123456789012", ""},
        {"1234567890123", ""},
        {"1234567890", ""},
        {"ãbcdefghijk", "ãbc.def.ghi-jk"},  // 11 characters, 12 bytes
        {"ãbcdefghij", ""},                 // 10 characters, 11 bytes
    };
    for (const auto& c : kCases) EXPECT_EQ(FormatarCPFCNPJ(c.texto), c.esperado) << c.texto;
}

// Masks by digit count: 8 gives 4-4, 9 gives 1 4-4, 10 gives (2) 4-4, 11 gives (2)1 4-4, 12 gives
// (3)1 4-4, 13 gives 1 (3)1 4-4 and 14 gives 2 (3)1 4-4. "+55 (11) 3456-7890" has 12 digits, hence
// "(551)1 3456-7890". Seven or fifteen digits leave the text unchanged, while text with no digits
// gives "".
TEST(FormataFone, MaskByDigitCount) {
    static const struct {
        std::string texto, esperado;
    } kCases[] = {
        {"12345678", "1234-5678"},
        {"123456789", "1 2345-6789"},
        {"1234567890", "(12) 3456-7890"},
        {"12345678901", "(12)3 4567-8901"},
        {"123456789012", "(123)4 5678-9012"},
        {"1234567890123", "1 (234)5 6789-0123"},
        {"12345678901234", "12 (345)6 7890-1234"},
        {"(11) 98765-4321", "(11)9 8765-4321"},
        {"+55 (11) 3456-7890", "(551)1 3456-7890"},
        {"1234567", "1234567"},
        {"tel. 123-4567", "tel. 123-4567"},
        {"123456789012345", "123456789012345"},
        {"", ""},
        {"sem número", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(FormataFone(c.texto), c.esperado) << c.texto;
}

// Pattern characters take value characters in turn; ">" and "<" switch the case. Extra characters
// are dropped, and missing ones become spaces, not the '_' given. With ";1" the value already
// carries the literals. Value characters are not checked against the pattern, and each multibyte
// character fills one position.
TEST(AplicaMascara, PatternPositionsAndLiterals) {
    static const struct {
        std::string mascara, valor, esperado;
    } kCases[] = {
        {"(99) 9999-9999;0;_", "1234", "(12) 34  -    "},  // missing positions are blanks
        {"9999;0;_", "123456", "1234"},
        {"99/99/9999;1;_", "25/12/2024", "25/12/2024"},  // value carries the literals
        {"99/99;0;_", "2512", "25/12"},
        {"\\999;0;_", "12", "912"},  // escaped pattern character is a literal
        {">LL<ll;0;_", "abCD", "ABcd"},
        {"99", "12", "12"},
        {"99-9;0;_", "ãé", "ãé- "},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(AplicaMascara(c.mascara, c.valor), c.esperado) << c.mascara << " " << c.valor;
}

// The first eleven characters must be ASCII digits with matching check digits; anything after them
// is ignored. "529.982.247-25" fails on the dot. Eleven equal leading digits are rejected, and the
// loop below covers all ten.
TEST(ValidaCPF, CheckDigits) {
    static const struct {
        std::string texto;
        bool valido;
    } kCases[] = {
        {"00000000191", true},  {"00000000190", false},
        {"000000001911", true},  // the twelfth character is not examined
        {"0000000019", false},  {"", false},
        {"52998224725", true},  {"52998224724", false},
        {"52998224735", false}, {"529.982.247-25", false},
        {"5299822472a", false}, {"529982247ã5", false},
        {"52998224725ã", true}, {"111111111111", false},  // eleven equal digits, whatever follows
        {"11111111110", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(ValidaCPF(c.texto), c.valido) << c.texto;
    for (char d = '0'; d <= '9'; ++d) EXPECT_FALSE(ValidaCPF(std::string(11, d))) << d;
}

// Same rule over fourteen characters: extras are ignored, 13 characters fail, and punctuation
// fails. The all-zero string passes, unlike the repeated digits in ValidaCPF.
TEST(ValidaCNPJ, CheckDigits) {
    static const struct {
        std::string texto;
        bool valido;
    } kCases[] = {
        {"00000000000000", true},  // both check digits come out 0
        {"11111111111111", false},     {"11222333000181", true},  {"11222333000182", false},
        {"11222333000191", false},     {"112223330001810", true}, {"1122233300018", false},
        {"11.222.333/0001-81", false}, {"1122233300018x", false}, {"", false},
    };
    for (const auto& c : kCases) EXPECT_EQ(ValidaCNPJ(c.texto), c.valido) << c.texto;
}

// Takes a group of one to three digits. An empty group, a longer one, a group with a non-digit or
// "000" gives "". Exactly 100 is "CEM", while 101 to 199 start with "CENTO"; tens and units join
// with " E ".
TEST(CentenaExtenso, GroupsOfThreeDigits) {
    static const struct {
        std::string grupo, esperado;
    } kCases[] = {
        {"100", "CEM"},
        {"101", "CENTO E UM"},
        {"105", "CENTO E CINCO"},
        {"110", "CENTO E DEZ"},
        {"119", "CENTO E DEZENOVE"},
        {"010", "DEZ"},
        {"021", "VINTE E UM"},
        {"001", "UM"},
        {"000", ""},
        {"200", "DUZENTOS"},
        {"999", "NOVECENTOS E NOVENTA E NOVE"},
        {"340", "TREZENTOS E QUARENTA"},
        {"415", "QUATROCENTOS E QUINZE"},
        {"7", "SETE"},
        {"", ""},
        {"1000", ""},
        {"1a2", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(CentenaExtenso(c.grupo), c.esperado) << c.grupo;
}

// Groups join with ", " except the last, which joins with " E ", unless centavos follow
// ("1001.10"). Whole millions and above take "DE REAIS". The amount is rounded to centavos, yet
// only an exact zero gives "ZERO", so 0.001 gives "". The raw INT64_MIN case shows the largest
// magnitude is still spelled from 922 trillion.
TEST(ValorExtenso, AmountsInWords) {
    static const struct {
        const char* valor;
        const char* esperado;
    } kCases[] = {
        {"0", "ZERO"},
        {"1", "UM REAL"},
        {"2.50", "DOIS REAIS E CINQUENTA CENTAVOS"},
        {"0.01", "UM CENTAVO"},
        {"0.5", "CINQUENTA CENTAVOS"},
        {"0.001", ""},  // not exactly zero, yet nothing to say in reais and centavos
        {"100", "CEM REAIS"},
        {"115", "CENTO E QUINZE REAIS"},
        {"1001", "UM MIL E UM REAIS"},
        {"1001.10", "UM MIL, UM REAIS E DEZ CENTAVOS"},
        {"1500", "UM MIL E QUINHENTOS REAIS"},
        {"1500.50", "UM MIL, QUINHENTOS REAIS E CINQUENTA CENTAVOS"},
        {"1234.56", "UM MIL, DUZENTOS E TRINTA E QUATRO REAIS E CINQUENTA E SEIS CENTAVOS"},
        {"1000000", "UM MILHAO DE REAIS"},
        {"1000001", "UM MILHAO E UM REAIS"},
        {"2001000", "DOIS MILHOES, UM MIL REAIS"},
        {"1000000000", "UM BILHAO DE REAIS"},
        {"3000000000", "TRES BILHOES DE REAIS"},
        {"2000000000.01", "DOIS BILHOES DE REAIS E UM CENTAVO"},
        // rounded to centavos (half away from zero) before any word is chosen
        {"0.005", "UM CENTAVO"},
        {"0.999", "UM REAL"},
        {"1.999", "DOIS REAIS"},
        {"1.015", "UM REAL E DOIS CENTAVOS"},
        {"1001.001", "UM MIL E UM REAIS"},
        // the sign is not read
        {"-1", "UM REAL"},
        {"-2.5", "DOIS REAIS E CINQUENTA CENTAVOS"},
        // beyond billions
        {"1000000000000", "UM TRILHAO DE REAIS"},
        {"922337203685477.5807",
         "NOVECENTOS E VINTE E DOIS TRILHOES, TREZENTOS E TRINTA E SETE BILHOES, DUZENTOS E TRES "
         "MILHOES, SEISCENTOS E OITENTA E CINCO MIL, QUATROCENTOS E SETENTA E SETE REAIS E "
         "CINQUENTA E OITO CENTAVOS"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ValorExtenso(true, reais(c.valor)), c.esperado) << c.valor;
    EXPECT_EQ(ValorExtenso(true, Currency::fromRaw(INT64_MIN)).substr(0, 34),
              "NOVECENTOS E VINTE E DOIS TRILHOES");
}

// Without currency words the spaces around them remain: "1.01" gives "UM  E UM " with the doubled
// space where REAIS would be. "DE" and "ZERO" are kept.
TEST(ValorExtenso, WithoutCurrencyNamesKeepsBlanks) {
    static const struct {
        const char* valor;
        const char* esperado;
    } kCases[] = {
        {"2", "DOIS "},        {"1", "UM "},          {"1000000", "UM MILHAO DE "},
        {"0.5", "CINQUENTA "}, {"1.01", "UM  E UM "}, {"0", "ZERO"},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(ValorExtenso(false, reais(c.valor)), c.esperado) << c.valor;
}

// The day has no leading zero and the time part is ignored. DateTime 0 is 30 December 1899.
TEST(DataExtenso, DayMonthNameYear) {
    static const struct {
        platform::DateTime data;
        const char* esperado;
    } kCases[] = {
        {platform::encodeDate(2024, 3, 5), "5 de Março de 2024"},
        {platform::encodeDate(2000, 1, 1), "1 de Janeiro de 2000"},
        {platform::encodeDate(2024, 12, 31) + platform::encodeTime(23, 59, 59),
         "31 de Dezembro de 2024"},
        {0, "30 de Dezembro de 1899"},
        {platform::encodeDate(2023, 2, 28), "28 de Fevereiro de 2023"},
    };
    for (const auto& c : kCases) EXPECT_EQ(DataExtenso(c.data), c.esperado);
}

// Clear keeps TIPOCHAVEPIX. It sets DURACAO_PIX to 5 and PSP and every id to -1, and clears all
// flags and strings.
TEST(TDadosPIX, ClearKeepsKeyType) {
    TDadosPIX d;
    d.TXID = "t";
    d.ETEID = "e";
    d.TIPOCHAVEPIX = 3;
    d.CHAVEPIX = "c";
    d.PSP = 7;
    d.VALOR = "1.00";
    d.IDBANCO = 2;
    d.DURACAO_PIX = 30;
    d.IDPIX = 4;
    d.IDBANCO_PIX = 9;
    d.PIX_CANCELADO = d.PIX_APROVADO = d.QRCODE_DINAMICO = d.QRCODE_ESTATICO = d.PDVNF = true;
    d.RECEBEDOR_NOME = d.PAGADOR_CPFCNPJ = d.QRCODETXT = d.NOMEPESSOA = "x";
    d.Clear();
    EXPECT_EQ(d.TIPOCHAVEPIX, 3);
    EXPECT_EQ(d.DURACAO_PIX, 5);
    EXPECT_EQ(d.PSP, -1);
    EXPECT_EQ(d.IDBANCO, -1);
    EXPECT_EQ(d.IDPIX, -1);
    EXPECT_EQ(d.IDBANCO_PIX, -1);
    EXPECT_FALSE(d.PIX_CANCELADO || d.PIX_APROVADO || d.QRCODE_DINAMICO || d.QRCODE_ESTATICO ||
                 d.PDVNF);
    for (const std::string* s : {&d.TXID, &d.ETEID, &d.CHAVEPIX, &d.VALOR, &d.RECEBEDOR_NOME,
                                 &d.PAGADOR_CPFCNPJ, &d.QRCODETXT, &d.NOMEPESSOA})
        EXPECT_TRUE(s->empty());
}

// The globals start zeroed, with PSP 0 rather than the -1 Clear gives. This holds only while no
// earlier test in the binary changes them.
TEST(TDadosPIX, UnitVariablesStartEmpty) {
    EXPECT_EQ(DadosPIX.TIPOCHAVEPIX, 0);
    EXPECT_EQ(DadosPIX.PSP, 0);
    EXPECT_TRUE(DadosPIX.TXID.empty());
    EXPECT_TRUE(TextoPIX.empty());
}

// Interest on a demo database: JUROS.TAXA 2 (% a month) gives a daily rate of 0.0007; the demo
// company 1 has FIN_JUROSSIMPLES 0 (day by day).
class CalcJurosTest : public testsupport::DatabaseSuite {
protected:
    // The demo database opens once for the suite. Each test gets its own connection and work
    // query, and the two UPDATEs undo what earlier tests changed.
    static void SetUpTestSuite() {
        openDatabase(testsupport::TestDatabase::Content::SchemaAndDemo);
    }
    void SetUp() override {
        conexao = std::make_unique<platform::db::Connection>(db->params());
        fdqBusca = std::make_unique<platform::dataset::QueryDataset>(*conexao);
        db->run("UPDATE CONFIG SET FIN_JUROSSIMPLES = 0; UPDATE JUROS SET TAXA = 2;");
    }
    std::unique_ptr<platform::db::Connection> conexao;
    std::unique_ptr<platform::dataset::QueryDataset> fdqBusca;
};

// At 0.0007 a day, 1000 earns 0.7 a day. Mode 0 counts any started day as whole and rounds each
// day's interest half to even before multiplying: 0.5 × 0.0007 = 0.00035 → 0.0004, times 3 is
// 0.0012. Mode 1 multiplies value, rate and days exactly. A negative value gives negative
// interest, and zero or negative days give 0.
TEST_F(CalcJurosTest, ModesRatesAndDays) {
    static const struct {
        const char* valor;
        const char* dias;
        int simples;  // FIN_JUROSSIMPLES of company 1
        int empresa;
        const char* juros;
    } kCases[] = {
        {"1000", "10", 0, 1, "7"},      // 10 x 0.7
        {"1000", "10", 1, 1, "7"},      // 0.7 x 10
        {"1000", "2.5", 0, 1, "2.1"},   // a started day counts whole: 3 days
        {"1000", "2.5", 1, 1, "1.75"},  // 0.7 x 2.5
        {"1000", "2.5", 1, 7, "2.1"},   // company 7 has no settings row: day by day
        {"0.5", "3", 0, 1, "0.0012"},   // 0.00035 rounds to even 0.0004, three times
        {"0.15", "3", 0, 1, "0.0003"},  // 0.000105 rounds to 0.0001
        {"-100", "1", 0, 1, "-0.07"},  {"1000", "0.0001", 0, 1, "0.7"},  // one day started
        {"1000", "0", 0, 1, "0"},      {"1000", "-3", 1, 1, "0"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.valor) + " x " + c.dias + " mode " + std::to_string(c.simples));
        // Sets the mode before each case; the company 7 case does not read it.
        db->run("UPDATE CONFIG SET FIN_JUROSSIMPLES = " + std::to_string(c.simples) + ";");
        EXPECT_EQ(CalcJuros(*fdqBusca, c.empresa, reais(c.valor), reais(c.dias)), reais(c.juros));
    }
    // The switch is read at each call: a change in the settings takes effect at once.
    db->run("UPDATE CONFIG SET FIN_JUROSSIMPLES = 0;");
    EXPECT_EQ(CalcJuros(*fdqBusca, 1, reais("1000"), reais("2.5")), reais("2.1"));
    db->run("UPDATE CONFIG SET FIN_JUROSSIMPLES = 1;");
    EXPECT_EQ(CalcJuros(*fdqBusca, 1, reais("1000"), reais("2.5")), reais("1.75"));
    // The work query stays open on JUROS.
    EXPECT_EQ(fdqBusca->sql(), "SELECT * FROM JUROS");
    EXPECT_TRUE(fdqBusca->active());
}

// TAXA 1 gives 1000 × 0.0003 × 10 = 3. A NULL rate or an empty table gives 0. The row is
// reinserted at the end so the cases below have a rate.
TEST_F(CalcJurosTest, RateFromTheFirstRowAndNoDatabaseForNoDays) {
    db->run("UPDATE JUROS SET TAXA = 1;");
    EXPECT_EQ(CalcJuros(*fdqBusca, 1, reais("1000"), reais("10")), reais("3"));  // 0.0003 a day
    db->run("UPDATE JUROS SET TAXA = NULL;");
    EXPECT_EQ(CalcJuros(*fdqBusca, 1, reais("1000"), reais("10")), reais("0"));
    db->run("DELETE FROM JUROS;");
    EXPECT_EQ(CalcJuros(*fdqBusca, 1, reais("1000"), reais("10")), reais("0"));
    db->run("INSERT INTO JUROS (ID, DESCRICAO, TAXA) VALUES (1, 'JUROS DE MORA', 2);");

    // No days: the work query is not touched.
    fdqBusca->setSQL("SELECT 1 FROM RDB$DATABASE");
    EXPECT_EQ(CalcJuros(*fdqBusca, 1, reais("1000"), reais("0")), reais("0"));
    EXPECT_EQ(fdqBusca->sql(), "SELECT 1 FROM RDB$DATABASE");
    EXPECT_FALSE(fdqBusca->active());

    // An interest beyond the money range fails instead of wrapping round.
    EXPECT_THROW(CalcJuros(*fdqBusca, 1, reais("900000000000000"), reais("900000")),
                 std::overflow_error);
}

// The connection points at a file that does not exist, and the error reaches the caller as an
// exception.
TEST(CalcJuros, DatabaseFailuresPassOn) {
    testsupport::TempDir tmp;
    platform::db::ConnectionParams params;
    params.set("DriverID", "FB");
    params.set("Database", tmp.file("nao-existe.fdb"));
    params.set("User_Name", "SYSDBA");
    params.set("Password", "masterkey");
    platform::db::Connection conexao(params);
    platform::dataset::QueryDataset fdqBusca(conexao);
    EXPECT_ANY_THROW(CalcJuros(fdqBusca, 1, reais("1000"), reais("10")));
}

}  // namespace
