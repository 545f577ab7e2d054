/*
 * Opens, reads, lists and closes registry keys behind an opaque handle. A key from either open
 * function serves the value and subkey calls until OsCloseRegistryKey ends it. The registry calls
 * return their error, so each failing function moves it to the thread's last error, where
 * OsLastError finds it.
 */
#include <windows.h>

#include "os/os.h"

namespace {

// A null key stands for HKEY_LOCAL_MACHINE, so a first open needs no parent.
HKEY Handle(OsRegistryKey key)
{
    return key != nullptr ? reinterpret_cast<HKEY>(key) : HKEY_LOCAL_MACHINE;
}

}  // namespace

bool OsOpenRegistryKey(OsRegistryKey parent, const char* subKey, OsRegistryKey* key)
{
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(Handle(parent), subKey, 0, KEY_READ, &opened);
    // The registry returns its error instead of setting the thread's.
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    *key = reinterpret_cast<OsRegistryKey>(opened);
    return true;
}

bool OsQueryRegistryValue(OsRegistryKey key, const char* valueName, uint32_t* type, char* data,
                          uint32_t* size)
{
    DWORD valueType = 0;
    // Goes in as the buffer's capacity and comes back as the bytes stored. If the buffer is too
    // small the call fails and *size keeps its old value. Text comes as stored, with a closing NUL
    // only if it was written with one.
    DWORD valueSize = *size;
    LONG result = RegQueryValueExA(Handle(key), valueName, nullptr, &valueType,
                                   reinterpret_cast<BYTE*>(data), &valueSize);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    *type = valueType;
    *size = valueSize;
    return true;
}

void OsCloseRegistryKey(OsRegistryKey key)
{
    RegCloseKey(Handle(key));
}

bool OsOpenRegistryPath(OsRegistryRoot root, OsRegistryView view, const char* path,
                        OsRegistryKey* key)
{
    HKEY base = root == osCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // The view is named on every open: a 32-bit process would otherwise be
    // sent to the 32-bit view, and 32-bit Windows ignores the flag.
    REGSAM access = KEY_READ | (view == osRegistry64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
    HKEY opened = nullptr;
    LONG result = RegOpenKeyExA(base, path, 0, access, &opened);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    *key = reinterpret_cast<OsRegistryKey>(opened);
    return true;
}

// Callers count index up from 0 until this fails; past the last subkey the last error is
// ERROR_NO_MORE_ITEMS. Adding or deleting subkeys meanwhile may shift the indexes.
bool OsRegistrySubKeyName(OsRegistryKey key, uint32_t index, char* name, uint32_t size)
{
    // Counts characters including room for the NUL.
    DWORD length = size;
    LONG result = RegEnumKeyExA(Handle(key), index, name, &length, nullptr, nullptr, nullptr,
                                nullptr);
    if (result != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(result));
        return false;
    }
    return true;
}
