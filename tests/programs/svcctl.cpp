// Asks the service control manager about a service, for the tests:
//   svcctl query NAME            the status, one line
//   svcctl wait NAME STATE SECS  polls until the state is reached
//   svcctl interrogate NAME      sends an interrogate control
//   svcctl config NAME           the registered configuration, one key a line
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

}  // namespace

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 3) {
        fprintf(stderr, "usage: svcctl query|wait|interrogate|config NAME [STATE SECONDS]\n");
        return 2;
    }
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager == nullptr) return Fail("OpenSCManager");
    SC_HANDLE service = OpenServiceA(manager, argv[2], SERVICE_ALL_ACCESS);
    if (service == nullptr) return Fail("OpenService");
    int result = 2;
    if (strcmp(argv[1], "query") == 0) result = Query(service);
    if (strcmp(argv[1], "interrogate") == 0) result = Interrogate(service);
    if (strcmp(argv[1], "config") == 0) result = Config(service);
    if (strcmp(argv[1], "wait") == 0 && argc >= 5) {
        result = Wait(service, strtoul(argv[3], nullptr, 10), strtoul(argv[4], nullptr, 10));
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}
