/*
 * Builds the PAF module's datasets. The constructor chains each query to a provider and a client
 * dataset and gives the header and installments their selections and parameters. It then defines
 * the field layouts of header, items, operations and installments, links the installment data
 * source to the picker check, and runs DataModuleCreate last. The destructor clears the global
 * dmPAF only when it points at the module being destroyed.
 */
#include "datamodules/udmPAF.h"

#include "common/uTelasSuite.h"
#include "datamodules/uCamposDocumento.h"
#include "datamodules/uParcelas.h"

using platform::Currency;
using platform::dataset::ClientDataset;
using platform::dataset::Field;
using platform::dataset::FieldType;

TdmPAF* dmPAF = nullptr;

// Each provider takes the query declared just before it, and each client takes its provider, so
// these references rely on the header's declaration order.
TdmPAF::TdmPAF(TConexaoModulos& Conexao, TrataFalha Falha)
    : fdqNF(Conexao.FDConnection1()),
      dspNF(fdqNF),
      cdsNF(dspNF),
      fdqFaturaNF(Conexao.FDConnection1()),
      dspFaturaNF(fdqFaturaNF),
      cdsFaturaNF(dspFaturaNF),
      dsFaturaNF(cdsFaturaNF) {
    SegueSempre(Conexao, fdqNF);
    fdqNF.setSQL("SELECT * FROM NF WHERE CODIGO = :PARAM");
    cdsNF.params().add("PARAM", FieldType::Integer);
    DefineCabecalhoDocumento(cdsNF.fieldDefs());
    DefineItensDocumento(cdsProdutosNF.fieldDefs());
    DefineOperacoesDocumento(cdsOperacaoNF.fieldDefs());

    SegueSempre(Conexao, fdqFaturaNF);
    fdqFaturaNF.addSQL("SELECT * FROM NF_FATURA");
    fdqFaturaNF.addSQL("WHERE IDNF = :CODIGO");
    cdsFaturaNF.params().add("CODIGO", FieldType::Integer);
    DefineParcelasDocumento(cdsFaturaNF.fieldDefs(), 3);
    dsFaturaNF.onDataChange = [this](Field*) { dsFaturaNFDataChange(); };

    try {
        DataModuleCreate();
    } catch (...) {
        if (Falha) Falha(std::current_exception());
    }
}

TdmPAF::~TdmPAF() {
    if (dmPAF == this) dmPAF = nullptr;
}

void TdmPAF::DataModuleCreate() {
    for (ClientDataset* d : {&cdsNF, &cdsProdutosNF, &cdsOperacaoNF}) d->createDataset();
    // The header has a provider: reopening runs its selection with PARAM null, which finds no
    // document, and takes the table's structure.
    cdsNF.params().byName("PARAM").setNull();
    cdsNF.close();
    cdsNF.open();
    cdsNF.clear();
    // Without a provider a table keeps its structure and rows across the reopening.
    for (ClientDataset* d : {&cdsProdutosNF, &cdsOperacaoNF}) {
        d->close();
        d->open();
        d->clear();
    }
}

void TdmPAF::dsFaturaNFDataChange() {
    // The record number is widened to 64 bits before it is compared with the picker's row.
    if (frmFechaPaf && static_cast<int64_t>(cdsFaturaNF.recNo()) != frmFechaPaf->LinhaPicker())
        frmFechaPaf->EscondePicker();
}

void TdmPAF::Parcela(Currency ValorTotal, Currency, int32_t Parcela) {
    DistribuiParcelas(cdsFaturaNF, ValorTotal, Parcela);
}
