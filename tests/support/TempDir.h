#pragma once

#include <string>

namespace testsupport {

//! A fresh folder under the system's temporary folder, removed with everything in it when the
//! object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    //! The path of a file in the folder.
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

//! The source tree (ZELK_SOURCE_DIR under ctest, else the tree the tests were built from).
std::string sourceDir();

//! Writes text to a file, replacing it; throws on failure.
void writeFile(const std::string& path, const std::string& text);
//! Reads a whole file; throws on failure.
std::string readFile(const std::string& path);

}  // namespace testsupport
