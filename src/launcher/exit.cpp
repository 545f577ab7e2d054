// The virtual machine's ends as other threads see them: the exit and abort
// hooks given to the runtime, a stop kept before main, and the ending
// through Runtime.exit or Runtime.halt that a stop asks for.
//
// Why a thread attaches only when an end is asked for, and not once ahead:
// an attached thread that waits in native code holds up every end of the
// runtime, System.exit and DestroyJavaVM alike, by some 300 ms (HotSpot
// waits for threads in native code at its last safepoint; measured with
// OpenJDK 17 and Temurin 25). Attaching is sound in every state in which
// the runtime lives: while main runs, while DestroyJavaVM waits for the
// application's other threads, and while shutdown hooks run. Once the
// runtime has begun its final exit the attach never returns, and the
// process ends around the waiting thread; after DestroyJavaVM it fails.
#include <atomic>
#include <stdint.h>
#include <stdio.h>

#include "launcher/launcher_private.h"

namespace {

enum VmPhase { vmAbsent, vmCreated, vmMainRunning, vmDestroying, vmDestroyed };

// Set by the host before the launcher runs; read by the runtime's threads.
VmExitFunction exitFunction;
VmAbortFunction abortFunction;

// Written by the launcher's thread; read by the stop thread and the threads
// that end the runtime. Sequentially consistent: a stop kept and main
// begun are decided alike on both sides.
std::atomic<JavaVM*> runningVm{nullptr};
std::atomic<int> vmPhase{vmAbsent};
std::atomic<int64_t> mainStartMillis{-1};
// Written by the stop thread; read by the launcher's thread before main.
std::atomic<bool> stopKept{false};

void JNICALL ExitHook(jint code)
{
    if (exitFunction != nullptr) exitFunction(static_cast<int>(code));
}

void JNICALL AbortHook()
{
    if (abortFunction != nullptr) abortFunction();
}

// Calls Runtime.getRuntime().<method>(code) on an attached thread; it
// returns only when the call threw.
void CallRuntimeEnd(JNIEnv* env, const char* method, int code)
{
    jclass runtime = env->FindClass("java/lang/Runtime");
    jmethodID getRuntime = runtime == nullptr ? nullptr
        : env->GetStaticMethodID(runtime, "getRuntime", "()Ljava/lang/Runtime;");
    jobject instance = getRuntime == nullptr ? nullptr
        : env->CallStaticObjectMethod(runtime, getRuntime);
    if (env->ExceptionCheck()) instance = nullptr;
    jmethodID end = instance == nullptr ? nullptr : env->GetMethodID(runtime, method, "(I)V");
    if (end != nullptr) env->CallVoidMethod(instance, end, static_cast<jint>(code));
    fprintf(stderr, "Runtime.%s(%d) did not end the Java virtual machine.\n", method, code);
    if (env->ExceptionOccurred() != nullptr) env->ExceptionDescribe();
}

// Attaches as a daemon, so that DestroyJavaVM never waits for this thread,
// and calls the method; nothing while the runtime is being made or once it
// is gone.
void EndRuntime(const char* method, const char* threadName, int code)
{
    JavaVM* vm = runningVm;
    int phase = vmPhase;
    if (vm == nullptr || phase < vmCreated || phase == vmDestroyed) return;
    JNIEnv* env = nullptr;
    JavaVMAttachArgs args = {JNI_VERSION_1_2, const_cast<char*>(threadName), nullptr};
    jint attached = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args);
    if (attached != JNI_OK) {
        // Refused once DestroyJavaVM has returned: nothing is left to end.
        if (vmPhase == vmDestroyed) return;
        fprintf(stderr, "Could not attach the stop thread to the Java virtual machine (%d).\n",
                static_cast<int>(attached));
        return;
    }
    CallRuntimeEnd(env, method, code);
    vm->DetachCurrentThread();
}

void RunExit(void* code)
{
    EndRuntime("exit", "tether exit", static_cast<int>(reinterpret_cast<intptr_t>(code)));
}

void RunHalt(void* code)
{
    EndRuntime("halt", "tether halt", static_cast<int>(reinterpret_cast<intptr_t>(code)));
}

RuntimeEndRequest RequestRuntimeEnd(void (*run)(void*), int code)
{
    if (!RuntimeCanBeEnded()) return runtimeEndNoRuntime;
    if (!OsStartThread(run, reinterpret_cast<void*>(static_cast<intptr_t>(code)))) {
        return runtimeEndNoThread;
    }
    return runtimeEndStarted;
}

int64_t NowMillis()
{
    int64_t micros = 0;
    OsMonotonicMicros(&micros);
    return micros / 1000;
}

}  // namespace

void SetVmEndFunctions(VmExitFunction onExit, VmAbortFunction onAbort)
{
    exitFunction = onExit;
    abortFunction = onAbort;
}

void AddVmEndHooks()
{
    AddVmOption("exit", reinterpret_cast<void*>(ExitHook));
    AddVmOption("abort", reinterpret_cast<void*>(AbortHook));
}

void NoteVmCreated(JavaVM* vm)
{
    runningVm = vm;
    vmPhase = vmCreated;
}

bool BeginMain()
{
    mainStartMillis = NowMillis();
    vmPhase = vmMainRunning;
    return !stopKept;
}

void NoteVmEnding()
{
    vmPhase = vmDestroying;
}

void NoteVmDestroyed()
{
    vmPhase = vmDestroyed;
}

bool KeepStopBeforeMain()
{
    stopKept = true;
    return vmPhase < vmMainRunning;
}

bool StopKept()
{
    return stopKept;
}

bool RuntimeCanBeEnded()
{
    int phase = vmPhase;
    return phase >= vmCreated && phase != vmDestroyed;
}

int64_t MainStartedAt()
{
    return mainStartMillis;
}

RuntimeEndRequest RequestRuntimeExit(int code)
{
    return RequestRuntimeEnd(RunExit, code);
}

RuntimeEndRequest RequestRuntimeHalt(int code)
{
    return RequestRuntimeEnd(RunHalt, code);
}

void ResetExitState()
{
    exitFunction = nullptr;
    abortFunction = nullptr;
    runningVm = nullptr;
    vmPhase = vmAbsent;
    mainStartMillis = -1;
    stopKept = false;
}
