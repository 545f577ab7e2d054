#include <pthread.h>

#include "os/os.h"

namespace {

// Re-entrant like a Windows critical section: a report that logs an error
// may report again while it holds the lock.
pthread_mutex_t statusLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

}  // namespace

void OsEnterStatusLock()
{
    pthread_mutex_lock(&statusLock);
}

void OsLeaveStatusLock()
{
    pthread_mutex_unlock(&statusLock);
}
