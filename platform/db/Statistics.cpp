/*
 * Holds the process-wide counters behind statistics(): notePrepare and noteCommit add to atomics.
 * statistics() reads each counter separately, so a reading taken while commits run may pair a
 * count and a time from slightly different moments.
 */
#include "platform/db/Statistics.h"

#include <atomic>

namespace platform::db {

namespace {
std::atomic<uint64_t> g_prepares{0};
std::atomic<uint64_t> g_commits{0};
std::atomic<uint64_t> g_commitNanoseconds{0};
std::atomic<uint64_t> g_writeCommits{0};
std::atomic<uint64_t> g_writeCommitNanoseconds{0};
}  // namespace

Statistics statistics() {
    return {g_prepares.load(), g_commits.load(), g_commitNanoseconds.load(), g_writeCommits.load(),
            g_writeCommitNanoseconds.load()};
}

namespace detail {

void notePrepare() { g_prepares.fetch_add(1, std::memory_order_relaxed); }

// Every commit counts in the totals; a read-write one counts again in the write counters.
void noteCommit(bool readWrite, uint64_t nanoseconds) {
    g_commits.fetch_add(1, std::memory_order_relaxed);
    g_commitNanoseconds.fetch_add(nanoseconds, std::memory_order_relaxed);
    if (!readWrite) return;
    g_writeCommits.fetch_add(1, std::memory_order_relaxed);
    g_writeCommitNanoseconds.fetch_add(nanoseconds, std::memory_order_relaxed);
}

}  // namespace detail

}  // namespace platform::db
