#include <stdio.h>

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
    printf("%s a service needs the Windows build: this system has no service control manager.\n",
           what);
    return false;
}

}  // namespace

void InstallService()
{
    if (!ServiceManagerPresent("Installing")) return;
    char path[512];
    if (OsExecutablePath(path, sizeof path) == 0) {
        const char* text = LastErrorText();
        printf("Unable to install %s - %s\n", serviceConfig.displayName, text);
        return;
    }
    OsServiceHandle manager = OsOpenServiceManager();
    if (manager == nullptr) {
        printf("OpenSCManager failed - %s\n", LastErrorText());
        return;
    }
    // Quoted, so that a path with blanks starts this executable and no other.
    char commandLine[sizeof path + 2];
    snprintf(commandLine, sizeof commandLine, "\"%s\"", path);
    OsServiceHandle service = OsCreateService(manager, serviceConfig.serviceName,
                                              serviceConfig.displayName, commandLine);
    if (service != nullptr) {
        printf("%s installed.\n", serviceConfig.displayName);
        OsCloseServiceHandle(service);
    } else {
        printf("CreateService failed - %s\n", LastErrorText());
    }
    OsCloseServiceHandle(manager);
}

void RemoveService()
{
    if (!ServiceManagerPresent("Removing")) return;
    OsServiceHandle manager = OsOpenServiceManager();
    if (manager == nullptr) {
        printf("OpenSCManager failed - %s\n", LastErrorText());
        return;
    }
    OsServiceHandle service = OsOpenService(manager, serviceConfig.serviceName);
    if (service == nullptr) {
        printf("OpenService failed - %s\n", LastErrorText());
        OsCloseServiceHandle(manager);
        return;
    }
    StopService(service);
    if (OsDeleteService(service)) {
        printf("%s removed.\n", serviceConfig.displayName);
    } else {
        printf("DeleteService failed - %s\n", LastErrorText());
    }
    OsCloseServiceHandle(service);
    OsCloseServiceHandle(manager);
}
