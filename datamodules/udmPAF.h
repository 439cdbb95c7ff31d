#pragma once

// The suite's PAF-ECF module: in-memory copies of a fiscal document (header, items, payment
// operations, installments) for the PAF-ECF screens. Creating it prepares the header, items
// and operations empty, which runs the header's selection once on the main connection; it
// carries the same installment spread as the document datasets module.
//
//   dmPAF = new TdmPAF(conexao);                   // cdsNF, cdsProdutosNF, cdsOperacaoNF open
//   dmPAF->cdsProdutosNF.appendRecord({...});      // and empty
//
// Main thread only.

#include <cstdint>
#include <exception>
#include <functional>

#include "datamodules/uConexaoModulos.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/money/Currency.h"

class TdmPAF {
public:
    //! What a failure of the creation is handed to (the application's exception handling); a
    //! creation without one drops the failure.
    using TrataFalha = std::function<void(std::exception_ptr)>;

    //! Makes the module and runs DataModuleCreate. Never throws for a failure of the creation:
    //! it goes to Falha.
    explicit TdmPAF(TConexaoModulos& Conexao, TrataFalha Falha = {});
    ~TdmPAF();
    TdmPAF(const TdmPAF&) = delete;
    TdmPAF& operator=(const TdmPAF&) = delete;

    //! The header, items and operations made empty and open; a failure of the header's selection
    //! passes on and leaves the items and operations open and empty.
    void DataModuleCreate();
    //! The PAF closing screen's date picker is hidden when the grid is on another row.
    void dsFaturaNFDataChange();
    //! Spread of a changed installment over cdsFaturaNF (see uParcelas.h); ValorParcela is not
    //! read. A number outside 1 to the number of installments changes nothing (this module
    //! has no dialog of its own to say so).
    void Parcela(platform::Currency ValorTotal, platform::Currency ValorParcela, int32_t Parcela);

    //! The document header, from NF by its key (parameter PARAM).
    platform::dataset::QueryDataset fdqNF;
    platform::dataset::Provider dspNF;
    platform::dataset::ClientDataset cdsNF;
    //! Items and payment operations, in memory only.
    platform::dataset::ClientDataset cdsProdutosNF;
    platform::dataset::ClientDataset cdsOperacaoNF;
    //! NF_FATURA of a document (parameter CODIGO): PARCELA, VALOR at three decimals.
    platform::dataset::QueryDataset fdqFaturaNF;
    platform::dataset::Provider dspFaturaNF;
    platform::dataset::ClientDataset cdsFaturaNF;
    platform::dataset::DataSource dsFaturaNF;
};

//! The module created by the main block.
extern TdmPAF* dmPAF;
