// What a large body costs the server in memory: the peak resident size the process gains while
// it receives, parses and answers one request, as a multiple of the body. Goal: 3 times the
// body or less; a body beyond 64 MiB is refused, chunked or not, before it is all held.
// Usage: bench_body [MiB per body]
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/ProcessMemory.h"
#include "common/uMD5.h"
#include "platform/rest/Listener.h"
#include "platform/system/System.h"
#include "server/web/ServerContainerUnit1.h"
#include "server/web/WebModuleUnit1.h"
#include "tests/support/Database.h"
#include "tests/support/RawHttp.h"
#include "tests/support/TempDir.h"

namespace {

// A person list of about `bytes` bytes of JSON.
std::string pessoas(size_t bytes, const char* type) {
    std::string out = std::string(R"({"type":")") + type + R"(","id":1,"fields":{"FListaPessoa":[)";
    for (int id = 2; out.size() < bytes; ++id) {
        if (id > 2) out += ",";
        out +=
            R"({"type":"utPessoas.TPessoa","id":)" + std::to_string(id) + R"(,"fields":{"FID":)" +
            std::to_string(id) +
            R"(,"FNome":"Maria da Silva Souza","FCPFCNPJ":"123.456.789-09","FRGIE":"MG-12.345.678",)"
            R"("FEndereco":"Rua das Flores, 123","FBairro":"Centro","FCidade":"S\u00e3o Paulo",)"
            R"("FCep":"01000-000","FTelefone1":"1133334444","FTelefone2":"","FCelular":"11999998888",)"
            R"("FContato":"","FLimite":1500.25,"FBloqueado":false,"FBloqueLimite":false,)"
            R"("FBloqueDebito":false,"FFJ":"F","FMotorista":false,"FCliente":true,)"
            R"("FVendedor":false,"FConsultor":false}})";
    }
    return out + "]}}";
}

std::string chunked(const std::string& body) {
    std::string out;
    constexpr size_t kChunk = 256 * 1024;
    char size[32];
    for (size_t pos = 0; pos < body.size(); pos += kChunk) {
        const size_t n = std::min(kChunk, body.size() - pos);
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(body, pos, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

void measure(int port, const char* name, const std::string& path, const std::string& body,
             bool chunks) {
    const std::string request =
        "POST " + path + " HTTP/1.1\r\nHost: bench\r\n" +
        (chunks ? "Transfer-Encoding: chunked\r\n\r\n" + chunked(body)
                : "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const long before = bench::statusKiB("VmRSS:");
    testsupport::RawClient client(port);
    client.send(request);
    auto answer = client.read(std::chrono::seconds(120));
    const long peak = bench::statusKiB("VmHWM:");
    const double mib = static_cast<double>(body.size()) / (1024 * 1024);
    const double grown = static_cast<double>(peak - before) / 1024;
    std::printf("%-46s %8.1f %8.1f %6.2fx  %d %s\n", name, mib, grown, grown / mib,
                answer ? answer->status : 0,
                answer ? answer->body.substr(0, 40).c_str() : "(none)");
}

}  // namespace

int main(int argc, char** argv) {
    const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
    testsupport::TempDir programDir;
    platform::system::setProgramFolder(programDir.path());
    // No database: the posts fail when they reach it, after the framework has done its part.
    CriaServerContainer();
    TWebRequestHandler modulos;
    modulos.SetWebModuleClass(WebModuleClass);
    platform::rest::Listener listener(
        [&](const platform::rest::HttpRequest& r) { return modulos.HandleRequest(r); });
    listener.setAdmission(TWebRequestHandler::MaxConnections, TWebRequestHandler::Recusa());
    if (!listener.start(0)) return 1;
    const int port = listener.port();
    const std::string post = "/datasnap/rest/TServerMethods1/%22PostJSONPessoas%22";
    const std::string login = "/datasnap/rest/TServerMethods1/%22GetSessao%22/ADMIN";

    std::printf("%-46s %8s %8s %7s  answer\n", "body", "MiB", "peak+MiB", "ratio");
    const std::string list = pessoas(mib << 20, "utPessoas.TListaPessoa");
    const std::string wrongList = pessoas(mib << 20, "utVeiculos.TListaVeiculo");
    const std::string text = "\"" + std::string(mib << 20, 'x') + "\"";
    measure(port, "person list of another class (parse only)", post, wrongList, false);
    measure(port, "person list (parse and read into objects)", post, list, false);
    measure(port, "the same, chunked", post, list, true);
    measure(port, "one text argument (a password)", login, text, false);
    const std::string over = std::string(100 << 20, ' ');
    measure(port, "100 MiB chunked (refused at 64 MiB)", post, over, true);
    listener.stop();
    LiberaServerContainer();
    return 0;
}
