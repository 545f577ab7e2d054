// The records, process-wide values and helpers that the three subsystems
// share: the service host, the configuration and the Java launcher.
#pragma once

#include <atomic>
#include <stddef.h>
#include <stdint.h>

#include <jni.h>

#include "os/os.h"

// ---- Configuration -------------------------------------------------------

// The values read from the INI file; written once, read everywhere else.
struct ServiceConfig {
    const char* appName;
    const char* serviceName;
    const char* displayName;
    const char* stopPortText;
    uint32_t stopPort;
};
extern ServiceConfig serviceConfig;

// Arguments in the form of a C main's: the executable as started, the
// stop-port property, the configured params, then a null entry.
struct LaunchVector {
    int argc;
    char** argv;
};

// The launch vector, kept for ServiceMain.
extern LaunchVector serviceLaunchVector;

// Reads the INI file beside the executable, echoes it, fills serviceConfig
// and replaces *argc and *argv with the launch vector.
void ReadServiceConfig(int* argc, char*** argv);

// ---- Service host: status reports and error log --------------------------

extern ServiceStatusRecord serviceStatus;
extern OsStatusHandle statusHandle;
extern uint32_t checkPointCounter;
// Turns status reports and error logging off.
extern bool consoleDebugMode;
// The system error code last logged; written from two threads, last wins.
extern std::atomic<uint32_t> lastServiceError;

bool ReportServiceStatus(uint32_t state, uint32_t exitCode, uint32_t waitHint);
void LogServiceError(const char* message);
// The calling thread's last error as "text (0xcode)", or the empty text.
char* FormatLastErrorText(char* buffer, int size);

// ---- Java launcher ---------------------------------------------------------

typedef jint(JNICALL* CreateJavaVmFunction)(JavaVM** vm, void** env, void* args);
typedef jint(JNICALL* GetDefaultJavaVmInitArgsFunction)(void* args);

// The two entry points bound from the runtime's library.
struct VmEntryPoints {
    CreateJavaVmFunction createJavaVm;
    GetDefaultJavaVmInitArgsFunction getDefaultJavaVmInitArgs;
};

// The options handed to the virtual machine, in the order they were added.
struct VmOptionList {
    JavaVMOption* entries;
    int count;
    int capacity;
};
extern VmOptionList vmOptionList;

// Never returns null: on failure prints "malloc: ..." and exits with 1.
void* AllocOrDie(size_t size);

extern bool traceEnabled;
void ReadTraceSwitch();
int64_t ReadTimer();
int64_t TimerToMicros(int64_t ticks);

// Entry 0 of the launch vector after its last separator.
extern const char* programName;
extern bool printVersionRequested;

// Runs the Java application on the calling thread; the launcher's exit code.
int RunJavaMain(int argc, char** argv);
