#pragma once

// What zelk-smbfs (the FUSE client of the network drive) reads and writes apart from the
// libraries it serves a share with: its command line, the credentials on its standard input,
// the share's URLs and the words of its answer.
//
//     auto options = parseArguments(argc, argv);     // nullopt: print the usage
//     Credentials who = readCredentials(stdin);      // "domain NUL user NUL password NUL"
//     shareUrl("smb://srv/zelk", "/Notas fiscais/a.xml")
//         // "smb://srv/zelk/Notas%20fiscais/a.xml"
//
// No FUSE nor libsmbclient here: SmbFs.h serves the share.

#include <cstdio>
#include <optional>
#include <string>

#include "platform/system/NetworkDrive.h"

namespace platform::system::smbfs {

//! What the command line asks for: "smb://host[:port]/share[/path] <folder>|--check".
struct Options {
    //! The share's URL without the "/" it may end with (past the "smb://").
    std::string url;
    //! The folder to mount at; empty when checkOnly.
    std::string folder;
    //! Only try the share, mount nothing.
    bool checkOnly = false;
};

//! The command line of two arguments, the share's URL and a folder or "--check"; nullopt for
//! any other count. The URL is taken as written (the network drive writes it); a wrong one
//! fails when the share is tried.
std::optional<Options> parseArguments(int argc, const char* const* argv);

//! Who the share is opened as.
struct Credentials {
    std::string domain;
    std::string user;
    std::string password;
};

//! Reads "domain NUL user NUL password NUL" (a field that the input ends early is empty).
Credentials readCredentials(std::FILE* in);

//! The URL of a path of the mounted folder ("/" its root): the share's URL followed by the path,
//! whose bytes other than letters, digits and "/-._~" are written as %XX (the library decodes
//! them); without the "/" the path may end with.
std::string shareUrl(const std::string& share, const char* path);

//! The server's own URL, "smb://host[:port]", whose list of shares tells a wrong password from
//! a share that refuses the user.
std::string serverUrl(const std::string& share);

//! The network drive's code for the errno of a failed open of the share.
DriveResult driveResultOf(int error);

//! The mount option that names the mounted file system after the share: "fsname=" and the URL,
//! its "," and "\" escaped with "\". The URL carries no password.
std::string fsnameOption(const std::string& share);

//! The answer line for the caller: "OK <pid>" when connected, else "ERR <code>".
std::string statusLine(DriveResult result, long pid = 0);

}  // namespace platform::system::smbfs
