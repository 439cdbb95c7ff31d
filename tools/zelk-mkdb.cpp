// Makes a Firebird database file through the embedded engine and runs SQL scripts on it.
// Usage: zelk-mkdb <database file> <script.sql>...
#include <cstdio>
#include <exception>

#include "tools/MakeDatabase.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <database file> <script.sql>...\n", argv[0]);
        return 2;
    }
    try {
        tools::makeDatabase(argv[1], {argv + 2, argv + argc});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
