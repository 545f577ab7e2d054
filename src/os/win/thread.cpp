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
