#pragma once

// The suite's product register module. Its code keeps the items of a product package
// consistent: a new quantity or unit price gives the total, a new total gives the unit price.
//
//   dmCadastros->cdsPacote.params().byName("PARAM").setValue(14);   // the package product
//   dmCadastros->cdsPacote.open();
//   dmCadastros->cdsPacote.edit();
//   dmCadastros->cdsPacote.field("VALORTOTAL").setValue(Currency::fromInt(10));
//   // VALORUNITARIO = 10 / QUANTIDADE, at four decimals then at the field's three
//
// The arithmetic is Currency: each product or quotient is rounded to four decimals (ties to
// even), then the field keeps its own three (ties to even). Main thread only.

#include "datamodules/uConexaoModulos.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"

class TdmCadastros {
public:
    explicit TdmCadastros(TConexaoModulos& Conexao);
    ~TdmCadastros();
    TdmCadastros(const TdmCadastros&) = delete;
    TdmCadastros& operator=(const TdmCadastros&) = delete;

    //! A quantity above 0: VALORTOTAL := VALORUNITARIO × QUANTIDADE when the unit price is
    //! above 0.
    void cdsPacoteQUANTIDADEChange();
    //! A unit price above 0: VALORTOTAL := VALORUNITARIO × QUANTIDADE when the quantity is
    //! above 0.
    void cdsPacoteVALORUNITARIOChange();
    //! A total above 0: VALORUNITARIO := VALORTOTAL ÷ QUANTIDADE when the quantity is above 0.
    void cdsPacoteVALORTOTALChange();

    //! PRODUTO_PACOTE rows of a package product (parameter PARAM); QUANTIDADE, VALORUNITARIO and
    //! VALORTOTAL at three decimals.
    platform::dataset::QueryDataset fdqPacote;
    platform::dataset::Provider dspPacote;
    platform::dataset::ClientDataset cdsPacote;

private:
    void Recalcula(int Indice);

    //! Set while a handler writes a field, so that the write sets off no other handler.
    bool FDisableChangeEvents = false;
};

//! The module created by the main block.
extern TdmCadastros* dmCadastros;
