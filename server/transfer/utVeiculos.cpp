/*
 * Converts vehicle lists to JSON and back through the generic transfer helpers.
 */
#include "server/transfer/utVeiculos.h"

std::string ListaVeiculoToJSON(const TListaVeiculo* lista) { return transfer::toJsonText(lista); }

void ListaVeiculoToJSON(const TListaVeiculo* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}

std::unique_ptr<TListaVeiculo> JSONToListaVeiculo(const platform::rest::JsonValue& json) {
    return transfer::fromJson<TListaVeiculo>(json);
}

std::unique_ptr<TListaVeiculo> JSONToListaVeiculo(std::string_view json) {
    // The text is parsed first, then read by the value overload, so both share one reading path.
    return JSONToListaVeiculo(transfer::parseJson(json));
}
