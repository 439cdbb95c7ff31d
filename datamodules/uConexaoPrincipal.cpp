/*
 * Implements the modules' connection interface by forwarding each call to the global dmConnection,
 * looked up at call time, so one static adapter can be handed out before that module exists. It
 * also passes a stored failure to the application's exception handling.
 */
#include "datamodules/uConexaoPrincipal.h"

#include <stdexcept>

#include "common/uConnection.h"
#include "common/uEventosAplicacao.h"

namespace {

class TConexaoDmConnection : public TConexaoModulos {
public:
    platform::db::Connection& FDConnection1() override { return Modulo().FDConnection1.Conexao(); }
    platform::db::Transaction* TransacaoAtual() override {
        TFDTransaction& t = Modulo().FDTransaction1;
        return t.Active() ? &t.Transacao() : nullptr;
    }
    void Commit() override { Modulo().FDTransaction1.Commit(); }
    void StartTransaction() override { Modulo().FDTransaction1.StartTransaction(); }
    platform::dataset::QueryDataset& fdqBusca() override { return Modulo().fdqBusca; }
    platform::dataset::ClientDataset& cdsBusca() override { return Modulo().cdsBusca; }

private:
    // A null dmConnection, before creation or after it is freed, throws rather than being
    // dereferenced.
    static TdmConnection& Modulo() {
        if (!dmConnection) throw std::logic_error("The connection data module does not exist");
        return *dmConnection;
    }
};

}  // namespace

TConexaoModulos& ConexaoPrincipal() {
    // A single instance, made on the first call; it holds no state of its own.
    static TConexaoDmConnection conexao;
    return conexao;
}

void EntregaFalhaAplicacao(std::exception_ptr Falha) {
    try {
        // Rethrowing inside the try makes the failure the current exception, which is what
        // DisparaExcecaoAplicacao is given.
        std::rethrow_exception(Falha);
    } catch (...) {
        DisparaExcecaoAplicacao(nullptr, std::current_exception());
    }
}
