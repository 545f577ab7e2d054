// There is no registry here: the runtime is found through the environment.
#include <errno.h>

#include "os/os.h"

bool OsOpenRegistryKey(OsRegistryKey, const char*, OsRegistryKey*)
{
    errno = ENOSYS;
    return false;
}

bool OsQueryRegistryValue(OsRegistryKey, const char*, uint32_t*, char*, uint32_t*)
{
    errno = ENOSYS;
    return false;
}

void OsCloseRegistryKey(OsRegistryKey)
{
}

bool OsOpenRegistryPath(OsRegistryRoot, OsRegistryView, const char*, OsRegistryKey*)
{
    errno = ENOSYS;
    return false;
}

bool OsRegistrySubKeyName(OsRegistryKey, uint32_t, char*, uint32_t)
{
    errno = ENOSYS;
    return false;
}
