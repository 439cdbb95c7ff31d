#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Error.h"
#include "server/methods/Statements.h"
#include "tests/support/Database.h"

// The suite schema carries every statement the program runs: db/checks.sql runs each of them
// on the demo data and raises when a result the program relies on does not hold.
TEST(Schema, EveryStatementOfTheProgramRunsOnTheDemoDatabase) {
    testsupport::TestDatabase db(testsupport::TestDatabase::Content::SchemaAndDemo);
    try {
        db.run(testsupport::readFile(testsupport::dbScriptDir() + "/checks.sql"));
    } catch (const platform::db::Error& e) {
        FAIL() << e.what();
    }
}

namespace {

// The statement text with each run of blanks made one blank and the blanks beside "(", ")"
// and "," dropped: checks.sql wraps and indents long statements its own way.
std::string Normaliza(const std::string& sql) {
    const auto pontuacao = [](char c) { return c == '(' || c == ')' || c == ','; };
    std::string saida;
    bool branco = false;
    for (char c : sql) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            branco = true;
            continue;
        }
        if (branco && !saida.empty() && !pontuacao(c) && !pontuacao(saida.back())) saida += ' ';
        saida += c;
        branco = false;
    }
    return saida;
}

// The text with each named parameter (":NAME" not followed by a letter, digit or "_")
// written as checks.sql writes it: a value, or a variable of an EXECUTE BLOCK.
std::string Preenche(std::string sql,
                     const std::vector<std::pair<const char*, const char*>>& valores) {
    for (const auto& [nome, valor] : valores) {
        const std::string marca = std::string(":") + nome;
        for (size_t pos = sql.find(marca); pos != std::string::npos;) {
            const size_t fim = pos + marca.size();
            const bool inteiro =
                fim == sql.size() ||
                !(std::isalnum(static_cast<unsigned char>(sql[fim])) || sql[fim] == '_');
            if (inteiro) {
                sql.replace(pos, marca.size(), valor);
                pos = sql.find(marca, pos + std::strlen(valor));
            } else {
                pos = sql.find(marca, fim);
            }
        }
    }
    return sql;
}

}  // namespace

// Each statement of the server class's methods is run by checks.sql as the method sends it:
// with sample values in place of its parameters, or verbatim inside an EXECUTE BLOCK whose
// variables are named like the parameters (the cases without values).
TEST(Schema, EveryStatementOfTheServerMethodsIsInTheChecks) {
    using namespace sentencas;
    const std::string pessoaFisica = std::string(kInserePessoaInicio) + "F" + kInserePessoaFim;
    const std::string operacoesDav = std::string(kOperacoesDav) + kFiltroOperacoesDav;
    const struct {
        const char* nome;
        std::string sql;
        std::vector<std::pair<const char*, const char*>> valores;
    } kCases[] = {
        {"kUsuarioPorLogin", kUsuarioPorLogin, {{"PARAM", "'ADMIN'"}}},
        {"kConfig", kConfig, {}},
        {"kPaginaOperacoes", kPaginaOperacoes, {{"SALTO", "0"}}},
        {"kPaginaPessoas", kPaginaPessoas, {{"SALTO", "0"}}},
        {"kPaginaProdutos", kPaginaProdutos, {{"SALTO", "50"}}},
        {"kPaginaVeiculos", kPaginaVeiculos, {{"SALTO", "0"}}},
        {"kPaginaComandas", kPaginaComandas, {{"SALTO", "0"}}},
        {"kItensComanda", kItensComanda, {{"IDCOMANDA", "1"}}},
        {"kPagoComanda", kPagoComanda, {{"ID", "2"}}},
        {"kItensComandaAberta", kItensComandaAberta, {{"ID", "4"}}},
        {"kPaginaDavs", kPaginaDavs, {{"SALTO", "0"}}},
        {"kItensDav", kItensDav, {{"ID", "1"}}},
        {"kOperacoesDav + kFiltroOperacoesDav", operacoesDav, {{"SALTO", "0"}, {"ID", "3"}}},
        {"kItensEspelho", kItensEspelho, {{"PARAM", "1"}}},
        {"kAtualizaComanda",
         kAtualizaComanda,
         {{"IDPESSOA", "4"},
          {"OBS", "'ANIVERSÁRIO'"},
          {"NOMEPESSOA", "'JOÃO PEREIRA DA SILVA'"},
          {"ID", "4"}}},
        {"kInsereItemComanda",
         kInsereItemComanda,
         {{"IDCOMANDA", "4"},
          {"IDPRODUTO", "1"},
          {"DESCRICAO", "'X-BÚRGUER'"},
          {"QUANTIDADE", "2"},
          {"IDVENDEDOR", "2"},
          {"OBS", "'BEM PASSADO'"}}},
        {"kGrupoProduto", kGrupoProduto, {{"PARAM", "1"}}},
        {"kUsuarioDaPessoa", kUsuarioDaPessoa, {{"PARAM", "3"}}},
        {"kPermissaoEspecial", kPermissaoEspecial, {{"PARAM1", "3"}, {"PARAM2", "28"}}},
        {"kItemComanda", kItemComanda, {{"PARAM", "2"}}},
        {"kLogItemComanda",
         kLogItemComanda,
         {{"IDUSUARIO", "0"},
          {"IDPRODUTO", "4"},
          {"DESCRICAO", "'REFRIGERANTE LATA 350ML'"},
          {"QUANTIDADE", "2"},
          {"IDCOMANDA", "1"},
          {"MOTIVO", "'DELETEADO VIA APP'"},
          {"IDCOMANDALOG", "2"},
          {"IDUSERDELETE", "3"}}},
        {"kApagaItemComanda", kApagaItemComanda, {{"PARAM", "2"}}},
        {"kProdutoDoItem", kProdutoDoItem, {{"PARAM", "4"}}},
        {"kGrupoTicket", kGrupoTicket, {{"PARAM", "1"}}},
        {"kGrupoTicketCancelamento", kGrupoTicketCancelamento, {{"PARAM", "2"}}},
        {"kPessoaPorDocumento", kPessoaPorDocumento, {{"PARAM", "'52998224725'"}}},
        {"kInserePessoaInicio + F + kInserePessoaFim", pessoaFisica, {}},
        {"kVeiculoPorPlaca", kVeiculoPorPlaca, {{"PARAM", "'FGH4I56'"}}},
        {"kVeiculoPorPadrao", kVeiculoPorPadrao, {{"PARAM", "'[^A-Z0-9]*FGH4I56[^A-Z0-9]*'"}}},
        {"kGravaVeiculo",
         kGravaVeiculo,
         {{"CODIGO", "NULL"},
          {"DESCRICAO", "'HONDA CG 160'"},
          {"PLACA", "'FGH4I56'"},
          {"IDMOTORISTA", "6"},
          {"IDPROPRIETARIO", "4"}}},
        {"kModeloPorCodigo", kModeloPorCodigo, {{"PARAM", "'92'"}}},
        {"kBuscaNumero",
         kBuscaNumero,
         {{"PARAM_MODELO", "''"}, {"PARAM_EMPRESA", "0"}, {"PARAM_IDMODELO", "2"}}},
        {"kReservaModelo", kReservaModelo, {{"CODIGO", "2"}}},
        {"kNumeroModelo", kNumeroModelo, {{"PARAM", ":DOCUMENTO"}, {"CODIGO", ":IDMODELO"}}},
        {"kFechaPafDav", kFechaPafDav, {{"PARAM", ":CODIGO"}}},
        {"kBuscaOperacao", kBuscaOperacao, {{"PARAM", "2"}}},
        {"kGravaOperacao", kGravaOperacao, {}},
        {"kModeloDocumento", kModeloDocumento, {{"PARAM", "3"}}},
        {"kDocumentoDav", kDocumentoDav, {}},
        {"kItemDav", kItemDav, {}},
        {"kBuscaProduto", kBuscaProduto, {{"CODIGO", "8"}}},
    };
    const std::string checks =
        Normaliza(testsupport::readFile(testsupport::dbScriptDir() + "/checks.sql"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nome);
        const std::string esperado = Normaliza(Preenche(c.sql, c.valores));
        EXPECT_NE(checks.find(esperado), std::string::npos) << esperado;
    }
}
