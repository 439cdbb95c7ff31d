#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/db/Error.h"
#include "server/methods/Statements.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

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

// One part of a statement as a method joins it: a constant of Statements.h, by its name, or a
// text that the method writes in (the kind letter of a new person).
struct Parte {
    const char* nome;  // null for a text written in
    const char* texto;
};
#define SENTENCA(constante) \
    Parte { #constante, sentencas::constante }

// The names of the constants that Statements.h declares, read from its text: a constant that
// no case below joins fails the check instead of going unchecked.
std::vector<std::string> ConstantesDeclaradas() {
    const std::string cabecalho =
        testsupport::readFile(testsupport::sourceDir() + "/server/methods/Statements.h");
    static const std::regex kDeclaracao(
        R"(inline\s+constexpr\s+const\s+char\s*\*\s*(k[A-Za-z0-9_]+)\s*=)");
    std::vector<std::string> nomes;
    for (std::sregex_iterator i(cabecalho.begin(), cabecalho.end(), kDeclaracao), fim; i != fim;
         ++i)
        nomes.push_back((*i)[1]);
    // Every constant takes that one form, so none escapes the reading above.
    size_t constexprs = 0;
    for (size_t pos = cabecalho.find("constexpr"); pos != std::string::npos;
         pos = cabecalho.find("constexpr", pos + 1))
        ++constexprs;
    EXPECT_EQ(constexprs, nomes.size())
        << "declare each statement as: inline constexpr const char* kName = \"...\";";
    return nomes;
}

}  // namespace

// Each statement of the server class's methods is run by checks.sql as the method sends it:
// with sample values in place of its parameters, or verbatim inside an EXECUTE BLOCK whose
// variables are named like the parameters (the cases without values). A page is checked with
// every filter joined after it, in the order its reader joins them.
TEST(Schema, EveryStatementOfTheServerMethodsIsInTheChecks) {
    const struct {
        std::vector<Parte> partes;
        std::vector<std::pair<const char*, const char*>> valores;
    } kCases[] = {
        {{SENTENCA(kUsuarioPorLogin)}, {{"PARAM", "'ADMIN'"}}},
        {{SENTENCA(kConfig)}, {}},
        {{SENTENCA(kPaginaOperacoes), SENTENCA(kFiltroOperacoesCodigo)},
         {{"SALTO", "0"}, {"ID", "2"}}},
        {{SENTENCA(kPaginaPessoas), SENTENCA(kFiltroPessoasCliente),
          SENTENCA(kFiltroPessoasVendedor), SENTENCA(kFiltroPessoasMotorista),
          SENTENCA(kFiltroPessoasConsultor), SENTENCA(kFiltroPessoasCodigo)},
         {{"SALTO", "0"}, {"ID", "4"}}},
        {{SENTENCA(kPaginaProdutos), SENTENCA(kFiltroProdutosCodigo)},
         {{"SALTO", "50"}, {"ID", "8"}}},
        {{SENTENCA(kPaginaVeiculos), SENTENCA(kFiltroVeiculosCodigo),
          SENTENCA(kFiltroVeiculosPlaca), SENTENCA(kFiltroVeiculosProprietario)},
         {{"SALTO", "0"}, {"ID", "1"}, {"PLACA", "'ABC1D23'"}, {"IDPROPRIETARIO", "7"}}},
        {{SENTENCA(kPaginaComandas), SENTENCA(kFiltroComandasNumero)},
         {{"SALTO", "0"}, {"NUMERO", "10"}}},
        {{SENTENCA(kItensComanda)}, {{"IDCOMANDA", "1"}}},
        {{SENTENCA(kPagoComanda)}, {{"ID", "2"}}},
        {{SENTENCA(kItensComandaAberta)}, {{"ID", "4"}}},
        {{SENTENCA(kPaginaDavs), SENTENCA(kFiltroDavsCodigo), SENTENCA(kFiltroDavsModelo),
          SENTENCA(kFiltroDavsNumero), SENTENCA(kFiltroDavsCliente)},
         {{"SALTO", "0"},
          {"ID", "3"},
          {"TIPO", "93"},
          {"NUMERO", "1"},
          {"CLIENTE", "'TRANSPORTES%'"}}},
        {{SENTENCA(kItensDav)}, {{"ID", "1"}}},
        {{SENTENCA(kOperacoesDav), SENTENCA(kFiltroOperacoesDav)}, {{"SALTO", "0"}, {"ID", "3"}}},
        {{SENTENCA(kItensEspelho)}, {{"PARAM", "1"}}},
        {{SENTENCA(kAtualizaComanda)},
         {{"IDPESSOA", "4"},
          {"OBS", "'ANIVERSÁRIO'"},
          {"NOMEPESSOA", "'JOÃO PEREIRA DA SILVA'"},
          {"ID", "4"}}},
        {{SENTENCA(kInsereItemComanda)},
         {{"IDCOMANDA", "4"},
          {"IDPRODUTO", "1"},
          {"DESCRICAO", "'X-BÚRGUER'"},
          {"QUANTIDADE", "2"},
          {"IDVENDEDOR", "2"},
          {"OBS", "'BEM PASSADO'"}}},
        {{SENTENCA(kGrupoProduto)}, {{"PARAM", "1"}}},
        {{SENTENCA(kUsuarioDaPessoa)}, {{"PARAM", "3"}}},
        {{SENTENCA(kPermissaoEspecial)}, {{"PARAM1", "3"}, {"PARAM2", "28"}}},
        {{SENTENCA(kItemComanda)}, {{"PARAM", "2"}}},
        {{SENTENCA(kLogItemComanda)},
         {{"IDUSUARIO", "0"},
          {"IDPRODUTO", "4"},
          {"DESCRICAO", "'REFRIGERANTE LATA 350ML'"},
          {"QUANTIDADE", "2"},
          {"IDCOMANDA", "1"},
          {"MOTIVO", "'DELETEADO VIA APP'"},
          {"IDCOMANDALOG", "2"},
          {"IDUSERDELETE", "3"}}},
        {{SENTENCA(kApagaItemComanda)}, {{"PARAM", "2"}}},
        {{SENTENCA(kProdutoDoItem)}, {{"PARAM", "4"}}},
        {{SENTENCA(kGrupoTicket)}, {{"PARAM", "1"}}},
        {{SENTENCA(kGrupoTicketCancelamento)}, {{"PARAM", "2"}}},
        {{SENTENCA(kPessoaPorDocumento)}, {{"PARAM", "'52998224725'"}}},
        {{SENTENCA(kInserePessoaInicio), Parte{nullptr, "F"}, SENTENCA(kInserePessoaFim)}, {}},
        {{SENTENCA(kVeiculoPorPlaca)}, {{"PARAM", "'FGH4I56'"}}},
        {{SENTENCA(kVeiculoPorPadrao)}, {{"PARAM", "'[^A-Z0-9]*FGH4I56[^A-Z0-9]*'"}}},
        {{SENTENCA(kGravaVeiculo)},
         {{"CODIGO", "NULL"},
          {"DESCRICAO", "'HONDA CG 160'"},
          {"PLACA", "'FGH4I56'"},
          {"IDMOTORISTA", "6"},
          {"IDPROPRIETARIO", "4"}}},
        {{SENTENCA(kModeloPorCodigo)}, {{"PARAM", "'92'"}}},
        {{SENTENCA(kBuscaNumero)},
         {{"PARAM_MODELO", "''"}, {"PARAM_EMPRESA", "0"}, {"PARAM_IDMODELO", "2"}}},
        {{SENTENCA(kReservaModelo)}, {{"CODIGO", "2"}}},
        {{SENTENCA(kNumeroModelo)}, {{"PARAM", ":DOCUMENTO"}, {"CODIGO", ":IDMODELO"}}},
        {{SENTENCA(kFechaPafDav)}, {{"PARAM", ":CODIGO"}}},
        {{SENTENCA(kBuscaOperacao)}, {{"PARAM", "2"}}},
        {{SENTENCA(kGravaOperacao)}, {}},
        {{SENTENCA(kModeloDocumento)}, {{"PARAM", "3"}}},
        {{SENTENCA(kDocumentoDav)}, {}},
        {{SENTENCA(kItemDav)}, {}},
        {{SENTENCA(kBuscaProduto)}, {{"CODIGO", "8"}}},
    };
    const std::string checks =
        Normaliza(testsupport::readFile(testsupport::dbScriptDir() + "/checks.sql"));
    std::set<std::string> verificadas;
    for (const auto& c : kCases) {
        std::string nome, sql;
        for (const Parte& p : c.partes) {
            nome += std::string(nome.empty() ? "" : " + ") + (p.nome ? p.nome : p.texto);
            sql += p.texto;
            if (p.nome) verificadas.insert(p.nome);
        }
        SCOPED_TRACE(nome);
        const std::string esperado = Normaliza(Preenche(sql, c.valores));
        EXPECT_NE(checks.find(esperado), std::string::npos) << esperado;
    }
    const std::vector<std::string> declaradas = ConstantesDeclaradas();
    EXPECT_FALSE(declaradas.empty());
    for (const std::string& constante : declaradas)
        EXPECT_TRUE(verificadas.count(constante))
            << constante << " of Statements.h is in no case of this check: give it a line with "
            << "its sample values and run it in db/checks.sql";
}
