// The module's datasets, their fields and the binding of the handlers; the installment spread
// and the date pickers. The imported item's arithmetic lives in uDataSetsItens.cpp, the product
// lookup and the supplier link in uDataSetsProduto.cpp.

#include "datamodules/uDataSets.h"

#include <string>

#include "common/uMensagem.h"
#include "common/uTelasSuite.h"
#include "datamodules/uCamposDocumento.h"
#include "datamodules/uParcelas.h"

using platform::Currency;
using platform::dataset::Dataset;
using platform::dataset::Field;
using platform::dataset::FieldChange;
using platform::dataset::FieldDefs;
using platform::dataset::FieldType;
using platform::dataset::QueryDataset;
using platform::dataset::Value;

TdmDataSets* dmDataSets = nullptr;

namespace {

void DefineItensXML(FieldDefs& campos) {
    campos.add("CODIGOXML", FieldType::Text, 60);
    campos.add("CODIGOEMPRESA", FieldType::Text, 30);
    campos.add("DESCRICAO", FieldType::Text, 66);
    campos.add("QUANTIDADE", FieldType::Float);
    campos.add("VALORUNITARIO", FieldType::Float);
    campos.add("VALORTOTAL", FieldType::Float);
    campos.add("CODIGOBARRAS", FieldType::Text, 30);
    campos.add("FATOR", FieldType::Float);
    campos.add("DESCRICAOORIGINAL", FieldType::Text, 255);
    campos.add("QUANTIDADEORIGINAL", FieldType::Float);
    campos.add("IDPRODUTO", FieldType::Integer);
}

// A table kept in memory: its fields exist (so that handlers can be bound to them) and it stays
// closed until a screen opens it.
void CriaFechada(Dataset& tabela) {
    tabela.createDataset();
    tabela.close();
}

}  // namespace

TdmDataSets::TdmDataSets(TConexaoModulos& Conexao)
    : m_conexao(Conexao),
      fdqBusca(Conexao.FDConnection1()),
      fdqBusca2(Conexao.FDConnection1()),
      fdqBusca3(Conexao.FDConnection1()),
      fdqBuscaXML(Conexao.FDConnection1()),
      fdqFaturaNF(Conexao.FDConnection1()),
      dspFaturaNF(fdqFaturaNF),
      cdsFaturaNF(dspFaturaNF),
      dsFaturaNF(cdsFaturaNF),
      fdqFaturaDAV(Conexao.FDConnection1()),
      dspFaturaDAV(fdqFaturaDAV),
      cdsFaturaDAV(dspFaturaDAV),
      dsFaturaDAV(cdsFaturaDAV) {
    // The title-bar handlers ask the global module for the items of the document being
    // entered; they follow dmDataSets, whichever instance it is.
    ItensDoDocumento = [] { return dmDataSets ? &dmDataSets->cdsProdutosNF : nullptr; };
    PreparaConsultas();
    CriaTabelas();
    LigaEventos();
    DataModuleCreate();
}

// The work queries follow the connection and forget their parameters when they close; the
// installment queries read their table by the document's id.
void TdmDataSets::PreparaConsultas() {
    for (QueryDataset* q : {&fdqBusca, &fdqBusca2, &fdqBusca3, &fdqBuscaXML}) {
        SegueSempre(m_conexao, *q);
        q->events().afterClose = [q](Dataset&) { q->params().clear(); };
    }

    struct Faturas {
        QueryDataset& consulta;
        platform::dataset::ClientDataset& parcelas;
        const char* tabela;
        int escala;
    };
    for (const Faturas& f :
         {Faturas{fdqFaturaNF, cdsFaturaNF, "SELECT * FROM NF_FATURA", 3},
          Faturas{fdqFaturaDAV, cdsFaturaDAV, "SELECT * FROM NF_FATURA_DAV", 2}}) {
        SegueSempre(m_conexao, f.consulta);
        f.consulta.addSQL(f.tabela);
        f.consulta.addSQL("WHERE IDNF = :CODIGO");
        f.parcelas.params().add("CODIGO", FieldType::Integer);
        // The structure comes from the table when a screen opens the installments.
        DefineParcelasDocumento(f.parcelas.fieldDefs(), f.escala);
    }
}

// The in-memory tables get their fields and stay closed until a screen opens them.
void TdmDataSets::CriaTabelas() {
    DefineItensXML(cdsXMLItens.fieldDefs());
    CriaFechada(cdsXMLItens);
    cdsXML.fieldDefs().add("CPFCNPJFORN", FieldType::Text, 18);
    CriaFechada(cdsXML);
    for (const char* nome : {"QUANTIDADEANTERIOR", "QUANTIDADE", "QUANTIDADESALDO"})
        cdsControleDev.fieldDefs().add(nome, FieldType::Float);
    CriaFechada(cdsControleDev);
    DefineItensDocumento(cdsProdutosNF.fieldDefs());
    CriaFechada(cdsProdutosNF);
}

// The fields' and sources' handlers of the module.
void TdmDataSets::LigaEventos() {
    cdsXMLItens.field("CODIGOEMPRESA").events().onChange = [this](const FieldChange&) {
        cdsXMLItensCODIGOEMPRESAChange();
    };
    cdsXMLItens.field("FATOR").events().onChange = [this](const FieldChange& c) {
        cdsXMLItensFATORChange(c.oldValue);
    };
    cdsXMLItens.field("QUANTIDADE").events().onChange = [this](const FieldChange& c) {
        cdsXMLItensQUANTIDADEChange(c.oldValue);
    };
    cdsXMLItens.events().beforePost = [this](Dataset&) { cdsXMLItensBeforePost(); };
    cdsControleDev.field("QUANTIDADE").events().onChange = [this](const FieldChange&) {
        cdsControleDevQUANTIDADEChange();
    };
    dsFaturaNF.onDataChange = [this](Field*) { dsFaturaNFDataChange(); };
    dsFaturaDAV.onDataChange = [this](Field*) { dsFaturaDAVDataChange(); };
}

TdmDataSets::~TdmDataSets() {
    if (dmDataSets == this) dmDataSets = nullptr;
}

namespace {

// The spread, or the operator told why a number that names no installment changed nothing.
void Distribui(Dataset& parcelas, Currency ValorTotal, int32_t Parcela) {
    if (DistribuiParcelas(parcelas, ValorTotal, Parcela)) return;
    MostraMensagem(MSG_WAR,
                   "Parcela " + std::to_string(Parcela) + " inválida: as parcelas vão de 1 a " +
                       std::to_string(parcelas.recordCount()) + ".",
                   "", "", "", 0, "999", false);
}

}  // namespace

void TdmDataSets::Parcela(Currency ValorTotal, Currency, int32_t Parcela) {
    Distribui(cdsFaturaNF, ValorTotal, Parcela);
}

void TdmDataSets::ParcelaDAV(Currency ValorTotal, Currency, int32_t Parcela) {
    Distribui(cdsFaturaDAV, ValorTotal, Parcela);
}

namespace {

void EscondePickerFora(TTelaParcelas* tela, const Dataset& parcelas) {
    if (tela && static_cast<int64_t>(parcelas.recNo()) != tela->LinhaPicker())
        tela->EscondePicker();
}

}  // namespace

void TdmDataSets::dsFaturaNFDataChange() { EscondePickerFora(frmNF, cdsFaturaNF); }

void TdmDataSets::dsFaturaDAVDataChange() { EscondePickerFora(frmDAV, cdsFaturaDAV); }

void TdmDataSets::Restaura(Field& campo, const Value& anterior) {
    struct Guarda {
        bool& flag;
        explicit Guarda(bool& f) : flag(f) { flag = true; }
        ~Guarda() { flag = false; }
    } guarda(m_restaurando);
    campo.setValue(anterior);
}
