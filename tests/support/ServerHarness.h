#pragma once

#include <httplib.h>

#include <memory>
#include <string>

#include "platform/rest/Listener.h"
#include "platform/system/System.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Database.h"
#include "tests/support/TempDir.h"

namespace testsupport {

//! The server as the program runs it: the container, the web module pool behind a listener on
//! a free loopback port, and a program folder of its own holding zelkconfig.ini.
class ServerHarness {
public:
    ServerHarness()
        : m_listener(
              [this](const platform::rest::HttpRequest& r) { return m_modulos.HandleRequest(r); }) {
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
    void configure(const TestDatabase& db) { configureText(db.iniSection()); }
    void configureText(const std::string& ini) {
        writeFile(m_programDir.file("zelkconfig.ini"), ini);
    }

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
        auto res = client()->Post(("/datasnap/rest/TServerMethods1/" + pathAfterClass).c_str(),
                                  body, "text/plain;charset=UTF-8");
        return res ? res->body : "<no answer>";
    }

private:
    TempDir m_programDir;
    TWebRequestHandler m_modulos;
    platform::rest::Listener m_listener;
};

//! A suite whose tests share one fresh database and the server beside it, made before the
//! suite's first test and removed after its last (the server first):
//!
//!     class LeitoresTest : public testsupport::ServerSuite {
//!     protected:
//!         static void SetUpTestSuite() { openServer(TestDatabase::Content::Schema, kLoja); }
//!         void SetUp() override { server->configure(*db); }
//!     };
class ServerSuite : public DatabaseSuite {
public:
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        closeDatabase();
    }

protected:
    static void openServer(TestDatabase::Content content, const std::string& extraSql = {}) {
        openDatabase(content, extraSql);
        server = new ServerHarness;
    }
    inline static ServerHarness* server = nullptr;
};

}  // namespace testsupport
