/*
 * Answers the web listener's non-REST requests and pools the modules that answer them.
 * TWebRequestHandler caps concurrent requests at MaxConnections and gives each request an idle
 * TWebModule1, or a new one when none is idle. The module goes back to the idle list once the
 * answer is made. A module passes REST paths straight to the container's dispatcher. Every other
 * request is handled under the module's own mutex, in this order: the invoker page is enabled by
 * caller address, then come the two template pages, static files of the program folder
 * (regenerating the JavaScript client when needed), zip downloads from /proxy/, and finally the
 * default page or a redirect.
 */
#include "server/web/WebModuleUnit1.h"

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

#include "platform/rest/BodyBudget.h"
#include "platform/rest/Dispatcher.h"
#include "platform/system/System.h"
#include "platform/text/Text.h"
#include "server/web/ServerContainerUnit1.h"

using platform::rest::HttpRequest;
using platform::rest::HttpResponse;

namespace {

bool samePath(const std::string& a, const std::string& b) {
    return platform::text::equalsIgnoreCase(a, b);
}

// Both quote kinds are escaped, so the result fits inside attribute values as well as element
// text.
std::string htmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The host and port parts of a "Host" header ("name:port", "[v6]:port" or without a port).
void splitHost(const std::string& header, std::string& host, std::string& port) {
    // The last colon and last bracket decide the split. "[::1]:8080" gives host "[::1]" and port
    // "8080", while "[::1]" has its last colon before "]" and so gets no port.
    size_t colon = header.rfind(':');
    size_t bracket = header.rfind(']');
    if (colon == std::string::npos || (bracket != std::string::npos && colon < bracket)) {
        host = header;
        port.clear();
        return;
    }
    host = header.substr(0, colon);
    port = header.substr(colon + 1);
}

// Failures name the file as the program knows it, not where the program folder lies.
std::string readFile(const std::string& path, const std::string& shownName) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file \"" + shownName + "\"");
    // A file of the program folder may be large: it counts with the request that reads it, and
    // is read straight into its answer.
    std::string out;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        // The request is charged for the whole file size before reading starts. A failed stat or
        // an empty file charges and reserves nothing.
        platform::rest::chargeRequestMemory(static_cast<std::size_t>(st.st_size));
        out.reserve(static_cast<std::size_t>(st.st_size));
    }
    char buffer[65536];
    // The gcount test appends the final short chunk: the read that reaches end of file fails but
    // still reports the bytes it got.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        out.append(buffer, static_cast<std::size_t>(in.gcount()));
    // The test is bad() rather than fail(), because reaching end of file sets failbit, which is
    // normal here.
    if (in.bad()) throw std::runtime_error("Cannot read file \"" + shownName + "\"");
    return out;
}

bool modificationTime(const std::string& path, timespec& when) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    when = st.st_mtim;
    return true;
}

bool newer(const timespec& a, const timespec& b) {
    // Seconds decide unless they are equal, then nanoseconds; equal times are not newer.
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

std::string fileNamePart(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderPart(const std::string& path) {
    size_t slash = path.rfind('/');
    // A name without a slash lies in the current folder.
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string serverTime() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &local);
    return buf;
}

HttpResponse failure(const std::string& message) {
    HttpResponse r;
    r.status = 500;
    r.contentType = "text/html";
    // The message is escaped because exception texts can quote request data, such as the path that
    // readFile names.
    r.body = htmlEscape(message);
    return r;
}

}  // namespace

// ---- Page producer ------------------------------------------------------------------------------

std::string TPageProducer::Content(const THTMLTagEvent& OnHTMLTag) const {
    // HTMLFile is relative to the program folder, and failures quote HTMLFile rather than the full
    // path.
    const std::string page = readFile(platform::system::programFolder() + "/" + HTMLFile, HTMLFile);
    std::string out;
    out.reserve(page.size());
    size_t pos = 0;
    while (true) {
        size_t open = page.find("<#", pos);
        // A "<#" with no ">" after it ends substitution, and the rest of the page is copied as is.
        size_t close = open == std::string::npos ? open : page.find('>', open);
        if (close == std::string::npos) {
            out.append(page, pos, std::string::npos);
            return out;
        }
        out.append(page, pos, open - pos);
        // For "<#PORT x=1>", name is "PORT" and params is "x=1"; a tag with no blank gets empty
        // params.
        std::string inside = page.substr(open + 2, close - open - 2);
        size_t blank = inside.find_first_of(" \t\r\n");
        std::string name = inside.substr(0, blank);
        std::string params =
            blank == std::string::npos ? "" : platform::text::trim(inside.substr(blank));
        out += OnHTMLTag(name, params);
        pos = close + 1;
    }
}

// ---- Web module ---------------------------------------------------------------------------------

TWebModule1::TWebModule1() {
    ServerFunctionInvoker.HTMLFile = "templates/ServerFunctionInvoker.html";
    ReverseString.HTMLFile = "templates/ReverseString.html";
    WebFileDispatcher1.WebFileExtensions = {
        {{"css"}, "text/css"},
        {{"js"}, "text/javascript"},
        {{"png"}, "image/x-png"},
        {{"htm", "html"}, "text/html"},
        {{"jpg", "jpeg", "jpe"}, "image/jpeg"},
        {{"gif"}, "image/gif"},
    };
    // Template files are only served through their pages, never as plain files.
    WebFileDispatcher1.ExcludeFolders = {"templates"};
    WebModuleCreate();
}

void TWebModule1::WebModuleCreate() {
    FServerFunctionInvokerAction = FindAction("ServerFunctionInvokerAction");
    // The REST server took its class table when it started, before any web module existed:
    // a module adds nothing to what the REST service offers.
}

TWebActionItem* TWebModule1::FindAction(const std::string& Name) {
    for (TWebActionItem* a : {&ReverseStringAction, &ServerFunctionInvokerAction, &DefaultAction})
        if (a->Name == Name) return a;
    return nullptr;
}

bool TWebModule1::PermiteInvocadorFuncoes(const HttpRequest& Request) {
    const std::string& ip = Request.remoteAddress;
    // Loopback in IPv4 and in both IPv6 spellings; every other address is treated as remote.
    return ip == "127.0.0.1" || ip == "0:0:0:0:0:0:0:1" || ip == "::1";
}

void TWebModule1::WebModuleBeforeDispatch(const HttpRequest& Request, HttpResponse&, bool&) {
    // Enabled is module state set anew for each request; Dispatch holds the module's mutex while
    // it is read.
    if (FServerFunctionInvokerAction)
        FServerFunctionInvokerAction->Enabled = PermiteInvocadorFuncoes(Request);
}

void TWebModule1::WebModuleDefaultAction(const HttpRequest& Request, HttpResponse& Response,
                                         bool&) {
    if (Request.path.empty() || Request.path == "/") {
        AnswerPage(ReverseString, Request, Response);
        return;
    }
    // The script name of this listener is empty: the redirect goes to "/".
    Response.status = 302;
    Response.contentType = "text/html";
    Response.headers.emplace_back("Location", "/");
    Response.body = "<html><body><a href=\"/\">/</a></body></html>";
}

std::string TWebModule1::ServerFunctionInvokerHTMLTag(const HttpRequest& Request,
                                                      const std::string& TagString,
                                                      const std::string&) const {
    std::string host;
    std::string port;
    splitHost(Request.header("Host"), host, port);
    const std::string tag = platform::text::upperAscii(TagString);
    // The listener has no script name, so the page's URL prefix is empty.
    if (tag == "URLPATH") return "";
    if (tag == "PORT") {
        // Only a number goes into the page; anything else falls back to the connection's port.
        bool digits = !port.empty() && port.size() <= 5 &&
                      port.find_first_not_of("0123456789") == std::string::npos;
        // At most five digits keeps stoi within int range. "08080" is written as 8080, while an
        // empty or non-numeric port falls back to the local port.
        return digits ? std::to_string(std::stoi(port)) : std::to_string(Request.localPort);
    }
    if (tag == "HOST") return htmlEscape(host);
    if (tag == "CLASSNAME") return "TServerMethods1";
    // The value is "true" for as long as the container exists.
    if (tag == "LOGINREQUIRED") return GerenciadorAutenticacaoDS() ? "true" : "false";
    if (tag == "SERVERFUNCTIONSJS") return "/js/serverfunctions.js";
    if (tag == "SERVERTIME") return serverTime();
    if (tag == "SERVERFUNCTIONINVOKER") {
        if (!PermiteInvocadorFuncoes(Request)) return "";
        return "<div><a href=\"/ServerFunctionInvoker\" target=\"_blank\">Server Functions</a>"
               "</div>";
    }
    return "";
}

void TWebModule1::WebFileDispatcher1BeforeDispatch(const std::string& AFileName, const HttpRequest&,
                                                   HttpResponse&, bool& Handled) {
    // Handled stays false on every path, so the caller always goes on to serve the file, freshly
    // written when it was out of date.
    Handled = false;
    if (!samePath(fileNamePart(AFileName), "serverfunctions.js")) return;
    timespec fileTime{};
    timespec programTime{};
    bool regenerate = false;
    std::error_code ec;
    if (!std::filesystem::exists(AFileName, ec)) {
        regenerate = true;
    } else if (modificationTime(AFileName, fileTime) &&
               modificationTime(platform::system::programPath(), programTime)) {
        regenerate = newer(programTime, fileTime);
    }
    if (!regenerate) return;
    auto* servidor = ServidorDS();
    if (!servidor) throw std::runtime_error("The REST server is not running");
    const std::string root = platform::system::programFolder();
    const std::string folder = folderPart(AFileName);
    // The client's own folder is made on first use; other folders must exist already, and no
    // link may carry the file out of the program folder.
    if (folder == root + "/js") std::filesystem::create_directory(folder, ec);
    // If the folder lies outside the root once links are followed, nothing is written and the
    // request goes on to the usual serving checks.
    if (!TWebFileDispatcher::InsideRoot(root, folder)) return;
    DSProxyGenerator1.TargetDirectory = folder;
    DSProxyGenerator1.TargetUnitName = fileNamePart(AFileName);
    // A failed write throws runtime_error, which Dispatch turns into a 500 answer.
    DSProxyGenerator1.Write(servidor->classes());
}

bool TWebModule1::AnswerPage(const TPageProducer& Producer, const HttpRequest& Request,
                             HttpResponse& Response) {
    Response.status = 200;
    Response.contentType = "text/html; charset=utf-8";
    // Each tag is resolved against this request, so host and port come from its own Host header.
    Response.body = Producer.Content([&](const std::string& tag, const std::string& params) {
        return ServerFunctionInvokerHTMLTag(Request, tag, params);
    });
    return true;
}

bool TWebModule1::AnswerFile(const HttpRequest& Request, HttpResponse& Response) {
    if (Request.method != "GET" && Request.method != "HEAD") return false;
    const std::string root = platform::system::programFolder();
    const std::string local = WebFileDispatcher1.LocalFileName(root, Request.path);
    if (local.empty()) return false;
    bool handled = true;
    // The callback overwrites handled; only a true result ends the request here.
    WebFileDispatcher1BeforeDispatch(local, Request, Response, handled);
    if (handled) return true;
    if (!TWebFileDispatcher::ServableFile(root, local)) return false;
    Response.status = 200;
    Response.contentType = WebFileDispatcher1.ContentType(local);
    // Errors name the request path, not where the program folder lies.
    Response.body = readFile(local, Request.path);
    return true;
}

bool TWebModule1::AnswerProxyDownload(const HttpRequest& Request, HttpResponse& Response) {
    // Zipped client proxies that an administrator placed in the "proxy" folder.
    if (Request.method != "GET" && Request.method != "HEAD") return false;
    static const char kPrefix[] = "/proxy/";
    // The path must be longer than the prefix itself, so "/proxy/" alone is refused. The prefix
    // ignores case, so "/PROXY/a.zip" is accepted.
    if (Request.path.size() <= sizeof kPrefix - 1 ||
        !samePath(Request.path.substr(0, sizeof kPrefix - 1), kPrefix))
        return false;
    // This dispatcher knows only the zip type, so other files under /proxy/ fall through to the
    // default action. Its ExcludeFolders list is empty.
    TWebFileDispatcher zips;
    zips.WebFileExtensions = {{{"zip"}, "application/zip"}};
    const std::string root = platform::system::programFolder();
    const std::string local = zips.LocalFileName(root, Request.path);
    if (local.empty() || !TWebFileDispatcher::ServableFile(root, local)) return false;
    Response.status = 200;
    Response.contentType = "application/zip";
    Response.body = readFile(local, Request.path);
    return true;
}

HttpResponse TWebModule1::Dispatch(const HttpRequest& Request) {
    // REST requests skip the module mutex and go straight to the dispatcher, or get 404 when no
    // container exists.
    if (platform::rest::Dispatcher::handles(Request.path)) {
        if (auto* servidor = ServidorDS()) return servidor->handle(Request);
        HttpResponse resp;
        resp.status = 404;
        resp.body = "Not found";
        return resp;
    }

    // Serialises use of this module's state; the pool already hands each module to one caller at a
    // time.
    std::lock_guard emUso(FEmUso);
    HttpResponse Response;
    bool Handled = true;
    try {
        WebModuleBeforeDispatch(Request, Response, Handled);
        if (ReverseStringAction.Enabled && samePath(Request.path, ReverseStringAction.PathInfo)) {
            AnswerPage(ReverseString, Request, Response);
        } else if (ServerFunctionInvokerAction.Enabled &&
                   samePath(Request.path, ServerFunctionInvokerAction.PathInfo)) {
            AnswerPage(ServerFunctionInvoker, Request, Response);
        } else if (!AnswerFile(Request, Response) && !AnswerProxyDownload(Request, Response)) {
            WebModuleDefaultAction(Request, Response, Handled);
        }
    } catch (const std::bad_alloc&) {
        throw;  // MemoryRefused too: the listener answers that it is busy
    } catch (const std::exception& e) {
        return failure(e.what());
    }
    return Response;
}

// ---- Module pool --------------------------------------------------------------------------------

TWebModuleClass WebModuleClass = [] { return std::make_unique<TWebModule1>(); };

void TWebRequestHandler::SetWebModuleClass(TWebModuleClass Class) {
    std::lock_guard lock(m_lock);
    m_class = std::move(Class);
}

const HttpResponse& TWebRequestHandler::Recusa() {
    static const HttpResponse kRecusa = [] {
        HttpResponse r =
            failure("Maximum number of concurrent connections exceeded.  Please try again later");
        r.busy = true;
        return r;
    }();
    return kRecusa;
}

HttpResponse TWebRequestHandler::HandleRequest(const HttpRequest& Request) {
    // fetch_add returns the old count. With MaxConnections at 10, the eleventh concurrent caller
    // sees 10, undoes its increment and is refused.
    if (m_inUse.fetch_add(1) >= MaxConnections) {
        m_inUse.fetch_sub(1);
        return Recusa();
    }
    TWebModule1* module = nullptr;
    // Building a module may throw; the count is restored before the exception propagates.
    try {
        std::lock_guard lock(m_lock);
        if (!m_idle.empty()) {
            module = m_idle.back();
            m_idle.pop_back();
        } else if (m_class) {
            // Modules are made one at a time, under the lock.
            m_modules.push_back(m_class());
            module = m_modules.back().get();
        }
    } catch (...) {
        m_inUse.fetch_sub(1);
        throw;
    }
    if (!module) {
        m_inUse.fetch_sub(1);
        return failure("No web module class is registered");
    }
    struct GiveBack {
        TWebRequestHandler& handler;
        TWebModule1* module;
        // Returns the module and releases its slot even when Dispatch throws, as it does on
        // bad_alloc.
        ~GiveBack() {
            {
                std::lock_guard lock(handler.m_lock);
                handler.m_idle.push_back(module);
            }
            handler.m_inUse.fetch_sub(1);
        }
    } giveBack{*this, module};
    return module->Dispatch(Request);
}

std::size_t TWebRequestHandler::ModuleCount() {
    std::lock_guard lock(m_lock);
    return m_modules.size();
}

void TWebRequestHandler::FreeModules() {
    std::lock_guard lock(m_lock);
    m_idle.clear();
    m_modules.clear();
    m_inUse = 0;
}

TWebRequestHandler* WebRequestHandler() {
    // The function-local static is built once, even if the first calls arrive together.
    static TWebRequestHandler handler;
    return &handler;
}

// Frees every pooled module along with the idle list and resets the in-use count.
void LiberaWebModules() { WebRequestHandler()->FreeModules(); }
