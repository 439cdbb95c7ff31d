#pragma once

#include <chrono>
#include <memory>

// Admission to the database engine: at most a few calls work inside it at once and the others
// wait their turn, first come first served. Beyond the number of cores, more threads inside the
// engine do not add work done: they contend for its locks and latches, and the rate falls as
// clients grow. A queue in front keeps the rate of the best number of threads at any load.
//
//     platform::db::setAdmissionLimit(8);
//     {
//         platform::db::Admission admitted;   // waits for a place, oldest waiter first
//         ... work on connections ...
//     }                                        // the place goes to the next waiter
//
// Every platform::db::Connection holds an Admission while it is open, so a call is admitted
// when it opens its first connection and leaves when it closes its last one.

namespace platform::db {

//! A place among the threads working inside the database. Re-entrant on one thread: a thread
//! that already holds a place (a writer that opens a second connection to draw a document id)
//! goes on at once, so it can never wait for itself. A thread that waits longer than the
//! admission's longest wait goes in all the same, above the limit: a place held by a call that
//! waits on a row lock for minutes must not stop every other call.
class Admission {
public:
    //! Waits for a place unless this thread holds one already.
    Admission();
    //! Gives the place back when it is this thread's last one.
    ~Admission();
    Admission(const Admission&) = delete;
    Admission& operator=(const Admission&) = delete;

private:
    // The admitting thread's count of places held; shared, so that a place given back on
    // another thread, or after the admitting thread ended, still counts on the right one.
    std::shared_ptr<int> m_depth;
};

//! Sets how many threads may work inside the database at once; 0 or less lifts the limit.
//! Waiters that now fit go in at once, oldest first.
void setAdmissionLimit(int limit);
//! The limit in force; 0 when there is none.
int admissionLimit();
//! The limit measured best on this machine: the number of cores the process may use, at least 2.
int defaultAdmissionLimit();
//! Sets how long a thread waits for a place before it goes in above the limit (1 s unless set).
void setAdmissionMaxWait(std::chrono::milliseconds wait);

//! How many threads are inside and how many wait, for tests and benchmarks.
struct AdmissionState {
    int inside = 0;
    int waiting = 0;
};
AdmissionState admissionState();

}  // namespace platform::db
