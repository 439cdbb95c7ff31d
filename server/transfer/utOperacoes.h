#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/money/Currency.h"
#include "server/transfer/TransferJson.h"

//! A sale operation (payment kind).
class TOperacao {
public:
    static constexpr std::string_view kTipo = "utOperacoes.TOperacao";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    const std::string& Descricao() const { return FDescricao; }
    void setDescricao(std::string v) { FDescricao = std::move(v); }
    platform::Currency DescontoMaximo() const { return FDescontoMaximo; }
    void setDescontoMaximo(platform::Currency v) { FDescontoMaximo = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FID", o.FID...);
        v("FDescricao", o.FDescricao...);
        v("FDescontoMaximo", o.FDescontoMaximo...);
    }

private:
    int32_t FID = 0;
    std::string FDescricao;
    platform::Currency FDescontoMaximo;
};

using TArrOperacao = std::vector<std::unique_ptr<TOperacao>>;

//! A list of sale operations; owns them.
class TListaOperacao {
public:
    static constexpr std::string_view kTipo = "utOperacoes.TListaOperacao";

    TArrOperacao& ListaOperacao() { return FListaOperacao; }
    const TArrOperacao& ListaOperacao() const { return FListaOperacao; }
    void setListaOperacao(TArrOperacao v) { FListaOperacao = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaOperacao", o.FListaOperacao...);
    }

private:
    TArrOperacao FListaOperacao;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaOperacaoToJSON(const TListaOperacao* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaOperacaoToJSON(const TListaOperacao* lista, transfer::JsonWriter& writer);
