// The virtual machine's ends as other threads see them: the exit and abort
// hooks given to the runtime, a stop kept before main, and the ending
// through Runtime.exit for an application that ignores its stop port.
#include <atomic>
#include <stdio.h>

#include "launcher/launcher_private.h"

namespace {

enum VmPhase { vmAbsent, vmCreated, vmMainRunning, vmEnding };

// Set by the host before the launcher runs; read by the runtime's threads.
VmExitFunction exitFunction;
VmAbortFunction abortFunction;

// Written by the launcher's thread; read by the stop and fallback threads.
// Sequentially consistent: a stop kept and main begun are decided alike
// on both sides.
std::atomic<JavaVM*> runningVm{nullptr};
std::atomic<int> vmPhase{vmAbsent};
// Written by the stop thread; read by the launcher's thread before main.
std::atomic<bool> stopKept{false};
// Fallback threads between their look at the phase and their attach; the
// launcher waits for them before destroying the virtual machine.
std::atomic<int> attaching{0};

void JNICALL ExitHook(jint code)
{
    if (exitFunction != nullptr) exitFunction(static_cast<int>(code));
}

void JNICALL AbortHook()
{
    if (abortFunction != nullptr) abortFunction();
}

// Calls Runtime.getRuntime().exit(code) on an attached thread; it returns
// only when the call threw.
void CallRuntimeExit(JNIEnv* env, int code)
{
    jclass runtime = env->FindClass("java/lang/Runtime");
    jmethodID getRuntime = runtime == nullptr ? nullptr
        : env->GetStaticMethodID(runtime, "getRuntime", "()Ljava/lang/Runtime;");
    jobject instance = getRuntime == nullptr ? nullptr
        : env->CallStaticObjectMethod(runtime, getRuntime);
    if (env->ExceptionCheck()) instance = nullptr;
    jmethodID exit = instance == nullptr ? nullptr
        : env->GetMethodID(runtime, "exit", "(I)V");
    if (exit != nullptr) env->CallVoidMethod(instance, exit, static_cast<jint>(code));
    fprintf(stderr, "Runtime.exit(%d) did not end the Java virtual machine.\n", code);
    if (env->ExceptionOccurred() != nullptr) env->ExceptionDescribe();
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
    vmPhase = vmMainRunning;
    return !stopKept;
}

void NoteVmEnding()
{
    vmPhase = vmEnding;
    while (attaching > 0) OsSleep(1);
}

bool KeepStopBeforeMain()
{
    stopKept = true;
    return vmPhase < vmMainRunning;
}

void ExitJavaApplication(int code)
{
    attaching++;
    JavaVM* vm = runningVm;
    if (vmPhase != vmMainRunning || vm == nullptr) {
        attaching--;
        return;
    }
    JNIEnv* env = nullptr;
    JavaVMAttachArgs args = {JNI_VERSION_1_2, const_cast<char*>("tether stop"), nullptr};
    jint attached = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args);
    attaching--;
    if (attached != JNI_OK) {
        fprintf(stderr, "Could not attach the stop thread to the Java virtual machine (%d).\n",
                static_cast<int>(attached));
        return;
    }
    CallRuntimeExit(env, code);
    vm->DetachCurrentThread();
}

void ResetExitState()
{
    exitFunction = nullptr;
    abortFunction = nullptr;
    runningVm = nullptr;
    vmPhase = vmAbsent;
    stopKept = false;
    attaching = 0;
}
