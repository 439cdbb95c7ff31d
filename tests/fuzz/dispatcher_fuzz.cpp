// Requests into the web module: the REST dispatcher (path, arguments from the path and the
// body) and the static files of the program folder.
//
// Input: one byte for the verb and the client's address, then the target up to the first line
// end, then the body.
//
// Properties:
// - no answer ever carries a file from outside the program folder, from its "templates"
//   folder or a kind of file that is not served (the configuration file);
// - nothing is written outside the program folder;
// - every answer of the REST dispatcher is JSON.
//
// The program folder and a folder beside it are made once, with links from the one into the
// other; the REST service offers a class whose methods take every kind of argument.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/rest/Dispatcher.h"
#include "platform/rest/Json.h"
#include "platform/system/System.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"

namespace fs = std::filesystem;
using platform::rest::ArgKind;
using platform::rest::HttpRequest;
using platform::rest::HttpResponse;

namespace {

// Texts no answer may hold.
const char* const kSecrets[] = {"FORA-SECRETO", "MODELO-SECRETO", "INI-SECRETO"};

struct World {
    std::string root;
    std::string program;
    std::string outside;
    platform::rest::Dispatcher server;
    TDSAuthenticationManager* authentication = nullptr;
    std::unique_ptr<TWebModule1> module;
    // Calls bring this session, so that a call does not leave a new one behind (which the
    // fuzzer's leak check would take for a leak, at a high price per input).
    std::string session;
};

World* g_world = nullptr;

void write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string echo(const platform::rest::Args& a) {
    std::string out = "[" + platform::rest::jsonInteger(a.integer(0)) + "," +
                      platform::rest::jsonBoolean(a.boolean(1)) + "," +
                      platform::rest::jsonString(a.text(2)) + ",";
    const platform::rest::JsonValue* json = a.json(3);
    if (!json) return out + "null]";
    auto text = platform::rest::writeJson(*json, platform::rest::kMaxJsonDepth);
    if (!text) throw std::runtime_error("too deep to answer");
    return out + *text + "]";
}

void makeWorld() {
    char pattern[] = "/tmp/zelk-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    auto* w = new World;
    w->root = pattern;
    w->program = w->root + "/programa";
    w->outside = w->root + "/fora";
    for (const char* ext : {"css", "js", "html", "htm", "png", "gif", "jpg", "zip"})
        write(w->outside + "/segredo." + ext, "FORA-SECRETO");
    write(w->program + "/index.html", "pagina");
    write(w->program + "/css/estilo.css", "estilo");
    write(w->program + "/proxy/cliente.zip", "zip");
    write(w->program + "/templates/ReverseString.html", "<#host><#port><#serverfunctioninvoker>");
    write(w->program + "/templates/ServerFunctionInvoker.html", "<#classname><#servertime>");
    write(w->program + "/templates/segredo.html", "MODELO-SECRETO");
    write(w->program + "/templates/segredo.css", "MODELO-SECRETO");
    write(w->program + "/zelkconfig.ini", "[BANCO_DADOS]\nPASSBD=INI-SECRETO\n");
    fs::create_symlink(w->outside + "/segredo.css", w->program + "/atalho.css");
    fs::create_symlink(w->outside, w->program + "/pasta");
    fs::create_symlink(w->outside, w->program + "/css/volta");
    platform::system::setProgramFolder(w->program);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_world->root, ec);
    });

    platform::rest::ServerClass fuzz;
    fuzz.name = "TFuzz";
    fuzz.methods.push_back({"Eco",
                            {{"A", ArgKind::Integer},
                             {"B", ArgKind::Boolean},
                             {"C", ArgKind::Text},
                             {"D", ArgKind::Json}},
                            "JSON",
                            echo});
    fuzz.methods.push_back({"Falha",
                            {{"A", ArgKind::Text}},
                            "Boolean",
                            [](const platform::rest::Args& a) -> std::string {
                                throw std::runtime_error("falhou: " + a.text(0));
                            }});
    fuzz.methods.push_back(
        {"Nada", {}, "JSON", [](const platform::rest::Args&) { return std::string("null"); }});
    w->server.addClass(fuzz);
    w->session = w->server.sessions().create();
    w->module = std::make_unique<TWebModule1>();
    g_world = w;
}

size_t entries(const std::string& folder) {
    size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; it != end; it.increment(ec)) ++n;
    return n;
}

// The answer with its JSON escapes ("\u001F") blanked out: they are the answer's own text. A
// secret's name that only appears across one ("\u001F" before "ORA-SECRETO" of a path that
// named "\x1FORA-SECRETO") was not served; a secret served from a file appears as it is.
std::string withoutEscapes(const std::string& body) {
    std::string out;
    out.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\' || i + 1 == body.size()) {
            out += body[i];
        } else if (body[i + 1] == 'u' && i + 6 <= body.size()) {
            out += '?';
            i += 5;
        } else {
            // An escaped backslash ("\\u" is a backslash and a "u") or another escape: both
            // characters as they are, so the next one is not read as the start of an escape.
            out += body[i];
            out += body[++i];
        }
    }
    return out;
}

[[noreturn]] void violated(const char* what, const HttpRequest& r, const HttpResponse& a) {
    std::fprintf(stderr, "%s: %s %s -> %d\n%s\n", what, r.method.c_str(), r.target.c_str(),
                 a.status, a.body.substr(0, 400).c_str());
    std::abort();
}

}  // namespace

// The container this target stands in for: only its server and authentication manager.
platform::rest::Dispatcher* ServidorDS() { return &g_world->server; }
TDSAuthenticationManager* GerenciadorAutenticacaoDS() { return g_world->authentication; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_world) makeWorld();
    if (size == 0) return 0;
    static const char* const kVerbs[] = {"GET",  "POST",  "PUT",     "DELETE",
                                         "HEAD", "PATCH", "OPTIONS", "GET"};
    HttpRequest r;
    r.method = kVerbs[data[0] & 7];
    r.remoteAddress = data[0] & 8 ? "127.0.0.1" : "10.0.0.7";
    r.localPort = 8080;
    r.headers.emplace_back("Host", "servidor:8080");
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t lf = rest.find('\n');
    r.target = rest.substr(0, lf);
    r.body = lf == std::string::npos ? "" : rest.substr(lf + 1);
    const size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    // Or the session the query names (an unknown one is refused).
    r.headers.emplace_back(
        "Pragma", "dssession=" + (data[0] & 16 && !r.query.empty() ? r.query : g_world->session));

    static const size_t outsideBefore = entries(g_world->outside);
    const HttpResponse a = g_world->module->Dispatch(r);

    // A secret the request itself names may come back in a message about it.
    const std::string shown = withoutEscapes(a.body);
    for (const char* secret : kSecrets)
        if (shown.find(secret) != std::string::npos && rest.find(secret) == std::string::npos)
            violated("served a file it must not", r, a);
    if (entries(g_world->outside) != outsideBefore)
        violated("wrote outside the program folder", r, a);
    if (platform::rest::Dispatcher::handles(r.path) && a.contentType == "application/json") {
        platform::rest::JsonDocument doc;
        if (platform::rest::parseJson(a.body, doc, 0).status != platform::rest::JsonStatus::Ok)
            violated("an answer that is no JSON", r, a);
    }
    return 0;
}
