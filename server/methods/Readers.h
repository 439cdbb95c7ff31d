#pragma once

// What every reader of the server class shares: the opening of a page (its skip count and the
// filters that hold), column positions looked up once per statement, the rules that turn a
// column into a field value, and the building of a list holder from the rows of an open query.
//
//     Query q(conexao);
//     AbrePagina(q, "SELECT FIRST 50 SKIP :SALTO * FROM PRODUTOS WHERE ATIVO = 1", Page,
//                {{ID > 0, "\nAND CODIGO = :ID", "ID", ID}});
//     return LeLista(q, &TListaProduto::setListaProduto, [](const Query& q) {
//         Coluna codigo(q, "CODIGO");
//         return [=](TProduto& p) { p.setID(Inteiro(codigo)); };
//     });

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/money/Currency.h"
#include "platform/text/Text.h"

namespace leitores {

//! The rows a page skips: pages 0 and 1 start at the first row, page n at row (n - 1) x 50 + 1.
//! Negative pages are not corrected; the arithmetic wraps like 32-bit integers.
inline int32_t Salto(int32_t Page) {
    if (Page == 0) Page = 1;
    if (Page == 1) return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(Page) - 1u) * 50u);
}

//! A condition that a paged reader adds to its statement when it holds, and the value of the
//! one parameter it names (none for a condition without a parameter).
struct Filtro {
    bool ativo;
    const char* condicao;  // "\nAND P.CODIGO = :ID"
    const char* parametro = nullptr;
    std::variant<int32_t, std::string> valor = 0;
};

//! Opens one page of a selection written "SELECT FIRST 50 SKIP :SALTO ...": the conditions that
//! hold join the text in their order, then the page's skip count and their values are bound;
//! values never join the text. The text is set only when it changed, so a query reused row
//! after row keeps its statement. Throws db::Error as the query does.
inline void AbrePagina(platform::db::Query& q, std::string sql, int32_t Page,
                       std::initializer_list<Filtro> filtros) {
    for (const Filtro& f : filtros)
        if (f.ativo) sql += f.condicao;
    if (q.sql() != sql) q.setSQL(std::move(sql));
    q.param("SALTO").setInteger(Salto(Page));
    for (const Filtro& f : filtros) {
        if (!f.ativo || !f.parametro) continue;
        if (const auto* inteiro = std::get_if<int32_t>(&f.valor))
            q.param(f.parametro).setInteger(*inteiro);
        else
            q.param(f.parametro).setString(std::get<std::string>(f.valor));
    }
    q.open();
}

//! One column of an open query, found by name once: a "SELECT *" of a wide table would
//! otherwise compare every column name for every field of every row. Throws db::Error when
//! the statement has no such column.
class Coluna {
public:
    Coluna(const platform::db::Query& q, std::string_view nome) : m_q(&q) {
        const size_t n = q.fieldCount();
        for (m_i = 0; m_i < n; ++m_i)
            if (platform::text::equalsIgnoreCase(q.fieldName(m_i), nome)) return;
        throw platform::db::Error("Field '" + std::string(nome) + "' not found");
    }
    //! The column's value in the current row.
    platform::db::Field operator()() const { return m_q->field(m_i); }

private:
    const platform::db::Query* m_q;
    size_t m_i = 0;
};

// Column values as field values: NULL gives 0, the empty text or false.
inline int32_t Inteiro(const Coluna& c) { return c().asIntegerOr(0); }
inline std::string Texto(const Coluna& c) { return c().asStringOr({}); }
inline platform::Currency Dinheiro(const Coluna& c) { return c().asCurrency(); }
inline platform::DateTime Data(const Coluna& c) { return c().asDateTime(); }
//! The person and comanda flags hold only when the column is exactly 1.
inline bool IgualA1(const Coluna& c) { return c().asIntegerOr(0) == 1; }
//! The settings flags hold for any value but 0.
inline bool NaoZero(const Coluna& c) { return c().asIntegerOr(0) != 0; }

//! The list of an open query: no list when it returned no row; otherwise a holder whose list
//! has one element per row, in the order read, made by mapeia(query) -> callable(Item&) (the
//! columns are looked up once, then the callable fills one element from the current row). A
//! failure while mapping leaves the holder with an empty list.
template <class Lista, class Item, class Mapeia>
std::unique_ptr<Lista> LeLista(platform::db::Query& q,
                               void (Lista::*guarda)(std::vector<std::unique_ptr<Item>>),
                               Mapeia&& mapeia) {
    if (q.eof()) return nullptr;
    auto lista = std::make_unique<Lista>();
    try {
        auto linha = mapeia(q);
        std::vector<std::unique_ptr<Item>> itens;
        itens.reserve(q.recordCount());
        for (; !q.eof(); q.next()) {
            auto item = std::make_unique<Item>();
            linha(*item);
            itens.push_back(std::move(item));
        }
        ((*lista).*guarda)(std::move(itens));
    } catch (const std::exception&) {
        // The elements made so far go with the local list.
    }
    return lista;
}

}  // namespace leitores
