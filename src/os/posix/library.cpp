#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <stdio.h>
#include <string.h>

#include "os/os.h"

void OsSetLibraryDirectory(const char*)
{
    // The runtime's libraries find their dependencies through their own
    // run path; nothing to add here.
}

OsLibrary OsLoadLibrary(const char* path, char* reason, size_t reasonSize)
{
    // Lazy: the runtime's own library is linked to bind its symbols at load
    // time anyway, but binding all of libstdc++'s and its companions' at
    // once, which we never call, costs about 1% of the time to main.
    void* library = dlopen(path, RTLD_LAZY | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* error = dlerror();
        snprintf(reason, reasonSize, "%s", error != nullptr ? error : "unknown error");
    }
    return static_cast<OsLibrary>(library);
}

void* OsLibrarySymbol(OsLibrary library, const char* name)
{
    return dlsym(library, name);
}

uint16_t OsProcessMachine()
{
#if defined(__x86_64__)
    return EM_X86_64;
#elif defined(__i386__)
    return EM_386;
#elif defined(__aarch64__)
    return EM_AARCH64;
#else
    return 0;  // unknown: no library is passed over for its machine
#endif
}

bool OsLoadedLibraryPath(const char* fileName, char* buffer, uint32_t size)
{
    void* library = dlopen(fileName, RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) return false;
    struct link_map* map = nullptr;
    bool found = dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr &&
                 map->l_name != nullptr && strlen(map->l_name) < size;
    if (found) memcpy(buffer, map->l_name, strlen(map->l_name) + 1);
    dlclose(library);
    return found;
}
