// SIGINT, SIGTERM and SIGHUP are stop requests from the first moment, with
// or without -Xrs. Why a handler of our own and not a blocked mask or
// SIG_IGN: the application's child processes inherit the spawning thread's
// mask and every ignored disposition across exec, so a blocked or ignored
// SIGTERM would keep Process.destroy from ending them; a handler is reset
// to the default at exec. Why sigaction is interposed: a runtime started
// without -Xrs installs its own handlers for these three signals during
// creation; the executable exports sigaction (the signal-chaining technique
// the JDK documents), so the runtime's calls come here first, and for the
// three we record what it asked for and leave ours in place. Re-installing
// ours after creation instead would leave a window during creation.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include "os/os.h"

namespace {

typedef int (*SigactionFunction)(int, const struct sigaction*, struct sigaction*);

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set once by OsCatchStopSignals, first thing in main, before any other
// thread exists; read by every thread after.
SigactionFunction nextSigaction;
bool stopSignalsTaken;
int signalPipe[2] = {-1, -1};
// What others asked for the three signals: written by whichever thread
// calls sigaction for them (the runtime's, during creation), not locked.
struct sigaction requested[NSIG];
// Set once by OsDeliverStopSignals.
StopSignalFunction stopSignalFunction;

SigactionFunction NextSigaction()
{
    if (nextSigaction == nullptr) {
        nextSigaction = reinterpret_cast<SigactionFunction>(dlsym(RTLD_NEXT, "sigaction"));
    }
    return nextSigaction;
}

bool IsStopSignal(int signalNumber)
{
    for (int stop : kStopSignals) {
        if (stop == signalNumber) return true;
    }
    return false;
}

// Async-signal-safe: one byte into the pipe, errno kept.
void CatchStopSignal(int signalNumber)
{
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    ssize_t written = write(signalPipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

// Until the runtime takes SIGQUIT for its thread dumps, it does nothing;
// with -Xrs the runtime never does, and SIGQUIT would otherwise dump core.
void IgnoreQuit(int)
{
}

bool Install(int signalNumber, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return NextSigaction()(signalNumber, &action, nullptr) == 0;
}

void* DeliverStopSignals(void*)
{
    for (;;) {
        unsigned char byte = 0;
        ssize_t got = read(signalPipe[0], &byte, 1);
        if (got == 1) {
            stopSignalFunction(byte);
        } else if (got < 0 && errno != EINTR) {
            return nullptr;
        }
    }
}

}  // namespace

extern "C" int sigaction(int signalNumber, const struct sigaction* action,
                         struct sigaction* previous)
{
    if (!stopSignalsTaken || !IsStopSignal(signalNumber)) {
        SigactionFunction next = NextSigaction();
        if (next == nullptr) {
            errno = ENOSYS;
            return -1;
        }
        return next(signalNumber, action, previous);
    }
    if (previous != nullptr) *previous = requested[signalNumber];
    if (action != nullptr) requested[signalNumber] = *action;
    return 0;
}

bool OsCatchStopSignals()
{
    if (NextSigaction() == nullptr) return false;
    if (pipe2(signalPipe, O_CLOEXEC) != 0) return false;
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    for (int stop : kStopSignals) {
        // A SIGHUP ignored at start stays ignored: nohup asked for that. (A
        // shell's background jobs start with SIGINT ignored by no one's
        // choice; a SIGINT sent to tether is still a stop.)
        if (NextSigaction()(stop, nullptr, &requested[stop]) != 0) return false;
        if (stop == SIGHUP && requested[stop].sa_handler == SIG_IGN) continue;
        if (!Install(stop, CatchStopSignal)) return false;
    }
    stopSignalsTaken = true;
    return Install(SIGQUIT, IgnoreQuit);
}

bool OsDeliverStopSignals(StopSignalFunction handler)
{
    if (!stopSignalsTaken) {
        errno = EINVAL;
        return false;
    }
    stopSignalFunction = handler;
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, DeliverStopSignals, nullptr);
    if (error != 0) {
        errno = error;
        return false;
    }
    pthread_detach(thread);
    return true;
}
