/*
 * Reports the file path of the loaded Firebird client library by asking the dynamic linker which
 * object defines fb_get_master_interface.
 */
#include "platform/db/ClientLibrary.h"

#include <dlfcn.h>
#include <firebird/Interface.h>

namespace platform::db {

std::string clientLibraryPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Firebird::fb_get_master_interface), &info) == 0 ||
        !info.dli_fname)
        return {};
    return info.dli_fname;
}

}  // namespace platform::db
