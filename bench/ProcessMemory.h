#pragma once

// What the benchmarks read of their own process's memory, from /proc/self/status.
//
//   const long before = bench::statusKiB("VmRSS:");
//   ...
//   const long peak = bench::statusKiB("VmHWM:");  // after "5" was written to clear_refs

#include <cstdlib>
#include <fstream>
#include <string>

namespace bench {

//! The value in KiB of one line of /proc/self/status ("VmRSS:", "VmHWM:"); 0 when absent.
inline long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

}  // namespace bench
