// The server class's life cycle and its login check: every instance loads the database's
// parameters from the configuration file when it is made, and serves one call.

#include "server/methods/ServerMethodsUnit1.h"

#include <memory>

#include "common/uMD5.h"
#include "common/uTicket.h"
#include "platform/db/Error.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/report/Report.h"
#include "server/methods/Statements.h"

TServerMethods1::TServerMethods1() { DataModuleCreate(); }

TServerMethods1::~TServerMethods1() { DataModuleDestroy(); }

void TServerMethods1::DataModuleCreate() { CarregaParametrosBanco(); }

void TServerMethods1::DataModuleDestroy() {}

namespace {

// The parameters of the two connections as one reading of the configuration file gives them.
platform::db::ConnectionParams ParametrosBanco(const platform::ini::IniFile& ini) {
    platform::db::ConnectionParams p;
    p.set("DriverID", "FB");
    p.set("User_Name", ini.readString("BANCO_DADOS", "USERBD"));
    p.set("Password", ini.readString("BANCO_DADOS", "PASSBD"));
    p.set("CharacterSet", "ISO8859_1");
    p.set("Database", ini.readString("BANCO_DADOS", "PATH"));
    return p;
}

}  // namespace

void TServerMethods1::CarregaParametrosBanco() {
    // Taken on every call, so that a changed file takes effect without a restart; the file is
    // parsed again only when it changed. Each thread keeps the parameters of the reading it
    // last saw (held by the reading itself, so a new reading never meets a stale address):
    // calls in a row copy them instead of looking every key up again.
    thread_local std::shared_ptr<const platform::ini::IniFile> t_leitura;
    thread_local platform::db::ConnectionParams t_parametros;
    try {
        std::shared_ptr<const platform::ini::IniFile> ini = ConfiguracaoAtual();
        if (ini != t_leitura) {
            t_parametros = ParametrosBanco(*ini);
            t_leitura = std::move(ini);
        }
        for (platform::db::Connection* conn : {&FDConnection1, &SQLConnection1}) {
            conn->close();
            conn->params() = t_parametros;
        }
    } catch (const std::exception&) {
        // The method's own database work then fails and answers for it.
    }
}

int TServerMethods1::GetSessao(const std::string& Login, const std::string& Senha) {
    return AoFalhar(-1, [&] {
        // The digest is taken before the connection opens, and the connection closed once the
        // row is read: the place inside the database is held for the statement alone.
        const std::string digest = MD5Duplo(Senha);
        platform::db::Connection conn(FDConnection1.params(), platform::db::Reads::Held);
        platform::db::Query q(conn);
        q.setSQL(sentencas::kUsuarioPorLogin);
        q.param("PARAM").setString(Login);
        q.open();
        conn.close();
        if (q.eof()) return -1;
        auto senha = q.field("SENHA");
        if (!senha.isNull() && senha.asString() == digest) return q.field("IDPESSOA").asInteger();
        return -1;
    });
}

void TServerMethods1::RegistraFalha(const std::exception& e) {
    // The operator is told when the database could not be reached (Classe() writes it). Any
    // other failure (a broken list, a refused row) only makes the call answer as it does.
    if (dynamic_cast<const platform::db::UnreachableError*>(&e)) m_falhaBanco = e.what();
}
