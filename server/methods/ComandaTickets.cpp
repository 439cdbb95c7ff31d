// The print-group tickets of comanda items: the kitchen or bar ticket of posted items and the
// cancellation ticket of a deleted one share the ticket lines and the pass over their groups.

#include "server/methods/ComandaTickets.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

#include "common/uFechaPDV.h"
#include "common/uSistema.h"
#include "platform/dataset/Dataset.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"

using platform::dataset::FieldType;
using platform::report::Value;

namespace {

// A ticket that did not reach its printer is logged as such, never taken for printed.
void TicketNaoImpresso(bool cancelamento, int32_t grupo, int32_t comanda,
                       const std::string& motivo) {
    const std::string texto = std::string(cancelamento ? "ticket de cancelamento" : "ticket") +
                              " do grupo " + std::to_string(grupo) + " da comanda " +
                              std::to_string(comanda) + " não foi impresso";
    std::cerr << "ERRO NA IMPRESSÃO: " << texto << ": " << motivo << std::endl;
    RegistraLogDiario("ERRO NA IMPRESSÃO", texto, motivo);
}

// The widths of the dataset's text fields; longer texts are cut there.
constexpr int kTamanhoTexto = 250;

}  // namespace

void TLinhasTicket::Adiciona(TLinhaTicket linha) {
    auto depois =
        std::upper_bound(m_linhas.begin(), m_linhas.end(), linha.IDGRUPO,
                         [](int32_t grupo, const TLinhaTicket& l) { return grupo < l.IDGRUPO; });
    m_linhas.insert(depois, std::move(linha));
}

std::vector<int32_t> TLinhasTicket::Grupos() const {
    std::vector<int32_t> grupos;
    for (const auto& l : m_linhas)
        if (grupos.empty() || grupos.back() != l.IDGRUPO) grupos.push_back(l.IDGRUPO);
    return grupos;
}

const TLinhaTicket* TLinhasTicket::PrimeiraDoGrupo(int32_t grupo) const {
    for (const auto& l : m_linhas)
        if (l.IDGRUPO == grupo) return &l;
    return nullptr;
}

std::shared_ptr<const platform::dataset::Dataset> TLinhasTicket::Tabela() const {
    auto tabela = std::make_shared<platform::dataset::Dataset>();
    auto& campos = tabela->fieldDefs();
    campos.add("IDPRODUTO", FieldType::Integer);
    campos.add("IDCOMANDA", FieldType::Integer);
    campos.add("QUANTIDADE", FieldType::Currency);
    campos.add("IDVENDEDOR", FieldType::Integer);
    campos.add("DESCRICAO", FieldType::Text, kTamanhoTexto);
    campos.add("OBS", FieldType::Text, kTamanhoTexto);
    campos.add("IDGRUPO", FieldType::Integer);
    tabela->createDataset();
    for (const auto& l : m_linhas)
        tabela->appendRecord(
            {l.IDPRODUTO, l.IDCOMANDA, l.QUANTIDADE, l.IDVENDEDOR, l.DESCRICAO, l.OBS, l.IDGRUPO});
    return tabela;
}

void TServerMethods1::ImprimeTicketsGrupos(platform::db::Connection& Conexao,
                                           platform::db::Transaction* Transacao,
                                           const TLinhasTicket& Linhas, bool Cancelamento) {
    if (Linhas.Vazia()) return;
    const auto itens = Linhas.Tabela();
    platform::db::Query TBusca(Conexao, Transacao);
    TBusca.setSQL(Cancelamento ? sentencas::kGrupoTicketCancelamento : sentencas::kGrupoTicket);
    for (int32_t grupo : Linhas.Grupos()) {
        TBusca.param("PARAM").setInteger(grupo);
        TBusca.open();
        const int32_t comanda = Linhas.PrimeiraDoGrupo(grupo)->IDCOMANDA;
        for (; !TBusca.eof(); TBusca.next()) {
            try {
                const std::string impressora = TBusca.field("IMPRESSORA").asStringOr("");
                if (impressora.empty()) continue;
                // A null count cannot be converted and skips the group's ticket; a count of
                // zero or below still prints one, so that no order silently stays unprinted.
                const int copias = std::max(1, TBusca.field("COPIAS").asInteger());

                // The cancellation goes to the first of the group's printers that is installed
                // under exactly its name; the kitchen ticket names the group's printer and the
                // printing layer finds it without regard to letter case. An empty name keeps
                // the printer that is current.
                std::string escolhida = impressora;
                if (Cancelamento) {
                    const std::string secundaria =
                        TBusca.field("IMPRESSORASECUNDARIA").asStringOr("");
                    escolhida = ImpressoraExiste(impressora)   ? impressora
                                : ImpressoraExiste(secundaria) ? secundaria
                                                               : std::string();
                }

                const TLinhaTicket& primeira = *Linhas.PrimeiraDoGrupo(grupo);
                const std::string naoImpresso = Imprime({
                    .Modelo = Cancelamento ? "impressaooutrosdetelado" : "impressaooutros",
                    .Variaveis =
                        {
                            {"EMPRESA", "Integer", Value::integer(0)},
                            {"GRUPO", "Integer", Value::integer(grupo)},
                            {"IDCOMANDA", "Integer", Value::integer(primeira.IDCOMANDA)},
                            {"IDVENDEDOR", "Integer", Value::integer(primeira.IDVENDEDOR)},
                            {"OBSERVACAO", "String", Value::text(primeira.OBS)},
                        },
                    .Itens = itens,
                    .Impressora = escolhida,
                    .Copias = copias,
                });
                // Only a print that reached its printer answers nothing; the reason is logged.
                if (!naoImpresso.empty())
                    TicketNaoImpresso(Cancelamento, grupo, comanda, naoImpresso);
            } catch (const std::exception& e) {
                // This group's ticket is lost; the other groups still get theirs.
                PerguntaRel.Ativo = false;
                TicketNaoImpresso(Cancelamento, grupo, comanda, e.what());
            }
        }
    }
}
