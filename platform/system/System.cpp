#include "platform/system/System.h"

#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <mutex>
#include <random>

namespace platform::system {

namespace {

// The folder answered by programFolder(): looked up once, then read without a lock on every
// call. A folder set by a test replaces it; the texts replaced stay allocated (a test sets a
// handful), so that a caller still reading one never reads freed memory.
std::atomic<const std::string*> g_folder{nullptr};

const std::string* lookedUpFolder() {
    static const std::string* const folder = [] {
        std::string path = programPath();
        size_t slash = path.rfind('/');
        return new std::string(slash == std::string::npos ? "." : path.substr(0, slash));
    }();
    return folder;
}

}  // namespace

std::string programPath() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::string programFolder() {
    const std::string* folder = g_folder.load(std::memory_order_acquire);
    return folder ? *folder : *lookedUpFolder();
}

void setProgramFolder(const std::string& folder) {
    g_folder.store(folder.empty() ? nullptr : new std::string(folder), std::memory_order_release);
}

void trimWorkingSet() {
    // Trimming walks and locks every heap arena: done on every call by every request thread it
    // would serialise them all. One trim in a while keeps the working set as small, and a
    // thread that finds another trimming goes on at once.
    using Clock = std::chrono::steady_clock;
    static std::atomic<int64_t> last{0};
    static std::mutex trimming;
    int64_t now =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
            .count();
    if (now - last.load(std::memory_order_relaxed) < 500) return;
    std::unique_lock lock(trimming, std::try_to_lock);
    if (!lock.owns_lock()) return;
    last.store(now, std::memory_order_relaxed);
    malloc_trim(0);
}

int randomBelow(int below) {
    thread_local std::mt19937 rng{std::random_device{}()};
    if (below <= 1) return 0;
    return std::uniform_int_distribution<int>(0, below - 1)(rng);
}

}  // namespace platform::system
