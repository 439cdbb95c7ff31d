/*
 * Forwards DAV-list conversion both ways to the generic transfer helpers.
 */
#include "server/transfer/utDavs.h"

std::string ListaDavToJSON(const TListaDav* lista) { return transfer::toJsonText(lista); }

void ListaDavToJSON(const TListaDav* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}

std::unique_ptr<TListaDav> JSONToListaDav(const platform::rest::JsonValue& json) {
    return transfer::fromJson<TListaDav>(json);
}

// Parses the whole text before any DAV is built, then reuses the JsonValue overload for the
// conversion.
std::unique_ptr<TListaDav> JSONToListaDav(std::string_view json) {
    return JSONToListaDav(transfer::parseJson(json));
}
