#include "platform/system/Library.h"

#include <dlfcn.h>

namespace platform::system {

void* loadFunction(const std::string& library, const std::string& function) {
    if (library.empty() || function.empty()) return nullptr;
    // Never closed: the address handed out must stay valid for as long as a caller keeps it.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    return ::dlsym(handle, function.c_str());
}

}  // namespace platform::system
