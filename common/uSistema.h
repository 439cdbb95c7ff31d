#pragma once

// The suite's routines that ask the machine about itself: printers, hosts, the network drive,
// shared libraries, the program's windows and the desktop's input.
//
//     if (HostAtivo(ip)) SincronizaMultiBase(...);
//     MapeiaUnidade();                       // [MAPEA] of zelkconfig.ini; shows its failures
//     LiberaObjeto(janela);                  // janela is null now, the window goes soon
//
// ImpressoraExiste, HostAtivo, StrToPWide, CarregaFuncao and LiberaObjeto live in zelk_common;
// the routines that show or touch windows (MapeiaUnidade, TelaAtiva, BloqueiaEntrada,
// LiberaEntrada) live in zelk_common_gui, which request threads never link.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/system/Library.h"

class QWidget;

//! True when an installed printer bears exactly this name (letter case and blanks count).
bool ImpressoraExiste(const std::string& Impressora);

//! True when the host answers one ICMP echo within 500 ms. "127.0.0.1" (exactly that text)
//! answers true at once, without any traffic; a name that does not resolve gives false.
//! Never throws.
bool HostAtivo(const std::string& Host);

//! A null-terminated UTF-16 copy of the text (broken UTF-8 becomes U+FFFD). The copy is owned
//! by the returned object, so StrToPWide(s).c_str() stays valid until the end of the full
//! expression that holds the call it is handed to.
std::u16string StrToPWide(const std::string& Texto);

//! Looks Funcao up in the shared library Biblioteca and stores its address in Variavel (null
//! when not found); true when found. The library stays loaded for the rest of the process.
template <class F>
bool CarregaFuncao(const std::string& Biblioteca, const std::string& Funcao, F*& Variavel) {
    static_assert(std::is_function_v<F>, "CarregaFuncao fills a function pointer");
    Variavel = reinterpret_cast<F*>(platform::system::loadFunction(Biblioteca, Funcao));
    return Variavel != nullptr;
}

//! Empties the variable first, then disposes of the object it held: a window (any Qt widget)
//! is released once the events already queued for it have been handled (deleteLater), any
//! other object is deleted at once. An empty variable does nothing.
template <class T>
void LiberaObjeto(T*& Objeto) {
    T* objeto = std::exchange(Objeto, nullptr);
    if (!objeto) return;
    if constexpr (requires {
                      objeto->isWidgetType();
                      objeto->deleteLater();
                  }) {
        if (objeto->isWidgetType()) {
            objeto->deleteLater();
            return;
        }
    }
    delete objeto;
}
//! The same for an owning pointer.
template <class T>
void LiberaObjeto(std::unique_ptr<T>& Objeto) {
    T* objeto = Objeto.release();
    LiberaObjeto(objeto);
}

// ---- Desktop side (zelk_common_gui)
// --------------------------------------------------------------

//! Maps the network drive of section MAPEA of zelkconfig.ini beside the program: the SMB share
//! SERVIDOR ("//host/share" or "\\host\share") at the folder UNIDADE, as USUARIO (empty: the
//! process's user) with SENHA, after unmounting the network share mounted there before.
//! False without a message when there is no zelkconfig.ini or SERVIDOR is empty; on a failure
//! shows ERR_OTHER "não foi possível enviar a solicitação!" with the failure's text as details
//! and answers false. PROVEDOR is read and not used (one provider here: SMB).
bool MapeiaUnidade();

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
