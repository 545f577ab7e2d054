#include <stdio.h>
#include <stdlib.h>

#include <atomic>

#include "service/service.h"

#include "base/base.h"
#include "launcher/launcher.h"
#include "service/output.h"
#include "service/status.h"

LaunchVector serviceLaunchVector;
// Set by the runtime's exiting thread in its exit hook; read by the main
// thread once the dispatcher has returned.
std::atomic<bool> runtimeExiting{false};

namespace {

const uint32_t kStartWaitHint = 3000;

// A non-zero end stops the service with a service-specific exit code, so
// that the service control manager sees a failure and its recovery
// actions can fire; an error logged earlier keeps precedence.
void ReportFinalStatus(int launcherResult)
{
    uint32_t exitCode = lastServiceError;
    if (exitCode != kNoError || launcherResult == 0) {
        ReportServiceStopped(exitCode, 0);
        return;
    }
    char message[64];
    snprintf(message, sizeof message, "The Java application ended with exit code %d.",
             launcherResult);
    ReportServiceStopped(kErrorServiceSpecificError, static_cast<uint32_t>(launcherResult),
                         message);
}

bool IsStopControl(uint32_t control)
{
    return control == kServiceControlStop || control == kServiceControlShutdown ||
           control == kServiceControlPreshutdown;
}

// The checks -install made: a value the service would not read as its
// administrator meant ends the start, said on standard error and as an
// event in service mode.
bool CheckConfigAtStart()
{
    GrowingText sentence = {nullptr, 0, 0};
    bool taken = CheckServiceConfig(&sentence);
    if (!taken) {
        AppendText(&sentence, ".", 1);
        fprintf(stderr, "%s\n", sentence.text);
        if (!consoleDebugMode) WriteErrorEvent(kErrorServiceSpecificError, sentence.text);
    }
    free(sentence.text);
    return taken;
}

// A failure is logged where it happens; main runs all the same.
void NoteMainRunning()
{
    ReportMainRunning();
}

}  // namespace

// Both run on the runtime's exiting thread, where no Java code may run:
// they only write the event and the report.
void ReportApplicationExit(int code)
{
    runtimeExiting = true;
    ReportFinalStatus(code);
}

void ReportRuntimeHalt(uint32_t code, const char* event)
{
    runtimeExiting = true;
    ReportServiceStopped(kErrorServiceSpecificError, code, event);
}

void ReportRuntimeAbort()
{
    uint32_t exitCode = lastServiceError;
    if (exitCode != kNoError) {
        ReportServiceStopped(exitCode, kAbortExitCode);
        return;
    }
    ReportServiceStopped(kErrorServiceSpecificError, kAbortExitCode,
                         "The Java virtual machine aborted.");
}

void ServiceMain(uint32_t, char**)
{
    if (!RegisterServiceStatus(serviceConfig.serviceName, ServiceControlHandler)) return;
    PrepareServiceProcess();
    SetVmEndFunctions(ReportApplicationExit, ReportRuntimeAbort);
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
    if (!CheckConfigAtStart()) {
        // The refusal is the event: no application ran to end with 1.
        ReportServiceStopped(kErrorServiceSpecificError, 1);
        return 1;
    }
    ReadStopSettings();
    StartStopThread();
    return RunJavaMain(argc, argv);
}

// Shutdown and preshutdown are stops too: without them the system ends
// the runtime without its shutdown hooks.
void ServiceControlHandler(uint32_t control)
{
    if (IsStopControl(control)) {
        // A repeated stop is merged with the first: nothing new to report,
        // and no extension of the time the first report asked for.
        if (!StopRequested()) {
            ReportServiceStatus(kServiceStopPending, kNoError, CurrentStopWaitHint());
        }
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

void AwaitRuntimeExit()
{
    // The runtime ends the process itself, with the code just reported,
    // once its exit hook has returned: the main thread must not cut that
    // short. Bounded, should the runtime never get there.
    const uint32_t kRuntimeExitGraceMillis = 5000;
    if (runtimeExiting) OsSleep(kRuntimeExitGraceMillis);
}
