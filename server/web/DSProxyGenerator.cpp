/*
 * Builds the JavaScript client text for the REST classes and saves it to a file. Proxy emits, in
 * order, a header comment, a ServerFunctionMetadata object listing each class's methods with their
 * parameter names and kinds, the shared ServerFunctionCall runtime, and one constructor per class
 * with a prototype function for each method. Each generated function reads the metadata entry at
 * its own method index m. So the metadata loop and the function loop must skip the same classes
 * and visit the methods in the same order. Write renders the text into a uniquely named temporary
 * file in the target folder, then renames it over the target.
 */
#include "server/web/DSProxyGenerator.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/text/Text.h"

namespace {

using platform::rest::ArgKind;

// Maps an argument kind to the label the runtime compares against; Json becomes "JSON", the exact
// string ServerFunctionCall tests before moving an argument into the request body.
const char* kindName(ArgKind k) {
    switch (k) {
        case ArgKind::Integer:
            return "Integer";
        case ArgKind::Boolean:
            return "Boolean";
        case ArgKind::Text:
            return "Text";
        case ArgKind::Json:
            return "JSON";
    }
    // Reached only for a value outside the four listed kinds; such an argument is labelled Text
    // and travels as a path segment.
    return "Text";
}

// The transport shared by every client function. Arguments before the first JSON argument
// travel as path segments; JSON arguments travel in the body, which needs a POST with the
// method name in quotes (the REST layer would otherwise look for "update<Name>").
const char kRuntime[] = R"JS(
var ServerFunctionSession = null;

function ServerFunctionCall(baseUrl, className, methodName, params, args, callback) {
  var path = [];
  var body = [];
  for (var i = 0; i < params.length; i++) {
    var value = i < args.length ? args[i] : null;
    if (params[i][1] === "JSON" || body.length > 0) {
      body.push(value === undefined ? null : value);
    } else {
      path.push(value === null || value === undefined ? "null" : encodeURIComponent(String(value)));
    }
  }
  var verb = body.length > 0 ? "POST" : "GET";
  var name = body.length > 0 ? encodeURIComponent('"' + methodName + '"') : methodName;
  var url = (baseUrl || "") + "/datasnap/rest/" + className + "/" + name;
  if (path.length > 0) url += "/" + path.join("/");
  var payload = null;
  if (body.length === 1) payload = JSON.stringify(body[0]);
  else if (body.length > 1) payload = JSON.stringify({"_parameters": body});

  var request = new XMLHttpRequest();
  var asynchronous = typeof callback === "function";
  var finish = function () {
    var pragma = request.getResponseHeader("Pragma") || "";
    var match = /dssession=([^,]+)/.exec(pragma);
    if (match) ServerFunctionSession = match[1];
    var answer = null;
    try { answer = JSON.parse(request.responseText); } catch (e) { answer = null; }
    if (answer && answer.result !== undefined) return { result: answer.result[0], error: null };
    if (answer && answer.error !== undefined) return { result: null, error: answer.error };
    if (answer && answer.SessionExpired !== undefined) {
      ServerFunctionSession = null;
      return { result: null, error: answer.SessionExpired };
    }
    return { result: null, error: "HTTP " + request.status + ": " + request.responseText };
  };
  request.open(verb, url, asynchronous);
  request.setRequestHeader("Content-Type", "text/plain;charset=UTF-8");
  if (ServerFunctionSession) request.setRequestHeader("Pragma", "dssession=" + ServerFunctionSession);
  if (asynchronous) {
    request.onreadystatechange = function () {
      if (request.readyState !== 4) return;
      var outcome = finish();
      callback(outcome.result, outcome.error);
    };
    request.send(payload);
    return undefined;
  }
  request.send(payload);
  var outcome = finish();
  if (outcome.error !== null) throw new Error(outcome.error);
  return outcome.result;
}
)JS";

// Matching ignores case, so an ExcludeClasses entry "dsmetadata" also drops a class named
// "DSMetadata".
bool excluded(const std::vector<std::string>& list, const std::string& name) {
    for (const auto& e : list)
        if (platform::text::equalsIgnoreCase(e, name)) return true;
    return false;
}

}  // namespace

std::string TDSProxyGenerator::Proxy(
    const std::vector<platform::rest::ServerClass>& Classes) const {
    using platform::rest::jsonString;
    std::string js =
        "// JavaScript client of the REST service. The server writes this file from its class\n"
        "// table and writes it again when the server program is newer than the file.\n"
        "// Each client function takes the method's arguments in order and, last, an optional\n"
        "// callback(result, error); without a callback the call waits and returns the result.\n";
    // A class C with one method M(a: Integer) yields C: [{"name": "M", "params": [["a",
    // "Integer"]], "result": <resultType as a JSON string>}].
    js += "\nvar ServerFunctionMetadata = {";
    bool firstClass = true;
    for (const auto& c : Classes) {
        if (excluded(ExcludeClasses, c.name)) continue;
        // The separator depends on firstClass rather than the loop index, because excluded classes
        // are skipped and the first class written may not be Classes[0].
        js += firstClass ? "\n  " : ",\n  ";
        firstClass = false;
        js += jsonString(c.name) + ": [";
        for (size_t m = 0; m < c.methods.size(); ++m) {
            const auto& method = c.methods[m];
            // Within a class no method is skipped, so the index m can decide the separator
            // directly.
            js += m ? ",\n    " : "\n    ";
            js += "{\"name\": " + jsonString(method.name) + ", \"params\": [";
            for (size_t p = 0; p < method.params.size(); ++p) {
                if (p) js += ", ";
                js += "[" + jsonString(method.params[p].first) + ", \"" +
                      kindName(method.params[p].second) + "\"]";
            }
            js += "], \"result\": " + jsonString(method.resultType) + "}";
        }
        js += "\n  ]";
    }
    js += "\n};\n";
    js += kRuntime;
    // This second pass repeats the exclusion test of the first pass, so every class that gets a
    // constructor has a metadata entry with the same method indices.
    for (const auto& c : Classes) {
        if (excluded(ExcludeClasses, c.name)) continue;
        // Class and parameter names are identifiers of the server's own code.
        js += "\nfunction " + c.name + "(baseUrl) {\n  this.baseUrl = baseUrl || \"\";\n}\n";
        for (size_t m = 0; m < c.methods.size(); ++m) {
            const auto& method = c.methods[m];
            std::string params;
            // params keeps a trailing ", " so callback always comes last; a method without
            // parameters gets just (callback). For parameters a and b, params is "a, b, " and args
            // is "a, b".
            for (const auto& p : method.params) params += p.first + ", ";
            std::string args;
            for (size_t p = 0; p < method.params.size(); ++p)
                args += (p ? ", " : "") + method.params[p].first;
            // Only the declared parameters are forwarded. An argument the caller leaves out
            // arrives as undefined, and ServerFunctionCall sends it as "null" in the path or null
            // in the body.
            js += "\n" + c.name + ".prototype." + method.name + " = function (" + params +
                  "callback) {\n  return ServerFunctionCall(this.baseUrl, " + jsonString(c.name) +
                  ", " + jsonString(method.name) + ",\n      ServerFunctionMetadata[" +
                  jsonString(c.name) + "][" + std::to_string(m) + "].params, [" + args +
                  "], callback);\n};\n";
        }
    }
    return js;
}

void TDSProxyGenerator::Write(const std::vector<platform::rest::ServerClass>& Classes) const {
    namespace fs = std::filesystem;
    // The process id keeps names apart between processes and serial keeps them apart within one,
    // as in ".<TargetUnitName>.4242.7.tmp". The leading dot also makes
    // TWebFileDispatcher::LocalFileName refuse to serve the file while it exists.
    static std::atomic<unsigned> serial{0};
    const fs::path target = fs::path(TargetDirectory) / TargetUnitName;
    // Several requests may write at once: each writes a file of its own and renames it.
    const fs::path temp =
        fs::path(TargetDirectory) / ("." + TargetUnitName + "." + std::to_string(::getpid()) + "." +
                                     std::to_string(serial++) + ".tmp");
    // The text is built before any file is touched, so an exception from Proxy leaves nothing on
    // disk.
    const std::string text = Proxy(Classes);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // close flushes the stream, so testing it afterwards catches a failed open and a failed
        // final write alike.
        out.close();
        if (!out) {
            std::error_code ec;
            // The error code absorbs any failure of the cleanup itself, so the caller sees only
            // the runtime_error below.
            fs::remove(temp, ec);
            throw std::runtime_error("Cannot create file \"" + TargetUnitName + "\"");
        }
    }
    std::error_code ec;
    // On POSIX, rename replaces an existing target in one step, so a reader sees either the old
    // file or the new one.
    fs::rename(temp, target, ec);
    if (ec) {
        // The temporary file is removed when it cannot take the target's place, so failed attempts
        // do not pile up in the folder.
        fs::remove(temp, ec);
        throw std::runtime_error("Cannot create file \"" + TargetUnitName + "\"");
    }
}
