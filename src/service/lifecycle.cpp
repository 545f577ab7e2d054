#include <stdio.h>

#include "service/service.h"

#include "base/base.h"
#include "launcher/launcher.h"
#include "service/output.h"
#include "service/status.h"

LaunchVector serviceLaunchVector;

namespace {

const uint32_t kStartWaitHint = 3000;

// A launcher failure stops the service with a service-specific exit code,
// so that the service control manager sees a failure and its recovery
// actions can fire; an error logged earlier keeps precedence.
void ReportFinalStatus(int launcherResult)
{
    uint32_t exitCode = lastServiceError;
    uint32_t specificExitCode = 0;
    if (exitCode == kNoError && launcherResult != 0) {
        char message[64];
        snprintf(message, sizeof message, "The Java application ended with exit code %d.",
                 launcherResult);
        WriteErrorEvent(kErrorServiceSpecificError, message);
        exitCode = kErrorServiceSpecificError;
        specificExitCode = static_cast<uint32_t>(launcherResult);
    }
    ReportServiceStopped(exitCode, specificExitCode);
}

// A failure is logged where it happens; main runs all the same.
void NoteMainRunning()
{
    ReportMainRunning();
}

}  // namespace

void ServiceMain(uint32_t, char**)
{
    statusHandle = OsRegisterServiceHandler(serviceConfig.serviceName, ServiceControlHandler);
    if (statusHandle == nullptr) return;
    PrepareServiceProcess();
    serviceStatus.dwServiceType = kServiceWin32OwnProcess;
    serviceStatus.dwServiceSpecificExitCode = 0;
    SetMainStartFunction(NoteMainRunning);
    int launcherResult = 0;
    if (ReportServiceStatus(kServiceStartPending, kNoError, kStartWaitHint)) {
        launcherResult = StartJavaService(serviceLaunchVector.argc, serviceLaunchVector.argv);
    }
    ReportFinalStatus(launcherResult);
}

int StartJavaService(int argc, char** argv)
{
    for (int step = 0; step < 4; step++) {
        if (!ReportServiceStatus(kServiceStartPending, kNoError, kStartWaitHint)) return 0;
    }
    if (!ReportServiceStatus(kServiceRunning, kNoError, 0)) return 0;
    return RunJavaMain(argc, argv);
}

void ServiceControlHandler(uint32_t control)
{
    if (control == kServiceControlStop) {
        ReportServiceStatus(kServiceStopPending, kNoError, 0);
        RequestStop();
        return;
    }
    ReportCurrentServiceStatus();
}

int RunConsoleDebug(int argc, char** argv)
{
    printf("Debugging %s.\n", serviceConfig.displayName);
    OsAddConsoleHandler(ConsoleControlHandler);
    return StartJavaService(argc, argv);
}

bool ConsoleControlHandler(uint32_t event)
{
    if (event != kCtrlCEvent && event != kCtrlBreakEvent) return false;
    printf("Stopping %s.\n", serviceConfig.displayName);
    RequestStop();
    return true;
}
