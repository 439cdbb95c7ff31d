/*
 * Declares the sale-document model exchanged as JSON: TDav owns its items (TDavItens) and payment
 * operations (TDavOperacao) through vectors of unique_ptr, and TListaDav, TListaDavItens and
 * TListaDavOperacao each own one such vector. Every class pairs getters and setters with a static
 * Campos visitor that hands a visitor each field's name together with that field from each object
 * passed, in member declaration order. Nested vectors reach the visitor as whole fields, so
 * walking into items and operations is left to the visitor. Only TListaDav has conversion
 * functions declared here, for reading and writing.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/datetime/DateTime.h"
#include "platform/money/Currency.h"
#include "server/transfer/TransferJson.h"

//! An item of a DAV; a negative ID marks an item not yet stored.
class TDavItens {
public:
    // Compile-time type name prefixed with the header's module name; static, so it adds nothing to
    // each object.
    static constexpr std::string_view kTipo = "utDavs.TDavItens";

    // Setters store their argument with no checks; string setters take by value and move, so
    // passing an rvalue avoids a second copy.
    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    int32_t IDDav() const { return FIDDav; }
    void setIDDav(int32_t v) { FIDDav = v; }
    int32_t IDProduto() const { return FIDProduto; }
    void setIDProduto(int32_t v) { FIDProduto = v; }
    int32_t IDVendedor() const { return FIDVendedor; }
    void setIDVendedor(int32_t v) { FIDVendedor = v; }
    const std::string& Descricao() const { return FDescricao; }
    void setDescricao(std::string v) { FDescricao = std::move(v); }
    platform::Currency Quantidade() const { return FQuantidade; }
    void setQuantidade(platform::Currency v) { FQuantidade = v; }
    const std::string& Obs() const { return FObs; }
    void setObs(std::string v) { FObs = std::move(v); }
    platform::Currency ValorUN() const { return FValorUN; }
    void setValorUN(platform::Currency v) { FValorUN = v; }
    platform::Currency ValorDesconto() const { return FValorDesconto; }
    void setValorDesconto(platform::Currency v) { FValorDesconto = v; }
    platform::Currency ValorTotal() const { return FValorTotal; }
    void setValorTotal(platform::Currency v) { FValorTotal = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        // Because the pack expands over every object in o, one call can visit a single item or
        // walk two items side by side; with an empty pack only the name reaches v.
        v("FID", o.FID...);
        v("FIDDav", o.FIDDav...);
        v("FIDProduto", o.FIDProduto...);
        v("FIDVendedor", o.FIDVendedor...);
        v("FDescricao", o.FDescricao...);
        v("FQuantidade", o.FQuantidade...);
        v("FObs", o.FObs...);
        v("FValorTotal", o.FValorTotal...);
        // Campos is the only path to FAberta, since it has no accessor; it is visited between
        // FValorTotal and FValorUN, matching where it sits among the members.
        v("FAberta", o.FAberta...);
        v("FValorUN", o.FValorUN...);
        v("FValorDesconto", o.FValorDesconto...);
    }

private:
    // Members are declared in the order Campos visits them, which is not the accessor order;
    // adding a field means adding a Campos line in the matching place, or the visitor never sees
    // it.
    int32_t FID = 0;
    int32_t FIDDav = 0;
    int32_t FIDProduto = 0;
    int32_t FIDVendedor = 0;
    std::string FDescricao;
    platform::Currency FQuantidade;
    std::string FObs;
    platform::Currency FValorTotal;
    // No property: only the JSON form carries it.
    bool FAberta = false;
    // The Currency fields use Currency's default construction, while the ints and the bool are set
    // to zero and false here.
    platform::Currency FValorUN;
    platform::Currency FValorDesconto;
};

using TArrDavItens = std::vector<std::unique_ptr<TDavItens>>;

//! A payment operation of a DAV.
class TDavOperacao {
public:
    static constexpr std::string_view kTipo = "utDavs.TDavOperacao";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    int32_t IDOperacao() const { return FIDOperacao; }
    void setIDOperacao(int32_t v) { FIDOperacao = v; }
    const std::string& Descricao() const { return FDescricao; }
    void setDescricao(std::string v) { FDescricao = std::move(v); }
    platform::Currency ValorTotal() const { return FValorTotal; }
    void setValorTotal(platform::Currency v) { FValorTotal = v; }
    int32_t IDPlanoVenda() const { return FIDPlanoVenda; }
    void setIDPlanoVenda(int32_t v) { FIDPlanoVenda = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        // FIDPlanoVenda is visited second, right after FID, though its accessor is listed last;
        // the visit follows the member order below.
        v("FID", o.FID...);
        v("FIDPlanoVenda", o.FIDPlanoVenda...);
        v("FDescricao", o.FDescricao...);
        v("FIDOperacao", o.FIDOperacao...);
        v("FValorTotal", o.FValorTotal...);
    }

private:
    int32_t FID = 0;
    int32_t FIDPlanoVenda = 0;
    std::string FDescricao;
    int32_t FIDOperacao = 0;
    platform::Currency FValorTotal;
};

using TArrDavOperacao = std::vector<std::unique_ptr<TDavOperacao>>;

//! A DAV (auxiliary sale document); owns its items and operations.
class TDav {
public:
    static constexpr std::string_view kTipo = "utDavs.TDav";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    int32_t IDPessoa() const { return FIDPessoa; }
    void setIDPessoa(int32_t v) { FIDPessoa = v; }
    const std::string& NomePessoa() const { return FNomePessoa; }
    void setNomePessoa(std::string v) { FNomePessoa = std::move(v); }
    const std::string& TipoDav() const { return FTipoDav; }
    void setTipoDav(std::string v) { FTipoDav = std::move(v); }
    int32_t NumeroDav() const { return FNumeroDav; }
    void setNumeroDav(int32_t v) { FNumeroDav = v; }
    platform::Currency ValorProdutos() const { return FValorProdutos; }
    void setValorProdutos(platform::Currency v) { FValorProdutos = v; }
    platform::Currency ValorServidos() const { return FValorServidos; }
    void setValorServidos(platform::Currency v) { FValorServidos = v; }
    platform::Currency ValorDescontos() const { return FValorDescontos; }
    void setValorDescontos(platform::Currency v) { FValorDescontos = v; }
    platform::Currency ValorOutros() const { return FValorOutros; }
    void setValorOutros(platform::Currency v) { FValorOutros = v; }
    platform::Currency ValorTotal() const { return FValorTotal; }
    void setValorTotal(platform::Currency v) { FValorTotal = v; }
    int32_t IDVeiculo() const { return FIDVeiculo; }
    void setIDVeiculo(int32_t v) { FIDVeiculo = v; }
    const std::string& Placa() const { return FPlaca; }
    void setPlaca(std::string v) { FPlaca = std::move(v); }
    int32_t KM() const { return FKM; }
    void setKM(int32_t v) { FKM = v; }
    int32_t IDMotorista() const { return FIDMotorista; }
    void setIDMotorista(int32_t v) { FIDMotorista = v; }
    // Data takes and returns the DateTime by value, like the Currency fields, so callers get a
    // copy, not a view into the DAV.
    platform::DateTime Data() const { return FData; }
    void setData(platform::DateTime v) { FData = v; }
    const std::string& Status() const { return FStatus; }
    void setStatus(std::string v) { FStatus = std::move(v); }
    int32_t DocumentoOrigem() const { return FDocumentoOrigem; }
    void setDocumentoOrigem(int32_t v) { FDocumentoOrigem = v; }
    const std::string& Obs() const { return FObs; }
    void setObs(std::string v) { FObs = std::move(v); }
    const std::string& NomeMotorista() const { return FNomeMotorista; }
    void setNomeMotorista(std::string v) { FNomeMotorista = std::move(v); }
    // The mutable overload lets callers add, reorder or remove items in place; each element is a
    // unique_ptr, so erasing one destroys that item.
    TArrDavItens& Itens() { return FItens; }
    const TArrDavItens& Itens() const { return FItens; }
    // Replaces the whole item vector, destroying the items it held; the argument must be moved in,
    // as a vector of unique_ptr cannot be copied.
    void setItens(TArrDavItens v) { FItens = std::move(v); }
    // Operations follow the same ownership rules as Itens.
    TArrDavOperacao& Operacoes() { return FOperacoes; }
    const TArrDavOperacao& Operacoes() const { return FOperacoes; }
    void setOperacoes(TArrDavOperacao v) { FOperacoes = std::move(v); }
    int32_t IDVendedor() const { return FIDVendedor; }
    void setIDVendedor(int32_t v) { FIDVendedor = v; }
    const std::string& NomeVendedor() const { return FNomeVendedor; }
    void setNomeVendedor(std::string v) { FNomeVendedor = std::move(v); }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        // The visit follows the members, which interleave fields unlike the accessors:
        // FValorDescontos and FKM come before FValorServidos, and FIDVendedor with FNomeVendedor
        // come last, after the two nested vectors.
        v("FID", o.FID...);
        v("FIDPessoa", o.FIDPessoa...);
        v("FNomePessoa", o.FNomePessoa...);
        v("FTipoDav", o.FTipoDav...);
        v("FNumeroDav", o.FNumeroDav...);
        v("FValorProdutos", o.FValorProdutos...);
        v("FValorDescontos", o.FValorDescontos...);
        v("FKM", o.FKM...);
        v("FValorServidos", o.FValorServidos...);
        v("FIDVeiculo", o.FIDVeiculo...);
        v("FDocumentoOrigem", o.FDocumentoOrigem...);
        v("FStatus", o.FStatus...);
        v("FIDMotorista", o.FIDMotorista...);
        v("FValorTotal", o.FValorTotal...);
        v("FValorOutros", o.FValorOutros...);
        v("FPlaca", o.FPlaca...);
        v("FData", o.FData...);
        v("FObs", o.FObs...);
        v("FNomeMotorista", o.FNomeMotorista...);
        // FItens and FOperacoes are passed as whole vectors; how each owned item or operation is
        // visited depends entirely on the visitor.
        v("FItens", o.FItens...);
        v("FOperacoes", o.FOperacoes...);
        v("FIDVendedor", o.FIDVendedor...);
        v("FNomeVendedor", o.FNomeVendedor...);
    }

private:
    int32_t FID = 0;
    int32_t FIDPessoa = 0;
    std::string FNomePessoa;
    std::string FTipoDav;
    int32_t FNumeroDav = 0;
    platform::Currency FValorProdutos;
    platform::Currency FValorDescontos;
    int32_t FKM = 0;
    platform::Currency FValorServidos;
    int32_t FIDVeiculo = 0;
    int32_t FDocumentoOrigem = 0;
    std::string FStatus;
    int32_t FIDMotorista = 0;
    platform::Currency FValorTotal;
    platform::Currency FValorOutros;
    std::string FPlaca;
    // FData is constructed from 0; which date that stands for is defined by platform::DateTime,
    // not here.
    platform::DateTime FData = 0;
    std::string FObs;
    std::string FNomeMotorista;
    // These two vectors own other objects through unique_ptr, so a TDav cannot be copied, only
    // moved.
    TArrDavItens FItens;
    TArrDavOperacao FOperacoes;
    int32_t FIDVendedor = 0;
    std::string FNomeVendedor;
};

using TArrDav = std::vector<std::unique_ptr<TDav>>;

//! A list of DAVs; owns them.
class TListaDav {
public:
    static constexpr std::string_view kTipo = "utDavs.TListaDav";

    TArrDav& ListaDav() { return FListaDav; }
    const TArrDav& ListaDav() const { return FListaDav; }
    // Takes ownership of the whole DAV vector, destroying any DAVs held before.
    void setListaDav(TArrDav v) { FListaDav = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaDav", o.FListaDav...);
    }

private:
    TArrDav FListaDav;
};

//! A list of DAV items; owns them.
class TListaDavItens {
public:
    // Holds items on their own, outside any TDav, with the same ownership as TDav's item vector.
    static constexpr std::string_view kTipo = "utDavs.TListaDavItens";

    TArrDavItens& ListaDavItens() { return FListaItens; }
    const TArrDavItens& ListaDavItens() const { return FListaItens; }
    void setListaDavItens(TArrDavItens v) { FListaItens = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        // The visitor receives the name FListaItens, from the member, not ListaDavItens from the
        // accessor; renaming either side alone leaves the other as it is.
        v("FListaItens", o.FListaItens...);
    }

private:
    TArrDavItens FListaItens;
};

//! A list of DAV operations; owns them.
class TListaDavOperacao {
public:
    // Holds DAV operations on their own, owned the same way as TDav's operation vector.
    static constexpr std::string_view kTipo = "utDavs.TListaDavOperacao";

    TArrDavOperacao& ListaDavOperacao() { return FListaDavOperacao; }
    const TArrDavOperacao& ListaDavOperacao() const { return FListaDavOperacao; }
    void setListaDavOperacao(TArrDavOperacao v) { FListaDavOperacao = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        // Here the visited name FListaDavOperacao matches the accessor, unlike TListaDavItens.
        v("FListaDavOperacao", o.FListaDavOperacao...);
    }

private:
    TArrDavOperacao FListaDavOperacao;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaDavToJSON(const TListaDav* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaDavToJSON(const TListaDav* lista, transfer::JsonWriter& writer);
//! The list a JSON value holds, nullptr for JSON null; throws TransferError when the value is
//! not a DAV list in the JSON form.
std::unique_ptr<TListaDav> JSONToListaDav(const platform::rest::JsonValue& json);
//! The same from JSON text; throws TransferError also when the text is no JSON.
std::unique_ptr<TListaDav> JSONToListaDav(std::string_view json);
