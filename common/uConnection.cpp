#include "common/uConnection.h"

TdmConnection* dmConnection = nullptr;

TdmConnection::TdmConnection() = default;

TdmConnection::~TdmConnection() = default;
