#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "os/os.h"
#include "os/win/wide.h"

namespace {

// Where the runtime's library and the libraries it imports are looked for:
// its own folder, the folders given to AddDllDirectory (the runtime's bin,
// whose C runtime libraries it imports) and the system folder. Not PATH,
// the current directory or tether's own folder, where others may have put
// a library of the same name.
const DWORD kRuntimeSearch =
    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The path made full, as the search flags want it; null on failure.
// Release it with free.
char* FullPath(const char* path)
{
    DWORD size = GetFullPathNameA(path, 0, nullptr, nullptr);
    if (size == 0) return nullptr;
    char* full = static_cast<char*>(malloc(size));
    if (full == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    DWORD length = GetFullPathNameA(path, size, full, nullptr);
    if (length == 0 || length >= size) {
        FreeKeepingError(full);
        return nullptr;
    }
    return full;
}

}  // namespace

void OsSetLibraryDirectory(const char* directory)
{
    // Every later load without flags of its own, the runtime's included
    // (bin\java.dll and the others by full path, what they import, a bare
    // name), looks in the system folder and the folders added below only:
    // the standard order would look beside tether.exe first, then in the
    // current directory and on PATH. The runtime's bin holds all its
    // libraries but jvm.dll, which imports from there too.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
    char* full = FullPath(directory);
    if (full == nullptr) return;
    wchar_t* wide = WideFromText(full);
    if (wide != nullptr) AddDllDirectory(wide);
    free(wide);
    free(full);
}

OsLibrary OsLoadLibrary(const char* path, char* reason, size_t reasonSize)
{
    char* full = FullPath(path);
    HMODULE library = full != nullptr ? LoadLibraryExA(full, nullptr, kRuntimeSearch) : nullptr;
    if (full != nullptr) FreeKeepingError(full);
    if (library == nullptr) {
        DWORD code = GetLastError();
        char* text = OsSystemMessage(code);
        snprintf(reason, reasonSize, "%s (0x%lx)", text != nullptr ? text : "", code);
        OsFreeSystemMessage(text);
    }
    return reinterpret_cast<OsLibrary>(library);
}

void* OsLibrarySymbol(OsLibrary library, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

uint16_t OsProcessMachine()
{
#if defined(__x86_64__)
    return IMAGE_FILE_MACHINE_AMD64;
#elif defined(__i386__)
    return IMAGE_FILE_MACHINE_I386;
#elif defined(__aarch64__)
    return IMAGE_FILE_MACHINE_ARM64;
#else
    return 0;  // unknown: no library is passed over for its machine
#endif
}

bool OsLoadedLibraryPath(const char* fileName, char* buffer, uint32_t size)
{
    // Finds only modules already in the process and adds no reference, so there is nothing to
    // release.
    HMODULE library = GetModuleHandleA(fileName);
    if (library == nullptr || size == 0) return false;
    DWORD length = GetModuleFileNameA(library, buffer, size);
    // A length equal to size means the path was cut, so the buffer is emptied rather than left
    // with part of a path.
    if (length == 0 || length >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}
