#include "server/ServerMethodsUnit1.h"

#include "common/uMD5.h"
#include "common/uTicket.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/report/Report.h"
#include "server/ServerContainerUnit1.h"
#include "platform/system/System.h"

using platform::rest::ArgKind;
using platform::rest::Args;

TServerMethods1::TServerMethods1() { DataModuleCreate(); }

TServerMethods1::~TServerMethods1() { DataModuleDestroy(); }

void TServerMethods1::DataModuleCreate() { CarregaParametrosBanco(); }

void TServerMethods1::DataModuleDestroy() {}

void TServerMethods1::CarregaParametrosBanco() {
    // Taken on every call, so that a changed file takes effect without a restart; the file is
    // parsed again only when it changed.
    try {
        const std::shared_ptr<const platform::ini::IniFile> ini = ConfiguracaoAtual();
        for (platform::db::Connection* conn : {&FDConnection1, &SQLConnection1}) {
            conn->close();
            auto& p = conn->params();
            p.clear();
            p.set("DriverID", "FB");
            p.set("User_Name", ini->readString("BANCO_DADOS", "USERBD"));
            p.set("Password", ini->readString("BANCO_DADOS", "PASSBD"));
            p.set("CharacterSet", "ISO8859_1");
            p.set("Database", ini->readString("BANCO_DADOS", "PATH"));
        }
    } catch (const std::exception&) {
        // The method's own database work then fails and answers for it.
    }
}

int TServerMethods1::GetSessao(const std::string& Login, const std::string& Senha) {
    try {
        platform::db::Connection conn(FDConnection1.params(), platform::db::Reads::Held);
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

// Runs a method on a new instance, as the per-call life cycle asks: the container's handlers
// run around the instance's life.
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

using Parametros = std::vector<std::pair<std::string, ArgKind>>;

template <typename F>
platform::rest::Method metodo(const char* nome, Parametros parametros, const char* resultado, F f) {
    return {nome, std::move(parametros), resultado, [f](const Args& a) {
                return porChamada([&](TServerMethods1& s) { return f(s, a); });
            }};
}

std::string inteiro(int v) { return platform::rest::jsonInteger(v); }
std::string logico(bool v) { return platform::rest::jsonBoolean(v); }

constexpr ArgKind Inteiro = ArgKind::Integer;
constexpr ArgKind Logico = ArgKind::Boolean;
constexpr ArgKind Texto = ArgKind::Text;
constexpr ArgKind Json = ArgKind::Json;

}  // namespace

platform::rest::ServerClass TServerMethods1::Classe() {
    platform::rest::ServerClass c;
    c.name = "TServerMethods1";
    // One line per published method, in the order of the class's method table. Read methods
    // answer the JSON text of their list (or "null"); write methods take the JSON argument
    // (nullptr for JSON null).
    c.methods = {
        metodo("GetSessao", {{"Login", Texto}, {"Senha", Texto}}, "Integer",
               [](TServerMethods1& s, const Args& a) { return inteiro(s.GetSessao(a.text(0), a.text(1))); }),
        metodo("GetJSONProdutos", {{"Page", Inteiro}, {"ID", Inteiro}}, "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONProdutos(a.integer(0), a.integer(1));
               }),
        metodo("GetJSONVeiculos",
               {{"Page", Inteiro}, {"ID", Inteiro}, {"IDProprietario", Inteiro}, {"Placa", Texto}},
               "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONVeiculos(a.integer(0), a.integer(1), a.integer(2), a.text(3));
               }),
        metodo("GetJSONConfig", {}, "JSON",
               [](TServerMethods1& s, const Args&) { return s.GetJSONConfig(); }),
        metodo("GetJSONPessoas",
               {{"Page", Inteiro},
                {"ID", Inteiro},
                {"Cliente", Logico},
                {"Vendedor", Logico},
                {"Motorista", Logico}},
               "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONPessoas(a.integer(0), a.integer(1), a.boolean(2), a.boolean(3),
                                           a.boolean(4));
               }),
        metodo("GetJSONOperacoes", {{"Page", Inteiro}, {"ID", Inteiro}}, "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONOperacoes(a.integer(0), a.integer(1));
               }),
        metodo("GetJSONComandas", {{"Page", Inteiro}, {"Numero", Inteiro}, {"Itens", Logico}},
               "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONComandas(a.integer(0), a.integer(1), a.boolean(2));
               }),
        metodo("GetJSONDavs",
               {{"Page", Inteiro},
                {"ID", Inteiro},
                {"Numero", Inteiro},
                {"Tipo", Inteiro},
                {"Itens", Logico},
                {"Cliente", Texto}},
               "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONDavs(a.integer(0), a.integer(1), a.integer(2), a.integer(3),
                                        a.boolean(4), a.text(5));
               }),
        metodo("GetJSONComandasItens", {{"Page", Inteiro}, {"ID", Inteiro}}, "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONComandasItens(a.integer(0), a.integer(1));
               }),
        metodo("PostJSONComandasItens", {{"Comandas", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) { return logico(s.PostJSONComandasItens(a.json(0))); }),
        metodo("PostJSONPessoas", {{"Pessoas", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) { return logico(s.PostJSONPessoas(a.json(0))); }),
        metodo("PostJSONVeiculos", {{"Veiculos", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) { return logico(s.PostJSONVeiculos(a.json(0))); }),
        metodo("PostJSONDavs", {{"Davs", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) { return logico(s.PostJSONDavs(a.json(0))); }),
        metodo("PostImprime", {{"ID", Inteiro}}, "Boolean",
               [](TServerMethods1& s, const Args& a) { return logico(s.PostImprime(a.integer(0))); }),
        metodo("PostDeletaItem", {{"IDItemComanda", Inteiro}, {"IDUser", Inteiro}, {"Motivo", Texto}}, "Boolean",
               [](TServerMethods1& s, const Args& a) { return logico(s.PostDeletaItem(a.integer(0), a.integer(1), a.text(2))); }),
    };
    return c;
}
