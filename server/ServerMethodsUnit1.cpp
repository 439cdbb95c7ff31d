#include "server/ServerMethodsUnit1.h"

#include "common/uMD5.h"
#include "db/Query.h"
#include "ini/IniFile.h"
#include "server/ServerContainerUnit1.h"
#include "system/System.h"

using platform::rest::ArgKind;
using platform::rest::Args;

TServerMethods1::TServerMethods1() { DataModuleCreate(); }

TServerMethods1::~TServerMethods1() { DataModuleDestroy(); }

void TServerMethods1::DataModuleCreate() { CarregaParametrosBanco(); }

void TServerMethods1::DataModuleDestroy() {}

void TServerMethods1::CarregaParametrosBanco() {
    // Read on every call, so that a changed file takes effect without a restart.
    try {
        platform::ini::IniFile ini(platform::system::programFolder() + "/zelkconfig.ini");
        for (platform::db::Connection* conn : {&FDConnection1, &SQLConnection1}) {
            conn->close();
            auto& p = conn->params();
            p.clear();
            p.set("DriverID", "FB");
            p.set("User_Name", ini.readString("BANCO_DADOS", "USERBD"));
            p.set("Password", ini.readString("BANCO_DADOS", "PASSBD"));
            p.set("CharacterSet", "ISO8859_1");
            p.set("Database", ini.readString("BANCO_DADOS", "PATH"));
        }
    } catch (const std::exception&) {
        // The method's own database work then fails and answers for it.
    }
}

int TServerMethods1::GetSessao(const std::string& Login, const std::string& Senha) {
    try {
        platform::db::Connection conn(FDConnection1.params());
        platform::db::Query q(conn);
        q.setSQL("select * from USUARIOS where USUARIO = :PARAM");
        q.param("PARAM").setString(Login);
        q.open();
        const std::string digest = MD5Duplo(Senha);
        if (q.eof()) return -1;
        auto senha = q.field("SENHA");
        if (!senha.isNull() && senha.asString() == digest) return q.field("IDPESSOA").asInteger();
        return -1;
    } catch (const std::exception&) {
        return -1;
    }
}

namespace {

// Runs a method on a new instance, as the per-call life cycle asks.
template <typename F>
std::string porChamada(F&& metodo) {
    ServerContainer1->DSServerClass1CreateInstance();
    std::string result;
    {
        TServerMethods1 instancia;
        result = metodo(instancia);
    }
    ServerContainer1->DSServerClass1DestroyInstance();
    return result;
}

}  // namespace

platform::rest::ServerClass TServerMethods1::Classe() {
    platform::rest::ServerClass c;
    c.name = "TServerMethods1";
    c.methods.push_back({"GetSessao",
                         {{"Login", ArgKind::Text}, {"Senha", ArgKind::Text}},
                         "Integer",
                         [](const Args& a) {
                             return porChamada([&](TServerMethods1& s) {
                                 return platform::rest::jsonInteger(s.GetSessao(a.text(0), a.text(1)));
                             });
                         }});
    return c;
}
