/*
 * Routes comanda lists to and from JSON through the generic transfer helpers, and item lists to
 * JSON only; the text reader parses first and then reuses the JsonValue reader, so both readers
 * share one conversion path.
 */
#include "server/transfer/utComandas.h"

std::string ListaComandaToJSON(const TListaComanda* lista) { return transfer::toJsonText(lista); }

void ListaComandaToJSON(const TListaComanda* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}

std::unique_ptr<TListaComanda> JSONToListaComanda(const platform::rest::JsonValue& json) {
    return transfer::fromJson<TListaComanda>(json);
}

std::unique_ptr<TListaComanda> JSONToListaComanda(std::string_view json) {
    return JSONToListaComanda(transfer::parseJson(json));
}

std::string ListaComandaItensToJSON(const TListaComandaItens* lista) {
    return transfer::toJsonText(lista);
}

void ListaComandaItensToJSON(const TListaComandaItens* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}
