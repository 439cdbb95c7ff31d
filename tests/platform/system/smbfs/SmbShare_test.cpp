// What zelk-smbfs reads and writes around the share: its command line, the credentials on its
// standard input, the URLs it hands the library and the lines it answers with. The share
// itself is served in the network drive's tests, against the test Samba server.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/system/smbfs/SmbShare.h"

namespace {

namespace smbfs = platform::system::smbfs;
using platform::system::DriveResult;

TEST(SmbShareArguments, TheShareAndAFolderOrACheck) {
    static const struct {
        const char* url;
        const char* second;
        const char* wantUrl;
        const char* wantFolder;
        bool wantCheck;
    } kCases[] = {
        {"smb://srv/zelk", "/mnt/zelk", "smb://srv/zelk", "/mnt/zelk", false},
        {"smb://srv:4445/zelk/notas/", "/mnt/z", "smb://srv:4445/zelk/notas", "/mnt/z", false},
        {"smb://srv/zelk///", "--check", "smb://srv/zelk", "", true},
        // Nothing is taken from the scheme itself: such a URL fails when it is tried.
        {"smb:////", "--check", "smb://", "", true},
        // Only the exact word checks; anything else is a folder.
        {"smb://srv/zelk", "--checks", "smb://srv/zelk", "--checks", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.second);
        const char* argv[] = {"zelk-smbfs", c.url, c.second, nullptr};
        const auto options = smbfs::parseArguments(3, argv);
        ASSERT_TRUE(options.has_value());
        EXPECT_EQ(options->url, c.wantUrl);
        EXPECT_EQ(options->folder, c.wantFolder);
        EXPECT_EQ(options->checkOnly, c.wantCheck);
    }
}

TEST(SmbShareArguments, AnyOtherCountIsRefused) {
    const char* argv[] = {"zelk-smbfs", "smb://srv/zelk", "/mnt/z", "--check", nullptr};
    for (int argc : {0, 1, 2, 4}) {
        SCOPED_TRACE(argc);
        EXPECT_FALSE(smbfs::parseArguments(argc, argv).has_value());
    }
}

// The input as the network drive writes it, read from memory.
smbfs::Credentials Le(const std::string& input) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
        fmemopen(const_cast<char*>(input.data()), input.size(), "rb"), &std::fclose);
    if (!in) throw std::runtime_error("fmemopen failed");
    return smbfs::readCredentials(in.get());
}

TEST(SmbShareCredentials, ThreeFieldsEndedByNul) {
    static const struct {
        std::string input;
        const char* domain;
        const char* user;
        const char* password;
    } kCases[] = {
        {std::string("LOJA\0ana\0s3nh@ com espaço\0", 27), "LOJA", "ana", "s3nh@ com espaço"},
        {std::string("\0ana\0x\0", 7), "", "ana", "x"},
        // An input that ends early leaves the fields after it empty; nothing past a NUL leaks.
        {std::string("LOJA\0ana", 8), "LOJA", "ana", ""},
        {std::string(""), "", "", ""},
        {std::string("\0\0\0resto", 8), "", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.domain + std::string("/") + c.user);
        const smbfs::Credentials who = Le(c.input);
        EXPECT_EQ(who.domain, c.domain);
        EXPECT_EQ(who.user, c.user);
        EXPECT_EQ(who.password, c.password);
    }
}

TEST(SmbShareUrls, PathsAreEscapedAndEndWithoutASlash) {
    static const struct {
        const char* path;
        const char* want;
    } kCases[] = {
        {"/", "smb://srv/zelk"},
        {"", "smb://srv/zelk"},
        {"/Relatorios/vendas.fr3", "smb://srv/zelk/Relatorios/vendas.fr3"},
        {"/Notas fiscais/", "smb://srv/zelk/Notas%20fiscais"},
        {"/a-b_c.d~e", "smb://srv/zelk/a-b_c.d~e"},
        // What the library would read as its own syntax, and every byte outside ASCII.
        {"/50%?x#y;z", "smb://srv/zelk/50%25%3Fx%23y%3Bz"},
        {"/Ação", "smb://srv/zelk/A%C3%A7%C3%A3o"},
        {"/..", "smb://srv/zelk/.."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(smbfs::shareUrl("smb://srv/zelk", c.path), c.want);
    }
}

TEST(SmbShareUrls, TheServerIsTheUrlUpToTheShare) {
    EXPECT_EQ(smbfs::serverUrl("smb://srv:4445/zelk/notas"), "smb://srv:4445");
    EXPECT_EQ(smbfs::serverUrl("smb://srv/zelk"), "smb://srv");
    EXPECT_EQ(smbfs::serverUrl("smb://srv"), "smb://srv");
}

TEST(SmbShareAnswers, FailuresBecomeTheDrivesCodes) {
    static const struct {
        int error;
        DriveResult want;
    } kCases[] = {
        {0, DriveResult::Connected},
        {ENOENT, DriveResult::BadNetName},
        {EINVAL, DriveResult::BadNetName},  // a host name that does not resolve
        {ECONNREFUSED, DriveResult::BadNetName},
        {EHOSTUNREACH, DriveResult::BadNetName},
        {ETIMEDOUT, DriveResult::BadNetName},
        {ENETUNREACH, DriveResult::NoNetwork},
        {ENETDOWN, DriveResult::NoNetwork},
        {ENOMEM, DriveResult::ExtendedError},
        {EIO, DriveResult::ExtendedError},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(smbfs::driveResultOf(c.error), c.want);
    }
}

TEST(SmbShareAnswers, StatusLinesAndTheMountsName) {
    EXPECT_EQ(smbfs::statusLine(DriveResult::Connected, 4321), "OK 4321");
    EXPECT_EQ(smbfs::statusLine(DriveResult::Connected), "OK 0");
    EXPECT_EQ(smbfs::statusLine(DriveResult::InvalidPassword, 4321), "ERR 86");
    EXPECT_EQ(smbfs::statusLine(DriveResult::NoNetOrBadPath), "ERR 1203");
    // The mount options are split at "," and read "\" as an escape.
    EXPECT_EQ(smbfs::fsnameOption("smb://srv/zelk"), "fsname=smb://srv/zelk");
    EXPECT_EQ(smbfs::fsnameOption("smb://srv/a,b\\c"), "fsname=smb://srv/a\\,b\\\\c");
}

}  // namespace
