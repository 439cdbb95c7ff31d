/*
 * Tests the conversion of the transfer lists of persons, comandas, DAVs, vehicles and other
 * classes to and from JSON. Builders at the top fill objects with edge values: quotes and
 * backslashes, multi-byte UTF-8, the ends of 32-bit range and four-decimal money. The ListaToJSON
 * tests check the envelope of "type", a depth-first "id" and "fields", each class's field order,
 * the number text and, against ReferenceWriter, every byte. The JSONToLista tests read text back,
 * covering round trips, "ref" copies, loose input clients may send, and input that must throw
 * TransferError.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/datetime/DateTime.h"
#include "server/transfer/utComandas.h"
#include "server/transfer/utConfig.h"
#include "server/transfer/utDavs.h"
#include "server/transfer/utOperacoes.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utProdutos.h"
#include "server/transfer/utVeiculos.h"

namespace {

using platform::Currency;

// Dereferences the parse result without a check, so only text that parses may be passed, such as
// "1.5" or "-0.0001".
Currency money(const char* text) { return *Currency::parse(text); }

// Every person gets the same values except ID and name, so expected JSON can share one tail of
// fields. The address holds quotes and the contact a backslash, so both escapes are tested.
std::unique_ptr<TPessoa> pessoa(int32_t id, const std::string& nome) {
    auto p = std::make_unique<TPessoa>();
    p->setID(id);
    p->setNome(nome);
    p->setCPFCNPJ("123.456.789-09");
    p->setRGIE("MG-12.345.678");
    p->setEndereco("Rua \"A\", 10");
    p->setBairro("Centro");
    p->setCidade("S\xC3\xA3o Paulo");
    p->setCep("01000-000");
    p->setTelefone1("1111");
    p->setTelefone2("2222");
    p->setCelular("9999");
    p->setContato("Ana\\Bia");
    p->setLimite(money("1500.25"));
    p->setBloqueado(true);
    p->setBloqueLimite(false);
    p->setBloqueDebito(true);
    p->setFJ("F");
    p->setCliente(true);
    p->setVendedor(false);
    p->setMotorista(true);
    p->setConsultor(false);
    return p;
}

// The product id follows the item id (300 + id); ValorTotal 12.5 equals the paid 10 plus the open
// 2.5.
std::unique_ptr<TComandaItens> comandaItem(int32_t id) {
    auto i = std::make_unique<TComandaItens>();
    i->setID(id);
    i->setIDComanda(7);
    i->setIDProduto(300 + id);
    i->setIDVendedor(4);
    i->setDescricao("Cerveja");
    i->setQuantidade(money("1.5"));
    i->setObs("gelada");
    i->setValorPago(money("10"));
    i->setValorAberto(money("2.5"));
    i->setValorTotal(money("12.5"));
    i->setAberta(true);
    return i;
}

// Item ids are id * 10 + k, e.g. comanda(1, 2) holds items 10 and 11, so items of different
// comandas never share an id.
std::unique_ptr<TComanda> comanda(int32_t id, int itens) {
    auto c = std::make_unique<TComanda>();
    c->setID(id);
    c->setCodigo(12);
    c->setBarras("789");
    c->setIDPessoa(3);
    c->setNomePessoa("Jo\xC3\xA3o");
    c->setObs("mesa 4");
    c->setValor(money("0.5"));
    c->setAberta(true);
    for (int k = 0; k < itens; ++k) c->Itens().push_back(comandaItem(id * 10 + k));
    return c;
}

// A DAV at the edges: KM -1, the largest int32 as DocumentoOrigem, the smallest as IDVendedor, a
// discount one raw unit below zero and an empty Obs.
std::unique_ptr<TDav> dav(int32_t id, int itens, int operacoes) {
    auto d = std::make_unique<TDav>();
    d->setID(id);
    d->setIDPessoa(3);
    d->setNomePessoa("Maria");
    d->setTipoDav("92");
    d->setNumeroDav(15);
    d->setValorProdutos(money("100.1"));
    d->setValorServidos(money("20"));
    d->setValorDescontos(money("-0.0001"));
    d->setValorOutros(money("1234.5678"));
    d->setValorTotal(money("120.0999"));
    d->setIDVeiculo(8);
    d->setPlaca("ABC1234");
    d->setKM(-1);
    d->setIDMotorista(5);
    // DavDateAndMoneyValues expects this date to be written as serial day 45291.
    d->setData(platform::encodeDate(2023, 12, 31));
    d->setStatus("A");
    d->setDocumentoOrigem(2147483647);
    d->setObs("");
    d->setNomeMotorista("Z\xC3\xA9");
    // Written as -2147483647 - 1 because 2147483648 does not fit an int, so negating that literal
    // would not give an int32.
    d->setIDVendedor(-2147483647 - 1);
    d->setNomeVendedor("Vend");
    for (int k = 0; k < itens; ++k) {
        auto i = std::make_unique<TDavItens>();
        // Item ids run -1, -2, …, so negative ids are carried as well.
        i->setID(-1 - k);
        i->setIDDav(id);
        i->setIDProduto(50 + k);
        i->setIDVendedor(4);
        i->setDescricao("Pneu");
        i->setQuantidade(money("4"));
        i->setObs("aro 15");
        i->setValorUN(money("250.125"));
        i->setValorDesconto(money("0.5"));
        i->setValorTotal(money("1000"));
        d->Itens().push_back(std::move(i));
    }
    for (int k = 0; k < operacoes; ++k) {
        auto o = std::make_unique<TDavOperacao>();
        o->setID(90 + k);
        o->setIDOperacao(1);
        o->setDescricao("Dinheiro");
        o->setValorTotal(money("120.0999"));
        o->setIDPlanoVenda(1);
        d->Operacoes().push_back(std::move(o));
    }
    return d;
}

TEST(ListaToJSON, PersonListInDeclarationOrder) {
    TListaPessoa lista;
    lista.ListaPessoa().push_back(pessoa(1, "Ana"));
    // A negative id and an empty name must not change the form of the object.
    lista.ListaPessoa().push_back(pessoa(-2, ""));
    // The shared tail after FNome, closing each person with "}}". The address shows the quote
    // escaped as \" and the contact shows the backslash doubled in the JSON.
    const std::string pessoaFields =
        "\"FCPFCNPJ\":\"123.456.789-09\",\"FRGIE\":\"MG-12.345.678\","
        "\"FEndereco\":\"Rua \\\"A\\\", 10\",\"FBairro\":\"Centro\","
        "\"FCidade\":\"S\xC3\xA3o Paulo\",\"FCep\":\"01000-000\",\"FTelefone1\":\"1111\","
        "\"FTelefone2\":\"2222\",\"FCelular\":\"9999\",\"FContato\":\"Ana\\\\Bia\","
        "\"FLimite\":1500.25,\"FBloqueado\":true,\"FBloqueLimite\":false,"
        "\"FBloqueDebito\":true,\"FFJ\":\"F\",\"FMotorista\":true,\"FCliente\":true,"
        "\"FVendedor\":false,\"FConsultor\":false}}";
    // The list takes id 1 and the two persons ids 2 and 3, in the order they were added.
    EXPECT_EQ(ListaPessoaToJSON(&lista),
              "{\"type\":\"utPessoas.TListaPessoa\",\"id\":1,\"fields\":{\"FListaPessoa\":["
              "{\"type\":\"utPessoas.TPessoa\",\"id\":2,\"fields\":{\"FID\":1,\"FNome\":\"Ana\"," +
                  pessoaFields +
                  ",{\"type\":\"utPessoas.TPessoa\",\"id\":3,\"fields\":{\"FID\":-2,"
                  "\"FNome\":\"\"," +
                  pessoaFields + "]}}");
}

TEST(ListaToJSON, EmptyAndAbsentLists) {
    static const struct {
        std::function<std::string()> write;
        const char* expected;
    } kCases[] = {
        {[] { return ListaPessoaToJSON(nullptr); }, "null"},
        {[] { return ListaDavToJSON(nullptr); }, "null"},
        {[] {
             TListaPessoa l;
             return ListaPessoaToJSON(&l);
         },
         R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[]}})"},
        {[] {
             TListaComanda l;
             l.ListaComanda().push_back(std::make_unique<TComanda>());
             return ListaComandaToJSON(&l);
         },
         R"({"type":"utComandas.TListaComanda","id":1,"fields":{"FListaComanda":[)"
         R"({"type":"utComandas.TComanda","id":2,"fields":{"FID":0,"FCodigo":0,"FBarras":"",)"
         R"("FIDPessoa":0,"FNomePessoa":"","FObs":"","FValor":0,"FAberta":false,"FItens":[]}}]}})"},
        {[] {
             TListaOperacao l;
             auto o = std::make_unique<TOperacao>();
             o->setID(3);
             o->setDescricao("Cart\xC3\xA3o");
             o->setDescontoMaximo(money("10"));
             l.ListaOperacao().push_back(std::move(o));
             return ListaOperacaoToJSON(&l);
         },
         R"({"type":"utOperacoes.TListaOperacao","id":1,"fields":{"FListaOperacao":[)"
         R"({"type":"utOperacoes.TOperacao","id":2,"fields":{"FID":3,"FDescricao":"Cartão",)"
         R"("FDescontoMaximo":10}}]}})"},
        // An entry left empty by a failed read travels as null and takes no number.
        {[] {
             TListaVeiculo l;
             l.ListaVeiculo().push_back(nullptr);
             l.ListaVeiculo().push_back(std::make_unique<TVeiculo>());
             return ListaVeiculoToJSON(&l);
         },
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[null,)"
         R"({"type":"utVeiculos.TVeiculo","id":2,"fields":{"FID":0,"FDescricao":"","FPlaca":"",)"
         R"("FIDMotorista":0,"FNomeMotorista":"","FIDProprietario":0}}]}})"},
    };
    // Each case writes its holder afresh; the expected text is the whole output, so every byte
    // counts.
    for (const auto& c : kCases) EXPECT_EQ(c.write(), c.expected);
}

// The "type" and "id" of every object of a JSON value, in the order written.
void collect(const platform::rest::JsonValue& v, std::vector<std::pair<std::string, int>>& out) {
    // Records an object's pair before walking into its members, giving a pre-order sequence that
    // follows the order ids are handed out while writing.
    if (v.IsArray()) {
        for (const auto& e : v.GetArray()) collect(e, out);
    } else if (v.IsObject()) {
        // Only objects carrying both keys are recorded; arrays and the "fields" object are only
        // walked through.
        if (v.HasMember("type") && v.HasMember("id"))
            out.emplace_back(v["type"].GetString(), v["id"].GetInt());
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) collect(m->value, out);
    }
}

TEST(ListaToJSON, NumbersObjectsDepthFirst) {
    TListaComanda comandas;
    // The first comanda has two items and the second none, so the second comanda's number comes
    // right after the first one's items.
    comandas.ListaComanda().push_back(comanda(1, 2));
    comandas.ListaComanda().push_back(comanda(2, 0));
    TListaDav davs;
    davs.ListaDav().push_back(dav(1, 2, 1));
    davs.ListaDav().push_back(dav(2, 0, 2));
    using Seq = std::vector<std::pair<std::string, int>>;
    static const struct {
        const char* name;
        Seq expected;
    } kCases[] = {
        {"comandas",
         {{"utComandas.TListaComanda", 1},
          {"utComandas.TComanda", 2},
          {"utComandas.TComandaItens", 3},
          {"utComandas.TComandaItens", 4},
          {"utComandas.TComanda", 5}}},
        {"davs",
         {{"utDavs.TListaDav", 1},
          {"utDavs.TDav", 2},
          {"utDavs.TDavItens", 3},
          {"utDavs.TDavItens", 4},
          {"utDavs.TDavOperacao", 5},
          {"utDavs.TDav", 6},
          {"utDavs.TDavOperacao", 7},
          {"utDavs.TDavOperacao", 8}}},
    };
    for (const auto& c : kCases) {
        // The case name picks which of the two holders is written.
        const std::string json = std::string(c.name) == "comandas" ? ListaComandaToJSON(&comandas)
                                                                   : ListaDavToJSON(&davs);
        platform::rest::JsonDocument d;
        d.Parse(json.c_str());
        ASSERT_FALSE(d.HasParseError()) << json;
        Seq seq;
        collect(d, seq);
        // In the DAV case the first DAV's items take 3 and 4 before its operation takes 5, because
        // FItens comes before FOperacoes; the second DAV takes 6 and its operations 7 and 8.
        EXPECT_EQ(seq, c.expected) << c.name;
    }
}

// The member names of "fields" of the first object of each class in a JSON value.
void fieldNames(const platform::rest::JsonValue& v,
                std::map<std::string, std::vector<std::string>>& out) {
    // Only the first object of a class fills in its names, when the entry is still empty; later
    // objects of that class are only searched for nested objects.
    if (v.IsArray()) {
        for (const auto& e : v.GetArray()) fieldNames(e, out);
    } else if (v.IsObject() && v.HasMember("fields")) {
        auto& names = out[v["type"].GetString()];
        const bool first = names.empty();
        for (auto m = v["fields"].MemberBegin(); m != v["fields"].MemberEnd(); ++m) {
            if (first) names.push_back(m->name.GetString());
            // Recursing into each field's value reaches the lists nested inside, such as a
            // comanda's items or a DAV's operations.
            fieldNames(m->value, out);
        }
    }
}

TEST(ListaToJSON, FieldsOfEveryClassInDeclarationOrder) {
    using Names = std::vector<std::string>;
    // TDav's order is neither alphabetical nor grouped by kind; it is the order its form declares,
    // so moving a field there changes this test.
    static const std::map<std::string, Names> kExpected = {
        {"utComandas.TListaComanda", {"FListaComanda"}},
        {"utComandas.TComanda",
         {"FID", "FCodigo", "FBarras", "FIDPessoa", "FNomePessoa", "FObs", "FValor", "FAberta",
          "FItens"}},
        {"utComandas.TComandaItens",
         {"FID", "FIDComanda", "FIDProduto", "FIDVendedor", "FDescricao", "FQuantidade", "FObs",
          "FValorTotal", "FValorPago", "FValorAberto", "FAberta"}},
        {"utComandas.TListaComandaItens", {"FListaItens"}},
        {"utConfig.TListaConfig", {"FListaConfig"}},
        {"utConfig.TConfig",
         {"FID", "FObrigaNomeCliente", "FUsaNomeCliente", "FObrigaTerItens", "FMostraItens",
          "FObrigaClienteCadastrado", "FDavPermiteMudarValorItem", "FDavPermiteDescontoTotal",
          "FDavOS", "FDavOSInformaBem", "FDavOperacoes", "FDavPrevenda", "FDavOrcamento",
          "FComanda", "FDavOSObrigaBem"}},
        {"utProdutos.TListaProduto", {"FListaProduto"}},
        {"utProdutos.TProduto", {"FID", "FDescricao", "FEstoque", "FUnidade", "FValor", "FBarras"}},
        {"utDavs.TListaDav", {"FListaDav"}},
        {"utDavs.TDav",
         {"FID",
          "FIDPessoa",
          "FNomePessoa",
          "FTipoDav",
          "FNumeroDav",
          "FValorProdutos",
          "FValorDescontos",
          "FKM",
          "FValorServidos",
          "FIDVeiculo",
          "FDocumentoOrigem",
          "FStatus",
          "FIDMotorista",
          "FValorTotal",
          "FValorOutros",
          "FPlaca",
          "FData",
          "FObs",
          "FNomeMotorista",
          "FItens",
          "FOperacoes",
          "FIDVendedor",
          "FNomeVendedor"}},
        {"utDavs.TDavItens",
         {"FID", "FIDDav", "FIDProduto", "FIDVendedor", "FDescricao", "FQuantidade", "FObs",
          "FValorTotal", "FAberta", "FValorUN", "FValorDesconto"}},
        {"utDavs.TDavOperacao",
         {"FID", "FIDPlanoVenda", "FDescricao", "FIDOperacao", "FValorTotal"}},
        {"utOperacoes.TListaOperacao", {"FListaOperacao"}},
        {"utOperacoes.TOperacao", {"FID", "FDescricao", "FDescontoMaximo"}},
        {"utVeiculos.TListaVeiculo", {"FListaVeiculo"}},
        {"utVeiculos.TVeiculo",
         {"FID", "FDescricao", "FPlaca", "FIDMotorista", "FNomeMotorista", "FIDProprietario"}},
    };
    // Each holder gets one element, and the comanda and DAV have nested ones, so every class
    // appears at least once.
    TListaComanda comandas;
    comandas.ListaComanda().push_back(comanda(1, 1));
    TListaComandaItens itens;
    itens.ListaComandaItens().push_back(comandaItem(1));
    TListaConfig config;
    config.ListaConfig().push_back(std::make_unique<TConfig>());
    TListaProduto produtos;
    produtos.ListaProduto().push_back(std::make_unique<TProduto>());
    TListaDav davs;
    davs.ListaDav().push_back(dav(1, 1, 1));
    TListaOperacao operacoes;
    operacoes.ListaOperacao().push_back(std::make_unique<TOperacao>());
    TListaVeiculo veiculos;
    veiculos.ListaVeiculo().push_back(std::make_unique<TVeiculo>());

    std::map<std::string, Names> seen;
    // The field names of all seven holders collect in one map before the single comparison.
    for (const std::string& json :
         {ListaComandaToJSON(&comandas), ListaComandaItensToJSON(&itens),
          ListaConfigToJSON(&config), ListaProdutoToJSON(&produtos), ListaDavToJSON(&davs),
          ListaOperacaoToJSON(&operacoes), ListaVeiculoToJSON(&veiculos)}) {
        platform::rest::JsonDocument d;
        d.Parse(json.c_str());
        ASSERT_FALSE(d.HasParseError()) << json;
        fieldNames(d, seen);
    }
    EXPECT_EQ(seen, kExpected);
}

TEST(ListaToJSON, DavDateAndMoneyValues) {
    TListaDav davs;
    davs.ListaDav().push_back(dav(1, 1, 0));
    davs.ListaDav()[0]->setValorTotal(money("922337203685477.5807"));
    const std::string json = ListaDavToJSON(&davs);
    // Money keeps up to four decimals as given, a whole quantity is written as 4 with no point,
    // and the huge total is expected as 922337203685478. Each fragment ends in a comma, so 100.1
    // cannot match inside a longer number such as 100.15.
    static const char* const kFragments[] = {
        "\"FData\":45291,",
        "\"FValorProdutos\":100.1,",
        "\"FValorDescontos\":-0.0001,",
        "\"FValorOutros\":1234.5678,",
        "\"FValorTotal\":922337203685478,",
        "\"FValorUN\":250.125,",
        "\"FQuantidade\":4,",
        "\"FAberta\":false,",
    };
    for (const char* f : kFragments) EXPECT_NE(json.find(f), std::string::npos) << f;

    // Noon is half a day, so the date becomes 45291 + 0.5 = 45291.5.
    davs.ListaDav()[0]->setData(platform::encodeDate(2023, 12, 31) +
                                platform::encodeTime(12, 0, 0));
    EXPECT_NE(ListaDavToJSON(&davs).find("\"FData\":45291.5,"), std::string::npos);
}

// The form as rapidjson's writer writes it, field by field: the lists' JSON must equal it byte
// for byte, escapes included, as the suite's clients have always received it.
class ReferenceWriter {
public:
    // Writes the same form as the library: T::Campos calls one operator() overload per field,
    // chosen by the field's C++ type.
    explicit ReferenceWriter(transfer::JsonWriter& w) : m_w(w) {}
    template <class T>
    void object(const T& obj) {
        m_w.StartObject();
        m_w.Key("type");
        m_w.String(T::kTipo.data(), static_cast<rapidjson::SizeType>(T::kTipo.size()));
        m_w.Key("id");
        // The id is taken before the fields are written, so a parent always gets a lower number
        // than its children; a fresh writer starts at 1.
        m_w.Int(m_id++);
        m_w.Key("fields");
        m_w.StartObject();
        T::Campos(*this, obj);
        m_w.EndObject();
        m_w.EndObject();
    }
    void operator()(const char* name, int32_t v) {
        m_w.Key(name);
        m_w.Int(v);
    }
    void operator()(const char* name, const std::string& v) {
        m_w.Key(name);
        m_w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    }
    // Money and dates go through the transfer library's own text functions, so this writer checks
    // the structure and string escaping; the number text itself is checked in
    // DavDateAndMoneyValues.
    void operator()(const char* name, Currency v) { raw(name, transfer::moneyText(v)); }
    void operator()(const char* name, bool v) {
        m_w.Key(name);
        m_w.Bool(v);
    }
    void operator()(const char* name, platform::DateTime v) { raw(name, transfer::dateText(v)); }
    template <class T>
    void operator()(const char* name, const std::vector<std::unique_ptr<T>>& list) {
        m_w.Key(name);
        m_w.StartArray();
        for (const auto& item : list) {
            // A null entry is written as null without using an id, as EmptyAndAbsentLists shows
            // for vehicles.
            if (item)
                object(*item);
            else
                m_w.Null();
        }
        m_w.EndArray();
    }

private:
    void raw(const char* name, const std::string& text) {
        m_w.Key(name);
        // kNumberType puts the text in unquoted, as a number.
        m_w.RawValue(text.data(), text.size(), rapidjson::kNumberType);
    }
    transfer::JsonWriter& m_w;
    int m_id = 1;
};

template <class T>
std::string reference(const T& holder) {
    // A new buffer and writer for each call, so every holder's ids start again at 1.
    platform::rest::JsonBuffer buffer;
    transfer::JsonWriter writer(buffer);
    ReferenceWriter(writer).object(holder);
    return std::string(buffer.GetString(), buffer.GetSize());
}

TEST(ListaToJSON, ByteForByteAsRapidjsonWritesTheForm) {
    // Every byte below 0x20, the quote, the backslash, the slash, DEL and characters of two,
    // three and four bytes.
    std::string estranho;
    // The 32 control characters 0x00 to 0x1F, each of which JSON must escape.
    for (int c = 0; c < 0x20; ++c) estranho += static_cast<char>(c);
    estranho += "\"\\/\x7F \xC3\xA7\xE2\x82\xAC\xF0\x9F\x98\x80 fim";
    // Seven texts; each person gets one as name and the same text twice as contact.
    static const std::string kTextos[] = {"", "Ana", estranho, "a\"b", "\\", "\n", "x\x1Fy"};

    TListaPessoa pessoas;
    for (const std::string& t : kTextos) {
        // Ids 0 to 6 come from the list's size before each push.
        pessoas.ListaPessoa().push_back(
            pessoa(static_cast<int32_t>(pessoas.ListaPessoa().size()), t));
        pessoas.ListaPessoa().back()->setContato(t + t);
    }
    pessoas.ListaPessoa().push_back(nullptr);  // a reader's empty entry travels as null
    TListaComanda comandas;
    comandas.ListaComanda().push_back(comanda(1, 3));
    comandas.ListaComanda().push_back(comanda(2, 0));
    comandas.ListaComanda().back()->setObs(estranho);
    TListaDav davs;
    davs.ListaDav().push_back(dav(1, 2, 1));
    davs.ListaDav().push_back(nullptr);
    davs.ListaDav().push_back(dav(3, 0, 2));
    // 10:30:15 on day 45291, so a date with a time of day is compared too.
    davs.ListaDav().back()->setData(45291 + platform::encodeTime(10, 30, 15));
    // The last DAV's item list ends with a null, so nulls inside nested lists are compared as
    // well.
    davs.ListaDav().back()->Itens().push_back(nullptr);
    TListaComandaItens itens;
    itens.ListaComandaItens().push_back(comandaItem(4));
    TListaProduto produtos;
    for (int i = 0; i < 3; ++i) {
        auto p = std::make_unique<TProduto>();
        p->setID(-i);
        p->setDescricao(kTextos[i + 1]);
        // Raw amounts -123456789, 0 and 123456789 for i = 0, 1 and 2: a negative, a zero and a
        // positive value.
        p->setValor(Currency::fromRaw(int64_t{123456789} * (i - 1)));
        produtos.ListaProduto().push_back(std::move(p));
    }
    TListaVeiculo veiculos;
    veiculos.ListaVeiculo().push_back(std::make_unique<TVeiculo>());
    TListaOperacao operacoes;
    // The operations holder stays empty, so an empty array is compared too.
    TListaConfig config;
    config.ListaConfig().push_back(std::make_unique<TConfig>());
    config.ListaConfig().back()->setDavOS(true);

    EXPECT_EQ(ListaPessoaToJSON(&pessoas), reference(pessoas));
    EXPECT_EQ(ListaComandaToJSON(&comandas), reference(comandas));
    EXPECT_EQ(ListaDavToJSON(&davs), reference(davs));
    EXPECT_EQ(ListaComandaItensToJSON(&itens), reference(itens));
    EXPECT_EQ(ListaProdutoToJSON(&produtos), reference(produtos));
    EXPECT_EQ(ListaVeiculoToJSON(&veiculos), reference(veiculos));
    EXPECT_EQ(ListaOperacaoToJSON(&operacoes), reference(operacoes));
    EXPECT_EQ(ListaConfigToJSON(&config), reference(config));
}

TEST(ListaToJSON, StreamsIntoAnEnvelope) {
    TListaVeiculo veiculos;
    auto v = std::make_unique<TVeiculo>();
    v->setID(4);
    v->setPlaca("ABC1234");
    veiculos.ListaVeiculo().push_back(std::move(v));

    platform::rest::JsonBuffer buffer;
    transfer::JsonWriter writer(buffer);
    writer.StartObject();
    writer.Key("result");
    writer.StartArray();
    // This form writes into the caller's writer; given nullptr it writes null in the same place.
    ListaVeiculoToJSON(&veiculos, writer);
    ListaVeiculoToJSON(nullptr, writer);
    writer.EndArray();
    writer.EndObject();
    // IsComplete holds only once the root object is closed.
    EXPECT_TRUE(writer.IsComplete());
    EXPECT_EQ(std::string(buffer.GetString()),
              "{\"result\":[" + ListaVeiculoToJSON(&veiculos) + ",null]}");

    // A value that cannot be written leaves the envelope untouched, so null can take its place.
    veiculos.ListaVeiculo()[0]->setDescricao("\xE3");  // a Latin-1 byte, not UTF-8
    platform::rest::JsonBuffer buffer2;
    transfer::JsonWriter writer2(buffer2);
    writer2.StartObject();
    writer2.Key("result");
    writer2.StartArray();
    // The throw leaves writer2 still inside the array with nothing added, so Null becomes its only
    // element and the text is {"result":[null]}.
    EXPECT_THROW(ListaVeiculoToJSON(&veiculos, writer2), TransferError);
    writer2.Null();
    writer2.EndArray();
    writer2.EndObject();
    EXPECT_EQ(std::string(buffer2.GetString()), "{\"result\":[null]}");
    // The form that returns text throws the same error for the same value.
    EXPECT_THROW(ListaVeiculoToJSON(&veiculos), TransferError);
}

// A list of class T read from JSON text by the generic reader, written again.
template <class T, std::string (*write)(const T*)>
std::string viaGenericReader(const std::string& json) {
    // Parses the text, builds a T with the generic reader and writes it again. The writer is a
    // template argument, so the result fits the same std::function slot as the named readers.
    return write(transfer::fromJson<T>(transfer::parseJson(json)).get());
}

// Every holder goes to JSON and back unchanged: the second writing equals the first.
TEST(JSONToLista, RoundTripsOfEveryHolder) {
    TListaPessoa pessoas;
    pessoas.ListaPessoa().push_back(pessoa(1, "Ana"));
    pessoas.ListaPessoa().push_back(pessoa(2, "Bia"));
    TListaComanda comandas;
    comandas.ListaComanda().push_back(comanda(1, 2));
    comandas.ListaComanda().push_back(comanda(2, 0));
    TListaDav davs;
    davs.ListaDav().push_back(dav(1, 2, 1));
    davs.ListaDav().push_back(dav(2, 0, 0));
    davs.ListaDav()[1]->setData(45291 + platform::encodeTime(10, 30, 15));
    TListaVeiculo veiculos;
    auto v = std::make_unique<TVeiculo>();
    v->setID(9);
    v->setDescricao("Gol");
    v->setPlaca("XYZ9A88");
    v->setIDMotorista(5);
    v->setNomeMotorista("Z\xC3\xA9");
    v->setIDProprietario(3);
    veiculos.ListaVeiculo().push_back(std::move(v));
    TListaConfig config;
    auto c = std::make_unique<TConfig>();
    c->setID(1);
    c->setUsaNomeCliente(true);
    c->setDavOSObrigaBem(true);
    config.ListaConfig().push_back(std::move(c));
    TListaProduto produtos;
    auto p = std::make_unique<TProduto>();
    p->setID(77);
    p->setDescricao("Arroz 5kg");
    p->setEstoque(money("-3.25"));
    p->setUnidade("UN");
    p->setValor(money("1234.5678"));
    p->setBarras("7891234567895");
    produtos.ListaProduto().push_back(std::move(p));
    TListaOperacao operacoes;
    operacoes.ListaOperacao().push_back(std::make_unique<TOperacao>());
    TListaComandaItens itens;
    itens.ListaComandaItens().push_back(comandaItem(3));

    // kRoutines and written are matched by index below, so an entry added to one must go in the
    // same place in the other.
    static const struct {
        const char* name;
        std::function<std::string(const std::string&)> again;
    } kRoutines[] = {
        {"pessoas",
         [](const std::string& j) { return ListaPessoaToJSON(JSONToListaPessoa(j).get()); }},
        {"comandas",
         [](const std::string& j) { return ListaComandaToJSON(JSONToListaComanda(j).get()); }},
        {"davs", [](const std::string& j) { return ListaDavToJSON(JSONToListaDav(j).get()); }},
        {"veiculos",
         [](const std::string& j) { return ListaVeiculoToJSON(JSONToListaVeiculo(j).get()); }},
        // Lists that only travel out read back through the same generic reader.
        {"config", viaGenericReader<TListaConfig, ListaConfigToJSON>},
        {"produtos", viaGenericReader<TListaProduto, ListaProdutoToJSON>},
        {"operacoes", viaGenericReader<TListaOperacao, ListaOperacaoToJSON>},
        {"itens", viaGenericReader<TListaComandaItens, ListaComandaItensToJSON>},
    };
    const std::string written[] = {
        ListaPessoaToJSON(&pessoas),     ListaComandaToJSON(&comandas),
        ListaDavToJSON(&davs),           ListaVeiculoToJSON(&veiculos),
        ListaConfigToJSON(&config),      ListaProdutoToJSON(&produtos),
        ListaOperacaoToJSON(&operacoes), ListaComandaItensToJSON(&itens),
    };
    // Each reading written again must give exactly the first text, ids and field order included.
    for (size_t k = 0; k < std::size(kRoutines); ++k)
        EXPECT_EQ(kRoutines[k].again(written[k]), written[k]) << kRoutines[k].name;

    // And the values land in the right fields.
    auto back = JSONToListaDav(ListaDavToJSON(&davs));
    ASSERT_EQ(back->ListaDav().size(), 2u);
    const TDav& d = *back->ListaDav()[0];
    EXPECT_EQ(d.ID(), 1);
    EXPECT_EQ(d.KM(), -1);
    EXPECT_EQ(d.DocumentoOrigem(), 2147483647);
    EXPECT_EQ(d.IDVendedor(), -2147483647 - 1);
    // raw is the value times 10000: 1234.5678 gives 12345678 and -0.0001 gives -1.
    EXPECT_EQ(d.ValorOutros().raw(), 12345678);
    EXPECT_EQ(d.ValorDescontos().raw(), -1);
    EXPECT_EQ(d.Data(), 45291);
    EXPECT_EQ(d.NomeMotorista(), "Z\xC3\xA9");
    ASSERT_EQ(d.Itens().size(), 2u);
    // The second item of dav(1, 2, 1) has id -1 - 1 = -2.
    EXPECT_EQ(d.Itens()[1]->ID(), -2);
    // 250.125 gives raw 2501250, and the operation's 120.0999 gives 1200999.
    EXPECT_EQ(d.Itens()[1]->ValorUN().raw(), 2501250);
    ASSERT_EQ(d.Operacoes().size(), 1u);
    EXPECT_EQ(d.Operacoes()[0]->ValorTotal().raw(), 1200999);
    // Compared within 1e-9 because the time of day is a fraction of a day held as floating point.
    EXPECT_NEAR(back->ListaDav()[1]->Data(), 45291 + platform::encodeTime(10, 30, 15), 1e-9);
}

TEST(JSONToLista, NullGivesNoList) {
    // The text null, with or without surrounding spaces, gives no list at all rather than an empty
    // list or an error.
    EXPECT_EQ(JSONToListaPessoa("null"), nullptr);
    EXPECT_EQ(JSONToListaComanda(" null "), nullptr);
    platform::rest::JsonValue nullValue;
    // A value made by the default constructor is null, and the parsed-value overloads answer it
    // with nullptr too.
    EXPECT_EQ(JSONToListaDav(nullValue), nullptr);
    EXPECT_EQ(JSONToListaVeiculo(nullValue), nullptr);
}

TEST(JSONToLista, LenientReadings) {
    // What clients may send besides what the writer writes.
    static const struct {
        const char* name;
        const char* json;
        const char* expected;  // the list written again
    } kCases[] = {
        {"fields the JSON omits keep a new object's values; members in any order",
         R"({"fields":{"FListaVeiculo":[{"fields":{"FPlaca":"ABC1234"},"id":0,
             "type":"utVeiculos.TVeiculo"}]},"id":77,"type":"utVeiculos.TListaVeiculo"})",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[)"
         R"({"type":"utVeiculos.TVeiculo","id":2,"fields":{"FID":0,"FDescricao":"",)"
         R"("FPlaca":"ABC1234","FIDMotorista":0,"FNomeMotorista":"","FIDProprietario":0}}]}})"},
        {"null list, numbers as strings, a number as text, null values, other letter case",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"extra":true,"fields":{"FListaVeiculo":[
             {"type":"utVeiculos.TVeiculo","id":1,"fields":{"fid":"12","FDescricao":3.5,
              "FPlaca":null,"FIDMotorista":null,"FIDPROPRIETARIO":-4}}]}})",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[)"
         R"({"type":"utVeiculos.TVeiculo","id":2,"fields":{"FID":12,"FDescricao":"3.5",)"
         R"("FPlaca":"","FIDMotorista":0,"FNomeMotorista":"","FIDProprietario":-4}}]}})"},
        {"a null list",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":null}})",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[]}})"},
        {"no fields at all", R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{}})",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[]}})"},
    };
    // Each accepted text is written back in the writer's own form, with ids renumbered from 1 and
    // every field present.
    for (const auto& c : kCases) {
        auto lista = JSONToListaVeiculo(c.json);
        ASSERT_NE(lista, nullptr) << c.name;
        EXPECT_EQ(ListaVeiculoToJSON(lista.get()), c.expected) << c.name;
    }

    auto pessoas = JSONToListaPessoa(
        R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[
            {"type":"utPessoas.TPessoa","id":2,"fields":{"FID":5,"FNome":"Ana"}}]}})");
    ASSERT_EQ(pessoas->ListaPessoa().size(), 1u);
    // A person without FLimite or FCliente keeps a new object's zero amount and false flag.
    EXPECT_EQ(pessoas->ListaPessoa()[0]->Limite(), Currency());
    EXPECT_FALSE(pessoas->ListaPessoa()[0]->Cliente());
}

TEST(JSONToLista, RefStandsForAnObjectReadBefore) {
    auto pessoas = JSONToListaPessoa(
        R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[
            {"type":"utPessoas.TPessoa","id":2,"fields":{"FID":5,"FNome":"Ana","FLimite":0.5}},
            {"type":"utPessoas.TPessoa","ref":2}]}})");
    ASSERT_EQ(pessoas->ListaPessoa().size(), 2u);
    const TPessoa& a = *pessoas->ListaPessoa()[0];
    const TPessoa& b = *pessoas->ListaPessoa()[1];
    // The ref yields a separate object holding a copy of the values, not a second pointer to the
    // first.
    EXPECT_NE(&a, &b);  // each list owns its objects
    EXPECT_EQ(b.ID(), 5);
    EXPECT_EQ(b.Nome(), "Ana");
    // FLimite 0.5 is raw 5000 on the scale of 10000 per unit.
    EXPECT_EQ(b.Limite().raw(), 5000);

    // An item of the first DAV stands again in the second, lists and all.
    auto davs = JSONToListaDav(
        R"({"type":"utDavs.TListaDav","id":1,"fields":{"FListaDav":[
            {"type":"utDavs.TDav","id":2,"fields":{"FID":1,"FItens":[
              {"type":"utDavs.TDavItens","id":3,"fields":{"FID":-1,"FDescricao":"Pneu"}}]}},
            {"type":"utDavs.TDav","id":4,"fields":{"FID":2,"FItens":[
              {"type":"utDavs.TDavItens","ref":3}]}},
            {"type":"utDavs.TDav","ref":2}]}})");
    // ref 3 inside the second DAV copies the item read earlier; ref 2 copies the whole first DAV,
    // its item list included, as new objects.
    ASSERT_EQ(davs->ListaDav().size(), 3u);
    ASSERT_EQ(davs->ListaDav()[1]->Itens().size(), 1u);
    EXPECT_EQ(davs->ListaDav()[1]->Itens()[0]->Descricao(), "Pneu");
    EXPECT_NE(davs->ListaDav()[1]->Itens()[0].get(), davs->ListaDav()[0]->Itens()[0].get());
    const TDav& copy = *davs->ListaDav()[2];
    EXPECT_EQ(copy.ID(), 1);
    ASSERT_EQ(copy.Itens().size(), 1u);
    EXPECT_NE(copy.Itens()[0].get(), davs->ListaDav()[0]->Itens()[0].get());
    EXPECT_EQ(copy.Itens()[0]->ID(), -1);
}

TEST(JSONToLista, RefusesWhatIsNotAListOfItsClass) {
    const std::string person = R"({"type":"utPessoas.TPessoa","id":2,"fields":{"FID":5}})";
    // list wraps elements in a person holder; personWith wraps one person with the given fields in
    // such a list.
    auto list = [](const std::string& elements) {
        return R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":[)" + elements +
               "]}}";
    };
    auto personWith = [&](const std::string& fields) {
        return list(R"({"type":"utPessoas.TPessoa","id":2,"fields":{)" + fields + "}}");
    };
    // Every case must be refused: e.g. FID 4294967296 is 2^32, beyond int32; "1,5" uses a comma as
    // decimal point; ref 1 points at the holder, which is not a person; ref 2 as the first element
    // names an object not yet read.
    const struct {
        const char* name;
        std::string json;
    } kCases[] = {
        {"no JSON", "{"},
        {"empty text", ""},
        {"root array", "[" + list(person) + "]"},
        {"root string", "\"" + list(person) + "\""},
        {"root number", "1"},
        {"root true", "true"},
        {"vehicle list at the root",
         R"({"type":"utVeiculos.TListaVeiculo","id":1,"fields":{"FListaVeiculo":[]}})"},
        {"person at the root", person},
        {"class that does not exist", R"({"type":"utPessoas.TListaPessoas","id":1,"fields":{}})"},
        {"class without its unit", R"({"type":"TListaPessoa","id":1,"fields":{}})"},
        {"no type", R"({"id":1,"fields":{"FListaPessoa":[]}})"},
        {"type not a text", R"({"type":1,"id":1,"fields":{}})"},
        {"neither id nor ref", R"({"type":"utPessoas.TListaPessoa","fields":{}})"},
        {"id not a whole number", R"({"type":"utPessoas.TListaPessoa","id":"1","fields":{}})"},
        {"no fields", R"({"type":"utPessoas.TListaPessoa","id":1})"},
        {"fields not an object", R"({"type":"utPessoas.TListaPessoa","id":1,"fields":[]})"},
        {"ref at the root", R"({"type":"utPessoas.TListaPessoa","ref":1})"},
        {"list neither array nor null",
         R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":{}}})"},
        {"list as a text",
         R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FListaPessoa":"[]"}})"},
        {"unknown holder field",
         R"({"type":"utPessoas.TListaPessoa","id":1,"fields":{"FLista":[]}})"},
        {"null element", list("null")},
        {"number element", list("1")},
        {"vehicle in a person list", list(R"({"type":"utVeiculos.TVeiculo","id":2,"fields":{}})")},
        {"person list in a person list",
         list(R"({"type":"utPessoas.TListaPessoa","id":2,"fields":{}})")},
        {"unknown person field", personWith(R"("FID":1,"FCampoQueNaoExiste":"x")")},
        {"integer from a word", personWith(R"("FID":"abc")")},
        {"integer with decimals", personWith(R"("FID":1.5)")},
        {"integer out of range", personWith(R"("FID":4294967296)")},
        {"money from a flag", personWith(R"("FLimite":true)")},
        {"money with a comma", personWith(R"("FLimite":"1,5")")},
        {"flag from a number", personWith(R"("FBloqueado":1)")},
        {"flag from a text", personWith(R"("FCliente":"true")")},
        {"text from a flag", personWith(R"("FNome":false)")},
        {"text from an object", personWith(R"("FNome":{})")},
        {"text not UTF-8", personWith("\"FNome\":\"\xE3\"")},
        {"ref not read yet", list(R"({"type":"utPessoas.TPessoa","ref":2})")},
        {"ref to the holder", list(R"({"type":"utPessoas.TPessoa","ref":1})")},
        {"ref not a number", list(person + R"(,{"type":"utPessoas.TPessoa","ref":"2"})")},
        {"ref whose type is not its object's",
         list(person + R"(,{"type":"utPessoas.TListaPessoa","ref":2})")},
        {"a failure after good elements", list(person + ",7")},
        {"refs that copy more objects than the value holds",
         list(person + R"(,{"type":"utPessoas.TPessoa","ref":2})"
                       R"(,{"type":"utPessoas.TPessoa","ref":2})"
                       R"(,{"type":"utPessoas.TPessoa","ref":2})")},
    };
    // Each case must throw when read from text.
    for (const auto& c : kCases) {
        EXPECT_THROW(JSONToListaPessoa(c.json), TransferError) << c.name;
        // The parsed value the REST layer hands over is refused the same way.
        platform::rest::JsonDocument d;
        d.Parse(c.json.c_str());
        // "{" and the empty text do not parse, so only their text form is checked.
        if (!d.HasParseError()) {
            // The cast picks the overload that takes a parsed value instead of text.
            EXPECT_THROW(JSONToListaPessoa(static_cast<const platform::rest::JsonValue&>(d)),
                         TransferError)
                << c.name;
        }
    }

    // A reference to an object of another class inside a DAV.
    EXPECT_THROW(JSONToListaDav(
                     R"({"type":"utDavs.TListaDav","id":1,"fields":{"FListaDav":[
                         {"type":"utDavs.TDav","id":2,"fields":{
                           "FItens":[{"type":"utDavs.TDavItens","id":3,"fields":{}}],
                           "FOperacoes":[{"type":"utDavs.TDavOperacao","ref":3}]}}]}})"),
                 TransferError);
    // Each routine accepts only its own holder.
    const std::string comandas = ListaComandaToJSON(std::make_unique<TListaComanda>().get());
    // ref 3 names a TDavItens but stands where a TDavOperacao is expected, so the read above must
    // throw.
    EXPECT_THROW(JSONToListaDav(comandas), TransferError);
    EXPECT_THROW(JSONToListaVeiculo(comandas), TransferError);
    EXPECT_THROW(JSONToListaPessoa(comandas), TransferError);
    // Its own reader accepts the empty comanda list and returns a list, not nullptr.
    EXPECT_NE(JSONToListaComanda(comandas), nullptr);
}

}  // namespace
