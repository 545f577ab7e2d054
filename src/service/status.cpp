/*
 * Keeps one shared status record and submits it to the service manager under the status lock.
 * RegisterServiceStatus has to run first, because it obtains the handle that the later submits
 * use. State reports then pass through SubmitStatus until ReportServiceStopped sets
 * finalReportMade, after which they succeed without sending anything. In console debug mode the
 * reports return true before they touch the lock, and ServiceExitStatus finally derives the
 * process's exit status from what the record last held.
 */
#include "service/status.h"

#include "base/base.h"
#include "service/output.h"
#include "service/service.h"

ServiceStatusRecord serviceStatus;
OsStatusHandle statusHandle;
uint32_t checkPointCounter = 1;
bool finalReportMade;

namespace {

const uint32_t kControlsAccepted =
    kServiceAcceptStop | kServiceAcceptShutdown | kServiceAcceptPreshutdown;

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
    // While start-pending no control is accepted; every other state, stopped included, carries the
    // full mask.
    status->dwControlsAccepted = state == kServiceStartPending ? 0 : kControlsAccepted;
    status->dwCurrentState = state;
    status->dwWin32ExitCode = exitCode;
    status->dwWaitHint = waitHint;
    if (state == kServiceRunning || state == kServiceStopped) {
        status->dwCheckPoint = 0;
    } else {
        // The counter is not reset by a running report: pending, running, pending gives check
        // points 1, 0, 2 from a fresh start.
        status->dwCheckPoint = (*counter)++;
    }
}

bool RegisterServiceStatus(const char* serviceName, ServiceHandlerFunction handler)
{
    OsEnterStatusLock();
    serviceStatus.dwServiceType = kServiceWin32OwnProcess;
    serviceStatus.dwServiceSpecificExitCode = 0;
    serviceStatus.dwCurrentState = kServiceStartPending;
    statusHandle = OsRegisterServiceHandler(serviceName, handler);
    OsLeaveStatusLock();
    return statusHandle != nullptr;
}

bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint)
{
    if (consoleDebugMode) return true;
    OsEnterStatusLock();
    bool submitted = finalReportMade || SubmitStatus(state, exitCode, waitHint);
    OsLeaveStatusLock();
    return submitted;
}

bool ReportCurrentServiceStatus()
{
    if (consoleDebugMode) return true;
    OsEnterStatusLock();
    // Only the state is carried over. A pending state repeated here takes a new check point and a
    // wait hint of 0.
    bool submitted = finalReportMade || SubmitStatus(serviceStatus.dwCurrentState, kNoError, 0);
    OsLeaveStatusLock();
    return submitted;
}

bool ReportServiceStopped(uint32_t exitCode, uint32_t specificExitCode, const char* event)
{
    if (consoleDebugMode) return true;
    // Everything written before the stop is in the logs before the service
    // manager hears of it.
    FlushServiceOutput();
    OsEnterStatusLock();
    bool submitted = true;
    if (!finalReportMade) {
        // Set before the submit, so the report counts as made even if the submit fails; a second
        // caller then returns true and writes no event.
        finalReportMade = true;
        if (event != nullptr) WriteErrorEvent(exitCode, event);
        // FillServiceStatus leaves this field alone, so it must be set before the submit.
        serviceStatus.dwServiceSpecificExitCode = specificExitCode;
        submitted = SubmitStatus(kServiceStopped, exitCode, 0);
    }
    OsLeaveStatusLock();
    return submitted;
}

bool ReportMainRunning()
{
    if (consoleDebugMode) return true;
    OsEnterStatusLock();
    bool submitted = finalReportMade || OsReportMainRunning(statusHandle);
    if (!submitted) LogServiceError("SetServiceStatus");
    OsLeaveStatusLock();
    return submitted;
}

int ExitStatusOfReport(const ServiceStatusRecord* status)
{
    if (status->dwWin32ExitCode == kNoError) return 0;
    if (status->dwWin32ExitCode != kErrorServiceSpecificError) return 1;
    uint32_t code = status->dwServiceSpecificExitCode;
    // A specific code of 3 gives 3, while 0 and 256 (kAbortExitCode) both give 1, so a failure
    // never turns into exit status 0.
    return code >= 1 && code <= 255 ? static_cast<int>(code) : 1;
}

int ServiceExitStatus()
{
    OsEnterStatusLock();
    int exitStatus = ExitStatusOfReport(&serviceStatus);
    OsLeaveStatusLock();
    return exitStatus;
}

void ResetServiceState()
{
    serviceStatus = ServiceStatusRecord();
    statusHandle = nullptr;
    checkPointCounter = 1;
    finalReportMade = false;
    serviceLaunchVector = LaunchVector();
    ResetOutputState();
    ResetStopState();
}
