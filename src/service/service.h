// The service host: the entry's commands, the service's life as a service
// and in the console, the stop request, install and remove.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/base.h"
#include "config/config.h"

// The commands of the entry, in the order they are tried.
enum Command {
    commandNone,
    commandInstall,
    commandUpdate,
    commandRemove,
    commandDebug,
    commandStart,
    commandStop,
    commandStatus,
    commandVersion,
};

// The command that the entry's arguments name: only the first argument
// counts, with one leading '-' or '/' and the keyword in any case of A-Z.
Command FindCommand(int argc, char** argv);

// The -version line: "tether" and the release, with the build's bitness on
// Windows, where a 32-bit and a 64-bit build exist side by side.
void FormatVersionLine(char* buffer, size_t size, OsKind kind);
void PrintVersion();

// The launch vector, kept for ServiceMain. Written by the entry before the
// dispatcher brings any other thread; read-only afterwards.
extern LaunchVector serviceLaunchVector;

void ServiceMain(uint32_t argc, char** argv);
void ServiceControlHandler(uint32_t control);
// The process's exit status after the service has stopped: 0 for a clean
// stop, the application's code for a service-specific one, else 1.
int ServiceExitStatus();
// Runs the start sequence and the Java application; the launcher's result,
// 0 when the start sequence ended early, 1 (reported stopped already) when
// the start's check refuses a setting.
int StartJavaService(int argc, char** argv);
// The launcher's result.
int RunConsoleDebug(int argc, char** argv);
bool ConsoleControlHandler(uint32_t event);

// Asks the application to end, and returns at once: the stop thread does
// the rest. Any thread may call it, any number of times; repeated requests
// are merged.
void RequestStop();
// True once a stop has been asked for.
bool StopRequested();

// Starts the stop thread ahead of the first request, so that a stop costs
// no thread's start; false, having said why, when none can be made.
bool StartStopThread();

// Takes stoptimeout and exitgrace before the virtual machine is created,
// once CheckServiceConfig has refused any text that does not read (the
// stop port, which the application reads too, included).
void ReadStopSettings();
// A whole number from 1 to 65535.
bool ParseStopPort(const char* text, uint32_t* port);
// A whole number of seconds from 0 to 4000000; absent means the value
// absent.
bool ParseStopSeconds(const char* text, uint32_t absent, uint32_t* seconds);
// Absent means 0: wait as long as it takes.
bool ParseStopTimeout(const char* text, uint32_t* seconds);
// The seconds Runtime.exit(0) has to end the runtime before Runtime.halt;
// absent means 30, 0 never to halt.
bool ParseExitGrace(const char* text, uint32_t* seconds);
// The wait hint of a stop-pending report this long after a deadline
// began: the time still allowed, and a margin for the ending itself.
uint32_t StopWaitHint(int64_t elapsedMillis, uint32_t timeoutMillis);
// The wait hint of the report made when the first stop request comes.
uint32_t CurrentStopWaitHint();

// What the stop thread has done so far; its own.
struct StopProgress {
    uint32_t handled;      // requests taken
    int64_t firstAt;       // when the first was taken, monotonic milliseconds
    int64_t reportedAt;    // the last stop-pending report
    bool kept;             // it came before main, which then never starts
    bool awaiting;         // the first waits for main to open its port
    bool connecting;       // a connection is being made
    uint32_t connections;  // connections begun
    int64_t connectAt;     // when the last one began
    int64_t askedAt;       // when a request last looked for the listener
    bool taken;            // a connection reached a listener of ours
    bool ending;           // Runtime.exit(0) has been asked for
    int64_t endingAt;
    bool halted;           // Runtime.halt has been asked for
    bool gone;             // the runtime had ended by itself: nothing to end
};
// One round of the stop thread at this time: new requests, a connection's
// result, the application's port, the deadlines, the stop-pending report
// when a tick has passed. The milliseconds until the next round is due.
uint32_t StopThreadStep(StopProgress* progress, int64_t nowMillis);

// The exit code of a runtime halted when the exit grace ran out: the
// service-specific code on Windows, the process's exit status on POSIX
// systems (the one timeout(1) gives for a time that ran out).
const uint32_t kHaltExitCode = 257;
const uint32_t kPosixHaltExitStatus = 124;
uint32_t HaltExitCode(OsKind kind);

// What the runtime's exit and abort hooks report, in service mode.
void ReportApplicationExit(int code);
void ReportRuntimeAbort();
// The final report of a runtime about to be halted, made before the halt
// so that the exit hook's report that follows changes nothing; as with the
// exit hook's, the main thread then leaves the end to the runtime.
void ReportRuntimeHalt(uint32_t code, const char* event);
// After the dispatcher has returned: when the runtime's exit hook made the
// final report, gives the runtime the time to end the process itself.
void AwaitRuntimeExit();
// The service-specific exit code of a runtime that aborted.
const uint32_t kAbortExitCode = 256;

// The administration commands; true when each did what it was asked.
bool InstallService();
bool UpdateService();
bool RemoveService();
bool StartInstalledService();
bool StopInstalledService();
bool PrintServiceStatus();

// Fills settings from serviceConfig's [service] keys: service and display
// names, description, starttype, account, restart, depends and the
// shutdown timeout from stoptimeout; the paths are left null. A value it
// does not know is refused: false, with one line appended to message (no
// line end) naming the key and what it allows. The texts live until the
// process ends.
bool ReadInstallSettings(ServiceInstallSettings* settings, GrowingText* message);

// Checks every value that the running service reads at its start, with
// the rules it reads them by (names, stop port and timeout, log keys, the
// folders' lengths); false with one line appended to message (no line
// end) that names the key. The service's start and -install and -update
// call it.
bool CheckServiceConfig(GrowingText* message);

// POSIX: every value the unit file is to hold, as IsUnitFileText takes
// it; one that it is not is refused with one line naming its key (and the
// command's verb, "install" or "update"), and the result is false.
// Windows: true, the service manager takes any text.
bool CheckUnitValues(const ServiceInstallSettings* settings, OsKind kind, const char* verb);

// Compares in any case of A-Z only, so that no locale changes a match.
bool EqualsIgnoringCase(const char* text, const char* name);
// A whole number of decimal digits, at most max, and nothing else.
bool ParseUnsigned(const char* text, uint32_t max, uint32_t* value);

// The grace the system gives beyond stoptimeout at shutdown: the stop
// itself and the final report take time after the timeout has run out.
const uint32_t kShutdownMarginMillis = 15000;

// The service's working directory: workDir when it is absolute, else
// workDir or nothing below the INI file's directory. False when it does
// not fit size bytes.
bool ServiceWorkDir(const char* iniPath, const char* workDir, OsKind kind, char* buffer,
                    size_t size);

// Back to the state at process start, for tests.
void ResetServiceState();
void ResetStopState();
