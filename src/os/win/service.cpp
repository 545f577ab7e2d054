/*
 * Covers both sides of a Windows service: being one and managing one. To run,
 * OsStartServiceDispatcher stores the main function and hands the calling thread to the platform,
 * which calls back through ServiceMainEntry; the service then registers its control handler and
 * reports its states with the handle it gets. To manage, a manager handle leads to a service
 * handle by creating or opening, and that one is configured, started, controlled, queried or
 * deleted. Handles of both kinds end in OsCloseServiceHandle. The two stored functions are the
 * only shared state, and each is set before the platform can call it.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include "os/os.h"

namespace {

// The platform calls its entries with its own convention, which the shared
// code does not spell; these forward to the shared functions.
ServiceMainFunction serviceMainFunction;
// One slot for each function, so the process can host a single service, as the one-entry table and
// the own-process type also have it.
ServiceHandlerFunction serviceHandlerFunction;

// Runs on a thread that the dispatcher creates, not on the one that called
// OsStartServiceDispatcher.
VOID WINAPI ServiceMainEntry(DWORD argc, LPSTR* argv)
{
    serviceMainFunction(argc, argv);
}

// The extended handler: only it is sent preshutdown.
DWORD WINAPI ServiceHandlerEntry(DWORD control, DWORD, LPVOID, LPVOID)
{
    // The handler's view is the control code alone; event type, event data and context are
    // dropped. NO_ERROR is answered for each control, whatever the handler did with it.
    serviceHandlerFunction(control);
    return NO_ERROR;
}

SC_HANDLE Handle(OsServiceHandle handle)
{
    return reinterpret_cast<SC_HANDLE>(handle);
}

OsServiceHandle Opaque(SC_HANDLE handle)
{
    return reinterpret_cast<OsServiceHandle>(handle);
}

void CopyStatus(const SERVICE_STATUS& from, ServiceStatusRecord* to)
{
    to->dwServiceType = from.dwServiceType;
    to->dwCurrentState = from.dwCurrentState;
    to->dwControlsAccepted = from.dwControlsAccepted;
    to->dwWin32ExitCode = from.dwWin32ExitCode;
    to->dwServiceSpecificExitCode = from.dwServiceSpecificExitCode;
    to->dwCheckPoint = from.dwCheckPoint;
    to->dwWaitHint = from.dwWaitHint;
}

// Must hold the virtual account's prefix and the service name: 11 characters, up to 256 for the
// name and the NUL make 268.
const size_t kAccountSize = 300;
const size_t kDependenciesSize = 1024;

// A delayed start is an automatic one to the service manager; SetDelayedStart adds the delay after
// creation.
DWORD StartType(ServiceStartType startType)
{
    switch (startType) {
    case startAuto:
    case startDelayed:
        return SERVICE_AUTO_START;
    case startManual:
        return SERVICE_DEMAND_START;
    case startDisabled:
        return SERVICE_DISABLED;
    }
    return SERVICE_AUTO_START;
}

// Writes the account in the form CreateService expects. False means that the name did not fit or
// that the account has none on Windows.
bool AccountName(const ServiceInstallSettings* settings, char* buffer, size_t size)
{
    // Stays 0 for an account without a name here, which the final test then refuses.
    int length = 0;
    switch (settings->account) {
    case accountLocalSystem:
        length = snprintf(buffer, size, "LocalSystem");
        break;
    case accountLocalService:
        length = snprintf(buffer, size, "NT AUTHORITY\\LocalService");
        break;
    case accountNetworkService:
        length = snprintf(buffer, size, "NT AUTHORITY\\NetworkService");
        break;
    case accountVirtual:
        // A service called "demo" gets the account NT SERVICE\demo.
        length = snprintf(buffer, size, "NT SERVICE\\%s", settings->serviceName);
        break;
    case accountUser:  // a Linux user: refused when the INI file was read
        break;
    }
    return length > 0 && static_cast<size_t>(length) < size;
}

// The service manager's form of a list: each name NUL-terminated, one more
// NUL at the end; an empty list, not a null one, for no dependencies.
bool DependencyList(const char* const* names, char* buffer, size_t size)
{
    size_t used = 0;
    for (; names != nullptr && *names != nullptr; names++) {
        size_t length = strlen(*names) + 1;
        // The extra 1 keeps a byte for the list's own NUL. "Tcpip" and "Afd" use 6 + 4 = 10 bytes,
        // and the last NUL makes 11.
        if (used + length + 1 > size) return false;
        memcpy(buffer + used, *names, length);
        used += length;
    }
    buffer[used] = '\0';
    // An empty list is written as two NULs, so the buffer must hold at least 2 bytes.
    if (used == 0) buffer[1] = '\0';
    return true;
}

// The settings without texts go through the wide call: their records are
// the same for both, and Wine's ANSI call takes only the ones with texts.
bool SetNumbers(SC_HANDLE service, DWORD level, void* info)
{
    return ChangeServiceConfig2W(service, level, info) != FALSE;
}

bool SetDescription(SC_HANDLE service, const char* description)
{
    // No description given: the service's is left as it is.
    if (description == nullptr) return true;
    SERVICE_DESCRIPTIONA info = {const_cast<LPSTR>(description)};
    return ChangeServiceConfig2A(service, SERVICE_CONFIG_DESCRIPTION, &info) != FALSE;
}

bool SetDelayedStart(SC_HANDLE service, ServiceStartType startType)
{
    // A newly created service has no delay, so the other start types need no call. Nothing here
    // takes a delay away again.
    if (startType != startDelayed) return true;
    SERVICE_DELAYED_AUTO_START_INFO info = {TRUE};
    return SetNumbers(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info);
}

// A restart after every failure, the count reset after a day; a service
// that stops with a non-zero exit code counts as failed, not only a crash.
bool SetRestart(SC_HANDLE service, uint32_t restartSeconds)
{
    // Zero asks for no restart and leaves the failure settings untouched.
    if (restartSeconds == 0) return true;
    // The delay is in milliseconds: 5 seconds become 5000. The product fits 32 bits up to 4294967
    // seconds.
    SC_ACTION action = {SC_ACTION_RESTART, restartSeconds * 1000};
    SERVICE_FAILURE_ACTIONSA actions = {};
    actions.dwResetPeriod = 24 * 60 * 60;
    // One action is enough, because the service manager repeats the last one for all later
    // failures.
    actions.cActions = 1;
    actions.lpsaActions = &action;
    if (!ChangeServiceConfig2A(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) return false;
    // Without this flag the actions run only when the process ends without having reported that it
    // stopped.
    SERVICE_FAILURE_ACTIONS_FLAG flag = {TRUE};
    return SetNumbers(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
}

bool SetPreshutdownTimeout(SC_HANDLE service, uint32_t timeout)
{
    // Zero keeps the system's own preshutdown timeout. Other values are in milliseconds.
    if (timeout == 0) return true;
    SERVICE_PRESHUTDOWN_INFO info = {timeout};
    return SetNumbers(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &info);
}

}  // namespace

// Blocks until the service has stopped. In a process that the service manager did not start, such
// as one run from a console, it fails with ERROR_FAILED_SERVICE_CONTROLLER_CONNECT.
bool OsStartServiceDispatcher(const char* serviceName, ServiceMainFunction serviceMain)
{
    serviceMainFunction = serviceMain;
    // The null entry marks the end of the table.
    SERVICE_TABLE_ENTRYA table[2] = {
        {const_cast<LPSTR>(serviceName), ServiceMainEntry},
        {nullptr, nullptr},
    };
    return StartServiceCtrlDispatcherA(table) != FALSE;
}

OsStatusHandle OsRegisterServiceHandler(const char* serviceName, ServiceHandlerFunction handler)
{
    // Stored before registering, since a control may arrive as soon as the handler is known to the
    // platform.
    serviceHandlerFunction = handler;
    return reinterpret_cast<OsStatusHandle>(
        RegisterServiceCtrlHandlerExA(serviceName, ServiceHandlerEntry, nullptr));
}

bool OsSetServiceStatus(OsStatusHandle handle, const ServiceStatusRecord* status)
{
    // Left uninitialised because all seven of its members are assigned below.
    SERVICE_STATUS record;
    record.dwServiceType = status->dwServiceType;
    record.dwCurrentState = status->dwCurrentState;
    record.dwControlsAccepted = status->dwControlsAccepted;
    record.dwWin32ExitCode = status->dwWin32ExitCode;
    record.dwServiceSpecificExitCode = status->dwServiceSpecificExitCode;
    record.dwCheckPoint = status->dwCheckPoint;
    record.dwWaitHint = status->dwWaitHint;
    return SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(handle), &record) != FALSE;
}

bool OsServiceManagerPresent()
{
    return true;
}

OsServiceHandle OsOpenServiceManager()
{
    // Full access normally takes an elevated administrator; without it the result is null and the
    // last error tells why.
    return Opaque(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

OsServiceHandle OsCreateService(OsServiceHandle manager, const ServiceInstallSettings* settings)
{
    char account[kAccountSize];
    char dependencies[kDependenciesSize];
    // Both texts are built before the service is created, so a failure here leaves nothing to
    // undo. An account without a Windows name ends with the same error as a text that is too long.
    if (!AccountName(settings, account, sizeof account) ||
        !DependencyList(settings->dependencies, dependencies, sizeof dependencies)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nullptr;
    }
    // A null account means LocalSystem. The password stays null, as the built-in and virtual
    // accounts have none. Description, delay, restart and preshutdown timeout are not part of this
    // call; OsConfigureService sets them.
    return Opaque(CreateServiceA(
        Handle(manager), settings->serviceName, settings->displayName, SERVICE_ALL_ACCESS,
        SERVICE_WIN32_OWN_PROCESS, StartType(settings->startType), SERVICE_ERROR_NORMAL,
        settings->commandLine, nullptr, nullptr, dependencies,
        settings->account == accountLocalSystem ? nullptr : account, nullptr));
}

bool OsConfigureService(OsServiceHandle service, const ServiceInstallSettings* settings)
{
    SC_HANDLE handle = Handle(service);
    // Stops at the first setting that fails, so the last error is that one's. Settings made before
    // it stay, and the service is not removed.
    return SetDescription(handle, settings->description) &&
           SetDelayedStart(handle, settings->startType) &&
           SetRestart(handle, settings->restartSeconds) &&
           SetPreshutdownTimeout(handle, settings->shutdownTimeoutMillis);
}

bool OsReportMainRunning(OsStatusHandle)
{
    return true;
}

OsServiceHandle OsOpenService(OsServiceHandle manager, const char* serviceName)
{
    return Opaque(OpenServiceA(Handle(manager), serviceName, SERVICE_ALL_ACCESS));
}

bool OsControlService(OsServiceHandle service, uint32_t control, ServiceStatusRecord* status)
{
    // The caller's status is written only on success. It shows the state just after the control
    // was sent, so a stop may still be pending; OsQueryServiceStatus tells when it is done.
    SERVICE_STATUS record = {};
    if (!ControlService(Handle(service), control, &record)) return false;
    CopyStatus(record, status);
    return true;
}

bool OsStartService(OsServiceHandle service)
{
    // Success means that the start was accepted; the service may still be starting.
    return StartServiceA(Handle(service), 0, nullptr) != FALSE;
}

bool OsQueryServiceProcess(OsServiceHandle service, ServiceStatusRecord* status,
                           uint32_t* processId)
{
    // The extended query is used for the process id, which the plain status lacks. Its record is
    // another type, so CopyStatus cannot take it and the members are copied here.
    SERVICE_STATUS_PROCESS record = {};
    DWORD needed = 0;
    if (!QueryServiceStatusEx(Handle(service), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<LPBYTE>(&record), sizeof record, &needed)) {
        return false;
    }
    status->dwServiceType = record.dwServiceType;
    status->dwCurrentState = record.dwCurrentState;
    status->dwControlsAccepted = record.dwControlsAccepted;
    status->dwWin32ExitCode = record.dwWin32ExitCode;
    status->dwServiceSpecificExitCode = record.dwServiceSpecificExitCode;
    status->dwCheckPoint = record.dwCheckPoint;
    status->dwWaitHint = record.dwWaitHint;
    *processId = record.dwProcessId;
    return true;
}

bool OsQueryServiceStatus(OsServiceHandle service, ServiceStatusRecord* status)
{
    SERVICE_STATUS record = {};
    if (!QueryServiceStatus(Handle(service), &record)) return false;
    CopyStatus(record, status);
    return true;
}

bool OsDeleteService(OsServiceHandle service)
{
    // Only marks the service for deletion: it goes once it has stopped and all open handles to it
    // are closed.
    return DeleteService(Handle(service)) != FALSE;
}

void OsCloseServiceHandle(OsServiceHandle handle)
{
    CloseServiceHandle(Handle(handle));
}
