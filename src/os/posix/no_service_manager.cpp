// No service manager here: the dispatcher fails at once, as it does on
// Windows for a process that no service manager started, and there is
// nothing to install into.
#include <errno.h>

#include "os/os.h"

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

bool OsServiceManagerPresent()
{
    return false;
}

OsServiceHandle OsOpenServiceManager()
{
    errno = ENOSYS;
    return nullptr;
}

OsServiceHandle OsCreateService(OsServiceHandle, const ServiceInstallSettings*)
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

bool OsConfigureService(OsServiceHandle, const ServiceInstallSettings*)
{
    errno = ENOSYS;
    return false;
}

bool OsStartService(OsServiceHandle)
{
    errno = ENOSYS;
    return false;
}

bool OsQueryServiceProcess(OsServiceHandle, ServiceStatusRecord*, uint32_t*)
{
    errno = ENOSYS;
    return false;
}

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

void OsCloseServiceHandle(OsServiceHandle)
{
}
