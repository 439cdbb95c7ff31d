// The product of an imported item and the supplier's link to it.
//
// The typed code and the supplier's values reach the database only as bound parameters. The
// lookup runs on the module's fdqBusca; the link on the connection data module's search group,
// and is committed at once when the main transaction is open, so that the next import of the
// same supplier finds it.
//
// Firebird takes a parameter compared with a column as that column's type and refuses a longer
// text ("string right truncation"). The product's code is therefore compared as a text as wide
// as the widest code column (the bar code's 30 characters) rather than 20, so that every bar
// code can be sought by the same statement, and a code longer than any code column, which no
// product can have, is answered as not linked without asking the database.

#include <initializer_list>
#include <string>
#include <string_view>

#include "datamodules/uDataSets.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Text.h"

using platform::dataset::ClientDataset;
using platform::dataset::Field;
using platform::dataset::FieldType;
using platform::dataset::QueryDataset;
using platform::dataset::Value;

namespace {

using Linhas = std::initializer_list<const char*>;

// The active product by code or bar code, or by management code or bar code.
const Linhas kSqlProdutoAtivo = {"SELECT", "  P.CODIGO, P.DESCRICAO", "FROM PRODUTOS P",
                                 "WHERE P.ATIVO = 1"};
const char* const kPorCodigo =
    "AND ((CAST(P.CODIGO AS VARCHAR(30)) = :CODIGO) OR (P.CODIGOBARRAS = :CODIGO))";
const char* const kPorCodigoGerencial =
    "AND ((P.CODIGOGERENCIAL = :CODIGO) OR (P.CODIGOBARRAS = :CODIGO))";
// The product of an alternative code, active or not.
const Linhas kSqlCodigoAlternativo = {
    "SELECT", "  P.IDPRODUTO, PP.DESCRICAO", "FROM PRODUTO_CODIGOS P",
    "INNER JOIN PRODUTOS PP ON P.IDPRODUTO = PP.CODIGO", "WHERE P.TEXTOCODIGO = :PARAM"};
const char* const kProdutoNaoVinculado = "PRODUTO NÃO VINCULADO";
// The widest of the columns a code is compared with (CODIGOBARRAS, CODIGOGERENCIAL,
// PRODUTO_CODIGOS.TEXTOCODIGO), in characters.
constexpr size_t kMaiorCodigo = 30;

const char* const kSqlFornecedor =
    "SELECT P.USABARRAS, P.IMPORTAPRODDESCRICAO FROM PESSOAS P WHERE P.CPFCNPJ = :PARAM";
const char* const kSqlVinculoFornecedor =
    "UPDATE OR INSERT INTO PRODUTOS_PESSOAS (CODIGOEMPRESA, CODIGOFORNECEDOR, CNPJ, "
    "CODIGOBARRAS, FATOR, DESCRICAOFORNECEDOR) VALUES (:CODIGOEMPRESA, :CODIGOFORNECEDOR, :CNPJ, "
    ":CODIGOBARRAS, :FATOR, :DESCRICAOFORNECEDOR) MATCHING (CODIGOFORNECEDOR, CODIGOBARRAS, CNPJ, "
    "DESCRICAOFORNECEDOR)";

// Runs a selection of the given lines with the code as its first parameter; whether it found a
// row.
bool Busca(QueryDataset& consulta, Linhas linhas, const char* condicao, std::string_view codigo) {
    consulta.close();
    consulta.clearSQL();
    for (const char* linha : linhas) consulta.addSQL(linha);
    if (condicao) consulta.addSQL(condicao);
    consulta.params().at(0).setValue(Value::text(std::string(codigo)));
    consulta.open();
    return !consulta.isEmpty();
}

}  // namespace

int32_t TdmDataSets::BuscaIDProduto(std::string_view CODIGOPRODUTO, const TConfigProdutos& Config) {
    Field& DESCRICAO = cdsXMLItens.field("DESCRICAO");
    // The first row found names the product, unless its key is null. A null description
    // fails before anything is written.
    auto achado = [&](const char* chave) -> int32_t {
        const Field& id = fdqBusca.field(chave);
        if (id.isNull()) return 0;
        DESCRICAO.setValue(fdqBusca.field("DESCRICAO").asString());
        return id.asInteger();
    };

    if (platform::text::utf16Length(CODIGOPRODUTO) > kMaiorCodigo) {
        DESCRICAO.setValue(kProdutoNaoVinculado);
        return 0;
    }
    const char* primeira = Config.PROD_ORDEM1 <= 1 ? kPorCodigo : kPorCodigoGerencial;
    if (Busca(fdqBusca, kSqlProdutoAtivo, primeira, CODIGOPRODUTO)) return achado("CODIGO");
    if (Config.PROD_UTILIZAMULTIPLOSCODIGO == 1 &&
        Busca(fdqBusca, kSqlCodigoAlternativo, nullptr, CODIGOPRODUTO))
        return achado("IDPRODUTO");
    if (Busca(fdqBusca, kSqlProdutoAtivo, kPorCodigo, CODIGOPRODUTO)) return achado("CODIGO");
    DESCRICAO.setValue(kProdutoNaoVinculado);
    return 0;
}

void TdmDataSets::cdsXMLItensCODIGOEMPRESAChange() {
    const int32_t produto =
        BuscaIDProduto(cdsXMLItens.field("CODIGOEMPRESA").displayText(), ConfigProdutos);
    cdsXMLItens.field("IDPRODUTO").setValue(produto);
}

void TdmDataSets::cdsXMLItensBeforePost() {
    // An item not linked to a product (no product, or none yet) has nothing to learn.
    if (cdsXMLItens.field("IDPRODUTO").asIntegerOr(0) <= 0) return;
    const std::string cnpj = cdsXML.field("CPFCNPJFORN").asStringOr("");

    QueryDataset& busca = m_conexao.fdqBusca();
    busca.close();
    busca.clearSQL();
    busca.addSQL(kSqlFornecedor);
    busca.params().at(0).setValue(Value::text(cnpj));
    busca.open();
    // The supplier's switch; no supplier, a null or a text that is no number count as off.
    const bool importaDescricao =
        !busca.isEmpty() &&
        platform::ini::strToIntDef(busca.field("IMPORTAPRODDESCRICAO").displayText(), 0) == 1;

    ClientDataset& comando = m_conexao.cdsBusca();
    comando.close();
    comando.setCommandText(kSqlVinculoFornecedor);
    platform::dataset::Params& p = comando.params();
    p.clear();
    p.add("CODIGOEMPRESA", FieldType::Integer).setValue(cdsXMLItens.field("IDPRODUTO").asInteger());
    p.add("CODIGOFORNECEDOR", FieldType::Text)
        .setValue(cdsXMLItens.field("CODIGOXML").asStringOr(""));
    p.add("CNPJ", FieldType::Text).setValue(cnpj);
    p.add("CODIGOBARRAS", FieldType::Text)
        .setValue(cdsXMLItens.field("CODIGOBARRAS").asStringOr(""));
    p.add("FATOR", FieldType::Float).setValue(cdsXMLItens.field("FATOR").asFloat());
    p.add("DESCRICAOFORNECEDOR", FieldType::Text)
        .setValue(importaDescricao ? cdsXMLItens.field("DESCRICAOORIGINAL").asStringOr("")
                                   : std::string());
    comando.execute();
    if (m_conexao.TransacaoAtiva()) {
        m_conexao.Commit();
        m_conexao.StartTransaction();
    }
}
