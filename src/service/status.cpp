#include <stdio.h>
#include <string.h>

#include "service/service.h"
#include "tether.h"

ServiceStatusRecord serviceStatus;
OsStatusHandle statusHandle;
uint32_t checkPointCounter = 1;
bool consoleDebugMode;
std::atomic<uint32_t> lastServiceError{0};

namespace {

// Stands in for the service name in events logged before it is known.
const char kUnnamedSource[] = "tether";

// Fills the record and submits it; the caller holds the status lock.
bool SubmitStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint)
{
    FillServiceStatus(&serviceStatus, state, exitCode, waitHint, &checkPointCounter);
    if (OsSetServiceStatus(statusHandle, &serviceStatus)) return true;
    LogServiceError("SetServiceStatus");
    return false;
}

}  // namespace

void FillServiceStatus(ServiceStatusRecord* status, uint32_t state, uint32_t exitCode,
                       uint32_t waitHint, uint32_t* counter)
{
    status->dwControlsAccepted = state == kServiceStartPending ? 0 : kServiceAcceptStop;
    status->dwCurrentState = state;
    status->dwWin32ExitCode = exitCode;
    status->dwWaitHint = waitHint;
    if (state == kServiceRunning || state == kServiceStopped) {
        status->dwCheckPoint = 0;
    } else {
        status->dwCheckPoint = (*counter)++;
    }
}

bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint)
{
    if (consoleDebugMode) return true;
    OsEnterStatusLock();
    bool submitted = SubmitStatus(state, exitCode, waitHint);
    OsLeaveStatusLock();
    return submitted;
}

bool ReportCurrentServiceStatus()
{
    if (consoleDebugMode) return true;
    OsEnterStatusLock();
    bool submitted = SubmitStatus(serviceStatus.dwCurrentState, kNoError, 0);
    OsLeaveStatusLock();
    return submitted;
}

bool ReportServiceStopped(uint32_t exitCode, uint32_t specificExitCode)
{
    if (consoleDebugMode) return true;
    OsEnterStatusLock();
    serviceStatus.dwServiceSpecificExitCode = specificExitCode;
    bool submitted = SubmitStatus(kServiceStopped, exitCode, 0);
    OsLeaveStatusLock();
    return submitted;
}

void WriteErrorEvent(uint32_t code, const char* message)
{
    const char* source = serviceConfig.serviceName != nullptr ? serviceConfig.serviceName
                                                              : kUnnamedSource;
    OsEventSource eventSource = OsOpenEventSource(source);
    // A service name too long for the buffer is cut to fit.
    char first[256];
    snprintf(first, sizeof first, "%s error: %d", source, static_cast<int>(code));
    if (eventSource == nullptr) return;
    OsReportErrorEvent(eventSource, first, message);
    OsCloseEventSource(eventSource);
}

void LogServiceError(const char* message)
{
    if (consoleDebugMode) return;
    uint32_t code = OsLastError();
    lastServiceError = code;
    WriteErrorEvent(code, message);
}

char* FormatLastErrorText(char* buffer, int size)
{
    uint32_t code = OsLastError();
    char* text = OsSystemMessage(code);
    size_t length = text != nullptr ? strlen(text) : 0;
    bool fits = text != nullptr && length >= 2 && size > 0 &&
                static_cast<size_t>(size) >= length + 14;
    if (!fits) {
        if (size > 0) buffer[0] = '\0';
    } else {
        text[length - 2] = '\0';
        snprintf(buffer, static_cast<size_t>(size), "%s (0x%x)", text, code);
    }
    OsFreeSystemMessage(text);
    return buffer;
}
