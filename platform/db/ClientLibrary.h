#pragma once

#include <string>

namespace platform::db {

//! The file of the Firebird client library this process has loaded (the dynamic linker chose
//! it when the program started); empty when it cannot be told. Never throws.
std::string clientLibraryPath();

}  // namespace platform::db
