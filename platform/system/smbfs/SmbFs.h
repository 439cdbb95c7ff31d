#pragma once

// The FUSE file system of zelk-smbfs: one SMB share served at a folder through libsmbclient, for
// machines whose kernel has no CIFS client (or that may not use it).
//
//     const int status = ::dup(1);               // the caller reads the answer line here
//     return serveShare(*options, readCredentials(stdin), status, argv[0]);
//
// Only zelk-smbfs links this (and so FUSE and libsmbclient): the network drive runs it as a
// daemon per mounted share.

#include "platform/system/smbfs/SmbShare.h"

namespace platform::system::smbfs {

//! Opens the share as `who`; with options.checkOnly answers whether it could and ends. Else
//! mounts the share at options.folder, writes "OK <pid of the daemon>" to statusFd, becomes a
//! daemon and serves until the folder is unmounted. A failure writes "ERR <code>" (a
//! DriveResult) to statusFd instead. Returns the process's exit status (0: served or checked).
//! Once per process: the library's context is the process's.
int serveShare(const Options& options, const Credentials& who, int statusFd, const char* program);

}  // namespace platform::system::smbfs
