#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/money/Currency.h"
#include "server/transfer/TransferJson.h"

//! A product.
class TProduto {
public:
    static constexpr std::string_view kTipo = "utProdutos.TProduto";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    const std::string& Descricao() const { return FDescricao; }
    void setDescricao(std::string v) { FDescricao = std::move(v); }
    platform::Currency Estoque() const { return FEstoque; }
    void setEstoque(platform::Currency v) { FEstoque = v; }
    const std::string& Unidade() const { return FUnidade; }
    void setUnidade(std::string v) { FUnidade = std::move(v); }
    platform::Currency Valor() const { return FValor; }
    void setValor(platform::Currency v) { FValor = v; }
    const std::string& Barras() const { return FBarras; }
    void setBarras(std::string v) { FBarras = std::move(v); }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FID", o.FID...);
        v("FDescricao", o.FDescricao...);
        v("FEstoque", o.FEstoque...);
        v("FUnidade", o.FUnidade...);
        v("FValor", o.FValor...);
        v("FBarras", o.FBarras...);
    }

private:
    int32_t FID = 0;
    std::string FDescricao;
    platform::Currency FEstoque;
    std::string FUnidade;
    platform::Currency FValor;
    std::string FBarras;
};

using TArrProduto = std::vector<std::unique_ptr<TProduto>>;

//! A list of products; owns them.
class TListaProduto {
public:
    static constexpr std::string_view kTipo = "utProdutos.TListaProduto";

    TArrProduto& ListaProduto() { return FListaProduto; }
    const TArrProduto& ListaProduto() const { return FListaProduto; }
    void setListaProduto(TArrProduto v) { FListaProduto = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaProduto", o.FListaProduto...);
    }

private:
    TArrProduto FListaProduto;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaProdutoToJSON(const TListaProduto* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaProdutoToJSON(const TListaProduto* lista, transfer::JsonWriter& writer);
