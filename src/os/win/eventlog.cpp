// The event log through its wide calls, with the texts converted: a
// service name outside the ANSI code page reaches it as written.
#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "os/os.h"
#include "os/win/wide.h"

OsEventSource OsOpenEventSource(const char* sourceName)
{
    wchar_t* name = WideFromText(sourceName);
    if (name == nullptr) return nullptr;
    HANDLE source = RegisterEventSourceW(nullptr, name);
    FreeKeepingError(name);
    return reinterpret_cast<OsEventSource>(source);
}

void OsReportErrorEvent(OsEventSource source, const char* first, const char* second)
{
    wchar_t* wide[2] = {WideFromText(first), WideFromText(second)};
    const wchar_t* strings[2] = {wide[0] != nullptr ? wide[0] : L"",
                                 wide[1] != nullptr ? wide[1] : L""};
    ReportEventW(reinterpret_cast<HANDLE>(source), EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0,
                 strings, nullptr);
    free(wide[0]);
    free(wide[1]);
}

void OsCloseEventSource(OsEventSource source)
{
    DeregisterEventSource(reinterpret_cast<HANDLE>(source));
}

namespace {

const char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// The source's registry key, below HKEY_LOCAL_MACHINE; null on failure.
wchar_t* SourceKeyPath(const char* sourceName)
{
    size_t length = strlen(sourceName);
    char* path = static_cast<char*>(malloc(sizeof kEventLogKey + length));
    if (path == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(path, kEventLogKey, sizeof kEventLogKey - 1);
    memcpy(path + sizeof kEventLogKey - 1, sourceName, length + 1);
    wchar_t* wide = WideFromText(path);
    FreeKeepingError(path);
    return wide;
}

LONG SetSourceValues(HKEY key, const char* messageFile)
{
    wchar_t* file = WideFromText(messageFile);
    if (file == nullptr) return static_cast<LONG>(GetLastError());
    LONG result = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                 reinterpret_cast<const BYTE*>(file),
                                 static_cast<DWORD>((wcslen(file) + 1) * sizeof(wchar_t)));
    free(file);
    if (result != ERROR_SUCCESS) return result;
    DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    return RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&types), sizeof types);
}

}  // namespace

bool OsAddEventSource(const char* sourceName, const char* messageFile)
{
    wchar_t* path = SourceKeyPath(sourceName);
    if (path == nullptr) return false;
    HKEY key;
    LONG result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    free(path);
    if (result == ERROR_SUCCESS) {
        result = SetSourceValues(key, messageFile);
        RegCloseKey(key);
    }
    // The registry answers with its code instead of setting the last error.
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

bool OsDeleteEventSource(const char* sourceName)
{
    wchar_t* path = SourceKeyPath(sourceName);
    if (path == nullptr) return false;
    LONG result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
    free(path);
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}
