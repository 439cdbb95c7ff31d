#pragma once

// Functions looked up in shared libraries at run time, for facilities that a machine may or
// may not have (the X display library on a server without a desktop, for one).
//
//     using OpenDisplay = void* (*)(const char*);
//     auto open = reinterpret_cast<OpenDisplay>(platform::system::loadFunction("libX11.so.6",
//                                                                           "XOpenDisplay"));
//     if (open) ...

#include <string>

namespace platform::system {

//! The address of `function` in the shared library `library` (a file name searched as the
//! dynamic linker does, or a path), or nullptr when either is missing. The library stays
//! loaded for the rest of the process: each successful call adds one reference. Never throws.
void* loadFunction(const std::string& library, const std::string& function);

}  // namespace platform::system
