#include "common/uFDConnectionZelk.h"

#include "common/uDadosBanco.h"
#include "platform/db/Query.h"

TFDConnectionZelk::TFDConnectionZelk() {
    try {
        platform::db::ConnectionParams params;
        params.set("DriverID", DadosBanco.DriverID);
        params.set("Server", DadosBanco.Server);
        params.set("Database", DadosBanco.Database);
        params.set("User_Name", DadosBanco.User_Name);
        params.set("Password", DadosBanco.Password);
        params.set("CharacterSet", DadosBanco.CharacterSet);
        params.set("Protocol", DadosBanco.Protocolo);
        FFDConnection = std::make_unique<platform::db::Connection>(std::move(params));
        FFDConnection->open();
        FFDTransaction = std::make_unique<platform::db::Transaction>(*FFDConnection);
    } catch (const std::exception& e) {
        // The caller sees the message, not the kind of failure.
        throw std::runtime_error(e.what());
    }
}

TFDConnectionZelk::~TFDConnectionZelk() {
    // The transaction refers to the connection: it goes first.
    FFDTransaction.reset();
    if (FFDConnection && FFDConnection->connected()) FFDConnection->close();
}

void TFDConnectionZelk::Close() {
    if (!FFDConnection) return;
    if (FFDTransaction && FFDTransaction->active()) {
        try {
            FFDTransaction->rollback();
        } catch (const std::exception&) {
            // The attachment is given up all the same.
        }
    }
    FFDConnection->close();
}

namespace {

template <typename F>
void comoAbort(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        throw EAbort(e.what());
    }
}

}  // namespace

void TFDConnectionZelk::StartTransaction() {
    comoAbort([&] { FFDTransaction->start(); });
}

void TFDConnectionZelk::Commit() {
    comoAbort([&] { FFDTransaction->commit(); });
}

void TFDConnectionZelk::Rollback() {
    comoAbort([&] { FFDTransaction->rollback(); });
}

int32_t ProximoIDNF() {
    TFDConnectionZelk conexao;
    platform::db::Query busca(conexao.FDConnection(), &conexao.FDTransaction());
    // A generator step is outside transaction control: the value stays taken whatever the
    // caller does next.
    conexao.FDTransaction().start();
    busca.setSQL("SELECT GEN_ID(GEN_NF_ID,1) FROM rdb$database");
    busca.open();
    const int32_t id = busca.field("GEN_ID").asInteger();
    busca.close();
    conexao.FDTransaction().commit();
    return id;
}
