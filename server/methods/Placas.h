#pragma once

#include <string>

namespace platform::db {
class Query;
}

// The vehicle register compares plates by their letters and digits only, upper-cased, on both
// sides: "qfs-1u23", "QFS 1U23" and "QFS1U23" are one vehicle, whichever spelling was stored.
//
//     if (BuscaVeiculoPorPlaca(TBusca, dav->Placa()))
//         idVeiculo = TBusca.field("CODIGO").asInteger();  // TBusca stands on the stored row

//! The plate's letters (a to z upper-cased) and digits, in order; every other character is
//! dropped.
std::string ChavePlaca(const std::string& Placa);

//! Opens on Query "SELECT * FROM CTE_VEICULOS" for the rows whose plate has the key of Placa
//! (ChavePlaca), and answers whether one came back; the query then stands on it (a plate stored
//! as its key first, else the lowest CODIGO). A plate without letters or digits, or with more
//! than a stored plate can hold, finds nothing: the caller keeps its own rule for it. The plate
//! travels as a bound parameter. Throws platform::db::Error as the query does.
bool BuscaVeiculoPorPlaca(platform::db::Query& Query, const std::string& Placa);
