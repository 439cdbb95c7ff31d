/*
 * Forwards sale-operation list writing to the generic transfer helpers, as text or writer.
 */
#include "server/transfer/utOperacoes.h"

std::string ListaOperacaoToJSON(const TListaOperacao* lista) { return transfer::toJsonText(lista); }

void ListaOperacaoToJSON(const TListaOperacao* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}
