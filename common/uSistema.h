#pragma once

// The suite's routines that ask the machine about itself: printers, hosts, shared libraries,
// text for the system's calls, and the disposal of objects and windows.
//
//     if (HostAtivo(ip)) SincronizaMultiBase(...);
//     LiberaObjeto(janela);                  // janela is null now, the window goes soon
//
// These live in zelk_common, which request threads may call. The routines that touch windows
// (TelaAtiva, BloqueiaEntrada, LiberaEntrada) are declared in common/uSistemaGui.h, the network
// drive's (MapeiaUnidade, which shows its failures) in common/uUnidadeRede.h: both live in
// zelk_common_gui, which request threads never link.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/system/Library.h"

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
