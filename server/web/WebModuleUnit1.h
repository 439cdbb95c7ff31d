#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rest/Http.h"
#include "server/web/DSProxyGenerator.h"
#include "server/web/WebFileDispatcher.h"

//! An action of the web module: a path it answers while enabled.
struct TWebActionItem {
    std::string Name;
    std::string PathInfo;
    bool Default = false;
    bool Enabled = true;
};

//! A page made from a template file: every tag "<#name ...>" is replaced by what the tag
//! handler answers for its name and the text after the name.
class TPageProducer {
public:
    using THTMLTagEvent =
        std::function<std::string(const std::string& TagString, const std::string& TagParams)>;

    //! The template's path, relative to the program folder.
    std::string HTMLFile;

    //! The page; throws std::runtime_error when the template cannot be read.
    std::string Content(const THTMLTagEvent& OnHTMLTag) const;
};

//! The web module: routes every HTTP request of the listener. Paths that begin with "datasnap"
//! go to the REST server; the others to the start page, the server-function test page (local
//! clients only), the static files of the program folder and the generated JavaScript client.
//! REST requests touch no state of the instance and may run on it concurrently; any other
//! request is served by one instance at a time.
class TWebModule1 {
public:
    TWebModule1();
    TWebModule1(const TWebModule1&) = delete;
    TWebModule1& operator=(const TWebModule1&) = delete;

    //! Answers one request.
    platform::rest::HttpResponse Dispatch(const platform::rest::HttpRequest& Request);

    //! True when the request comes from the local machine (loopback address).
    static bool PermiteInvocadorFuncoes(const platform::rest::HttpRequest& Request);

    //! Enables the test page's action for local clients only; Handled stays as it is.
    void WebModuleBeforeDispatch(const platform::rest::HttpRequest& Request,
                                 platform::rest::HttpResponse& Response, bool& Handled);
    //! The start page for "/" (or an empty path), a redirect to "/" for anything else.
    void WebModuleDefaultAction(const platform::rest::HttpRequest& Request,
                                platform::rest::HttpResponse& Response, bool& Handled);
    //! The replacement text of a template tag for this request.
    std::string ServerFunctionInvokerHTMLTag(const platform::rest::HttpRequest& Request,
                                             const std::string& TagString,
                                             const std::string& TagParams) const;
    //! Writes the JavaScript client again before it is served, when it is missing or older than
    //! the program file; Handled is set to false so that the file is served.
    void WebFileDispatcher1BeforeDispatch(const std::string& AFileName,
                                          const platform::rest::HttpRequest& Request,
                                          platform::rest::HttpResponse& Response, bool& Handled);

    TWebActionItem ReverseStringAction{"ReverseStringAction", "/ReverseString", false, true};
    TWebActionItem ServerFunctionInvokerAction{"ServerFunctionInvokerAction",
                                               "/ServerFunctionInvoker", false, true};
    TWebActionItem DefaultAction{"DefaultAction", "/", true, true};
    TPageProducer ServerFunctionInvoker;
    TPageProducer ReverseString;
    TWebFileDispatcher WebFileDispatcher1;
    TDSProxyGenerator DSProxyGenerator1;

private:
    void WebModuleCreate();
    TWebActionItem* FindAction(const std::string& Name);
    bool AnswerPage(const TPageProducer& Producer, const platform::rest::HttpRequest& Request,
                    platform::rest::HttpResponse& Response);
    bool AnswerFile(const platform::rest::HttpRequest& Request,
                    platform::rest::HttpResponse& Response);
    bool AnswerProxyDownload(const platform::rest::HttpRequest& Request,
                             platform::rest::HttpResponse& Response);

    TWebActionItem* FServerFunctionInvokerAction = nullptr;
    std::mutex FEmUso;
};

//! Makes a new web module; the request handler calls it when no idle instance is left.
using TWebModuleClass = std::function<std::unique_ptr<TWebModule1>()>;

//! The unit's class reference, pointing at TWebModule1; the main block hands it to the request
//! handler.
extern TWebModuleClass WebModuleClass;

//! The listener's request handler: a pool of web modules, each serving one request at a time.
//! It takes an idle instance for a request, or makes one when none is idle, and refuses a
//! request beyond MaxConnections in progress.
class TWebRequestHandler {
public:
    static constexpr std::size_t MaxConnections = 32;

    //! The class of the modules it makes; unset, every request fails.
    void SetWebModuleClass(TWebModuleClass Class);
    //! Answers a request on a module of the pool; safe from any number of threads.
    platform::rest::HttpResponse HandleRequest(const platform::rest::HttpRequest& Request);
    //! The answer to a request beyond MaxConnections in progress. A listener given it with
    //! setAdmission(MaxConnections, Recusa()) refuses such requests itself, at no cost to the
    //! requests it serves; the pool still refuses them when called directly.
    static const platform::rest::HttpResponse& Recusa();
    //! How many modules the pool holds, idle or in use.
    std::size_t ModuleCount();
    //! Frees every module. No request may be in progress: stop the listener first.
    void FreeModules();

private:
    std::mutex m_lock;
    TWebModuleClass m_class;
    std::vector<std::unique_ptr<TWebModule1>> m_modules;
    std::vector<TWebModule1*> m_idle;
    // Counted outside the lock: a refusal takes no lock at all.
    std::atomic<std::size_t> m_inUse{0};
};

//! The process's request handler; it always exists.
TWebRequestHandler* WebRequestHandler();

//! Shutdown of the unit: frees every web module of the pool.
void LiberaWebModules();
