#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "base/base.h"
#include "os/os.h"

OsKind OsCurrentKind()
{
    return osWindows;
}

uint32_t OsLastError()
{
    return GetLastError();
}

bool OsAccessDenied(uint32_t code)
{
    return code == ERROR_ACCESS_DENIED;
}

char* OsSystemMessage(uint32_t code)
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the call allocates the text and stores its address in the variable,
    // hence the cast of &text. IGNORE_INSERTS leaves marks such as %1 alone, as there are no
    // arguments to fill them.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    if (length == 0) return nullptr;
    // System texts end in a line end, which no caller wants.
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) length--;
    text[length] = '\0';
    return text;
}

void OsFreeSystemMessage(char* text)
{
    // LocalFree matches the allocation made by FormatMessage; free would not.
    if (text != nullptr) LocalFree(text);
}

const char* OsEnvironmentValue(const char* name)
{
    return getenv(name);
}

bool OsSetEnvironmentValue(const char* name, const char* value)
{
    // The system takes a name with '=' past its first character as a
    // name and a value; "=C:" and the like are its own.
    if (name[0] == '\0' || strchr(name, '=') != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    bool removing = value[0] == '\0';
    if (!SetEnvironmentVariableA(name, removing ? nullptr : value) &&
        !(removing && GetLastError() == ERROR_ENVVAR_NOT_FOUND)) {
        return false;
    }
    // The process's block is what the runtime, the application and its
    // child processes read; getenv reads the C runtime's own copy, taken
    // at start.
    if (_putenv_s(name, value) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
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

uint32_t OsTextCharacters(const char* text)
{
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    // Not convertible at all: every byte counts.
    return units > 0 ? static_cast<uint32_t>(units - 1) : static_cast<uint32_t>(strlen(text));
}

bool OsPathExists(const char* path)
{
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

uint32_t OsReadFileStart(const char* path, uint8_t* buffer, uint32_t size)
{
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file = CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    uint32_t total = 0;
    DWORD read = 0;
    // A read may return less than asked, so it goes on until the buffer is full, the file ends or
    // a read fails. A result of 0 can mean an empty file or one that did not open.
    while (total < size && ReadFile(file, buffer + total, size - total, &read, nullptr) &&
           read > 0) {
        total += read;
    }
    CloseHandle(file);
    return total;
}

bool OsResolvePath(const char* path, char* buffer, uint32_t size)
{
    // The path is worked out from its text and the current directory without looking at the disk,
    // so existence is checked separately. If the buffer is too small, the length returned is the
    // size needed.
    DWORD length = GetFullPathNameA(path, size, buffer, nullptr);
    if (length == 0 || length >= size) {
        if (length >= size) SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    return OsPathExists(buffer);
}

void OsSleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

bool OsMonotonicMicros(int64_t* micros)
{
    // The frequency is fixed at boot: asked once.
    static LARGE_INTEGER frequency = {};
    // Zero means not asked yet; a failed query is tried again on the next call.
    if (frequency.QuadPart == 0 && !QueryPerformanceFrequency(&frequency)) return false;
    LARGE_INTEGER counter;
    if (!QueryPerformanceCounter(&counter)) return false;
    *micros = ScaleToMicros(counter.QuadPart, frequency.QuadPart);
    return true;
}
