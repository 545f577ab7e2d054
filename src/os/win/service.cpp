#include <windows.h>

#include <stdio.h>

#include "os/os.h"

namespace {

// The platform calls its entries with its own convention, which the shared
// code does not spell; these forward to the shared functions.
ServiceMainFunction serviceMainFunction;
ServiceHandlerFunction serviceHandlerFunction;

VOID WINAPI ServiceMainEntry(DWORD argc, LPSTR* argv)
{
    serviceMainFunction(argc, argv);
}

// The extended handler: only it is sent preshutdown.
DWORD WINAPI ServiceHandlerEntry(DWORD control, DWORD, LPVOID, LPVOID)
{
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

}  // namespace

bool OsStartServiceDispatcher(const char* serviceName, ServiceMainFunction serviceMain)
{
    serviceMainFunction = serviceMain;
    SERVICE_TABLE_ENTRYA table[2] = {
        {const_cast<LPSTR>(serviceName), ServiceMainEntry},
        {nullptr, nullptr},
    };
    return StartServiceCtrlDispatcherA(table) != FALSE;
}

OsStatusHandle OsRegisterServiceHandler(const char* serviceName, ServiceHandlerFunction handler)
{
    serviceHandlerFunction = handler;
    return reinterpret_cast<OsStatusHandle>(
        RegisterServiceCtrlHandlerExA(serviceName, ServiceHandlerEntry, nullptr));
}

bool OsSetServiceStatus(OsStatusHandle handle, const ServiceStatusRecord* status)
{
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
    return Opaque(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

OsServiceHandle OsCreateService(OsServiceHandle manager, const ServiceInstallSettings* settings)
{
    // Quoted, so that a path with blanks starts this executable and no other.
    char commandLine[MAX_PATH * 2 + 3];
    int length = snprintf(commandLine, sizeof commandLine, "\"%s\"", settings->executablePath);
    if (length < 0 || static_cast<size_t>(length) >= sizeof commandLine) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // An empty list, not a null one: no dependencies at all.
    return Opaque(CreateServiceA(Handle(manager), settings->serviceName, settings->displayName,
                                 SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, commandLine, nullptr,
                                 nullptr, "\0\0", nullptr, nullptr));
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
    SERVICE_STATUS record = {};
    if (!ControlService(Handle(service), control, &record)) return false;
    CopyStatus(record, status);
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
    return DeleteService(Handle(service)) != FALSE;
}

void OsCloseServiceHandle(OsServiceHandle handle)
{
    CloseServiceHandle(Handle(handle));
}
