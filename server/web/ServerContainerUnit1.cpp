/*
 * Builds the process's single REST dispatcher from TServerMethods1's class and exposes it,
 * together with the authentication manager, through global accessors. The constructor wraps each
 * method's invoke so the container's create and destroy handlers run around every call, then
 * registers the class. The accessors return nullptr before the container is built and after it is
 * destroyed.
 */
#include "server/web/ServerContainerUnit1.h"

#include <string>

#include "platform/system/System.h"
#include "server/methods/ServerMethodsUnit1.h"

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
    // The server collects its classes once, when it starts. The server class's handlers run
    // around every call, before its instance is made and after it is freed.
    platform::rest::ServerClass classe = TServerMethods1::Classe();
    for (platform::rest::Method& m : classe.methods)
        m.invoke = [this, chamada = std::move(m.invoke)](const platform::rest::Args& a) {
            DSServerClass1CreateInstance();
            std::string resposta = chamada(a);
            DSServerClass1DestroyInstance();
            return resposta;
        };
    DSServer1.addClass(std::move(classe));
    // The globals are set only after the class is registered, so ServidorDS never returns a
    // dispatcher without its methods.
    g_servidor = &DSServer1;
    g_gerenciador = &DSAuthenticationManager1;
}

TServerContainer1::~TServerContainer1() {
    g_servidor = nullptr;
    g_gerenciador = nullptr;
}

void TServerContainer1::DSServerClass1CreateInstance() { platform::system::trimWorkingSet(); }

void TServerContainer1::DSServerClass1DestroyInstance() { platform::system::trimWorkingSet(); }

platform::rest::Dispatcher* ServidorDS() { return g_servidor; }

TDSAuthenticationManager* GerenciadorAutenticacaoDS() { return g_gerenciador; }

void CriaServerContainer() {
    // Repeated calls keep the first container. After LiberaServerContainer resets the pointer, the
    // next call builds a new one.
    if (!ServerContainer1) ServerContainer1 = new TServerContainer1;
}

void LiberaServerContainer() {
    delete ServerContainer1;
    ServerContainer1 = nullptr;
}
