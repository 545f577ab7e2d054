#include <windows.h>

#include "os/os.h"

namespace {

// Made ready before main runs, so before any second thread exists. A
// critical section is re-entrant.
struct StatusLock {
    CRITICAL_SECTION section;
    StatusLock() { InitializeCriticalSection(&section); }
} statusLock;

}  // namespace

void OsEnterStatusLock()
{
    EnterCriticalSection(&statusLock.section);
}

void OsLeaveStatusLock()
{
    LeaveCriticalSection(&statusLock.section);
}
