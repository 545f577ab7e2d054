// The configuration: the INI file beside the executable and the launch
// vector built from it. Read once by the entry before any other thread
// exists; read-only afterwards, so every thread reads it without a lock.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "os/os.h"

// The values read from the INI file.
struct ServiceConfig {
    const char* appName;
    const char* serviceName;
    const char* displayName;
    const char* stopPortText;
    uint32_t stopPort;
    // Whether the INI file was there to read, and whether it held none of
    // the [service] keys (empty, binary, UTF-16 without its mark).
    bool iniPresent;
    bool serviceKeysMissing;
    // The keys below are null when absent or empty; their users decide
    // what a value means and refuse one they do not know.
    const char* stopTimeout;  // [service] stoptimeout
    const char* exitGrace;    // [service] exitgrace
    const char* logDir;       // [service] logdir
    const char* logSize;      // [service] logsize
    const char* logKeep;      // [service] logkeep
    const char* description;  // [service] description
    const char* startType;    // [service] starttype
    const char* account;      // [service] account
    const char* restart;      // [service] restart
    const char* depends;      // [service] depends
    const char* workDir;      // [service] workdir
    const char* javaHome;     // [java] home
    const char* startCache;   // [java] startcache
};
extern ServiceConfig serviceConfig;

// Arguments in the form of a C main's: the executable as started, the
// stop-port property, the configured params, then a null entry.
struct LaunchVector {
    int argc;
    char** argv;
};

// The executable's and the INI file's paths hold at most this many
// characters as the system counts them (OsTextCharacters), in buffers of
// kModulePathSize bytes, which any such path fits in any script.
const size_t kModulePathCharacters = 511;
const size_t kModulePathSize = 3 * kModulePathCharacters + 1;
// The first block of the text store; the store grows past it as needed.
const size_t kConfigTextSize = 4096;
const int kMaxParams = 100;

// Reads the INI file beside the executable, echoes it, fills serviceConfig
// and replaces *argc and *argv with the launch vector. The [env] entries
// are set in this process's environment first, and every value of
// [service], [java] and [env] is expanded (ExpandValue); the echo shows
// each value as written, the [env] entries last.
void ReadServiceConfig(int* argc, char*** argv);

// The name that stands for the INI file's folder in a value:
// "TETHER_INI_DIR".
extern const char kIniFolderName[];

// text with each %NAME% replaced by the variable's value in this process's
// environment, and %TETHER_INI_DIR% by iniFolder (matched in any case on
// Windows, as environment names are); "%%" is one '%'. A name that is not
// set stays as written, and its closing '%' may open the next name; a
// value put in is not expanded again. The text itself when it holds no
// '%', else a new text, never released.
const char* ExpandValue(const char* text, const char* iniFolder, OsKind kind);

// Fills path (kModulePathSize bytes) with the INI file's path; the empty
// text when the executable's path cannot be had, which is logged.
void IniPathForModule(char* path);

// Turns an executable's path into its INI file's path, in place. Windows:
// the last three characters become "ini". POSIX: the file name's extension
// becomes "ini", or ".ini" is appended when it has none. False when the
// result would not fit size bytes; the path is then left as it was.
bool IniPathFromExecutable(char* path, size_t size, OsKind kind);

// The key name of param index (0 to 99): "param" and two digits.
void ParamKeyName(int index, char name[8]);

// The echo as ReadServiceConfig printed it, its length in *length; a
// service's log, whose capture begins later, begins with it.
const char* ConfigurationEcho(size_t* length);
// The warnings that reading the configuration printed on standard error,
// as printed: a service's error log begins with them.
const char* ConfigurationWarnings(size_t* length);

// One warning line on standard error when the INI file was not there, or
// held no [service] key.
void WarnIfIniMissing();

// Back to the state at process start, for tests.
void ResetConfigState();
