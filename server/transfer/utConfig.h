/*
 * Declares the settings row TConfig and its owning list TListaConfig as plain holders whose fields
 * reach JSON through static Campos visitors, plus the two writers for the list. Campos hands a
 * visitor each field's name with that field from every object given, in member order, which for
 * several flags differs from the accessor order. TListaConfig owns its rows through unique_ptr, so
 * destroying or replacing the list destroys them.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/transfer/TransferJson.h"

//! The settings that the client programs need.
class TConfig {
public:
    // Compile-time type name prefixed with the header's module name; being static constexpr it
    // adds nothing to each object.
    static constexpr std::string_view kTipo = "utConfig.TConfig";

    // Setters store the value with no check, so any combination of flags can be held.
    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    bool UsaNomeCliente() const { return FUsaNomeCliente; }
    void setUsaNomeCliente(bool v) { FUsaNomeCliente = v; }
    bool ObrigaNomeCliente() const { return FObrigaNomeCliente; }
    void setObrigaNomeCliente(bool v) { FObrigaNomeCliente = v; }
    bool MostraItens() const { return FMostraItens; }
    void setMostraItens(bool v) { FMostraItens = v; }
    bool ObrigaTerItens() const { return FObrigaTerItens; }
    void setObrigaTerItens(bool v) { FObrigaTerItens = v; }
    bool ObrigaClienteCadastrado() const { return FObrigaClienteCadastrado; }
    void setObrigaClienteCadastrado(bool v) { FObrigaClienteCadastrado = v; }
    bool DavPermiteDescontoTotal() const { return FDavPermiteDescontoTotal; }
    void setDavPermiteDescontoTotal(bool v) { FDavPermiteDescontoTotal = v; }
    bool DavPermiteMudarValorItem() const { return FDavPermiteMudarValorItem; }
    void setDavPermiteMudarValorItem(bool v) { FDavPermiteMudarValorItem = v; }
    bool DavOS() const { return FDavOS; }
    void setDavOS(bool v) { FDavOS = v; }
    bool DavOSInformaBem() const { return FDavOSInformaBem; }
    void setDavOSInformaBem(bool v) { FDavOSInformaBem = v; }
    bool DavOperacoes() const { return FDavOperacoes; }
    void setDavOperacoes(bool v) { FDavOperacoes = v; }
    bool DavOrcamento() const { return FDavOrcamento; }
    void setDavOrcamento(bool v) { FDavOrcamento = v; }
    bool DavPrevenda() const { return FDavPrevenda; }
    void setDavPrevenda(bool v) { FDavPrevenda = v; }
    bool Comanda() const { return FComanda; }
    void setComanda(bool v) { FComanda = v; }
    bool DavOSObrigaBem() const { return FDavOSObrigaBem; }
    void setDavOSObrigaBem(bool v) { FDavOSObrigaBem = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        // The pack expands over every object in o, so one call can read one object, fill another
        // or pair two objects field by field; with no objects only the name is passed.
        v("FID", o.FID...);
        // FObrigaNomeCliente comes before FUsaNomeCliente here and in the members, though the
        // accessors list them the other way; the member order sets the visit order.
        v("FObrigaNomeCliente", o.FObrigaNomeCliente...);
        v("FUsaNomeCliente", o.FUsaNomeCliente...);
        v("FObrigaTerItens", o.FObrigaTerItens...);
        v("FMostraItens", o.FMostraItens...);
        v("FObrigaClienteCadastrado", o.FObrigaClienteCadastrado...);
        v("FDavPermiteMudarValorItem", o.FDavPermiteMudarValorItem...);
        v("FDavPermiteDescontoTotal", o.FDavPermiteDescontoTotal...);
        v("FDavOS", o.FDavOS...);
        v("FDavOSInformaBem", o.FDavOSInformaBem...);
        v("FDavOperacoes", o.FDavOperacoes...);
        v("FDavPrevenda", o.FDavPrevenda...);
        v("FDavOrcamento", o.FDavOrcamento...);
        v("FComanda", o.FComanda...);
        v("FDavOSObrigaBem", o.FDavOSObrigaBem...);
    }

private:
    // All flags start false and the ID at 0, so a default-built row has every option off.
    int32_t FID = 0;
    bool FObrigaNomeCliente = false;
    bool FUsaNomeCliente = false;
    bool FObrigaTerItens = false;
    bool FMostraItens = false;
    bool FObrigaClienteCadastrado = false;
    bool FDavPermiteMudarValorItem = false;
    bool FDavPermiteDescontoTotal = false;
    bool FDavOS = false;
    bool FDavOSInformaBem = false;
    bool FDavOperacoes = false;
    bool FDavPrevenda = false;
    bool FDavOrcamento = false;
    bool FComanda = false;
    bool FDavOSObrigaBem = false;
};

using TArrConfig = std::vector<std::unique_ptr<TConfig>>;

//! A list of settings rows; owns them.
class TListaConfig {
public:
    static constexpr std::string_view kTipo = "utConfig.TListaConfig";

    TArrConfig& ListaConfig() { return FListaConfig; }
    const TArrConfig& ListaConfig() const { return FListaConfig; }
    // Takes the vector by value and moves it in, destroying any rows held before; pass it with
    // std::move, since a vector of unique_ptr cannot be copied.
    void setListaConfig(TArrConfig v) { FListaConfig = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaConfig", o.FListaConfig...);
    }

private:
    TArrConfig FListaConfig;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaConfigToJSON(const TListaConfig* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaConfigToJSON(const TListaConfig* lista, transfer::JsonWriter& writer);
