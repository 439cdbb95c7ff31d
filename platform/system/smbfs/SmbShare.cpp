/*
 * Turns the zelk-smbfs command line and the credential bytes on its input into Options and
 * Credentials, builds the share's and the server's URLs for libsmbclient, and turns a failed open
 * into the DriveResult and answer line that the caller reads. Every function here only handles
 * text and numbers: none of them calls FUSE or libsmbclient, so each can be exercised alone.
 */
#include "platform/system/smbfs/SmbShare.h"

#include <cctype>
#include <cerrno>
#include <cstring>

namespace platform::system::smbfs {

namespace {

constexpr const char* kScheme = "smb://";

}  // namespace

std::optional<Options> parseArguments(int argc, const char* const* argv) {
    if (argc != 3 || !argv[1] || !argv[2]) return std::nullopt;
    Options options;
    options.url = argv[1];
    while (options.url.size() > std::strlen(kScheme) && options.url.back() == '/')
        options.url.pop_back();
    // Any second argument other than exactly "--check" is taken as the folder.
    options.checkOnly = std::strcmp(argv[2], "--check") == 0;
    if (!options.checkOnly) options.folder = argv[2];
    return options;
}

namespace {

std::string readField(std::FILE* in) {
    std::string s;
    // A field ends at its NUL or at the end of input, so once the input runs out every later field
    // reads as empty.
    for (int c; (c = std::fgetc(in)) != EOF && c != '\0';) s += static_cast<char>(c);
    return s;
}

}  // namespace

Credentials readCredentials(std::FILE* in) {
    Credentials who;
    who.domain = readField(in);
    who.user = readField(in);
    who.password = readField(in);
    return who;
}

// The root "/" gives back the share itself, because slashes are trimmed only past the share's own
// length.
std::string shareUrl(const std::string& share, const char* path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = share;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; ++p) {
        if (std::isalnum(*p) || std::strchr("/-._~", *p)) {
            out += static_cast<char>(*p);
        } else {
            out += '%';
            // A byte is written as two uppercase hex digits: a space becomes "%20", the byte 0xC3
            // becomes "%C3".
            out += hex[*p >> 4];
            out += hex[*p & 15];
        }
    }
    while (out.size() > share.size() && out.back() == '/') out.pop_back();
    return out;
}

std::string serverUrl(const std::string& share) {
    return share.substr(0, share.find('/', std::strlen(kScheme)));
}

DriveResult driveResultOf(int error) {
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

std::string fsnameOption(const std::string& share) {
    std::string option = "fsname=";
    for (char c : share) {
        if (c == ',' || c == '\\') option += '\\';
        option += c;
    }
    return option;
}

std::string statusLine(DriveResult result, long pid) {
    // The pid appears only in the OK line; an error line carries the enum's numeric value.
    if (result == DriveResult::Connected) return "OK " + std::to_string(pid);
    return "ERR " + std::to_string(static_cast<int>(result));
}

}  // namespace platform::system::smbfs
