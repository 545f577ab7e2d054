// The program's one seam to the operating system. Shared code includes this
// header and no platform header; src/os/win and src/os/posix implement it
// under the same file names, and the build picks the folder. Handles cross
// the seam as opaque pointers. Every call that fails leaves its error for
// OsLastError, so a caller can read it on the very next line.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum OsKind { osWindows, osPosix };

// Which rules the shared code applies for paths and names on this system.
OsKind OsCurrentKind();

// The calling thread's last system error (GetLastError, errno).
uint32_t OsLastError();

// The system's message text for an error code, allocated by the system and
// ending in a carriage return and line feed; null when there is none.
char* OsSystemMessage(uint32_t code);
void OsFreeSystemMessage(char* text);

// The running executable's full path; the number of characters written
// (NUL not counted), 0 on failure.
uint32_t OsExecutablePath(char* buffer, uint32_t size);

// ---- Profile (INI) reading ---------------------------------------------

// GetPrivateProfileStringA: the key's text, or the default, cut to size - 1
// characters; the number of characters copied.
uint32_t OsReadProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* path);
// GetPrivateProfileIntA.
uint32_t OsReadProfileInt(const char* section, const char* key, uint32_t defaultValue,
                          const char* path);

// ---- Service control manager, dispatcher side --------------------------

// The platform's SERVICE_STATUS, field for field.
struct ServiceStatusRecord {
    uint32_t dwServiceType;
    uint32_t dwCurrentState;
    uint32_t dwControlsAccepted;
    uint32_t dwWin32ExitCode;
    uint32_t dwServiceSpecificExitCode;
    uint32_t dwCheckPoint;
    uint32_t dwWaitHint;
};

// The service control manager's own values.
const uint32_t kServiceWin32OwnProcess = 0x10;
const uint32_t kServiceStopped = 1;
const uint32_t kServiceStartPending = 2;
const uint32_t kServiceStopPending = 3;
const uint32_t kServiceRunning = 4;
const uint32_t kServiceAcceptStop = 1;
const uint32_t kServiceControlStop = 1;
const uint32_t kServiceControlInterrogate = 4;
const uint32_t kNoError = 0;
const uint32_t kErrorServiceSpecificError = 1066;

typedef void (*ServiceMainFunction)(uint32_t argc, char** argv);
typedef void (*ServiceHandlerFunction)(uint32_t control);
typedef struct OsStatusHandleTag* OsStatusHandle;

// StartServiceCtrlDispatcherA with a table of this one service; blocks
// until the service has stopped.
bool OsStartServiceDispatcher(const char* serviceName, ServiceMainFunction serviceMain);
// RegisterServiceCtrlHandlerA; null on failure.
OsStatusHandle OsRegisterServiceHandler(const char* serviceName, ServiceHandlerFunction handler);
bool OsSetServiceStatus(OsStatusHandle handle, const ServiceStatusRecord* status);

// The one lock of the process: it makes each status report one unit.
void OsEnterStatusLock();
void OsLeaveStatusLock();

// ---- Error log -----------------------------------------------------------

typedef struct OsEventSourceTag* OsEventSource;

// RegisterEventSourceA on the local computer; null on failure.
OsEventSource OsOpenEventSource(const char* sourceName);
// One error event, category 0, identifier 0, with these two strings.
void OsReportErrorEvent(OsEventSource source, const char* first, const char* second);
void OsCloseEventSource(OsEventSource source);

// ---- Service control manager, administration side ----------------------

typedef struct OsServiceHandleTag* OsServiceHandle;

// False where the system has no service control manager to install into.
bool OsServiceManagerPresent();
OsServiceHandle OsOpenServiceManager();
// An own-process, automatically started service under LocalSystem with no
// dependencies; the command line is taken as given.
OsServiceHandle OsCreateService(OsServiceHandle manager, const char* serviceName,
                                const char* displayName, const char* commandLine);
OsServiceHandle OsOpenService(OsServiceHandle manager, const char* serviceName);
bool OsControlService(OsServiceHandle service, uint32_t control, ServiceStatusRecord* status);
bool OsQueryServiceStatus(OsServiceHandle service, ServiceStatusRecord* status);
bool OsDeleteService(OsServiceHandle service);
void OsCloseServiceHandle(OsServiceHandle handle);
void OsSleep(uint32_t milliseconds);

// ---- Console control events ----------------------------------------------

const uint32_t kCtrlCEvent = 0;
const uint32_t kCtrlBreakEvent = 1;

// Returns true when the event has been handled.
typedef bool (*ConsoleHandlerFunction)(uint32_t event);

// Adds a handler for console control events, run on a thread that is not
// the caller's. On POSIX systems SIGINT stands for Ctrl-C and SIGQUIT for
// Ctrl-Break; call it before any other thread exists.
bool OsAddConsoleHandler(ConsoleHandlerFunction handler);

// ---- Sockets ---------------------------------------------------------------

typedef struct OsSocketTag* OsSocket;

// A TCP stream socket; not tested here, a bad one fails at connect.
OsSocket OsOpenStreamSocket();
// A blocking connect to the IPv4 address (network order bytes) and port.
// On failure *error holds the socket library's code, read right after the
// attempt.
bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port, uint32_t* error);
void OsCloseSocket(OsSocket socket);

// ---- Files and libraries -------------------------------------------------

// True when a file-status query on the path succeeds (directories count).
bool OsPathExists(const char* path);

typedef struct OsLibraryTag* OsLibrary;

// Makes directory the place where a library's own dependencies are looked
// for, for the rest of the process.
void OsSetLibraryDirectory(const char* directory);
// Null on failure, with the system's reason in reason.
OsLibrary OsLoadLibrary(const char* path, char* reason, size_t reasonSize);
void* OsLibrarySymbol(OsLibrary library, const char* name);
// The full path of the loaded library of that file name; false when it is
// not loaded or the path does not fit.
bool OsLoadedLibraryPath(const char* fileName, char* buffer, uint32_t size);

// ---- Registry ------------------------------------------------------------

typedef struct OsRegistryKeyTag* OsRegistryKey;

const uint32_t kRegSz = 1;
const uint32_t kRegExpandSz = 2;

// Opens subKey for reading below parent, or below HKEY_LOCAL_MACHINE when
// parent is null.
bool OsOpenRegistryKey(OsRegistryKey parent, const char* subKey, OsRegistryKey* key);
// RegQueryValueExA: data may be null to ask for type and size only; size is
// in bytes, in and out.
bool OsQueryRegistryValue(OsRegistryKey key, const char* valueName, uint32_t* type,
                          char* data, uint32_t* size);
void OsCloseRegistryKey(OsRegistryKey key);

// ---- High-resolution counter ---------------------------------------------

bool OsQueryPerformanceFrequency(int64_t* frequency);
bool OsQueryPerformanceCounter(int64_t* counter);
