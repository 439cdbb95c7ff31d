#pragma once

// Process-wide counters of the database layer, for benchmarks: how many statements were
// prepared (a statement text is prepared once per attachment, then taken from its cache) and how
// many commits ran and how long they took.
//
//     const platform::db::Statistics antes = platform::db::statistics();
//     ... work ...
//     const platform::db::Statistics feito = platform::db::statistics() - antes;
//     std::printf("%llu commits, %.1f ms\n", feito.commits, feito.commitNanoseconds / 1e6);
//
// Thread-safe; counting costs two clock reads per commit.

#include <cstdint>

namespace platform::db {

struct Statistics {
    uint64_t prepares = 0;
    //! Commits and commit-retainings of every transaction, read-only ones included.
    uint64_t commits = 0;
    uint64_t commitNanoseconds = 0;
    //! Of those, the ones of read-write transactions.
    uint64_t writeCommits = 0;
    uint64_t writeCommitNanoseconds = 0;

    Statistics operator-(const Statistics& o) const {
        return {prepares - o.prepares, commits - o.commits, commitNanoseconds - o.commitNanoseconds,
                writeCommits - o.writeCommits, writeCommitNanoseconds - o.writeCommitNanoseconds};
    }
};

//! The counters since the process started.
Statistics statistics();

namespace detail {
void notePrepare();
void noteCommit(bool readWrite, uint64_t nanoseconds);
}  // namespace detail

}  // namespace platform::db
