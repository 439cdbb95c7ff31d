#include "datamodules/uParcelas.h"

using platform::Currency;
using platform::dataset::Dataset;
using platform::dataset::DatasetState;
using platform::dataset::Field;

bool DistribuiParcelas(Dataset& Parcelas, Currency ValorTotal, int32_t Parcela) {
    if (Parcelas.state() != DatasetState::Edit) return true;
    const int64_t n = static_cast<int64_t>(Parcelas.recordCount());
    // A number that names no installment would leave no installment before the later ones and
    // give them all a quota of 0: refused, with nothing moved or posted.
    if (Parcela < 1 || Parcela > n) return false;
    const int64_t posteriores = n - Parcela;
    Currency soma, resto, quota;

    Field& PARCELA = Parcelas.field("PARCELA");
    Field& VALOR = Parcelas.field("VALOR");
    for (Parcelas.first(); !Parcelas.eof(); Parcelas.next()) {
        const int32_t numero = PARCELA.asInteger();
        if (numero <= Parcela) {
            soma += VALOR.asCurrency();
            resto = ValorTotal - soma;
            // With no later installment there is nothing to share, and the quota stays.
            if (posteriores > 0) quota = resto / Currency::fromInt(posteriores);
        } else if (numero == n) {
            Parcelas.edit();
            VALOR.setValue(resto);
            Parcelas.post();
        } else {
            Parcelas.edit();
            VALOR.setValue(quota);
            Parcelas.post();
            // What the field kept at its own scale, so that the last installment makes up the
            // difference to the total.
            resto -= VALOR.asCurrency();
        }
    }
    return true;
}
