// The share served through FUSE: each file system call becomes the libsmbclient call on the
// path's URL. Failures are the negated errno, as FUSE wants them.
#define FUSE_USE_VERSION 31

#include "platform/system/smbfs/SmbFs.h"

#include <fuse.h>
#include <libsmbclient.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform::system::smbfs {

namespace {

// The library calls back without a context of ours: the credentials and the share are the
// process's, set once by serveShare.
Credentials g_who;
std::string g_url;  // smb://host[:port]/share[/path], no trailing "/"
SMBCCTX* g_context = nullptr;

void authenticate(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength,
                  char* user, int userLength, char* password, int passwordLength) {
    if (!g_who.domain.empty())
        std::snprintf(workgroup, workgroupLength, "%s", g_who.domain.c_str());
    std::snprintf(user, userLength, "%s", g_who.user.c_str());
    std::snprintf(password, passwordLength, "%s", g_who.password.c_str());
}

std::string url(const char* path) { return shareUrl(g_url, path); }

// ---- The file system ----------------------------------------------------------------------------

int failed() { return -(errno ? errno : EIO); }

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

fuse_operations operations() {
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
    return ops;
}

// ---- Start --------------------------------------------------------------------------------------

void answer(int fd, const std::string& line) {
    const std::string text = line + "\n";
    if (::write(fd, text.data(), text.size()) < 0) {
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
    if (error != EACCES && error != EPERM) return driveResultOf(error);
    const int list = smbc_opendir(serverUrl(g_url).c_str());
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

// The library's context for the share, or null when it cannot be made.
SMBCCTX* openContext() {
    SMBCCTX* context = smbc_new_context();
    if (!context) return nullptr;
    smbc_setDebug(context, 0);
    smbc_setTimeout(context, 10000);
    smbc_setFunctionAuthDataWithContext(context, authenticate);
    smbc_setOptionNoAutoAnonymousLogin(context, 1);
    configure(context);
    if (!smbc_init_context(context)) return nullptr;
    smbc_set_context(context);
    return context;
}

// Mounts the share at the folder, answers, and serves as a daemon until it is unmounted.
int mountAndServe(const std::string& folder, int statusFd, const char* program) {
    const fuse_operations ops = operations();
    // The mount table shows the share without its password: the URL carries none.
    std::string fsname = fsnameOption(g_url);
    std::string subtype = "subtype=zelk-smbfs";
    char* fuseArgv[] = {const_cast<char*>(program), const_cast<char*>("-o"), fsname.data(),
                        const_cast<char*>("-o"),    subtype.data(),          nullptr};
    fuse_args args = FUSE_ARGS_INIT(5, fuseArgv);
    fuse* session = fuse_new(&args, &ops, sizeof ops, nullptr);
    if (!session || fuse_mount(session, folder.c_str()) != 0) {
        answer(statusFd, statusLine(DriveResult::NoNetOrBadPath));
        return 1;
    }
    if (fuse_daemonize(0) != 0) {
        fuse_unmount(session);
        answer(statusFd, statusLine(DriveResult::ExtendedError));
        return 1;
    }
    answer(statusFd, statusLine(DriveResult::Connected, getpid()));
    ::close(statusFd);
    // One request at a time: the library's connection is not shared between threads.
    const int served = fuse_loop(session);
    fuse_unmount(session);
    fuse_destroy(session);
    return served == 0 ? 0 : 1;
}

}  // namespace

int serveShare(const Options& options, const Credentials& who, int statusFd, const char* program) {
    g_who = who;
    g_url = options.url;
    g_context = openContext();
    if (!g_context) {
        answer(statusFd, statusLine(DriveResult::ExtendedError));
        return 1;
    }
    const DriveResult tried = tryShare();
    if (tried != DriveResult::Connected || options.checkOnly) {
        answer(statusFd, statusLine(tried));
        smbc_free_context(g_context, 1);
        return tried == DriveResult::Connected ? 0 : 1;
    }
    const int served = mountAndServe(options.folder, statusFd, program);
    smbc_free_context(g_context, 1);
    return served;
}

}  // namespace platform::system::smbfs
