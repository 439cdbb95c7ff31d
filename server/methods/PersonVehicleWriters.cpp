// The writers behind PostJSONPessoas and PostJSONVeiculos: new customers and vehicles that the
// client devices register. Each list is written in one transaction, so a list is stored whole
// or not at all: a failure leaves the transaction to roll back as it goes, and answers for the
// post.

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/uFechaPDV.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/text/Text.h"
#include "server/methods/Placas.h"
#include "server/methods/ServerMethodsUnit1.h"
#include "server/methods/Statements.h"
#include "server/transfer/utPessoas.h"
#include "server/transfer/utVeiculos.h"

namespace {

// The document stored for a person without a valid CPF or CNPJ.
constexpr const char* kSemDocumento = "00000000000";

// The template person 0 gives the new row every column not set here; the trigger of PESSOAS
// replaces the copied key 0 with a key of its own. The kind letter is the only value joined into
// the text, and it is always one of the program's two letters.
std::string InsertPessoa(const char* Tipo) {
    return std::string(sentencas::kInserePessoaInicio) + Tipo + sentencas::kInserePessoaFim;
}

// The document under which a posted person is looked for. A person without a document is
// always registered anew: its key is one that no stored document holds. The zero document is
// recognised by its digits, so a punctuated "000.000.000-00" is not matched to the template
// person and the other persons without a document, and neither is an empty document matched to
// rows whose document is empty.
std::string ChaveBusca(const std::string& CPFCNPJ) {
    std::string chave = SoNumeros(CPFCNPJ);
    if (chave.empty() || chave == kSemDocumento) chave = "123456";
    return chave;
}

struct Documento {
    std::string numero;
    const char* tipo;  // "F" or "J"
};

Documento DocumentoDe(const std::string& CPFCNPJ) {
    const std::string digitos = SoNumeros(CPFCNPJ);
    if (digitos.size() == 11 && ValidaCPF(digitos)) return {digitos, "F"};
    if (digitos.size() > 11 && ValidaCNPJ(digitos)) return {digitos, "J"};
    return {kSemDocumento, "F"};
}

std::string MaiusculasOu(const std::string& texto, const char* vazio) {
    std::string maiusculas = platform::text::upperLatin(texto);
    return maiusculas.empty() ? vazio : maiusculas;
}

}  // namespace

bool TServerMethods1::SalvaPessoas(std::unique_ptr<TListaPessoa> Lista) {
    if (!Lista) return false;
    platform::db::Connection conn(FDConnection1.params());
    platform::db::Transaction tra(conn);
    platform::db::Query TBuscaPessoa(conn, &tra);
    platform::db::Query TBusca(conn, &tra);
    tra.start();
    TBuscaPessoa.setSQL(sentencas::kPessoaPorDocumento);
    for (auto& pessoa : Lista->ListaPessoa()) {
        if (!pessoa) throw std::runtime_error("empty entry in the person list");
        TBuscaPessoa.param("PARAM").setString(ChaveBusca(pessoa->CPFCNPJ()));
        TBuscaPessoa.open();
        const bool conhecida = !TBuscaPessoa.eof();
        TBuscaPessoa.close();
        if (!conhecida) {
            const Documento doc = DocumentoDe(pessoa->CPFCNPJ());
            const std::string nome = MaiusculasOu(pessoa->Nome(), "DIVERSOS");
            TBusca.setSQL(InsertPessoa(doc.tipo));
            TBusca.param("NOME").setString(nome);
            TBusca.param("APELIDO").setString(nome);
            TBusca.param("ENDERECO").setString(MaiusculasOu(pessoa->Endereco(), "RUA"));
            TBusca.param("FONE01").setString(SoNumeros(pessoa->Telefone1()));
            TBusca.param("CELULAR").setString(SoNumeros(pessoa->Celular()));
            TBusca.param("CPFCNPJ").setString(doc.numero);
            TBusca.param("RGIE").setString(SoNumeros(pessoa->RGIE()));
            TBusca.execute();
        }
        pessoa.reset();
    }
    tra.commit();
    return true;
}

bool TServerMethods1::SalvaVeiculos(std::unique_ptr<TListaVeiculo> Lista) {
    if (!Lista) return false;
    platform::db::Connection conn(FDConnection1.params());
    platform::db::Transaction tra(conn);
    platform::db::Query TBuscaVeiculo(conn, &tra);
    platform::db::Query TBusca(conn, &tra);
    tra.start();
    TBusca.setSQL(sentencas::kGravaVeiculo);
    for (auto& veiculo : Lista->ListaVeiculo()) {
        if (!veiculo) throw std::runtime_error("empty entry in the vehicle list");
        const std::string placa = platform::text::upperLatin(veiculo->Placa());
        // Plates are compared by their letters and digits, upper-cased, on both sides: a
        // plate posted again in another spelling finds its row, which takes the spelling
        // posted (the DAVs find it whatever the spelling). A plate with neither is searched as
        // it comes, without its dots, so an empty plate finds only a plate stored as "0".
        bool achou;
        if (ChavePlaca(placa).empty()) {
            TBuscaVeiculo.close();
            TBuscaVeiculo.setSQL(sentencas::kVeiculoPorPlaca);
            TBuscaVeiculo.param("PARAM").setString(TiraPonto(placa));
            TBuscaVeiculo.open();
            achou = !TBuscaVeiculo.eof();
        } else {
            achou = BuscaVeiculoPorPlaca(TBuscaVeiculo, placa);
        }
        auto& codigo = TBusca.param("CODIGO");
        if (achou)
            codigo.setInteger(TBuscaVeiculo.field("CODIGO").asInteger());
        else
            codigo.setNull();  // the database gives the new row its key
        TBuscaVeiculo.close();
        TBusca.param("DESCRICAO").setString(platform::text::upperLatin(veiculo->Descricao()));
        TBusca.param("PLACA").setString(placa);
        TBusca.param("IDMOTORISTA").setInteger(veiculo->IDMotorista());
        TBusca.param("IDPROPRIETARIO").setInteger(veiculo->IDProprietario());
        TBusca.execute();
        veiculo.reset();
    }
    tra.commit();
    return true;
}

// The post methods: a body that is no list of the method's class is refused, writing nothing.

bool TServerMethods1::PostJSONPessoas(const platform::rest::JsonValue* Pessoas) {
    return AoFalhar(false,
                    [&] { return SalvaPessoas(Pessoas ? JSONToListaPessoa(*Pessoas) : nullptr); });
}

bool TServerMethods1::PostJSONVeiculos(const platform::rest::JsonValue* Veiculos) {
    return AoFalhar(
        false, [&] { return SalvaVeiculos(Veiculos ? JSONToListaVeiculo(*Veiculos) : nullptr); });
}
