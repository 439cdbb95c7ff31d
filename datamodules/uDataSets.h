#pragma once

// The suite's data module of document datasets: the items and header of an imported supplier
// XML document, the control of a return, the installments of a fiscal document and of a DAV,
// the items of the document being entered, and the work queries of the document screens.
// Its code keeps an imported item's factor, quantity and unit price consistent, finds the
// suite's product for a typed code, links the supplier's code to that product, clamps a
// returned quantity, spreads a changed installment over the later ones and hides a screen's
// date picker when the installment grid moves to another row.
//
//   dmDataSets->ConfigProdutos.PROD_ORDEM1 = 2;          // the suite's product settings
//   dmDataSets->cdsXMLItens.open();
//   dmDataSets->cdsXMLItens.edit();
//   dmDataSets->Campo = "QUANTIDADE";                     // the field the operator edits
//   dmDataSets->cdsXMLItens.field("QUANTIDADE").setValue(12.0);
//   // VALORUNITARIO = VALORTOTAL / 12, FATOR = 12 / QUANTIDADEORIGINAL
//
// An imported item whose original quantity is zero (or whose values would not give a finite
// result) cannot be recomputed: the factor or quantity typed is refused, the item keeps its
// values and the operator is told in a warning.
//
// Main thread only; in this program no screen uses the module, which exists for the suite.

#include <cstdint>
#include <string>
#include <string_view>

#include "datamodules/uConexaoModulos.h"
#include "platform/dataset/ClientDataset.h"
#include "platform/dataset/DataSource.h"
#include "platform/dataset/Provider.h"
#include "platform/dataset/QueryDataset.h"
#include "platform/money/Currency.h"

//! The product settings of the suite's configuration module, which this program does not have;
//! the import screens give them.
struct TConfigProdutos {
    //! At most 1: a typed code is sought first among the products' codes and bar codes; 2 and
    //! above: among their management codes and bar codes.
    int32_t PROD_ORDEM1 = 1;
    //! 1: products may have alternative codes (PRODUTO_CODIGOS).
    int32_t PROD_UTILIZAMULTIPLOSCODIGO = 0;
};

class TdmDataSets {
public:
    //! The module on the connection data module's main connection; the datasets start closed,
    //! with their fields defined and their events bound.
    explicit TdmDataSets(TConexaoModulos& Conexao);
    ~TdmDataSets();
    TdmDataSets(const TdmDataSets&) = delete;
    TdmDataSets& operator=(const TdmDataSets&) = delete;

    // ---- Handlers ------------------------------------------------------------------------------

    //! Creation: nothing to do.
    void DataModuleCreate() {}
    //! The product of a typed code (0 when none); writes the product's description, or "PRODUTO
    //! NÃO VINCULADO", into the current item of cdsXMLItens, which must be in edit or insert
    //! mode. Database failures, and a product without a description, pass on.
    int32_t BuscaIDProduto(std::string_view CODIGOPRODUTO, const TConfigProdutos& Config);
    //! IDPRODUTO := the product of the code shown in CODIGOEMPRESA.
    void cdsXMLItensCODIGOEMPRESAChange();
    //! Links the supplier's item code to the product (PRODUTOS_PESSOAS) and commits; only for an
    //! item with a product. A failure passes on and aborts the post.
    void cdsXMLItensBeforePost();
    //! While Campo is "FATOR": offers to drop the product register's own factor, then
    //! QUANTIDADE := QUANTIDADEORIGINAL × FATOR and VALORUNITARIO := VALORTOTAL ÷ QUANTIDADE.
    void cdsXMLItensFATORChange(const platform::dataset::Value& Anterior);
    //! While Campo is "QUANTIDADE": 0 becomes 1; unless TipoNF is "DE" or "DS",
    //! VALORUNITARIO := VALORTOTAL ÷ QUANTIDADE and FATOR := QUANTIDADE ÷ QUANTIDADEORIGINAL.
    void cdsXMLItensQUANTIDADEChange(const platform::dataset::Value& Anterior);
    //! A returned quantity above the available one or below zero becomes the available one;
    //! otherwise QUANTIDADESALDO := QUANTIDADEANTERIOR − QUANTIDADE.
    void cdsControleDevQUANTIDADEChange();
    //! The NF or DAV screen's date picker is hidden when the grid is on another row than the
    //! one the picker edits.
    void dsFaturaNFDataChange();
    void dsFaturaDAVDataChange();
    //! Spread of a changed installment (see uParcelas.h) over cdsFaturaNF / cdsFaturaDAV.
    //! ValorParcela is not read. A number outside 1 to the number of installments changes
    //! nothing and warns the operator.
    void Parcela(platform::Currency ValorTotal, platform::Currency ValorParcela, int32_t Parcela);
    void ParcelaDAV(platform::Currency ValorTotal, platform::Currency ValorParcela,
                    int32_t Parcela);

    // ---- Fields --------------------------------------------------------------------------------

    //! The imported item's field that the operator is editing ("FATOR", "QUANTIDADE"...), set by
    //! the import screen: each item handler acts only for its own field.
    std::string Campo;
    //! The kind of document being imported; "DE" and "DS" keep the unit price and factor when
    //! the quantity changes.
    std::string TipoNF;
    int32_t IDOrdemImporta = 0;
    //! The suite's product settings for BuscaIDProduto.
    TConfigProdutos ConfigProdutos;

private:
    TConexaoModulos& m_conexao;

    // The parts of the module's creation, in their order.
    void PreparaConsultas();
    void CriaTabelas();
    void LigaEventos();

public:
    // ---- Work queries on FDConnection1 (each clears its parameters when it closes) ------------

    platform::dataset::QueryDataset fdqBusca;
    platform::dataset::QueryDataset fdqBusca2;
    platform::dataset::QueryDataset fdqBusca3;
    platform::dataset::QueryDataset fdqBuscaXML;

    // ---- Imported XML document -----------------------------------------------------------------

    //! Items: CODIGOXML, CODIGOEMPRESA, DESCRICAO (66), QUANTIDADE, VALORUNITARIO, VALORTOTAL,
    //! CODIGOBARRAS (30), FATOR, DESCRICAOORIGINAL (255), QUANTIDADEORIGINAL, IDPRODUTO; the
    //! quantities, values and factor are floating point.
    platform::dataset::ClientDataset cdsXMLItens;
    //! Header: CPFCNPJFORN, the supplier's company or person number.
    platform::dataset::ClientDataset cdsXML;

    // ---- Return control, items of the document being entered ----------------------------------

    //! QUANTIDADEANTERIOR (available to return), QUANTIDADE (returned), QUANTIDADESALDO.
    platform::dataset::ClientDataset cdsControleDev;
    platform::dataset::ClientDataset cdsProdutosNF;

    // ---- Installments --------------------------------------------------------------------------

    //! NF_FATURA of a document (parameter CODIGO): PARCELA, VALOR at three decimals.
    platform::dataset::QueryDataset fdqFaturaNF;
    platform::dataset::Provider dspFaturaNF;
    platform::dataset::ClientDataset cdsFaturaNF;
    platform::dataset::DataSource dsFaturaNF;
    //! NF_FATURA_DAV of a DAV (parameter CODIGO): PARCELA, VALOR at two decimals.
    platform::dataset::QueryDataset fdqFaturaDAV;
    platform::dataset::Provider dspFaturaDAV;
    platform::dataset::ClientDataset cdsFaturaDAV;
    platform::dataset::DataSource dsFaturaDAV;

private:
    //! Guards the restoring of a refused value against the handlers it would set off.
    bool m_restaurando = false;
    void Restaura(platform::dataset::Field& Alvo, const platform::dataset::Value& Anterior);
};

//! The module created by the main block.
extern TdmDataSets* dmDataSets;
