#pragma once

// An SMB share mounted at a local folder: this platform's network drive.
//
//     platform::system::NetworkShare share{"//servidor/dados", "/mnt/dados", "caixa", senha};
//     platform::system::disconnectNetworkDrive(share.mountPoint);
//     if (platform::system::connectNetworkDrive(share) != DriveResult::Connected) ...
//
// Two clients do the work. The kernel's CIFS client (mount.cifs) serves where the kernel has it
// and the process may mount (root); everywhere else the FUSE client "zelk-smbfs" (libsmbclient
// behind a FUSE mount) serves the share, run as a daemon that lives until the share is
// unmounted, as a Windows mapping outlives the program that made it. The password reaches
// either client through a pipe or a private file removed at once: never a command line, an
// environment or a log.

#include <string>

namespace platform::system {

//! The outcome of a connection, in the codes of the Windows network-drive calls, which the
//! suite's table of failure texts is keyed by. Only failures this platform can meet are
//! answered; every failure is one of them (none reads as Connected).
enum class DriveResult : int {
    Connected = 0,
    AccessDenied = 5,       //!< the user logged in but may not use the share
    BadNetName = 67,        //!< no such share, or the server cannot be found or reached
    AlreadyAssigned = 85,   //!< the mount point holds a mount that is not a network share
    InvalidPassword = 86,   //!< the server refused the user and password
    BadDevice = 1200,       //!< the mount point is not an absolute folder that can be used
    NoNetOrBadPath = 1203,  //!< no SMB client on this machine (no FUSE, no helper)
    BadProfile = 1206,      //!< a name or password the clients cannot carry (line breaks)
    ExtendedError = 1208,   //!< the client failed otherwise or did not answer in time
    NoNetwork = 1222,       //!< the machine has no route to the network
};

struct NetworkShare {
    //! "//host/share" or "\\host\share", a further path allowed; "host:port" for a server on
    //! another port than 445.
    std::string remote;
    //! Absolute folder to mount at, made when missing; empty: only check that the share can be
    //! used, as a Windows connection without a drive letter does.
    std::string mountPoint;
    //! "user" or "DOMAIN\user"; empty: the name of the process's user.
    std::string user;
    std::string password;
};

//! Unmounts the network share mounted at mountPoint (a CIFS mount or a FUSE SMB mount),
//! lazily: a share in use goes as soon as its last user lets go, and a FUSE client then ends.
//! Any other kind of mount is left alone. True when no network share is mounted there
//! afterwards. Never throws.
bool disconnectNetworkDrive(const std::string& mountPoint);

//! Connects the share at its mount point with the first client that can serve it. Takes at
//! most about 30 seconds (an unresponsive server). Never throws.
DriveResult connectNetworkDrive(const NetworkShare& share);

//! Whether a network share is mounted at mountPoint now (read from the mount table, without
//! touching the folder, which a dead server would hang).
bool networkDriveMounted(const std::string& mountPoint);

// ---- For the FUSE client and the tests ---------------------------------------------------------

enum class SmbClient { Automatic, KernelCifs, Fuse };
//! As connectNetworkDrive, with the client chosen by the caller.
DriveResult connectNetworkDrive(const NetworkShare& share, SmbClient client);
//! The program file of the FUSE client: beside the running program, else where the build put
//! it; empty when neither exists.
std::string smbFuseClientPath();

}  // namespace platform::system
