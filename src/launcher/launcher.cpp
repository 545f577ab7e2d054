// The launcher's main sequence: locate the runtime, translate the options,
// create the virtual machine, and call the main class's static main.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "launcher/launcher_private.h"
#include "launcher/startcache.h"

const char* programName;

namespace {

// Set by the service's thread before RunJavaMain, read by that thread.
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
    if (mainClass == nullptr) env->ExceptionDescribe();
    return mainClass;
}

// Runs main in the created virtual machine; the launcher's exit code.
int RunMainClass(JavaVM* vm, JNIEnv* env, const LauncherOptions& options)
{
    jclass mainClass;
    if (options.jarFile != nullptr) {
        mainClass = LoadJarMainClass(env, options.jarFile);
        if (mainClass == nullptr) return 1;
    } else {
        mainClass = LoadMainClass(env, options.className);
        if (mainClass == nullptr) return DescribeFailure(env);
    }

    jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (main == nullptr) {
        if (env->ExceptionOccurred() != nullptr) return DescribeFailure(env);
        fprintf(stderr, "No main method found in specified class.\n");
        return 1;
    }
    if (mainStartFunction != nullptr) mainStartFunction();
    jobjectArray arguments = ToJavaStringArray(env, options.argv, options.argc);
    if (arguments == nullptr) return DescribeFailure(env);

    // A stop that came before main keeps it from starting: a clean end.
    if (!BeginMain()) return 0;
    env->CallStaticVoidMethod(mainClass, main, arguments);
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

}  // namespace

void SetMainStartFunction(MainStartFunction function)
{
    mainStartFunction = function;
}

int RunJavaMain(int argc, char** argv)
{
    ReadTraceSwitch();

    const char* kind = NamedVmKind(argc, argv);
    VmEntryPoints entryPoints = {nullptr, nullptr};
    if (!LocateRuntime(kind, &entryPoints)) return 1;

    programName = ProgramNameFromPath(argv[0], OsCurrentKind());
    argv++;
    argc--;
    if (kind != nullptr) {
        argv++;
        argc--;
    }

    const char* classPath = getenv("CLASSPATH");
    AddClassPathOption(classPath != nullptr ? classPath : ".");

    LauncherOptions options;
    if (!ParseLauncherOptions(argc, argv, &options)) return options.exitCode;
    if (options.jarFile != nullptr) AddClassPathOption(options.jarFile);
    // Last, so that it sees the class path as the virtual machine gets it.
    bool runsApplication =
        !options.versionRequested && (options.jarFile != nullptr || options.className != nullptr);
    if (runsApplication) PrepareStartCache();

    int64_t start = traceEnabled ? ReadTimer() : 0;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (!CreateVm(&vm, &env, &entryPoints)) {
        fprintf(stderr, "Could not create the Java virtual machine.\n");
        return 1;
    }
    NoteVmCreated(vm);
    OsPutConsoleHandlerFirst();

    if (runsApplication) NoteStartCacheManifests(env);

    int exitCode = options.exitCode;
    if (options.versionRequested) {
        exitCode = ShowVersion(env);
    } else if (options.jarFile == nullptr && options.className == nullptr) {
        ShowUsage();
    } else {
        if (traceEnabled) TraceApplication(start, options.className, options.argc, options.argv);
        exitCode = RunMainClass(vm, env, options);
    }
    // Waits for the application's remaining non-daemon threads.
    NoteVmEnding();
    vm->DestroyJavaVM();
    if (runsApplication) FinishStartCache();
    return exitCode;
}
