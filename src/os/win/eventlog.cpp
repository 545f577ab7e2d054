/*
 * Writes error events to the Windows event log and maintains the registry key that ties a source
 * name to its message file. Reporting needs a handle from OsOpenEventSource, given back with
 * OsCloseEventSource. Adding and deleting a source need no such handle: both build the same key
 * path from the name, so what one adds the other finds.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "os/os.h"

OsEventSource OsOpenEventSource(const char* sourceName)
{
    return reinterpret_cast<OsEventSource>(RegisterEventSourceA(nullptr, sourceName));
}

void OsReportErrorEvent(OsEventSource source, const char* first, const char* second)
{
    const char* strings[2] = {first, second};
    ReportEventA(reinterpret_cast<HANDLE>(source), EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0,
                 strings, nullptr);
}

void OsCloseEventSource(OsEventSource source)
{
    DeregisterEventSource(reinterpret_cast<HANDLE>(source));
}

namespace {

const char kEventLogKey[] = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

bool SourceKeyPath(const char* sourceName, char* buffer, size_t size)
{
    // snprintf returns the length it wanted to write, so a result of size or more means the path
    // was cut. A cut path would name another key.
    int length = snprintf(buffer, size, "%s%s", kEventLogKey, sourceName);
    return length > 0 && static_cast<size_t>(length) < size;
}

}  // namespace

bool OsAddEventSource(const char* sourceName, const char* messageFile)
{
    char path[512];
    if (!SourceKeyPath(sourceName, path, sizeof path)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    HKEY key;
    LONG result = RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr);
    // The first failure is carried in result to the end, and the key is closed whichever value
    // failed.
    if (result == ERROR_SUCCESS) {
        DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        // The registry counts a string's NUL in its size. The expandable type lets the path hold
        // environment variables.
        result = RegSetValueExA(key, "EventMessageFile", 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(messageFile),
                                static_cast<DWORD>(strlen(messageFile) + 1));
        if (result == ERROR_SUCCESS) {
            result = RegSetValueExA(key, "TypesSupported", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&types), sizeof types);
        }
        RegCloseKey(key);
    }
    // The registry answers with its code instead of setting the last error.
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}

bool OsDeleteEventSource(const char* sourceName)
{
    char path[512];
    if (!SourceKeyPath(sourceName, path, sizeof path)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // This call removes a key only when it has no subkeys; its values go with it.
    LONG result = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path);
    SetLastError(static_cast<DWORD>(result));
    return result == ERROR_SUCCESS;
}
