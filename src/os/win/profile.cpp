/*
 * Reads texts and numbers from INI files, where a missing file, section or key gives the caller's
 * default instead of an error.
 */
#include <windows.h>

#include "os/os.h"

// The count returned leaves out the NUL. A value too long for the buffer is cut, and the count is
// then size - 1.
uint32_t OsReadProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* path)
{
    return GetPrivateProfileStringA(section, key, defaultText, buffer, size, path);
}

// The ANSI code page is the platform's encoding: the answer as it is.
uint32_t OsReadProfileText(const char* section, const char* key, const char* defaultText,
                           char* buffer, uint32_t size, const char* path)
{
    return GetPrivateProfileStringA(section, key, defaultText, buffer, size, path);
}

uint32_t OsReadProfileInt(const char* section, const char* key, uint32_t defaultValue,
                          const char* path)
{
    return GetPrivateProfileIntA(section, key, static_cast<INT>(defaultValue), path);
}
