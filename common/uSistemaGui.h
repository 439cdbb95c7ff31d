#pragma once

// The routines of uSistema that touch the program's windows and the desktop's input. They live
// in zelk_common_gui: request threads, which never link it, cannot call them.
//
//     BloqueiaEntrada(dialogo);              // no other program gets keys or clicks now
//     ...
//     LiberaEntrada();
//     if (QWidget* tela = TelaAtiva()) tela->close();
//
// Main thread only.

class QWidget;

//! The program's top-level window that is the active window of the desktop, or null when
//! another program (or none) is in front.
QWidget* TelaAtiva();

//! Blocks the keyboard and mouse of the whole desktop until LiberaEntrada: an X11 keyboard and
//! pointer grab held by Janela (null: by the desktop's root window). Where the program runs on
//! another platform than X11 (offscreen, Wayland) there is no desktop input to hold and it
//! does nothing.
void BloqueiaEntrada(QWidget* Janela = nullptr);
//! Gives keyboard and mouse back; nothing when they are not blocked.
void LiberaEntrada();
