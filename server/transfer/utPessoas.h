#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/money/Currency.h"
#include "server/transfer/TransferJson.h"

//! A person of the suite: customer, seller, driver or consultant.
class TPessoa {
public:
    static constexpr std::string_view kTipo = "utPessoas.TPessoa";

    int32_t ID() const { return FID; }
    void setID(int32_t v) { FID = v; }
    const std::string& Nome() const { return FNome; }
    void setNome(std::string v) { FNome = std::move(v); }
    const std::string& CPFCNPJ() const { return FCPFCNPJ; }
    void setCPFCNPJ(std::string v) { FCPFCNPJ = std::move(v); }
    const std::string& RGIE() const { return FRGIE; }
    void setRGIE(std::string v) { FRGIE = std::move(v); }
    const std::string& Endereco() const { return FEndereco; }
    void setEndereco(std::string v) { FEndereco = std::move(v); }
    const std::string& Bairro() const { return FBairro; }
    void setBairro(std::string v) { FBairro = std::move(v); }
    const std::string& Cidade() const { return FCidade; }
    void setCidade(std::string v) { FCidade = std::move(v); }
    const std::string& Cep() const { return FCep; }
    void setCep(std::string v) { FCep = std::move(v); }
    const std::string& Telefone1() const { return FTelefone1; }
    void setTelefone1(std::string v) { FTelefone1 = std::move(v); }
    const std::string& Telefone2() const { return FTelefone2; }
    void setTelefone2(std::string v) { FTelefone2 = std::move(v); }
    const std::string& Celular() const { return FCelular; }
    void setCelular(std::string v) { FCelular = std::move(v); }
    const std::string& Contato() const { return FContato; }
    void setContato(std::string v) { FContato = std::move(v); }
    platform::Currency Limite() const { return FLimite; }
    void setLimite(platform::Currency v) { FLimite = v; }
    bool Bloqueado() const { return FBloqueado; }
    void setBloqueado(bool v) { FBloqueado = v; }
    bool BloqueLimite() const { return FBloqueLimite; }
    void setBloqueLimite(bool v) { FBloqueLimite = v; }
    bool BloqueDebito() const { return FBloqueDebito; }
    void setBloqueDebito(bool v) { FBloqueDebito = v; }
    const std::string& FJ() const { return FFJ; }
    void setFJ(std::string v) { FFJ = std::move(v); }
    bool Cliente() const { return FCliente; }
    void setCliente(bool v) { FCliente = v; }
    bool Vendedor() const { return FVendedor; }
    void setVendedor(bool v) { FVendedor = v; }
    bool Motorista() const { return FMotorista; }
    void setMotorista(bool v) { FMotorista = v; }
    bool Consultor() const { return FConsultor; }
    void setConsultor(bool v) { FConsultor = v; }

    //! Visits the fields in declaration order (the JSON order) as v(name, field of each obj).
    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FID", o.FID...);
        v("FNome", o.FNome...);
        v("FCPFCNPJ", o.FCPFCNPJ...);
        v("FRGIE", o.FRGIE...);
        v("FEndereco", o.FEndereco...);
        v("FBairro", o.FBairro...);
        v("FCidade", o.FCidade...);
        v("FCep", o.FCep...);
        v("FTelefone1", o.FTelefone1...);
        v("FTelefone2", o.FTelefone2...);
        v("FCelular", o.FCelular...);
        v("FContato", o.FContato...);
        v("FLimite", o.FLimite...);
        v("FBloqueado", o.FBloqueado...);
        v("FBloqueLimite", o.FBloqueLimite...);
        v("FBloqueDebito", o.FBloqueDebito...);
        v("FFJ", o.FFJ...);
        v("FMotorista", o.FMotorista...);
        v("FCliente", o.FCliente...);
        v("FVendedor", o.FVendedor...);
        v("FConsultor", o.FConsultor...);
    }

private:
    int32_t FID = 0;
    std::string FNome;
    std::string FCPFCNPJ;
    std::string FRGIE;
    std::string FEndereco;
    std::string FBairro;
    std::string FCidade;
    std::string FCep;
    std::string FTelefone1;
    std::string FTelefone2;
    std::string FCelular;
    std::string FContato;
    platform::Currency FLimite;
    bool FBloqueado = false;
    bool FBloqueLimite = false;
    bool FBloqueDebito = false;
    std::string FFJ;
    bool FMotorista = false;
    bool FCliente = false;
    bool FVendedor = false;
    bool FConsultor = false;
};

using TArrPessoa = std::vector<std::unique_ptr<TPessoa>>;

//! A list of persons; owns them.
class TListaPessoa {
public:
    static constexpr std::string_view kTipo = "utPessoas.TListaPessoa";

    TArrPessoa& ListaPessoa() { return FListaPessoa; }
    const TArrPessoa& ListaPessoa() const { return FListaPessoa; }
    void setListaPessoa(TArrPessoa v) { FListaPessoa = std::move(v); }

    template <class V, class... S>
    static void Campos(V& v, S&... o) {
        v("FListaPessoa", o.FListaPessoa...);
    }

private:
    TArrPessoa FListaPessoa;
};

//! The JSON text of the list, "null" without one; throws TransferError when it cannot be
//! written.
std::string ListaPessoaToJSON(const TListaPessoa* lista);
//! Writes the list (null without one) as one value; on TransferError nothing is written.
void ListaPessoaToJSON(const TListaPessoa* lista, transfer::JsonWriter& writer);
//! The list a JSON value holds, nullptr for JSON null; throws TransferError when the value is
//! not a person list in the JSON form.
std::unique_ptr<TListaPessoa> JSONToListaPessoa(const platform::rest::JsonValue& json);
//! The same from JSON text; throws TransferError also when the text is no JSON.
std::unique_ptr<TListaPessoa> JSONToListaPessoa(std::string_view json);
