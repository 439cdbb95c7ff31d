#pragma once

// The copy between the two databases of the connection data module, run once at start-up when
// the second database's host answers.
//
//     if (HostAtivo(ip)) SincronizaMultiBase();

//! Copies documents from dmConnection->FDConnectionPDV to FDConnection1 and master tables the
//! other way. Reports its own failures, except one of its clean-up, which it throws. Main
//! thread; needs dmConnection.
void SincronizaMultiBase();
