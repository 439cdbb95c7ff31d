/*
 * Resolves request paths to files under a root and decides whether each may be served.
 * LocalFileName works on text alone: it decodes the path, rejects dot-led segments, excluded
 * folders and unknown extensions, and joins what remains onto the root. ServableFile then checks
 * the real file, with links followed, against the root or against link targets that
 * RegistraLigacoes recorded. Those targets sit in a mutex-guarded map keyed by canonical root.
 * RegistraLigacoes must have run for a root before files reached through its links are accepted.
 */
#include "server/web/WebFileDispatcher.h"

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/rest/Http.h"
#include "platform/text/Text.h"

namespace fs = std::filesystem;

std::string TWebFileDispatcher::ContentType(const std::string& FileName) const {
    size_t slash = FileName.rfind('/');
    size_t dot = FileName.rfind('.');
    // Only a dot in the last name counts: in "a.b/c" the dot comes before the slash, so there is
    // no type.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    const std::string ext = FileName.substr(dot + 1);
    for (const auto& kind : WebFileExtensions)
        for (const auto& e : kind.Extensions)
            if (platform::text::equalsIgnoreCase(e, ext)) return kind.MimeType;
    return {};
}

std::string TWebFileDispatcher::LocalFileName(const std::string& Root,
                                              const std::string& UrlPath) const {
    // This check runs on the raw path, before decoding, so the request path itself must begin with
    // "/".
    if (Root.empty() || UrlPath.empty() || UrlPath[0] != '/') return {};
    const std::string path = platform::rest::urlDecode(UrlPath);
    // Because the tests run after decoding, "%2e%2e" and "%5c" are refused just like ".." and a
    // backslash.
    if (path.find('\\') != std::string::npos || path.find('\0') != std::string::npos) return {};

    std::vector<std::string> segments;
    // The condition pos <= size lets the segment after the last slash be read. Empty segments from
    // "//" or a trailing slash are skipped, so "/css//site.css" yields css and site.css.
    for (size_t pos = 1; pos <= path.size();) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) slash = path.size();
        std::string segment = path.substr(pos, slash - pos);
        pos = slash + 1;
        if (segment.empty()) continue;
        // "." and ".." would leave the folder named; hidden names are never content.
        if (segment[0] == '.') return {};
        segments.push_back(std::move(segment));
    }
    if (segments.empty()) return {};
    // Only folder segments are compared with ExcludeFolders; the last segment is the file name and
    // is exempt.
    for (size_t i = 0; i + 1 < segments.size(); ++i)
        for (const auto& excluded : ExcludeFolders)
            if (platform::text::equalsIgnoreCase(segments[i], excluded)) return {};
    if (ContentType(segments.back()).empty()) return {};

    std::string local = Root;
    for (const auto& s : segments) local += "/" + s;
    return local;
}

namespace {

// Where the links of each program folder led when the program started, by the folder's real
// path.
std::mutex g_ligacoesMutex;
std::map<fs::path, std::vector<fs::path>> g_ligacoes;

constexpr int kNiveisLigacoes = 3;
// Enough for any program folder; a folder that holds more (a log of years) is not walked whole.
constexpr int kEntradasLigacoes = 20000;

// Whether Path is Base itself or lies under it; both are real paths.
bool Sob(const fs::path& Base, const fs::path& Path) {
    // The match is made element by element, so /a/bc is not under /a/b, and Base itself counts as
    // under Base.
    auto b = Base.begin();
    auto p = Path.begin();
    for (; b != Base.end(); ++b, ++p)
        if (p == Path.end() || *b != *p) return false;
    return true;
}

bool insideLinkedFolder(const std::string& Root, const std::string& LocalFile) {
    std::error_code ec;
    const fs::path root = fs::canonical(Root, ec);
    if (ec) return false;
    const fs::path file = fs::canonical(LocalFile, ec);
    if (ec) return false;
    std::lock_guard lock(g_ligacoesMutex);
    auto it = g_ligacoes.find(root);
    // A root that was never registered has no linked folders.
    if (it == g_ligacoes.end()) return false;
    for (const auto& destino : it->second)
        if (Sob(destino, file)) return true;
    return false;
}

}  // namespace

void TWebFileDispatcher::RegistraLigacoes(const std::string& Root) {
    std::error_code ec;
    const fs::path root = fs::canonical(Root, ec);
    if (ec) return;
    std::vector<fs::path> destinos;
    int entradas = 0;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator fim; !ec && it != fim; it.increment(ec)) {
        // The limit counts every entry visited, hidden ones included, so the walk stops partway
        // through a very large folder.
        if (++entradas > kEntradasLigacoes) break;
        const fs::path& caminho = it->path();
        if (caminho.filename().string().front() == '.') {
            it.disable_recursion_pending();
            continue;
        }
        // A link is only recorded, never descended into, because the iterator does not follow
        // directory links unless asked to. A broken link fails canonical and is left out.
        if (it->is_symlink(ec)) {
            fs::path destino = fs::canonical(caminho, ec);
            if (!ec) destinos.push_back(std::move(destino));
            ec.clear();
        } else if (it.depth() + 1 >= kNiveisLigacoes) {
            it.disable_recursion_pending();
        }
    }
    std::lock_guard lock(g_ligacoesMutex);
    g_ligacoes[root] = std::move(destinos);
}

bool TWebFileDispatcher::ServableFile(const std::string& Root, const std::string& LocalFile) {
    std::error_code ec;
    return fs::is_regular_file(LocalFile, ec) &&
           (InsideRoot(Root, LocalFile) || insideLinkedFolder(Root, LocalFile));
}

bool TWebFileDispatcher::InsideRoot(const std::string& Root, const std::string& Path) {
    std::error_code ec;
    fs::path root = fs::canonical(Root, ec);
    if (ec) return false;
    fs::path file = fs::canonical(Path, ec);
    if (ec) return false;
    // A link may lead anywhere: what counts is where the file really is.
    auto r = root.begin();
    auto f = file.begin();
    for (; r != root.end(); ++r, ++f)
        if (f == file.end() || *r != *f) return false;
    // At least one element must follow the root, so the root folder itself is not "inside". Sob,
    // by contrast, accepts Base itself.
    return f != file.end();
}
