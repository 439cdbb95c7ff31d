#include "server/app/Encerramento.h"
#include "server/app/ProgramaPrincipal.h"
#include "server/web/ServerContainerUnit1.h"

int main(int argc, char** argv) {
    // Before any thread or database attachment exists.
    AssumeSinais();
    // The REST server exists before any window; requests reach it once the operator starts
    // the listener.
    CriaServerContainer();
    const int resultado = ProgramaPrincipal(argc, argv);
    // Nothing serves any more: the attachments are released and the engine shut down once,
    // before the exit handlers run.
    EncerraBanco();
    return resultado;
}
