// The network drive against the real Samba server of scripts/samba-test (127.0.0.1:4445, share
// "zelk"): mounting, working through the mount, unmounting, and each failure that can be
// provoked on one machine. Every test leaves no mount and no client process behind.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/NetworkDrive.h"
#include "tests/support/Ports.h"
#include "tests/support/TempDir.h"

namespace {

using platform::system::DriveResult;
using platform::system::NetworkShare;
using platform::system::SmbClient;
namespace fs = std::filesystem;

// Address and share served by scripts/samba-test. kServerFolder is the server's own directory on
// this machine, and it is checked only when it exists.
constexpr const char* kShare = "//127.0.0.1:4445/zelk";
constexpr const char* kServerFolder = "/var/lib/zelk-samba/share";
constexpr const char* kUser = "zelksmb";
constexpr const char* kPassword = "zelksmb-senha";

bool sambaAnswers() { return testsupport::answersOnLoopback(4445); }

// Reads the whole file as bytes; a file that cannot be opened, such as the /proc entry of a
// process that has just ended, reads as an empty string.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The FUSE clients serving a folder, found by their command lines.
std::vector<pid_t> clientsOf(const std::string& folder) {
    // Only the all-digit entries of /proc are processes. A pid counts when its command line
    // contains both "zelk-smbfs" and the folder text.
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = readAll(entry.path() / "cmdline");
        if (cmdline.find("zelk-smbfs") != std::string::npos &&
            cmdline.find(folder) != std::string::npos)
            pids.push_back(std::stoi(name));
    }
    return pids;
}

// Polls every 20 ms and returns false if a client is still running after the limit.
bool noClientWithin(const std::string& folder, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!clientsOf(folder).empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class NetworkDrive : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sambaAnswers())
            GTEST_SKIP() << "the test Samba server is not running on 127.0.0.1:4445 "
                            "(start it with scripts/samba-test, as scripts/test does)";
        // m_folder is set only after the skip check, so TearDown, which also runs for a skipped
        // test, sees it empty and returns at once.
        m_folder = m_dir.file("unidade");
    }
    void TearDown() override {
        if (m_folder.empty()) return;
        // Runs even when the test failed partway through, so no mount or client is left behind.
        platform::system::disconnectNetworkDrive(m_folder);
        EXPECT_TRUE(noClientWithin(m_folder, std::chrono::seconds(10)));
    }
    // Fields in order: the remote name, the mount point, the user and the password.
    NetworkShare share(const std::string& remote = kShare) const {
        return {remote, m_folder, kUser, kPassword};
    }
    testsupport::TempDir m_dir;
    std::string m_folder;
};

TEST_F(NetworkDrive, MountsTheShareWorksThroughItAndUnmounts) {
    // A descriptor the program holds open (a listening socket, a database file) must not
    // live on in the client, which outlasts the program.
    const std::string marker = m_dir.file("aberto-pelo-programa");
    std::ofstream(marker) << "x";
    // Without O_CLOEXEC the descriptor would pass to any spawned child; the loop over the client's
    // fd links below checks that it is not there.
    const int held = open(marker.c_str(), O_RDONLY);  // inherited by children: no O_CLOEXEC
    ASSERT_GE(held, 0);
    // A forward-slash name and a backslash name with a trailing separator must both reach the same
    // share.
    for (const char* remote : {"//127.0.0.1:4445/zelk", "\\\\127.0.0.1:4445\\zelk\\"}) {
        SCOPED_TRACE(remote);
        ASSERT_EQ(platform::system::connectNetworkDrive(share(remote), SmbClient::Fuse),
                  DriveResult::Connected);
        EXPECT_TRUE(platform::system::networkDriveMounted(m_folder));

        // The pid keeps concurrent runs apart, and the spaces, accented letters and '#' check that
        // such names pass through the mount unchanged.
        const std::string name = "teste-" + std::to_string(getpid()) + " ação #1.txt";
        {
            std::ofstream out(m_folder + "/" + name, std::ios::binary);
            // CRLF line ends check that the bytes pass through the mount without any conversion.
            out << "linha 1\r\nlinha 2\r\n";
        }
        EXPECT_EQ(readAll(m_folder + "/" + name), "linha 1\r\nlinha 2\r\n");
        if (fs::exists(kServerFolder)) {
            EXPECT_EQ(readAll(std::string(kServerFolder) + "/" + name), "linha 1\r\nlinha 2\r\n")
                << "the file is on the server";
        }
        fs::create_directory(m_folder + "/pasta");
        fs::rename(m_folder + "/" + name, m_folder + "/pasta/movido.txt");
        EXPECT_TRUE(fs::exists(m_folder + "/pasta/movido.txt"));
        fs::remove_all(m_folder + "/pasta");
        EXPECT_FALSE(fs::exists(m_folder + "/pasta"));

        // The password is on no command line and in no environment of the client.
        const auto clients = clientsOf(m_folder);
        // Exactly one client process is expected per mount.
        ASSERT_EQ(clients.size(), 1u);
        for (const char* file : {"cmdline", "environ"})
            EXPECT_EQ(readAll("/proc/" + std::to_string(clients[0]) + "/" + file).find(kPassword),
                      std::string::npos)
                << file;

        for (const auto& fd :
             fs::directory_iterator("/proc/" + std::to_string(clients[0]) + "/fd")) {
            // With an error_code, a descriptor that closes during the scan gives an empty path
            // instead of throwing.
            std::error_code ec;
            EXPECT_NE(fs::read_symlink(fd.path(), ec).string(), marker);
        }

        EXPECT_TRUE(platform::system::disconnectNetworkDrive(m_folder));
        EXPECT_FALSE(platform::system::networkDriveMounted(m_folder));
        EXPECT_TRUE(noClientWithin(m_folder, std::chrono::seconds(10))) << "the client ends";
    }
    close(held);
}

TEST_F(NetworkDrive, EachFailureHasItsCode) {
    fs::create_directories(m_dir.path());
    const std::string aFile = m_dir.file("arquivo");
    std::ofstream(aFile) << "x";
    // Each case gives its name, its inputs and the code it must produce. The folder field selects
    // the mount point: 0 the test's folder, 1 "Z:" and 2 an existing file.
    static const struct {
        const char* caso;
        const char* remote;
        const char* user;
        const char* password;
        int folder;  // 0 the test's folder, 1 a relative name, 2 a file
        DriveResult expected;
    } kCases[] = {
        {"wrong password", kShare, kUser, "errada", 0, DriveResult::InvalidPassword},
        {"unknown user", kShare, "ninguem", "x", 0, DriveResult::InvalidPassword},
        {"user refused by the share", kShare, "zelkoutro", "zelkoutro-senha", 0,
         DriveResult::AccessDenied},
        {"no such share", "//127.0.0.1:4445/naoexiste", kUser, kPassword, 0,
         DriveResult::BadNetName},
        {"no server there", "//127.0.0.1:4446/zelk", kUser, kPassword, 0, DriveResult::BadNetName},
        {"no share named", "//127.0.0.1:4445", kUser, kPassword, 0, DriveResult::BadNetName},
        {"not a UNC name", "servidor/zelk", kUser, kPassword, 0, DriveResult::BadNetName},
        {"option in the name", "//127.0.0.1:4445/zelk,uid=0", kUser, kPassword, 0,
         DriveResult::BadNetName},
        {"drive letter", kShare, kUser, kPassword, 1, DriveResult::BadDevice},
        {"a file", kShare, kUser, kPassword, 2, DriveResult::BadDevice},
        {"line break in the password", kShare, kUser, "a\nb", 0, DriveResult::BadProfile},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.caso);
        const std::string folder = c.folder == 0 ? m_folder : c.folder == 1 ? "Z:" : aFile;
        EXPECT_EQ(platform::system::connectNetworkDrive({c.remote, folder, c.user, c.password},
                                                        SmbClient::Fuse),
                  c.expected);
        // After each failure, neither a mount nor a client process may remain at that folder.
        EXPECT_FALSE(platform::system::networkDriveMounted(folder));
        EXPECT_TRUE(clientsOf(folder).empty());
    }
}

TEST_F(NetworkDrive, AnOccupiedMountPointIsAlreadyAssigned) {
    // Uses the default client. A second connect to a folder that is already mounted must report
    // AlreadyAssigned and leave the first mount in place.
    ASSERT_EQ(platform::system::connectNetworkDrive(share()), DriveResult::Connected);
    EXPECT_EQ(platform::system::connectNetworkDrive(share()), DriveResult::AlreadyAssigned);
    EXPECT_TRUE(platform::system::disconnectNetworkDrive(m_folder));
    ASSERT_TRUE(noClientWithin(m_folder, std::chrono::seconds(10)));

    // The skip comes after the network part has run, because only the tmpfs part needs root.
    if (geteuid() != 0) GTEST_SKIP() << "a local mount needs root";
    ASSERT_EQ(mount("zelk-teste", m_folder.c_str(), "tmpfs", 0, "size=64k"), 0);
    EXPECT_EQ(platform::system::connectNetworkDrive(share()), DriveResult::AlreadyAssigned);
    // Disconnect reports true here, yet the mountinfo scan below must still find the tmpfs mount.
    EXPECT_TRUE(platform::system::disconnectNetworkDrive(m_folder)) << "nothing of the network";
    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    bool local = false;
    while (std::getline(table, line))
        local = local || line.find(m_folder + " ") != std::string::npos;
    EXPECT_TRUE(local) << "a local mount is never unmounted";
    // MNT_DETACH removes the tmpfs even if something still uses it, so TearDown finds no mount.
    umount2(m_folder.c_str(), MNT_DETACH);
}

TEST_F(NetworkDrive, WithoutAMountPointOnlyTheConnectionIsTried) {
    // An empty mount point only tests the credentials; a wrong password is still reported as such.
    EXPECT_EQ(platform::system::connectNetworkDrive({kShare, "", kUser, kPassword}),
              DriveResult::Connected);
    EXPECT_EQ(platform::system::connectNetworkDrive({kShare, "", kUser, "errada"}),
              DriveResult::InvalidPassword);
    // The credential check must leave no process with "--check" in its command line.
    EXPECT_TRUE(clientsOf("--check").empty());
}

TEST_F(NetworkDrive, KernelClientWhereTheKernelHasOne) {
    const std::string filesystems = readAll("/proc/filesystems");
    // Names in /proc/filesystems follow a tab (after "nodev" or after nothing), so "\tcifs"
    // matches only a listed cifs.
    if (filesystems.find("\tcifs") == std::string::npos || geteuid() != 0)
        GTEST_SKIP() << "this kernel has no CIFS client loaded (or the test is not root): the "
                        "FUSE client serves here";
    EXPECT_EQ(platform::system::connectNetworkDrive(share(), SmbClient::KernelCifs),
              DriveResult::Connected);
    EXPECT_TRUE(platform::system::networkDriveMounted(m_folder));
    // With the kernel client, a wrong password is expected as AccessDenied, not InvalidPassword as
    // with the FUSE client.
    EXPECT_EQ(platform::system::connectNetworkDrive({kShare, m_dir.file("outra"), kUser, "errada"},
                                                    SmbClient::KernelCifs),
              DriveResult::AccessDenied);
}

}  // namespace
