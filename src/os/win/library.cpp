/*
 * Loads DLLs, looks up their symbols and finds the file of a module already loaded.
 * OsSetLibraryDirectory alters the search for the whole process, so it must run before the loads
 * that rely on it.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "os/os.h"

void OsSetLibraryDirectory(const char* directory)
{
    // Also takes the current directory out of the search.
    SetDllDirectoryA(directory);
}

OsLibrary OsLoadLibrary(const char* path, char* reason, size_t reasonSize)
{
    HMODULE library = LoadLibraryA(path);
    if (library == nullptr) {
        DWORD code = GetLastError();
        char* text = OsSystemMessage(code);
        // The reason is written only on failure. Code 126 without a system text gives " (0x7e)".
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
