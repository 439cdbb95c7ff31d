#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/transfer/TransferJson.h"

//! A vehicle.
class TVeiculo {
public:
    static constexpr std::string_view kTipo = "utVeiculos.TVeiculo";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    const std::string& Descricao() const { return FDescricao; }
    void setDescricao(std::string v) { FDescricao = std::move(v); }
    const std::string& Placa() const { return FPlaca; }
    void setPlaca(std::string v) { FPlaca = std::move(v); }
    int32_t IDMotorista() const { return FIDMotorista; }
    void setIDMotorista(int32_t v) { FIDMotorista = v; }
    const std::string& NomeMotorista() const { return FNomeMotorista; }
    void setNomeMotorista(std::string v) { FNomeMotorista = std::move(v); }
    int32_t IDProprietario() const { return FIDProprietario; }
    void setIDProprietario(int32_t v) { FIDProprietario = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FID", o.FID...);
        v("FDescricao", o.FDescricao...);
        v("FPlaca", o.FPlaca...);
        v("FIDMotorista", o.FIDMotorista...);
        v("FNomeMotorista", o.FNomeMotorista...);
        v("FIDProprietario", o.FIDProprietario...);
    }

private:
    int32_t FID = 0;
    std::string FDescricao;
    std::string FPlaca;
    int32_t FIDMotorista = 0;
    std::string FNomeMotorista;
    int32_t FIDProprietario = 0;
};

using TArrVeiculo = std::vector<std::unique_ptr<TVeiculo>>;

//! A list of vehicles; owns them.
class TListaVeiculo {
public:
    static constexpr std::string_view kTipo = "utVeiculos.TListaVeiculo";

    TArrVeiculo& ListaVeiculo() { return FListaVeiculo; }
    const TArrVeiculo& ListaVeiculo() const { return FListaVeiculo; }
    void setListaVeiculo(TArrVeiculo v) { FListaVeiculo = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaVeiculo", o.FListaVeiculo...);
    }

private:
    TArrVeiculo FListaVeiculo;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaVeiculoToJSON(const TListaVeiculo* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaVeiculoToJSON(const TListaVeiculo* lista, transfer::JsonWriter& writer);
//! The list a JSON value holds, nullptr for JSON null; throws TransferError when the value is
//! not a vehicle list in the JSON form.
std::unique_ptr<TListaVeiculo> JSONToListaVeiculo(const platform::rest::JsonValue& json);
//! The same from JSON text; throws TransferError also when the text is no JSON.
std::unique_ptr<TListaVeiculo> JSONToListaVeiculo(std::string_view json);
