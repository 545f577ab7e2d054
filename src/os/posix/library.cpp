#include <dlfcn.h>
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
    void* library = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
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
