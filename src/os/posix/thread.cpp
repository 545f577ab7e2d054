#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "os/os.h"

namespace {

struct ThreadStart {
    ThreadFunction function;
    void* argument;
};

// The wake-up: a flag under its own lock, with a condition on the
// monotonic clock so that a change of the wall clock cannot stretch a wait.
pthread_mutex_t wakeLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wakeCondition;
pthread_once_t wakeOnce = PTHREAD_ONCE_INIT;
bool woken;

void InitWakeCondition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&wakeCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

void* RunThread(void* start)
{
    ThreadStart copy = *static_cast<ThreadStart*>(start);
    free(start);
    copy.function(copy.argument);
    return nullptr;
}

}  // namespace

bool OsStartThread(ThreadFunction function, void* argument)
{
    // malloc, not new: the program needs no C++ runtime library.
    ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
    if (start == nullptr) return false;
    *start = ThreadStart{function, argument};
    pthread_t thread;
    int error = pthread_create(&thread, nullptr, RunThread, start);
    if (error != 0) {
        free(start);
        errno = error;
        return false;
    }
    pthread_detach(thread);
    return true;
}

void OsWake()
{
    pthread_once(&wakeOnce, InitWakeCondition);
    pthread_mutex_lock(&wakeLock);
    woken = true;
    pthread_cond_signal(&wakeCondition);
    pthread_mutex_unlock(&wakeLock);
}

bool OsWaitForWake(uint32_t timeout)
{
    pthread_once(&wakeOnce, InitWakeCondition);
    struct timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += timeout / 1000;
    until.tv_nsec += static_cast<long>(timeout % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&wakeLock);
    while (!woken) {
        if (pthread_cond_timedwait(&wakeCondition, &wakeLock, &until) == ETIMEDOUT) break;
    }
    bool wasWoken = woken;
    woken = false;
    pthread_mutex_unlock(&wakeLock);
    return wasWoken;
}

namespace {

struct JoinedStart {
    ThreadFunction function;
    void* argument;
    // The caller's CPUs, for a thread started on the caller's one alone.
    bool pinned;
    cpu_set_t callerCpus;
};

// glibc gives a new thread an arena of its own at its first malloc, and
// grows it by just what each request lacks, one mprotect call a step:
// creating the runtime took some 200 of them, about 0.6 ms. A few steps of
// nearly the mmap threshold each, given back at once, leave the space
// writable; the trim that follows only drops the pages.
void ReadyThreadAllocator()
{
    // Below the least mmap threshold (128 KiB): they come from the arena.
    enum { kBlocks = 16, kBlockSize = 120 * 1024 };
    void* blocks[kBlocks];
    for (int i = 0; i < kBlocks; i++) blocks[i] = malloc(kBlockSize);
    // In the order they were made, so that only the last reaches the top
    // and the arena is trimmed once.
    for (int i = 0; i < kBlocks; i++) free(blocks[i]);
}

// Every thread the runtime makes inherits this one's CPUs: they must be
// all of the caller's again before anything else runs here.
void TakeBackCallerCpus(const JoinedStart& start)
{
    if (!start.pinned) return;
    if (pthread_setaffinity_np(pthread_self(), sizeof start.callerCpus, &start.callerCpus) == 0) {
        return;
    }
    // Refused only when the allowed CPUs changed meanwhile: then all of them.
    cpu_set_t every;
    memset(&every, 0xff, sizeof every);
    pthread_setaffinity_np(pthread_self(), sizeof every, &every);
}

void* RunJoined(void* start)
{
    JoinedStart* thread = static_cast<JoinedStart*>(start);
    TakeBackCallerCpus(*thread);
    ReadyThreadAllocator();
    thread->function(thread->argument);
    return nullptr;
}

// The caller only waits from here on, so its CPU is about to fall idle,
// with the runtime's library just loaded in its caches. Left to itself, the
// system would run the thread on another CPU, which under a hypervisor may
// first have to be woken; measured, the creation is faster on the caller's.
void StartOnCallerCpu(pthread_attr_t* attributes, JoinedStart* start)
{
    int cpu = sched_getcpu();
    if (cpu < 0 || cpu >= CPU_SETSIZE) return;
    if (pthread_getaffinity_np(pthread_self(), sizeof start->callerCpus, &start->callerCpus) != 0) {
        return;
    }
    cpu_set_t here;
    CPU_ZERO(&here);
    CPU_SET(cpu, &here);
    start->pinned = pthread_attr_setaffinity_np(attributes, sizeof here, &here) == 0;
}

// Creates the thread of OsRunThread; a pthread error code.
int CreateJoined(size_t stackSize, bool onCallerCpu, JoinedStart* start, pthread_t* thread)
{
    pthread_attr_t attributes;
    int result = pthread_attr_init(&attributes);
    if (result != 0) return result;
    if (stackSize > 0) result = pthread_attr_setstacksize(&attributes, stackSize);
    start->pinned = false;
    if (result == 0 && onCallerCpu) StartOnCallerCpu(&attributes, start);
    if (result == 0) result = pthread_create(thread, &attributes, RunJoined, start);
    pthread_attr_destroy(&attributes);
    return result;
}

}  // namespace

bool OsRunThread(ThreadFunction function, void* argument, size_t stackSize)
{
    // The system refuses a stack below its minimum; such a size gets it.
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    if (stackSize > 0 && stackSize < minimum) stackSize = minimum;
    JoinedStart start;
    start.function = function;
    start.argument = argument;
    pthread_t thread;
    int result = CreateJoined(stackSize, true, &start, &thread);
    // The caller's CPU may have been taken from the process meanwhile.
    if (result != 0) result = CreateJoined(stackSize, false, &start, &thread);
    if (result != 0) {
        errno = result;
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}
