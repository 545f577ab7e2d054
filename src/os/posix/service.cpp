// No service control manager runs here yet: the dispatcher fails at once,
// as it does on Windows for a process that no service manager started.
#include <errno.h>
#include <pthread.h>

#include "os/os.h"

namespace {

// Initialized statically, so it is usable before any setup code runs. It is not recursive: a
// thread must leave before it enters again.
pthread_mutex_t statusLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

// Returns without calling the service main function; errno carries the reason.
bool OsStartServiceDispatcher(const char*, ServiceMainFunction)
{
    errno = ENOSYS;
    return false;
}

OsStatusHandle OsRegisterServiceHandler(const char*, ServiceHandlerFunction)
{
    errno = ENOSYS;
    return nullptr;
}

bool OsSetServiceStatus(OsStatusHandle, const ServiceStatusRecord*)
{
    errno = ENOSYS;
    return false;
}

void OsEnterStatusLock()
{
    pthread_mutex_lock(&statusLock);
}

void OsLeaveStatusLock()
{
    pthread_mutex_unlock(&statusLock);
}

// A plain answer and not a failure, so errno stays as it was.
bool OsServiceManagerPresent()
{
    return false;
}

OsServiceHandle OsOpenServiceManager()
{
    errno = ENOSYS;
    return nullptr;
}

OsServiceHandle OsCreateService(OsServiceHandle, const char*, const char*, const char*)
{
    errno = ENOSYS;
    return nullptr;
}

OsServiceHandle OsOpenService(OsServiceHandle, const char*)
{
    errno = ENOSYS;
    return nullptr;
}

bool OsControlService(OsServiceHandle, uint32_t, ServiceStatusRecord*)
{
    errno = ENOSYS;
    return false;
}

// The record is left unwritten, so its fields mean nothing after the false result.
bool OsQueryServiceStatus(OsServiceHandle, ServiceStatusRecord*)
{
    errno = ENOSYS;
    return false;
}

bool OsDeleteService(OsServiceHandle)
{
    errno = ENOSYS;
    return false;
}

// Nothing to release: the open and create functions here return only null.
void OsCloseServiceHandle(OsServiceHandle)
{
}
