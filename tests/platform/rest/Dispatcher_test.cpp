// The REST conventions the suite's clients speak, against a server class of the test's own with
// no database behind it: verb prefixes and quoted names, arguments from the path and then from
// the body, the "result" and "error" envelopes, the framework's own messages, the 501 for other
// verbs and the session header.

#include "platform/rest/Dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/rest/Json.h"

using platform::rest::ArgKind;
using platform::rest::Args;
using platform::rest::Dispatcher;
using platform::rest::HttpRequest;
using platform::rest::HttpResponse;

namespace {

// Each argument as the method received it: its value, or null.
std::string eco(const Args& a) {
    auto nulo = [&](size_t i, std::string texto) { return a.isNull(i) ? "null" : texto; };
    std::string json = "null";
    if (!a.isNull(3) && a.json(3))
        json = platform::rest::writeJson(*a.json(3), platform::rest::kMaxJsonDepth).value();
    return "[" + nulo(0, platform::rest::jsonInteger(a.integer(0))) + "," +
           nulo(1, platform::rest::jsonBoolean(a.boolean(1))) + "," +
           nulo(2, platform::rest::jsonString(a.text(2))) + "," + json + "]";
}

std::string grava(const char* como, const Args& a) {
    return platform::rest::jsonString(std::string(como) + ":" + a.text(0));
}

platform::rest::ServerClass classeFalsa() {
    platform::rest::ServerClass c;
    c.name = "TFalso";
    c.methods = {
        {"Eco",
         {{"A", ArgKind::Integer},
          {"B", ArgKind::Boolean},
          {"C", ArgKind::Text},
          {"D", ArgKind::Json}},
         "JSON",
         eco},
        {"Nada", {}, "JSON", [](const Args&) { return std::string("null"); }},
        {"updateGrava",
         {{"X", ArgKind::Text}},
         "JSON",
         [](const Args& a) { return grava("POST", a); }},
        {"acceptGrava",
         {{"X", ArgKind::Text}},
         "JSON",
         [](const Args& a) { return grava("PUT", a); }},
        {"cancelGrava",
         {{"X", ArgKind::Text}},
         "JSON",
         [](const Args& a) { return grava("DELETE", a); }},
        {"Falha",
         {{"A", ArgKind::Text}},
         "Boolean",
         [](const Args& a) -> std::string { throw std::runtime_error("falhou: " + a.text(0)); }},
    };
    return c;
}

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() { m_servidor.addClass(classeFalsa()); }

    HttpResponse chama(const std::string& verbo, const std::string& caminho,
                       const std::string& corpo = {}) {
        HttpRequest r;
        r.method = verbo;
        const size_t q = caminho.find('?');
        r.target = caminho;
        r.path = caminho.substr(0, q);
        r.query = q == std::string::npos ? "" : caminho.substr(q + 1);
        r.body = corpo;
        return m_servidor.handle(r);
    }

    Dispatcher m_servidor;
};

}  // namespace

TEST_F(DispatcherTest, CallsAndTheirAnswers) {
    static const struct {
        const char* verbo;
        const char* caminho;
        const char* corpo;
        int status;
        const char* resposta;
    } kCases[] = {
        // Arguments from the path, converted to each parameter's kind; a JSON argument in the
        // path arrives as a string.
        {"GET", "/datasnap/rest/TFalso/Eco/7/true/abc/x", "", 200,
         R"({"result":[[7,true,"abc","x"]]})"},
        // Class and method names without regard to case; Boolean "-1" and "0".
        {"GET", "/datasnap/rest/tfalso/ECO/-3/-1/a/b", "", 200,
         R"({"result":[[-3,true,"a","b"]]})"},
        {"GET", "/datasnap/rest/TFalso/Eco/1/0/a/b", "", 200, R"({"result":[[1,false,"a","b"]]})"},
        // Segments are URL-decoded; "//" passes the empty text; "null" passes null.
        {"GET", "/datasnap/rest/TFalso/Eco/1/true/S%C3%A3o%20Paulo/x", "", 200,
         R"({"result":[[1,true,"São Paulo","x"]]})"},
        {"GET", "/datasnap/rest/TFalso/Eco/1/true//x", "", 200, R"({"result":[[1,true,"","x"]]})"},
        {"GET", "/datasnap/rest/TFalso/Eco/null/null/null/null", "", 200,
         R"({"result":[[null,null,null,null]]})"},
        // Arguments the call leaves out are null; a trailing "/" is no argument.
        {"GET", "/datasnap/rest/TFalso/Eco/5", "", 200, R"({"result":[[5,null,null,null]]})"},
        {"GET", "/datasnap/rest/TFalso/Nada/", "", 200, R"({"result":[null]})"},
        // The rest from the body: a "_parameters" list, or the whole body as the next one.
        {"POST", "/datasnap/rest/TFalso/%22Eco%22/1/true", R"({"_parameters":["t",{"k":[1,2]}]})",
         200, R"({"result":[[1,true,"t",{"k":[1,2]}]]})"},
        {"POST", "/datasnap/rest/TFalso/%22Eco%22", R"({"_parameters":["12","false",[1],null]})",
         200, R"({"result":[[12,false,"[1]",null]]})"},
        {"POST", "/datasnap/rest/TFalso/%22Eco%22/1/true/c", R"({"a":"b"})", 200,
         R"({"result":[[1,true,"c",{"a":"b"}]]})"},
        {"POST", "/datasnap/rest/TFalso/'Eco'/1/true/c", "  ", 200,
         R"({"result":[[1,true,"c",null]]})"},
        // A GET's body is not read.
        {"GET", "/datasnap/rest/TFalso/Eco/1", R"({"_parameters":[true]})", 200,
         R"({"result":[[1,null,null,null]]})"},
        // Verbs other than GET call the name with their prefix unless it is quoted; PUT
        // answers 201.
        {"POST", "/datasnap/rest/TFalso/Grava/a", "", 200, R"({"result":["POST:a"]})"},
        {"PUT", "/datasnap/rest/TFalso/Grava/b", "", 201, R"({"result":["PUT:b"]})"},
        {"DELETE", "/datasnap/rest/TFalso/Grava/c", "", 200, R"({"result":["DELETE:c"]})"},
        {"POST", "/datasnap/rest/TFalso/%22updateGrava%22/d", "", 200, R"({"result":["POST:d"]})"},
        // The framework's own failures.
        {"GET", "/datasnap/rest/TFalso/Inexistente", "", 500,
         R"({"error":"TFalso.Inexistente method not found in the server method list"})"},
        {"POST", "/datasnap/rest/TFalso/Eco/1", "", 500,
         R"({"error":"TFalso.updateEco method not found in the server method list"})"},
        {"GET", "/datasnap/rest/TOutra/Eco", "", 500,
         R"({"error":"TOutra.Eco method not found in the server method list"})"},
        {"GET", "/datasnap/rest/TFalso/Nada/1/2", "", 500,
         R"({"error":"Server method Nada consumed only 0 input parameters out of 2. Either call with more parameters or change method definition."})"},
        {"GET", "/datasnap/rest/TFalso/Eco/abc", "", 500,
         R"({"error":"'abc' is not a valid integer value"})"},
        {"GET", "/datasnap/rest/TFalso/Eco/2147483648", "", 500,
         R"({"error":"'2147483648' is not a valid integer value"})"},
        {"GET", "/datasnap/rest/TFalso/Eco/1/talvez", "", 500,
         R"({"error":"'talvez' is not a valid boolean value"})"},
        {"POST", "/datasnap/rest/TFalso/%22Eco%22/1", R"({"_parameters":[1]})", 500,
         R"({"error":"'1' is not a valid boolean value"})"},
        {"POST", "/datasnap/rest/TFalso/%22Eco%22/1", "{x", 500,
         R"({"error":"Message content is not a valid JSON value."})"},
        // A method that fails: its message in the "error" envelope.
        {"GET", "/datasnap/rest/TFalso/Falha/x", "", 500, R"({"error":"falhou: x"})"},
        // Other verbs and other roots.
        {"PATCH", "/datasnap/rest/TFalso/Nada", "", 501,
         R"({"error":"Command PATCH in request is not supported. Accepted commands are: GET, POST, PUT and DELETE"})"},
        {"GET", "/datasnap/outra/TFalso/Nada", "", 404,
         R"({"error":"Resource /datasnap/outra/TFalso/Nada not found"})"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.verbo) + " " + c.caminho + " " + c.corpo);
        const HttpResponse r = chama(c.verbo, c.caminho, c.corpo);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.resposta);
        EXPECT_EQ(r.contentType, "application/json");
    }
}

TEST_F(DispatcherTest, EveryAnswerCarriesItsSessionAndAnUnknownOneIsRefused) {
    const HttpResponse primeira = chama("GET", "/datasnap/rest/TFalso/Nada");
    std::string pragma;
    for (const auto& [nome, valor] : primeira.headers)
        if (nome == "Pragma") pragma = valor;
    ASSERT_EQ(pragma.rfind("dssession=", 0), 0u) << pragma;
    const size_t virgula = pragma.find(',');
    ASSERT_NE(virgula, std::string::npos);
    EXPECT_EQ(pragma.substr(virgula), ",dssessionexpires=1200000");
    const std::string sessao = pragma.substr(10, virgula - 10);

    // The session given back, in the header or as "sid", is accepted.
    HttpRequest r;
    r.method = "GET";
    r.path = r.target = "/datasnap/rest/TFalso/Nada";
    r.headers.emplace_back("Pragma", "dssession=" + sessao);
    EXPECT_EQ(m_servidor.handle(r).status, 200);
    EXPECT_EQ(chama("GET", "/datasnap/rest/TFalso/Nada?sid=" + sessao).status, 200);

    const HttpResponse recusada = chama("GET", "/datasnap/rest/TFalso/Nada?sid=1.2.3");
    EXPECT_EQ(recusada.status, 403);
    EXPECT_EQ(
        recusada.body,
        R"({"SessionExpired":"The specified session has expired due to inactivity or was an invalid Session ID"})");
}

TEST_F(DispatcherTest, AClientsValueInAMessageIsQuotedShortWhateverItsSize) {
    const std::string longo(1 << 20, '9');
    std::string lista = "[1";
    for (int i = 0; i < 150000; ++i) lista += ",1";
    lista += "]";
    // Each "Ã" is cut whole or not at all.
    std::string ces;
    for (int i = 0; i < 150; ++i) ces += "\xC3\x83";
    const std::string prefixo(100, '9');
    static const char kMarca[] = "... (1048576 bytes)";
    const struct {
        const char* nome;
        std::string verbo, caminho, corpo, resposta;
    } kCases[] = {
        {"integer in the path", "GET", "/datasnap/rest/TFalso/Eco/" + longo, "",
         R"({"error":"')" + prefixo + kMarca + R"(' is not a valid integer value"})"},
        {"integer in the body", "POST", "/datasnap/rest/TFalso/%22Eco%22",
         R"({"_parameters":[")" + longo + R"("]})",
         R"({"error":"')" + prefixo + kMarca + R"(' is not a valid integer value"})"},
        {"boolean from a list", "POST", "/datasnap/rest/TFalso/%22Eco%22/1", lista,
         R"({"error":"')" + lista.substr(0, 100) + "... (" + std::to_string(lista.size()) +
             R"( bytes)' is not a valid boolean value"})"},
        {"characters, not bytes", "GET", "/datasnap/rest/TFalso/Eco/" + ces, "",
         R"({"error":"')" + ces.substr(0, 200) +
             R"(... (300 bytes)' is not a valid integer value"})"},
        {"a method name", "GET", "/datasnap/rest/TFalso/" + longo, "",
         R"({"error":"TFalso.)" + prefixo + kMarca +
             R"( method not found in the server method list"})"},
        // Up to 100 characters, the value stands whole.
        {"short", "GET", "/datasnap/rest/TFalso/Eco/" + prefixo, "",
         R"({"error":"')" + prefixo + R"(' is not a valid integer value"})"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nome);
        const HttpResponse r = chama(c.verbo, c.caminho, c.corpo);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(r.body, c.resposta);
    }
}

TEST_F(DispatcherTest, MemoryThatRunsOutInABodysParseIsNoFailureOfTheCall) {
    // Every block the parse asks for, in turn, fails: the failure reaches the listener as
    // std::bad_alloc (its busy answer), never as the call's error or a wrong argument.
    std::string corpo = R"({"_parameters":["1","true","t",[)";
    for (int i = 0; i < 20000; ++i) corpo += "[1,[2,{\"k\":\"v\"}]],";
    corpo += "0]]}";
    int falhas = 0;
    for (long depois = 0;; ++depois) {
        SCOPED_TRACE(depois);
        platform::rest::failJsonAllocationAfter(depois);
        try {
            const HttpResponse r = chama("POST", "/datasnap/rest/TFalso/%22Eco%22", corpo);
            platform::rest::failJsonAllocationAfter(-1);
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(r.body.rfind(R"({"result":[[1,true,"t",[[1,[2,{"k":"v"}]],)", 0), 0u);
            break;  // every block it asked for was given
        } catch (const std::bad_alloc&) {
            ++falhas;
        }
        ASSERT_LT(depois, 10000);
    }
    platform::rest::failJsonAllocationAfter(-1);
    EXPECT_GT(falhas, 3);
}
