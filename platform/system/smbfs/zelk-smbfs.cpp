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
#include <unistd.h>

#include <cstdio>

#include "platform/system/smbfs/SmbFs.h"

int main(int argc, char** argv) {
    namespace smbfs = platform::system::smbfs;
    const auto options = smbfs::parseArguments(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: zelk-smbfs smb://host/share <folder>|--check\n");
        return 2;
    }
    // Whatever the caller left open (its listening sockets, its database files) must not live
    // on in a daemon that outlasts it.
    ::close_range(3, ~0U, 0);
    // The answer goes to the output the caller reads; it is kept on a descriptor of its own
    // because the daemon's standard streams are pointed at /dev/null.
    const int status = ::dup(1);
    const smbfs::Credentials who = smbfs::readCredentials(stdin);
    std::fclose(stdin);
    return smbfs::serveShare(*options, who, status, argv[0]);
}
