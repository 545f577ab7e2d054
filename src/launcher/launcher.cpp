// The launcher's main sequence: locate the runtime, translate the options,
// create the virtual machine, and call the main class's static main.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"
#include "startcache/startcache.h"

const char* programName;

namespace {

// Set by the service's thread before RunJavaMain, read by the main thread
// that RunJavaMain starts after it.
MainStartFunction mainStartFunction;

// "-hotspot" or "-classic" as entry 1 chooses the kind of virtual machine.
const char* NamedVmKind(int argc, char** argv)
{
    if (argc <= 1) return nullptr;
    if (strcmp(argv[1], "-hotspot") == 0) return "hotspot";
    if (strcmp(argv[1], "-classic") == 0) return "classic";
    return nullptr;
}

void TraceApplication(int64_t start, const char* className, int argc, char** argv)
{
    printf("%ld micro seconds to InitializeJVM\n",
           static_cast<long>(static_cast<int32_t>(TimerToMicros(ReadTimer() - start))));
    printf("Main-Class is '%s'\n", className != nullptr ? className : "");
    printf("Apps' argc is %d\n", argc);
    for (int i = 0; i < argc; i++) printf("    argv[%2d] = '%s'\n", i, argv[i]);
}

// Describes the pending exception; the run then ends with 1.
int DescribeFailure(JNIEnv* env)
{
    env->ExceptionDescribe();
    return 1;
}

// The class that the jar's manifest names, or null; every failure is
// reported here.
jclass LoadJarMainClass(JNIEnv* env, const char* jarFile)
{
    jstring name = ReadJarMainClass(env, jarFile);
    if (name == nullptr) {
        fprintf(stderr, "Failed to load Main-Class manifest attribute from\n%s\n", jarFile);
        return nullptr;
    }
    if (env->ExceptionOccurred() != nullptr) {
        env->ExceptionDescribe();
        return nullptr;
    }
    const char* text = env->GetStringUTFChars(name, nullptr);
    if (text == nullptr) {
        env->ExceptionDescribe();
        return nullptr;
    }
    jclass mainClass = LoadMainClass(env, text);
    env->ReleaseStringUTFChars(name, text);
    env->DeleteLocalRef(name);
    if (mainClass == nullptr) env->ExceptionDescribe();
    return mainClass;
}

// Runs main in the created virtual machine; the launcher's exit code.
int RunMainClass(JavaVM* vm, JNIEnv* env, const LauncherOptions& options)
{
    // A stop kept while the runtime was made: not even the main class is
    // loaded, so that none of its static initialisers runs.
    if (StopKept()) return 0;
    jclass mainClass;
    if (options.jarFile != nullptr) {
        mainClass = LoadJarMainClass(env, options.jarFile);
        if (mainClass == nullptr) return 1;
    } else if (options.mainModule != nullptr) {
        mainClass = LoadModuleMainClass(env, options.mainModule, options.className);
        if (mainClass == nullptr) return 1;
    } else {
        mainClass = LoadMainClass(env, options.className);
        if (mainClass == nullptr) return DescribeFailure(env);
    }

    MainMethod main;
    if (!FindMainMethod(env, mainClass, &main)) return DescribeFailure(env);
    if (main.method == nullptr) {
        fprintf(stderr, "No main method found in specified class.\n");
        return 1;
    }
    jobjectArray arguments = ToJavaStringArray(env, options.argv, options.argc);
    if (arguments == nullptr) return DescribeFailure(env);

    // A stop that came before main keeps it from starting: a clean end.
    if (!BeginMain()) return 0;
    if (mainStartFunction != nullptr) mainStartFunction();
    CallMainMethod(env, mainClass, main, arguments);
    if (env->ExceptionOccurred() != nullptr) return DescribeFailure(env);

    if (vm->DetachCurrentThread() != 0) {
        fprintf(stderr, "Could not detach main thread.\n");
        return 1;
    }
    return 0;
}

int ShowVersion(JNIEnv* env)
{
    ShowRuntimeVersion(env);
    if (env->ExceptionOccurred() != nullptr) return DescribeFailure(env);
    return 0;
}

// What the launch on the main thread needs from RunJavaMain.
struct Launch {
    const VmEntryPoints* entryPoints;
    const LauncherOptions* options;
    bool runsApplication;
};

// The launcher's own properties, after every other option: the command
// that monitoring tools show, and the launcher's name.
void AddLauncherProperties(const LauncherOptions& options, bool ownThread)
{
    bool named = options.jarFile != nullptr || options.className != nullptr ||
                 options.mainModule != nullptr;
    if (named && !options.versionRequested) AddVmOption(JavaCommandOption(options), nullptr);
    // A launcher of any name but "generic" tells the runtime that it is
    // not created on the process's first thread: the runtime then no
    // longer looks that thread's stack up (a read of /proc/self/maps at
    // every start) nor treats any thread as the first. True of a thread of
    // our own only; the caller's thread, where a launch runs when none
    // could be made, is the first one in -debug, and the runtime must be
    // left to find it.
    if (ownThread) AddVmOption(kLauncherOption, nullptr);
}

// Creates the virtual machine, runs what the options name and destroys
// the machine: the part of the launch that runs on the main thread.
int LaunchVm(void* context, bool ownThread)
{
    const Launch& launch = *static_cast<Launch*>(context);
    const LauncherOptions& options = *launch.options;
    AddLauncherProperties(options, ownThread);
    int64_t start = traceEnabled ? ReadTimer() : 0;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (!CreateVm(&vm, &env, launch.entryPoints)) {
        fprintf(stderr, "Could not create the Java virtual machine.\n");
        return 1;
    }
    NoteVmCreated(vm);
    OsPutConsoleHandlerFirst();

    if (launch.runsApplication) {
        WatchRuntimeEnd(env);
        NoteStartCacheManifests(env);
    }

    int exitCode = options.exitCode;
    if (options.versionRequested) {
        exitCode = ShowVersion(env);
    } else if (options.jarFile == nullptr && options.className == nullptr &&
               options.mainModule == nullptr) {
        ShowUsage();
    } else {
        if (traceEnabled) TraceApplication(start, options.className, options.argc, options.argv);
        exitCode = RunMainClass(vm, env, options);
    }
    // Waits for the application's remaining non-daemon threads.
    NoteVmEnding();
    vm->DestroyJavaVM();
    NoteVmDestroyed();
    if (launch.runsApplication) FinishStartCache();
    return exitCode;
}

}  // namespace

void SetMainStartFunction(MainStartFunction function)
{
    mainStartFunction = function;
}

int RunJavaMain(int argc, char** argv)
{
    ReadTraceSwitch();

    const char* kind = NamedVmKind(argc, argv);
    int optionCount = argc - (kind != nullptr ? 2 : 1);
    char** optionVector = argv + (kind != nullptr ? 2 : 1);
    if (!ExpandArgumentFiles(&optionCount, &optionVector)) return 1;
    // "-server" or "-client" among the options is a wish: the default kind
    // serves when the runtime has no such library.
    bool kindRequired = kind != nullptr;
    if (kind == nullptr) kind = FindVmKindOption(optionCount, optionVector);
    VmEntryPoints entryPoints = {nullptr, nullptr};
    if (!LocateRuntime(kind, &entryPoints, kindRequired)) return 1;

    programName = ProgramNameFromPath(argv[0], OsCurrentKind());
    argc = optionCount;
    argv = optionVector;

    const char* classPath = getenv("CLASSPATH");
    AddClassPathOption(classPath != nullptr ? ExpandClassPathWildcards(classPath) : ".");

    LauncherOptions options;
    if (!ParseLauncherOptions(argc, argv, &options)) return options.exitCode;
    if (options.jarFile != nullptr) AddClassPathOption(options.jarFile);
    // Last, so that it sees the class path as the virtual machine gets it.
    bool runsApplication =
        !options.versionRequested && (options.jarFile != nullptr || options.className != nullptr);
    if (runsApplication) PrepareStartCache();

    size_t stackSize = StackSizeFromOptions();
    if (stackSize == 0) stackSize = DefaultStackSize(&entryPoints);
    Launch launch = {&entryPoints, &options, runsApplication};
    return RunOnMainThread(LaunchVm, &launch, stackSize);
}
