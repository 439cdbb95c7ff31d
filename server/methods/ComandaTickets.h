#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/money/Currency.h"

namespace platform::dataset {
class Dataset;
}  // namespace platform::dataset

//! A line of a print group's ticket: a posted item, or the item of a cancellation.
struct TLinhaTicket {
    int32_t IDPRODUTO = 0;
    int32_t IDCOMANDA = 0;
    platform::Currency QUANTIDADE;
    int32_t IDVENDEDOR = 0;
    std::string DESCRICAO;
    std::string OBS;
    int32_t IDGRUPO = 0;
};

//! The ticket lines of one comanda, in print-group order and, within a group, in the order in
//! which they were added (so a group's first line is its first posted item).
class TLinhasTicket {
public:
    //! Removes every line.
    void Limpa() { m_linhas.clear(); }
    //! Adds a line after the lines of its group already present.
    void Adiciona(TLinhaTicket linha);
    bool Vazia() const { return m_linhas.empty(); }
    const std::vector<TLinhaTicket>& Linhas() const { return m_linhas; }
    //! The print groups of the lines, each once, ascending.
    std::vector<int32_t> Grupos() const;
    //! The group's first line; nullptr when the group has none.
    const TLinhaTicket* PrimeiraDoGrupo(int32_t grupo) const;
    //! The lines as the dataset that the ticket templates read as "ITENS": every line of every
    //! group, in the order above; texts cut to the fields' 250 characters.
    std::shared_ptr<const platform::dataset::Dataset> Tabela() const;

private:
    std::vector<TLinhaTicket> m_linhas;
};
