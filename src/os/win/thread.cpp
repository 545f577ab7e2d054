#include <windows.h>

#include "os/os.h"

namespace {

struct ThreadStart {
    ThreadBody body;
    void* context;
};

DWORD WINAPI RunBody(LPVOID start)
{
    ThreadStart* thread = static_cast<ThreadStart*>(start);
    thread->body(thread->context);
    return 0;
}

}  // namespace

bool OsRunThread(ThreadBody body, void* context, size_t stackSize)
{
    ThreadStart start = {body, context};
    // The size reserves the stack; without the flag it would only be the
    // part committed at once, and the reservation stay the executable's.
    HANDLE thread = CreateThread(nullptr, stackSize, RunBody, &start,
                                 stackSize > 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
