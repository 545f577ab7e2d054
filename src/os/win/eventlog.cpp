#include <windows.h>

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
