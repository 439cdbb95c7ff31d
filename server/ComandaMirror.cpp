// The comanda mirror: the items of a comanda's last batch, printed on the current printer.

#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/report/DataSource.h"
#include "platform/report/Report.h"
#include "server/ServerMethodsUnit1.h"

namespace {

using platform::report::FieldType;
using platform::report::Value;

// Each column takes the report type of its database type.
FieldType tipoDoCampo(platform::db::FieldKind tipo, int escala) {
    using platform::db::FieldKind;
    switch (tipo) {
        case FieldKind::Integer: return FieldType::Integer;
        case FieldKind::Scaled: return escala <= 4 ? FieldType::Money : FieldType::Float;
        case FieldKind::Float: return FieldType::Float;
        case FieldKind::Date:
        case FieldKind::Time:
        case FieldKind::Timestamp: return FieldType::Date;
        default: return FieldType::String;
    }
}

Value valorDoCampo(const platform::db::Field& campo, FieldType tipo) {
    if (campo.isNull()) return {};
    switch (tipo) {
        case FieldType::Integer:
            return Value::integer(campo.asInt64());
        case FieldType::Money:
            return Value::money(campo.asCurrency());
        case FieldType::Float:
            return Value::number(campo.asDouble());
        case FieldType::Date:
            return Value::date(campo.asDateTime());
        default:
            return Value::text(campo.asString());
    }
}

// The rows of an open query as a table for the report. A column name that repeats (C.* and
// CI.* both hold ID and OBS) gets "_1", "_2"... after the first, so templates still reach the
// first by its plain name.
std::shared_ptr<platform::report::MemoryTable> TabelaDaConsulta(platform::db::Query& q) {
    const size_t colunas = q.fieldCount();
    std::vector<FieldType> tipos(colunas);
    for (size_t i = 0; i < colunas; ++i) tipos[i] = tipoDoCampo(q.fieldKind(i), q.fieldScale(i));

    auto tabela = std::make_shared<platform::report::MemoryTable>();
    std::map<std::string, int> vezes;
    for (size_t i = 0; i < colunas; ++i) {
        std::string nome = q.fieldName(i);
        const int n = vezes[nome]++;
        if (n > 0) nome += "_" + std::to_string(n);
        tabela->addField(nome, tipos[i]);
    }
    for (q.first(); !q.eof(); q.next()) {
        std::vector<Value> linha;
        linha.reserve(colunas);
        for (size_t i = 0; i < colunas; ++i) linha.push_back(valorDoCampo(q.field(i), tipos[i]));
        tabela->appendRow(std::move(linha));
    }
    return tabela;
}

}  // namespace

bool TServerMethods1::PostImprime(int ID) {
    try {
        platform::db::Connection conexao(FDConnection1.params());
        platform::db::Query busca(conexao);
        busca.setSQL(
            "SELECT\n"
            "  DISTINCT C.*, CI.*,\n"
            "  SUBSTRING(P.NOME FROM 1 FOR 25) AS NOME, (PO.PRECO * CI.QUANTIDADE) AS VALOR,\n"
            "  (SELECT PESSOAS.NOME FROM PESSOAS WHERE PESSOAS.CODIGO = CI.IDVENDEDOR) AS "
            "NOMEVENDEDOR\n"
            "FROM COMANDAS C\n"
            "  INNER JOIN COMANDASITENS CI ON C.ID = CI.IDCOMANDA\n"
            "  INNER JOIN PESSOAS P ON C.IDPESSOA = P.CODIGO\n"
            "  INNER JOIN PRODUTOS PO ON CI.IDPRODUTO = PO.CODIGO\n"
            "WHERE CI.DATAHORA > (SELECT FIRST 1 DATEADD(-1 MINUTE TO CC.DATAHORA) FROM "
            "COMANDASITENS CC WHERE CC.IDCOMANDA = :PARAM ORDER BY CC.DATAHORA DESC)\n"
            "AND C.ID = :PARAM");
        busca.param("PARAM").setInteger(ID);
        busca.open();
        auto itens = TabelaDaConsulta(busca);

        PreparaVariaveisRelatorio();
        auto& script = frxRelatorio().script();
        script.addVariable("EMPRESA", "Integer", Value::integer(0));
        script.addVariable("IDCOMANDA", "Integer", Value::integer(ID));
        script.addVariable("VALORTAXA", "Currency", Value::money(platform::Currency()));
        script.addVariable("PERCENTUALTAXA", "Currency", Value::money(platform::Currency()));
        DataSetRelatorio(std::move(itens));

        // No printer of its own: the mirror goes where the last selection left the current one.
        prmRelatorio = "comanda_espelho";
        PerguntaRel.Ativo = true;
        ImprimeRelatorio();
        PerguntaRel.Ativo = false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
