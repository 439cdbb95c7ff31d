#include "server/ServerMethodsUnit1.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>

#include "common/uFechaPDV.h"
#include "common/uMD5.h"
#include "common/uTicket.h"
#include "platform/db/Query.h"
#include "platform/ini/IniFile.h"
#include "platform/report/Report.h"
#include "server/ServerContainerUnit1.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"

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

// ---- Failures the operator sees ------------------------------------------------------------------
// A method whose database cannot be reached answers as always (-1, null, false), and the operator
// learns why from the program's standard error and the daily log: one line with the method and
// the database's message. The answer alone cannot tell a failure from "nothing found", so a
// failure answer asks the database once more, on a pooled attachment; that answer is kept for a
// second per parameter list, so an outage costs one more attempt a second, not one a call. A
// repeating failure is written at most once a second for each method and message. The line
// holds no client value (the database's message on attaching names only the configured
// database) and never the configured password.

using Relogio = std::chrono::steady_clock;
constexpr auto kIntervaloAviso = std::chrono::seconds(1);
constexpr size_t kMaximoLembrados = 256;

// The answer text of a failed method, by its result kind.
const std::map<std::string, std::string, std::less<>> kRespostaFalha = {
    {"Integer", "-1"},
    {"JSON", "null"},
    {"Boolean", "false"},
};

struct Lembranca {
    Relogio::time_point quando;
    std::string mensagem;  // empty: the database answered
};

std::mutex g_avisosMutex;
std::map<std::string, Lembranca> g_sondagens;         // by parameter list
std::map<std::string, Relogio::time_point> g_avisos;  // by method and message

// Forgets what is older than the interval once a table grows past its bound.
template <typename Tabela, typename Quando>
void Poda(Tabela& tabela, Relogio::time_point agora, Quando quando) {
    if (tabela.size() < kMaximoLembrados) return;
    for (auto it = tabela.begin(); it != tabela.end();)
        it = agora - quando(it->second) >= kIntervaloAviso ? tabela.erase(it) : std::next(it);
    if (tabela.size() >= kMaximoLembrados) tabela.clear();
}

// The database's message on one line, without the configured password.
std::string LinhaUnica(std::string mensagem, const std::string& senha) {
    for (char& c : mensagem)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (!senha.empty())
        for (size_t p; (p = mensagem.find(senha)) != std::string::npos;)
            mensagem.replace(p, senha.size(), "***");
    return platform::text::trim(mensagem);
}

// Whether the database of these parameters answers now: the empty text, or its message.
std::string SondaBanco(const platform::db::ConnectionParams& Parametros) {
    const std::string chave = Parametros.key();
    const auto agora = Relogio::now();
    {
        std::lock_guard lock(g_avisosMutex);
        auto it = g_sondagens.find(chave);
        if (it != g_sondagens.end() && agora - it->second.quando < kIntervaloAviso)
            return it->second.mensagem;
    }
    std::string mensagem;
    try {
        platform::db::Connection conexao(Parametros);
        platform::db::Query q(conexao);
        q.setSQL("SELECT 1 FROM RDB$DATABASE");
        q.open();
    } catch (const std::exception& e) {
        mensagem = LinhaUnica(e.what(), Parametros.get("Password"));
        if (mensagem.empty()) mensagem = "?";
    }
    std::lock_guard lock(g_avisosMutex);
    Poda(g_sondagens, agora, [](const Lembranca& l) { return l.quando; });
    g_sondagens[chave] = {agora, mensagem};
    return mensagem;
}

void AvisaFalhaBanco(const char* Metodo, const platform::db::ConnectionParams& Parametros) {
    const std::string mensagem = SondaBanco(Parametros);
    if (mensagem.empty()) return;
    const auto agora = Relogio::now();
    {
        std::lock_guard lock(g_avisosMutex);
        const std::string chave = std::string(Metodo) + '\n' + mensagem;
        auto it = g_avisos.find(chave);
        if (it != g_avisos.end() && agora - it->second < kIntervaloAviso) return;
        Poda(g_avisos, agora, [](Relogio::time_point t) { return t; });
        g_avisos[chave] = agora;
    }
    const std::string linha =
        std::string("comunicador: ") + Metodo + ": banco de dados inacessível: " + mensagem + "\n";
    std::fputs(linha.c_str(), stderr);
    RegistraLogDiario("BANCO DE DADOS INACESSÍVEL", Metodo, mensagem);
}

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
    const std::string falha = kRespostaFalha.at(resultado);
    return {nome, std::move(parametros), resultado, [nome, falha, f](const Args& a) {
                return porChamada([&](TServerMethods1& s) {
                    std::string resposta = f(s, a);
                    if (resposta == falha) AvisaFalhaBanco(nome, s.FDConnection1.params());
                    return resposta;
                });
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
