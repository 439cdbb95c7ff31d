#include "platform/rest/Dispatcher.h"

#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "platform/rest/BodyBudget.h"
#include "platform/rest/Json.h"
#include "platform/text/Text.h"

namespace platform::rest {

namespace {

// A failure of the framework, answered as {"error": ...}.
struct FrameworkError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const char kInvalidJson[] = "Message content is not a valid JSON value.";
const std::string kTooDeep = "Message content is nested deeper than " +
                             std::to_string(kMaxJsonDepth) + " levels of arrays and objects.";
const char kSessionExpired[] =
    "The specified session has expired due to inactivity or was an invalid Session ID";

// Texts from a client (a path segment, a method name) may be any bytes; JSON must be UTF-8.
std::string utf8(const std::string& text) {
    return text::isValidUtf8(text) ? text : text::utf8OrCp1252(text);
}

std::string writeObject(const char* member, const std::string& message) {
    const std::string m = utf8(message);
    JsonBuffer sb;
    JsonWriter w(sb);
    w.StartObject();
    w.Key(member);
    w.String(m.data(), static_cast<rapidjson::SizeType>(m.size()));
    w.EndObject();
    return std::string(sb.GetString(), sb.GetSize());
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        out.push_back(path.substr(pos, slash - pos));
        pos = slash + 1;
    }
    return out;
}

// A client's text in a message: whole when short, else its first characters and a mark with
// its size, so that no answer grows with what a client sent. `value` may be only the beginning
// of a text of `size` bytes.
constexpr std::size_t kQuotedCharacters = 100;
// Enough bytes for that many characters of UTF-8.
constexpr std::size_t kQuotedBytes = 4 * kQuotedCharacters;

std::string shortened(std::string_view value, std::size_t size = std::string_view::npos) {
    if (size == std::string_view::npos) size = value.size();
    const std::string_view head = text::leadingCharacters(value, kQuotedCharacters);
    if (head.size() == size) return std::string(value);
    return std::string(head) + "... (" + std::to_string(size) + " bytes)";
}

std::string quoted(std::string_view value, std::size_t size = std::string_view::npos) {
    return "'" + shortened(value, size) + "'";
}

// A stream for the JSON writer that keeps the first bytes of a text and counts the rest.
struct Beginning {
    using Ch = char;
    std::string text;
    std::size_t size = 0;
    void Put(char c) {
        if (text.size() < kQuotedBytes) text.push_back(c);
        ++size;
    }
    void Flush() {}
};

// The JSON text of a value, quoted as above without writing more of it than the quote shows.
std::string quotedJson(const JsonValue& v) {
    Beginning out;
    // Values come from bodies parsed within the depth bound, so the recursive writer is safe.
    rapidjson::Writer<Beginning, rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> w(out);
    v.Accept(w);
    return quoted(out.text, out.size);
}

// Decimal digits with an optional sign, blanks around them, in 32 bits. Read where it lies: a
// client's text is never copied to be refused.
int32_t parseInteger(std::string_view s) {
    std::string_view t = text::trimmed(s);
    if (!t.empty() && t.front() == '+' && (t.size() == 1 || t[1] != '-')) t.remove_prefix(1);
    int64_t v = 0;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || v > INT32_MAX ||
        v < INT32_MIN)
        throw FrameworkError(quoted(s) + " is not a valid integer value");
    return static_cast<int32_t>(v);
}

bool parseBoolean(std::string_view s) {
    const std::string_view t = text::trimmed(s);
    if (text::equalsIgnoreCase(t, "TRUE") || t == "1" || t == "-1") return true;
    if (text::equalsIgnoreCase(t, "FALSE") || t == "0") return false;
    throw FrameworkError(quoted(s) + " is not a valid boolean value");
}

// Values come from bodies parsed within the depth bound; the bound here keeps the recursive
// writer safe whatever a value holds.
std::string jsonText(const JsonValue& v) {
    std::optional<std::string> text = writeJson(v, kMaxJsonDepth);
    if (!text) throw FrameworkError(kTooDeep);
    return std::move(*text);
}

std::string_view viewOf(const JsonValue& v) { return {v.GetString(), v.GetStringLength()}; }

// A text argument from this size on counts against the request's budget.
constexpr std::size_t kCountedText = 64 * 1024;

// Blank like the framework reads it: nothing above a space.
bool blank(const std::string& body) {
    for (char c : body)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// An argument from a path segment: the text "null" passes a null value.
Arg fromSegment(ArgKind kind, const std::string& segment, JsonDocument* holder) {
    Arg a;
    a.kind = kind;
    if (segment == "null") {
        a.null = true;
        return a;
    }
    switch (kind) {
        case ArgKind::Integer:
            a.integer = parseInteger(segment);
            break;
        case ArgKind::Boolean:
            a.boolean = parseBoolean(segment);
            break;
        case ArgKind::Text:
            a.text = segment;
            break;
        case ArgKind::Json: {
            // A JSON argument in the path is not parsed: it arrives as a string (of text).
            const std::string text = utf8(segment);
            holder->SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()),
                              holder->GetAllocator());
            a.json = holder;
            break;
        }
    }
    return a;
}

Arg fromJson(ArgKind kind, const JsonValue& v) {
    Arg a;
    a.kind = kind;
    if (v.IsNull()) {
        a.null = true;
        return a;
    }
    switch (kind) {
        case ArgKind::Integer:
            if (v.IsInt())
                a.integer = v.GetInt();
            else if (v.IsString())
                a.integer = parseInteger(viewOf(v));
            else
                throw FrameworkError(quotedJson(v) + " is not a valid integer value");
            break;
        case ArgKind::Boolean:
            if (v.IsBool())
                a.boolean = v.GetBool();
            else if (v.IsString())
                a.boolean = parseBoolean(viewOf(v));
            else
                throw FrameworkError(quotedJson(v) + " is not a valid boolean value");
            break;
        case ArgKind::Text:
            // The method's copy of a long text counts with its request, as the body it came
            // from does, before it is made; a short one (a user, a plate) costs no look at the
            // budget.
            if (v.IsString()) {
                if (v.GetStringLength() >= kCountedText) chargeRequestMemory(v.GetStringLength());
                a.text = viewOf(v);
            } else {
                a.text = jsonText(v);
                if (a.text.size() >= kCountedText) chargeRequestMemory(a.text.size());
            }
            break;
        case ArgKind::Json:
            a.json = &v;
            break;
    }
    return a;
}

}  // namespace

std::string errorEnvelope(const std::string& message) { return writeObject("error", message); }

std::string jsonInteger(int64_t v) { return std::to_string(v); }
std::string jsonBoolean(bool v) { return v ? "true" : "false"; }
std::string jsonString(const std::string& v) {
    const std::string s = utf8(v);
    JsonBuffer sb;
    JsonWriter w(sb);
    w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    return std::string(sb.GetString(), sb.GetSize());
}

void Dispatcher::addClass(ServerClass serverClass) { m_classes.push_back(std::move(serverClass)); }

bool Dispatcher::handles(const std::string& path) {
    return path.size() >= 9 && text::equalsIgnoreCase(path.substr(0, 9), "/datasnap");
}

HttpResponse Dispatcher::handle(const HttpRequest& request) {
    HttpResponse resp;
    resp.contentType = "application/json";
    const std::string& verb = request.method;
    if (verb != "GET" && verb != "POST" && verb != "PUT" && verb != "DELETE") {
        resp.status = 501;
        resp.body = errorEnvelope("Command " + shortened(verb) +
                                  " in request is not supported. Accepted commands are: GET, "
                                  "POST, PUT and DELETE");
        return resp;
    }

    // Session: the id the client sends back, else a new one.
    std::string sid;
    std::string pragma = request.header("Pragma");
    for (size_t pos = 0; pos < pragma.size();) {
        size_t comma = pragma.find(',', pos);
        if (comma == std::string::npos) comma = pragma.size();
        std::string item = text::trim(pragma.substr(pos, comma - pos));
        if (item.size() > 10 && text::equalsIgnoreCase(item.substr(0, 10), "dssession="))
            sid = item.substr(10);
        pos = comma + 1;
    }
    if (sid.empty()) sid = request.queryParam("sid");
    if (!sid.empty()) {
        if (!m_sessions.touch(sid)) {
            resp.status = 403;
            resp.body = writeObject("SessionExpired", kSessionExpired);
            return resp;
        }
    } else {
        sid = m_sessions.create();
    }
    resp.headers.emplace_back("Pragma", "dssession=" + sid + ",dssessionexpires=" +
                                            std::to_string(m_sessions.lifetime().count()));

    // "/datasnap/rest/<Class>/<Method>/<args>"
    std::vector<std::string> segments = splitPath(request.path);
    // segments[0] is empty (leading "/"), [1] "datasnap", [2] "rest".
    if (segments.size() < 3 || !text::equalsIgnoreCase(segments[2], "rest")) {
        resp.status = 404;
        resp.body = errorEnvelope("Resource " + shortened(request.path) + " not found");
        return resp;
    }
    segments.erase(segments.begin(), segments.begin() + 3);
    for (std::string& s : segments) s = urlDecode(s);
    try {
        HttpResponse r = call(request, segments);
        r.headers.insert(r.headers.end(), resp.headers.begin(), resp.headers.end());
        return r;
    } catch (const FrameworkError& e) {
        resp.status = 500;
        resp.body = errorEnvelope(e.what());
        return resp;
    }
}

namespace {

// The verb names the method when the name is not quoted: POST updates, PUT accepts, DELETE cancels.
std::string methodNameFor(const HttpRequest& request, std::string methodName) {
    bool quoted =
        methodName.size() >= 2 && ((methodName.front() == '"' && methodName.back() == '"') ||
                                   (methodName.front() == '\'' && methodName.back() == '\''));
    if (quoted) {
        methodName = methodName.substr(1, methodName.size() - 2);
    } else if (request.method == "POST") {
        methodName = "update" + methodName;
    } else if (request.method == "PUT") {
        methodName = "accept" + methodName;
    } else if (request.method == "DELETE") {
        methodName = "cancel" + methodName;
    }
    return methodName;
}

// The last method of that name wins, as the classes were registered.
const Method* findMethod(const std::vector<ServerClass>& classes, const std::string& className,
                         const std::string& methodName) {
    const Method* method = nullptr;
    for (const ServerClass& c : classes) {
        if (!text::equalsIgnoreCase(c.name, className)) continue;
        for (const Method& m : c.methods)
            if (text::equalsIgnoreCase(m.name, methodName)) method = &m;
    }
    return method;
}

// Arguments from the path; a JSON one keeps its document in `holders`.
void appendPathArgs(const Method& method, const std::vector<std::string>& segments, size_t pathArgs,
                    std::vector<Arg>& args, std::vector<std::unique_ptr<JsonDocument>>& holders) {
    for (size_t i = 0; i < pathArgs; ++i) {
        ArgKind kind = method.params[i].second;
        JsonDocument* holder = nullptr;
        if (kind == ArgKind::Json) {
            holders.push_back(std::make_unique<JsonDocument>());
            holder = holders.back().get();
        }
        args.push_back(fromSegment(kind, segments[2 + i], holder));
    }
}

// Arguments the path left out, from the body: its "_parameters" list, or the body itself.
void appendBodyArgs(const Method& method, const HttpRequest& request, JsonDocument& body,
                    std::vector<Arg>& args) {
    const size_t wanted = method.params.size();
    if (args.size() < wanted && request.method != "GET" && !blank(request.body)) {
        // In place: the body's strings stay where they are. Numbers keep their text (see
        // Json.h), and the depth is bounded before anything recursive sees the value.
        const JsonResult parsed = parseJsonInPlace(request.body, body, kMaxJsonDepth);
        if (parsed.status == JsonStatus::TooDeep) throw FrameworkError(kTooDeep);
        // Not the client's fault: the listener answers that it is busy.
        if (parsed.status == JsonStatus::NoMemory) throw MemoryRefused();
        if (parsed.status != JsonStatus::Ok) throw FrameworkError(kInvalidJson);
        const JsonValue* list = nullptr;
        if (body.IsObject() && body.MemberCount() == 1 && body.HasMember("_parameters") &&
            body["_parameters"].IsArray())
            list = &body["_parameters"];
        if (list) {
            for (const auto& v : list->GetArray()) {
                if (args.size() >= wanted) break;
                args.push_back(fromJson(method.params[args.size()].second, v));
            }
        } else {
            args.push_back(fromJson(method.params[args.size()].second, body));
        }
    }
    // Arguments that the call leaves out pass null values.
    while (args.size() < wanted) {
        Arg a;
        a.kind = method.params[args.size()].second;
        a.null = true;
        args.push_back(std::move(a));
    }
}

HttpResponse resultResponse(const HttpRequest& request, const std::string& result) {
    HttpResponse resp;
    resp.status = request.method == "PUT" ? 201 : 200;
    resp.contentType = "application/json";
    resp.body.reserve(result.size() + 12);
    resp.body = "{\"result\":[";
    resp.body += result;
    resp.body += "]}";
    return resp;
}

}  // namespace

HttpResponse Dispatcher::call(const HttpRequest& request,
                              const std::vector<std::string>& segments) {
    std::string className = segments.size() > 0 ? segments[0] : "";
    std::string methodName = methodNameFor(request, segments.size() > 1 ? segments[1] : "");
    // A trailing "/" leaves an empty last segment that is no argument.
    size_t argEnd = segments.size();
    if (argEnd > 2 && segments.back().empty() && request.path.back() == '/') --argEnd;

    const Method* method = findMethod(m_classes, className, methodName);
    if (!method)
        throw FrameworkError(shortened(className) + "." + shortened(methodName) +
                             " method not found in the server method list");

    size_t pathArgs = argEnd > 2 ? argEnd - 2 : 0;
    const size_t wanted = method->params.size();
    if (pathArgs > wanted)
        throw FrameworkError("Server method " + method->name + " consumed only " +
                             std::to_string(wanted) + " input parameters out of " +
                             std::to_string(pathArgs) +
                             ". Either call with more parameters or change method definition.");

    std::vector<Arg> args;
    // Only a JSON argument needs a document of its own (its string value lives there).
    std::vector<std::unique_ptr<JsonDocument>> holders;
    appendPathArgs(*method, segments, pathArgs, args, holders);
    JsonDocument body;
    appendBodyArgs(*method, request, body, args);

    std::string result;
    try {
        result = method->invoke(Args(std::move(args)));
    } catch (const std::bad_alloc&) {
        // Not the call's failure (MemoryRefused too): the listener answers that it is busy.
        throw;
    } catch (const std::exception& e) {
        throw FrameworkError(e.what());
    }
    return resultResponse(request, result);
}

}  // namespace platform::rest
