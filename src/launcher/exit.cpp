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
// runtime has begun its final exit the attach never returns, and after
// DestroyJavaVM the invocation interface does not define it at all: so no
// attach begins once the runtime's last shutdown slot has run (the gate
// below), and DestroyJavaVM cannot return before then.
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
// The gate to the attach: the threads that end the runtime between their
// look at it and the attach's return, and whether it is closed. Closed by
// the runtime's last shutdown slot, on the thread that runs the shutdown,
// which waits for those inside (their attach returns: the runtime still
// lives); by the launcher's thread once the runtime is destroyed.
// Sequentially consistent: a thread either sees it closed or is waited
// for.
std::atomic<int> attaching{0};
std::atomic<bool> gateClosed{false};

// The slot's hook: a class of one native method, run(), which implements
// Runnable. Defined from these bytes in a class loader of its own, which a
// class-data archive made at exit leaves out without a word. Java 8's
// class-file format, which every runtime since reads.
const unsigned char kGateClass[] = {
    0xca, 0xfe, 0xba, 0xbe, 0x00, 0x00, 0x00, 0x34, 0x00, 0x09,
    // 1, 2: this class
    0x01, 0x00, 0x13, 't', 'e', 't', 'h', 'e', 'r', '/', 'S', 'h', 'u', 't', 'd', 'o', 'w', 'n',
    'G', 'a', 't', 'e', 0x07, 0x00, 0x01,
    // 3, 4: its superclass
    0x01, 0x00, 0x10, 'j', 'a', 'v', 'a', '/', 'l', 'a', 'n', 'g', '/', 'O', 'b', 'j', 'e', 'c',
    't', 0x07, 0x00, 0x03,
    // 5, 6: its interface
    0x01, 0x00, 0x12, 'j', 'a', 'v', 'a', '/', 'l', 'a', 'n', 'g', '/', 'R', 'u', 'n', 'n', 'a',
    'b', 'l', 'e', 0x07, 0x00, 0x05,
    // 7, 8: the method's name and descriptor
    0x01, 0x00, 0x03, 'r', 'u', 'n', 0x01, 0x00, 0x03, '(', ')', 'V',
    // public final, this, super, one interface, no field
    0x00, 0x31, 0x00, 0x02, 0x00, 0x04, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,
    // one method: public native run()V, no attribute; no class attribute
    0x00, 0x01, 0x01, 0x01, 0x00, 0x07, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00,
};
// java.lang.Shutdown runs its slots in order, after the application's
// hooks (slot 1) and the deletion of files at exit (2); this is the last
// of its ten. What follows it needs no stop: the halt, or the destroy.
const jint kLastShutdownSlot = 9;

void JNICALL ExitHook(jint code)
{
    if (exitFunction != nullptr) exitFunction(static_cast<int>(code));
}

void JNICALL AbortHook()
{
    if (abortFunction != nullptr) abortFunction();
}

void CloseGate()
{
    gateClosed = true;
    while (attaching > 0) OsSleep(1);
}

void JNICALL RunGateSlot(JNIEnv*, jobject)
{
    CloseGate();
}

// Through the gate, or false when it is closed: the caller then attaches
// nothing.
bool EnterGate()
{
    attaching++;
    if (!gateClosed) return true;
    attaching--;
    return false;
}

// Whether the last call threw; the exception is cleared. Each call into
// the runtime is checked at once, as the checked JNI asks.
bool Threw(JNIEnv* env)
{
    if (!env->ExceptionCheck()) return false;
    env->ExceptionClear();
    return true;
}

// Through the loader's own defineClass, as a class loader of Java defines
// its classes: one that JNI's DefineClass makes is taken for a class of the
// class path, and a class-data archive made at exit warns that it skips it.
jclass DefineGateClass(JNIEnv* env, jclass loaderClass, jobject loader)
{
    jbyteArray bytes = env->NewByteArray(sizeof kGateClass);
    if (Threw(env) || bytes == nullptr) return nullptr;
    env->SetByteArrayRegion(bytes, 0, sizeof kGateClass,
                            reinterpret_cast<const jbyte*>(kGateClass));
    if (Threw(env)) return nullptr;
    jstring name = env->NewStringUTF("tether.ShutdownGate");
    if (Threw(env) || name == nullptr) return nullptr;
    jmethodID define = env->GetMethodID(loaderClass, "defineClass",
                                        "(Ljava/lang/String;[BII)Ljava/lang/Class;");
    if (Threw(env) || define == nullptr) return nullptr;
    jobject gate = env->CallObjectMethod(loader, define, name, bytes, 0,
                                         static_cast<jint>(sizeof kGateClass));
    if (Threw(env)) return nullptr;
    return static_cast<jclass>(gate);
}

bool AddGateSlot(JNIEnv* env)
{
    jclass loaderClass = env->FindClass("java/security/SecureClassLoader");
    if (Threw(env) || loaderClass == nullptr) return false;
    jmethodID makeLoader = env->GetMethodID(loaderClass, "<init>", "(Ljava/lang/ClassLoader;)V");
    if (Threw(env) || makeLoader == nullptr) return false;
    jobject loader = env->NewObject(loaderClass, makeLoader, static_cast<jobject>(nullptr));
    if (Threw(env) || loader == nullptr) return false;
    jclass gate = DefineGateClass(env, loaderClass, loader);
    if (gate == nullptr) return false;
    JNINativeMethod run = {const_cast<char*>("run"), const_cast<char*>("()V"),
                           reinterpret_cast<void*>(RunGateSlot)};
    jint registered = env->RegisterNatives(gate, &run, 1);
    if (Threw(env) || registered != JNI_OK) return false;
    jobject hook = env->AllocObject(gate);
    if (Threw(env) || hook == nullptr) return false;
    jclass shutdown = env->FindClass("java/lang/Shutdown");
    if (Threw(env) || shutdown == nullptr) return false;
    jmethodID add = env->GetStaticMethodID(shutdown, "add", "(IZLjava/lang/Runnable;)V");
    if (Threw(env) || add == nullptr) return false;
    env->CallStaticVoidMethod(shutdown, add, kLastShutdownSlot, JNI_FALSE, hook);
    return !Threw(env);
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
// and calls the method; nothing while the runtime is being made or once the
// gate is closed.
void EndRuntime(const char* method, const char* threadName, int code)
{
    JavaVM* vm = runningVm;
    if (vm == nullptr || vmPhase < vmCreated || !EnterGate()) return;
    JNIEnv* env = nullptr;
    JavaVMAttachArgs args = {JNI_VERSION_1_2, const_cast<char*>(threadName), nullptr};
    jint attached = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args);
    attaching--;
    if (attached != JNI_OK) {
        // A runtime that is being destroyed may refuse: it ends by itself.
        if (vmPhase >= vmDestroying) return;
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

void WatchRuntimeEnd(JNIEnv* env)
{
    if (env->PushLocalFrame(16) != JNI_OK) {
        Threw(env);
        return;
    }
    // A runtime without the slot: the gate closes only once DestroyJavaVM
    // has returned.
    AddGateSlot(env);
    env->PopLocalFrame(nullptr);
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
    // Without the slot an attach may have begun in the destroy's last
    // part, where it never returns: nothing is waited for here.
    gateClosed = true;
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
    return vmPhase >= vmCreated && !gateClosed;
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
    attaching = 0;
    gateClosed = false;
}
