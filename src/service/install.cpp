// The administration commands: install and remove the service, start and
// stop it, and tell its status. Each runs once in a process of its own,
// started from a console, and answers true when it did what it was asked.
#include <stdio.h>
#include <string.h>

#include "service/service.h"

#include "base/base.h"
#include "service/output.h"

namespace {

// Used only by the command's own thread.
char errorText[256];

const uint32_t kPollMilliseconds = 1000;

const char* LastErrorText()
{
    return FormatLastErrorText(errorText, sizeof errorText);
}

// Waits while the service stays in state; the last state received.
// When a query fails, the state is the last one received.
uint32_t WaitWhileInState(OsServiceHandle service, uint32_t state, ServiceStatusRecord* status)
{
    OsSleep(kPollMilliseconds);
    ServiceStatusRecord queried;
    while (OsQueryServiceStatus(service, &queried)) {
        *status = queried;
        if (status->dwCurrentState != state) break;
        printf(".");
        OsSleep(kPollMilliseconds);
    }
    return status->dwCurrentState;
}

// Sends the stop control and waits with a dot a second; false when the
// control was refused (the service is not running) or it did not stop.
bool StopAndWait(OsServiceHandle service)
{
    // The service's status as this process sees it, not the record a
    // running service reports with.
    ServiceStatusRecord status = {};
    if (!OsControlService(service, kServiceControlStop, &status)) return false;
    printf("Stopping %s.", serviceConfig.displayName);
    if (WaitWhileInState(service, kServiceStopPending, &status) == kServiceStopped) {
        printf("\n%s stopped.\n", serviceConfig.displayName);
        return true;
    }
    printf("\n%s failed to stop.\n", serviceConfig.displayName);
    return false;
}

bool ServiceManagerPresent(const char* what)
{
    if (OsServiceManagerPresent()) return true;
    printf("%s a service needs a service manager: none runs on this system.\n", what);
    return false;
}

// The installed service, opened for a command; null after its message.
OsServiceHandle OpenInstalledService(OsServiceHandle* manager)
{
    *manager = OsOpenServiceManager();
    if (*manager == nullptr) {
        printf("OpenSCManager failed - %s\n", LastErrorText());
        return nullptr;
    }
    OsServiceHandle service = OsOpenService(*manager, serviceConfig.serviceName);
    if (service == nullptr) {
        printf("OpenService failed - %s\n", LastErrorText());
        OsCloseServiceHandle(*manager);
    }
    return service;
}

void CloseInstalledService(OsServiceHandle service, OsServiceHandle manager)
{
    OsCloseServiceHandle(service);
    OsCloseServiceHandle(manager);
}

// A configuration that is not there installs a service nobody can start.
bool ConfigurationPresent()
{
    if (serviceConfig.iniPresent) return true;
    char iniPath[kModulePathSize];
    bool named = OsExecutablePath(iniPath, sizeof iniPath) != 0 &&
                 IniPathFromExecutable(iniPath, sizeof iniPath, OsCurrentKind());
    printf("Unable to install: the configuration file %s cannot be read.\n",
           named ? iniPath : "beside the executable");
    return false;
}

// Registers the service and its event source; on failure nothing stays.
bool CreateServiceAndSource(OsServiceHandle manager, const ServiceInstallSettings* settings)
{
    OsServiceHandle service = OsCreateService(manager, settings);
    if (service == nullptr) {
        printf("CreateService failed - %s\n", LastErrorText());
        return false;
    }
    bool done = OsConfigureService(service, settings);
    if (!done) {
        printf("ChangeServiceConfig2 failed - %s\n", LastErrorText());
    } else {
        done = OsAddEventSource(settings->serviceName, settings->executablePath);
        if (!done) {
            printf("Unable to register the event source %s - %s\n", settings->serviceName,
                   LastErrorText());
        }
    }
    if (!done) OsDeleteService(service);
    OsCloseServiceHandle(service);
    return done;
}

const char* StateName(uint32_t state)
{
    static const char* const kNames[] = {"unknown", "stopped", "start pending", "stop pending",
                                         "running", "continue pending", "pause pending", "paused"};
    return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "unknown";
}

}  // namespace

bool InstallService()
{
    if (!ServiceManagerPresent("Installing")) return false;
    if (!ConfigurationPresent()) return false;
    ServiceInstallSettings settings;
    if (!ReadInstallSettings(&settings)) return false;
    char path[kModulePathSize];
    if (OsExecutablePath(path, sizeof path) == 0) {
        const char* text = LastErrorText();
        printf("Unable to install %s - %s\n", serviceConfig.displayName, text);
        return false;
    }
    // Quoted, so that a path with blanks starts this executable and no other.
    char commandLine[sizeof path + 2];
    snprintf(commandLine, sizeof commandLine, "\"%s\"", path);
    settings.executablePath = path;
    settings.commandLine = commandLine;
    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    char workDir[kLogPathSize];
    if (!ServiceWorkDir(iniPath, serviceConfig.workDir, OsCurrentKind(), workDir,
                        sizeof workDir)) {
        printf("Unable to install: workdir=%s is too long.\n",
               serviceConfig.workDir != nullptr ? serviceConfig.workDir : "");
        return false;
    }
    settings.workDir = workDir;
    if (!CheckUnitValues(&settings, OsCurrentKind())) return false;
    OsServiceHandle manager = OsOpenServiceManager();
    if (manager == nullptr) {
        printf("OpenSCManager failed - %s\n", LastErrorText());
        return false;
    }
    bool installed = CreateServiceAndSource(manager, &settings);
    if (installed) printf("%s installed.\n", serviceConfig.displayName);
    OsCloseServiceHandle(manager);
    return installed;
}

bool RemoveService()
{
    if (!ServiceManagerPresent("Removing")) return false;
    OsServiceHandle manager;
    OsServiceHandle service = OpenInstalledService(&manager);
    if (service == nullptr) return false;
    // A stop the system does not accept (the service is not running) is
    // no failure: removal goes on.
    StopAndWait(service);
    bool removed = OsDeleteService(service);
    if (removed) {
        printf("%s removed.\n", serviceConfig.displayName);
    } else {
        printf("DeleteService failed - %s\n", LastErrorText());
    }
    CloseInstalledService(service, manager);
    // A source that was never registered (installed by an older build) is
    // no failure either.
    if (removed && !OsDeleteEventSource(serviceConfig.serviceName) && OsLastError() != 2) {
        printf("Unable to remove the event source %s - %s\n", serviceConfig.serviceName,
               LastErrorText());
        return false;
    }
    return removed;
}

bool StartInstalledService()
{
    if (!ServiceManagerPresent("Starting")) return false;
    OsServiceHandle manager;
    OsServiceHandle service = OpenInstalledService(&manager);
    if (service == nullptr) return false;
    bool started = OsStartService(service);
    if (!started) {
        printf("StartService failed - %s\n", LastErrorText());
    } else {
        printf("Starting %s.", serviceConfig.displayName);
        ServiceStatusRecord status = {};
        status.dwCurrentState = kServiceStartPending;
        started = WaitWhileInState(service, kServiceStartPending, &status) == kServiceRunning;
        if (started) {
            printf("\n%s started.\n", serviceConfig.displayName);
        } else {
            printf("\n%s failed to start: %s, exit code %u, service exit code %u.\n",
                   serviceConfig.displayName, StateName(status.dwCurrentState),
                   status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
        }
    }
    CloseInstalledService(service, manager);
    return started;
}

bool StopInstalledService()
{
    if (!ServiceManagerPresent("Stopping")) return false;
    OsServiceHandle manager;
    OsServiceHandle service = OpenInstalledService(&manager);
    if (service == nullptr) return false;
    ServiceStatusRecord status = {};
    bool stopped = false;
    if (!OsControlService(service, kServiceControlStop, &status)) {
        printf("ControlService failed - %s\n", LastErrorText());
    } else {
        printf("Stopping %s.", serviceConfig.displayName);
        stopped = WaitWhileInState(service, kServiceStopPending, &status) == kServiceStopped;
        printf(stopped ? "\n%s stopped.\n" : "\n%s failed to stop.\n", serviceConfig.displayName);
    }
    CloseInstalledService(service, manager);
    return stopped;
}

bool PrintServiceStatus()
{
    if (!ServiceManagerPresent("Querying")) return false;
    OsServiceHandle manager;
    OsServiceHandle service = OpenInstalledService(&manager);
    if (service == nullptr) return false;
    ServiceStatusRecord status = {};
    uint32_t processId = 0;
    bool queried = OsQueryServiceProcess(service, &status, &processId);
    if (queried) {
        printf("%s: %s, process id %u, exit code %u, service exit code %u.\n",
               serviceConfig.displayName, StateName(status.dwCurrentState), processId,
               status.dwWin32ExitCode, status.dwServiceSpecificExitCode);
    } else {
        printf("QueryServiceStatusEx failed - %s\n", LastErrorText());
    }
    CloseInstalledService(service, manager);
    return queried;
}
