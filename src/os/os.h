// The program's one seam to the operating system. Shared code includes this
// header and no platform header; src/os/win and src/os/posix implement it,
// and the build lists each system's files. Handles cross the seam as opaque
// pointers.
//
// Errors: a call that fails says so by its result and leaves the system's
// code for OsLastError, which the caller reads on the very next line
// (GetLastError and WSAGetLastError on Windows, errno on POSIX systems).
#pragma once

#include <stddef.h>
#include <stdint.h>

enum OsKind { osWindows, osPosix };

// Which rules the shared code applies for paths and names on this system.
OsKind OsCurrentKind();

// The calling thread's last system error.
uint32_t OsLastError();

// Whether the code says this account may not do what it asked (POSIX:
// EACCES or EPERM; Windows: ERROR_ACCESS_DENIED).
bool OsAccessDenied(uint32_t code);

// The system's message text for an error code, without the line end that
// Windows texts come with; null when the system has none. Release it with
// OsFreeSystemMessage.
char* OsSystemMessage(uint32_t code);
void OsFreeSystemMessage(char* text);

// The running executable's full path; the number of characters written
// (NUL not counted), 0 on failure. A path that does not fit the buffer is
// a failure, never a cut path. POSIX: the path it was started by, made
// absolute, so that a symbolic link stays the link (its INI file, its
// application home, the service unit's command).
uint32_t OsExecutablePath(char* buffer, uint32_t size);

// How many characters Windows' limits (paths, names) count in a text of the
// process's encoding: UTF-16 units, a character of UTF-8 or of a code page
// taking one or two. POSIX counts them in UTF-8 text the same way, and a
// byte that is no part of UTF-8 as one, so that one INI file meets the
// same limits on both systems.
uint32_t OsTextCharacters(const char* text);

// ---- Profile (INI) reading ---------------------------------------------

// Reads the INI file at path whole, now, for the reads below (which read
// it themselves when not); false with the system's error when it does not
// open or a read fails part-way (a directory, no permission, a failing
// disk), the reads then answering from what was read.
bool OsLoadProfile(const char* path);

// The key's text in the section of the INI file at path, or the default
// when the key or the file is absent, cut to size - 1 characters and
// NUL-terminated; the number of characters copied. The syntax and the
// matching of names are the Windows profile reader's on both systems.
// A null key lists the key names of the section, in the file's order, each
// ended by a NUL and one more NUL after the last; the count excludes that
// last NUL, so that an empty name (a line "=x") does not end the list. A
// name is listed as often as the file has it; lines without '=' and names
// that begin with ';' are not; a section that is not there gives the
// default. Only a count below size - 2 is known to be the whole list; else
// ask again with a larger buffer.
uint32_t OsReadProfileString(const char* section, const char* key, const char* defaultText,
                             char* buffer, uint32_t size, const char* path);
// The same text in the platform's encoding, as the runtime is to get it:
// on Windows the answer above, in the ANSI code page; on POSIX systems a
// Unicode file's answer written in the locale's character set instead of
// Windows-1252, cut to size - 1 bytes.
uint32_t OsReadProfileText(const char* section, const char* key, const char* defaultText,
                           char* buffer, uint32_t size, const char* path);
// The key's value read as an unsigned integer, as the Windows reader reads
// it; the default when the key or the file is absent.
uint32_t OsReadProfileInt(const char* section, const char* key, uint32_t defaultValue,
                          const char* path);

// ---- Environment -----------------------------------------------------------

// The variable's value in this process's environment, null when it is not
// set. Windows: names match in any case.
const char* OsEnvironmentValue(const char* name);
// Sets the variable for this process, the runtime it loads and the
// processes it starts; an empty value removes it. False when the system
// refuses the name (an empty one, one with '=').
bool OsSetEnvironmentValue(const char* name, const char* value);

// ---- Service manager, the running service's side -----------------------

// The service manager's status record, field for field (SERVICE_STATUS).
struct ServiceStatusRecord {
    uint32_t dwServiceType;
    uint32_t dwCurrentState;
    uint32_t dwControlsAccepted;
    uint32_t dwWin32ExitCode;
    uint32_t dwServiceSpecificExitCode;
    uint32_t dwCheckPoint;
    uint32_t dwWaitHint;
};

// The service manager's own values.
const uint32_t kServiceWin32OwnProcess = 0x10;
const uint32_t kServiceStopped = 1;
const uint32_t kServiceStartPending = 2;
const uint32_t kServiceStopPending = 3;
const uint32_t kServiceRunning = 4;
const uint32_t kServiceAcceptStop = 1;
const uint32_t kServiceAcceptShutdown = 4;
const uint32_t kServiceAcceptPreshutdown = 0x100;
const uint32_t kServiceControlStop = 1;
const uint32_t kServiceControlInterrogate = 4;
const uint32_t kServiceControlShutdown = 5;
const uint32_t kServiceControlPreshutdown = 0xf;
const uint32_t kNoError = 0;
const uint32_t kErrorServiceSpecificError = 1066;

typedef void (*ServiceMainFunction)(uint32_t argc, char** argv);
typedef void (*ServiceHandlerFunction)(uint32_t control);
typedef struct OsStatusHandleTag* OsStatusHandle;

// Hands the calling thread to the service manager for this one service:
// serviceMain runs on a thread of the manager's making. Returns once the
// service has reported itself stopped. Windows: control requests are
// delivered on the calling thread; false at once when the process was not
// started by a service manager. POSIX: serviceMain runs on a new thread,
// controls come from the stop-signal thread; false only when that thread
// cannot be made.
bool OsStartServiceDispatcher(const char* serviceName, ServiceMainFunction serviceMain);
// Registers the control handler of the running service; null on failure.
OsStatusHandle OsRegisterServiceHandler(const char* serviceName, ServiceHandlerFunction handler);
// Submits one status report.
bool OsSetServiceStatus(OsStatusHandle handle, const ServiceStatusRecord* status);
// Tells the service manager that the application's main now runs. Windows
// has been told by the running report already: nothing more. POSIX: the
// readiness notification, which the running report leaves out because it
// comes before the virtual machine exists.
bool OsReportMainRunning(OsStatusHandle handle);

// The status lock: it makes each status report one unit. Re-entrant on
// both systems, so that a report made while reporting (an error logged
// from inside a report) cannot deadlock.
void OsEnterStatusLock();
void OsLeaveStatusLock();

// ---- Error log -----------------------------------------------------------

typedef struct OsEventSourceTag* OsEventSource;

// The event log under this source name (Windows), syslog under this
// identity (POSIX); null when it cannot be opened.
OsEventSource OsOpenEventSource(const char* sourceName);
// One error event, category 0, identifier 0, with these two strings.
void OsReportErrorEvent(OsEventSource source, const char* first, const char* second);
void OsCloseEventSource(OsEventSource source);

// ---- Service manager, administration side ------------------------------

typedef struct OsServiceHandleTag* OsServiceHandle;

// When a service starts: at boot, at boot after the others (delayed), on
// demand only, or never.
enum ServiceStartType { startAuto, startDelayed, startManual, startDisabled };

// The account a service runs under; none needs a password. Windows:
// LocalSystem, "NT AUTHORITY\LocalService", "NT AUTHORITY\NetworkService",
// the virtual account "NT SERVICE\<serviceName>", and accountNamed, the
// account named in userName: a group managed service account
// ("DOMAIN\name$") or another virtual account ("NT SERVICE\name").
// POSIX: LocalSystem is root, virtual a dynamic user made for the
// service alone, and accountUser the Linux user named in userName.
enum ServiceAccount { accountLocalSystem, accountLocalService, accountNetworkService,
                      accountVirtual, accountUser, accountNamed };

// Everything -install registers, read and checked from the INI file.
struct ServiceInstallSettings {
    const char* serviceName;
    const char* displayName;
    const char* executablePath;  // the executable's full path
    const char* commandLine;     // that path in quotation marks, no arguments
    const char* description;     // null: none
    ServiceStartType startType;
    ServiceAccount account;
    const char* userName;        // accountUser and accountNamed: the account's name
    // Seconds after which the service manager starts a failed service
    // again (non-crash failures too; the failure count resets after a
    // day); 0: never.
    uint32_t restartSeconds;
    // Services that must run first, a null-terminated list; null: none.
    const char* const* dependencies;
    // The longest a stop takes by tether's own deadlines, stoptimeout and
    // then exitgrace, in seconds; 0: none (stoptimeout 0).
    uint32_t stopTimeoutSeconds;
    // How long the system waits for the service at shutdown (Windows: the
    // preshutdown timeout, the stop's own limit and a margin); 0: the
    // system's own default.
    uint32_t shutdownTimeoutMillis;
    // The service's working directory, absolute: workdir below the INI
    // file's folder, or that folder. Windows: the service enters it itself.
    const char* workDir;
};

// False where the system has no service manager to install into.
bool OsServiceManagerPresent();
// The local service manager with full access; null on failure.
OsServiceHandle OsOpenServiceManager();
// Registers an own-process service: names, command line, start type,
// account and dependencies of these settings (POSIX: a systemd unit,
// reloaded and enabled, not started; its dependencies are After= and
// Requires=, and a delayed start is an automatic one). Null on failure; an
// existing service is a failure.
OsServiceHandle OsCreateService(OsServiceHandle manager, const ServiceInstallSettings* settings);
// Gives an installed service the names, command line, start type, account
// and dependencies of these settings, leaving it running or stopped as it
// is (POSIX: the unit file rewritten in one step, systemd reloaded, and
// the unit enabled or disabled to match the start type).
bool OsChangeService(OsServiceHandle service, const ServiceInstallSettings* settings);
// The program the installed service runs, into buffer: Windows the first
// argument of its binary path, without its quotes; POSIX the first word
// of the unit's ExecStart= as systemd reads it (quotes, backslashes,
// "%%"). False with the system's error when it cannot be read or does not
// fit; the empty text when the service names none.
bool OsQueryServiceProgram(OsServiceHandle service, char* buffer, uint32_t size);
// Gives the service the rest of the settings: description, delayed start,
// restart, shutdown timeout, and on Windows its own SID in its token
// (SERVICE_SID_TYPE_UNRESTRICTED, see OsSetServiceName); a setting that is
// "none" in these settings is taken away only where the service holds one
// (a new service holds none), and a shutdown timeout of 0 leaves the one
// the service has.
// Windows: the first call that the system refuses (Wine 8:
// ERROR_INVALID_LEVEL for delayed start and some others) fails the call;
// POSIX: the unit file holds them all already: true.
bool OsConfigureService(OsServiceHandle service, const ServiceInstallSettings* settings);
// Takes the lock that one administration command at a time holds for the
// service, for the rest of the process; false at once when another process
// holds it and wait is false. Windows: a named mutex, since a control sent
// while another is being delivered can be lost, the service left
// stop-pending without its stop (Wine: a broken control pipe). POSIX:
// systemd orders its jobs itself: true, nothing done.
bool OsLockServiceCommands(const char* serviceName, bool wait);
// What an error left by the administration side means for the commands'
// messages.
enum ServiceErrorKind { serviceErrorOther, serviceMissing, serviceExists, serviceNotActive };
ServiceErrorKind OsClassifyServiceError(uint32_t code);
OsServiceHandle OsOpenService(OsServiceHandle manager, const char* serviceName);
// Asks the service manager to start the service; returns once it accepted.
bool OsStartService(OsServiceHandle service);
// Sends a control; the service's status as the manager answered it.
bool OsControlService(OsServiceHandle service, uint32_t control, ServiceStatusRecord* status);
bool OsQueryServiceStatus(OsServiceHandle service, ServiceStatusRecord* status);
// The status with the id of the service's process (0 when none runs).
bool OsQueryServiceProcess(OsServiceHandle service, ServiceStatusRecord* status,
                           uint32_t* processId);
// Deletes the service, or marks it for deletion while it still runs.
bool OsDeleteService(OsServiceHandle service);
void OsCloseServiceHandle(OsServiceHandle handle);
// Registers sourceName as an event source whose texts are in messageFile
// (Windows: the message table of this executable); POSIX: true, nothing
// to do. OsDeleteEventSource takes that registration away.
bool OsAddEventSource(const char* sourceName, const char* messageFile);
bool OsDeleteEventSource(const char* sourceName);
void OsSleep(uint32_t milliseconds);

// ---- Output capture ------------------------------------------------------

const int kStandardOutput = 1;
const int kStandardError = 2;

// Receives, on a reader thread of that stream, each chunk read from the
// captured stream, in order.
typedef void (*CaptureFunction)(int stream, const char* data, size_t size);

// Points standard output and error (the C runtime's streams and
// descriptors 1 and 2, and the process's standard handles, which a Java
// runtime uses) at two pipes, and starts one reader thread for each that
// passes what it reads to sink. False, with nothing changed, on failure.
// Call it before a Java runtime is loaded: it takes its handles at start.
bool OsStartCapture(CaptureFunction sink);
// Waits until everything written to both streams before the call has been
// passed to the sink; false when that has not happened within timeout
// milliseconds. Capture goes on afterwards.
bool OsDrainCapture(uint32_t timeout);
// Writes to the standard error the process started with, which capture
// leaves in place (the journal under systemd; Windows: the handle it
// started with, none for a service), or before capture to standard error
// itself: for output a log cannot take. Nothing when it fails.
void OsWriteUncaptured(const char* data, size_t size);

// POSIX: when standard error is systemd's journal stream (as
// $JOURNAL_STREAM names it), points it at a journal stream of its own
// whose lines have priority err, under this identifier, so that the
// journal tells the errors from the output (info); true when done or when
// standard error leads elsewhere, false when the stream could not be made
// (standard error is left as it was). Windows: true, nothing done.
bool OsSendErrorsToJournal(const char* identifier);

// ---- Console control events ----------------------------------------------

// A loaded library (below, Files and libraries).
typedef struct OsLibraryTag* OsLibrary;

const uint32_t kCtrlCEvent = 0;
const uint32_t kCtrlBreakEvent = 1;

// Returns true when the event has been handled.
typedef bool (*ConsoleHandlerFunction)(uint32_t event);

// Adds a handler for console control events, run on a thread that is not
// the caller's. On POSIX systems SIGINT, SIGTERM and SIGHUP each stand for
// Ctrl-C, delivered through OsDeliverStopSignals.
bool OsAddConsoleHandler(ConsoleHandlerFunction handler);
// Makes a console that standard output or error is shown in display the
// process's text as it is written, until the process ends: Windows sets
// the console's output code page to the process's (UTF-8 under the
// manifest) and puts the old one back at exit. Output to a file or a pipe
// keeps its bytes as written; POSIX: nothing to do.
void OsShowTextInConsole();

// Makes the loaded library's own calls that add or remove console
// handlers tether's (Windows): a handler it adds is kept behind the one
// added above, which passes it every event it does not handle itself, so
// that no console event, also none during a Java runtime's creation, can
// reach the library's handler first. Call it before the library runs.
// Nothing when no handler was added, and on POSIX, where the stop signals
// are tether's already.
void OsKeepConsoleHandlerFirst(OsLibrary library);
// Puts the handler added above in front of the console handlers added
// since, for a library whose calls could not be taken: a Java runtime
// started without -Xrs adds its own during creation, in front of ours
// (Windows). Nothing when none was added or the calls were taken, and on
// POSIX.
void OsPutConsoleHandlerFirst();

// ---- Stop signals (POSIX) --------------------------------------------------

// Makes SIGINT, SIGTERM and SIGHUP tether's for the rest of the process:
// an async-signal-safe handler of ours takes each one, and a Java runtime's
// later sigaction calls for these three are recorded but never installed,
// with -Xrs or without. Nothing is blocked or ignored, so the application's
// child processes start with the default dispositions and an empty mask;
// a SIGHUP ignored when the process started (nohup) stays ignored.
// SIGQUIT gets a handler that does nothing until the runtime installs its
// own (thread dumps, attach). Call it first thing in main. Windows: true,
// nothing done.
bool OsCatchStopSignals();

typedef void (*StopSignalFunction)(uint32_t signalNumber);

// Passes each stop signal caught, in order, to handler on a thread of
// tether's own (never inside the signal handler), the ones caught before
// this call included. For -debug and for a POSIX service's dispatcher;
// call it once. Windows: false, nothing done.
bool OsDeliverStopSignals(StopSignalFunction handler);

// ---- Threads -----------------------------------------------------------------

typedef void (*ThreadFunction)(void* argument);

// Runs function on a new, detached thread; false when none can be made.
bool OsStartThread(ThreadFunction function, void* argument);
// Runs function(argument) on a new thread whose stack is stackSize bytes
// (0: the system's default for new threads) and waits until it has ended;
// false when the thread could not be made. POSIX starts the thread on the
// caller's CPU, then gives it all of the caller's CPUs, and readies its
// share of the C allocator for the many small allocations of a runtime's
// creation, before function runs.
bool OsRunThread(ThreadFunction function, void* argument, size_t stackSize);

// One process-wide wake-up for the stop thread: OsWake never blocks and is
// kept until the next wait; OsWaitForWake returns true when woken, false
// after timeout milliseconds.
void OsWake();
bool OsWaitForWake(uint32_t timeout);

// ---- Sockets ---------------------------------------------------------------

typedef struct OsSocketTag* OsSocket;

// A TCP stream socket. Not tested here: a socket that could not be made
// fails at connect, with the reason it could not be made (Windows: the
// socket library not yet initialised in the process, 10093).
OsSocket OsOpenStreamSocket();
// A connect to the IPv4 address (network order bytes) and port that waits
// at most timeout milliseconds: one not made by then fails with the
// system's timeout code (ETIMEDOUT, WSAETIMEDOUT). A connect interrupted by
// a signal is waited for, never issued again.
bool OsConnect(OsSocket socket, const uint8_t address[4], uint16_t port, uint32_t timeout);
void OsCloseSocket(OsSocket socket);

// True when a TCP socket of this very process listens on port at an
// address that a connect to 127.0.0.1 reaches: 127.0.0.1 or the wildcard,
// on an IPv6 socket also :: and the IPv4-mapped forms of both. A listener
// of another process is never one. True as well when the system's tables
// cannot be read, so that a request is still tried.
bool OsProcessListensOn(uint16_t port);

// ---- Files and libraries -------------------------------------------------

// True when a file-status query on the path succeeds (directories count).
bool OsPathExists(const char* path);
// Up to size bytes from the start of the file; the number read, 0 when it
// does not open or is empty.
uint32_t OsReadFileStart(const char* path, uint8_t* buffer, uint32_t size);
// The path made absolute, with every link on the way resolved (POSIX; on
// Windows only made absolute); false when it names nothing or does not fit.
bool OsResolvePath(const char* path, char* buffer, uint32_t size);

typedef void (*DirectoryVisitor)(const char* name, void* context);
// Calls visit with the name of every entry of the directory except "." and
// "..", in the system's order; false when the directory cannot be read.
bool OsListDirectory(const char* directory, DirectoryVisitor visit, void* context);

// Makes directory, with the system folder, the only place where libraries
// loaded later and their dependencies are looked for, for the rest of the
// process (Windows): not beside the executable, in the current directory
// or on PATH. POSIX libraries find theirs through their own run path, and
// nothing changes.
void OsSetLibraryDirectory(const char* directory);
// Loads a library; null on failure, with the system's reason in reason
// (Windows: its message and the code in hex; POSIX: the loader's text).
// Windows: the libraries it imports come only from its own folder, the
// folder set above and the system folder, never from PATH, the current
// directory or the executable's folder.
OsLibrary OsLoadLibrary(const char* path, char* reason, size_t reasonSize);
void* OsLibrarySymbol(OsLibrary library, const char* name);
// The machine type of the libraries this process can load, numbered as the
// system's library headers number it (Windows: the PE header's Machine,
// POSIX: the ELF header's e_machine).
uint16_t OsProcessMachine();
// The full path of the loaded library of that file name; false when it is
// not loaded or the path does not fit.
bool OsLoadedLibraryPath(const char* fileName, char* buffer, uint32_t size);

// ---- Registry ------------------------------------------------------------

typedef struct OsRegistryKeyTag* OsRegistryKey;

const uint32_t kRegSz = 1;
const uint32_t kRegExpandSz = 2;

// Opens subKey for reading below parent, or below HKEY_LOCAL_MACHINE when
// parent is null. POSIX systems have no registry: every open fails with
// ENOSYS.
bool OsOpenRegistryKey(OsRegistryKey parent, const char* subKey, OsRegistryKey* key);
// A value's type and size in bytes (a stored terminating zero counted);
// with data, also its bytes, size being the capacity in and the length out.
bool OsQueryRegistryValue(OsRegistryKey key, const char* valueName, uint32_t* type,
                          char* data, uint32_t* size);
void OsCloseRegistryKey(OsRegistryKey key);

// The two roots that runtimes register under, and the two views of the
// registry that 64-bit Windows keeps (a 32-bit process sees the 32-bit one
// unless it asks for the other).
enum OsRegistryRoot { osLocalMachine, osCurrentUser };
enum OsRegistryView { osRegistry64, osRegistry32 };
// Opens the key at path below root, for reading, in the view asked for.
bool OsOpenRegistryPath(OsRegistryRoot root, OsRegistryView view, const char* path,
                        OsRegistryKey* key);
// The name of the key's subkey number index, in the registry's order;
// false past the last one, or when the name does not fit.
bool OsRegistrySubKeyName(OsRegistryKey key, uint32_t index, char* name, uint32_t size);

// ---- Clock -----------------------------------------------------------------

// A monotonic clock in microseconds; false when the system has none.
bool OsMonotonicMicros(int64_t* micros);

// ---- Start cache: files and a separate process ---------------------------

// What a file-status query tells, a link followed: a directory or not, the
// size in bytes, the time of the last change in the system's own units,
// which file it is, and who besides its owner could change it. The
// identity: two paths give the same pair only when they name the same file
// (POSIX: device and inode; Windows: the volume's serial number and the
// file index); a file keeps it when renamed within its folder. Who may
// change it is judged from POSIX's owner and mode, and on Windows from the
// owner and access list of the name itself (a link not followed there);
// one whose descriptor cannot be read is trusted with nothing.
struct OsFileStatus {
    bool isDirectory;
    uint64_t size;
    int64_t modified;
    // Owned by the running user or by root; Windows: by SYSTEM, the
    // administrators, the running user or the service (OsSetServiceName).
    bool ownerTrusted;
    // Its group or others may write it; Windows: an entry allows someone
    // not trusted as an owner to write, append, add a file or a folder,
    // delete a child, or change the entries or the owner.
    bool othersMayWrite;
    // A folder whose entries only their owners (and the folder's) may
    // rename or remove: the sticky bit, as on /tmp; never on Windows.
    bool sticky;
    uint64_t volume;
    uint64_t fileIndex;
};
bool OsQueryFileStatus(const char* path, OsFileStatus* status);

// The service this process is or administers, from the configuration,
// before any other thread exists. Windows: its own SID (NT SERVICE\<name>)
// gets full control of what tether makes and is trusted as an owner, so
// that the service keeps its logs and cache whichever account -update
// gives it. POSIX: nothing.
void OsSetServiceName(const char* serviceName);

// The bytes this process may still write on the file system that holds
// the directory; false when the system cannot tell.
bool OsQueryFreeSpace(const char* directory, uint64_t* bytes);

// Makes the directory (not its parents); true as well when one is there.
// POSIX: mode 0700, for this process's user alone whatever the umask.
// Windows: a reparse point there (a junction, a link to a folder) is
// refused with ERROR_STOPPED_ON_SYMLINK; a folder made gets a protected
// descriptor giving SYSTEM, the administrators, the process's user and the
// service full control, passed on to what is made in it, and nobody else
// any access (os/win/security.h).
bool OsMakeDirectory(const char* path);
// Takes away the write permission of everyone but the file's owner, which
// a program that wrote it with a permissive umask may have left (POSIX:
// the group and other write bits). Windows: the file gets the descriptor
// of a file tether makes (OsMakeDirectory), owner included where the
// process may give it.
bool OsRemoveOthersWrite(const char* path);
// Removes a file, a read-only one too.
bool OsRemoveFile(const char* path);
// Renames a file, replacing one of the new name; one step where the system
// can (POSIX rename, Windows MoveFileEx).
bool OsRenameFile(const char* from, const char* to);

typedef struct OsFileTag* OsFile;

// Where a file is created or appended to (OsCreateNewFile,
// OsOpenAppendFile, OsLockFile), a link at its name is never followed, so
// that whoever can write the folder cannot point a privileged process at
// another file: POSIX fails with ELOOP, Windows refuses a reparse point
// with ERROR_STOPPED_ON_SYMLINK. Links on the way to the folder are
// followed. A file made on Windows gets the descriptor of OsMakeDirectory's
// folders, nothing inherited.

// Opens a file for reading; null on failure.
OsFile OsOpenFileForReading(const char* path);
// Creates a file for writing that must not exist yet; null on failure, and
// when the file is there already.
OsFile OsCreateNewFile(const char* path);
// Reads up to size bytes: the number read, 0 at the end, -1 on failure.
int64_t OsReadFile(OsFile file, void* buffer, size_t size);
// Writes all of data, or fails. POSIX: a part a full disk took before the
// failure is cut off again, so that the file ends where it ended.
bool OsWriteFile(OsFile file, const void* data, size_t size);
// Closes the file; false when the data could not all be written.
bool OsCloseFile(OsFile file);
// Opens a file for appending, creating it when absent, with its size now
// in *size; others may read, rename and remove it meanwhile (a service's
// log). Null on failure. POSIX: what is there must be a regular file of
// the running user's or root's: a FIFO, device or socket (whose opening
// alone could block or act), or another user's file put there in a
// shared folder, is refused unwritten, null with *foreign true. Windows:
// *foreign is false.
OsFile OsOpenAppendFile(const char* path, uint64_t* size, bool* foreign);
bool OsSetWorkingDirectory(const char* path);

// Opens (creating it) and locks the file for this process alone; null on
// failure, with *held true when that is because another process holds it.
// The lock goes with the process when it ends.
OsFile OsLockFile(const char* path, bool* held);

// Runs a program with these arguments (argv[0] the program's path, a null
// entry after the last), with this process's standard streams and its
// environment less the variables that omit names (a null entry after the
// last; names compared as the system compares them), and waits for it;
// its exit code. False when it could not be started.
bool OsRunProcess(char** argv, const char* const* omit, int* exitCode);
