// The routines of uSistema that touch windows: built into zelk_common_gui.
#include "common/uSistemaGui.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "platform/system/InputGrab.h"

namespace {

// The grab of BloqueiaEntrada, held until LiberaEntrada; the X server also ends it when the
// window that holds it closes.
platform::system::DesktopInputGrab& BloqueioEntrada() {
    static platform::system::DesktopInputGrab grab;
    return grab;
}

}  // namespace

QWidget* TelaAtiva() {
    QWidget* ativa = QApplication::activeWindow();
    if (!ativa) return nullptr;
    for (QWidget* tela : QApplication::topLevelWidgets())
        if (tela == ativa) return tela;
    return nullptr;
}

void BloqueiaEntrada(QWidget* Janela) {
    // Only an X11 desktop has input to hold: offscreen (the tests) and Wayland (where no
    // program may take the whole desktop's input) have nothing to block.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    BloqueioEntrada().grab(Janela ? static_cast<unsigned long>(Janela->winId()) : 0UL);
}

void LiberaEntrada() { BloqueioEntrada().release(); }
