#include <stdio.h>
#include <string.h>

#include "service/service.h"

#include "base/base.h"

namespace {

// Used only by the command's own thread.
char errorText[256];

const uint32_t kPollMilliseconds = 1000;

const char* LastErrorText()
{
    return FormatLastErrorText(errorText, sizeof errorText);
}

// Waits while the service is stop-pending; the last state received.
// When a query fails, the state is the last one received.
uint32_t WaitWhileStopPending(OsServiceHandle service, ServiceStatusRecord* status)
{
    OsSleep(kPollMilliseconds);
    ServiceStatusRecord queried;
    while (OsQueryServiceStatus(service, &queried)) {
        *status = queried;
        if (status->dwCurrentState != kServiceStopPending) break;
        printf(".");
        OsSleep(kPollMilliseconds);
    }
    return status->dwCurrentState;
}

void StopService(OsServiceHandle service)
{
    // The service's status as this process sees it, not the record a
    // running service reports with.
    ServiceStatusRecord status = {};
    // A stop the system does not accept (the service is not running) is
    // no failure: removal goes on.
    if (!OsControlService(service, kServiceControlStop, &status)) return;
    printf("Stopping %s.", serviceConfig.displayName);
    if (WaitWhileStopPending(service, &status) == kServiceStopped) {
        printf("\n%s stopped.\n", serviceConfig.displayName);
    } else {
        printf("\n%s failed to stop.\n", serviceConfig.displayName);
    }
}

bool ServiceManagerPresent(const char* what)
{
    if (OsServiceManagerPresent()) return true;
    printf("%s a service needs a service manager: none runs on this system.\n", what);
    return false;
}

// A whole number of seconds, up to a year; absent is 0.
bool ParseSeconds(const char* text, uint32_t* seconds)
{
    *seconds = 0;
    if (text == nullptr) return true;
    const uint32_t kYear = 366u * 24 * 3600;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9') return false;
        *seconds = *seconds * 10 + static_cast<uint32_t>(*c - '0');
        if (*seconds > kYear) return false;
    }
    return true;
}

bool ReadSeconds(const char* key, const char* text, uint32_t* seconds)
{
    if (ParseSeconds(text, seconds)) return true;
    printf("Unable to install %s - %s=%s is not a whole number of seconds\n",
           serviceConfig.displayName, key, text);
    return false;
}

// Windows: a drive's path or a network path; POSIX: from the root.
bool IsAbsolutePath(const char* path, OsKind kind)
{
    if (kind != osWindows) return path[0] == '/';
    return path[0] == '\\' || (path[0] != '\0' && path[1] == ':');
}

}  // namespace

bool ServiceWorkDir(const char* iniPath, const char* workDir, OsKind kind, char* buffer,
                    size_t size)
{
    char separator = kind == osWindows ? '\\' : '/';
    int length;
    if (workDir != nullptr && IsAbsolutePath(workDir, kind)) {
        length = snprintf(buffer, size, "%s", workDir);
    } else {
        const char* last = strrchr(iniPath, separator);
        int directoryLength = last == nullptr ? 0 : static_cast<int>(last - iniPath);
        if (directoryLength == 0 && last != nullptr) directoryLength = 1;  // the root
        length = workDir == nullptr
                     ? snprintf(buffer, size, "%.*s", directoryLength, iniPath)
                     : snprintf(buffer, size, "%.*s%c%s", directoryLength, iniPath, separator,
                                workDir);
    }
    return length > 0 && static_cast<size_t>(length) < size;
}

bool InstallService()
{
    if (!ServiceManagerPresent("Installing")) return false;
    char path[512];
    if (OsExecutablePath(path, sizeof path) == 0) {
        const char* text = LastErrorText();
        printf("Unable to install %s - %s\n", serviceConfig.displayName, text);
        return false;
    }
    ServiceInstallSettings settings = {};
    if (!ReadSeconds("restart", serviceConfig.restart, &settings.restartSeconds) ||
        !ReadSeconds("stoptimeout", serviceConfig.stopTimeout, &settings.stopTimeoutSeconds)) {
        return false;
    }
    char iniPath[kModulePathSize];
    IniPathForModule(iniPath);
    char workDir[kModulePathSize];
    if (!ServiceWorkDir(iniPath, serviceConfig.workDir, OsCurrentKind(), workDir,
                        sizeof workDir)) {
        printf("Unable to install %s - no working directory from workdir=%s\n",
               serviceConfig.displayName, serviceConfig.workDir ? serviceConfig.workDir : "");
        return false;
    }
    OsServiceHandle manager = OsOpenServiceManager();
    if (manager == nullptr) {
        printf("OpenSCManager failed - %s\n", LastErrorText());
        return false;
    }
    settings.serviceName = serviceConfig.serviceName;
    settings.displayName = serviceConfig.displayName;
    settings.executablePath = path;
    settings.description = serviceConfig.description;
    settings.workDir = workDir;
    settings.account = serviceConfig.account;
    OsServiceHandle service = OsCreateService(manager, &settings);
    bool installed = service != nullptr;
    if (installed) {
        printf("%s installed.\n", serviceConfig.displayName);
        OsCloseServiceHandle(service);
    } else {
        printf("CreateService failed - %s\n", LastErrorText());
    }
    OsCloseServiceHandle(manager);
    return installed;
}

bool RemoveService()
{
    if (!ServiceManagerPresent("Removing")) return false;
    OsServiceHandle manager = OsOpenServiceManager();
    if (manager == nullptr) {
        printf("OpenSCManager failed - %s\n", LastErrorText());
        return false;
    }
    OsServiceHandle service = OsOpenService(manager, serviceConfig.serviceName);
    if (service == nullptr) {
        printf("OpenService failed - %s\n", LastErrorText());
        OsCloseServiceHandle(manager);
        return false;
    }
    StopService(service);
    bool removed = OsDeleteService(service);
    if (removed) {
        printf("%s removed.\n", serviceConfig.displayName);
    } else {
        printf("DeleteService failed - %s\n", LastErrorText());
    }
    OsCloseServiceHandle(service);
    OsCloseServiceHandle(manager);
    return removed;
}
