#include <windows.h>

#include <stdlib.h>

#include "os/os.h"

namespace {

struct ThreadStart {
    ThreadFunction function;
    void* argument;
};

DWORD WINAPI RunThread(LPVOID start)
{
    ThreadStart copy = *static_cast<ThreadStart*>(start);
    free(start);
    copy.function(copy.argument);
    return 0;
}

// An auto-reset event: a wake is kept until one wait takes it. Made on
// first use, which the stop thread's start precedes on one thread.
HANDLE WakeEvent()
{
    static HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return event;
}

}  // namespace

bool OsStartThread(ThreadFunction function, void* argument)
{
    // malloc, not new: the program needs no C++ runtime library.
    ThreadStart* start = static_cast<ThreadStart*>(malloc(sizeof(ThreadStart)));
    if (start == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    *start = ThreadStart{function, argument};
    HANDLE thread = CreateThread(nullptr, 0, RunThread, start, 0, nullptr);
    if (thread == nullptr) {
        DWORD error = GetLastError();
        free(start);
        SetLastError(error);
        return false;
    }
    CloseHandle(thread);
    return true;
}

void OsWake()
{
    SetEvent(WakeEvent());
}

bool OsWaitForWake(uint32_t timeout)
{
    return WaitForSingleObject(WakeEvent(), timeout) == WAIT_OBJECT_0;
}

namespace {

struct JoinedStart {
    ThreadFunction function;
    void* argument;
};

DWORD WINAPI RunJoined(LPVOID start)
{
    JoinedStart* thread = static_cast<JoinedStart*>(start);
    thread->function(thread->argument);
    return 0;
}

}  // namespace

bool OsRunThread(ThreadFunction function, void* argument, size_t stackSize)
{
    JoinedStart start = {function, argument};
    // The size reserves the stack; without the flag it would only be the
    // part committed at once, and the reservation stay the executable's.
    HANDLE thread = CreateThread(nullptr, stackSize, RunJoined, &start,
                                 stackSize > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
