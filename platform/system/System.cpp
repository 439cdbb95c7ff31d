#include "system/System.h"

#include <malloc.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <random>

namespace platform::system {

namespace {

std::mutex g_mutex;
std::string g_folderOverride;

}  // namespace

std::string programPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string programFolder() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_folderOverride.empty()) return g_folderOverride;
    }
    std::string path = programPath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void setProgramFolder(const std::string& folder) {
    std::lock_guard lock(g_mutex);
    g_folderOverride = folder;
}

void trimWorkingSet() { malloc_trim(0); }

int randomBelow(int below) {
    thread_local std::mt19937 rng{std::random_device{}()};
    if (below <= 1) return 0;
    return std::uniform_int_distribution<int>(0, below - 1)(rng);
}

}  // namespace platform::system
