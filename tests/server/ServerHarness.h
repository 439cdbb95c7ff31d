#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "platform/rest/Listener.h"
#include "server/ServerContainerUnit1.h"
#include "server/WebModuleUnit1.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"
#include "platform/system/System.h"

namespace testsupport {

//! The server as the program runs it: the container, the web module pool behind a listener on
//! a free loopback port, and a program folder of its own holding zelkconfig.ini.
class ServerHarness {
public:
    ServerHarness()
        : m_listener([this](const platform::rest::HttpRequest& r) { return m_modulos.HandleRequest(r); }) {
        CriaServerContainer();
        m_modulos.SetWebModuleClass(WebModuleClass);
        platform::system::setProgramFolder(m_programDir.path());
        m_listener.setAdmission(TWebRequestHandler::MaxConnections, TWebRequestHandler::Recusa());
        std::string error;
        if (!m_listener.start(0, &error)) throw std::runtime_error(error);
    }
    ~ServerHarness() {
        m_listener.stop();
        platform::system::setProgramFolder({});
    }

    //! Writes zelkconfig.ini with the database of the test.
    void configure(const TestDatabase& db) {
        configureText(std::string("[BANCO_DADOS]\nUSERBD=") + db.user() + "\nPASSBD=" + db.password() +
                      "\nPATH=" + db.location() + "\n");
    }
    void configureText(const std::string& ini) { writeFile(m_programDir.file("zelkconfig.ini"), ini); }

    const std::string& programDir() const { return m_programDir.path(); }
    int port() const { return m_listener.port(); }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port());
        c->set_read_timeout(30, 0);
        return c;
    }
    //! A GET of a REST method with its path arguments (already URL-encoded).
    std::string get(const std::string& pathAfterClass) const {
        auto res = client()->Get(("/datasnap/rest/TServerMethods1/" + pathAfterClass).c_str());
        return res ? res->body : "<no answer>";
    }

    //! A POST of a REST method with its body, as the suite's clients send it (the path after the
    //! class name, already URL-encoded: "%22PostJSONDavs%22").
    std::string post(const std::string& pathAfterClass, const std::string& body) const {
        auto res = client()->Post(("/datasnap/rest/TServerMethods1/" + pathAfterClass).c_str(), body,
                                  "text/plain;charset=UTF-8");
        return res ? res->body : "<no answer>";
    }

private:
    TempDir m_programDir;
    TWebRequestHandler m_modulos;
    platform::rest::Listener m_listener;
};

}  // namespace testsupport
