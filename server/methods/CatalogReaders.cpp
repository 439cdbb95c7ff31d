// The catalog readers of the server class: settings, sale operations, persons, products and
// vehicles, and the read methods that answer them as JSON.
//
// Values that the clients send travel as bound parameters, never inside the statement text: a
// plate cannot change what the statement does, and one text per filter combination keeps the
// prepared-statement cache of the pooled attachment hitting. Readers read in the read-only
// transaction held on the pooled attachment: starting and committing one per statement costs
// more than a page of rows, and under many clients its shared counters serialise them. An open
// query holds all its rows, so each reader closes its connection before it maps them: its place
// among the calls inside the database and its attachment go to the next call meanwhile.

#include <exception>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "server/methods/Readers.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/transfer/utConfig.h"
#include "server/transfer/utOperacoes.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utProdutos.h"
#include "server/transfer/utVeiculos.h"

// The readers' shared helpers (Readers.h).
using namespace leitores;
using platform::db::Connection;
using platform::db::Query;
using platform::db::Reads;

// Reads the settings rows with no page and no filter: kConfig is set as it stands and opened with
// no parameter bound, so every row it yields becomes one TConfig.
std::unique_ptr<TListaConfig> TServerMethods1::BuscaConfig() {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    q.setSQL(sentencas::kConfig);
    q.open();
    conn.close();
    // The outer lambda binds the named columns against the opened query and returns a filler built
    // from them; LeLista hands the filled objects to the list through the setListaConfig member
    // pointer.
    return LeLista(q, &TListaConfig::setListaConfig, [](const Query& q) {
        Coluna id(q, "ID"), nomeCliente(q, "PDV_NOMECLIENTECOMANDA"),
            obrigaNome(q, "PDV_OBRIGANOMECOMANDA"), mostraItens(q, "PDV_MOSTRAITENS"),
            obrigaItem(q, "PDV_OBRIGAITEMCOMANDA"), comCliente(q, "PDV_COMANDACOMCLIENTE"),
            mudarValor(q, "DAV_PERMITEMUDARVALOR"), descontoTotal(q, "DAV_PERMITEDESCONTOTOTAL"),
            emiteOS(q, "PAF_EMITEOS"), informaBem(q, "OS_INFORMARBEM"),
            obrigaBem(q, "OS_OBRIGABEM"), lancaOperacao(q, "DAV_LANCAOPERACAO"),
            usaComanda(q, "PDV_USACOMANDA");
        // The filler captures the columns by copy, so it does not refer to locals of the outer
        // lambda, which end when that lambda returns.
        return [=](TConfig& c) {
            c.setID(Inteiro(id));
            c.setUsaNomeCliente(NaoZero(nomeCliente));
            c.setObrigaNomeCliente(NaoZero(obrigaNome));
            c.setMostraItens(NaoZero(mostraItens));
            c.setObrigaTerItens(NaoZero(obrigaItem));
            c.setObrigaClienteCadastrado(NaoZero(comCliente));
            c.setDavPermiteMudarValorItem(NaoZero(mudarValor));
            c.setDavPermiteDescontoTotal(NaoZero(descontoTotal));
            c.setDavOS(NaoZero(emiteOS));
            c.setDavOSInformaBem(NaoZero(informaBem));
            c.setDavOSObrigaBem(NaoZero(obrigaBem));
            c.setDavOperacoes(NaoZero(lancaOperacao));
            c.setComanda(NaoZero(usaComanda));
        };
    });
}

std::unique_ptr<TListaOperacao> TServerMethods1::BuscaOperacoes(int Page, int ID) {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    // ID above 0 adds kFiltroOperacoesCodigo with ID bound as the parameter ID, while 0 or a
    // negative adds nothing: BuscaOperacoes(2, 0) reads page 2 of all operations, and
    // BuscaOperacoes(1, 15) reads page 1 of what matches operation 15.
    AbrePagina(q, sentencas::kPaginaOperacoes, Page,
               {{ID > 0, sentencas::kFiltroOperacoesCodigo, "ID", ID}});
    conn.close();
    return LeLista(q, &TListaOperacao::setListaOperacao, [](const Query& q) {
        Coluna codigo(q, "CODIGO"), descricao(q, "DESCRICAO"), descontoMaximo(q, "DESCONTOMAXIMO");
        return [=](TOperacao& o) {
            o.setID(Inteiro(codigo));
            o.setDescricao(Texto(descricao));
            o.setDescontoMaximo(Dinheiro(descontoMaximo));
        };
    });
}

std::unique_ptr<TListaPessoa> TServerMethods1::BuscaPessoas(int Page, int ID, bool Cliente,
                                                            bool Vendedor, bool Motorista,
                                                            bool Consultor) {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    // Each true role flag adds its own fragment, which binds no parameter; only the ID entry
    // carries a value. With every flag false and ID 0, the page is read with no filter.
    AbrePagina(q, sentencas::kPaginaPessoas, Page,
               {
                   {Cliente, sentencas::kFiltroPessoasCliente},
                   {Vendedor, sentencas::kFiltroPessoasVendedor},
                   {Motorista, sentencas::kFiltroPessoasMotorista},
                   {Consultor, sentencas::kFiltroPessoasConsultor},
                   {ID > 0, sentencas::kFiltroPessoasCodigo, "ID", ID},
               });
    conn.close();
    return LeLista(q, &TListaPessoa::setListaPessoa, [](const Query& q) {
        // The four role columns come back on every row, whatever flags filtered the page, so a
        // person asked for as a seller still reports whether it is also a client.
        Coluna codigo(q, "CODIGO"), nome(q, "NOME"), cpfcnpj(q, "CPFCNPJ"), rgie(q, "RGIE"),
            endereco(q, "ENDERECO"), bairro(q, "BAIRRO"), cidade(q, "NOMECIDADE"), cep(q, "CEP"),
            fone1(q, "FONE01"), fone2(q, "FONE02"), celular(q, "CELULAR"), contato(q, "CONTATO"),
            limite(q, "LIMITECREDITO"), bloqueado(q, "BLOQUEARVENDA"),
            bloqueLimite(q, "BLOQUEIALIMITE"), bloqueDebito(q, "BLOQUEIADEBITO"),
            fj(q, "PESSOAFISICAJURIDICA"), cliente(q, "CLIENTE"), vendedor(q, "VENDEDOR"),
            motorista(q, "MOTORISTA"), consultor(q, "CONSULTOR");
        return [=](TPessoa& p) {
            p.setID(Inteiro(codigo));
            p.setNome(Texto(nome));
            p.setCPFCNPJ(Texto(cpfcnpj));
            p.setRGIE(Texto(rgie));
            p.setEndereco(Texto(endereco));
            p.setBairro(Texto(bairro));
            p.setCidade(Texto(cidade));
            p.setCep(Texto(cep));
            p.setTelefone1(Texto(fone1));
            p.setTelefone2(Texto(fone2));
            p.setCelular(Texto(celular));
            p.setContato(Texto(contato));
            p.setLimite(Dinheiro(limite));
            // The person flags go through IgualA1, while the settings flags use NaoZero; a change
            // to either reader should keep each column on the test it already uses.
            p.setBloqueado(IgualA1(bloqueado));
            p.setBloqueLimite(IgualA1(bloqueLimite));
            p.setBloqueDebito(IgualA1(bloqueDebito));
            p.setFJ(Texto(fj));
            p.setCliente(IgualA1(cliente));
            p.setVendedor(IgualA1(vendedor));
            p.setMotorista(IgualA1(motorista));
            p.setConsultor(IgualA1(consultor));
        };
    });
}

std::unique_ptr<TListaProduto> TServerMethods1::BuscaProdutos(int Page, int ID) {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    // Same single filter as the operations: an ID of 0 or below reads the page of every product.
    AbrePagina(q, sentencas::kPaginaProdutos, Page,
               {{ID > 0, sentencas::kFiltroProdutosCodigo, "ID", ID}});
    conn.close();
    return LeLista(q, &TListaProduto::setListaProduto, [](const Query& q) {
        Coluna codigo(q, "CODIGO"), descricao(q, "DESCRICAO"), unidade(q, "UNIDADE"),
            preco(q, "PRECO"), barras(q, "CODIGOBARRAS");
        return [=](TProduto& p) {
            p.setID(Inteiro(codigo));
            p.setDescricao(Texto(descricao));
            p.setUnidade(Texto(unidade));
            p.setValor(Dinheiro(preco));
            p.setBarras(Texto(barras));
        };
    });
}

std::unique_ptr<TListaVeiculo> TServerMethods1::BuscaVeiculos(int Page, int ID, int IDProprietario,
                                                              const std::string& Placa) {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    // Each active filter binds its own parameter. For ID 3, Placa " abc1d23 " and IDProprietario
    // 0, ID is bound as 3 and PLACA as "ABC1D23", and the owner filter is left out.
    AbrePagina(q, sentencas::kPaginaVeiculos, Page,
               {
                   {ID > 0, sentencas::kFiltroVeiculosCodigo, "ID", ID},
                   // A plate made only of blanks still filters, on the empty plate.
                   {!Placa.empty(), sentencas::kFiltroVeiculosPlaca, "PLACA",
                    platform::text::upperAscii(platform::text::trim(Placa))},
                   {IDProprietario > 0, sentencas::kFiltroVeiculosProprietario, "IDPROPRIETARIO",
                    IDProprietario},
               });
    conn.close();
    return LeLista(q, &TListaVeiculo::setListaVeiculo, [](const Query& q) {
        Coluna codigo(q, "CODIGO"), descricao(q, "DESCRICAO"), placa(q, "PLACA"),
            idMotorista(q, "IDMOTORISTA"), motorista(q, "MOTORISTA"),
            idProprietario(q, "IDPROPRIETARIO");
        return [=](TVeiculo& v) {
            v.setID(Inteiro(codigo));
            v.setDescricao(Texto(descricao));
            v.setPlaca(Texto(placa));
            v.setIDMotorista(Inteiro(idMotorista));
            v.setNomeMotorista(Texto(motorista));
            v.setIDProprietario(Inteiro(idProprietario));
        };
    });
}

// Read methods: a failure of the reader or of the conversion answers JSON null.

std::string TServerMethods1::GetJSONProdutos(int Page, int ID) {
    // The list returned by BuscaProdutos lives until the end of this full expression, so the raw
    // pointer from get() stays valid for the whole conversion, and the list is freed right after
    // it.
    return AoFalhar("null", [&] { return ListaProdutoToJSON(BuscaProdutos(Page, ID).get()); });
}

std::string TServerMethods1::GetJSONVeiculos(int Page, int ID, int IDProprietario,
                                             const std::string& Placa) {
    // The arguments reach BuscaVeiculos in the same order this method takes them: ID, then
    // IDProprietario, then Placa.
    return AoFalhar("null", [&] {
        return ListaVeiculoToJSON(BuscaVeiculos(Page, ID, IDProprietario, Placa).get());
    });
}

// Settings take no page or filter, so this answer carries every row kConfig yields, or null when
// reading or converting fails.
std::string TServerMethods1::GetJSONConfig() {
    return AoFalhar("null", [&] { return ListaConfigToJSON(BuscaConfig().get()); });
}

// This method takes no Consultor flag, unlike BuscaPessoas; Page, ID and the three remaining role
// flags pass through in their order.
std::string TServerMethods1::GetJSONPessoas(int Page, int ID, bool Cliente, bool Vendedor,
                                            bool Motorista) {
    return AoFalhar("null", [&] {
        // The clients never ask for consultants.
        return ListaPessoaToJSON(BuscaPessoas(Page, ID, Cliente, Vendedor, Motorista, false).get());
    });
}

// A failure in reading and a failure in converting both give the text null, so a client cannot
// tell them apart from this answer alone.
std::string TServerMethods1::GetJSONOperacoes(int Page, int ID) {
    return AoFalhar("null", [&] { return ListaOperacaoToJSON(BuscaOperacoes(Page, ID).get()); });
}
