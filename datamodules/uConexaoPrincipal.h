#pragma once

// The connection data module (dmConnection) as the suite's data modules see it, and where the
// failures of their creation go.
//
//   CriaForm(dmConsultas, ConexaoPrincipal());      // before dmConnection exists: looked up
//   CriaForm(dmConnection);                          // at each use, not when made
//   CriaForm(dmPAF, ConexaoPrincipal(), EntregaFalhaAplicacao);
//
// Main thread only.

#include <exception>

#include "datamodules/uConexaoModulos.h"

//! dmConnection's FDConnection1, FDTransaction1 and search group, looked up at each call; a
//! call while dmConnection does not exist throws std::logic_error.
TConexaoModulos& ConexaoPrincipal();

//! Hands a failure to the application's exception handling, as the platform does with a
//! failure of a data module's creation: the OnException handlers, or the daily log.
void EntregaFalhaAplicacao(std::exception_ptr Falha);
