#pragma once

// The one list of the transfer classes. What is kept per class (the names that a "type" may
// read, and whatever else walks every class) is derived from it, so a new class is added here
// and nowhere else.

#include <array>
#include <string_view>
#include <tuple>

#include "server/transfer/utComandas.h"
#include "server/transfer/utConfig.h"
#include "server/transfer/utDavs.h"
#include "server/transfer/utOperacoes.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utProdutos.h"
#include "server/transfer/utVeiculos.h"

namespace transfer {

//! Every class of the transfer units, item classes before their lists.
using TransferClasses =
    std::tuple<TPessoa, TListaPessoa, TComanda, TComandaItens, TListaComanda, TListaComandaItens,
               TConfig, TListaConfig, TProduto, TListaProduto, TDav, TDavItens, TDavOperacao,
               TListaDav, TListaDavItens, TListaDavOperacao, TOperacao, TListaOperacao, TVeiculo,
               TListaVeiculo>;

namespace detail {
template <class... T>
constexpr std::array<std::string_view, sizeof...(T)> tiposDe(const std::tuple<T...>*) {
    return {T::kTipo...};
}
}  // namespace detail

//! The "type" of each transfer class, in the order of TransferClasses.
inline constexpr auto kTransferClasses =
    detail::tiposDe(static_cast<const TransferClasses*>(nullptr));

namespace detail {
constexpr bool tiposDistintos() {
    for (size_t i = 0; i < kTransferClasses.size(); ++i)
        for (size_t j = i + 1; j < kTransferClasses.size(); ++j)
            if (kTransferClasses[i] == kTransferClasses[j]) return false;
    return true;
}
}  // namespace detail
static_assert(detail::tiposDistintos(), "two transfer classes share a \"type\"");

}  // namespace transfer
