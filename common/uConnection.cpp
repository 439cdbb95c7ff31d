#include "common/uConnection.h"

#include "common/uTicket.h"

TdmConnection* dmConnection = nullptr;

TdmConnection::TdmConnection() {
    // Creating the module runs the start-up configuration: DadosBanco is filled here, on the
    // main thread, before the operator can start the listener.
    ConfiguraConexao(0);
}

TdmConnection::~TdmConnection() = default;
