#pragma once

// The routines of uTicket that show messages: the start-up configuration of the connection data
// module and the database error triage of its main connection. They live in zelk_common_gui:
// request threads, which never link it, cannot call them.
//
//     ConfiguraConexao(0);                          // while dmConnection is made
//     if (TrataErroBanco(texto)) PedeTerminoAplicacao();
//
// Main thread only.

#include <cstdint>
#include <string>

//! The start-up configuration, run once while dmConnection is made: the main and second
//! database's parameters of dmConnection's FDConnection1 and FDConnectionPDV (swapped when a
//! second database is configured), DadosBanco, the copy between the two databases when the
//! second one's host answers, the PAF-ECF file list when the program runs as kProgramaPAF,
//! dmConnection->Empresa, APP.BAT and the network drive. Opens no connection itself. Shows its
//! failures in the message dialog and never raises. Without the connection data module (a
//! program that has none) only DadosBanco is filled.
void ConfiguraConexao(int32_t Secao);

//! The database error triage of the main connection: shows the message the error's text calls
//! for (letters A-Z compared without regard to case) and answers whether the program must end.
//! "ACCESS VIOLATION", "NOT IN EDIT", "UNABLE TO COMPLETE NETWORK REQUEST TO HOST": a warning
//! that the system will close, true. Else the driver's marker "[FIREDAC][PHYS][FB]": nothing,
//! false. Else an error that the system will close, true. Returns once the operator closed the
//! dialog.
bool TrataErroBanco(const std::string& Mensagem);
