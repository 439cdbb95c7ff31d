/*
 * Forwards settings-list writing to the generic transfer helpers, as text or into a writer.
 */
#include "server/transfer/utConfig.h"

std::string ListaConfigToJSON(const TListaConfig* lista) { return transfer::toJsonText(lista); }

void ListaConfigToJSON(const TListaConfig* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}
