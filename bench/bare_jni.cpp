// The floor for the benchmark: the least a program can do to run a Java
// class's main in its own process through the JNI invocation interface.
//
//   bare_jni LIBJVM [VM option]... CLASS [argument]...
//
// Every entry that begins with '-' before CLASS is handed to the virtual
// machine as it stands. For a fair stop comparison it stops the way the
// console host does: SIGINT and SIGQUIT are blocked before the virtual
// machine exists (its threads inherit the mask, and -Xrs keeps them from
// unblocking them), a thread takes them with sigwait and connects to the
// stop port on 127.0.0.1, the port that "-Dservice.stop.port=" names.
#include <dlfcn.h>
#include <errno.h>
#include <jni.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kStopPortOption[] = "-Dservice.stop.port=";

sigset_t stopSignals;
int stopPort = -1;

void ConnectToStopPort()
{
    int descriptor = socket(AF_INET, SOCK_STREAM, 0);
    if (descriptor < 0) {
        perror("socket");
        return;
    }
    sockaddr_in destination;
    memset(&destination, 0, sizeof destination);
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    destination.sin_port = htons(static_cast<uint16_t>(stopPort));
    int result;
    do {
        result = connect(descriptor, reinterpret_cast<sockaddr*>(&destination),
                         sizeof destination);
    } while (result != 0 && errno == EINTR);
    if (result != 0) perror("connect");
    close(descriptor);
}

void* WaitForStopSignals(void*)
{
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&stopSignals, &signalNumber) != 0) continue;
        ConnectToStopPort();
    }
    return nullptr;
}

bool StartStopThread()
{
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGQUIT);
    if (pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr) != 0) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WaitForStopSignals, nullptr) != 0) return false;
    pthread_detach(thread);
    return true;
}

int Fail(JNIEnv* env, const char* what)
{
    if (env->ExceptionCheck()) env->ExceptionDescribe();
    fprintf(stderr, "bare_jni: %s\n", what);
    return 1;
}

// Runs main in the created virtual machine; the exit code.
int RunMain(JavaVM* vm, JNIEnv* env, char* className, int argc, char** argv)
{
    for (char* c = className; *c != '\0'; c++) {
        if (*c == '.') *c = '/';
    }
    jclass mainClass = env->FindClass(className);
    if (mainClass == nullptr) return Fail(env, "main class not found");
    jmethodID main = env->GetStaticMethodID(mainClass, "main", "([Ljava/lang/String;)V");
    if (main == nullptr) return Fail(env, "no main method");
    jclass stringClass = env->FindClass("java/lang/String");
    if (stringClass == nullptr) return Fail(env, "no String class");
    jobjectArray arguments = env->NewObjectArray(argc, stringClass, nullptr);
    if (arguments == nullptr) return Fail(env, "no argument array");
    for (int i = 0; i < argc; i++) {
        jstring text = env->NewStringUTF(argv[i]);
        if (text == nullptr) return Fail(env, "no argument string");
        env->SetObjectArrayElement(arguments, i, text);
        env->DeleteLocalRef(text);
    }
    env->CallStaticVoidMethod(mainClass, main, arguments);
    if (env->ExceptionCheck()) return Fail(env, "main ended by an exception");
    if (vm->DetachCurrentThread() != 0) return Fail(env, "could not detach");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: bare_jni LIBJVM [VM option]... CLASS [argument]...\n");
        return 2;
    }
    // No more options than entries; the C++ library stays out of the floor.
    JavaVMOption* options = static_cast<JavaVMOption*>(calloc(argc, sizeof(JavaVMOption)));
    int optionCount = 0;
    int next = 2;
    for (; next < argc && argv[next][0] == '-'; next++) {
        options[optionCount].optionString = argv[next];
        options[optionCount].extraInfo = nullptr;
        optionCount++;
        if (strncmp(argv[next], kStopPortOption, sizeof kStopPortOption - 1) == 0) {
            stopPort = atoi(argv[next] + sizeof kStopPortOption - 1);
        }
    }
    if (next == argc) {
        fprintf(stderr, "bare_jni: no class named\n");
        return 2;
    }
    if (stopPort >= 0 && !StartStopThread()) {
        fprintf(stderr, "bare_jni: could not start the stop thread\n");
        return 1;
    }

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        fprintf(stderr, "bare_jni: %s\n", dlerror());
        return 1;
    }
    typedef jint (*CreateJavaVmFunction)(JavaVM**, void**, void*);
    CreateJavaVmFunction createJavaVm =
        reinterpret_cast<CreateJavaVmFunction>(dlsym(library, "JNI_CreateJavaVM"));
    if (createJavaVm == nullptr) {
        fprintf(stderr, "bare_jni: no JNI_CreateJavaVM in %s\n", argv[1]);
        return 1;
    }

    JavaVMInitArgs initArgs;
    initArgs.version = JNI_VERSION_1_2;
    initArgs.nOptions = optionCount;
    initArgs.options = options;
    initArgs.ignoreUnrecognized = JNI_FALSE;
    JavaVM* vm = nullptr;
    JNIEnv* env = nullptr;
    if (createJavaVm(&vm, reinterpret_cast<void**>(&env), &initArgs) != JNI_OK) {
        fprintf(stderr, "bare_jni: could not create the virtual machine\n");
        return 1;
    }
    int exitCode = RunMain(vm, env, argv[next], argc - next - 1, argv + next + 1);
    // Waits for the application's remaining non-daemon threads.
    vm->DestroyJavaVM();
    return exitCode;
}
