/*
 * Makes the tests' scratch folders and their file helpers. A TempDir creates a new folder when it
 * is built and deletes it, with everything in it, when it goes away. writeFile and readFile throw
 * with the path when the file cannot be opened.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
    // mkdtemp replaces the trailing X's in the writable buffer with a unique suffix and creates
    // the folder there.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zelktest-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
    // The Firebird server runs as its own user; let it reach files that tests make here.
    std::filesystem::permissions(m_path, std::filesystem::perms::all);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string sourceDir() {
    const char* env = std::getenv("ZELK_SOURCE_DIR");
    return env && *env ? env : ZELK_SOURCE_DIR_DEFAULT;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testsupport
