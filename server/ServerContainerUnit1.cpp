/*
 * Holds the single server container. Its constructor registers the server methods class and
 * publishes the dispatcher and the authentication manager through file-level pointers, which
 * ServidorDS and GerenciadorAutenticacaoDS return; these read null before creation and after
 * release. CriaServerContainer creates the container only once, and LiberaServerContainer frees it
 * and clears the pointer, so a later create builds a new one.
 */
#include "server/ServerContainerUnit1.h"

#include "server/ServerMethodsUnit1.h"
#include "platform/system/System.h"

TServerContainer1* ServerContainer1 = nullptr;

namespace {
platform::rest::Dispatcher* g_servidor = nullptr;
TDSAuthenticationManager* g_gerenciador = nullptr;
}  // namespace

bool TDSAuthenticationManager::UserAuthenticate(const std::string&, const std::string&,
                                                const std::string&, const std::string&) const {
    return true;
}

bool TDSAuthenticationManager::UserAuthorize() const { return true; }

TServerContainer1::TServerContainer1() {
    // The server collects its classes once, when it starts.
    DSServer1.addClass(TServerMethods1::Classe());
    g_servidor = &DSServer1;
    g_gerenciador = &DSAuthenticationManager1;
}

TServerContainer1::~TServerContainer1() {
    g_servidor = nullptr;
    g_gerenciador = nullptr;
}

// Both instance handlers trim the process working set, and porChamada calls them around each
// per-call instance.
void TServerContainer1::DSServerClass1CreateInstance() { platform::system::trimWorkingSet(); }

void TServerContainer1::DSServerClass1DestroyInstance() { platform::system::trimWorkingSet(); }

platform::rest::Dispatcher* ServidorDS() { return g_servidor; }

TDSAuthenticationManager* GerenciadorAutenticacaoDS() { return g_gerenciador; }

void CriaServerContainer() {
    if (!ServerContainer1) ServerContainer1 = new TServerContainer1;
}

void LiberaServerContainer() {
    delete ServerContainer1;
    ServerContainer1 = nullptr;
}
