/*
 * Writes product lists as JSON, either as text or into a writer, through the generic transfer
 * helpers.
 */
#include "server/transfer/utProdutos.h"

std::string ListaProdutoToJSON(const TListaProduto* lista) { return transfer::toJsonText(lista); }

void ListaProdutoToJSON(const TListaProduto* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}
