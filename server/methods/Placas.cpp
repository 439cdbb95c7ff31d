#include "server/methods/Placas.h"

#include "platform/db/Query.h"
#include "platform/text/Text.h"
#include "server/methods/Statements.h"

namespace {

constexpr size_t kMaiorPlaca = 20;  // CTE_VEICULOS.PLACA
constexpr const char* kOutros = "[^A-Z0-9]*";

bool Abre(platform::db::Query& Query, const char* Sql, const std::string& Valor) {
    Query.close();
    Query.setSQL(Sql);
    Query.param("PARAM").setString(Valor);
    Query.open();
    return !Query.eof();
}

}  // namespace

std::string ChavePlaca(const std::string& Placa) {
    std::string chave;
    for (char c : platform::text::upperAscii(Placa))
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) chave += c;
    return chave;
}

bool BuscaVeiculoPorPlaca(platform::db::Query& Query, const std::string& Placa) {
    const std::string chave = ChavePlaca(Placa);
    if (chave.empty() || chave.size() > kMaiorPlaca) return false;
    // Most plates are stored as their key or as the client spells them: the index finds those
    // at once, and only a plate spelled otherwise costs a pass over the register.
    if (Abre(Query, sentencas::kVeiculoPorPlaca, chave)) return true;
    const std::string escrita = platform::text::upperAscii(Placa);
    if (escrita != chave && escrita.size() <= kMaiorPlaca &&
        Abre(Query, sentencas::kVeiculoPorPlaca, escrita))
        return true;
    std::string padrao = kOutros;
    for (char c : chave) padrao.append(1, c).append(kOutros);
    return Abre(Query, sentencas::kVeiculoPorPadrao, padrao);
}
