#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/money/Currency.h"
#include "server/transfer/TransferJson.h"

//! An item of a comanda.
class TComandaItens {
public:
    static constexpr std::string_view kTipo = "utComandas.TComandaItens";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    int32_t IDComanda() const { return FIDComanda; }
    void setIDComanda(int32_t v) { FIDComanda = v; }
    int32_t IDProduto() const { return FIDProduto; }
    void setIDProduto(int32_t v) { FIDProduto = v; }
    int32_t IDVendedor() const { return FIDVendedor; }
    void setIDVendedor(int32_t v) { FIDVendedor = v; }
    const std::string& Descricao() const { return FDescricao; }
    void setDescricao(std::string v) { FDescricao = std::move(v); }
    platform::Currency Quantidade() const { return FQuantidade; }
    void setQuantidade(platform::Currency v) { FQuantidade = v; }
    const std::string& Obs() const { return FObs; }
    void setObs(std::string v) { FObs = std::move(v); }
    platform::Currency ValorPago() const { return FValorPago; }
    void setValorPago(platform::Currency v) { FValorPago = v; }
    platform::Currency ValorAberto() const { return FValorAberto; }
    void setValorAberto(platform::Currency v) { FValorAberto = v; }
    platform::Currency ValorTotal() const { return FValorTotal; }
    void setValorTotal(platform::Currency v) { FValorTotal = v; }
    bool Aberta() const { return FAberta; }
    void setAberta(bool v) { FAberta = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FID", o.FID...);
        v("FIDComanda", o.FIDComanda...);
        v("FIDProduto", o.FIDProduto...);
        v("FIDVendedor", o.FIDVendedor...);
        v("FDescricao", o.FDescricao...);
        v("FQuantidade", o.FQuantidade...);
        v("FObs", o.FObs...);
        v("FValorTotal", o.FValorTotal...);
        v("FValorPago", o.FValorPago...);
        v("FValorAberto", o.FValorAberto...);
        v("FAberta", o.FAberta...);
    }

private:
    int32_t FID = 0;
    int32_t FIDComanda = 0;
    int32_t FIDProduto = 0;
    int32_t FIDVendedor = 0;
    std::string FDescricao;
    platform::Currency FQuantidade;
    std::string FObs;
    platform::Currency FValorTotal;
    platform::Currency FValorPago;
    platform::Currency FValorAberto;
    bool FAberta = false;
};

using TArrComandaItens = std::vector<std::unique_ptr<TComandaItens>>;

//! A comanda (restaurant tab); owns its items.
class TComanda {
public:
    static constexpr std::string_view kTipo = "utComandas.TComanda";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    int32_t Codigo() const { return FCodigo; }
    void setCodigo(int32_t v) { FCodigo = v; }
    const std::string& Barras() const { return FBarras; }
    void setBarras(std::string v) { FBarras = std::move(v); }
    int32_t IDPessoa() const { return FIDPessoa; }
    void setIDPessoa(int32_t v) { FIDPessoa = v; }
    const std::string& NomePessoa() const { return FNomePessoa; }
    void setNomePessoa(std::string v) { FNomePessoa = std::move(v); }
    const std::string& Obs() const { return FObs; }
    void setObs(std::string v) { FObs = std::move(v); }
    platform::Currency Valor() const { return FValor; }
    void setValor(platform::Currency v) { FValor = v; }
    bool Aberta() const { return FAberta; }
    void setAberta(bool v) { FAberta = v; }
    TArrComandaItens& Itens() { return FItens; }
    const TArrComandaItens& Itens() const { return FItens; }
    void setItens(TArrComandaItens v) { FItens = std::move(v); }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FID", o.FID...);
        v("FCodigo", o.FCodigo...);
        v("FBarras", o.FBarras...);
        v("FIDPessoa", o.FIDPessoa...);
        v("FNomePessoa", o.FNomePessoa...);
        v("FObs", o.FObs...);
        v("FValor", o.FValor...);
        v("FAberta", o.FAberta...);
        v("FItens", o.FItens...);
    }

private:
    int32_t FID = 0;
    int32_t FCodigo = 0;
    std::string FBarras;
    int32_t FIDPessoa = 0;
    std::string FNomePessoa;
    std::string FObs;
    platform::Currency FValor;
    bool FAberta = false;
    TArrComandaItens FItens;
};

using TArrComanda = std::vector<std::unique_ptr<TComanda>>;

//! A list of comandas; owns them.
class TListaComanda {
public:
    static constexpr std::string_view kTipo = "utComandas.TListaComanda";

    TArrComanda& ListaComanda() { return FListaComanda; }
    const TArrComanda& ListaComanda() const { return FListaComanda; }
    void setListaComanda(TArrComanda v) { FListaComanda = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaComanda", o.FListaComanda...);
    }

private:
    TArrComanda FListaComanda;
};

//! A list of comanda items; owns them.
class TListaComandaItens {
public:
    static constexpr std::string_view kTipo = "utComandas.TListaComandaItens";

    TArrComandaItens& ListaComandaItens() { return FListaItens; }
    const TArrComandaItens& ListaComandaItens() const { return FListaItens; }
    void setListaComandaItens(TArrComandaItens v) { FListaItens = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaItens", o.FListaItens...);
    }

private:
    TArrComandaItens FListaItens;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaComandaToJSON(const TListaComanda* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaComandaToJSON(const TListaComanda* lista, transfer::JsonWriter& writer);
//! The list a JSON value holds, nullptr for JSON null; throws TransferError when the value is
//! not a comanda list in the JSON form.
std::unique_ptr<TListaComanda> JSONToListaComanda(const platform::rest::JsonValue& json);
//! The same from JSON text; throws TransferError also when the text is no JSON.
std::unique_ptr<TListaComanda> JSONToListaComanda(std::string_view json);

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaComandaItensToJSON(const TListaComandaItens* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaComandaItensToJSON(const TListaComandaItens* lista, transfer::JsonWriter& writer);
