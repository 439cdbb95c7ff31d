#pragma once

// The network drive of the suite's machines: the SMB share that section MAPEA of zelkconfig.ini
// names, mapped at start-up. It tells the operator of its failures in the message dialog, so it
// lives in zelk_common_gui, above the dialog (which itself blocks the desktop's input through
// uSistemaGui).
//
//     MapeiaUnidade();                       // [MAPEA] of zelkconfig.ini; shows its failures
//
// Main thread only.

//! Maps the network drive of section MAPEA of zelkconfig.ini beside the program: the SMB share
//! SERVIDOR ("//host/share" or "\\host\share") at the folder UNIDADE, as USUARIO (empty: the
//! process's user) with SENHA, after unmounting the network share mounted there before.
//! False without a message when there is no zelkconfig.ini or SERVIDOR is empty; on a failure
//! shows ERR_OTHER "não foi possível enviar a solicitação!" with the failure's text as details
//! and answers false. PROVEDOR is read and not used (one provider here: SMB).
bool MapeiaUnidade();
