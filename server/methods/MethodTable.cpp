// The REST surface of the server class: the published methods in the order of the class's
// method table, each run on a new instance, and what the operator learns when a call could not
// reach the database.

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "common/uFechaPDV.h"
#include "platform/text/Text.h"
#include "server/methods/ServerMethodsUnit1.h"

using platform::rest::ArgKind;
using platform::rest::Args;

namespace {

// ---- Failures the operator sees ----------------------------------------------------------------
// A method whose database cannot be reached answers as always (-1, null, false), and the operator
// learns why from the program's standard error and the daily log: one line with the method and
// the database's message, taken from the failure itself (the instance's failure helper keeps
// it), so telling costs no further trip to the database. A repeating failure is written at most
// once a second for each method and message. The line holds no client value (the database's
// message on attaching names only the configured database) and never the configured password.

using Relogio = std::chrono::steady_clock;
constexpr auto kIntervaloAviso = std::chrono::seconds(1);
constexpr size_t kMaximoLembrados = 256;

std::mutex g_avisosMutex;
std::map<std::string, Relogio::time_point> g_avisos;  // by method and message

// Forgets what is older than the interval once the table grows past its bound.
void Poda(Relogio::time_point agora) {
    if (g_avisos.size() < kMaximoLembrados) return;
    for (auto it = g_avisos.begin(); it != g_avisos.end();)
        it = agora - it->second >= kIntervaloAviso ? g_avisos.erase(it) : std::next(it);
    if (g_avisos.size() >= kMaximoLembrados) g_avisos.clear();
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

void AvisaFalhaBanco(const char* Metodo, const std::string& Falha, const std::string& Senha) {
    std::string mensagem = LinhaUnica(Falha, Senha);
    if (mensagem.empty()) mensagem = "?";
    const auto agora = Relogio::now();
    {
        std::lock_guard lock(g_avisosMutex);
        const std::string chave = std::string(Metodo) + '\n' + mensagem;
        auto it = g_avisos.find(chave);
        if (it != g_avisos.end() && agora - it->second < kIntervaloAviso) return;
        Poda(agora);
        g_avisos[chave] = agora;
    }
    const std::string linha =
        std::string("comunicador: ") + Metodo + ": banco de dados inacessível: " + mensagem + "\n";
    std::fputs(linha.c_str(), stderr);
    RegistraLogDiario("BANCO DE DADOS INACESSÍVEL", Metodo, mensagem);
}

using Parametros = std::vector<std::pair<std::string, ArgKind>>;

// A published method: each call runs on a new instance, freed when the call ends (the
// container runs its handlers around the call).
template <typename F>
platform::rest::Method Metodo(const char* nome, Parametros parametros, const char* resultado, F f) {
    return {nome, std::move(parametros), resultado, [nome, f](const Args& a) {
                TServerMethods1 instancia;
                std::string resposta = f(instancia, a);
                if (!instancia.FalhaBanco().empty())
                    AvisaFalhaBanco(nome, instancia.FalhaBanco(),
                                    instancia.FDConnection1.params().get("Password"));
                return resposta;
            }};
}

std::string JsonInteiro(int v) { return platform::rest::jsonInteger(v); }
std::string JsonLogico(bool v) { return platform::rest::jsonBoolean(v); }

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
        Metodo("GetSessao", {{"Login", Texto}, {"Senha", Texto}}, "Integer",
               [](TServerMethods1& s, const Args& a) {
                   return JsonInteiro(s.GetSessao(a.text(0), a.text(1)));
               }),
        Metodo("GetJSONProdutos", {{"Page", Inteiro}, {"ID", Inteiro}}, "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONProdutos(a.integer(0), a.integer(1));
               }),
        Metodo("GetJSONVeiculos",
               {{"Page", Inteiro}, {"ID", Inteiro}, {"IDProprietario", Inteiro}, {"Placa", Texto}},
               "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONVeiculos(a.integer(0), a.integer(1), a.integer(2), a.text(3));
               }),
        Metodo("GetJSONConfig", {}, "JSON",
               [](TServerMethods1& s, const Args&) { return s.GetJSONConfig(); }),
        Metodo("GetJSONPessoas",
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
        Metodo("GetJSONOperacoes", {{"Page", Inteiro}, {"ID", Inteiro}}, "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONOperacoes(a.integer(0), a.integer(1));
               }),
        Metodo("GetJSONComandas", {{"Page", Inteiro}, {"Numero", Inteiro}, {"Itens", Logico}},
               "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONComandas(a.integer(0), a.integer(1), a.boolean(2));
               }),
        Metodo("GetJSONDavs",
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
        Metodo("GetJSONComandasItens", {{"Page", Inteiro}, {"ID", Inteiro}}, "JSON",
               [](TServerMethods1& s, const Args& a) {
                   return s.GetJSONComandasItens(a.integer(0), a.integer(1));
               }),
        Metodo("PostJSONComandasItens", {{"Comandas", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) {
                   return JsonLogico(s.PostJSONComandasItens(a.json(0)));
               }),
        Metodo("PostJSONPessoas", {{"Pessoas", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) {
                   return JsonLogico(s.PostJSONPessoas(a.json(0)));
               }),
        Metodo("PostJSONVeiculos", {{"Veiculos", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) {
                   return JsonLogico(s.PostJSONVeiculos(a.json(0)));
               }),
        Metodo("PostJSONDavs", {{"Davs", Json}}, "Boolean",
               [](TServerMethods1& s, const Args& a) {
                   return JsonLogico(s.PostJSONDavs(a.json(0)));
               }),
        Metodo("PostImprime", {{"ID", Inteiro}}, "Boolean",
               [](TServerMethods1& s, const Args& a) {
                   return JsonLogico(s.PostImprime(a.integer(0)));
               }),
        Metodo("PostDeletaItem",
               {{"IDItemComanda", Inteiro}, {"IDUser", Inteiro}, {"Motivo", Texto}}, "Boolean",
               [](TServerMethods1& s, const Args& a) {
                   return JsonLogico(s.PostDeletaItem(a.integer(0), a.integer(1), a.text(2)));
               }),
    };
    return c;
}
