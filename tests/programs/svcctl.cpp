// Asks the service control manager about a service, for the tests:
//   svcctl query NAME            the status, one line
//   svcctl wait NAME STATE SECS  polls until the state is reached
//   svcctl interrogate NAME      sends an interrogate control
//   svcctl config NAME           the registered configuration, one key a line
//   svcctl config2 NAME          the further settings (QueryServiceConfig2),
//                                one key a line; "none" where nothing came back
//   svcctl depends NAME          the registry's DependOnService, names
//                                separated by commas (Wine's
//                                QueryServiceConfig gives none)
//   svcctl message FILE A B      message 0 of FILE's message table with the
//                                inserts A and B, as Event Viewer renders it
// Exits with 0 when the call succeeded, else with the system error code.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

void PrintStatus(const SERVICE_STATUS& status)
{
    printf("state=%lu controls=%lu win32=%lu specific=%lu checkpoint=%lu wait=%lu\n",
           status.dwCurrentState, status.dwControlsAccepted, status.dwWin32ExitCode,
           status.dwServiceSpecificExitCode, status.dwCheckPoint, status.dwWaitHint);
}

// The last error is read before printf, which may change it. The code goes back through main as
// the exit code, so call this straight after the call that failed.
int Fail(const char* what)
{
    DWORD error = GetLastError();
    printf("%s failed: %lu\n", what, error);
    return static_cast<int>(error);
}

int Query(SC_HANDLE service)
{
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service, &status)) return Fail("QueryServiceStatus");
    PrintStatus(status);
    return 0;
}

// Queries before it sleeps, so a state already reached returns without delay. With seconds = 3,
// waited runs from 0 to 30: 31 queries over about 3.1 seconds. With 0 it still queries once.
int Wait(SC_HANDLE service, DWORD state, DWORD seconds)
{
    SERVICE_STATUS status;
    for (DWORD waited = 0; waited <= seconds * 10; waited++) {
        if (!QueryServiceStatus(service, &status)) return Fail("QueryServiceStatus");
        if (status.dwCurrentState == state) {
            PrintStatus(status);
            return 0;
        }
        Sleep(100);
    }
    // Time ran out. The loop body ran at least once, so status holds the last poll and shows where
    // the service stands. The 1 is this tool's own value, not a system error.
    PrintStatus(status);
    return 1;
}

int Interrogate(SC_HANDLE service)
{
    SERVICE_STATUS status;
    if (!ControlService(service, SERVICE_CONTROL_INTERROGATE, &status)) {
        return Fail("ControlService");
    }
    PrintStatus(status);
    return 0;
}

int Config(SC_HANDLE service)
{
    // The system places the strings behind the structure in this same buffer, and the pointers in
    // config lead into it. A configuration that does not fit makes the call fail; needed is not
    // used for a second try.
    static BYTE buffer[8192];
    DWORD needed = 0;
    QUERY_SERVICE_CONFIGA* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer);
    if (!QueryServiceConfigA(service, config, sizeof buffer, &needed)) {
        return Fail("QueryServiceConfig");
    }
    printf("type=%lu\nstart=%lu\nerror=%lu\n", config->dwServiceType, config->dwStartType,
           config->dwErrorControl);
    printf("binary=%s\n", config->lpBinaryPathName);
    printf("group=%s\n", config->lpLoadOrderGroup ? config->lpLoadOrderGroup : "");
    printf("dependencies=%s\n",
           config->lpDependencies && config->lpDependencies[0] ? config->lpDependencies : "");
    printf("account=%s\n", config->lpServiceStartName ? config->lpServiceStartName : "");
    printf("display=%s\n", config->lpDisplayName ? config->lpDisplayName : "");
    return 0;
}

// Asks for one kind of further setting; false when the system gives none.
bool Config2(SC_HANDLE service, DWORD level, BYTE* buffer, DWORD size)
{
    DWORD needed = 0;
    // ConfigTwo passes one buffer for all levels, so clearing it keeps the previous answer out of
    // the next structure.
    memset(buffer, 0, size);
    return QueryServiceConfig2A(service, level, buffer, size, &needed) != FALSE;
}

// Each level is queried on its own, so one that fails prints none and the others still appear; the
// result is 0 even then. An answer must be printed before the next Config2 call, which overwrites
// the strings and arrays it points to.
int ConfigTwo(SC_HANDLE service)
{
    static BYTE buffer[8192];
    if (Config2(service, SERVICE_CONFIG_DESCRIPTION, buffer, sizeof buffer)) {
        const char* text = reinterpret_cast<SERVICE_DESCRIPTIONA*>(buffer)->lpDescription;
        printf("description=%s\n", text != nullptr ? text : "");
    } else {
        printf("description=none\n");
    }
    if (Config2(service, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, buffer, sizeof buffer)) {
        printf("delayed=%d\n",
               reinterpret_cast<SERVICE_DELAYED_AUTO_START_INFO*>(buffer)->fDelayedAutostart);
    } else {
        printf("delayed=none\n");
    }
    if (Config2(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer, sizeof buffer)) {
        SERVICE_FAILURE_ACTIONSA* actions = reinterpret_cast<SERVICE_FAILURE_ACTIONSA*>(buffer);
        printf("reset=%lu\nactions=", actions->dwResetPeriod);
        // Two restarts after a minute each print as actions=1/60000,1/60000: the type, then the
        // delay in milliseconds. An answer without actions leaves the value empty, while a failed
        // query prints none.
        for (DWORD i = 0; i < actions->cActions; i++) {
            printf("%s%d/%lu", i ? "," : "", actions->lpsaActions[i].Type,
                   actions->lpsaActions[i].Delay);
        }
        printf("\n");
    } else {
        printf("reset=none\nactions=none\n");
    }
    if (Config2(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, buffer, sizeof buffer)) {
        SERVICE_FAILURE_ACTIONS_FLAG* flag = reinterpret_cast<SERVICE_FAILURE_ACTIONS_FLAG*>(buffer);
        printf("nonCrash=%d\n", flag->fFailureActionsOnNonCrashFailures);
    } else {
        printf("nonCrash=none\n");
    }
    if (Config2(service, SERVICE_CONFIG_PRESHUTDOWN_INFO, buffer, sizeof buffer)) {
        printf("preshutdown=%lu\n",
               reinterpret_cast<SERVICE_PRESHUTDOWN_INFO*>(buffer)->dwPreshutdownTimeout);
    } else {
        printf("preshutdown=none\n");
    }
    return 0;
}

int Depends(const char* name)
{
    char key[512];
    snprintf(key, sizeof key, "SYSTEM\\CurrentControlSet\\Services\\%s", name);
    char data[2048] = {};
    // Keeps the last two bytes of the zeroed array out of the call's reach, so the list in data
    // ends in NULs. A longer value comes back as an error.
    DWORD size = sizeof data - 2;
    LONG result = RegGetValueA(HKEY_LOCAL_MACHINE, key, "DependOnService", RRF_RT_REG_MULTI_SZ,
                               nullptr, data, &size);
    if (result != ERROR_SUCCESS) {
        // Registry functions return their error instead of setting the last error, which is where
        // Fail looks.
        SetLastError(static_cast<DWORD>(result));
        return Fail("RegGetValue");
    }
    printf("depends=");
    // The list is NUL-ended strings closed by an empty one. With the entries a and b, two steps of
    // two bytes reach the empty string, and the line reads depends=a,b.
    for (const char* entry = data; *entry != '\0'; entry += strlen(entry) + 1) {
        printf("%s%s", entry == data ? "" : ",", entry);
    }
    printf("\n");
    return 0;
}

int Message(const char* file, const char* first, const char* second)
{
    HMODULE module = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) return Fail("LoadLibraryEx");
    const char* inserts[2] = {first, second};
    char text[1024];
    // FORMAT_MESSAGE_ARGUMENT_ARRAY makes the last parameter an array of pointers instead of a
    // va_list, hence the cast: %1 takes first and %2 takes second.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                  module, 0, 0, text, sizeof text,
                                  reinterpret_cast<va_list*>(const_cast<char**>(inserts)));
    if (length == 0) return Fail("FormatMessage");
    fwrite(text, 1, length, stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        fprintf(stderr, "usage: svcctl query|wait|interrogate|config NAME [STATE SECONDS]\n");
        return 2;
    }
    // Handled before the control manager is opened, since neither command needs a service handle.
    if (strcmp(argv[1], "depends") == 0) return Depends(argv[2]);
    if (strcmp(argv[1], "message") == 0 && argc >= 5) return Message(argv[2], argv[3], argv[4]);
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManager");
    SC_HANDLE service = OpenServiceA(manager, argv[2], SERVICE_ALL_ACCESS);
    if (service == nullptr) return Fail("OpenService");
    // Stays 2, like the usage error, when no command below matches or wait lacks its state or
    // seconds.
    int result = 2;
    if (strcmp(argv[1], "query") == 0) result = Query(service);
    if (strcmp(argv[1], "interrogate") == 0) result = Interrogate(service);
    if (strcmp(argv[1], "config") == 0) result = Config(service);
    if (strcmp(argv[1], "config2") == 0) result = ConfigTwo(service);
    if (strcmp(argv[1], "wait") == 0 && argc >= 5) {
        // The state is given as its number, such as 4 for SERVICE_RUNNING; text that is not a
        // number reads as 0.
        result = Wait(service, strtoul(argv[3], nullptr, 10), strtoul(argv[4], nullptr, 10));
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}
