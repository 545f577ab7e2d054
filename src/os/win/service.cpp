#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "base/base.h"
#include "os/os.h"
#include "os/win/wide.h"

namespace {

// The platform calls its entries with its own convention, which the shared
// code does not spell; these forward to the shared functions.
ServiceMainFunction serviceMainFunction;
// One slot for each function, so the process can host a single service, as the one-entry table and
// the own-process type also have it.
ServiceHandlerFunction serviceHandlerFunction;

// The arguments in the process's code page, kept for the service's life.
VOID WINAPI ServiceMainEntry(DWORD argc, LPWSTR* argv)
{
    char** arguments = static_cast<char**>(calloc(argc + 1, sizeof(char*)));
    for (DWORD i = 0; arguments != nullptr && i < argc; i++) {
        arguments[i] = TextFromWide(argv[i]);
        if (arguments[i] == nullptr) arguments[i] = const_cast<char*>("");
    }
    serviceMainFunction(arguments != nullptr ? argc : 0, arguments);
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

// The account's name, null on failure and for LocalSystem (the service
// manager's default) at creation; a change must name it.
wchar_t* AccountName(const ServiceInstallSettings* settings, bool change)
{
    const char* fixed = nullptr;
    switch (settings->account) {
    case accountLocalSystem:
        if (!change) return nullptr;
        fixed = "LocalSystem";
        break;
    case accountUser:  // a Linux user: refused when the INI file was read
        return nullptr;
    case accountNamed:
        fixed = settings->userName;
        break;
    case accountLocalService:
        fixed = "NT AUTHORITY\\LocalService";
        break;
    case accountNetworkService:
        fixed = "NT AUTHORITY\\NetworkService";
        break;
    case accountVirtual: {
        const char prefix[] = "NT SERVICE\\";
        size_t length = strlen(settings->serviceName);
        char* name = static_cast<char*>(malloc(sizeof prefix + length));
        if (name == nullptr) return nullptr;
        memcpy(name, prefix, sizeof prefix - 1);
        memcpy(name + sizeof prefix - 1, settings->serviceName, length + 1);
        wchar_t* wide = WideFromText(name);
        free(name);
        return wide;
    }
    }
    return WideFromText(fixed);
}

// The service manager's form of a list: each name NUL-terminated, one more
// NUL at the end; an empty list, not a null one, for no dependencies. Made
// in the wide form: Wine's 32-bit CreateServiceA keeps only the first name.
wchar_t* DependencyList(const char* const* names)
{
    size_t size = 2;
    for (const char* const* name = names; name != nullptr && *name != nullptr; name++) {
        size += strlen(*name) + 1;
    }
    char* list = static_cast<char*>(calloc(size, 1));
    if (list == nullptr) return nullptr;
    size_t used = 0;
    for (; names != nullptr && *names != nullptr; names++) {
        size_t length = strlen(*names) + 1;
        memcpy(list + used, *names, length);
        used += length;
    }
    wchar_t* wide = WideFromBytes(list, used == 0 ? 2 : used + 1);
    free(list);
    return wide;
}

// The settings without texts go through the wide call: their records are
// the same for both, and Wine's ANSI call takes only the ones with texts.
bool SetNumbers(SC_HANDLE service, DWORD level, void* info)
{
    return ChangeServiceConfig2W(service, level, info) != FALSE;
}

// What the service holds at a level, into buffer; false when the system
// cannot tell, which counts as holding none: only a setting seen is taken
// away.
bool QuerySetting(SC_HANDLE service, DWORD level, BYTE* buffer, DWORD size)
{
    DWORD needed = 0;
    return QueryServiceConfig2W(service, level, buffer, size, &needed) != FALSE;
}

// Records with texts need room beyond their fixed part.
const DWORD kQuerySize = 8192;

bool SetDescription(SC_HANDLE service, const char* description)
{
    if (description == nullptr) {
        alignas(SERVICE_DESCRIPTIONW) BYTE held[kQuerySize];
        if (!QuerySetting(service, SERVICE_CONFIG_DESCRIPTION, held, sizeof held)) return true;
        const wchar_t* text = reinterpret_cast<SERVICE_DESCRIPTIONW*>(held)->lpDescription;
        if (text == nullptr || text[0] == L'\0') return true;
        description = "";  // an empty description deletes it
    }
    wchar_t* wide = WideFromText(description);
    if (wide == nullptr) return false;
    SERVICE_DESCRIPTIONW info = {wide};
    bool set = ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info) != FALSE;
    FreeKeepingError(wide);
    return set;
}

bool SetDelayedStart(SC_HANDLE service, ServiceStartType startType)
{
    SERVICE_DELAYED_AUTO_START_INFO info = {startType == startDelayed};
    if (!info.fDelayedAutostart) {
        SERVICE_DELAYED_AUTO_START_INFO held = {};
        if (!QuerySetting(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO,
                          reinterpret_cast<BYTE*>(&held), sizeof held) ||
            !held.fDelayedAutostart) {
            return true;
        }
    }
    return SetNumbers(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &info);
}

// A restart after every failure, the count reset after a day; a service
// that stops with a non-zero exit code counts as failed, not only a crash.
bool SetRestart(SC_HANDLE service, uint32_t restartSeconds)
{
    SC_ACTION action = {SC_ACTION_RESTART, restartSeconds * 1000};
    SERVICE_FAILURE_ACTIONSW actions = {};
    actions.lpsaActions = &action;
    if (restartSeconds != 0) {
        actions.dwResetPeriod = 24 * 60 * 60;
        actions.cActions = 1;
    } else {
        // No actions with a record given deletes the ones held.
        alignas(SERVICE_FAILURE_ACTIONSW) BYTE held[kQuerySize];
        if (!QuerySetting(service, SERVICE_CONFIG_FAILURE_ACTIONS, held, sizeof held) ||
            reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(held)->cActions == 0) {
            return true;
        }
    }
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions)) return false;
    SERVICE_FAILURE_ACTIONS_FLAG flag = {restartSeconds != 0};
    return SetNumbers(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &flag);
}

bool SetPreshutdownTimeout(SC_HANDLE service, uint32_t timeout)
{
    // Zero keeps the system's own preshutdown timeout. Other values are in milliseconds.
    if (timeout == 0) return true;
    SERVICE_PRESHUTDOWN_INFO info = {timeout};
    return SetNumbers(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, &info);
}

// The service's own SID in its token, so that the entries tether gives
// its logs and cache for that SID let it in whichever account it runs as.
// A system that cannot tell the SID's type (Wine 8, ERROR_INVALID_LEVEL)
// has no such SID to give.
bool SetUnrestrictedSid(SC_HANDLE service)
{
    SERVICE_SID_INFO held = {};
    if (!QuerySetting(service, SERVICE_CONFIG_SERVICE_SID_INFO, reinterpret_cast<BYTE*>(&held),
                      sizeof held)) {
        return GetLastError() == ERROR_INVALID_LEVEL;
    }
    if (held.dwServiceSidType == SERVICE_SID_TYPE_UNRESTRICTED) return true;
    SERVICE_SID_INFO info = {SERVICE_SID_TYPE_UNRESTRICTED};
    return SetNumbers(service, SERVICE_CONFIG_SERVICE_SID_INFO, &info);
}

}  // namespace

bool OsStartServiceDispatcher(const char* serviceName, ServiceMainFunction serviceMain)
{
    serviceMainFunction = serviceMain;
    wchar_t* name = WideFromText(serviceName);
    if (name == nullptr) return false;
    SERVICE_TABLE_ENTRYW table[2] = {
        {name, ServiceMainEntry},
        {nullptr, nullptr},
    };
    bool dispatched = StartServiceCtrlDispatcherW(table) != FALSE;
    FreeKeepingError(name);
    return dispatched;
}

OsStatusHandle OsRegisterServiceHandler(const char* serviceName, ServiceHandlerFunction handler)
{
    serviceHandlerFunction = handler;
    wchar_t* name = WideFromText(serviceName);
    if (name == nullptr) return nullptr;
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerExW(name, ServiceHandlerEntry, nullptr);
    FreeKeepingError(name);
    return reinterpret_cast<OsStatusHandle>(handle);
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
    return Opaque(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

// Each text as the service manager keeps it, null where the conversion
// failed (its error left); the account is null for LocalSystem at creation.
struct ServiceTexts {
    wchar_t* name;
    wchar_t* displayName;
    wchar_t* commandLine;
    wchar_t* dependencies;
    wchar_t* account;
};

bool MakeServiceTexts(const ServiceInstallSettings* settings, bool change, ServiceTexts* texts)
{
    *texts = {WideFromText(settings->serviceName), WideFromText(settings->displayName),
              WideFromText(settings->commandLine), DependencyList(settings->dependencies),
              AccountName(settings, change)};
    return texts->name != nullptr && texts->displayName != nullptr &&
           texts->commandLine != nullptr && texts->dependencies != nullptr &&
           (texts->account != nullptr || (settings->account == accountLocalSystem && !change));
}

void FreeServiceTexts(ServiceTexts* texts)
{
    for (wchar_t* text : {texts->name, texts->displayName, texts->commandLine,
                          texts->dependencies, texts->account}) {
        FreeKeepingError(text);
    }
}

// The built-in accounts are changed to with an empty password; a managed
// service account's and a virtual account's must be null (Windows keeps
// them).
bool BuiltInAccount(ServiceAccount account)
{
    return account == accountLocalSystem || account == accountLocalService ||
           account == accountNetworkService;
}

OsServiceHandle OsCreateService(OsServiceHandle manager, const ServiceInstallSettings* settings)
{
    ServiceTexts texts;
    SC_HANDLE service = nullptr;
    if (MakeServiceTexts(settings, false, &texts)) {
        service = CreateServiceW(Handle(manager), texts.name, texts.displayName,
                                 SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                 StartType(settings->startType), SERVICE_ERROR_NORMAL,
                                 texts.commandLine, nullptr, nullptr, texts.dependencies,
                                 texts.account, nullptr);
    }
    FreeServiceTexts(&texts);
    return Opaque(service);
}

bool OsChangeService(OsServiceHandle service, const ServiceInstallSettings* settings)
{
    ServiceTexts texts;
    bool changed = false;
    if (MakeServiceTexts(settings, true, &texts)) {
        changed = ChangeServiceConfigW(Handle(service), SERVICE_NO_CHANGE,
                                       StartType(settings->startType), SERVICE_NO_CHANGE,
                                       texts.commandLine, nullptr, nullptr, texts.dependencies,
                                       texts.account,
                                       BuiltInAccount(settings->account) ? L"" : nullptr,
                                       texts.displayName) != FALSE;
    }
    FreeServiceTexts(&texts);
    return changed;
}

bool OsQueryServiceProgram(OsServiceHandle service, char* buffer, uint32_t size)
{
    DWORD needed = 0;
    QueryServiceConfigW(Handle(service), nullptr, 0, &needed);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    QUERY_SERVICE_CONFIGW* config = static_cast<QUERY_SERVICE_CONFIGW*>(malloc(needed));
    if (config == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    char* path = nullptr;
    if (QueryServiceConfigW(Handle(service), config, needed, &needed)) {
        const wchar_t* line = config->lpBinaryPathName != nullptr ? config->lpBinaryPathName : L"";
        // The program is the first argument: quoted, or up to a blank.
        bool quoted = line[0] == L'"';
        const wchar_t* start = quoted ? line + 1 : line;
        size_t length = wcscspn(start, quoted ? L"\"" : L" \t");
        wchar_t* program = static_cast<wchar_t*>(calloc(length + 1, sizeof(wchar_t)));
        if (program != nullptr) {
            memcpy(program, start, length * sizeof(wchar_t));
            path = TextFromWide(program);
            free(program);
        }
        if (path == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    FreeKeepingError(config);
    if (path == nullptr) return false;
    size_t length = strlen(path);
    bool fits = length < size;
    if (fits) memcpy(buffer, path, length + 1);
    free(path);
    if (!fits) SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return fits;
}

bool OsLockServiceCommands(const char* serviceName, bool wait)
{
    wchar_t* wide = WideFromText(serviceName);
    int length = wide != nullptr ? static_cast<int>(wcslen(wide)) : 0;
    wchar_t* upper = wide != nullptr ? static_cast<wchar_t*>(malloc(sizeof(wchar_t) * (length + 1)))
                                     : nullptr;
    // Case as the service manager folds it, whatever the user's language.
    bool mapped = upper != nullptr &&
                  (length == 0 || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide, length,
                                                upper, length, nullptr, nullptr, 0) == length);
    HANDLE mutex = nullptr;
    if (mapped) {
        uint16_t name[kCommandLockNameSize];
        CommandLockName(reinterpret_cast<const uint16_t*>(upper), static_cast<size_t>(length), name);
        // Never closed: the process's end releases it (a holder that died
        // leaves it abandoned, which is ours then).
        mutex = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(name));
    }
    free(upper);
    FreeKeepingError(wide);
    if (mutex == nullptr) return true;  // no lock to be had: as before
    DWORD waited = WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return true;
    CloseHandle(mutex);
    return false;
}

ServiceErrorKind OsClassifyServiceError(uint32_t code)
{
    switch (code) {
    case ERROR_SERVICE_DOES_NOT_EXIST:
        return serviceMissing;
    case ERROR_SERVICE_EXISTS:
        return serviceExists;
    case ERROR_SERVICE_NOT_ACTIVE:
        return serviceNotActive;
    default:
        return serviceErrorOther;
    }
}

bool OsConfigureService(OsServiceHandle service, const ServiceInstallSettings* settings)
{
    SC_HANDLE handle = Handle(service);
    return SetDescription(handle, settings->description) &&
           SetDelayedStart(handle, settings->startType) &&
           SetRestart(handle, settings->restartSeconds) &&
           SetPreshutdownTimeout(handle, settings->shutdownTimeoutMillis) &&
           SetUnrestrictedSid(handle);
}

bool OsReportMainRunning(OsStatusHandle)
{
    return true;
}

OsServiceHandle OsOpenService(OsServiceHandle manager, const char* serviceName)
{
    wchar_t* name = WideFromText(serviceName);
    if (name == nullptr) return nullptr;
    SC_HANDLE service = OpenServiceW(Handle(manager), name, SERVICE_ALL_ACCESS);
    FreeKeepingError(name);
    return Opaque(service);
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
    return StartServiceW(Handle(service), 0, nullptr) != FALSE;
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
