/*
 * Tests the web module end to end: template pages and their tag expansion, the test page that only
 * local clients get, static files and their content types, refusal of paths that leave the program
 * folder, the generated client script, the REST entry, and the request handler's pool of modules.
 * One ServerHarness serves the whole suite and owns the program folder and an HTTP client. SetUp
 * rewrites both templates before every test, so a test that overwrites or deletes one cannot
 * affect the next. Many cases go both straight to TWebModule1::Dispatch and over HTTP. Tests that
 * point the program folder elsewhere set it back at their end.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/rest/Http.h"
#include "platform/system/System.h"
#include "server/web/DSProxyGenerator.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebFileDispatcher.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/ServerHarness.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;
using platform::rest::HttpRequest;
using platform::rest::HttpResponse;
using testsupport::readFile;
using testsupport::ServerHarness;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Every tag the pages know, and one they do not.
const char kTemplateTags[] =
    "[<#urlpath>][<#port>][<#host>][<#classname>][<#loginrequired>][<#serverfunctionsjs>]"
    "[<#ServerTime>][<#serverfunctioninvoker>][<#unknown param=1>]";
// The exact markup the pages carry for local clients; tests search for it as a whole string.
const char kInvokerLink[] =
    "<div><a href=\"/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a></div>";

// Falls back to the current directory when the variable is unset; the shipped templates are found
// under this folder.
std::string sourceDir() {
    const char* dir = std::getenv("ZELK_SOURCE_DIR");
    return dir ? dir : ".";
}

// Builds a GET request shaped as the module receives it: target and path are equal, the connection
// port is 8080 and Host is "servidor:8080". A test that needs another Host replaces the whole
// header list.
HttpRequest request(const std::string& path, const std::string& remote = "127.0.0.1") {
    HttpRequest r;
    r.method = "GET";
    r.target = path;
    r.path = path;
    r.remoteAddress = remote;
    r.localPort = 8080;
    r.headers.emplace_back("Host", "servidor:8080");
    return r;
}

// Answers an empty string both when the request failed and when the header is absent, so callers
// can compare without checking res first.
std::string header(const httplib::Result& res, const char* name) {
    return res && res->has_header(name) ? res->get_header_value(name) : "";
}

// A file's path as a URL path, each segment encoded.
std::string urlPath(const std::string& file) {
    std::string out;
    size_t pos = 0;
    // The `<=` bound lets a final segment after the last slash be emitted. For "img/logo.png": the
    // first pass finds the slash at 3 and adds "/img", the second finds none and adds "/logo.png",
    // then pos 13 exceeds size 12 and the loop ends. Only the segments pass through urlEncode, so
    // the slashes stay literal.
    while (pos <= file.size()) {
        size_t slash = file.find('/', pos);
        if (slash == std::string::npos) slash = file.size();
        out += "/" + platform::rest::urlEncode(file.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

// Moves the file's modification time relative to now. A positive duration puts it in the future, a
// negative one in the past.
void setModified(const std::string& path, fs::file_time_type::duration fromNow) {
    fs::last_write_time(path, fs::file_time_type::clock::now() + fromNow);
}

}  // namespace

class WebModuleTest : public ::testing::Test {
protected:
    // The server starts once for the suite. The templates folder is made here because SetUp only
    // writes files into it.
    static void SetUpTestSuite() {
        server = new ServerHarness;
        fs::create_directories(server->programDir() + "/templates");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    // Runs before each test because some tests replace ReverseString.html or delete it.
    void SetUp() override {
        writeFile(dir("templates/ReverseString.html"), std::string("start") + kTemplateTags);
        writeFile(dir("templates/ServerFunctionInvoker.html"),
                  std::string("invoker") + kTemplateTags);
    }
    static std::string dir(const std::string& relative) {
        return server->programDir() + "/" + relative;
    }
    static httplib::Result get(const std::string& path) {
        return server->client()->Get(path.c_str());
    }

    static ServerHarness* server;
};
ServerHarness* WebModuleTest::server = nullptr;

TEST_F(WebModuleTest, StartPageTestPageAndRedirects) {
    const std::string port = std::to_string(server->port());
    // Expected expansion of the first six tags over HTTP. urlpath is empty, the port is the
    // harness's, and the host is the address the client sends in Host.
    const std::string tags =
        "[][" + port + "][127.0.0.1][TServerMethods1][true][/js/serverfunctions.js]";
    static const struct {
        const char* path;
        int status;
        const char* bodyStart;  // nullptr for a redirect to "/"
    } kCases[] = {
        {"/", 200, "start"},
        {"/ReverseString", 200, "start"},
        {"/reversestring", 200, "start"},
        {"/ServerFunctionInvoker", 200, "invoker"},
        {"/nada", 302, nullptr},
        {"/nada/", 302, nullptr},
        {"/js/", 302, nullptr},
        {"/zelkconfig.ini", 302, nullptr},  // not a kind of file that is served
    };
    // A config file with a secret value sits in the program folder. .ini is not a served type, so
    // its request must redirect without leaking the content.
    writeFile(dir("zelkconfig.ini"), "[BANCO_DADOS]\nPASSBD=segredo\n");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        auto res = get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.bodyStart) {
            // rfind(x, 0) == 0 tests for a prefix. Only the first six tags are compared because
            // the ServerTime tag follows them and changes with the clock.
            EXPECT_EQ(res->body.rfind(std::string(c.bodyStart) + tags, 0), 0u) << res->body;
            EXPECT_NE(res->body.find(kInvokerLink), std::string::npos);
            // No tag is left unexpanded. The unknown tag becomes empty, which leaves the "[]"
            // checked next.
            EXPECT_EQ(res->body.find("<#"), std::string::npos);
            EXPECT_NE(res->body.find("[]"), std::string::npos);  // the unknown tag
            EXPECT_EQ(header(res, "Content-Type").rfind("text/html", 0), 0u);
        } else {
            EXPECT_EQ(header(res, "Location"), "/");
            EXPECT_EQ(res->body.find("segredo"), std::string::npos);
        }
    }
}

TEST_F(WebModuleTest, HostAndPortTagsComeFromTheRequest) {
    static const struct {
        const char* host;
        const char* expected;
    } kCases[] = {
        {"servidor:9090", "[servidor][9090]"},
        {"servidor", "[servidor][8080]"},  // no port: the connection's port
        {"[::1]:8081", "[[::1]][8081]"},
        {"x<script>:80", "[x&lt;script&gt;][80]"},  // never raw markup from a header
        {"servidor:80a", "[servidor][8080]"},
    };
    // One module serves every case, so nothing from one Host may carry over to the next.
    TWebModule1 modulo;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.host);
        // The template holds only the two tags, so the whole body can be compared.
        writeFile(dir("templates/ReverseString.html"), "[<#host>][<#port>]");
        HttpRequest r = request("/");
        r.headers = {{"Host", c.host}};
        EXPECT_EQ(modulo.Dispatch(r).body, c.expected);
    }
}

TEST_F(WebModuleTest, TestPageOnlyForLocalClients) {
    static const struct {
        const char* remote;
        bool local;
    } kCases[] = {
        {"127.0.0.1", true},         {"::1", true},           {"0:0:0:0:0:0:0:1", true},
        {"10.0.0.5", false},         {"192.168.1.20", false}, {"127.0.0.2", false},
        {"::ffff:127.0.0.1", false}, {"fe80::1", false},      {"", false},
    };
    TWebModule1 modulo;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.remote);
        const HttpRequest r = request("/ServerFunctionInvoker", c.remote);
        EXPECT_EQ(TWebModule1::PermiteInvocadorFuncoes(r), c.local);

        // The rule before dispatch switches the action and leaves Handled alone.
        modulo.ServerFunctionInvokerAction.Enabled = !c.local;
        HttpResponse resp;
        bool handled = true;
        modulo.WebModuleBeforeDispatch(r, resp, handled);
        EXPECT_EQ(modulo.ServerFunctionInvokerAction.Enabled, c.local);
        EXPECT_TRUE(handled);

        // A client that is not local gets a redirect instead of the test page.
        HttpResponse page = modulo.Dispatch(r);
        EXPECT_EQ(page.status, c.local ? 200 : 302);
        EXPECT_EQ(page.body.rfind("invoker", 0) == 0, c.local);

        // The start page is served to everyone, but only local clients get the link.
        HttpResponse start = modulo.Dispatch(request("/", c.remote));
        EXPECT_EQ(start.status, 200);
        EXPECT_EQ(start.body.find(kInvokerLink) != std::string::npos, c.local);
    }
}

// A missing template fails with 500. The message names the path relative to the program folder but
// never reveals the folder itself.
TEST_F(WebModuleTest, MissingTemplateFailsTheRequest) {
    fs::remove(dir("templates/ReverseString.html"));
    auto res = get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_NE(res->body.find("templates/ReverseString.html"), std::string::npos);
    EXPECT_EQ(res->body.find(server->programDir()), std::string::npos);
}

// The content type follows the extension without regard to case, as LOGO2.PNG shows. png is
// answered as image/x-png, and jpg, jpeg and jpe all as image/jpeg.
TEST_F(WebModuleTest, StaticFilesWithTheirContentTypes) {
    static const struct {
        const char* file;
        const char* contentType;
    } kCases[] = {
        {"estilo.css", "text/css"},          {"js/app.js", "text/javascript"},
        {"img/logo.png", "image/x-png"},     {"img/LOGO2.PNG", "image/x-png"},
        {"pagina.htm", "text/html"},         {"docs/pagina.html", "text/html"},
        {"foto.jpg", "image/jpeg"},          {"foto.jpeg", "image/jpeg"},
        {"foto.jpe", "image/jpeg"},          {"anim.gif", "image/gif"},
        {"nome com espaço.css", "text/css"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        fs::create_directories(fs::path(dir(c.file)).parent_path());
        writeFile(dir(c.file), std::string("conteúdo de ") + c.file);
        // Spaces and non-ASCII bytes in the name travel encoded, so the server must decode the
        // path before looking for the file.
        auto res = get(urlPath(c.file));
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(header(res, "Content-Type"), c.contentType);
        EXPECT_EQ(res->body, std::string("conteúdo de ") + c.file);
    }
}

TEST_F(WebModuleTest, PathsThatLeaveTheProgramFolderAreRefused) {
    // A secret beside the program folder, and links that lead to it.
    TempDir fora;
    writeFile(fora.file("segredo.css"), "segredo");
    // The folder's own name fills in "%F", so "/../%F/..." reaches it as a sibling of the program
    // folder.
    const std::string nomeFora = fs::path(fora.path()).filename().string();
    // Links to a file and to a folder outside are made after the module's start-up, so they count
    // as leaving the folder.
    fs::create_symlink(fora.file("segredo.css"), dir("atalho.css"));
    fs::create_symlink(fora.path(), dir("pasta"));
    writeFile(dir("dentro.css"), "dentro");
    fs::create_symlink(dir("dentro.css"), dir("atalho-dentro.css"));
    // A hidden file, and templates even inside a subfolder, are never served as static files.
    writeFile(dir(".oculto.css"), "oculto");
    fs::create_directories(dir("sub/templates"));
    writeFile(dir("sub/templates/x.html"), "modelo");

    static const struct {
        const char* path;  // "%F" stands for the name of the folder beside the program's
        int status;
        const char* body;
    } kCases[] = {
        {"/../%F/segredo.css", 302, nullptr},
        {"/%2e%2e/%F/segredo.css", 302, nullptr},
        {"/%2E%2E/%F/segredo.css", 302, nullptr},
        {"/js/..%2f..%2f%F%2fsegredo.css", 302, nullptr},
        {"/..%5c%F%5csegredo.css", 302, nullptr},
        {"//..//%F//segredo.css", 302, nullptr},
        {"/./dentro.css", 302, nullptr},
        {"/atalho.css", 302, nullptr},         // link to a file outside
        {"/pasta/segredo.css", 302, nullptr},  // link to a folder outside
        {"/.oculto.css", 302, nullptr},
        {"/templates/ReverseString.html", 302, nullptr},
        {"/TEMPLATES/ReverseString.html", 302, nullptr},
        {"/sub/templates/x.html", 302, nullptr},
        {"/dentro.css%00.css", 302, nullptr},
        {"/dentro.css", 200, "dentro"},
        {"/atalho-dentro.css", 200, "dentro"},  // a link that stays inside is fine
        {"//dentro.css", 200, "dentro"},
    };
    TWebModule1 modulo;
    for (const auto& c : kCases) {
        std::string path = c.path;
        // Replaces every "%F", not just the first.
        for (size_t p; (p = path.find("%F")) != std::string::npos;) path.replace(p, 2, nomeFora);
        SCOPED_TRACE(path);
        // Straight to the module, so that the path arrives exactly as written.
        HttpResponse direct = modulo.Dispatch(request(path));
        EXPECT_EQ(direct.status, c.status);
        if (c.body) {
            EXPECT_EQ(direct.body, c.body);
        } else {
            // A refused request must not echo the secret in its body.
            EXPECT_EQ(direct.body.find("segredo"), std::string::npos);
        }
        // And over HTTP.
        auto res = get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        // Over HTTP only the status and the absence of the secret are checked, since any success
        // body was already compared directly.
        EXPECT_EQ(res->body.find("segredo"), std::string::npos);
    }
}

// The program folder's set-up links folders beside the program (the run script links
// "resources"); the links it holds when the program starts are part of it. Links made later, and
// links inside a linked folder that lead out of it, still lead nowhere.
TEST_F(WebModuleTest, FoldersLinkedBeforeTheStartAreServed) {
    // A separate program folder. "resources" and "img/logo.png" are linked before the links are
    // registered and are served. "plantada" and "img/plantado.png" are linked after registration
    // and are refused.
    TempDir programa;
    TempDir fonte;
    TempDir fora;
    fs::create_directories(fonte.file("imagens"));
    fs::create_directories(fonte.file("templates"));
    writeFile(fonte.file("imagens/servidor.png"), "imagem");
    writeFile(fonte.file("templates/ReverseString.html"), "modelo");
    writeFile(fora.file("segredo.png"), "segredo");
    // This link sits inside the linked folder but leads outside it, so it stays unreachable even
    // through "resources".
    fs::create_symlink(fora.file("segredo.png"), fonte.file("imagens/fora.png"));
    fs::create_symlink(fonte.path(), programa.file("resources"));
    fs::create_directories(programa.file("img"));
    fs::create_symlink(fonte.file("imagens/servidor.png"), programa.file("img/logo.png"));
    // Registration records the links present at this moment; links made later are not added.
    TWebFileDispatcher::RegistraLigacoes(programa.path());  // as the program's start-up does
    fs::create_symlink(fora.path(), programa.file("plantada"));
    fs::create_symlink(fora.file("segredo.png"), programa.file("img/plantado.png"));

    static const struct {
        const char* path;
        int status;
        const char* body;
    } kCases[] = {
        {"/resources/imagens/servidor.png", 200, "imagem"},
        {"/resources//imagens/servidor.png", 200, "imagem"},
        {"/img/logo.png", 200, "imagem"},
        {"/resources/templates/ReverseString.html", 302, nullptr},
        {"/resources/../resources/imagens/servidor.png", 302, nullptr},
        {"/resources/%2e%2e/resources/imagens/servidor.png", 302, nullptr},
        {"/resources/imagens/fora.png", 302, nullptr},  // leads out of the linked folder
        {"/plantada/segredo.png", 302, nullptr},        // made after the start
        {"/img/plantado.png", 302, nullptr},
        {"/resources/imagens/nada.png", 302, nullptr},
    };
    // Set before the module is made. The loop uses only EXPECT checks, so the restore at the end
    // always runs and later tests keep the harness's folder.
    platform::system::setProgramFolder(programa.path());
    TWebModule1 modulo;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        HttpResponse r = modulo.Dispatch(request(c.path));
        EXPECT_EQ(r.status, c.status);
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_EQ(r.body.find("segredo"), std::string::npos);
        EXPECT_EQ(r.body.find("modelo"), std::string::npos);
    }
    platform::system::setProgramFolder(server->programDir());
}

TEST_F(WebModuleTest, ClientScriptIsWrittenWhenMissingOrOlderThanTheProgram) {
    const std::string js = dir("js/serverfunctions.js");
    // Removing the folder makes the script missing, so the first request must generate it.
    fs::remove_all(dir("js"));

    // Missing: written, then served.
    auto res = get("/js/serverfunctions.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(header(res, "Content-Type"), "text/javascript");
    // The request also left the generated script on disk, identical to what it served.
    ASSERT_TRUE(fs::exists(js));
    EXPECT_EQ(readFile(js), res->body);
    // Every method of every class the REST server offers appears as a prototype function in the
    // script.
    for (const auto& c : ServidorDS()->classes())
        for (const auto& m : c.methods)
            EXPECT_NE(res->body.find(c.name + ".prototype." + m.name + " = function ("),
                      std::string::npos)
                << m.name;
    // The parameters come from the method's signature, with a trailing callback.
    EXPECT_NE(
        res->body.find("TServerMethods1.prototype.GetSessao = function (Login, Senha, callback)"),
        std::string::npos);

    // Newer than the program: served as it is.
    writeFile(js, "// mantido");
    // An hour in the future makes the file newer than the program, so it is served untouched.
    setModified(js, std::chrono::hours(1));
    res = get("/js/serverfunctions.js");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "// mantido");

    // Older than the program: written again.
    setModified(js, -std::chrono::hours(24 * 365 * 20));
    // An uppercase, dot-dot path to the same file is refused rather than served or regenerated.
    res = get("/JS/../js/serverfunctions.js");  // refused, not a way around the rule
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 302);
    res = get("/js/serverfunctions.js");
    ASSERT_TRUE(res);
    // The content is the generated script again, not the kept text.
    EXPECT_NE(res->body.find("ServerFunctionCall"), std::string::npos);
    EXPECT_EQ(readFile(js), res->body);

    // Never written where the program folder does not reach, nor into folders it lacks.
    TempDir fora;
    // This link to an outside folder is made after start-up. A script request through it must not
    // write there.
    fs::create_symlink(fora.path(), dir("saida"));
    for (const char* path : {"/saida/serverfunctions.js", "/nao/existe/serverfunctions.js"}) {
        SCOPED_TRACE(path);
        res = get(path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 302);
    }
    // Nothing was written outside, and no missing folders were created.
    EXPECT_TRUE(fs::is_empty(fora.path()));
    EXPECT_FALSE(fs::exists(dir("nao")));
}

// The harness here has no configuration file, so GetSessao answers -1 inside the JSON result
// envelope.
TEST_F(WebModuleTest, RestServiceAnswersWithoutCredentials) {
    // No configuration file: the login check fails its database work and answers -1.
    auto res = get("/datasnap/rest/TServerMethods1/GetSessao/ninguem/nada");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "{\"result\":[-1]}");
    EXPECT_EQ(header(res, "Content-Type"), "application/json");
}

TEST(WebRequestHandlerTest, ModulesAreMadeOnDemandAndReused) {
    CriaServerContainer();
    TWebRequestHandler handler;
    // Without a module class the handler answers 500 and creates no module.
    EXPECT_EQ(handler.HandleRequest(request("/nada")).status, 500);  // no class yet
    EXPECT_EQ(handler.ModuleCount(), 0u);

    int feitos = 0;
    // The counter shows that three requests cause only one call to the factory.
    handler.SetWebModuleClass([&] {
        ++feitos;
        return WebModuleClass();
    });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(handler.HandleRequest(request("/nada")).status, 302);
    EXPECT_EQ(feitos, 1);
    EXPECT_EQ(handler.ModuleCount(), 1u);
    // However many modules exist, the REST service offers the one server class.
    ASSERT_EQ(ServidorDS()->classes().size(), 1u);
    EXPECT_EQ(ServidorDS()->classes()[0].name, "TServerMethods1");

    // Emptying the pool makes the next request build a fresh module, so the factory count reaches
    // 2.
    handler.FreeModules();
    EXPECT_EQ(handler.ModuleCount(), 0u);
    EXPECT_EQ(handler.HandleRequest(request("/nada")).status, 302);
    EXPECT_EQ(feitos, 2);
}

// The pages shipped with the program: every tag replaced, and their scripts (and the client
// script) valid JavaScript.
TEST(ShippedPagesTest, RenderAndParse) {
    // A throwaway program folder whose templates link to the shipped ones in the source tree.
    TempDir programa;
    platform::system::setProgramFolder(programa.path());
    fs::create_symlink(sourceDir() + "/resources/templates", programa.file("templates"));
    CriaServerContainer();
    TWebModule1 modulo;
    // Node is probed once. Without it, only the rendering checks run.
    const bool node = std::system("node --version > /dev/null 2>&1") == 0;
    for (const char* path : {"/", "/ServerFunctionInvoker", "/js/serverfunctions.js"}) {
        SCOPED_TRACE(path);
        HttpResponse r = modulo.Dispatch(request(path));
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.body.find("<#"), std::string::npos);
        if (!node) continue;
        // Each inline script of a page, or the whole client script, must parse.
        std::string code;
        // A .js path is checked whole. For a page, the contents of each block opened by exactly
        // "<script>" are joined; pos + 8 skips that tag's eight characters.
        if (std::string(path).find(".js") != std::string::npos) {
            code = r.body;
        } else {
            for (size_t pos = 0; (pos = r.body.find("<script>", pos)) != std::string::npos;) {
                size_t end = r.body.find("</script>", pos);
                code += r.body.substr(pos + 8, end - pos - 8) + "\n";
                pos = end;
            }
        }
        writeFile(programa.file("check.js"), code);
        // "node --check" parses the code without running it.
        EXPECT_EQ(std::system(("node --check " + programa.file("check.js")).c_str()), 0);
    }
    // Clears the program folder rather than restoring the harness's, since this test is outside
    // the suite.
    platform::system::setProgramFolder({});
}

// The client script, run with a stand-in for XMLHttpRequest: the requests it makes follow the
// REST conventions of the server.
TEST(ShippedPagesTest, ClientScriptBuildsTheRequests) {
    // Skipped without node, because the script must actually run.
    if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node not installed";
    using platform::rest::ArgKind;
    // Two classes are generated. DSMetadata is expected to be left out of the proxy, so the run
    // reports its type as "undefined".
    const std::vector<platform::rest::ServerClass> classes = {
        {"TTeste",
         {{"Soma",
           {{"A", ArgKind::Integer}, {"B", ArgKind::Boolean}, {"C", ArgKind::Text}},
           "Integer",
           {}},
          {"Grava", {{"Lista", ArgKind::Json}}, "Boolean", {}},
          {"Mistura",
           {{"ID", ArgKind::Integer}, {"X", ArgKind::Json}, {"Y", ArgKind::Json}},
           "Boolean",
           {}},
          {"Nada", {}, "JSON", {}}}},
        {"DSMetadata", {{"Segredo", {}, "JSON", {}}}},
    };
    TDSProxyGenerator gerador;
    // The appended code replaces XMLHttpRequest with a recorder. Each send stores the verb, URL,
    // async flag and body, and answers a result of 7.
    const std::string script = gerador.Proxy(classes) + R"JS(
var sent = [];
function XMLHttpRequest() {}
XMLHttpRequest.prototype.open = function (verb, url, async) { this.call = [verb, url, async]; };
XMLHttpRequest.prototype.setRequestHeader = function () {};
XMLHttpRequest.prototype.getResponseHeader = function () { return "dssession=1.2.3,dssessionexpires=1"; };
XMLHttpRequest.prototype.send = function (body) {
  this.call.push(body);
  sent.push(this.call);
  this.status = 200;
  this.responseText = '{"result":[7]}';
};
var s = new TTeste("");
var r = s.Soma(1, true, "a b/c");
s.Soma(null, false);
s.Grava({"x": 1});
s.Mistura(5, [1], null);
s.Nada();
console.log(JSON.stringify([r, typeof DSMetadata, sent]));
)JS";
    TempDir pasta;
    writeFile(pasta.file("run.js"), script);
    // Runs the script and reads all of its standard output before checking the exit status.
    FILE* out = popen(("node " + pasta.file("run.js")).c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
    EXPECT_EQ(pclose(out), 0);
    // Soma goes by GET with every argument in the path and text percent-encoded; the missing third
    // argument becomes null. Methods with Json parameters go by POST with the quoted method name.
    // A single JSON argument is sent as the body, while several are sent under "_parameters" after
    // the leading plain argument in the path. Every call is synchronous, which is why r already
    // holds 7.
    EXPECT_EQ(text,
              "[7,\"undefined\",["
              "[\"GET\",\"/datasnap/rest/TTeste/Soma/1/true/a%20b%2Fc\",false,null],"
              "[\"GET\",\"/datasnap/rest/TTeste/Soma/null/false/null\",false,null],"
              "[\"POST\",\"/datasnap/rest/TTeste/%22Grava%22\",false,\"{\\\"x\\\":1}\"],"
              "[\"POST\",\"/datasnap/rest/TTeste/%22Mistura%22/5\",false,"
              "\"{\\\"_parameters\\\":[[1],null]}\"],"
              "[\"GET\",\"/datasnap/rest/TTeste/Nada\",false,null]]]\n");
}
