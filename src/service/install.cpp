// The administration commands: install and remove the service, start and
// stop it, and tell its status. Each runs once in a process of its own,
// started from a console, and answers true when it did what it was asked.
#include <stdio.h>
#include <stdlib.h>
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

// The steps of the commands, as their failures name them: Windows by the
// service manager's call, POSIX by what is done to the systemd unit.
enum AdminStep {
    stepOpenManager,
    stepOpenService,
    stepCreate,
    stepChange,
    stepConfigure,
    stepQueryConfig,
    stepStart,
    stepControl,
    stepQuery,
    stepDelete,
};

const char* const kStepNames[][2] = {
    {"OpenSCManager", "Reaching systemd for"},
    {"OpenService", "Reading the unit"},
    {"CreateService", "Writing the unit"},
    {"ChangeServiceConfig", "Rewriting the unit"},
    {"ChangeServiceConfig2", "Configuring the unit"},
    {"QueryServiceConfig", "Reading the unit"},
    {"StartService", "systemctl start"},
    {"ControlService", "systemctl stop"},
    {"QueryServiceStatusEx", "systemctl show"},
    {"DeleteService", "Removing the unit"},
};

// Reads the error first: the failure of the step just taken.
void SayStepFailed(AdminStep step)
{
    const char* text = LastErrorText();
    if (OsCurrentKind() == osWindows) {
        printf("%s failed - %s\n", kStepNames[step][0], text);
    } else {
        printf("%s %s.service failed - %s\n", kStepNames[step][1], serviceConfig.serviceName,
               text);
    }
}

// A failure whose meaning systemd's user knows better in words: Windows
// keeps the call's name and the system's text.
bool SayPosixMeaning(ServiceErrorKind wanted, const char* format)
{
    if (OsCurrentKind() == osWindows || OsClassifyServiceError(OsLastError()) != wanted) {
        return false;
    }
    printf(format, serviceConfig.serviceName);
    return true;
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

const char* StateName(uint32_t state)
{
    static const char* const kNames[] = {"unknown", "stopped", "start pending", "stop pending",
                                         "running", "continue pending", "pause pending", "paused"};
    return state < sizeof kNames / sizeof kNames[0] ? kNames[state] : "unknown";
}

// How many times -remove asks for a stop that a start under way refused.
const int kStopTries = 3;

// Sends the stop control and waits with a dot a second; true when the
// service has stopped, or was not running.
bool StopForRemoval(OsServiceHandle service)
{
    // The service's status as this process sees it, not the record a
    // running service reports with.
    ServiceStatusRecord status = {};
    for (int attempt = 0; attempt < kStopTries; attempt++) {
        if (OsControlService(service, kServiceControlStop, &status)) {
            printf("Stopping %s.", serviceConfig.displayName);
            uint32_t state = WaitWhileInState(service, kServiceStopPending, &status);
            printf(state == kServiceStopped ? "\n%s stopped.\n" : "\n%s failed to stop.\n",
                   serviceConfig.displayName);
            return state == kServiceStopped;
        }
        // Refused: not running, or a stop (another -remove's, say) or a
        // start under way, or another control at the same moment (Wine).
        // The application must have had its stop request before the
        // service goes: wait for that stop, or ask again.
        char refusal[256];
        FormatLastErrorText(refusal, sizeof refusal);
        if (!OsQueryServiceStatus(service, &status)) {
            SayStepFailed(stepQuery);
            return false;
        }
        uint32_t state = status.dwCurrentState;
        if (state == kServiceStopped) return true;
        printf("%s refused the stop - %s: ", serviceConfig.displayName, refusal);
        if (state != kServiceStopPending && state != kServiceStartPending) {
            printf("asking again.\n");
            OsSleep(kPollMilliseconds);
            continue;
        }
        // No limit of its own, as -stop has none: the service bounds its
        // stop with stoptimeout and exitgrace, and where they ask for "as
        // long as it takes" -remove would be wrong to give up sooner.
        printf("waiting while it is %s.", StateName(state));
        state = WaitWhileInState(service, state, &status);
        printf("\n");
        if (state == kServiceStopped) {
            printf("%s stopped.\n", serviceConfig.displayName);
            return true;
        }
    }
    printf("%s did not stop.\n", serviceConfig.displayName);
    return false;
}

// One command at a time for the service: another one's control could be
// lost in the service manager while this one's is delivered.
void LockServiceCommands()
{
    if (OsLockServiceCommands(serviceConfig.serviceName, false)) return;
    printf("Waiting until another command on %s has ended.\n", serviceConfig.displayName);
    OsLockServiceCommands(serviceConfig.serviceName, true);
}

bool ServiceManagerPresent(const char* what)
{
    if (!OsServiceManagerPresent()) {
        printf("%s a service needs a service manager: none runs on this system.\n", what);
        return false;
    }
    LockServiceCommands();
    return true;
}

// The installed service, opened for a command; null after its message.
// A service that is not there is said in words on POSIX, and on both
// systems with missingText (the display name for its %s) when given.
OsServiceHandle OpenInstalledService(OsServiceHandle* manager, const char* missingText = nullptr)
{
    *manager = OsOpenServiceManager();
    if (*manager == nullptr) {
        SayStepFailed(stepOpenManager);
        return nullptr;
    }
    OsServiceHandle service = OsOpenService(*manager, serviceConfig.serviceName);
    if (service == nullptr) {
        if (missingText != nullptr && OsClassifyServiceError(OsLastError()) == serviceMissing) {
            printf(missingText, serviceConfig.displayName);
        } else if (!SayPosixMeaning(serviceMissing, "No unit %s.service is installed.\n")) {
            SayStepFailed(stepOpenService);
        }
        OsCloseServiceHandle(*manager);
    }
    return service;
}

void CloseInstalledService(OsServiceHandle service, OsServiceHandle manager)
{
    OsCloseServiceHandle(service);
    OsCloseServiceHandle(manager);
}

// A configuration that is not there, or holds no [service] key, would
// register a service named and run by defaults.
bool ConfigurationPresent(const char* verb)
{
    if (serviceConfig.iniPresent && !serviceConfig.serviceKeysMissing) return true;
    char iniPath[kModulePathSize];
    bool named = OsExecutablePath(iniPath, sizeof iniPath) != 0 &&
                 IniPathFromExecutable(iniPath, sizeof iniPath, OsCurrentKind());
    printf(serviceConfig.iniPresent
               ? "Unable to %s: the configuration file %s holds no [service] key.\n"
               : "Unable to %s: the configuration file %s cannot be read.\n",
           verb, named ? iniPath : "beside the executable");
    return false;
}

// What -install and -update give the service: its settings and the texts
// they point into.
struct PreparedService {
    ServiceInstallSettings settings;
    char path[kModulePathSize];
    char commandLine[kModulePathSize + 2];
    char workDir[kLogPathSize];
};

// The service manager and the configuration there, every setting read and
// checked with the running service's own rules; false after the refusal.
// doing and verb name the command: "Installing", "install".
bool PrepareService(const char* doing, const char* verb, PreparedService* prepared)
{
    if (!ServiceManagerPresent(doing) || !ConfigurationPresent(verb)) return false;
    ServiceInstallSettings* settings = &prepared->settings;
    GrowingText message = {nullptr, 0, 0};
    if (!ReadInstallSettings(settings, &message) || !CheckServiceConfig(&message)) {
        printf("Unable to %s: %s.\n", verb, message.text);
        free(message.text);
        return false;
    }
    if (OsExecutablePath(prepared->path, sizeof prepared->path) == 0) {
        const char* text = LastErrorText();
        printf("Unable to %s %s - %s\n", verb, serviceConfig.displayName, text);
        return false;
    }
    // Quoted, so that a path with blanks starts this executable and no other.
    snprintf(prepared->commandLine, sizeof prepared->commandLine, "\"%s\"", prepared->path);
    settings->executablePath = prepared->path;
    settings->commandLine = prepared->commandLine;
    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    // The check has made sure it fits.
    ServiceWorkDir(iniPath, serviceConfig.workDir, OsCurrentKind(), prepared->workDir,
                   sizeof prepared->workDir);
    settings->workDir = prepared->workDir;
    return CheckUnitValues(settings, OsCurrentKind(), verb);
}

// Windows paths match in any case, POSIX ones exactly.
bool SamePath(const char* one, const char* other, OsKind kind)
{
    if (kind == osPosix) return strcmp(one, other) == 0;
    for (; *one != '\0' && *other != '\0'; one++, other++) {
        char a = *one >= 'A' && *one <= 'Z' ? static_cast<char>(*one - 'A' + 'a') : *one;
        char b = *other >= 'A' && *other <= 'Z' ? static_cast<char>(*other - 'A' + 'a') : *other;
        if (a != b) return false;
    }
    return *one == *other;
}

// A service of this name that runs another program is another's: a wrong
// servicename must not rewrite it, as -install would not replace it.
bool RunsThisProgram(OsServiceHandle service, const char* path)
{
    char installed[kModulePathSize];
    if (!OsQueryServiceProgram(service, installed, sizeof installed)) {
        SayStepFailed(stepQueryConfig);
        return false;
    }
    if (SamePath(installed, path, OsCurrentKind())) return true;
    printf("Unable to update: the service %s runs %s, not this program (%s): check "
           "servicename.\n",
           serviceConfig.serviceName, installed[0] != '\0' ? installed : "no program", path);
    return false;
}

bool AddEventSource(const ServiceInstallSettings* settings)
{
    if (OsAddEventSource(settings->serviceName, settings->executablePath)) return true;
    printf("Unable to register the event source %s - %s\n", settings->serviceName,
           LastErrorText());
    return false;
}

// Registers the service and its event source; on failure nothing stays.
bool CreateServiceAndSource(OsServiceHandle manager, const ServiceInstallSettings* settings)
{
    OsServiceHandle service = OsCreateService(manager, settings);
    if (service == nullptr) {
        if (!SayPosixMeaning(serviceExists,
                             "Unable to install: the unit %s.service is installed already "
                             "(-update changes its settings).\n")) {
            SayStepFailed(stepCreate);
        }
        return false;
    }
    bool done = OsConfigureService(service, settings);
    if (!done) {
        SayStepFailed(stepConfigure);
    } else {
        done = AddEventSource(settings);
    }
    if (!done) OsDeleteService(service);
    OsCloseServiceHandle(service);
    return done;
}

}  // namespace

bool InstallService()
{
    PreparedService prepared;
    if (!PrepareService("Installing", "install", &prepared)) return false;
    OsServiceHandle manager = OsOpenServiceManager();
    if (manager == nullptr) {
        SayStepFailed(stepOpenManager);
        return false;
    }
    bool installed = CreateServiceAndSource(manager, &prepared.settings);
    if (installed) printf("%s installed.\n", serviceConfig.displayName);
    OsCloseServiceHandle(manager);
    return installed;
}

bool UpdateService()
{
    PreparedService prepared;
    if (!PrepareService("Updating", "update", &prepared)) return false;
    const ServiceInstallSettings* settings = &prepared.settings;
    OsServiceHandle manager;
    OsServiceHandle service = OpenInstalledService(
        &manager, "Unable to update: %s is not installed (-install installs it).\n");
    if (service == nullptr) return false;
    if (!RunsThisProgram(service, settings->executablePath)) {
        CloseInstalledService(service, manager);
        return false;
    }
    bool updated = OsChangeService(service, settings);
    if (!updated) {
        SayStepFailed(stepChange);
    } else if (!OsConfigureService(service, settings)) {
        SayStepFailed(stepConfigure);
        updated = false;
    }
    // The message file is this executable, registered again as -install
    // registers it.
    updated = updated && AddEventSource(settings);
    ServiceStatusRecord status = {};
    if (updated) {
        printf("%s updated.\n", serviceConfig.displayName);
        if (OsQueryServiceStatus(service, &status) && status.dwCurrentState != kServiceStopped) {
            printf("It runs on as it was started: its next start takes the new settings.\n");
        }
    }
    CloseInstalledService(service, manager);
    return updated;
}

bool RemoveService()
{
    if (!ServiceManagerPresent("Removing")) return false;
    OsServiceHandle manager;
    OsServiceHandle service = OpenInstalledService(&manager);
    if (service == nullptr) return false;
    // A service whose application has not had its stop request is not
    // deleted: deleting it would end the application unasked.
    if (!StopForRemoval(service)) {
        printf("%s is not removed.\n", serviceConfig.displayName);
        CloseInstalledService(service, manager);
        return false;
    }
    bool removed = OsDeleteService(service);
    if (removed) {
        printf("%s removed.\n", serviceConfig.displayName);
    } else {
        SayStepFailed(stepDelete);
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
        SayStepFailed(stepStart);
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
        if (!SayPosixMeaning(serviceNotActive, "%s.service is not running.\n")) {
            SayStepFailed(stepControl);
        }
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
    if (!OsServiceManagerPresent()) {
        printf("Querying a service needs a service manager: none runs on this system.\n");
        return false;
    }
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
        SayStepFailed(stepQuery);
    }
    CloseInstalledService(service, manager);
    return queried;
}
