#include "platform/system/NetworkDrive.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/system/Fd.h"
#include "platform/system/System.h"

extern char** environ;

namespace platform::system {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An unresponsive server makes a client wait for its own time-outs (the FUSE client gives the
// server ten seconds); past this the client is killed and the connection counts as failed.
constexpr auto kClientDeadline = std::chrono::seconds(30);

// Mount types that are network shares, which a new connection may replace.
constexpr const char* kNetworkTypes[] = {"cifs", "smb3", "smbfs", "fuse.zelk-smbfs",
                                         "fuse.smbnetfs"};

// ---- Names -----------------------------------------------------------------------------------

struct Remote {
    std::string host;  // without brackets
    int port = 0;      // 0: the client's default (445)
    std::string share;
    std::string path;  // further folders, "/a/b" or empty
};

bool hasControl(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

std::optional<Remote> parseRemote(std::string text) {
    if (hasControl(text)) return {};
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text.rfind("//", 0) != 0) return {};
    text.erase(0, 2);
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return {};
    std::string server = text.substr(0, slash);
    std::string rest = text.substr(slash + 1);
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    Remote r;
    const size_t cut = rest.find('/');
    r.share = rest.substr(0, cut);
    if (cut != std::string::npos) r.path = "/" + rest.substr(cut + 1);
    std::string port;
    if (!server.empty() && server[0] == '[') {  // [IPv6]:port
        const size_t close = server.find(']');
        if (close == std::string::npos) return {};
        r.host = server.substr(1, close - 1);
        if (close + 1 < server.size()) {
            if (server[close + 1] != ':') return {};
            port = server.substr(close + 2);
        }
    } else {
        const size_t colon = server.find(':');
        r.host = server.substr(0, colon);
        if (colon != std::string::npos) port = server.substr(colon + 1);
    }
    if (!port.empty()) {
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return {};
        r.port = std::stoi(port);
        if (r.port < 1 || r.port > 65535) return {};
    }
    // Characters that would change what the clients' option and URL syntaxes say.
    auto plain = [](const std::string& s) {
        return s.find_first_of(",@/?#%\"") == std::string::npos;
    };
    if (r.host.empty() || r.share.empty() || !plain(r.host) || !plain(r.share)) return {};
    if (r.path.find_first_of(",?#%") != std::string::npos) return {};
    return r;
}

std::string processUser() {
    std::array<char, 4096> buffer;
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return {};
}

// "DOMAIN\user" as the suite writes it; the domain may be empty.
std::pair<std::string, std::string> splitUser(const std::string& user) {
    const size_t cut = user.find('\\');
    if (cut == std::string::npos) return {"", user};
    return {user.substr(0, cut), user.substr(cut + 1)};
}

// ---- Mount table -------------------------------------------------------------------------------

std::string unescapeMountField(const std::string& s) {
    // The kernel writes blanks, tabs, line breaks and backslashes of a path as "\ooo".
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) &&
            octal(s[i + 3])) {
            out +=
                static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The type of the mount that is visible at the folder (the last one made there), if any.
std::optional<std::string> mountTypeAt(const std::string& folder) {
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::optional<std::string> type;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        if (unescapeMountField(point) != folder) continue;
        std::string field;
        while (fields >> field && field != "-") {
        }
        std::string fstype;
        fields >> fstype;
        type = fstype;
    }
    return type;
}

bool isNetworkType(const std::string& type) {
    for (const char* t : kNetworkTypes)
        if (type == t) return true;
    return false;
}

// An absolute, normal path without a trailing separator whose parent folders are resolved;
// the last component is not touched, since a dead share there would hang a look at it.
std::optional<std::string> mountFolder(const std::string& text) {
    if (text.empty() || text[0] != '/' || hasControl(text)) return {};
    fs::path path = fs::path(text).lexically_normal();
    std::string s = path.string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    if (s == "/") return {};
    path = s;
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) return {};
    return (parent / path.filename()).string();
}

// ---- Child processes ----------------------------------------------------------------------------

bool makePipe(Fd& read, Fd& write) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.reset(fds[0]);
    write.reset(fds[1]);
    return true;
}

struct Finished {
    bool ran = false;  // started and ended by itself before the deadline
    int exitCode = -1;
    std::string output;  // what it wrote to its output (and errors, when asked)
};

// Starts the program with `in` as its standard input and `out` as its output; -1 when it
// cannot start.
pid_t spawnClient(const std::vector<std::string>& argv, int in, int out, bool mergeErrors) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    if (mergeErrors)
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned != 0 ? -1 : pid;
}

// The input is small (a name and a password): it fits the socket's buffer, so no write
// blocks.
void sendInput(int fd, const std::string& input) {
    const char* p = input.data();
    size_t left = input.size();
    while (left > 0) {
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

// Reads the output (its first 64 KiB kept) until it closes; true when the deadline passed first.
bool readUntilDeadline(int fd, std::string& output) {
    const auto deadline = Clock::now() + kClientDeadline;
    std::array<char, 4096> buffer;
    for (;;) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (wait <= 0) return true;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (output.size() < 65536) output.append(buffer.data(), static_cast<size_t>(n));
    }
}

// Runs a program (no shell) with `input` written to its standard input and its output read
// until it closes it or the deadline passes, when it is killed. Its standard error joins the
// output when mergeErrors, else goes nowhere.
Finished run(const std::vector<std::string>& argv, const std::string& input, bool mergeErrors) {
    Finished result;
    Fd inRead, inWrite, outRead, outWrite;
    // The input goes through a socket pair, so that a client that died early cannot end this
    // process with SIGPIPE.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;
    inRead.reset(pair[0]);
    inWrite.reset(pair[1]);
    if (!makePipe(outRead, outWrite)) return result;
    const pid_t pid = spawnClient(argv, inRead.get(), outWrite.get(), mergeErrors);
    if (pid == -1) return result;
    inRead.reset();
    outWrite.reset();

    sendInput(inWrite.get(), input);
    inWrite.reset();

    const bool timedOut = readUntilDeadline(outRead.get(), result.output);
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.ran = !timedOut && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string firstExecutable(std::initializer_list<const char*> paths) {
    for (const char* p : paths)
        if (executable(p)) return p;
    return {};
}

// ---- Unmounting ---------------------------------------------------------------------------------

bool unmountOnce(const std::string& folder, const std::string& type) {
    if (geteuid() == 0) return ::umount2(folder.c_str(), MNT_DETACH) == 0;
    // Users unmount their own FUSE mounts through the set-uid helper of FUSE, and CIFS mounts
    // that the system allows them through umount.
    if (type.rfind("fuse.", 0) == 0) {
        const std::string fusermount =
            firstExecutable({"/usr/bin/fusermount3", "/bin/fusermount3"});
        return !fusermount.empty() &&
               run({fusermount, "-u", "-z", "--", folder}, "", false).exitCode == 0;
    }
    const std::string umount = firstExecutable({"/usr/bin/umount", "/bin/umount"});
    return !umount.empty() && run({umount, "-l", "--", folder}, "", false).exitCode == 0;
}

// ---- Kernel CIFS --------------------------------------------------------------------------------

bool kernelHasCifs() {
    std::ifstream filesystems("/proc/filesystems");
    std::string line;
    while (std::getline(filesystems, line))
        if (line.find("\tcifs") != std::string::npos || line.find("\tsmb3") != std::string::npos)
            return true;
    utsname names{};
    if (::uname(&names) != 0) return false;
    const std::string modules = std::string("/lib/modules/") + names.release + "/kernel/fs/";
    std::error_code ec;
    for (const char* dir : {"smb/client", "cifs"})
        for (const char* ext : {"cifs.ko", "cifs.ko.xz", "cifs.ko.zst", "cifs.ko.gz"})
            if (fs::exists(modules + dir + "/" + ext, ec)) return true;
    return false;
}

std::string mountCifsPath() {
    return firstExecutable({"/usr/sbin/mount.cifs", "/sbin/mount.cifs"});
}

struct KernelAttempt {
    DriveResult result = DriveResult::ExtendedError;
    bool noKernelSupport = false;  // the kernel could not load its CIFS client after all
};

DriveResult fromErrno(int error) {
    switch (error) {
        case 0:
            return DriveResult::Connected;
        case EACCES:
        case EPERM:
            return DriveResult::AccessDenied;
        case EBUSY:
            return DriveResult::AlreadyAssigned;
        case ENOTDIR:
            return DriveResult::BadDevice;
        case ENETUNREACH:
        case ENETDOWN:
            return DriveResult::NoNetwork;
        case ENOENT:
        case ENXIO:
        case EINVAL:
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ETIMEDOUT:
            return DriveResult::BadNetName;
        default:
            return DriveResult::ExtendedError;
    }
}

KernelAttempt mountKernelCifs(const Remote& remote, const std::string& folder,
                              const std::string& domain, const std::string& user,
                              const std::string& password) {
    KernelAttempt attempt;
    // The credentials go in a file only root can read, in a folder of its own, removed as soon
    // as mount.cifs has read it; the options name the file, never the password.
    char dir[] = "/tmp/zelk-cifs-XXXXXX";
    if (!::mkdtemp(dir)) return attempt;
    const std::string credentials = std::string(dir) + "/credenciais";
    {
        Fd fd(::open(credentials.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        std::string text = "username=" + user + "\npassword=" + password + "\n";
        if (!domain.empty()) text += "domain=" + domain + "\n";
        const bool written = fd.get() >= 0 && ::write(fd.get(), text.data(), text.size()) ==
                                                  static_cast<ssize_t>(text.size());
        std::fill(text.begin(), text.end(), '\0');
        if (!written) {
            ::unlink(credentials.c_str());
            ::rmdir(dir);
            return attempt;
        }
    }
    std::string options = "credentials=" + credentials + ",uid=" + std::to_string(geteuid()) +
                          ",gid=" + std::to_string(getegid());
    if (remote.port) options += ",port=" + std::to_string(remote.port);
    const Finished done =
        run({mountCifsPath(), "//" + remote.host + "/" + remote.share + remote.path, folder, "-o",
             options},
            "", true);
    ::unlink(credentials.c_str());
    ::rmdir(dir);
    if (!done.ran) return attempt;
    if (done.exitCode == 0) {
        attempt.result = DriveResult::Connected;
        return attempt;
    }
    // "mount error(13): Permission denied"
    const size_t at = done.output.find("mount error(");
    int error = 0;
    if (at != std::string::npos) error = std::atoi(done.output.c_str() + at + 12);
    attempt.noKernelSupport = error == ENODEV;
    attempt.result = error ? fromErrno(error) : DriveResult::ExtendedError;
    return attempt;
}

// ---- FUSE client --------------------------------------------------------------------------------

DriveResult connectFuse(const Remote& remote, const std::string& folder, const std::string& domain,
                        const std::string& user, const std::string& password) {
    const std::string client = smbFuseClientPath();
    if (client.empty()) return DriveResult::NoNetOrBadPath;
    if (!folder.empty() && ::access("/dev/fuse", R_OK | W_OK) != 0)
        return DriveResult::NoNetOrBadPath;
    std::string url = "smb://";
    url += remote.host.find(':') != std::string::npos ? "[" + remote.host + "]" : remote.host;
    if (remote.port) url += ":" + std::to_string(remote.port);
    url += "/" + remote.share + remote.path;
    std::string input = domain;
    input.append(1, '\0').append(user).append(1, '\0').append(password).append(1, '\0');
    const Finished done = run({client, url, folder.empty() ? "--check" : folder}, input, false);
    std::fill(input.begin(), input.end(), '\0');
    // "OK <daemon pid>" or "ERR <code>"
    if (done.output.rfind("OK", 0) == 0) return DriveResult::Connected;
    if (done.output.rfind("ERR ", 0) == 0)
        return static_cast<DriveResult>(std::atoi(done.output.c_str() + 4));
    return DriveResult::ExtendedError;
}

}  // namespace

std::string smbFuseClientPath() {
    const std::string program = programPath();
    const std::string beside = program.substr(0, program.rfind('/') + 1) + "zelk-smbfs";
    if (executable(beside)) return beside;
#ifdef ZELK_SMBFS_BUILD_PATH
    if (executable(ZELK_SMBFS_BUILD_PATH)) return ZELK_SMBFS_BUILD_PATH;
#endif
    return {};
}

bool networkDriveMounted(const std::string& mountPoint) {
    try {
        const auto folder = mountFolder(mountPoint);
        if (!folder) return false;
        const auto type = mountTypeAt(*folder);
        return type && isNetworkType(*type);
    } catch (...) {
        return false;
    }
}

bool disconnectNetworkDrive(const std::string& mountPoint) {
    try {
        const auto folder = mountFolder(mountPoint);
        if (!folder) return true;
        // Shares may be stacked on one folder; each pass takes the top one away.
        for (int pass = 0; pass < 8; ++pass) {
            const auto type = mountTypeAt(*folder);
            if (!type || !isNetworkType(*type)) return true;
            if (!unmountOnce(*folder, *type)) return false;
        }
        return !networkDriveMounted(*folder);
    } catch (...) {
        return false;
    }
}

DriveResult connectNetworkDrive(const NetworkShare& share) {
    return connectNetworkDrive(share, SmbClient::Automatic);
}

DriveResult connectNetworkDrive(const NetworkShare& share, SmbClient client) {
    try {
        const auto remote = parseRemote(share.remote);
        if (!remote) return DriveResult::BadNetName;
        // A NUL or a line break would end the name or password early in either client.
        for (const std::string* s : {&share.user, &share.password})
            if (s->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
                return DriveResult::BadProfile;
        auto [domain, user] = splitUser(share.user.empty() ? processUser() : share.user);

        std::string folder;
        if (!share.mountPoint.empty()) {
            const auto normal = mountFolder(share.mountPoint);
            if (!normal) return DriveResult::BadDevice;
            folder = *normal;
            if (mountTypeAt(folder)) return DriveResult::AlreadyAssigned;
            std::error_code ec;
            fs::create_directories(folder, ec);
            if (!fs::is_directory(folder, ec)) return DriveResult::BadDevice;
        }

        if (client == SmbClient::Automatic)
            client =
                !folder.empty() && geteuid() == 0 && !mountCifsPath().empty() && kernelHasCifs()
                    ? SmbClient::KernelCifs
                    : SmbClient::Fuse;
        if (client == SmbClient::KernelCifs) {
            if (folder.empty() || mountCifsPath().empty()) return DriveResult::NoNetOrBadPath;
            const KernelAttempt attempt =
                mountKernelCifs(*remote, folder, domain, user, share.password);
            if (!attempt.noKernelSupport) return attempt.result;
        }
        return connectFuse(*remote, folder, domain, user, share.password);
    } catch (...) {
        return DriveResult::ExtendedError;
    }
}

}  // namespace platform::system
