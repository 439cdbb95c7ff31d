// zelk-smbfs: serves one SMB share at a folder through FUSE, for machines whose kernel has no
// CIFS client (or that may not use it). The network drive of the program runs it:
//
//     zelk-smbfs smb://host[:port]/share[/path] <folder>     mount, then serve as a daemon
//     zelk-smbfs smb://host[:port]/share[/path] --check      only try the share
//
// Standard input carries "domain NUL user NUL password NUL" (the password never reaches the
// command line or the environment). Once the share answers and the folder is mounted, one
// line goes to standard output: "OK <pid of the daemon>", or "ERR <code>" with the code of
// platform::system::DriveResult; then the program serves until the folder is unmounted.

#define FUSE_USE_VERSION 31

#include <fuse.h>
#include <libsmbclient.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system/NetworkDrive.h"

namespace {

using platform::system::DriveResult;

std::string g_domain, g_user, g_password;
std::string g_url;  // smb://host[:port]/share[/path], no trailing "/"
SMBCCTX* g_context = nullptr;

void authenticate(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength,
                  char* user, int userLength, char* password, int passwordLength) {
    if (!g_domain.empty()) std::snprintf(workgroup, workgroupLength, "%s", g_domain.c_str());
    std::snprintf(user, userLength, "%s", g_user.c_str());
    std::snprintf(password, passwordLength, "%s", g_password.c_str());
}

// URLs are decoded by the library: everything but plain characters is written as %XX.
std::string url(const char* path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = g_url;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        if (std::isalnum(*p) || std::strchr("/-._~", *p)) {
            out += static_cast<char>(*p);
        } else {
            out += '%';
            out += hex[*p >> 4];
            out += hex[*p & 15];
        }
    }
    while (out.size() > g_url.size() && out.back() == '/') out.pop_back();
    return out;
}

int failed() { return -(errno ? errno : EIO); }

// ---- The file system
// -----------------------------------------------------------------------------

int doGetattr(const char* path, struct stat* st, fuse_file_info*) {
    if (smbc_stat(url(path).c_str(), st) < 0) return failed();
    st->st_uid = getuid();
    st->st_gid = getgid();
    return 0;
}

int doReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    const int dir = smbc_opendir(url(path).c_str());
    if (dir < 0) return failed();
    while (smbc_dirent* entry = smbc_readdir(dir))
        if (entry->smbc_type == SMBC_FILE || entry->smbc_type == SMBC_DIR)
            fill(buffer, entry->name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    smbc_closedir(dir);
    return 0;
}

int doOpen(const char* path, fuse_file_info* fi) {
    const int fd = smbc_open(url(path).c_str(), fi->flags & ~(O_CREAT | O_EXCL), 0);
    if (fd < 0) return failed();
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int doCreate(const char* path, mode_t mode, fuse_file_info* fi) {
    const int fd = smbc_open(url(path).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return failed();
    fi->fh = static_cast<uint64_t>(fd);
    return 0;
}

int doRead(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    if (smbc_lseek(fd, offset, SEEK_SET) < 0) return failed();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = smbc_read(fd, buffer + done, size - done);
        if (n < 0) return failed();
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int doWrite(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
    const int fd = static_cast<int>(fi->fh);
    if (smbc_lseek(fd, offset, SEEK_SET) < 0) return failed();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = smbc_write(fd, buffer + done, size - done);
        if (n <= 0) return n < 0 ? failed() : -EIO;
        done += static_cast<size_t>(n);
    }
    return static_cast<int>(done);
}

int doRelease(const char*, fuse_file_info* fi) {
    smbc_close(static_cast<int>(fi->fh));
    return 0;
}

int doTruncate(const char* path, off_t size, fuse_file_info* fi) {
    if (fi) return smbc_ftruncate(static_cast<int>(fi->fh), size) < 0 ? failed() : 0;
    const int fd = smbc_open(url(path).c_str(), O_WRONLY, 0);
    if (fd < 0) return failed();
    const int result = smbc_ftruncate(fd, size) < 0 ? failed() : 0;
    smbc_close(fd);
    return result;
}

int doUnlink(const char* path) { return smbc_unlink(url(path).c_str()) < 0 ? failed() : 0; }
int doMkdir(const char* path, mode_t mode) {
    return smbc_mkdir(url(path).c_str(), mode) < 0 ? failed() : 0;
}
int doRmdir(const char* path) { return smbc_rmdir(url(path).c_str()) < 0 ? failed() : 0; }

int doRename(const char* from, const char* to, unsigned int flags) {
    if (flags) return -EINVAL;
    return smbc_rename(url(from).c_str(), url(to).c_str()) < 0 ? failed() : 0;
}

int doUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    timeval tv[2];
    for (int i = 0; i < 2; ++i) {
        tv[i].tv_sec = times ? times[i].tv_sec : time(nullptr);
        tv[i].tv_usec = times ? times[i].tv_nsec / 1000 : 0;
    }
    return smbc_utimes(url(path).c_str(), tv) < 0 ? failed() : 0;
}

// The share keeps its own owners and modes: these succeed without changing anything.
int doChmod(const char*, mode_t, fuse_file_info*) { return 0; }
int doChown(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }
int doFlush(const char*, fuse_file_info*) { return 0; }
int doFsync(const char*, int, fuse_file_info*) { return 0; }

int doStatfs(const char* path, struct statvfs* st) {
    return smbc_statvfs(const_cast<char*>(url(path).c_str()), st) < 0 ? failed() : 0;
}

void* doInit(fuse_conn_info*, fuse_config* config) {
    config->use_ino = 0;
    config->kernel_cache = 0;
    return nullptr;
}

// ---- Start
// ---------------------------------------------------------------------------------------

std::string readField(FILE* in) {
    std::string s;
    for (int c; (c = std::fgetc(in)) != EOF && c != '\0';) s += static_cast<char>(c);
    return s;
}

void answer(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
    }
}

DriveResult fromErrno(int error) {
    switch (error) {
        case 0:
            return DriveResult::Connected;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EINVAL:  // a host name that does not resolve
        case ECONNREFUSED:
        case ECONNRESET:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ETIMEDOUT:
            return DriveResult::BadNetName;
        case ENETUNREACH:
        case ENETDOWN:
            return DriveResult::NoNetwork;
        default:
            return DriveResult::ExtendedError;
    }
}

// Tries the share; a refusal is told apart by asking the server for its list of shares with
// the same user: refused too, the password is wrong; listed, the share refuses this user.
DriveResult tryShare() {
    const int dir = smbc_opendir(g_url.c_str());
    if (dir >= 0) {
        smbc_closedir(dir);
        return DriveResult::Connected;
    }
    const int error = errno;
    if (error != EACCES && error != EPERM) return fromErrno(error);
    const std::string server = g_url.substr(0, g_url.find('/', 6));
    const int list = smbc_opendir(server.c_str());
    if (list >= 0) {
        smbc_closedir(list);
        return DriveResult::AccessDenied;
    }
    return errno == EACCES || errno == EPERM ? DriveResult::InvalidPassword
                                             : DriveResult::AccessDenied;
}

// The library reads a configuration file; this one keeps name lookups to the host's resolver
// (no NetBIOS broadcasts on the shop's network) and sits in memory, not on disk.
bool configure(SMBCCTX* context) {
    const int fd = memfd_create("zelk-smbfs.conf", MFD_CLOEXEC);
    if (fd < 0) return false;
    const std::string text =
        "[global]\n"
        "    name resolve order = host\n"
        "    disable netbios = yes\n"
        "    client min protocol = SMB2_02\n";
    const bool ok =
        ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        smbc_setConfiguration(context, ("/proc/self/fd/" + std::to_string(fd)).c_str()) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zelk-smbfs smb://host/share <folder>|--check\n");
        return 2;
    }
    // Whatever the caller left open (its listening sockets, its database files) must not live
    // on in a daemon that outlasts it.
    ::close_range(3, ~0U, 0);
    g_url = argv[1];
    while (g_url.size() > 6 && g_url.back() == '/') g_url.pop_back();
    const std::string folder = argv[2];
    const bool checkOnly = folder == "--check";

    // The answer goes to the output the caller reads; it is kept on a descriptor of its own
    // because the daemon's standard streams are pointed at /dev/null.
    const int status = ::dup(1);
    g_domain = readField(stdin);
    g_user = readField(stdin);
    g_password = readField(stdin);
    std::fclose(stdin);

    g_context = smbc_new_context();
    if (!g_context) {
        answer(status, "ERR " + std::to_string(static_cast<int>(DriveResult::ExtendedError)));
        return 1;
    }
    smbc_setDebug(g_context, 0);
    smbc_setTimeout(g_context, 10000);
    smbc_setFunctionAuthDataWithContext(g_context, authenticate);
    smbc_setOptionNoAutoAnonymousLogin(g_context, 1);
    configure(g_context);
    if (!smbc_init_context(g_context)) {
        answer(status, "ERR " + std::to_string(static_cast<int>(DriveResult::ExtendedError)));
        return 1;
    }
    smbc_set_context(g_context);

    const DriveResult tried = tryShare();
    if (tried != DriveResult::Connected || checkOnly) {
        answer(status, tried == DriveResult::Connected
                           ? "OK 0"
                           : "ERR " + std::to_string(static_cast<int>(tried)));
        smbc_free_context(g_context, 1);
        return tried == DriveResult::Connected ? 0 : 1;
    }

    fuse_operations ops{};
    ops.init = doInit;
    ops.getattr = doGetattr;
    ops.readdir = doReaddir;
    ops.open = doOpen;
    ops.create = doCreate;
    ops.read = doRead;
    ops.write = doWrite;
    ops.release = doRelease;
    ops.truncate = doTruncate;
    ops.unlink = doUnlink;
    ops.mkdir = doMkdir;
    ops.rmdir = doRmdir;
    ops.rename = doRename;
    ops.utimens = doUtimens;
    ops.chmod = doChmod;
    ops.chown = doChown;
    ops.flush = doFlush;
    ops.fsync = doFsync;
    ops.statfs = doStatfs;

    // The mount table shows the share without its password: the URL carries none.
    std::string fsname = "fsname=";
    for (char c : g_url) {
        if (c == ',' || c == '\\') fsname += '\\';
        fsname += c;
    }
    std::string subtype = "subtype=zelk-smbfs";
    char* fuseArgv[] = {argv[0],        const_cast<char*>("-o"),
                        fsname.data(),  const_cast<char*>("-o"),
                        subtype.data(), nullptr};
    fuse_args args = FUSE_ARGS_INIT(5, fuseArgv);
    fuse* session = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!session || fuse_mount(session, folder.c_str()) != 0) {
        answer(status, "ERR " + std::to_string(static_cast<int>(DriveResult::NoNetOrBadPath)));
        return 1;
    }
    if (fuse_daemonize(0) != 0) {
        fuse_unmount(session);
        answer(status, "ERR " + std::to_string(static_cast<int>(DriveResult::ExtendedError)));
        return 1;
    }
    answer(status, "OK " + std::to_string(getpid()));
    ::close(status);
    // One request at a time: the library's connection is not shared between threads.
    const int served = fuse_loop(session);
    fuse_unmount(session);
    fuse_destroy(session);
    smbc_free_context(g_context, 1);
    return served == 0 ? 0 : 1;
}
