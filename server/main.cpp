#include "server/ProgramaPrincipal.h"
#include "server/ServerContainerUnit1.h"

int main(int argc, char** argv) {
    // The REST server exists before any window; requests reach it once the operator starts
    // the listener.
    CriaServerContainer();
    return ProgramaPrincipal(argc, argv);
}
