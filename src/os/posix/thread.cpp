#include <errno.h>
#include <limits.h>
#include <pthread.h>

#include "os/os.h"

namespace {

struct ThreadStart {
    ThreadBody body;
    void* context;
};

void* RunBody(void* start)
{
    ThreadStart* thread = static_cast<ThreadStart*>(start);
    thread->body(thread->context);
    return nullptr;
}

}  // namespace

bool OsRunThread(ThreadBody body, void* context, size_t stackSize)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    // The system refuses a stack below its minimum; such a size gets it.
    const size_t minimum = static_cast<size_t>(PTHREAD_STACK_MIN);
    if (stackSize > 0 && stackSize < minimum) stackSize = minimum;
    int result = stackSize > 0 ? pthread_attr_setstacksize(&attributes, stackSize) : 0;
    ThreadStart start = {body, context};
    pthread_t thread;
    if (result == 0) result = pthread_create(&thread, &attributes, RunBody, &start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        errno = result;
        return false;
    }
    pthread_join(thread, nullptr);
    return true;
}
