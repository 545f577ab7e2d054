// The error log is syslog, under the service name.
#include <syslog.h>

#include "os/os.h"

namespace {

// syslog keeps the identity's pointer; a marker stands for an open source.
OsEventSource const kOpenSource = reinterpret_cast<OsEventSource>(1);

}  // namespace

OsEventSource OsOpenEventSource(const char* sourceName)
{
    openlog(sourceName, LOG_PID, LOG_DAEMON);
    return kOpenSource;
}

void OsReportErrorEvent(OsEventSource, const char* first, const char* second)
{
    syslog(LOG_ERR, "%s: %s", first, second);
}

void OsCloseEventSource(OsEventSource)
{
    closelog();
}

// syslog needs no registration.
bool OsAddEventSource(const char*, const char*)
{
    return true;
}

bool OsDeleteEventSource(const char*)
{
    return true;
}
