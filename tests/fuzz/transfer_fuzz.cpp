// JSON from clients into the transfer lists, and back.
//
// Property: whatever the bytes, reading never crashes; and a list that was read, written as
// JSON, read again and written again gives the same text both times (the writer writes only
// what the reader reads back unchanged). The one exception the JSON form itself makes: an
// amount beyond 922,337,203,685,477.5 is written with fifteen significant digits, which round
// it past the largest amount, so it cannot be read back.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "platform/rest/Json.h"
#include "server/transfer/utComandas.h"
#include "server/transfer/utDavs.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utVeiculos.h"

namespace {

[[noreturn]] void violated(const char* what, const std::string& a, const std::string& b) {
    std::fprintf(stderr, "round trip broken (%s):\n%s\n%s\n", what, a.c_str(), b.c_str());
    std::abort();
}

// The largest amount anywhere in an object and its lists, as a magnitude of raw units.
struct LargestMoney {
    uint64_t largest = 0;

    void operator()(const char*, const platform::Currency& v) {
        const int64_t raw = v.raw();
        const uint64_t m =
            raw < 0 ? uint64_t{0} - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
        if (m > largest) largest = m;
    }
    template <class T>
    void operator()(const char*, const std::vector<std::unique_ptr<T>>& list) {
        for (const auto& item : list)
            if (item) T::Campos(*this, *item);
    }
    template <class X>
    void operator()(const char*, const X&) {}
};

template <class Lista, class Read, class Write>
void roundTrip(const platform::rest::JsonValue& value, Read read, Write write) {
    std::unique_ptr<Lista> lista;
    try {
        lista = read(value);
    } catch (const TransferError&) {
        return;  // refused: fine, as long as nothing crashed
    }
    std::string first;
    try {
        first = write(lista.get());
    } catch (const TransferError& e) {
        violated("a list that was read cannot be written", e.what(), "");
    }
    std::unique_ptr<Lista> again;
    try {
        again = read(transfer::parseJson(first));
    } catch (const TransferError& e) {
        LargestMoney largest;
        if (lista) Lista::Campos(largest, *lista);
        // Fifteen significant digits of these round past the largest amount.
        if (largest.largest >= 9223372036854775000ull) return;
        violated(e.what(), first, "");
    }
    const std::string second = write(again.get());
    if (first != second) violated("texts differ", first, second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    platform::rest::JsonDocument doc;
    // As the REST layer reads a body: in place, depth bounded.
    if (platform::rest::parseJsonInPlace(text, doc, platform::rest::kMaxJsonDepth).status !=
        platform::rest::JsonStatus::Ok)
        return 0;
    roundTrip<TListaPessoa>(
        doc, [](const platform::rest::JsonValue& v) { return JSONToListaPessoa(v); },
        [](const TListaPessoa* l) { return ListaPessoaToJSON(l); });
    roundTrip<TListaComanda>(
        doc, [](const platform::rest::JsonValue& v) { return JSONToListaComanda(v); },
        [](const TListaComanda* l) { return ListaComandaToJSON(l); });
    roundTrip<TListaDav>(
        doc, [](const platform::rest::JsonValue& v) { return JSONToListaDav(v); },
        [](const TListaDav* l) { return ListaDavToJSON(l); });
    roundTrip<TListaVeiculo>(
        doc, [](const platform::rest::JsonValue& v) { return JSONToListaVeiculo(v); },
        [](const TListaVeiculo* l) { return ListaVeiculoToJSON(l); });
    return 0;
}
