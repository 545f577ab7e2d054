// The Java launcher's own operations, beside those in tether.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <jni.h>

#include "os/os.h"
#include "tether.h"

// Every path of the runtime location is composed in a buffer of this size.
const size_t kPathSize = 260;

// Where a runtime keeps its files, and how its paths are written.
struct RuntimeLayout {
    char separator;
    const char* markerFormat;         // home -> the file that marks a runtime home
    const char* privateMarkerFormat;  // home -> the marker of its jre directory
    const char* privateSuffix;        // appended to a home to name its jre directory
    const char* libraryFormat;        // home, kind -> the virtual machine's library
    const char* libraryDirectoryFormat;  // home -> where the library's dependencies lie
    const char* libraryFileName;
    const char* markerName;           // for messages: the marker below a home
};

const RuntimeLayout* RuntimeLayoutFor(OsKind kind);

// Cuts an executable's path to its application home, the parent of the
// directory that holds it; the empty text and false when there is none.
bool CutToAppHome(char* path, OsKind kind);

// The text after the path's last separator, or the whole path.
const char* ProgramNameFromPath(const char* path, OsKind kind);

// Formats a path into a kPathSize buffer; a path that would not fit is
// reported on standard error with its full text, and gives false.
bool ComposePath(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The stopwatch's cache: the frequency is asked for once per process.
extern bool timerQueried;
extern bool timerPresent;
extern int64_t timerFrequency;

// ---- Runtime location ------------------------------------------------------

bool FindAppHome(char* buffer, size_t size);
bool LocateRuntime(const char* kind, VmEntryPoints* entryPoints);
bool ReadRegisteredRuntimeHome(char* buffer, size_t size);
bool ReadRegistryText(OsRegistryKey key, const char* valueName, char* buffer, uint32_t size);
// The runtime that JAVA_HOME names, else the system's default one.
bool ReadEnvironmentRuntimeHome(char* buffer, size_t size);

// ---- Options ---------------------------------------------------------------

bool ParseLauncherOptions(int* argc, char*** argv, char** jarFile, char** className,
                          int* exitCode);
void AddVmOption(const char* text, void* extraInfo);
void AddClassPathOption(const char* path);
bool CreateVm(JavaVM** vm, JNIEnv** env, const VmEntryPoints* entryPoints);

// ---- Main class and arguments ----------------------------------------------

jstring ToJavaString(JNIEnv* env, const char* text);
jobjectArray ToJavaStringArray(JNIEnv* env, char** texts, int count);
jclass LoadMainClass(JNIEnv* env, const char* name);
jstring ReadJarMainClass(JNIEnv* env, const char* jarFile);

// ---- Version and usage -------------------------------------------------------

void ShowRuntimeVersion(JNIEnv* env);
void ShowUsage();
int ShowExtendedUsage();
// False when the path does not fit; the buffer then holds what did.
bool ExtendedUsagePath(char* buffer, size_t size);
