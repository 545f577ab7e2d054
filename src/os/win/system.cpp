#include <windows.h>

#include "os/os.h"

OsKind OsCurrentKind()
{
    return osWindows;
}

uint32_t OsLastError()
{
    return GetLastError();
}

char* OsSystemMessage(uint32_t code)
{
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    return length != 0 ? text : nullptr;
}

void OsFreeSystemMessage(char* text)
{
    if (text != nullptr) LocalFree(text);
}

uint32_t OsExecutablePath(char* buffer, uint32_t size)
{
    if (size == 0) return 0;
    DWORD length = GetModuleFileNameA(nullptr, buffer, size);
    // A result that fills the buffer is a path cut short: no path at all.
    if (length == 0 || length >= size) {
        if (length >= size) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        buffer[0] = '\0';
        return 0;
    }
    return length;
}

bool OsPathExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

void OsSleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

bool OsQueryPerformanceFrequency(int64_t* frequency)
{
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value)) return false;
    *frequency = value.QuadPart;
    return true;
}

bool OsQueryPerformanceCounter(int64_t* counter)
{
    LARGE_INTEGER value;
    if (!QueryPerformanceCounter(&value)) return false;
    *counter = value.QuadPart;
    return true;
}
