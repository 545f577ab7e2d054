// The Java launcher's own records, state and steps, shared by its files.
// Everything here belongs to the one thread that runs RunJavaMain.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <jni.h>

#include "base/base.h"
#include "launcher/launcher.h"
#include "os/os.h"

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
// Grows while the launcher's thread adds options; released by CreateVm.
extern VmOptionList vmOptionList;

// What the option parser found: the class name or jar file (at most one),
// the application's arguments after it, and how the run ends when the
// parser ends it.
struct LauncherOptions {
    char* jarFile;
    char* mainModule;  // "--module": its name; className then holds the class given, if any
    char* className;
    int argc;
    char** argv;
    int exitCode;
    bool versionRequested;
};

// Set by the launcher's thread at its start, never cleared.
extern bool traceEnabled;
void ReadTraceSwitch();
int64_t ReadTimer();
int64_t TimerToMicros(int64_t ticks);

// Entry 0 of the launch vector after its last separator; set by the
// launcher's thread once the runtime has been located.
extern const char* programName;

// Every path of the runtime location holds at most kPathCharacters
// characters as the system counts them (OsTextCharacters), whatever their
// script, in a buffer of kPathSize bytes, which any such path fits: UTF-8
// takes at most three bytes for a UTF-16 unit, a code page two.
const size_t kPathCharacters = 259;
const size_t kPathSize = 3 * kPathCharacters + 1;

// Whether a path fits the runtime location's limit.
bool PathFits(const char* path);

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
// Ends path before its last separator; false, path untouched, without one.
bool CutAtLastSeparator(char* path, char separator);
// A path that does not depend on the working directory.
bool IsAbsolutePath(const char* path, OsKind kind);

// Cuts an executable's path to its application home, the parent of the
// directory that holds it; the empty text and false when there is none.
bool CutToAppHome(char* path, OsKind kind);

// The text after the path's last separator, or the whole path.
const char* ProgramNameFromPath(const char* path, OsKind kind);

// Formats a path into a kPathSize buffer; a path that would not fit the
// limit is reported on standard error with its full text, and gives false.
bool ComposePath(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The stopwatch's cache: whether the clock was asked for, and whether the
// system has one. Filled on the launcher's thread at its first reading.
extern bool timerQueried;
extern bool timerPresent;

// ---- Runtime location ------------------------------------------------------

// The runtime home that LocateRuntime settled; written once by the
// launcher's thread, empty until then.
extern char runtimeHome[kPathSize];

bool FindAppHome(char* buffer, size_t size);
// A kind that is not required ("-server", "-client") is taken only where
// the runtime found has its library, and the default kind otherwise.
bool LocateRuntime(const char* kind, VmEntryPoints* entryPoints, bool kindRequired = true);
// The registered runtime of version 1.2; its failure's message goes into
// failure (failureSize bytes), to be printed only if no runtime is found.
bool ReadRegisteredRuntimeHome(char* buffer, size_t size, char* failure, size_t failureSize);
bool ReadRegistryText(OsRegistryKey key, const char* valueName, char* buffer, uint32_t size);
// A kPathSize path, formatted; false, and nothing printed, when it does not
// fit the limit.
bool FormatPath(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The runtime a location settled on: its home and its library's kind.
struct RuntimeChoice {
    char home[kPathSize];
    const char* kind;
};

// One search for a runtime: the kind the caller named (or null), the
// first failing step's message and what else was looked at, held back
// until the search has found nothing, and the first library passed over
// because it was built for another machine.
struct RuntimeSearch {
    const char* givenKind;
    char firstFailure[kPathSize + 256];  // one path and the words around it
    GrowingText lookedAt;
    char wrongMachineLibrary[kPathSize];
    uint16_t wrongMachine;
};

// The [java] home of the INI file, taken from the executable's directory
// when relative: the only runtime considered. Says why when it holds none.
bool SettleConfiguredHome(const char* configured, const char* kind, RuntimeChoice* choice);
// The application home, its jre, the registered runtime of old, then what
// present-day installers leave: the registry, JAVA_HOME, java on PATH.
// Prints what it looked at when it finds nothing.
bool SearchRuntime(const char* kind, RuntimeChoice* choice);

// Pure rules, with the system as a parameter.
// <0, 0 or >0 as version a is lower than, equal to or higher than b: runs
// of digits compared as numbers, left to right; more runs is higher.
int CompareVersions(const char* a, const char* b);
// The machine type that a library file's first bytes declare (PE or ELF
// header, by the system); 0 when they are no such header.
uint16_t LibraryMachine(const uint8_t* bytes, size_t length, OsKind kind);
// "64-bit (x64)" and the like; for an unknown machine its number in hex.
void MachineName(uint16_t machine, OsKind kind, char* buffer, size_t size);
bool IsMachine32(uint16_t machine, OsKind kind);

// ---- Options ---------------------------------------------------------------

// Walks the options at the front of argv (argc entries, then a null one).
// False: the run ends with options->exitCode. True: go on; the record says
// what to run, with exitCode 1.
bool ParseLauncherOptions(int argc, char** argv, LauncherOptions* options);
// Options whose value is the next entry, and those after which every entry
// is the application's; for the walks that run before the parser.
bool OptionTakesValue(const char* entry);
bool OptionEndsOptions(const char* entry);
// "server" or "client" for the last "-server" or "-client" among the
// options, else null.
const char* FindVmKindOption(int argc, char** argv);
void AddVmOption(const char* text, void* extraInfo);
void AddClassPathOption(const char* path);
// "-Dsun.java.command=" with what a Java launcher names there, by which
// monitoring tools (jps, jcmd, JConsole) list the process: the class, the
// jar file or the module (with "/" and its class when one is given), as
// written, then the application's arguments, a blank before each.
const char* JavaCommandOption(const LauncherOptions& options);
// "-Dsun.java.launcher=" and the launcher's name of tether's own.
extern const char kLauncherOption[];
bool CreateVm(JavaVM** vm, JNIEnv** env, const VmEntryPoints* entryPoints);

// ---- The virtual machine's ends (exit.cpp) -----------------------------------

// Adds the "exit" and "abort" options with the launcher's hooks.
void AddVmEndHooks();
// The launcher's thread tells the other threads where the machine is.
void NoteVmCreated(JavaVM* vm);
// Then, for an application, lets the runtime's last shutdown slot close
// the gate to the attach, before the runtime's own end. Says nothing when
// the runtime has no such slot.
void WatchRuntimeEnd(JNIEnv* env);
// Whether a stop has been kept: the application is then not started.
bool StopKept();
// Just before main: false when a stop was kept, and main is not started.
bool BeginMain();
// Just before the destroy, and once it has returned.
void NoteVmEnding();
void NoteVmDestroyed();
void ResetExitState();
// ---- Argument files and class-path wildcards ---------------------------------

// Puts JDK_JAVA_OPTIONS before the options and each "@file" among them in
// its place (argc entries, then a null one); a new vector, never released.
// False after the message when the run must end with 1.
bool ExpandArgumentFiles(int* argc, char*** argv);
// The arguments in a text as an argument file writes them; whether the
// text was whole (every quote closed) matters only to the environment's.
struct ArgumentList {
    char** entries;
    int count;
    int capacity;
};
void SplitArgumentFile(const char* text, size_t length, ArgumentList* list);
bool SplitEnvironmentOptions(const char* text, ArgumentList* list);
void AppendArgument(ArgumentList* list, char* argument);

// A class path with each "dir/*" entry (also "dir\*" on Windows) replaced
// by the jar files in dir, sorted by name; the value itself when it has none.
const char* ExpandClassPathWildcards(const char* value);

// ---- The main thread ------------------------------------------------------

// The stack size that -Xss (or -XX:ThreadStackSize) gives in the option
// list, in bytes; 0 when none does.
size_t StackSizeFromOptions();
// The stack size the runtime gives its threads by default; 0 when it does
// not say.
size_t DefaultStackSize(const VmEntryPoints* entryPoints);
// Runs launch(context, true) on a new thread with that stack and waits for
// it; launch's result. When no thread can be made, launch(context, false)
// on the caller's, which may be the process's first thread.
int RunOnMainThread(int (*launch)(void* context, bool ownThread), void* context,
                    size_t stackSize);

// ---- Main class and arguments ----------------------------------------------

// The runtime's platform encoding ("sun.jnu.encoding"), the one it decodes
// its own command line with, as a global reference; asked once by
// ToJavaString, null when the runtime names none (its default encoding
// decodes then). The launcher's thread only.
extern jstring platformEncoding;
extern bool platformEncodingAsked;

jstring ToJavaString(JNIEnv* env, const char* text);
jobjectArray ToJavaStringArray(JNIEnv* env, char** texts, int count);
jclass LoadMainClass(JNIEnv* env, const char* name);
jstring ReadJarMainClass(JNIEnv* env, const char* jarFile);
// A main attribute of the jar's manifest; null when there is none, or with
// an exception pending. The jar is closed again, and the value is the one
// local reference left.
jstring ReadJarAttribute(JNIEnv* env, const char* jarFile, const char* name);
// The class that "--module" names: the one given, or the main class of the
// module's descriptor; null after the message (or with the exception
// described) when there is none.
jclass LoadModuleMainClass(JNIEnv* env, const char* module, const char* className);

// The main method, of the first form the class has: static and then
// instance main(String[]), static and then instance main().
struct MainMethod {
    jmethodID method;  // null: the class has none of the forms
    bool isStatic;
    bool takesArguments;
};
// False with an exception pending that is not the absence of a form.
bool FindMainMethod(JNIEnv* env, jclass mainClass, MainMethod* main);
// Calls it, on a new instance made with the no-argument constructor for
// the instance forms; an exception stays pending.
void CallMainMethod(JNIEnv* env, jclass mainClass, const MainMethod& main, jobjectArray arguments);

// ---- Version and usage -------------------------------------------------------

void ShowRuntimeVersion(JNIEnv* env);
void ShowUsage();
int ShowExtendedUsage();
// False when the path does not fit; the buffer then holds what did.
bool ExtendedUsagePath(char* buffer, size_t size);
