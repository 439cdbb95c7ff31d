// The print-group tickets of comanda items: the kitchen or bar ticket of posted items and the
// cancellation ticket of a deleted one share the ticket lines and the pass over their groups.

#include "server/ComandaTickets.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>

#include "common/uFechaPDV.h"
#include "common/uSistema.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/DataSource.h"
#include "platform/report/Report.h"
#include "server/ServerMethodsUnit1.h"

using platform::report::FieldType;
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

// Cuts a text to at most `max` UTF-16 code units, the way the system counts characters, without
// splitting a character.
std::string corta(const std::string& texto, int max) {
    int unidades = 0;
    for (size_t i = 0; i < texto.size();) {
        const unsigned char c = static_cast<unsigned char>(texto[i]);
        const size_t bytes = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        unidades += bytes == 4 ? 2 : 1;
        if (unidades > max) return texto.substr(0, i);
        i += bytes;
    }
    return texto;
}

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

std::shared_ptr<const platform::report::MemoryTable> TLinhasTicket::Tabela() const {
    auto tabela = std::make_shared<platform::report::MemoryTable>();
    tabela->addField("IDPRODUTO", FieldType::Integer);
    tabela->addField("IDCOMANDA", FieldType::Integer);
    tabela->addField("QUANTIDADE", FieldType::Money);
    tabela->addField("IDVENDEDOR", FieldType::Integer);
    tabela->addField("DESCRICAO", FieldType::String, kTamanhoTexto);
    tabela->addField("OBS", FieldType::String, kTamanhoTexto);
    tabela->addField("IDGRUPO", FieldType::Integer);
    for (const auto& l : m_linhas)
        tabela->appendRow({Value::integer(l.IDPRODUTO), Value::integer(l.IDCOMANDA),
                           Value::money(l.QUANTIDADE), Value::integer(l.IDVENDEDOR),
                           Value::text(corta(l.DESCRICAO, kTamanhoTexto)),
                           Value::text(corta(l.OBS, kTamanhoTexto)), Value::integer(l.IDGRUPO)});
    return tabela;
}

void TServerMethods1::ImprimeTicketsGrupos(platform::db::Connection& Conexao,
                                           platform::db::Transaction* Transacao,
                                           const TLinhasTicket& Linhas, bool Cancelamento) {
    if (Linhas.Vazia()) return;
    const auto itens = Linhas.Tabela();
    platform::db::Query TBusca(Conexao, Transacao);
    TBusca.setSQL(Cancelamento ? "SELECT G.ID AS GRUPO, G.IMPRESSORA, G.COPIAS, G.* FROM "
                                 "GRUPOIMPRESSAO G\nWHERE G.ID = :PARAM"
                               : "SELECT G.ID AS GRUPO, G.IMPRESSORA, G.COPIAS FROM "
                                 "GRUPOIMPRESSAO G\nWHERE G.ID = :PARAM");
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
                PreparaVariaveisRelatorio();
                auto& script = frxRelatorio().script();
                script.addVariable("EMPRESA", "Integer", Value::integer(0));
                script.addVariable("GRUPO", "Integer", Value::integer(grupo));
                script.addVariable("IDCOMANDA", "Integer", Value::integer(primeira.IDCOMANDA));
                script.addVariable("IDVENDEDOR", "Integer", Value::integer(primeira.IDVENDEDOR));
                script.addVariable("OBSERVACAO", "String", Value::text(primeira.OBS));
                // Selected when the print starts, under the printing lock, so that a ticket of
                // another call printing at the same moment cannot move it elsewhere.
                ImpressoraRelatorio = escolhida;
                CopiasRelatorio = copias;
                DataSetRelatorio(itens);
                prmRelatorio = Cancelamento ? "impressaooutrosdetelado" : "impressaooutros";
                PerguntaRel.Ativo = true;
                ImprimeRelatorio();
                PerguntaRel.Ativo = false;
                // Emptied only by a print that reached its printer; the reason is logged there.
                if (!prmRelatorio.empty())
                    TicketNaoImpresso(Cancelamento, grupo, comanda, prmRelatorio);
            } catch (const std::exception& e) {
                // This group's ticket is lost; the other groups still get theirs.
                PerguntaRel.Ativo = false;
                TicketNaoImpresso(Cancelamento, grupo, comanda, e.what());
            }
        }
    }
}
