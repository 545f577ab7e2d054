#include "os/posix/notify.h"

#include <inttypes.h>
#include <stdio.h>
#include <string.h>


namespace {

// A pending stop with a wait hint asks for that much more time: systemd
// then waits past TimeoutStopSec= for as long as the reports keep coming.
int FormatStopPending(const ServiceStatusRecord* status, char* buffer, size_t size)
{
    if (status->dwWaitHint == 0) return snprintf(buffer, size, "STOPPING=1\nSTATUS=Stopping");
    uint64_t micros = static_cast<uint64_t>(status->dwWaitHint) * 1000;
    return snprintf(buffer, size, "STOPPING=1\nSTATUS=Stopping\nEXTEND_TIMEOUT_USEC=%" PRIu64,
                    micros);
}

int FormatStopped(const ServiceStatusRecord* status, char* buffer, size_t size)
{
    if (status->dwWin32ExitCode == kNoError) return snprintf(buffer, size, "STATUS=Stopped");
    if (status->dwWin32ExitCode == kErrorServiceSpecificError) {
        return snprintf(buffer, size, "STATUS=Stopped: the application ended with %" PRIu32,
                        status->dwServiceSpecificExitCode);
    }
    return snprintf(buffer, size, "STATUS=Stopped: error %" PRIu32, status->dwWin32ExitCode);
}

}  // namespace

size_t FormatNotifyMessage(const ServiceStatusRecord* status, char* buffer, size_t size)
{
    int length = 0;
    switch (status->dwCurrentState) {
    case kServiceStartPending:
        length = snprintf(buffer, size, "STATUS=Starting");
        break;
    case kServiceRunning:
        // Not yet ready: the virtual machine is still to be created.
        length = snprintf(buffer, size, "STATUS=Starting the Java virtual machine");
        break;
    case kServiceStopPending:
        length = FormatStopPending(status, buffer, size);
        break;
    case kServiceStopped:
        length = FormatStopped(status, buffer, size);
        break;
    default:
        return 0;
    }
    if (length < 0 || static_cast<size_t>(length) >= size) return 0;
    return static_cast<size_t>(length);
}

bool NotifyAddress(const char* text, struct sockaddr_un* address, socklen_t* length)
{
    if (text == nullptr || (text[0] != '/' && text[0] != '@') || text[1] == '\0') return false;
    size_t textLength = strlen(text);
    if (textLength > sizeof address->sun_path) return false;
    memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    memcpy(address->sun_path, text, textLength);
    // An abstract name starts with a NUL and is exactly as long as given.
    if (text[0] == '@') address->sun_path[0] = '\0';
    *length = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + textLength);
    return true;
}
