// The comanda and DAV readers of the server class and the read methods that answer them as
// JSON.
//
// A reader that reads children per row (the items of each comanda, the items and operations of
// each DAV) keeps one query per kind of child on its own connection and only rebinds the
// parent's id: the statement is prepared once per attachment, not once per row. Parent and
// children read in the one read-only transaction held on the pooled attachment, so a page of
// DAVs with their items starts no transaction of its own at all. Client values travel as bound
// parameters, never inside the statement text.

#include <exception>
#include <string>

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "server/methods/Readers.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/transfer/utComandas.h"
#include "server/transfer/utDavs.h"

// The readers' shared helpers (Readers.h).
using namespace leitores;
using platform::db::Connection;
using platform::db::Query;
using platform::db::Reads;

namespace {

// The columns of a COMANDASITENS row that a comanda item carries.
struct ColunasItemComanda {
    explicit ColunasItemComanda(const Query& q)
        : id(q, "ID"),
          idComanda(q, "IDCOMANDA"),
          idProduto(q, "IDPRODUTO"),
          idVendedor(q, "IDVENDEDOR"),
          descricao(q, "DESCRICAO"),
          quantidade(q, "QUANTIDADE"),
          obs(q, "OBS") {}
    void Preenche(TComandaItens& i) const {
        i.setID(Inteiro(id));
        i.setIDComanda(Inteiro(idComanda));
        i.setIDProduto(Inteiro(idProduto));
        i.setIDVendedor(Inteiro(idVendedor));
        i.setDescricao(Texto(descricao));
        i.setQuantidade(Dinheiro(quantidade));
        i.setObs(Texto(obs));
    }
    Coluna id, idComanda, idProduto, idVendedor, descricao, quantidade, obs;
};

// The items of one comanda that are not cancelled, in the order read; q holds
// sentencas::kItensComanda.
TArrComandaItens LeItensComanda(Query& q, int32_t idComanda) {
    q.param("IDCOMANDA").setInteger(idComanda);
    q.open();
    TArrComandaItens itens;
    if (q.eof()) return itens;
    itens.reserve(q.recordCount());
    const ColunasItemComanda colunas(q);
    for (; !q.eof(); q.next()) {
        auto item = std::make_unique<TComandaItens>();
        colunas.Preenche(*item);
        itens.push_back(std::move(item));
    }
    return itens;
}

// The items of one DAV, or no list when it has none; q holds sentencas::kItensDav.
// Failures stay here.
std::unique_ptr<TListaDavItens> LeItensDav(Query& q, int32_t ID) {
    try {
        q.param("ID").setInteger(ID);
        q.open();
        return LeLista(q, &TListaDavItens::setListaDavItens, [](const Query& q) {
            Coluna id(q, "ID"), idDav(q, "IDDAV"), idProduto(q, "IDPRODUTO"),
                idVendedor(q, "IDVENDEDOR"), descricao(q, "DESCRICAO"), quantidade(q, "QUANTIDADE"),
                obs(q, "OBS"), valorUN(q, "VALORUN"), valorDesconto(q, "VALORDESCONTO"),
                valorTotal(q, "VALORTOTAL");
            return [=](TDavItens& i) {
                i.setID(Inteiro(id));
                i.setIDDav(Inteiro(idDav));
                i.setIDProduto(Inteiro(idProduto));
                i.setIDVendedor(Inteiro(idVendedor));
                i.setDescricao(Texto(descricao));
                i.setQuantidade(Dinheiro(quantidade));
                i.setObs(Texto(obs));
                i.setValorUN(Dinheiro(valorUN));
                i.setValorDesconto(Dinheiro(valorDesconto));
                i.setValorTotal(Dinheiro(valorTotal));
            };
        });
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A page of the operations of one DAV (of every DAV when ID is 0 or less). Always a holder: a
// failure keeps the operations mapped so far, followed by empty entries up to the rows read.
std::unique_ptr<TListaDavOperacao> LeOperacoesDav(Query& q, int32_t Page, int32_t ID) {
    auto lista = std::make_unique<TListaDavOperacao>();
    try {
        AbrePagina(q, sentencas::kOperacoesDav, Page,
                   {{ID > 0, sentencas::kFiltroOperacoesDav, "ID", ID}});
        TArrDavOperacao& operacoes = lista->ListaDavOperacao();
        operacoes.resize(q.recordCount());
        if (q.eof()) return lista;
        Coluna id(q, "ID"), idOperacao(q, "IDOPERACAO"), descricao(q, "DESCRICAO"),
            valorTotal(q, "VALORTOTAL"), idPlanoVenda(q, "IDPLANOVENDA");
        for (size_t i = 0; !q.eof(); q.next(), ++i) {
            auto o = std::make_unique<TDavOperacao>();
            o->setID(Inteiro(id));
            o->setIDOperacao(Inteiro(idOperacao));
            o->setDescricao(Texto(descricao));
            o->setValorTotal(Dinheiro(valorTotal));
            o->setIDPlanoVenda(Inteiro(idPlanoVenda));
            operacoes[i] = std::move(o);
        }
    } catch (const std::exception&) {
    }
    return lista;
}

}  // namespace

std::unique_ptr<TListaComanda> TServerMethods1::BuscaComandas(int Page, int Numero, bool Itens) {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    Query qItens(conn);
    AbrePagina(q, sentencas::kPaginaComandas, Page,
               {{Numero > 0, sentencas::kFiltroComandasNumero, "NUMERO", Numero}});
    if (Itens) qItens.setSQL(sentencas::kItensComanda);
    return LeLista(q, &TListaComanda::setListaComanda, [&](const Query& q) {
        Coluna id(q, "ID"), codigo(q, "CODIGO"), barras(q, "CODIGODEBARRAS"),
            idPessoa(q, "IDPESSOA"), nomePessoa(q, "NOMEPESSOA"), obs(q, "OBS"),
            aberta(q, "ABERTA");
        return [=, &qItens](TComanda& c) {
            c.setID(Inteiro(id));
            c.setCodigo(Inteiro(codigo));
            c.setBarras(Texto(barras));
            c.setIDPessoa(Inteiro(idPessoa));
            c.setNomePessoa(Texto(nomePessoa));
            c.setObs(Texto(obs));
            c.setAberta(IgualA1(aberta));
            if (Itens) c.setItens(LeItensComanda(qItens, c.ID()));
        };
    });
}

std::unique_ptr<TListaComandaItens> TServerMethods1::BuscaComandaItens(int Page, int ID) {
    (void)Page;  // the items of a comanda come all at once
    {
        Connection conn(FDConnection1.params(), Reads::Held);
        Query qPago(conn);
        qPago.setSQL(sentencas::kPagoComanda);
        qPago.param("ID").setInteger(ID);
        qPago.open();
        const platform::Currency pago =
            qPago.eof() ? platform::Currency() : qPago.field("VALOR").asCurrency();

        Query q(conn);
        q.setSQL(sentencas::kItensComandaAberta);
        q.param("ID").setInteger(ID);
        q.open();
        // Both queries hold their rows: the place inside the database goes to the next call
        // while the items are mapped.
        conn.close();
        return LeLista(q, &TListaComandaItens::setListaComandaItens, [pago](const Query& q) {
            const ColunasItemComanda item(q);
            Coluna aberta(q, "ABERTA");
            return [=](TComandaItens& i) {
                item.Preenche(i);
                i.setValorPago(pago);
                i.setAberta(NaoZero(aberta));
            };
        });
    }
}

std::unique_ptr<TListaDav> TServerMethods1::BuscaDavs(int Page, int ID, int Tipo, int Numero,
                                                      bool Itens, const std::string& Cliente) {
    Connection conn(FDConnection1.params(), Reads::Held);
    Query q(conn);
    Query qItens(conn);
    Query qOperacoes(conn);
    AbrePagina(q, sentencas::kPaginaDavs, Page,
               {
                   {ID > 0, sentencas::kFiltroDavsCodigo, "ID", ID},
                   {Tipo > 0, sentencas::kFiltroDavsModelo, "TIPO", Tipo},
                   {Numero > 0, sentencas::kFiltroDavsNumero, "NUMERO", Numero},
                   // Only a to z are upper-cased and nothing is trimmed, so a trailing blank
                   // stays before the "%".
                   {!Cliente.empty(), sentencas::kFiltroDavsCliente, "CLIENTE",
                    platform::text::upperAscii(Cliente + "%")},
               });
    if (Itens) qItens.setSQL(sentencas::kItensDav);
    return LeLista(q, &TListaDav::setListaDav, [&](const Query& q) {
        Coluna codigo(q, "CODIGO"), idPessoa(q, "IDPESSOA"), nomePessoa(q, "NOMEPESSOA"),
            tipoDav(q, "TIPODAV"), numeroDav(q, "NUMERODAV"), valorProdutos(q, "VALORPRODUTOS"),
            valorServidos(q, "VALORSERVIDOS"), valorDescontos(q, "VALORDESCONTOS"),
            valorOutros(q, "VALOROUTROS"), valorTotal(q, "VALORTOTAL"), idVeiculo(q, "IDVEICULO"),
            placa(q, "PLACA"), km(q, "KM"), idMotorista(q, "IDMOTORISTA"), data(q, "DATA"),
            status(q, "STATUS"), documentoOrigem(q, "DOCUMENTOORIGEM"), obs(q, "OBS"),
            nomeMotorista(q, "NOMEMOTORISTA"), idVendedor(q, "IDVENDEDOR"),
            nomeVendedor(q, "NOMEVENDEDOR");
        return [=, &qItens, &qOperacoes](TDav& d) {
            d.setID(Inteiro(codigo));
            d.setIDPessoa(Inteiro(idPessoa));
            d.setNomePessoa(Texto(nomePessoa));
            d.setTipoDav(Texto(tipoDav));
            d.setNumeroDav(Inteiro(numeroDav));
            d.setValorProdutos(Dinheiro(valorProdutos));
            d.setValorServidos(Dinheiro(valorServidos));
            d.setValorDescontos(Dinheiro(valorDescontos));
            d.setValorOutros(Dinheiro(valorOutros));
            d.setValorTotal(Dinheiro(valorTotal));
            d.setIDVeiculo(Inteiro(idVeiculo));
            d.setPlaca(Texto(placa));
            d.setKM(Inteiro(km));
            d.setIDMotorista(Inteiro(idMotorista));
            d.setData(Data(data));
            d.setStatus(Texto(status));
            d.setDocumentoOrigem(Inteiro(documentoOrigem));
            d.setObs(Texto(obs));
            d.setNomeMotorista(Texto(nomeMotorista));
            d.setIDVendedor(Inteiro(idVendedor));
            d.setNomeVendedor(Texto(nomeVendedor));
            if (Itens) {
                auto itens = LeItensDav(qItens, d.ID());
                if (itens) d.setItens(std::move(itens->ListaDavItens()));
            }
            d.setOperacoes(std::move(LeOperacoesDav(qOperacoes, 0, d.ID())->ListaDavOperacao()));
        };
    });
}

std::unique_ptr<TListaDavItens> TServerMethods1::BuscaDavItens(int Page, int ID) {
    (void)Page;  // every item of the DAV is read
    {
        Connection conn(FDConnection1.params(), Reads::Held);
        Query q(conn);
        q.setSQL(sentencas::kItensDav);
        return LeItensDav(q, ID);
    }
}

std::unique_ptr<TListaDavOperacao> TServerMethods1::BuscaDavOperacoes(int Page, int ID) {
    try {
        Connection conn(FDConnection1.params(), Reads::Held);
        Query q(conn);
        return LeOperacoesDav(q, Page, ID);
    } catch (const std::exception&) {
        return std::make_unique<TListaDavOperacao>();
    }
}

// Read methods: a failure of the reader or of the conversion answers JSON null.

std::string TServerMethods1::GetJSONComandas(int Page, int Numero, bool Itens) {
    return AoFalhar("null",
                    [&] { return ListaComandaToJSON(BuscaComandas(Page, Numero, Itens).get()); });
}

std::string TServerMethods1::GetJSONDavs(int Page, int ID, int Numero, int Tipo, bool Itens,
                                         const std::string& Cliente) {
    return AoFalhar("null", [&] {
        return ListaDavToJSON(BuscaDavs(Page, ID, Tipo, Numero, Itens, Cliente).get());
    });
}

std::string TServerMethods1::GetJSONComandasItens(int Page, int ID) {
    return AoFalhar("null",
                    [&] { return ListaComandaItensToJSON(BuscaComandaItens(Page, ID).get()); });
}
