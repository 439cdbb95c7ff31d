#pragma once

// How the program ends. Every way leads to the one shutdown order: the listener stopped and its
// requests drained (bounded by the listener), the pooled attachments released, the database
// engine shut down once, bounded. The ways are the main window closed (the message loop ends),
// SIGINT, SIGTERM and SIGHUP (they end the message loop the same way), and a library that ends
// the process with exit() while request threads still serve (Qt does when the X display goes
// away): there the same stop runs before any exit handler.
//
//     int main(int argc, char** argv) {
//         AssumeSinais();            // first: before any thread or attachment exists
//         CriaServerContainer();
//         int r = ProgramaPrincipal(argc, argv);  // calls VigiaSinais() with its QApplication
//         EncerraBanco();
//         return r;
//     }

//! Takes SIGINT, SIGTERM and SIGHUP for the program: each only asks the message loop to end
//! (once VigiaSinais runs). The Firebird client installs handlers of its own when its engine
//! first loads and shuts the engine down on them, which would leave the program serving with a
//! dead engine; it keeps calling ours, and from now on its engine refuses to go down on a signal.
void AssumeSinais();

//! Needs the QApplication. From now on a signal ends the message loop (later ones change
//! nothing), and the exit path is guarded: when the X display goes away, or when
//! exit() runs before the main block ended, the service is stopped first (EncerraServico).
void VigiaSinais();

//! Whether a signal asked the program to end.
bool EncerramentoPedido();

//! Stops the main window's listener when it still exists, waiting for its requests in progress.
//! Runs once (the shutdown's first step, whichever way it came); later calls return at once, so
//! that the exit path never reaches a window being freed.
void ParaServico();

//! ParaServico, then EncerraBanco.
void EncerraServico();

//! Releases the pooled attachments and shuts the database engine down, once. From then on the
//! process must end: a shutdown that outlives its bound (4.5 s from the first signal, or from
//! this call) ends the process without waiting any longer.
void EncerraBanco();
