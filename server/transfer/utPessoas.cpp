/*
 * Forwards person-list conversion both ways to the generic transfer helpers, as text, writer or
 * JsonValue.
 */
#include "server/transfer/utPessoas.h"

std::string ListaPessoaToJSON(const TListaPessoa* lista) { return transfer::toJsonText(lista); }

void ListaPessoaToJSON(const TListaPessoa* lista, transfer::JsonWriter& writer) {
    transfer::writeValue(lista, writer);
}

std::unique_ptr<TListaPessoa> JSONToListaPessoa(const platform::rest::JsonValue& json) {
    return transfer::fromJson<TListaPessoa>(json);
}

// Parses the full text first, then hands the value to the JsonValue overload.
std::unique_ptr<TListaPessoa> JSONToListaPessoa(std::string_view json) {
    return JSONToListaPessoa(transfer::parseJson(json));
}
