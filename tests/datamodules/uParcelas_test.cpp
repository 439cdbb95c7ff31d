// The installment spread on in-memory installments at the scales the suite's tables have:
// four decimals show the arithmetic as assigned, three (NF) and two (DAV) what the fields keep.

#include "datamodules/uParcelas.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dataset/ClientDataset.h"

namespace {

using platform::Currency;
using platform::dataset::ClientDataset;
using platform::dataset::DatasetState;
using platform::dataset::FieldType;

// Dereferences the parse result without checking it, so every literal in the case tables below
// must be valid currency text.
Currency C(const char* texto) { return *Currency::parse(texto); }

// Installments numbered 1 to n with the given values, at a scale.
void Prepara(ClientDataset& d, int escala, const std::vector<Currency>& valores) {
    // Clearing the definitions lets one helper build VALOR with 18 digits and `escala` decimals,
    // so one spread can be checked at four, three or two places.
    d.fieldDefs().clear();
    d.fieldDefs().add("PARCELA", FieldType::Integer);
    d.fieldDefs().addDecimal("VALOR", 18, escala);
    d.createDataset();
    // Rows go in list order with PARCELA = i + 1, so installment numbers are 1-based and match the
    // order in which Valores reads them back.
    for (size_t i = 0; i < valores.size(); ++i)
        d.appendRecord({static_cast<int>(i + 1), valores[i]});
}

// The operator types a new value on installment `parcela` (the row stays in edit).
void Altera(ClientDataset& d, int parcela, Currency valor) {
    // ASSERT_TRUE in a void helper only returns from Altera on failure, and the calling test goes
    // on, so a missing installment shows up as this failure followed by the test's own mismatches.
    ASSERT_TRUE(d.locate("PARCELA", parcela));
    // The row is left in edit on purpose, since that is the state DistribuiParcelas acts on.
    d.edit();
    d.field("VALOR").setValue(valor);
}

// Moves the cursor from first to eof. Per the expectations, toString drops trailing zeros, giving
// "40" and "1.5" rather than "40.00" and "1.50".
std::vector<std::string> Valores(ClientDataset& d) {
    std::vector<std::string> out;
    for (d.first(); !d.eof(); d.next()) out.push_back(d.field("VALOR").asCurrency().toString());
    return out;
}

Currency Soma(ClientDataset& d) {
    // A default Currency reads as zero, the same value the tests use for blank installments.
    Currency s;
    for (d.first(); !d.eof(); d.next()) s += d.field("VALOR").asCurrency();
    return s;
}

// The rest is the total minus the edited and earlier installments, split over the later ones, with
// the last taking what rounding leaves. For example, 100 over seven with the first set to 0 gives
// 100 / 6 = 16.666… → 16.67 for five, and the last gets 100 − 83.35 = 16.65. With the second set
// to 50, 100 − 10 − 50 = 40 gives 20 each. When the last is changed there are no later
// installments, so the sum stays at 115.
TEST(DistribuiParcelas, SpreadsTheRestOverTheLaterInstallments) {
    static const struct {
        const char* caso;
        int escala;
        std::vector<const char*> antes;
        int parcela;
        const char* valor;
        const char* total;
        std::vector<std::string> depois;
    } kCases[] = {
        {"first of three to 40",
         2,
         {"33.33", "33.33", "33.34"},
         1,
         "40",
         "100",
         {"40", "30", "30"}},
        // 100 / 3 = 33.3333 at four decimals; the last takes the rest.
        {"first of four to 0, as assigned",
         4,
         {"25", "25", "25", "25"},
         1,
         "0",
         "100",
         {"0", "33.3333", "33.3333", "33.3334"}},
        {"first of four to 0, NF",
         3,
         {"25", "25", "25", "25"},
         1,
         "0",
         "100",
         {"0", "33.333", "33.333", "33.334"}},
        {"first of four to 0, DAV",
         2,
         {"25", "25", "25", "25"},
         1,
         "0",
         "100",
         {"0", "33.33", "33.33", "33.34"}},
        // 66.6667 / 2 = 33.33335: the tie goes to the even 33.3334.
        {"halfway quota goes to even",
         4,
         {"10", "30", "30"},
         1,
         "10",
         "76.6667",
         {"10", "33.3334", "33.3333"}},
        // 0.25 / 2 = 0.125 at two decimals: half a cent, to the even 0.12.
        {"half cent quota, DAV",
         2,
         {"0.10", "0.10", "0.10"},
         1,
         "0",
         "0.25",
         {"0", "0.12", "0.13"}},
        // 0.35 / 2 = 0.175: half a cent, to the even 0.18.
        {"half cent up to even, DAV",
         2,
         {"0.10", "0.10", "0.10"},
         1,
         "0",
         "0.35",
         {"0", "0.18", "0.17"}},
        // 0.0025 / 2 = 0.00125: half a thousandth, to the even 0.001 (NF keeps three).
        {"half thousandth, NF", 3, {"0", "0", "0"}, 1, "0", "0.0025", {"0", "0.001", "0.002"}},
        {"second of four keeps the first",
         2,
         {"10", "30", "30", "30"},
         2,
         "50",
         "100",
         {"10", "50", "20", "20"}},
        {"ten into 7, DAV",
         2,
         std::vector<const char*>(7, "1"),
         1,
         "1",
         "10",
         {"1", "1.5", "1.5", "1.5", "1.5", "1.5", "1.5"}},
        {"one hundred over seven, DAV",
         2,
         std::vector<const char*>(7, "0"),
         1,
         "0",
         "100",
         {"0", "16.67", "16.67", "16.67", "16.67", "16.67", "16.65"}},
        {"a changed installment above the total leaves negative ones",
         2,
         {"50", "50"},
         1,
         "120",
         "100",
         {"120", "-20"}},
        {"the last installment changed leaves the others",
         2,
         {"30", "30", "40"},
         3,
         "55",
         "100",
         {"30", "30", "55"}},
    };
    // Each case builds a fresh dataset, so no row or edit carries over between cases.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        std::vector<Currency> antes;
        for (const char* v : c.antes) antes.push_back(C(v));
        ClientDataset d;
        Prepara(d, c.escala, antes);
        Altera(d, c.parcela, C(c.valor));
        DistribuiParcelas(d, C(c.total), c.parcela);
        // Browse afterwards shows that DistribuiParcelas posted the operator's pending edit.
        EXPECT_EQ(d.state(), DatasetState::Browse);
        EXPECT_EQ(Valores(d), c.depois);
    }
}

// Every installment starts at zero and one is set to 0.07. The rest may be negative; for example
// 0.01 over four at scale 2 gives −0.06 / 3 = −0.02 each, which still sums back to 0.01.
TEST(DistribuiParcelas, InstallmentsAddUpToTheTotalToTheCentavo) {
    // Totals and counts whose quotas never divide evenly at the fields' scales.
    static const struct {
        const char* total;
        int parcelas;
    } kCases[] = {{"100", 3},     {"100", 7}, {"0.05", 3}, {"1234.56", 9},
                  {"999.99", 12}, {"10", 6},  {"0.01", 4}, {"33.33", 11}};
    // Scales 2 and 3 are the DAV and NF fields; the four-decimal arithmetic case is not checked
    // here.
    for (int escala : {2, 3}) {
        for (const auto& c : kCases) {
            // The last installment is skipped because changing it spreads nothing, and the sum
            // would then not match.
            for (int alterada = 1; alterada < c.parcelas; ++alterada) {
                SCOPED_TRACE(std::string(c.total) + " in " + std::to_string(c.parcelas) +
                             ", installment " + std::to_string(alterada) + ", scale " +
                             std::to_string(escala));
                ClientDataset d;
                Prepara(d, escala, std::vector<Currency>(c.parcelas, Currency()));
                Altera(d, alterada, C("0.07"));
                DistribuiParcelas(d, C(c.total), alterada);
                EXPECT_EQ(Soma(d), C(c.total));
            }
        }
    }
}

// Straight after Prepara the dataset is browsing, so the call must change no value.
TEST(DistribuiParcelas, LeavesInstallmentsAloneUnlessOneIsBeingEdited) {
    ClientDataset d;
    Prepara(d, 2, {C("10"), C("20"), C("70")});
    DistribuiParcelas(d, C("100"), 1);
    EXPECT_EQ(Valores(d), (std::vector<std::string>{"10", "20", "70"}));

    // A new installment being inserted is not an edit either.
    d.append();
    d.field("PARCELA").setValue(4);
    // The dataset is left in Insert, neither posted nor spread, so cancel drops the new row and
    // the first three come back untouched.
    DistribuiParcelas(d, C("100"), 1);
    EXPECT_EQ(d.state(), DatasetState::Insert);
    d.cancel();
    EXPECT_EQ(Valores(d), (std::vector<std::string>{"10", "20", "70"}));
}

TEST(DistribuiParcelas, TheEditPostsAndIsLoggedAsAChange) {
    ClientDataset d;
    Prepara(d, 2, {C("50"), C("50")});
    // Merging drops the log entries from Prepara's appends, so changeCount counts only what the
    // edit and the spread changed: two rows, now 60 and 40.
    d.mergeChangeLog();
    Altera(d, 1, C("60"));
    DistribuiParcelas(d, C("100"), 1);
    EXPECT_EQ(d.changeCount(), 2u);
    EXPECT_EQ(Valores(d), (std::vector<std::string>{"60", "40"}));
}

}  // namespace
